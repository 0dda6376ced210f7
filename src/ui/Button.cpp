/*
 * Shows a title, an image and a background image chosen by the control's state. Setters store
 * values in maps keyed by state bits, then refreshContent resolves them for the current state and
 * pushes the results into the label and the image view. Layout and sizing both start from the
 * measured image and title: placeContent puts them side by side, and sizeThatFits adds them up
 * with the content insets. The background has no subview and is painted in drawRect.
 */
#include "ui/Button.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Used for title colors when tintColor gives no value.
const Color kButtonSystemTint{0, 122 / 255.0, 1, 1};

} // namespace

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    return std::make_shared<Button>(type);
}

Button::Button() {
    initButton();
}

Button::Button(const Rect& frame) : Control(frame) {
    initButton();
}

Button::Button(ButtonType type) : type_(type) {
    initButton();
}

// Shared by the constructors. The label and image view must exist before refreshContent, which
// uses them without a null check.
void Button::initButton() {
    setOpaque(false);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::systemFont(15));
    titleLabel_->setHidden(true);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ViewContentMode::Center);
    imageView_->setHidden(true);
    addSubview(imageView_);
    addSubview(titleLabel_);
    refreshContent();
}

// Returns a pointer into the map, or null when no step finds a value; the callers copy the value
// out at once, before the map can change.
template <typename T> const T* Button::lookup(const std::map<uint64_t, T>& values, uint64_t state) {
    // The state's own value, then without highlighting (a selected button
    // keeps its selected look while pressed), then the normal state's.
    if (auto it = values.find(state); it != values.end())
        return &it->second;
    // Selected and highlighted together fall back to selected. Only the highlighted bit is
    // removed, so disabled and selected together go straight to the normal value.
    uint64_t unhighlighted = state & ~uint64_t(ControlStateHighlighted);
    if (unhighlighted != state && unhighlighted != ControlStateNormal) {
        if (auto it = values.find(unhighlighted); it != values.end())
            return &it->second;
    }
    if (auto it = values.find(ControlStateNormal); it != values.end())
        return &it->second;
    return nullptr;
}

// No title erases the entry, so the state falls back again. An empty string is stored as a value
// and hides the label in that state instead of showing the normal title.
void Button::setTitleForState(const std::optional<std::string>& title, uint64_t state) {
    if (title)
        titles_[state] = *title;
    else
        titles_.erase(state);
    refreshContent();
}

std::optional<std::string> Button::titleForState(uint64_t state) const {
    if (const auto* t = lookup(titles_, state))
        return *t;
    return std::nullopt;
}

void Button::setTitleColorForState(const std::optional<Color>& color, uint64_t state) {
    if (color)
        titleColors_[state] = *color;
    else
        titleColors_.erase(state);
    refreshContent();
}

std::optional<Color> Button::titleColorForState(uint64_t state) const {
    if (const auto* c = lookup(titleColors_, state))
        return *c;
    return std::nullopt;
}

// A null image removes the state's entry, which brings the fallback image back.
void Button::setImageForState(std::shared_ptr<KSImage> image, uint64_t state) {
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    refreshContent();
}

std::shared_ptr<KSImage> Button::imageForState(uint64_t state) const {
    if (const auto* i = lookup(images_, state))
        return *i;
    return nullptr;
}

void Button::setBackgroundImageForState(std::shared_ptr<KSImage> image, uint64_t state) {
    if (image)
        backgroundImages_[state] = std::move(image);
    else
        backgroundImages_.erase(state);
    refreshContent();
}

std::shared_ptr<KSImage> Button::backgroundImageForState(uint64_t state) const {
    if (const auto* i = lookup(backgroundImages_, state))
        return *i;
    return nullptr;
}

Color Button::currentTitleColor() const {
    if (auto c = titleColorForState(state())) {
        // A disabled system button dims a color it borrowed from another state, alpha 1 becoming
        // 0.35. A color set for exactly this state is used as it is.
        if (!isEnabled() && !titleColors_.count(state()) && type_ == ButtonType::System)
            return Color{c->red, c->green, c->blue, c->alpha * 0.35};
        return *c;
    }
    if (type_ == ButtonType::Custom)
        return Color{1, 1, 1, 1};
    // Reached when no title color applies and the type isn't Custom. Disabled is tested before
    // highlighted, so a disabled button is grey even while pressed.
    Color tint = tintColor().value_or(kButtonSystemTint);
    if (!isEnabled())
        return Color{0.56, 0.56, 0.56, 1};
    if (isHighlighted())
        tint.alpha *= 0.2;
    return tint;
}

// Content insets count in sizeThatFits, so the intrinsic size changes with them. The title and
// image insets below don't count there and only need a new layout.
void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    contentInsets_ = insets;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::setAdjustsImageWhenHighlighted(bool v) {
    adjustsImageWhenHighlighted_ = v;
    refreshContent();
}

void Button::setAdjustsImageWhenDisabled(bool v) {
    adjustsImageWhenDisabled_ = v;
    refreshContent();
}

void Button::stateDidChange() {
    refreshContent();
}

std::string Button::debugText() const {
    return currentTitle().value_or(std::string());
}

// Must run after any change to the state or to a value kept per state. It sets the label's text,
// from which titleSize measures, before it invalidates the intrinsic size and asks for layout.
void Button::refreshContent() {
    auto title = currentTitle();
    titleLabel_->setText(title.value_or(std::string()));
    titleLabel_->setTextColor(currentTitleColor());
    titleLabel_->setHidden(!title || title->empty());
    auto image = currentImage();
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    double imageAlpha = 1;
    // Dims only a borrowed image; one set for exactly this state is taken to have the right look
    // already. The disabled test comes second, so 0.4 wins over 0.6 when both apply.
    if (isHighlighted() && adjustsImageWhenHighlighted_ && !images_.count(state()))
        imageAlpha = 0.6;
    if (!isEnabled() && adjustsImageWhenDisabled_ && !images_.count(state()))
        imageAlpha = 0.4;
    imageView_->setAlpha(imageAlpha);
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

// Measures the label rather than the title maps, so the result is right only after refreshContent.
Size Button::titleSize() const {
    if (titleLabel_->text().empty())
        return {};
    return titleLabel_->intrinsicContentSize();
}

Size Button::imageSize() const {
    auto image = currentImage();
    if (!image)
        return {};
    return Size{image->width(), image->height()};
}

Rect Button::backgroundRectForBounds(const Rect& bounds) const {
    return bounds;
}

Rect Button::contentRectForBounds(const Rect& bounds) const {
    return insetRect(bounds, contentInsets_);
}

// Places the image with the title directly to its right, and fills whichever output pointers
// aren't null. Centred in a content width of 100, an image of 20 and a title of 50 total 70, so
// the image starts at 15 and the title at 35.
void Button::placeContent(const Rect& content, Rect* imageRect, Rect* titleRect) const {
    Size image = imageSize();
    Size title = titleSize();
    // The title gives way, not the image: with 100 points and an image of 20, a title of 120 is
    // cut to 80. An image wider than the content leaves it 0.
    title.width = std::max(0.0, std::min(title.width, content.width - image.width));
    title.height = std::min(title.height, content.height);
    double total = image.width + title.width;
    double x = content.x;
    switch (contentHorizontalAlignment()) {
    case ControlContentHorizontalAlignment::Center:
        x = content.x + (content.width - total) / 2;
        break;
    case ControlContentHorizontalAlignment::Right:
        x = content.maxX() - total;
        break;
    case ControlContentHorizontalAlignment::Fill:
        // Only the title stretches; the image keeps its width at the left edge.
        title.width = std::max(0.0, content.width - image.width);
        break;
    case ControlContentHorizontalAlignment::Left:
        break;
    }
    // Gives the top and height for a part of height h. Image and title are aligned separately, so
    // parts of different heights share a centre line when centred.
    auto placeY = [&](double h) {
        switch (contentVerticalAlignment()) {
        case ControlContentVerticalAlignment::Top:
            return std::pair{content.y, h};
        case ControlContentVerticalAlignment::Bottom:
            return std::pair{content.maxY() - h, h};
        case ControlContentVerticalAlignment::Fill:
            return std::pair{content.y, content.height};
        case ControlContentVerticalAlignment::Center:
            break;
        }
        return std::pair{content.y + (content.height - h) / 2, h};
    };
    auto [iy, ih] = placeY(image.height);
    auto [ty, th] = placeY(title.height);
    Rect i{x, iy, image.width, ih};
    Rect t{x + image.width, ty, title.width, th};
    // Each part's own insets move and resize it on its own.
    i = insetRect(i, imageInsets_);
    t = insetRect(t, titleInsets_);
    if (imageRect)
        *imageRect = i;
    if (titleRect)
        *titleRect = t;
}

// This and imageRectForContentRect each run the whole placement and keep one part, so the two
// rectangles agree.
Rect Button::titleRectForContentRect(const Rect& contentRect) const {
    Rect t;
    placeContent(contentRect, nullptr, &t);
    return t;
}

Rect Button::imageRectForContentRect(const Rect& contentRect) const {
    Rect i;
    placeContent(contentRect, &i, nullptr);
    return i;
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect content = contentRectForBounds(bounds());
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
}

void Button::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    auto background = currentBackgroundImage();
    // The background covers the full bounds; content insets don't shrink it.
    if (context && background)
        drawImageStretchedInRect(*context, *background, backgroundRectForBounds(bounds()));
}

// Widths add up while the taller part sets the height. An image 20 by 20 and a title 50.3 by 18
// with 10 points of inset left and right need 90.3, rounded up to 91, by 20.
Size Button::sizeThatFits(Size size) const {
    (void)size;
    Size image = imageSize();
    Size title = titleSize();
    double w = image.width + title.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(image.height, title.height) + contentInsets_.top + contentInsets_.bottom;
    // The background's own size is a minimum, so it may be stretched but isn't shrunk at this
    // size.
    if (auto bg = currentBackgroundImage()) {
        w = std::max(w, bg->width());
        h = std::max(h, bg->height());
    }
    // Rounded up, as rounding down could leave the title less room than it measured.
    return Size{std::ceil(w), std::ceil(h)};
}

Size Button::intrinsicContentSize() const {
    return sizeThatFits(Size{});
}

} // namespace platform
