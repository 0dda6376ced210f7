#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

// A box of one or two lines of large white text for short results, centred
// in a viewport: it rises in, stays for a given time and floats away by
// itself. Main thread only.
class TRTipsPanel : public platform::View {
public:
    explicit TRTipsPanel(const std::string& tips);
    ~TRTipsPanel() override;

    const std::shared_ptr<platform::ImageView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::Label>& tipsLabel() const { return tipsLabel_; }
    bool isDismissing() const { return isDismissing_; }

    void setTips(const std::string& tips);
    // Centres the fitting size in the viewport (the view is not used).
    void layoutInViewViewport(platform::View* view, const platform::Rect& viewport);
    // Zero for a size under 280 x 100.
    platform::Size sizeThatFits(platform::Size size) const override;
    // A delay of 0 or less keeps the panel until it is dismissed. Shown
    // again while up, the earlier automatic dismissal is dropped.
    void showInViewViewportAutoDismissAfterDismissCompletion(platform::View& view,
                                                             const platform::Rect& viewport,
                                                             double delay,
                                                             std::function<void()> completion);
    void dismissWithCompletion(std::function<void()> completion);

    void layoutSubviews() override;
    std::string className() const override { return "TRTipsPanel"; }

private:
    std::shared_ptr<platform::ImageView> backgroundView_;
    std::shared_ptr<platform::Label> tipsLabel_;
    bool isDismissing_ = false;
};
