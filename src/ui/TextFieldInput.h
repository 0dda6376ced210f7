#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A stretch of text between two positions, in UTF-16 units from the start.
struct TextRange {
    int64_t start = 0;
    int64_t end = 0;
    int64_t length() const { return end - start; }
    bool isEmpty() const { return start == end; }
    bool operator==(const TextRange&) const = default;
};

// The editable text of a field or text view, counted in UTF-16 units as
// the platform's text input counts: the text, the selection (a caret when
// empty) and the marked (composing) range. Positions and ranges are mended
// on the way in: clamped to the text and, inside a surrogate pair, moved
// to the pair's start, so no edit cuts a character in two.
class TextInputModel {
public:
    const std::u16string& units() const { return text_; }
    std::string text() const;
    void setText(const std::string& text);
    int64_t length() const { return int64_t(text_.size()); }

    int64_t mendPosition(int64_t position) const;
    TextRange mendRange(TextRange range) const;
    // None outside the text.
    std::optional<int64_t> positionFromPositionOffset(int64_t position, int64_t offset) const;

    TextRange selectedRange() const { return selected_; }
    void setSelectedRange(TextRange range) { selected_ = mendRange(range); }
    std::optional<TextRange> markedRange() const { return marked_; }

    std::string textInRange(TextRange range) const;
    // Replaces the range; the caret goes after the new text.
    void replaceRange(TextRange range, const std::string& text);
    // Composition: replaces the marked text (or the selection) with the new
    // marked text, its own selection inside it; empty text ends marking.
    void setMarkedTextSelectedRange(const std::string& marked, TextRange selectedInMarked);
    // Keeps the marked text as typed.
    void unmarkText() { marked_.reset(); }
    // Typed text replaces the marked text (committing a composition) or the
    // selection.
    void insertText(const std::string& text);
    // Deletes the selection, or the whole character before the caret.
    // Answers whether anything went.
    bool deleteBackward();

private:
    std::u16string text_;
    TextRange selected_;
    std::optional<TextRange> marked_;
};

} // namespace platform
