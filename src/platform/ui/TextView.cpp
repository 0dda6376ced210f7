/*
 * Shows and edits text inside a scroll view. The model holds the text, the selection and the
 * composition; a label draws the text, and an overlay above it draws caret, selection and
 * underline from rectangles measured here. An edit changes the model, in several cases after
 * asking the delegate, and then calls changed(), which refreshes the label and announces edits
 * made by the user. Editing follows the first responder state, and editing_ decides whether the
 * overlay draws anything.
 */
#include "platform/ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/KSStringCore.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Pasteboard.h"

namespace platform {

namespace {

const Color kTvwSelectionBlue = Color{0, 0.48, 1, 0.25};
const Color kTvwCaretBlue = Color::rgb(0, 122, 255);
// Text keeps this far from the container's sides.
constexpr double kTvwLinePadding = 5;

// Draws the caret, the selection and the composition's underline over the
// text (the text itself is a label beside it).
class TvwOverlay : public View {
public:
    explicit TvwOverlay(TextView* owner) : owner_(owner) {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
        setUserInteractionEnabled(false);
        setContentMode(ViewContentMode::Redraw);
    }
    void drawRect(const Rect&) override { owner_->drawTextContent(bounds()); }
    std::string className() const override { return "TextViewSelection"; }

private:
    TextView* owner_; // the text view holds this view
};

} // namespace

TextView::TextView() {
    initTextView();
}

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    initTextView();
}

TextView::~TextView() = default;

// The order of the subviews matters: the label comes first, and layoutSubviews() finds the overlay
// at index 1.
void TextView::initTextView() {
    setBackgroundColor(Color::whiteColor());
    setAlwaysBounceVertical(false);
    auto label = std::make_shared<Label>();
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setFont(font_);
    label->setTextColor(textColor_);
    content_ = label;
    addSubview(content_);
    auto overlay = std::make_shared<TvwOverlay>(this);
    addSubview(overlay);
}

void TextView::setTextViewDelegate(const std::shared_ptr<TextViewDelegate>& delegate) {
    textDelegate_ = delegate;
    setDelegate(delegate);
}

// Attributed text wins over the model's plain text, so a plain edit must reset attributed_ before
// it gets here. The setters for text and font pass false and are not announced.
void TextView::changed(bool byUser) {
    auto* label = static_cast<Label*>(content_.get());
    if (attributed_)
        label->setAttributedText(attributed_);
    else
        label->setText(model_.text());
    setNeedsLayout();
    for (const auto& v : subviews())
        v->setNeedsDisplay();
    if (!byUser)
        return;
    if (auto d = textViewDelegate())
        d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, this);
}

void TextView::setText(const std::string& text) {
    attributed_.reset();
    model_.setText(text);
    changed(false);
}

void TextView::setAttributedText(const std::optional<AttributedText>& text) {
    model_.setText(text ? text->string() : std::string());
    attributed_ = text;
    changed(false);
}

void TextView::setFont(const Font& font) {
    font_ = font;
    static_cast<Label*>(content_.get())->setFont(font);
    changed(false);
}

void TextView::setTextColor(const Color& color) {
    textColor_ = color;
    static_cast<Label*>(content_.get())->setTextColor(color);
}

void TextView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    static_cast<Label*>(content_.get())->setTextAlignment(alignment);
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable && editing_)
        resignFirstResponder();
}

void TextView::setTextContainerInset(const EdgeInsets& insets) {
    containerInset_ = insets;
    setNeedsLayout();
}

TextAttributes TextView::attributes() const {
    TextAttributes a;
    a.font = font_;
    a.color = textColor_;
    a.lineBreak = LineBreakMode::WordWrap;
    a.alignment = alignment_;
    return a;
}

// With bounds 320 wide and side insets of 8, the text gets 320 - 16 - 10 = 294. A very narrow view
// gives 0 rather than a negative width.
double TextView::textWidth() const {
    return std::max(0.0, bounds().width - containerInset_.left - containerInset_.right -
                             2 * kTvwLinePadding);
}

Size TextView::sizeThatFits(Size size) const {
    double w = std::max(0.0, size.width - containerInset_.left - containerInset_.right -
                                 2 * kTvwLinePadding);
    std::string t = model_.text();
    double lineHeight = measureText("Xg", attributes(), Size{1e6, 1e6}).height;
    double h = lineHeight;
    if (!t.empty())
        h = std::max(h, content_->sizeThatFits(Size{w, 1e6}).height);
    // A last line break opens an empty line below.
    if (!t.empty() && t.back() == '\n')
        h += lineHeight;
    return Size{size.width, std::ceil(h) + containerInset_.top + containerInset_.bottom};
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    Rect b = bounds();
    Size need = sizeThatFits(Size{b.width, 1e6});
    double textHeight = need.height - containerInset_.top - containerInset_.bottom;
    content_->setFrame(
        Rect{containerInset_.left + kTvwLinePadding, containerInset_.top, textWidth(), textHeight});
    // The overlay starts at the content's origin, so rectangles from caretRectForPosition() can be
    // drawn in it unchanged. It fills at least the view's height when the text is short.
    if (subviews().size() > 1)
        subviews()[1]->setFrame(Rect{0, 0, b.width, std::max(need.height, b.height)});
    setContentSize(Size{b.width, need.height});
}

// Finds the caret by measuring the text before the position. Positions count UTF-16 units, so the
// prefix is cut from the units before it is converted. The result is in content coordinates, with
// inset and line padding included.
Rect TextView::caretRectForPosition(int64_t position) const {
    TextAttributes a = attributes();
    double lineHeight = measureText("Xg", a, Size{1e6, 1e6}).height;
    int64_t p = model_.mendPosition(position);
    std::string prefix =
        KSString::fromUTF16(std::u16string_view(model_.units()).substr(0, size_t(p)));
    double w = textWidth();
    size_t lastBreak = prefix.rfind('\n');
    std::string lastLine = lastBreak == std::string::npos ? prefix : prefix.substr(lastBreak + 1);
    double y = 0;
    if (lastBreak != std::string::npos)
        y = measureText(prefix.substr(0, lastBreak + 1) + "X", a, Size{w, 1e6}).height - lineHeight;
    double x = 0;
    if (!lastLine.empty()) {
        // The last paragraph of the prefix may wrap: its lines above.
        Size s = measureText(lastLine, a, Size{w, 1e6});
        // A paragraph 250 wide that takes three lines in a text width of 100 moves y down by two
        // lines and gives x = 250 mod 100 = 50, as if the lines above were filled to the edge. The
        // lower bound of 1 keeps the remainder defined when no width is left.
        double lines = std::max(1.0, std::round(s.height / lineHeight));
        y += (lines - 1) * lineHeight;
        x = lines > 1 ? std::fmod(measureText(lastLine, a, Size{1e6, 1e6}).width, std::max(1.0, w))
                      : s.width;
    }
    return Rect{containerInset_.left + kTvwLinePadding + x, containerInset_.top + y, 2, lineHeight};
}

void TextView::drawTextContent(const Rect& bounds) {
    (void)bounds;
    GraphicsContext* ctx = GraphicsContext::current();
    if (!ctx || !editing_)
        return;
    TextRange s = model_.selectedRange();
    if (s.isEmpty()) {
        ctx->setFillColor(kTvwCaretBlue);
        ctx->fillRect(caretRectForPosition(s.start));
    } else {
        Rect a = caretRectForPosition(s.start), b = caretRectForPosition(s.end);
        ctx->setFillColor(kTvwSelectionBlue);
        if (a.y == b.y) {
            ctx->fillRect(Rect{a.x, a.y, b.x - a.x, a.height});
        } else {
            double left = containerInset_.left + kTvwLinePadding, right = left + textWidth();
            ctx->fillRect(Rect{a.x, a.y, right - a.x, a.height});
            ctx->fillRect(Rect{left, a.maxY(), right - left, b.y - a.maxY()});
            ctx->fillRect(Rect{left, b.y, b.x - left, b.height});
        }
    }
    if (auto m = model_.markedRange()) {
        Rect a = caretRectForPosition(m->start), b = caretRectForPosition(m->end);
        ctx->setFillColor(textColor_);
        if (a.y == b.y)
            ctx->fillRect(Rect{a.x, a.maxY() - 1, b.x - a.x, 1});
    }
}

void TextView::setSelectedRange(TextRange range) {
    model_.setSelectedRange(range);
    for (const auto& v : subviews())
        v->setNeedsDisplay();
    if (auto d = textViewDelegate())
        d->textViewDidChangeSelection(*this);
}

// Composition steps do not ask the delegate for permission but are announced as changes;
// insertText() asks when the final text replaces the composition.
void TextView::setMarkedTextSelectedRange(const std::string& marked, TextRange selectedInMarked) {
    attributed_.reset();
    model_.setMarkedTextSelectedRange(marked, selectedInMarked);
    changed(true);
}

void TextView::unmarkText() {
    model_.unmarkText();
    for (const auto& v : subviews())
        v->setNeedsDisplay();
}

void TextView::replaceRangeWithText(TextRange range, const std::string& text) {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    // Mended first, so the delegate judges the same range that is then replaced. editable_ is not
    // checked here; insertText() and the edit actions do that.
    TextRange r = model_.mendRange(range);
    if (auto d = textViewDelegate();
        d && !d->textViewShouldChangeTextInRangeReplacementText(*this, r, text))
        return;
    attributed_.reset();
    model_.replaceRange(r, text);
    changed(true);
}

void TextView::scrollRangeToVisible(TextRange range) {
    // The content size must match the text before the view scrolls to a place in it.
    layoutIfNeeded();
    Rect a = caretRectForPosition(range.start), b = caretRectForPosition(range.end);
    scrollRectToVisibleAnimated(Rect{0, a.y, bounds().width, b.maxY() - a.y}, false);
}

void TextView::insertText(const std::string& text) {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    if (!editable_)
        return;
    // The delegate is asked about the composition's range, not the selection, since that is what
    // the text replaces.
    if (auto marked = model_.markedRange()) {
        if (auto d = textViewDelegate();
            d && !d->textViewShouldChangeTextInRangeReplacementText(*this, *marked, text))
            return;
        attributed_.reset();
        model_.insertText(text);
        changed(true);
        return;
    }
    // A lone "\r" becomes "\n", the line break that the caret and height calculations look for.
    replaceRangeWithText(model_.selectedRange(), text == "\r" ? "\n" : text);
}

void TextView::deleteBackward() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    if (!editable_)
        return;
    TextRange s = model_.selectedRange();
    if (!model_.markedRange()) {
        if (s.isEmpty()) {
            if (s.start == 0)
                return;
            // One unit back may fall inside a surrogate pair, so the position is mended.
            s.start = model_.mendPosition(s.start - 1);
        }
        if (auto d = textViewDelegate();
            d && !d->textViewShouldChangeTextInRangeReplacementText(*this, s, ""))
            return;
    }
    attributed_.reset();
    // The range above served only the question to the delegate; the model works out the deletion
    // itself, and nothing is announced if it reports none.
    if (model_.deleteBackward())
        changed(true);
}

bool TextView::becomeFirstResponder() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    if (editing_)
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    if (auto d = textViewDelegate(); d && !d->textViewShouldBeginEditing(*this))
        return false;
    if (!ScrollView::becomeFirstResponder())
        return false;
    // Set once nobody has refused, and before the delegate hears of it, so a nested call from
    // there returns at once.
    editing_ = true;
    for (const auto& v : subviews())
        v->setNeedsDisplay();
    if (auto d = textViewDelegate())
        d->textViewDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(textDidBeginEditingNotification, this);
    if (editable_)
        textInputDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    if (!editing_)
        return ScrollView::resignFirstResponder();
    if (auto d = textViewDelegate(); d && !d->textViewShouldEndEditing(*this))
        return false;
    if (!ScrollView::resignFirstResponder())
        return false;
    // Cleared only after the delegate and the base class agreed, and before the redraw, so that
    // caret and selection disappear.
    editing_ = false;
    model_.unmarkText();
    for (const auto& v : subviews())
        v->setNeedsDisplay();
    if (auto d = textViewDelegate())
        d->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, this);
    if (editable_)
        textInputDidEndEditing(*this);
    return true;
}

bool TextView::canPerformActionWithSender(const std::string& action, Responder* sender) const {
    (void)sender;
    TextRange s = model_.selectedRange();
    if (action == "copy")
        return !s.isEmpty();
    if (action == "cut" || action == "delete")
        return editable_ && !s.isEmpty();
    // Paste needs active editing as well, while copy also works in a read-only view.
    if (action == "paste")
        return editable_ && editing_ && Pasteboard::generalPasteboard().hasStrings();
    if (action == "selectAll")
        return model_.length() > 0 && s.length() < model_.length();
    return false;
}

bool TextView::performAction(const std::string& action, Responder* sender) {
    if (!canPerformActionWithSender(action, sender))
        return ScrollView::performAction(action, sender);
    TextRange s = model_.selectedRange();
    if (action == "copy" || action == "cut") {
        // The pasteboard is filled before the removal. If the delegate refuses the removal, a cut
        // acts as a copy and still returns true.
        Pasteboard::generalPasteboard().setString(model_.textInRange(s));
        if (action == "cut")
            replaceRangeWithText(s, "");
    } else if (action == "paste") {
        replaceRangeWithText(s, Pasteboard::generalPasteboard().string().value_or(""));
    } else if (action == "selectAll") {
        setSelectedRange(TextRange{0, model_.length()});
    } else if (action == "delete") {
        replaceRangeWithText(s, "");
    }
    return true;
}

// The end of a touch starts editing, subject to the checks in becomeFirstResponder().
void TextView::touchesEnded(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    if (!editing_)
        becomeFirstResponder();
}

} // namespace platform
