/*
 * Builds a bar of keys above the keyboard from a list of tags, titles and widths, and turns taps
 * into edits of the current text input. A named layout is expanded with separators and a hide key,
 * each item becomes a view held by constraints on the bar, and wireSubviews then adjusts those
 * constraints to the device and connects the buttons. The tag ties the stages together: it selects
 * the kind of view, its special layout and the action in onClickButton. The bar keeps no input of
 * its own but asks its delegate for one at each tap.
 */
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Screen.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::LayoutAttribute;
using platform::LayoutConstraint;

namespace {

// The same number is the first case in onClickButton, so the two must change together.
constexpr int64_t kbarHideTag = 10;

// Tag 2 stands between keys and tag 3 after the last one; both are drawn alike.
bool kbarIsSeparatorTag(int64_t tag) {
    return tag == 2 || tag == 3;
}

// The keys of a bar with a separator after each; the hide key comes last.
std::vector<TRKeyboardBarItem> kbarKeysWithSeparators(const std::vector<TRKeyboardBarItem>& keys) {
    // Keys a and b give a, 2, b, 3, hide: five items. An empty list gives the hide key alone.
    std::vector<TRKeyboardBarItem> layout;
    for (size_t i = 0; i < keys.size(); ++i) {
        layout.push_back(keys[i]);
        // The width of 1 also marks the separator as adjustable: wireSubviews thins only those
        // whose constraint is still exactly 1.
        layout.push_back(TRKeyboardBarItem{i + 1 == keys.size() ? 3 : 2, std::nullopt, 1});
    }
    layout.push_back(TRKeyboardBarItem{kbarHideTag, std::nullopt, 44});
    return layout;
}

// The selection of the text inputs that have one; other inputs only take
// inserted text.
std::optional<platform::TextRange> kbarSelectedRange(platform::View& input) {
    if (auto* field = dynamic_cast<platform::TextField*>(&input))
        return field->selectedTextRange();
    if (auto* text = dynamic_cast<platform::TextView*>(&input))
        return text->selectedRange();
    return std::nullopt;
}

// An input of another kind is left as it is, matching kbarSelectedRange, which gives no range for
// it.
void kbarSetSelectedRange(platform::View& input, platform::TextRange range) {
    if (auto* field = dynamic_cast<platform::TextField*>(&input))
        field->setSelectedTextRange(range);
    else if (auto* text = dynamic_cast<platform::TextView*>(&input))
        text->setSelectedRange(range);
}

// Inserts `before`, then `after`, leaving the cursor between them.
void kbarInsertAround(platform::View& input, const std::string& before, const std::string& after) {
    input.insertText(before);
    // Read between the two inserts, when the cursor stands right after the first text. Inserting
    // the second text moves it on, and restoring this range brings it back. Without a range the
    // cursor stays where the second insert leaves it.
    std::optional<platform::TextRange> between = kbarSelectedRange(input);
    input.insertText(after);
    if (between)
        kbarSetSelectedRange(input, *between);
}

// Where each code point of a UTF-8 text starts.
std::vector<size_t> kbarCodePointStarts(const std::string& text) {
    std::vector<size_t> starts;
    // Continuation bytes have the form 10xxxxxx and are skipped. The degree sign, bytes C2 B0,
    // gives one start at 0; a pair of round brackets gives 0 and 1.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

std::shared_ptr<platform::View> kbarMakeItemView(const TRKeyboardBarItem& item) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    std::shared_ptr<platform::View> view;
    // Separators are plain views, so the button cast in wireSubviews passes over them and they
    // never react to a tap.
    if (kbarIsSeparatorTag(item.tag)) {
        view = std::make_shared<platform::View>();
        view->setBackgroundColor(scheme.cellSeperatorLineColor());
    } else {
        auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
        button->setTitleForState(item.title, platform::ControlStateNormal);
        button->setTitleColorForState(scheme.commonTitleColor(), platform::ControlStateNormal);
        button->setTitleColorForState(scheme.commonActionColor(),
                                      platform::ControlStateHighlighted);
        button->titleLabel()->setFont(scheme.bigTextFont());
        // The hide key comes without a title in the built-in layouts and shows an image instead.
        if (item.tag == kbarHideTag) {
            auto hideImage = KSImageNamed("input_sign_hide_keyboard_small");
            button->setImageForState(hideImage, platform::ControlStateNormal);
        }
        view = button;
    }
    view->setTag(item.tag);
    // Position and size come from the bar's constraints; constraints derived from the autoresizing
    // mask could conflict with them.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setFrame(platform::Rect{0, 0, item.width, TRKeyboardButtonAccessoryView::barHeight});
    return view;
}

// The bar holds every constraint of its views: the views' own width
// constraints too, since the layout pass places a view only from the
// constraints its superview holds.
std::shared_ptr<LayoutConstraint> kbarWidthConstraint(const platform::View& bar,
                                                      const platform::View* item) {
    // A width tied to another view has a second item, so the check for none picks the fixed width.
    // The result is the constraint the bar holds, not a copy, and changing its constant changes
    // the layout.
    for (const auto& c : bar.constraints())
        if (c->item.lock().get() == item && c->attribute == LayoutAttribute::Width &&
            !c->toItem.lock())
            return c;
    return nullptr;
}

std::shared_ptr<LayoutConstraint> kbarRightEdgeConstraint(const platform::View& bar,
                                                          const platform::View* item) {
    // Matches only a right edge tied to the bar itself, not one tied to a neighbouring view.
    for (const auto& c : bar.constraints())
        if (c->item.lock().get() == item && c->attribute == LayoutAttribute::Right &&
            c->toItem.lock().get() == &bar)
            return c;
    return nullptr;
}

} // namespace

std::optional<std::vector<TRKeyboardBarItem>>
TRKeyboardButtonAccessoryView::layoutOfNibName(const std::string& name) {
    auto key = [](int64_t tag, const char* title, double width) {
        return TRKeyboardBarItem{tag, std::string(title), width};
    };
    // Tags 11 to 15 each insert a text fixed in onClickButton; the titles here are only what the
    // keys show.
    if (name == "TRCoordinateInputKBC")
        return kbarKeysWithSeparators({key(11, "\u00B0", 44), key(12, "'", 44), key(13, "\"", 44),
                                       key(14, ".", 44), key(15, "-", 44)});
    // For tag 20 the title is also the text inserted, and for tag 21 it is split around the
    // cursor. Changing such a title therefore changes what the key types.
    if (name == "TRExpressionInputKBC")
        return kbarKeysWithSeparators({key(20, "+", 29), key(20, "-", 29), key(20, "*", 29),
                                       key(20, "/", 29), key(20, "=", 29), key(20, ",", 29),
                                       key(21, "()", 29), key(21, "[]", 29), key(21, "\"\"", 29)});
    if (name == "TRConditionExpressionInputKBC")
        return kbarKeysWithSeparators({key(20, "==", 34), key(20, "!=", 34), key(20, "<", 30),
                                       key(20, ">", 30), key(20, "AND", 44), key(20, "OR", 36),
                                       key(21, "()", 34)});
    // These titles are labels only. The inserted text is chosen by tag in onClickButton and is
    // often longer than the label.
    if (name == "TRHTMLInputKBC")
        return kbarKeysWithSeparators({key(101, "<br>", 44), key(102, "<img>", 58),
                                       key(103, "<script>", 72), key(104, "=\"\"", 40),
                                       key(105, "<div>", 56)});
    // An unknown name has no layout, and viewWithNibNameDelegate then returns null.
    return std::nullopt;
}

std::shared_ptr<TRKeyboardButtonAccessoryView>
TRKeyboardButtonAccessoryView::viewWithNibNameDelegate(
    const std::string& name,
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) {
    auto layout = layoutOfNibName(name);
    if (!layout)
        return nullptr;
    return viewWithLayoutDelegate(*layout, delegate);
}

std::shared_ptr<TRKeyboardButtonAccessoryView>
TRKeyboardButtonAccessoryView::viewWithLayoutDelegate(
    const std::vector<TRKeyboardBarItem>& layout,
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) {
    // The starting width is the sum of the items. For the coordinate layout that is five keys of
    // 44, five separators of 1 and the hide key of 44: 220 + 5 + 44 = 269.
    double width = 0;
    for (const auto& item : layout)
        width += item.width;
    // A shared pointer must own the bar before wireSubviews runs, since that takes weak and shared
    // references to it.
    auto bar = std::make_shared<TRKeyboardButtonAccessoryView>();
    bar->setFrame(platform::Rect{0, 0, width, barHeight});
    bar->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth);
    bar->setBackgroundColor(TRUIResourceManager::currentScheme().commonContentBGColor());
    // The keys line up from the left; the hide key keeps to the right edge.
    std::shared_ptr<platform::View> previous;
    for (const auto& item : layout) {
        auto view = kbarMakeItemView(item);
        bar->addSubview(view);
        bar->addConstraints({
            LayoutConstraint::constraintWithItem(view, LayoutAttribute::Top, bar,
                                                 LayoutAttribute::Top, 1, 0),
            LayoutConstraint::constraintWithItemConstant(view, LayoutAttribute::Height, barHeight),
            LayoutConstraint::constraintWithItemConstant(view, LayoutAttribute::Width, item.width),
        });
        // The hide key is tied to the right edge and does not become the previous view, so it
        // takes no part in the chain from the left. Any room left over in a wider bar falls
        // between the two.
        if (item.tag == kbarHideTag) {
            bar->addConstraint(LayoutConstraint::constraintWithItem(
                view, LayoutAttribute::Right, bar, LayoutAttribute::Right, 1, 0));
            continue;
        }
        // The first view starts at the bar's left edge, each later one where the one before it
        // ends. A changed separator width thus moves everything after it.
        bar->addConstraint(
            previous ? LayoutConstraint::constraintWithItem(view, LayoutAttribute::Left, previous,
                                                            LayoutAttribute::Right, 1, 0)
                     : LayoutConstraint::constraintWithItem(view, LayoutAttribute::Left, bar,
                                                            LayoutAttribute::Left, 1, 0));
        previous = view;
    }
    bar->setDelegate(delegate);
    // Comes last because it searches the subviews and constraints added above and edits them in
    // place.
    bar->wireSubviews();
    return bar;
}

void TRKeyboardButtonAccessoryView::wireSubviews() {
    double scale = platform::mainScreenScale();
    bool tablet = KSDevice::currentDeviceIsIPad();
    std::weak_ptr<platform::View> weakBar = sharedView();
    auto subviews = this->subviews();
    for (const auto& sub : subviews) {
        // At scale 2 the width becomes 0.5 and at scale 3 a third of a point. The test for exactly
        // 1 leaves other widths alone and keeps a repeated call from changing the line again.
        if (scale > 1.5 && kbarIsSeparatorTag(sub->tag())) {
            // One physical pixel wide.
            if (auto width = kbarWidthConstraint(*this, sub.get()); width && width->constant == 1)
                width->constant = 1 / scale;
        } else if (auto* button = dynamic_cast<platform::Button*>(sub.get())) {
            // The bar owns the button and the button holds this action, so a strong reference to
            // the bar would keep both alive for good. The weak one also turns a tap after the
            // bar's end into nothing.
            button->addTargetActionForControlEvents(
                this,
                [weakBar](platform::Control& sender, const platform::Event*) {
                    auto bar =
                        std::static_pointer_cast<TRKeyboardButtonAccessoryView>(weakBar.lock());
                    if (bar)
                        bar->onClickButton(sender);
                },
                platform::ControlEventTouchUpInside);
        }
        // A separate test, since the hide key has already passed through the button branch above.
        // Hiding alone would keep its space, so its width goes to 0 as well.
        if (tablet && sub->tag() == kbarHideTag) {
            sub->setHidden(true);
            if (auto width = kbarWidthConstraint(*this, sub.get()))
                width->constant = 0;
        }
        if (sub->tag() == kbarHideTag) {
            // Kept clear of the rounded corners and the home indicator.
            if (auto right = kbarRightEdgeConstraint(*this, sub.get())) {
                // The plain edge goes before the safe area one is added, as both together would
                // demand two different right edges whenever the inset is not zero.
                removeConstraint(right.get());
                addConstraint(LayoutConstraint::constraintWithItemToSafeArea(
                    sub, LayoutAttribute::Right, sharedView(), LayoutAttribute::Right, 0));
            }
        }
    }
    setNeedsLayout();
}

platform::Size TRKeyboardButtonAccessoryView::intrinsicContentSize() const {
    // A bottom inset of 34 makes the bar 34 taller than barHeight; the keys keep their own height
    // and stay at the top.
    double bottom = safeAreaInsets().bottom;
    return platform::Size{bounds().width, barHeight + (bottom > 0 ? bottom : 0)};
}

void TRKeyboardButtonAccessoryView::layoutMarginsDidChange() {
    // The size above depends on the safe area, so a cached value must be dropped when the margins
    // change.
    invalidateIntrinsicContentSize();
}

void TRKeyboardButtonAccessoryView::onClickButton(platform::View& sender) {
    auto* button = dynamic_cast<platform::Button*>(&sender);
    // Locked into a strong pointer so that the delegate lives through the call. Without a delegate
    // there is no input to edit and the tap is dropped.
    auto delegate = delegate_.lock();
    if (!button || !delegate)
        return;
    auto keep = sharedView(); // the delegate may let the bar go
    platform::View* input = delegate->currentInputViewForAccessoryView(*this);
    if (!input)
        return;
    // Editing or resigning can run code that releases the input, so it is held until the switch is
    // done.
    auto keepInput = input->sharedView();
    switch (button->tag()) {
    case 10:
        input->resignFirstResponder();
        break;
    case 11:
        input->insertText("\u00B0");
        break;
    case 12:
        input->insertText("'");
        break;
    case 13:
        input->insertText("\"");
        break;
    case 14:
        input->insertText(".");
        break;
    case 15:
        input->insertText("-");
        break;
    case 20:
        // The key types its own title; a key without one types nothing.
        if (auto title = button->titleForState(platform::ControlStateNormal))
            input->insertText(*title);
        break;
    case 21: {
        // Whole characters: a sign outside the basic plane is one
        // character, never half of one.
        auto title = button->titleForState(platform::ControlStateNormal);
        if (!title)
            break;
        std::vector<size_t> starts = kbarCodePointStarts(*title);
        // With fewer than two characters there is no pair to split, and starts[1] below would not
        // exist.
        if (starts.size() < 2)
            break;
        // Uses the first and the last character: a pair of square brackets puts the cursor between
        // them. In a longer title the characters in the middle are not inserted.
        kbarInsertAround(*input, title->substr(0, starts[1]), title->substr(starts.back()));
        break;
    }
    case 101:
        input->insertText("<br>\n");
        break;
    case 102:
        // The cursor ends up between the quotes, ready for the id.
        kbarInsertAround(*input, "<img id=\"", "\">");
        break;
    case 103:
        // Both line breaks lie inside the tags, so the cursor lands on an empty line of its own.
        kbarInsertAround(*input, "<script>\n", "\n</script>");
        break;
    case 104:
        kbarInsertAround(*input, "=\"", "\"");
        break;
    case 105:
        // The element is closed at once, and the cursor waits inside the quotes of its id rather
        // than in its body.
        kbarInsertAround(*input, "<div id=\"", "\"></div>");
        break;
    // A button with any other tag, as a custom layout may have, does nothing.
    default:
        break;
    }
}
