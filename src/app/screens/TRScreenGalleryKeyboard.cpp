/*
 * Draws four key bars one below another, each under a caption and a text field with a starting
 * text, then presses some keys of each bar so that the picture shows what they write. A bar
 * reaches its field through a delegate object, so that object must know the field before the first
 * key is pressed.
 */
#include "app/screens/TRScreenGalleryKeyboard.h"

#include <memory>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"

using namespace platform;

namespace {

// Types into one field, so each bar shows what its keys wrote.
class GalleryKeyInput : public TRKeyboardButtonAccessoryViewDelegate {
public:
    // Not owned: the root holds the field as a subview.
    View* field = nullptr;
    View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView&) override {
        return field;
    }
};

void galleryKeyCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{16, y, 358, 16});
    label->setFont(Font::systemFont(11));
    label->setTextColor(Color::white(0.35));
    label->setText(text);
    root.addSubview(label);
}

// Presses keys in the order given, matching the exact title among the bar's direct subviews. Only
// the first match is pressed, and a title that no button has is passed over silently.
void galleryTapKeys(TRKeyboardButtonAccessoryView& bar, const std::vector<std::string>& titles) {
    for (const std::string& title : titles)
        for (const auto& sub : bar.subviews())
            if (auto* button = dynamic_cast<Button*>(sub.get());
                button && button->titleForState(ControlStateNormal) == title) {
                button->sendActionsForControlEvents(ControlEventTouchUpInside);
                break;
            }
}

} // namespace

namespace TRScreenGalleryKeyboard {

void keyboardBars(View& root, TestDriver& driver) {
    struct Bar {
        const char* name;
        const char* caption;
        const char* start;
        std::vector<std::string> keys;
    };
    const std::vector<Bar> bars = {
        {"TRCoordinateInputKBC", "Coordinates", "31", {"\u00B0", "-", "'", "\""}},
        {"TRExpressionInputKBC", "Expressions", "round", {"()", "+", ","}},
        {"TRConditionExpressionInputKBC", "Conditions", "kind", {"==", "AND", "()"}},
        {"TRHTMLInputKBC", "HTML notes", "Photo", {"<div>"}},
    };
    // Kept until the next drawing: the bars hold their delegates weakly.
    static std::vector<std::shared_ptr<GalleryKeyInput>> inputs;
    inputs.clear();
    // Captions stand at 70, 220, 370 and 520. Within a block the field covers y + 20 to y + 52 and
    // the bar starts at y + 62, which leaves a gap of 10.
    double y = 70;
    for (const Bar& b : bars) {
        galleryKeyCaption(root, b.caption, y);
        auto field = std::make_shared<TextField>(Rect{16, y + 20, 358, 32});
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setText(b.start);
        root.addSubview(field);
        inputs.push_back(std::make_shared<GalleryKeyInput>());
        inputs.back()->field = field.get();
        auto bar =
            TRKeyboardButtonAccessoryView::viewWithNibNameDelegate(b.name, inputs.back());
        bar->setFrame(
            Rect{0, y + 62, root.bounds().width, TRKeyboardButtonAccessoryView::barHeight});
        root.addSubview(bar);
        // Comes after the field has its starting text, so the keys act on that text, such as "31"
        // in the first block.
        galleryTapKeys(*bar, b.keys);
        y += 150;
    }
    driver.settle();
}

} // namespace TRScreenGalleryKeyboard
