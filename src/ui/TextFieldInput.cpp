/*
 * Edits text held as UTF-16 while callers pass and receive UTF-8. An edit converts its input,
 * mends the target range, splices text_ and then sets selected_ and marked_ anew, since both are
 * offsets into text_ and would go stale. Typed text goes through replaceRange, which ends any
 * composition and leaves a caret.
 */
#include "ui/TextFieldInput.h"

#include <algorithm>

#include "foundation/text/KSStringCore.h"

namespace platform {

namespace {

bool tfiHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool tfiLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

std::string TextInputModel::text() const {
    return KSString::fromUTF16(text_);
}

void TextInputModel::setText(const std::string& text) {
    text_ = KSString::utf16(text);
    marked_.reset();
    selected_ = TextRange{length(), length()};
}

int64_t TextInputModel::mendPosition(int64_t p) const {
    p = std::clamp<int64_t>(p, 0, length());
    // With units a, high, low, b, position 2 falls between the halves and becomes 1; 0 and
    // length() need no look at neighbours.
    if (p > 0 && p < length() && tfiLow(text_[size_t(p)]) && tfiHigh(text_[size_t(p - 1)]))
        --p;
    return p;
}

TextRange TextInputModel::mendRange(TextRange r) const {
    if (r.end < r.start)
        std::swap(r.start, r.end);
    // Both ends move down, never up: over a pair at 1 and 2, {2, 3} grows to {1, 3} but {1, 2}
    // shrinks to an empty {1, 1}.
    return TextRange{mendPosition(r.start), mendPosition(r.end)};
}

std::optional<int64_t> TextInputModel::positionFromPositionOffset(int64_t position,
                                                                  int64_t offset) const {
    int64_t p = position + offset;
    // Unlike mendPosition, a target outside the text is refused, not clamped; length() itself is
    // still valid.
    if (p < 0 || p > length())
        return std::nullopt;
    return mendPosition(p);
}

std::string TextInputModel::textInRange(TextRange range) const {
    TextRange r = mendRange(range);
    return KSString::fromUTF16(
        std::u16string_view(text_).substr(size_t(r.start), size_t(r.length())));
}

void TextInputModel::replaceRange(TextRange range, const std::string& text) {
    TextRange r = mendRange(range);
    std::u16string units = KSString::utf16(text);
    text_.replace(size_t(r.start), size_t(r.length()), units);
    int64_t caret = r.start + int64_t(units.size());
    selected_ = TextRange{caret, caret};
    marked_.reset();
}

void TextInputModel::setMarkedTextSelectedRange(const std::string& marked,
                                                TextRange selectedInMarked) {
    // The first call of a composition replaces the selection, later calls replace what the
    // previous one marked.
    TextRange target = marked_ ? *marked_ : selected_;
    std::u16string units = KSString::utf16(marked);
    TextRange r = mendRange(target);
    text_.replace(size_t(r.start), size_t(r.length()), units);
    int64_t n = int64_t(units.size());
    if (n == 0) {
        marked_.reset();
        selected_ = TextRange{r.start, r.start};
        return;
    }
    marked_ = TextRange{r.start, r.start + n};
    int64_t a = std::clamp<int64_t>(selectedInMarked.start, 0, n);
    // The lower bound is a, so a reversed {4, 2} in five units becomes a caret at 4.
    int64_t b = std::clamp<int64_t>(selectedInMarked.end, a, n);
    selected_ = mendRange(TextRange{r.start + a, r.start + b});
}

void TextInputModel::insertText(const std::string& text) {
    replaceRange(marked_ ? *marked_ : selected_, text);
}

bool TextInputModel::deleteBackward() {
    if (marked_) {
        // Composing: the last character of the marked text goes.
        TextRange m = *marked_;
        if (m.isEmpty()) {
            marked_.reset();
            return false;
        }
        // Mended before the erase, while the pair is still there to be seen: a mark {0, 4} ending
        // in a pair gives 2, and both halves go.
        int64_t start = mendPosition(m.end - 1);
        text_.erase(size_t(start), size_t(m.end - start));
        marked_ = TextRange{m.start, start};
        selected_ = TextRange{start, start};
        if (marked_->isEmpty())
            marked_.reset();
        return true;
    }
    TextRange s = selected_;
    if (s.isEmpty()) {
        if (s.start == 0)
            return false;
        // An empty selection is widened back over one character, so the erase below serves both
        // cases.
        s.start = mendPosition(s.start - 1);
    }
    text_.erase(size_t(s.start), size_t(s.length()));
    selected_ = TextRange{s.start, s.start};
    return true;
}

} // namespace platform
