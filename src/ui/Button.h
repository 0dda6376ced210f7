#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace platform {

// The platform's button types; the Parts make custom (0) and system (1)
// buttons.
enum class ButtonType : int32_t {
    Custom = 0,
    System = 1,
    DetailDisclosure = 2,
    InfoLight = 3,
    InfoDark = 4,
    ContactAdd = 5,
};

// A control showing an image and a title side by side, each looked up for
// the current state (falling back to the normal state's), over a background
// image stretched to the bounds. The content rect is the bounds inset by
// the content insets; image and title are placed in it by the content
// alignments, each further inset by its own insets. Main thread only.
class Button : public Control {
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType type);

    Button();
    explicit Button(const Rect& frame);
    explicit Button(ButtonType type);

    ButtonType buttonType() const { return type_; }

    void setTitleForState(const std::optional<std::string>& title, uint64_t state);
    std::optional<std::string> titleForState(uint64_t state) const;
    void setTitleColorForState(const std::optional<Color>& color, uint64_t state);
    std::optional<Color> titleColorForState(uint64_t state) const;
    void setImageForState(std::shared_ptr<KSImage> image, uint64_t state);
    std::shared_ptr<KSImage> imageForState(uint64_t state) const;
    void setBackgroundImageForState(std::shared_ptr<KSImage> image, uint64_t state);
    std::shared_ptr<KSImage> backgroundImageForState(uint64_t state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const;
    std::shared_ptr<KSImage> currentImage() const { return imageForState(state()); }
    std::shared_ptr<KSImage> currentBackgroundImage() const {
        return backgroundImageForState(state());
    }

    // The title's label and the image's view (font, line break and such are
    // set on them; text, colour and image come from the per-state values).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets);

    // Without an image of their own for the state, a highlighted button
    // shows its image darker and a disabled one fainter.
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool v);
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool v);

    virtual Rect backgroundRectForBounds(const Rect& bounds) const;
    virtual Rect contentRectForBounds(const Rect& bounds) const;
    virtual Rect titleRectForContentRect(const Rect& contentRect) const;
    virtual Rect imageRectForContentRect(const Rect& contentRect) const;

    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    std::string className() const override { return "Button"; }
    std::string debugText() const override;

protected:
    void stateDidChange() override;

private:
    template <typename T>
    static const T* lookup(const std::map<uint64_t, T>& values, uint64_t state);
    void initButton();
    void refreshContent();
    Size titleSize() const;
    Size imageSize() const;
    // Image and title rects placed side by side in the content rect.
    void placeContent(const Rect& contentRect, Rect* imageRect, Rect* titleRect) const;

    ButtonType type_ = ButtonType::Custom;
    std::map<uint64_t, std::string> titles_;
    std::map<uint64_t, Color> titleColors_;
    std::map<uint64_t, std::shared_ptr<KSImage>> images_;
    std::map<uint64_t, std::shared_ptr<KSImage>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    bool adjustsImageWhenDisabled_ = true;
};

} // namespace platform
