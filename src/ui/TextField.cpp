/*
 * Runs a one-line text input from focus to pixels. Typing, deletion, paste and cut ask the
 * delegate, change model_ and end in userChanged, which posts the change notification, while
 * setters called from code change the model without it. becomeFirstResponder and endEditingState
 * switch editing_, which decides the caret, the side views and the clear button; both also call
 * the free functions that show or hide a simulated keyboard, whose height is one value shared by
 * the inputs. Drawing, selection and tap placement take their x positions from
 * caretOffsetForPosition, so they agree with one another. Layout adds or removes the side parts,
 * and the text gets the room they leave.
 */
#include "ui/TextField.h"

#include <algorithm>

#include "foundation/text/KSStringCore.h"
#include "platform/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/Pasteboard.h"
#include "ui/UIClock.h"
#include "ui/Window.h"

namespace platform {

namespace {

// Horizontal padding of a bordered field. sizeThatFits adds it twice, 14 in all, to the width and
// to the height.
constexpr double kTfInset = 7;
constexpr double kTfClearSize = 19;
const Color kTfPlaceholderGrey = Color::rgb(199, 199, 205);
const Color kTfSelectionBlue = Color{0, 0.48, 1, 0.25};
const Color kTfCaretBlue = Color::rgb(0, 122, 255);
// Zero turns off both textInputDidBeginEditing and textInputDidEndEditing.
double gTfKeyboardHeight = 0;

// One bullet per character (a surrogate pair is one character).
std::string tfBullets(const std::u16string& units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && i < units.size(); ++i) {
        // A low surrogate right after a high one belongs to the character already counted. `count`
        // is in UTF-16 units: for "a", a surrogate pair and "b" (four units), a count of 3 gives
        // two bullets.
        if (i > 0 && units[i] >= 0xDC00 && units[i] <= 0xDFFF && units[i - 1] >= 0xD800 &&
            units[i - 1] <= 0xDBFF)
            continue;
        out += "\u2022";
    }
    return out;
}

} // namespace

void setSimulatedKeyboardHeight(double height) {
    // A negative height counts as 0, no keyboard. Setting the height shows nothing by itself; it
    // is read when an input begins or ends editing.
    gTfKeyboardHeight = std::max(0.0, height);
}

double simulatedKeyboardHeight() {
    return gTfKeyboardHeight;
}

void textInputDidBeginEditing(View& input) {
    Window* w = input.window();
    if (gTfKeyboardHeight <= 0 || !w)
        return;
    Application& app = Application::shared();
    // When focus moves from one input to another the keyboard is still up, and it must not be
    // shown a second time.
    if (app.isKeyboardShown())
        return;
    Rect b = w->bounds();
    // The frame sits at the bottom of the window: with bounds 320 by 480 and a height of 216 it is
    // (0, 264, 320, 216).
    app.showKeyboard(Rect{0, b.height - gTfKeyboardHeight, b.width, gTfKeyboardHeight}, 0.25);
}

void textInputDidEndEditing(View& input) {
    Window* w = input.window();
    if (gTfKeyboardHeight <= 0 || !w)
        return;
    // Focus moving straight to another input keeps the keyboard up: look
    // once the new first responder has taken over.
    std::weak_ptr<Responder> weakWindow = w->weak_from_this();
    // Only a weak pointer goes into the delayed call, so a window that is destroyed before it runs
    // is skipped rather than kept alive.
    UIClock::scheduleAfter(0, [weakWindow] {
        auto window = std::dynamic_pointer_cast<Window>(weakWindow.lock());
        if (!window)
            return;
        // Read when the call runs, not when it was scheduled; by then a new input has had its
        // chance to take focus.
        Responder* first = window->firstResponder();
        if ((!first || !first->isTextInput()) && Application::shared().isKeyboardShown())
            Application::shared().hideKeyboard(0.25);
    });
}

TextField::TextField() {
    initField();
}

TextField::TextField(const Rect& frame) : View(frame) {
    initField();
}

TextField::~TextField() = default;

void TextField::initField() {
    // With no border style drawRect paints no background, so whatever lies behind must show
    // through.
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    // Border, vertical centring and alignment depend on the bounds, so a resized field has to be
    // drawn again rather than stretched.
    setContentMode(ViewContentMode::Redraw);
}

void TextField::setText(const std::string& text) {
    // drawRect prefers the attributed runs to the model's text, so old runs left here would go on
    // being drawn in place of the new text.
    attributed_.reset();
    // Layout follows a text change because the clear button shows only when there is text.
    model_.setText(text);
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setAttributedText(const std::optional<AttributedText>& text) {
    // The model holds the plain string for selection and caret positions, the runs serve drawing;
    // both must carry the same text. No value empties the field.
    model_.setText(text ? text->string() : std::string());
    attributed_ = text;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
    clearButtonMode_ = mode;
    // No separate redraw request is needed: layoutSubviews ends with one.
    setNeedsLayout();
}

void TextField::setLeftView(const std::shared_ptr<View>& view) {
    // layoutSubviews knows only the current side view, so the old one has to leave here or it
    // would stay in the tree. The new one is added at the next layout, if its mode shows it.
    if (leftView_)
        leftView_->removeFromSuperview();
    leftView_ = view;
    setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
    leftViewMode_ = mode;
    setNeedsLayout();
}

void TextField::setRightView(const std::shared_ptr<View>& view) {
    // Same handover as in setLeftView.
    if (rightView_)
        rightView_->removeFromSuperview();
    rightView_ = view;
    setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
    rightViewMode_ = mode;
    setNeedsLayout();
}

void TextField::setEnabled(bool enabled) {
    enabled_ = enabled;
    // enabled_ is already false at this point, so a delegate called while editing ends cannot give
    // the focus back to this field.
    if (!enabled && isFirstResponder())
        resignFirstResponder();
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
    traits_.secureTextEntry = secure;
    setNeedsDisplay();
}

bool TextField::isReturnKeyEnabled() const {
    return !traits_.enablesReturnKeyAutomatically || model_.length() > 0;
}

// The answer changes with editing_, so code that switches editing_ must also ask for layout.
bool TextField::modeShows(TextFieldViewMode mode) const {
    switch (mode) {
    case TextFieldViewMode::Never:
        return false;
    case TextFieldViewMode::WhileEditing:
        return editing_;
    case TextFieldViewMode::UnlessEditing:
        return !editing_;
    case TextFieldViewMode::Always:
        return true;
    }
    return false;
}

// --- Editing

void TextField::setSelectedTextRange(TextRange range) {
    model_.setSelectedRange(range);
    setNeedsDisplay();
}

// The delegate is not asked while a composition is being built, only when insertText commits it;
// listeners still get the change notification.
void TextField::setMarkedTextSelectedRange(const std::string& marked, TextRange selectedInMarked) {
    model_.setMarkedTextSelectedRange(marked, selectedInMarked);
    userChanged();
}

void TextField::unmarkText() {
    model_.unmarkText();
    setNeedsDisplay();
}

// Common end of the user's edits, called once the model has changed. The attributed runs describe
// the old text and are dropped.
void TextField::userChanged() {
    attributed_.reset();
    setNeedsLayout();
    setNeedsDisplay();
    NotificationCenter::defaultCenter().post(textDidChangeNotification, this);
}

void TextField::replaceRangeWithText(TextRange range, const std::string& text) {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    // Mended before the question, so the delegate judges the same range that the model then
    // replaces. A refusal leaves the text as it was and posts nothing.
    TextRange r = model_.mendRange(range);
    if (auto d = delegate();
        d && !d->textFieldShouldChangeCharactersInRangeReplacementString(*this, r, text))
        return;
    model_.replaceRange(r, text);
    userChanged();
}

void TextField::insertText(const std::string& text) {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    // Only a text that is exactly one line break counts as the return key; a break inside a longer
    // text goes on as ordinary input.
    if (text == "\n" || text == "\r") {
        if (!isReturnKeyEnabled())
            return;
        model_.unmarkText();
        // The answer is not used: return inserts nothing and does not end editing. A delegate that
        // wants the focus to move must do it in this call.
        if (auto d = delegate())
            d->textFieldShouldReturn(*this);
        return;
    }
    if (auto marked = model_.markedRange()) {
        // Committing a composition: the marked text is replaced.
        if (auto d = delegate();
            d && !d->textFieldShouldChangeCharactersInRangeReplacementString(*this, *marked, text))
            return;
        model_.insertText(text);
        userChanged();
        return;
    }
    // An empty selection makes this an insertion at the caret.
    replaceRangeWithText(model_.selectedRange(), text);
}

void TextField::deleteBackward() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    TextRange s = model_.selectedRange();
    // With only a caret, the range is widened to the character before it, so the delegate hears
    // what would go: a caret at 3 in "abc" asks about 2 to 3. At position 0 there is nothing to
    // delete and nobody is asked. Mending keeps the start off the middle of a character.
    if (!model_.markedRange() && s.isEmpty()) {
        if (s.start == 0)
            return;
        s.start = model_.mendPosition(s.start - 1);
    }
    if (!model_.markedRange()) {
        if (auto d = delegate();
            d && !d->textFieldShouldChangeCharactersInRangeReplacementString(*this, s, ""))
            return;
    }
    // During a composition the delegate was not asked above. A deletion that changed nothing sends
    // no notification.
    if (model_.deleteBackward())
        userChanged();
}

bool TextField::becomeFirstResponder() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    if (editing_ && isFirstResponder())
        return true;
    // Editing without being the first responder: the window lost it
    // without telling (it cannot, now); the field starts afresh.
    if (editing_)
        endEditingState();
    // A field outside a window, or a disabled one, refuses before the delegate is asked.
    if (!canBecomeFirstResponder() || !window())
        return false;
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this))
        return false;
    if (!View::becomeFirstResponder())
        return false;
    // Set only after the base class has accepted the focus, and before the callbacks below, so
    // they find the field editing.
    editing_ = true;
    // This clearing does not ask the delegate, and its change notification goes out before the one
    // for the beginning of editing.
    if (clearsOnBeginEditing_ && model_.length() > 0) {
        model_.setText("");
        userChanged();
    }
    setNeedsLayout();
    setNeedsDisplay();
    if (auto d = delegate())
        d->textFieldDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(textDidBeginEditingNotification, this);
    textInputDidBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    // Without an editing session there is nobody to ask or tell; the base class handles the focus
    // alone.
    if (!editing_)
        return View::resignFirstResponder();
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this))
        return false;
    // The state is ended only once the focus is really gone; a refusal here or from the delegate
    // leaves the field editing.
    if (!View::resignFirstResponder())
        return false;
    endEditingState();
    return true;
}

// Quietly: the drop comes in the middle of a change of the view tree (a
// table taking its cells off), where a delegate's answer (a reload of
// that table) would pull the tree from under the change.
void TextField::firstResponderWasDropped() {
    if (!editing_)
        return;
    // If this stayed set, the next becomeFirstResponder would call endEditingState and send the
    // delegate the late news that this method holds back.
    editing_ = false;
    model_.unmarkText();
    setNeedsLayout();
    setNeedsDisplay();
}

// Editing ends: no caret nor composition, and those who listen are told.
void TextField::endEditingState() {
    // Cleared before the callbacks, so a delegate that calls resignFirstResponder again takes the
    // short path there and does not end editing twice.
    editing_ = false;
    model_.unmarkText();
    setNeedsLayout();
    setNeedsDisplay();
    if (auto d = delegate())
        d->textFieldDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, this);
    textInputDidEndEditing(*this);
}

bool TextField::canPerformActionWithSender(const std::string& action, Responder* sender) const {
    (void)sender;
    TextRange s = model_.selectedRange();
    if (action == "copy" || action == "cut")
        return !traits_.secureTextEntry && !s.isEmpty();
    if (action == "paste")
        return editing_ && Pasteboard::generalPasteboard().hasStrings();
    // Both selection actions are offered only while some of the text is still unselected.
    if (action == "select" || action == "selectAll")
        return model_.length() > 0 && s.length() < model_.length();
    if (action == "delete")
        return editing_ && !s.isEmpty();
    return false;
}

bool TextField::performAction(const std::string& action, Responder* sender) {
    // An action that is unknown, or not possible now, is left to the base class.
    if (!canPerformActionWithSender(action, sender))
        return View::performAction(action, sender);
    TextRange s = model_.selectedRange();
    if (action == "copy" || action == "cut") {
        // The pasteboard is filled before the cut asks the delegate, so a refused cut still acts
        // as a copy.
        Pasteboard::generalPasteboard().setString(model_.textInRange(s));
        if (action == "cut")
            replaceRangeWithText(s, "");
    } else if (action == "paste") {
        // While a composition is open, the paste replaces the marked text rather than the
        // selection.
        replaceRangeWithText(model_.markedRange() ? *model_.markedRange() : s,
                             Pasteboard::generalPasteboard().string().value_or(""));
    } else if (action == "selectAll") {
        setSelectedTextRange(TextRange{0, model_.length()});
    } else if (action == "select") {
        // The word around the caret: back and forward to blanks.
        const std::u16string& u = model_.units();
        // Both ends start at the start of the selection. In "one two" with the caret at 5, `a`
        // walks back to 4 and `b` on to 7, which selects "two". Only the space character ends a
        // word; between two spaces the range stays empty.
        int64_t a = s.start, b = s.start;
        while (a > 0 && u[size_t(a - 1)] != u' ')
            --a;
        while (b < int64_t(u.size()) && u[size_t(b)] != u' ')
            ++b;
        setSelectedTextRange(TextRange{a, b});
    } else if (action == "delete") {
        replaceRangeWithText(s, "");
    }
    return true;
}

void TextField::clearTapped() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    // The delegate is asked even when the field is empty. The length is checked afterwards, so an
    // empty text posts no change.
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this))
        return;
    if (model_.length() == 0)
        return;
    model_.setText("");
    userChanged();
}

// --- Geometry

Rect TextField::borderRectForBounds(const Rect& bounds) const {
    return bounds;
}

Rect TextField::leftViewRectForBounds(const Rect& bounds) const {
    if (!leftView_)
        return Rect{};
    Rect f = leftView_->frame();
    // The side view keeps its own size and is centred vertically: a view 20 high in bounds 44 high
    // gets y = 12.
    return Rect{0, (bounds.height - f.height) / 2, f.width, f.height};
}

Rect TextField::rightViewRectForBounds(const Rect& bounds) const {
    if (!rightView_)
        return Rect{};
    Rect f = rightView_->frame();
    return Rect{bounds.width - f.width, (bounds.height - f.height) / 2, f.width, f.height};
}

Rect TextField::clearButtonRectForBounds(const Rect& bounds) const {
    // The button keeps 5 from the right edge, or from the right view when that shows. In bounds
    // 200 by 31 it lands at (176, 6); a shown right view 30 wide moves it to x = 146.
    double right = bounds.width - 5;
    if (rightView_ && modeShows(rightViewMode_))
        right = rightViewRectForBounds(bounds).x - 5;
    return Rect{right - kTfClearSize, (bounds.height - kTfClearSize) / 2, kTfClearSize,
                kTfClearSize};
}

Rect TextField::textRectForBounds(const Rect& bounds) const {
    double inset = borderStyle_ == TextBorderStyle::None ? 0 : kTfInset;
    double left = inset;
    double right = bounds.width - inset;
    // Each visible part can only narrow the room. A bordered field 200 wide whose clear button
    // starts at 176 gets left 7, right 176 and a width of 169. When the parts overlap, the width
    // is 0, not negative.
    if (leftView_ && modeShows(leftViewMode_))
        left = std::max(left, leftViewRectForBounds(bounds).maxX());
    if (rightView_ && modeShows(rightViewMode_))
        right = std::min(right, rightViewRectForBounds(bounds).x);
    if (modeShows(clearButtonMode_) && model_.length() > 0)
        right = std::min(right, clearButtonRectForBounds(bounds).x);
    return Rect{left, 0, std::max(0.0, right - left), bounds.height};
}

Rect TextField::placeholderRectForBounds(const Rect& bounds) const {
    return textRectForBounds(bounds);
}

// Caret offsets, tap positions and the drawing clip start from this rectangle, so an override
// moves them together.
Rect TextField::editingRectForBounds(const Rect& bounds) const {
    return textRectForBounds(bounds);
}

Button* TextField::clearButton() const {
    // A hidden button object is kept for reuse, so being in the tree is what tells whether it
    // shows. The answer is as of the last layout pass.
    return clearButton_ && clearButton_->superview() == this ? clearButton_.get() : nullptr;
}

void TextField::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    // The superview check avoids adding a view again on each pass, and keeps a hidden view from
    // being removed out of some other parent.
    auto placeSide = [&](const std::shared_ptr<View>& v, TextFieldViewMode mode, Rect r) {
        if (!v)
            return;
        if (modeShows(mode)) {
            if (v->superview() != this)
                addSubview(v);
            v->setFrame(r);
        } else if (v->superview() == this) {
            v->removeFromSuperview();
        }
    };
    placeSide(leftView_, leftViewMode_, leftViewRectForBounds(b));
    placeSide(rightView_, rightViewMode_, rightViewRectForBounds(b));
    bool showClear = modeShows(clearButtonMode_) && model_.length() > 0;
    if (showClear && !clearButton_) {
        // Created the first time it is needed, then only added and removed.
        clearButton_ = Button::buttonWithType(ButtonType::Custom);
        clearButton_->setTitleForState("\u00d7", ControlStateNormal);
        clearButton_->setTitleColorForState(Color::whiteColor(), ControlStateNormal);
        clearButton_->setBackgroundColor(Color::rgb(180, 180, 186));
        clearButton_->setCornerRadius(kTfClearSize / 2);
        // The handler finds its field through the button's superview, so it captures nothing.
        clearButton_->addTargetActionForControlEvents(
            this,
            [](Control& sender, const Event*) {
                if (auto* field = dynamic_cast<TextField*>(sender.superview()))
                    field->clearTapped();
            },
            ControlEventTouchUpInside);
    }
    if (clearButton_) {
        if (showClear) {
            if (clearButton_->superview() != this)
                addSubview(clearButton_);
            clearButton_->setFrame(clearButtonRectForBounds(b));
        } else if (clearButton_->superview() == this) {
            clearButton_->removeFromSuperview();
        }
    }
    // Parts that come or go change the text rectangle, so the text has to be drawn again.
    setNeedsDisplay();
}

Size TextField::sizeThatFits(Size size) const {
    (void)size;
    // The offered size is ignored, as a single line does not wrap; 1e6 stands for unlimited room.
    // An empty field is measured by its placeholder.
    Size t = measureText(displayedText().empty() ? placeholder_ : displayedText(), textAttributes(),
                         Size{1e6, 1e6});
    double inset = borderStyle_ == TextBorderStyle::None ? 0 : 2 * kTfInset;
    // The height is at least 1.2 times the font size: 17 points give 20.4, or 34.4 with a border.
    // Side views and the clear button are not counted.
    return Size{t.width + inset, std::max(t.height, font_.pointSize * 1.2) + inset};
}

// --- Drawing

std::string TextField::displayedText() const {
    if (traits_.secureTextEntry)
        return tfBullets(model_.units(), model_.units().size());
    return model_.text();
}

std::string TextField::debugText() const {
    return displayedText();
}

TextAttributes TextField::textAttributes() const {
    TextAttributes a;
    a.font = font_;
    a.color = enabled_ ? textColor_ : Color::rgb(142, 142, 147);
    a.lineBreak = LineBreakMode::Clip;
    // Alignment is applied by caretOffsetForPosition as a starting offset. Setting it here too
    // would place the text by the 1e6 wide rectangle that drawRect hands over.
    a.alignment = TextAlignment::Left;
    return a;
}

double TextField::caretOffsetForPosition(int64_t position) const {
    Rect r = editingRectForBounds(bounds());
    TextAttributes a = textAttributes();
    std::string all = displayedText();
    int64_t p = model_.mendPosition(position);
    // The text before the caret is measured in the form it is drawn, so in secure entry the caret
    // follows the bullets and not the hidden letters.
    std::string prefix =
        traits_.secureTextEntry
            ? tfBullets(model_.units(), size_t(p))
            : KSString::fromUTF16(std::u16string_view(model_.units()).substr(0, size_t(p)));
    double full = measureText(all, a, Size{1e6, 1e6}).width;
    double start = r.x;
    // In a rectangle at x = 7 and 186 wide, a text 100 wide starts at 50 when centred and at 93
    // when right aligned. A text wider than the rectangle starts at its left edge.
    if (alignment_ == TextAlignment::Center)
        start += std::max(0.0, (r.width - full) / 2);
    else if (alignment_ == TextAlignment::Right)
        start += std::max(0.0, r.width - full);
    return start + (prefix.empty() ? 0 : measureText(prefix, a, Size{1e6, 1e6}).width);
}

int64_t TextField::positionForX(double x) const {
    int64_t best = 0;
    double bestDistance = 1e18;
    for (int64_t p = 0; p <= model_.length(); ++p) {
        // Positions that mending would move, such as the middle of a character, are no place for a
        // caret.
        if (model_.mendPosition(p) != p)
            continue;
        double d = std::abs(caretOffsetForPosition(p) - x);
        // On a tie the earlier position wins: with carets at 7 and 17, x = 12 gives position 0 and
        // x = 13 gives position 1. An empty text gives 0.
        if (d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}

void TextField::drawRect(const Rect&) {
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx)
        return;
    Rect b = bounds();
    if (borderStyle_ == TextBorderStyle::RoundedRect) {
        Path p;
        double r = 5;
        // The half-point offset keeps a line of width 1 inside the bounds, where a line centred on
        // the edge would lose half its width.
        p.moveTo(Point{r, 0.5});
        p.arcTo(Point{b.width - 0.5, 0.5}, Point{b.width - 0.5, b.height}, r);
        p.arcTo(Point{b.width - 0.5, b.height - 0.5}, Point{0, b.height - 0.5}, r);
        p.arcTo(Point{0.5, b.height - 0.5}, Point{0.5, 0}, r);
        p.arcTo(Point{0.5, 0.5}, Point{b.width, 0.5}, r);
        p.close();
        ctx->setFillColor(Color::whiteColor());
        ctx->addPath(p);
        ctx->fillPath();
        ctx->setStrokeColor(Color::rgb(204, 204, 204));
        ctx->setLineWidth(1);
        ctx->addPath(p);
        ctx->strokePath();
    } else if (borderStyle_ != TextBorderStyle::None) {
        ctx->setStrokeColor(borderStyle_ == TextBorderStyle::Line ? Color::rgb(0, 0, 0)
                                                                  : Color::rgb(128, 128, 128));
        ctx->setLineWidth(1);
        ctx->strokeRect(Rect{0.5, 0.5, b.width - 1, b.height - 1});
    }
    Rect r = editingRectForBounds(b);
    TextAttributes a = textAttributes();
    // A fixed sample keeps the line height, and so the vertical position, from changing with what
    // is typed.
    double lineHeight = measureText("Xg", a, Size{1e6, 1e6}).height;
    double top = (b.height - lineHeight) / 2;
    ctx->saveState();
    // Text is drawn into a rectangle 1e6 wide, so the clip is what keeps a long text off the
    // border and the side parts.
    ctx->clipToRect(r);
    std::string shown = displayedText();
    if (shown.empty()) {
        if (!placeholder_.empty()) {
            TextAttributes pa = a;
            pa.color = kTfPlaceholderGrey;
            // The placeholder is drawn within the real width, so here the alignment can be left to
            // drawText.
            pa.alignment = alignment_;
            drawText(*ctx, placeholder_, Rect{r.x, top, r.width, lineHeight}, pa);
        }
    } else {
        double x0 = caretOffsetForPosition(0);
        TextRange s = model_.selectedRange();
        // Filled before the text, so that the letters lie on top of the tint.
        if (editing_ && !s.isEmpty()) {
            double x1 = caretOffsetForPosition(s.start), x2 = caretOffsetForPosition(s.end);
            ctx->setFillColor(kTfSelectionBlue);
            ctx->fillRect(Rect{x1, top, x2 - x1, lineHeight});
        }
        // The runs hold the readable text, so secure entry must go through the bullets instead.
        if (attributed_ && !traits_.secureTextEntry) {
            // Coloured text: each run in its own font and colour, one after
            // the other.
            double x = x0;
            for (const AttributedTextRun& run : attributed_->runs) {
                TextAttributes ra = a;
                if (run.font)
                    ra.font = *run.font;
                if (run.color)
                    ra.color = *run.color;
                drawText(*ctx, run.text, Rect{x, top, 1e6, lineHeight}, ra);
                // Runs differ in font, so each one moves the start of the next by its own width.
                x += measureText(run.text, ra, Size{1e6, 1e6}).width;
            }
        } else {
            drawText(*ctx, shown, Rect{x0, top, 1e6, lineHeight}, a);
        }
        if (auto m = model_.markedRange()) {
            double x1 = caretOffsetForPosition(m->start), x2 = caretOffsetForPosition(m->end);
            ctx->setFillColor(a.color.value_or(Color{0, 0, 0, 1}));
            ctx->fillRect(Rect{x1, top + lineHeight - 1, x2 - x1, 1});
        }
    }
    // Outside the branches above, so that an empty field shows its caret too, over the
    // placeholder. A non-empty selection takes the caret's place.
    if (editing_ && model_.selectedRange().isEmpty()) {
        double x = caretOffsetForPosition(model_.selectedRange().start);
        ctx->setFillColor(kTfCaretBlue);
        ctx->fillRect(Rect{x, top, 2, lineHeight});
    }
    ctx->restoreState();
}

// --- Touches

void TextField::touchesBegan(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
}

void TextField::touchesEnded(const TouchList& touches, const Event& event) {
    (void)event;
    if (!enabled_ || touches.empty())
        return;
    bool wasEditing = editing_;
    if (!wasEditing && !becomeFirstResponder())
        return;
    // The tap that starts editing leaves the selection alone; later taps move the caret to the
    // nearest position and collapse the selection. Only the first touch counts.
    if (wasEditing) {
        int64_t p = positionForX(touches.front()->locationInView(this).x);
        setSelectedTextRange(TextRange{p, p});
    }
}

} // namespace platform
