#pragma once

#include <memory>

#include "foundation/image/KSImage.h"
#include "ui/ImageView.h"
#include "ui/View.h"

class TRBackgroundView;

// Told of taps on the busy screen (which never reach what lies below).
class TRBackgroundViewDelegate {
public:
    virtual ~TRBackgroundViewDelegate() = default;
    virtual void buyScreenDidTapScreen(TRBackgroundView& view) { (void)view; }
};

// The busy screen spread over the window while a screen works: a dimmed or
// pictured background that swallows every tap, holding a spinner or a
// progress panel in its centre. Main thread only.
class TRBackgroundView : public platform::View {
public:
    // Black at that alpha.
    explicit TRBackgroundView(double backgroundAlpha);
    // The image stretched over the whole view; a null image gives alpha 0.7.
    explicit TRBackgroundView(const std::shared_ptr<KSImage>& backgroundImage);

    std::shared_ptr<TRBackgroundViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRBackgroundViewDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<platform::View>& centerView() const { return centerView_; }
    // The same view again does nothing; else the old one leaves.
    void setCenterView(const std::shared_ptr<platform::View>& view);
    // Null unless made with an image.
    const std::shared_ptr<platform::ImageView>& backgroundView() const { return backgroundView_; }

    void clickBusyScreen();
    platform::Size sizeThatFits(platform::Size size) const override { return size; }
    void layoutSubviews() override;
    std::string className() const override { return "TRBackgroundView"; }

private:
    void setUpCommon();

    std::weak_ptr<TRBackgroundViewDelegate> delegate_;
    std::shared_ptr<platform::View> centerView_;
    std::shared_ptr<platform::ImageView> backgroundView_;
};
