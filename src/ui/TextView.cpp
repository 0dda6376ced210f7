#include "ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/KSStringCore.h"
#include "platform/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/Pasteboard.h"

namespace platform {

namespace {

const Color kTvwSelectionBlue = Color{0, 0.48, 1, 0.25};
const Color kTvwCaretBlue = Color::rgb(0, 122, 255);

// Text with half a surrogate pair does not come back the same from UTF-8.
bool tvwHasLoneSurrogate(const std::u16string& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u < 0xD800 || u > 0xDFFF)
            continue;
        if (u >= 0xDC00 || i + 1 == units.size() || (units[i + 1] & 0xFC00) != 0xDC00)
            return true;
        ++i;
    }
    return false;
}

// Text keeps this far from the container's sides.
constexpr double kTvwLinePadding = 5;

// Draws the caret, the selection and the composition's underline over the
// text.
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

// Draws the paragraphs of the text its bounds cover (text coordinates).
class TvwTile : public View {
public:
    explicit TvwTile(TextView* owner) : owner_(owner) {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
        setUserInteractionEnabled(false);
        setContentMode(ViewContentMode::Redraw);
    }
    void drawRect(const Rect& rect) override { owner_->drawTextInRect(rect); }
    std::string className() const override { return "TextViewTextTile"; }

private:
    TextView* owner_; // the text view holds this view
};

// Holds the text's tiles; draws nothing itself.
class TvwTextLayer : public View {
public:
    TvwTextLayer() {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return "TextViewText"; }
};

// A stretch of text a tile holds: a few hundred pixels high at any scale,
// so a key draws again a small image.
constexpr double kTvwTileHeight = 256;

// Moves a drawing view to a frame showing the part of the content at
// `origin`; drawn again when that part changed.
void tvwPlace(View& view, const Rect& frame, Point origin) {
    if (view.frame() != frame)
        view.setFrame(frame);
    Rect bounds{origin.x, origin.y, frame.width, frame.height};
    if (view.bounds() != bounds) {
        view.setBounds(bounds);
        view.setNeedsDisplay();
    }
}

} // namespace

TextView::TextView() {
    initTextView();
}

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    initTextView();
}

TextView::~TextView() = default;

void TextView::initTextView() {
    setBackgroundColor(Color::whiteColor());
    setAlwaysBounceVertical(false);
    layout_.setAttributes(attributes());
    content_ = std::make_shared<TvwTextLayer>();
    addSubview(content_);
    overlay_ = std::make_shared<TvwOverlay>(this);
    addSubview(overlay_);
}

void TextView::setTextViewDelegate(const std::shared_ptr<TextViewDelegate>& delegate) {
    textDelegate_ = delegate;
    setDelegate(delegate);
}

void TextView::changed(bool byUser) {
    // The tiles whose paragraphs changed are drawn again by the layout.
    setNeedsLayout();
    overlay_->setNeedsDisplay();
    if (!byUser)
        return;
    if (auto d = textViewDelegate())
        d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, this);
}

void TextView::setText(const std::string& text) {
    attributed_.reset();
    model_.setText(text);
    layout_.setText(model_.units(), std::nullopt);
    changed(false);
}

void TextView::setAttributedText(const std::optional<AttributedText>& text) {
    // New runs for the text shown (an editor colouring what was typed):
    // only the paragraphs whose runs changed are laid out and drawn again.
    if (text && !tvwHasLoneSurrogate(model_.units()) && layout_.setRuns(*text)) {
        model_.unmarkText();
        model_.setSelectedRange(TextRange{model_.length(), model_.length()});
        attributed_ = text;
        changed(false);
        return;
    }
    model_.setText(text ? text->string() : std::string());
    attributed_ = text;
    layout_.setText(model_.units(), attributed_);
    changed(false);
}

void TextView::setFont(const Font& font) {
    font_ = font;
    layout_.setAttributes(attributes());
    changed(false);
}

void TextView::setTextColor(const Color& color) {
    textColor_ = color;
    layout_.setAttributes(attributes());
    setNeedsLayout();
    overlay_->setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    layout_.setAttributes(attributes());
    setNeedsLayout();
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

double TextView::textWidth() const {
    return std::max(0.0, bounds().width - containerInset_.left - containerInset_.right -
                             2 * kTvwLinePadding);
}

// Where an edit of the model may change the text: the selection, the
// marked text, the range given, and the character before them, which
// deleting backward takes (a surrogate pair at most).
TextRange TextView::editReach(TextRange range) const {
    TextRange s = model_.selectedRange();
    TextRange r = model_.mendRange(range);
    int64_t lo = std::min(s.start, r.start), hi = std::max(s.end, r.end);
    if (auto m = model_.markedRange()) {
        lo = std::min(lo, m->start);
        hi = std::max(hi, m->end);
    }
    return TextRange{std::max<int64_t>(0, lo - 2), hi};
}

// Every edit makes the text plain, then the paragraphs within the reach
// are laid out again; the text outside it is as it was.
bool TextView::editModel(TextRange reach, const std::function<bool()>& edit) {
    if (attributed_) {
        attributed_.reset();
        layout_.dropRuns(model_.units());
        setNeedsLayout();
    }
    int64_t before = model_.length();
    if (!edit())
        return false;
    layout_.replaceUnits(reach.start, reach.end, reach.end + model_.length() - before,
                         model_.units());
    return true;
}

Size TextView::sizeThatFits(Size size) const {
    double w = std::max(0.0, size.width - containerInset_.left - containerInset_.right -
                                 2 * kTvwLinePadding);
    bool empty = model_.length() == 0;
    double lineHeight = layout_.lineHeight();
    double h = lineHeight;
    if (!empty)
        h = std::max(h, std::ceil(layout_.textHeight(w)));
    // A last line break opens an empty line below.
    if (!empty && model_.units().back() == u'\n')
        h += lineHeight;
    return Size{size.width, std::ceil(h) + containerInset_.top + containerInset_.bottom};
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    Rect b = bounds();
    Size need = sizeThatFits(Size{b.width, 1e6});
    placeDrawingViews(need.height, need.height - containerInset_.top - containerInset_.bottom);
    setContentSize(Size{b.width, need.height});
}

// The drawing views cover a band around the visible part, never the whole
// content: a long text would need images beyond what a surface can hold,
// and drawing every paragraph of it on each key is what made typing slow.
// The band reaches half a view above and below what shows; the text in it
// is drawn in tiles that are drawn again only when their paragraphs change,
// and the caret and selection over just the lines they cover.
void TextView::placeDrawingViews(double height, double textHeight) {
    Rect b = bounds();
    double full = std::max(height, b.height);
    double top = std::clamp(b.y - b.height / 2, 0.0, full);
    double bottom = std::clamp(b.maxY() + b.height / 2, top, full);
    placeTextTiles(top, bottom, std::max(0.0, textHeight));
    placeOverlay(top, bottom);
}

void TextView::placeTextTiles(double top, double bottom, double textHeight) {
    double textTop = std::clamp(top - containerInset_.top, 0.0, textHeight);
    double textBottom = std::clamp(bottom - containerInset_.top, textTop, textHeight);
    double w = textWidth();
    tvwPlace(*content_,
             Rect{containerInset_.left + kTvwLinePadding, containerInset_.top + textTop, w,
                  textBottom - textTop},
             Point{0, textTop});
    int64_t first = int64_t(std::floor(textTop / kTvwTileHeight));
    int64_t end = textBottom > textTop ? int64_t(std::ceil(textBottom / kTvwTileHeight)) : first;
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (it->first < first || it->first >= end) {
            it->second.view->removeFromSuperview();
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    }
    for (int64_t i = first; i < end; ++i) {
        TextTile& tile = tiles_[i];
        if (!tile.view) {
            tile.view = std::make_shared<TvwTile>(this);
            content_->addSubview(tile.view);
        }
        double y = double(i) * kTvwTileHeight;
        double h = std::min(kTvwTileHeight, textHeight - y);
        tvwPlace(*tile.view, Rect{0, y, w, h}, Point{0, y});
        uint64_t fingerprint = layout_.fingerprint(y, y + h, w);
        if (fingerprint != tile.fingerprint) {
            tile.fingerprint = fingerprint;
            tile.view->setNeedsDisplay();
        }
    }
}

void TextView::placeOverlay(double top, double bottom) {
    // The lines from the first to the last the caret, selection and marked
    // text touch.
    double from = 0, to = 0;
    if (editing_) {
        TextRange s = model_.selectedRange();
        Rect a = caretRectForPosition(s.start), z = caretRectForPosition(s.end);
        from = a.y;
        to = z.maxY();
        if (auto m = model_.markedRange()) {
            from = std::min(from, caretRectForPosition(m->start).y);
            to = std::max(to, caretRectForPosition(m->end).maxY());
        }
    }
    from = std::clamp(std::floor(from), top, bottom);
    to = std::clamp(std::ceil(to), from, bottom);
    tvwPlace(*overlay_, Rect{0, from, bounds().width, to - from}, Point{0, from});
}

Rect TextView::caretRectForPosition(int64_t position) const {
    TextAttributes a = attributes();
    double lineHeight = layout_.lineHeight();
    int64_t p = model_.mendPosition(position);
    double w = textWidth();
    // The paragraphs above from the layout, the caret's own paragraph up to
    // it measured here.
    size_t index = layout_.paragraphAtPosition(p);
    int64_t start = layout_.paragraphStart(index);
    double y = layout_.paragraphTop(index, w);
    std::string lastLine = KSString::fromUTF16(
        std::u16string_view(model_.units()).substr(size_t(start), size_t(p - start)));
    double x = 0;
    if (!lastLine.empty()) {
        // The paragraph may wrap before the caret: its lines above.
        Size s = measureText(lastLine, a, Size{w, 1e6});
        double lines = std::max(1.0, std::round(s.height / lineHeight));
        y += (lines - 1) * lineHeight;
        x = lines > 1 ? std::fmod(measureText(lastLine, a, Size{1e6, 1e6}).width, std::max(1.0, w))
                      : s.width;
    }
    return Rect{containerInset_.left + kTvwLinePadding + x, containerInset_.top + y, 2, lineHeight};
}

void TextView::drawTextInRect(const Rect& rect) {
    if (GraphicsContext* ctx = GraphicsContext::current())
        layout_.drawInRect(*ctx, rect, textWidth(), textColor_);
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
    // The caret's lines are placed again by the layout.
    setNeedsLayout();
    overlay_->setNeedsDisplay();
    if (auto d = textViewDelegate())
        d->textViewDidChangeSelection(*this);
}

void TextView::setMarkedTextSelectedRange(const std::string& marked, TextRange selectedInMarked) {
    editModel(editReach(model_.selectedRange()), [&] {
        model_.setMarkedTextSelectedRange(marked, selectedInMarked);
        return true;
    });
    changed(true);
}

void TextView::unmarkText() {
    model_.unmarkText();
    // The caret's lines are placed again by the layout.
    setNeedsLayout();
    overlay_->setNeedsDisplay();
}

void TextView::replaceRangeWithText(TextRange range, const std::string& text) {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    TextRange r = model_.mendRange(range);
    if (auto d = textViewDelegate();
        d && !d->textViewShouldChangeTextInRangeReplacementText(*this, r, text))
        return;
    editModel(editReach(r), [&] {
        model_.replaceRange(r, text);
        return true;
    });
    changed(true);
}

void TextView::scrollRangeToVisible(TextRange range) {
    layoutIfNeeded();
    Rect a = caretRectForPosition(range.start), b = caretRectForPosition(range.end);
    scrollRectToVisibleAnimated(Rect{0, a.y, bounds().width, b.maxY() - a.y}, false);
}

void TextView::insertText(const std::string& text) {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    if (!editable_)
        return;
    if (auto marked = model_.markedRange()) {
        if (auto d = textViewDelegate();
            d && !d->textViewShouldChangeTextInRangeReplacementText(*this, *marked, text))
            return;
        editModel(editReach(*marked), [&] {
            model_.insertText(text);
            return true;
        });
        changed(true);
        return;
    }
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
            s.start = model_.mendPosition(s.start - 1);
        }
        if (auto d = textViewDelegate();
            d && !d->textViewShouldChangeTextInRangeReplacementText(*this, s, ""))
            return;
    }
    if (editModel(editReach(s), [&] { return model_.deleteBackward(); }))
        changed(true);
}

bool TextView::becomeFirstResponder() {
    auto keep = sharedView(); // a delegate may drop the last reference to this view
    if (editing_ && isFirstResponder())
        return true;
    // Editing without being the first responder: the window lost it
    // without telling (it cannot, now); the view starts afresh.
    if (editing_)
        endEditingState();
    if (!canBecomeFirstResponder() || !window())
        return false;
    if (auto d = textViewDelegate(); d && !d->textViewShouldBeginEditing(*this))
        return false;
    if (!ScrollView::becomeFirstResponder())
        return false;
    editing_ = true;
    // The caret's lines are placed again by the layout.
    setNeedsLayout();
    overlay_->setNeedsDisplay();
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
    endEditingState();
    return true;
}

// Quietly: the drop comes in the middle of a change of the view tree (a
// table taking its cells off), where a delegate's answer (a reload of
// that table) would pull the tree from under the change.
void TextView::firstResponderWasDropped() {
    if (!editing_)
        return;
    editing_ = false;
    model_.unmarkText();
    // The caret's lines are placed again by the layout.
    setNeedsLayout();
    overlay_->setNeedsDisplay();
}

// Editing ends: no caret nor composition, and those who listen are told.
void TextView::endEditingState() {
    editing_ = false;
    model_.unmarkText();
    // The caret's lines are placed again by the layout.
    setNeedsLayout();
    overlay_->setNeedsDisplay();
    if (auto d = textViewDelegate())
        d->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, this);
    if (editable_)
        textInputDidEndEditing(*this);
}

bool TextView::canPerformActionWithSender(const std::string& action, Responder* sender) const {
    (void)sender;
    TextRange s = model_.selectedRange();
    if (action == "copy")
        return !s.isEmpty();
    if (action == "cut" || action == "delete")
        return editable_ && !s.isEmpty();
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

void TextView::touchesEnded(const TouchList& touches, const Event& event) {
    (void)touches;
    (void)event;
    if (!editing_)
        becomeFirstResponder();
}

} // namespace platform
