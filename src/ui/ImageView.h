#pragma once

#include <memory>
#include <vector>

#include "foundation/image/KSImage.h"
#include "ui/View.h"

namespace platform {

// Shows an image placed by the content mode; an image with cap insets
// stretches only its middle under scale-to-fill. A highlighted image
// replaces the image while highlighted; animation images cycle on the UI
// clock while animating. Takes no touches unless switched on. Main thread
// only.
class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    // Sized to the image.
    explicit ImageView(std::shared_ptr<KSImage> image,
                       std::shared_ptr<KSImage> highlightedImage = nullptr);
    ~ImageView() override;

    const std::shared_ptr<KSImage>& image() const { return image_; }
    void setImage(std::shared_ptr<KSImage> image);
    const std::shared_ptr<KSImage>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<KSImage> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    const std::vector<std::shared_ptr<KSImage>>& animationImages() const {
        return animationImages_;
    }
    void setAnimationImages(std::vector<std::shared_ptr<KSImage>> images);
    // Seconds for one cycle; 0: one thirtieth of a second per image.
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    // Cycles before stopping; 0 repeats for ever.
    int64_t animationRepeatCount() const { return animationRepeatCount_; }
    void setAnimationRepeatCount(int64_t count) { animationRepeatCount_ = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The image shown now.
    std::shared_ptr<KSImage> displayedImage() const;

    void drawRect(const Rect& rect) override;
    bool drawsStraightIntoFrame() const override { return true; }
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "ImageView"; }

private:
    void animationTick();

    std::shared_ptr<KSImage> image_;
    std::shared_ptr<KSImage> highlightedImage_;
    bool highlighted_ = false;
    std::vector<std::shared_ptr<KSImage>> animationImages_;
    double animationDuration_ = 0;
    int64_t animationRepeatCount_ = 0;
    bool animating_ = false;
    size_t frameIndex_ = 0;
    int64_t framesShown_ = 0;
    std::shared_ptr<Timer> animationTimer_;
};

// Draws the image into the rect of the current context: stretched whole,
// or, when it has cap insets, its corners kept, edges stretched along and
// the middle both ways.
void drawImageStretchedInRect(GraphicsContext& context, const KSImage& image, const Rect& rect);

} // namespace platform
