/*
 * Offers a column of colour buttons: optional image and no-colour entries, recently used colours,
 * then a fixed palette. A tap reports a value and, if the report is accepted, dismisses the
 * editor; a palette colour is remembered until editorDidDismiss adds it to the recent list. That
 * list is shared by all editors in the process and guarded by a mutex, and each editor reads it
 * once while loading its content.
 */
#include "markup/editors/MUColorEditor.h"

#include <mutex>

#include "foundation/image/KSImageNamed.h"
#include "uikit/image/KSImageProcessExtension.h"

using platform::Color;
using platform::Rect;

namespace {

struct MUColorEditorShared {
    std::mutex lock;
    std::vector<Color> recent;
};

MUColorEditorShared& colorEditorShared() {
    // Allocated once and never freed, so the list and its mutex stay usable while other statics
    // are destroyed at exit.
    static auto* shared = new MUColorEditorShared;
    return *shared;
}

// Missing options, a missing key and a value that is not a number all count as false.
bool colorOption(const MUEditor::Options& option, const char* key) {
    if (!option)
        return false;
    auto it = option->find(key);
    return it != option->end() && it->second.isNumber() && it->second.boolValue();
}

} // namespace

void MUColorEditor::pushRecentColor(const Color& color) {
    auto& shared = colorEditorShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    // Newest last, at most three: pushing A, B, C, D leaves B, C, D. A colour pushed twice takes
    // two places.
    shared.recent.push_back(color);
    if (shared.recent.size() > 3)
        shared.recent.erase(shared.recent.begin());
}

std::vector<Color> MUColorEditor::recentColors() {
    auto& shared = colorEditorShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    // Returns a copy, so the caller can go through it without holding the lock.
    return shared.recent;
}

void MUColorEditor::removeAllRecentColors() {
    auto& shared = colorEditorShared();
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.recent.clear();
}

const std::vector<Color>& MUColorEditor::paletteColors() {
    static const auto* palette = new std::vector<Color>{
        Color::rgb(0, 0, 0),       Color::rgb(128, 128, 128), Color::rgb(191, 191, 191),
        Color::rgb(255, 255, 255), Color::rgb(181, 15, 0),    Color::rgb(247, 56, 23),
        Color::rgb(200, 86, 25),   Color::rgb(247, 158, 24),  Color::rgb(174, 209, 68),
        Color::rgb(79, 154, 51),   Color::rgb(134, 198, 221), Color::rgb(58, 139, 206),
        Color::rgb(108, 78, 147),  Color::rgb(161, 59, 149),  Color::rgb(243, 172, 212),
    };
    return *palette;
}

std::shared_ptr<platform::Button> MUColorEditor::addColorButton(int64_t tag,
                                                                std::optional<Color> color,
                                                                const std::string& imageName,
                                                                double* y) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setTag(tag);
    button->setFrame(Rect{0, 0, contentWidth_, contentWidth_});
    if (color) {
        button->setBackgroundImageForState(KSImageProcess::imageOfSizeColor(KSGSize{1, 1}, *color),
                                           platform::ControlStateNormal);
        // The tint also stores the colour for buttonTapped, which reads it back from there.
        button->setTintColor(*color);
    } else {
        button->setImageForState(KSImageNamed(imageName), platform::ControlStateNormal);
    }
    button->setCenter(platform::Point{contentWidth_ / 2, *y});
    *y += contentWidth_ + 4;
    std::weak_ptr<platform::View> weakSelf = sharedView();
    // The button owns this handler, so a shared pointer to itself would keep it alive forever; the
    // raw one is valid whenever the button fires.
    platform::Button* raw = button.get();
    button->addTargetActionForControlEvents(
        this,
        [weakSelf, raw](platform::Control&, const platform::Event*) {
            if (auto self = std::static_pointer_cast<MUColorEditor>(weakSelf.lock()))
                self->buttonTapped(raw);
        },
        platform::ControlEventTouchUpInside);
    scrollView()->addSubview(button);
    return button;
}

void MUColorEditor::loadContentViewsWithInitialValue(const MUEditorValue&, const Options& option) {
    contentIsResizable_ = false;
    allowClearColor_ = colorOption(option, kMUColorEditorOptionAllowClearColor);
    allowImagePicker_ = colorOption(option, kMUColorEditorOptionAllowImagePicker);
    double y = 24;
    if (allowImagePicker_)
        imagePickerButton_ =
            addColorButton(ImagePicker, std::nullopt, "slideeditor_color_image", &y);
    if (allowClearColor_)
        noColorButton_ = addColorButton(NoColor, std::nullopt, "slideeditor_color_none", &y);
    for (const Color& color : recentColors())
        recentColorButtons_.push_back(addColorButton(Recent, color, {}, &y));
    // Widens the gap before the palette, but only when something stands above it.
    if (imagePickerButton_ || noColorButton_ || !recentColorButtons_.empty())
        y += 4;
    for (const Color& color : paletteColors())
        userColorButtons_.push_back(addColorButton(Palette, color, {}, &y));
    // Every step counted, less the gap after the last.
    contentFullHeight_ = std::max(0.0, y - 24 - 4);
}

void MUColorEditor::buttonTapped(platform::Button* button) {
    lastSelectedColor_.reset();
    MUEditorValue value;
    switch (button->tag()) {
    case NoColor:
        value = Color::clearColor();
        break;
    case ImagePicker:
        // The empty value tells the receiver that the image entry was chosen, not a colour.
        value = std::monostate{};
        break;
    default: {
        Color color = button->tintColor().value_or(Color::clearColor());
        value = color;
        // Only palette picks are remembered, so reusing a recent colour does not add it to the
        // list again. This must be set before the dismissal below, since editorDidDismiss reads
        // it.
        if (button->tag() == Palette)
            lastSelectedColor_ = color;
        break;
    }
    }
    if (reportValue(value))
        dismissFromContainer();
}

void MUColorEditor::editorDidDismiss() {
    if (lastSelectedColor_)
        pushRecentColor(*lastSelectedColor_);
    // Cleared so that a second dismissal does not add the same pick again.
    lastSelectedColor_.reset();
}
