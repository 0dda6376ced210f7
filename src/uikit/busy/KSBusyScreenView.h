#pragma once

#include <memory>

#include "foundation/image/KSImage.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ImageView.h"
#include "ui/View.h"

class KSBusyScreenView;

// Told of taps on the busy screen (which never reach what lies below).
class KSBusyScreenViewDelegate {
public:
    virtual ~KSBusyScreenViewDelegate() = default;
    virtual void buyScreenDidTapScreen(KSBusyScreenView& view) { (void)view; }
};

// A busy screen with a spinner of its own in the middle, behind the common
// progress view. Main thread only.
class KSBusyScreenView : public platform::View {
public:
    KSBusyScreenView(double backgroundAlpha, bool enableIndicator);
    // A null image gives alpha 0.7.
    KSBusyScreenView(const std::shared_ptr<KSImage>& backgroundImage, bool enableIndicator);
    ~KSBusyScreenView() override;

    std::shared_ptr<KSBusyScreenViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KSBusyScreenViewDelegate>& d) { delegate_ = d; }
    // Null without the indicator.
    const std::shared_ptr<platform::ActivityIndicatorView>& indicator() const { return indicator_; }
    const std::shared_ptr<platform::ImageView>& backgroundView() const { return backgroundView_; }

    void clickBusyScreen();
    void layoutSubviews() override;
    std::string className() const override { return "KSBusyScreenView"; }

private:
    void setUpCommon(bool enableIndicator);

    std::weak_ptr<KSBusyScreenViewDelegate> delegate_;
    std::shared_ptr<platform::ImageView> backgroundView_;
    std::shared_ptr<platform::ActivityIndicatorView> indicator_;
};

// The white spinner of busy screens: the large style on systems from 13 on,
// the white-large one before.
std::shared_ptr<platform::ActivityIndicatorView> KSMakeBusyScreenSpinner();
