/*
 * Declares a view with an image, a text and a button, and the interface through which it reports
 * taps on that button. The view owns its parts and refers to its delegate weakly, so whoever sets
 * the delegate must keep it alive.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/views/KSTableViewCellContentView.h"

// The two types refer to each other, so the view's name has to be known first.
class TRDescriptionView;

class TRDescriptionViewDelegate {
public:
    virtual ~TRDescriptionViewDelegate() = default;
    // Called while the view's button is disabled; the implementation may release the view during
    // the call.
    virtual void descriptionViewDidClickButton(TRDescriptionView& view) = 0;
};

// An explanatory block: an image, a text and one action button stacked in
// the content insets, each hidden part taking no room.
class TRDescriptionView : public platform::View, public KSTableViewCellContentView {
public:
    // A missing or empty text or button title hides that part, as does a null image.
    TRDescriptionView(std::shared_ptr<KSImage> image, const std::optional<std::string>& text,
                      const std::optional<std::string>& buttonTitle,
                      const std::shared_ptr<TRDescriptionViewDelegate>& delegate,
                      const platform::EdgeInsets& contentInsets);

    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::Label>& label() const { return label_; }
    const std::shared_ptr<platform::Button>& button() const { return button_; }
    const platform::EdgeInsets& contentInsets() const { return insets_; }
    // Not retained.
    std::shared_ptr<TRDescriptionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRDescriptionViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    void clickButton();
    double bestHeightThatFitsWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRDescriptionView"; }

private:
    // The image's size, scaled down to the width when wider.
    platform::Size imageSizeForWidth(double width) const;

    // The parts are created in the constructor and exist even when hidden; the methods use them
    // without null checks.
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Label> label_;
    std::shared_ptr<platform::Button> button_;
    platform::EdgeInsets insets_;
    std::weak_ptr<TRDescriptionViewDelegate> delegate_;
};
