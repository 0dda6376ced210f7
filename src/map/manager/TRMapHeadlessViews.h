#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/plane/KSGTypes.h"
#include "platform/Color.h"
#include "platform/graphics/Text.h"

class KSImage;
class TRMapItem;

// What the manager keeps of a view while no platform view stands behind it:
// the geometry and look the on-map controls and the container would give a
// real view, and the order of the subviews. The platform map replaces these
// records with its views; until then layout and tests read them.
class TRMapHeadlessView : public std::enable_shared_from_this<TRMapHeadlessView> {
public:
    explicit TRMapHeadlessView(KSGRect frame = {}) { setFrame(frame); }
    virtual ~TRMapHeadlessView() = default;

    KSGRect frame() const { return frame_; }
    // The bounds keep their origin and take the frame's size.
    void setFrame(KSGRect frame) {
        frame_ = frame;
        bounds_.size = frame.size;
    }
    KSGRect bounds() const { return bounds_; }
    void setBounds(KSGRect bounds) { bounds_ = bounds; }
    KSGEdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
    void setSafeAreaInsets(KSGEdgeInsets insets) { safeAreaInsets_ = insets; }
    const std::optional<std::string>& imageName() const { return imageName_; }
    void setImageName(std::optional<std::string> name) { imageName_ = std::move(name); }
    // The picture an image view shows; its size is the view's natural size.
    const std::shared_ptr<KSImage>& image() const { return image_; }
    void setImage(std::shared_ptr<KSImage> image) { image_ = std::move(image); }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    KSGAffineTransform2D transform() const { return transform_; }
    void setTransform(KSGAffineTransform2D transform) { transform_ = transform; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
    bool needsLayout() const { return needsLayout_; }
    void setNeedsLayout(bool needs = true) { needsLayout_ = needs; }

    // Back to front.
    const std::vector<std::shared_ptr<TRMapHeadlessView>>& subviews() const { return subviews_; }
    std::shared_ptr<TRMapHeadlessView> superview() const { return superview_.lock(); }
    // A view already elsewhere leaves its old superview first.
    void addSubview(const std::shared_ptr<TRMapHeadlessView>& view);
    void removeFromSuperview();
    // The position among the superview's subviews; -1 without a superview.
    int64_t order() const;

private:
    KSGRect frame_;
    KSGRect bounds_;
    KSGEdgeInsets safeAreaInsets_;
    std::optional<std::string> imageName_;
    std::shared_ptr<KSImage> image_;
    double alpha_ = 1;
    KSGAffineTransform2D transform_ = KSGAffineTransform2DIdentity;
    bool hidden_ = false;
    bool userInteraction_ = false;
    bool needsLayout_ = false;
    std::vector<std::shared_ptr<TRMapHeadlessView>> subviews_;
    std::weak_ptr<TRMapHeadlessView> superview_;
};

// The edge-of-map arrow of one item: the item it points at, the direction
// (radians) and the distance in metres it shows.
class TRMapItemIndicatorViewRecord : public TRMapHeadlessView {
public:
    explicit TRMapItemIndicatorViewRecord(std::shared_ptr<TRMapItem> item)
        : item_(std::move(item)) {}

    const std::shared_ptr<TRMapItem>& item() const { return item_; }
    double angle() const { return angle_; }
    void setAngle(double angle) { angle_ = angle; }
    double distance() const { return distance_; }
    void setDistance(double metres) { distance_ = metres; }

private:
    std::shared_ptr<TRMapItem> item_;
    double angle_ = 0;
    double distance_ = 0;
};

// A one-line text label: its text, font and colour; the fitting size comes
// from the installed text measurer.
class TRMapHeadlessLabel : public TRMapHeadlessView {
public:
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const platform::Font& font() const { return font_; }
    void setFont(platform::Font font) { font_ = std::move(font); }
    platform::Color textColor() const { return textColor_; }
    void setTextColor(platform::Color color) { textColor_ = color; }
    KSGSize sizeThatFits() const;

private:
    std::string text_;
    platform::Font font_ = platform::Font::systemFont(17);
    platform::Color textColor_;
};
