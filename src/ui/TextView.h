#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Text.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/TextFieldInput.h"
#include "ui/TextViewLayout.h"

namespace platform {

class TextView;

// What a text view asks of and tells its delegate; every answer optional.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView& textView) {
        (void)textView;
        return true;
    }
    virtual void textViewDidBeginEditing(TextView& textView) { (void)textView; }
    virtual bool textViewShouldEndEditing(TextView& textView) {
        (void)textView;
        return true;
    }
    virtual void textViewDidEndEditing(TextView& textView) { (void)textView; }
    virtual bool textViewShouldChangeTextInRangeReplacementText(TextView& textView, TextRange range,
                                                                const std::string& text) {
        (void)textView;
        (void)range;
        (void)text;
        return true;
    }
    virtual void textViewDidChange(TextView& textView) { (void)textView; }
    virtual void textViewDidChangeSelection(TextView& textView) { (void)textView; }
};

// Several lines of text, wrapped to the width inside the container inset
// and scrolled when longer than the view; editable unless switched off,
// with the same UTF-16 selection and composition as the text field. The
// text is laid out paragraph by paragraph and kept: an edit lays out again
// only the paragraphs it touched, and only the paragraphs near what the
// view shows are drawn.
class TextView : public ScrollView {
public:
    static constexpr const char* textDidBeginEditingNotification =
        "TextViewTextDidBeginEditingNotification";
    static constexpr const char* textDidChangeNotification = "TextViewTextDidChangeNotification";
    static constexpr const char* textDidEndEditingNotification =
        "TextViewTextDidEndEditingNotification";

    TextView();
    explicit TextView(const Rect& frame);
    ~TextView() override;

    std::string text() const { return model_.text(); }
    void setText(const std::string& text);
    // Runs of their own font and colour; plain text clears them.
    const std::optional<AttributedText>& attributedText() const { return attributed_; }
    void setAttributedText(const std::optional<AttributedText>& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    // Top 8, left 0, bottom 8, right 0 by default.
    EdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(const EdgeInsets& insets);
    TextInputTraits& traits() { return traits_; }
    const std::shared_ptr<View>& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(const std::shared_ptr<View>& view) { inputAccessoryView_ = view; }

    std::shared_ptr<TextViewDelegate> textViewDelegate() const { return textDelegate_.lock(); }
    // Also the scroll view's delegate; not retained.
    void setTextViewDelegate(const std::shared_ptr<TextViewDelegate>& delegate);

    TextRange selectedRange() const { return model_.selectedRange(); }
    void setSelectedRange(TextRange range);
    std::optional<TextRange> markedTextRange() const { return model_.markedRange(); }
    void setMarkedTextSelectedRange(const std::string& marked, TextRange selectedInMarked);
    void unmarkText();
    std::optional<int64_t> positionFromPositionOffset(int64_t position, int64_t offset) const {
        return model_.positionFromPositionOffset(position, offset);
    }
    std::string textInRange(TextRange range) const { return model_.textInRange(range); }
    void replaceRangeWithText(TextRange range, const std::string& text);
    // Scrolls so the range's lines show.
    void scrollRangeToVisible(TextRange range);
    // Where the caret for a position goes, in content coordinates.
    Rect caretRectForPosition(int64_t position) const;

    bool isEditing() const { return editing_; }
    bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void firstResponderWasDropped() override;
    bool isTextInput() const override { return editable_; }
    bool hasText() const override { return model_.length() > 0; }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool canPerformActionWithSender(const std::string& action, Responder* sender) const;
    bool performAction(const std::string& action, Responder* sender) override;

    // The size the text needs at the width of `size` (insets included).
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    std::string className() const override { return "TextView"; }
    std::string debugText() const override { return model_.text(); }

    // For the text's drawing views: the caret, selection and marking; the
    // paragraphs that cross a rect of the text (its first line's top at 0).
    void drawTextContent(const Rect& bounds);
    void drawTextInRect(const Rect& rect);

private:
    void initTextView();
    void changed(bool byUser);
    void endEditingState();
    TextAttributes attributes() const;
    double textWidth() const;
    TextRange editReach(TextRange range) const;
    bool editModel(TextRange reach, const std::function<bool()>& edit);
    void placeDrawingViews(double height, double textHeight);
    void placeTextTiles(double top, double bottom, double textHeight);
    void placeOverlay(double top, double bottom);

    TextInputModel model_;
    std::optional<AttributedText> attributed_;
    Font font_ = Font::systemFont(12);
    Color textColor_{0, 0, 0, 1};
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true;
    bool selectable_ = true;
    bool editing_ = false;
    EdgeInsets containerInset_{8, 0, 8, 0};
    TextInputTraits traits_;
    std::shared_ptr<View> inputAccessoryView_;
    std::weak_ptr<TextViewDelegate> textDelegate_;
    std::shared_ptr<View> content_;
    std::shared_ptr<View> overlay_;
    // Measuring fills the layout's caches, also when asked through const
    // calls (sizes, caret rects).
    mutable TextViewLayout layout_;
    // The text is drawn in tiles of a fixed stretch of it, by their index
    // from the top, each with the fingerprint of what it drew.
    struct TextTile {
        std::shared_ptr<View> view;
        uint64_t fingerprint = 0;
    };
    std::map<int64_t, TextTile> tiles_;
};

} // namespace platform
