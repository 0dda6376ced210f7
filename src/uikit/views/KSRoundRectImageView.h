/*
 * Declares a view that draws one image from stored appearance settings, and a subclass that tells
 * a delegate about taps. The settings are plain fields read together at draw time, so several can
 * be changed before the next draw picks them up. The delegate is held weakly, so its owner must
 * keep it alive for as long as taps matter.
 */
#pragma once

#include <memory>
#include <optional>

#include "foundation/image/KSImage.h"
#include "platform/Color.h"
#include "ui/View.h"

// An image drawn aspect-filled with rounded corners, an optional border and
// an optional shadow.
class KSRoundRectImageView : public platform::View {
public:
    explicit KSRoundRectImageView(const platform::Rect& frame = {});

    // The reference points at the member, so it shows the new image after setImage; copy the
    // pointer to hold on to the old one.
    const std::shared_ptr<KSImage>& image() const { return image_; }
    void setImage(std::shared_ptr<KSImage> image);
    double roundRectRadius() const { return roundRectRadius_; }
    void setRoundRectRadius(double radius) { roundRectRadius_ = radius; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    const std::optional<platform::Color>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<platform::Color> color);
    bool hasBorderShadow() const { return hasBorderShadow_; }
    void setHasBorderShadow(bool v);
    platform::Size borderShadowOffset() const { return borderShadowOffset_; }
    void setBorderShadowOffset(platform::Size offset);
    double borderShadowBlur() const { return borderShadowBlur_; }
    void setBorderShadowBlur(double blur);
    // Kept for callers; the drawing does not read it.
    bool enableLightEffect() const { return enableLightEffect_; }
    void setEnableLightEffect(bool v);
    void setBackgroundColor(std::optional<platform::Color> color);

    void drawRect(const platform::Rect& rect) override;
    std::string className() const override { return "KSRoundRectImageView"; }

private:
    // Shared with whoever set it; null makes drawRect return without drawing.
    std::shared_ptr<KSImage> image_;
    double roundRectRadius_ = 5;
    double borderWidth_ = 0;
    // An empty value is passed on to the drawing call as it is.
    std::optional<platform::Color> borderColor_;
    // Gates the next two fields: their values reach the drawing only while this is true.
    bool hasBorderShadow_ = false;
    platform::Size borderShadowOffset_;
    double borderShadowBlur_ = 2;
    bool enableLightEffect_ = false;
};

// Declared ahead because the delegate's method takes a reference to the view, while the view holds
// a pointer to the delegate.
class KSExtRroundRectImageView;

class KSExtRroundRectImageViewDelegate {
public:
    virtual ~KSExtRroundRectImageViewDelegate() = default;
    virtual void imageViewDidClicked(KSExtRroundRectImageView& view) = 0;
};

// A rounded image view that reports taps to its delegate (not retained).
class KSExtRroundRectImageView : public KSRoundRectImageView {
public:
    using KSRoundRectImageView::KSRoundRectImageView;

    std::shared_ptr<KSExtRroundRectImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KSExtRroundRectImageViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    std::string className() const override { return "KSExtRroundRectImageView"; }

private:
    // Weak, so a delegate that owns this view does not form a reference cycle with it.
    std::weak_ptr<KSExtRroundRectImageViewDelegate> delegate_;
};
