#pragma once

#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "uikit/snap/KSContentView.h"

class TREditingBannerView;

class TREditingBannerViewwDelegate {
public:
    virtual ~TREditingBannerViewwDelegate() = default;
    virtual void editingBannerDidClickCloseButton(TREditingBannerView&) {}
    virtual void editingBannerDidChangeContentSize(TREditingBannerView&) {}
};

// The banner across the top of the map while an item is edited there: the
// step's name in a green badge, its explanation below and a quit button on
// the right. The same computation measures and lays it out.
class TREditingBannerView : public platform::View, public KSContentView {
public:
    TREditingBannerView(const platform::Rect& frame, const std::string& title,
                        const std::string& message);

    // Not retained.
    void setDelegate(TREditingBannerViewwDelegate* delegate) { delegate_ = delegate; }
    TREditingBannerViewwDelegate* delegate() const { return delegate_; }

    void setTitleMessage(const std::string& title, const std::string& message);
    platform::Size contentSizeThatFits(platform::Size size) override;
    // Returns the height for the bounds' width; lays out only when asked.
    double calculateHeightAndLayoutSubviewsForBounds(bool layout, const platform::Rect& bounds);
    void layoutSubviews() override;
    void handleContentSizeChange();
    void handleClickCloseButton();

    const std::shared_ptr<platform::ImageView>& titleLabelBG() const { return titleLabelBG_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<platform::View>& closeButtonSeperator() const {
        return closeButtonSeperator_;
    }
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }

    std::string className() const override { return "TREditingBannerView"; }

private:
    void loadBasicSubViewsWithTitleMessage(const std::string& title, const std::string& message);

    TREditingBannerViewwDelegate* delegate_ = nullptr;
    std::shared_ptr<platform::ImageView> titleLabelBG_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> messageLabel_;
    std::shared_ptr<platform::View> closeButtonSeperator_;
    std::shared_ptr<platform::Button> closeButton_;
};
