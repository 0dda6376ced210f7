#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Text.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextFieldInput.h"
#include "ui/View.h"

namespace platform {

class TextField;

enum class TextBorderStyle : int32_t { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
// When the clear button and the side views show.
enum class TextFieldViewMode : int32_t {
    Never = 0,
    WhileEditing = 1,
    UnlessEditing = 2,
    Always = 3
};
enum class KeyboardType : int32_t {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
    Twitter = 9,
    WebSearch = 10,
    ASCIICapableNumberPad = 11,
};
enum class ReturnKeyType : int32_t {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9,
    EmergencyCall = 10,
    Continue = 11,
};
// The correction flags are kept, as there is no on-screen keyboard to use
// them: default 0, no 1, yes 2 (capitalisation: none 0, words 1, sentences
// 2, all 3).
struct TextInputTraits {
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    bool enablesReturnKeyAutomatically = false;
    bool secureTextEntry = false;
    int32_t autocorrectionType = 0;
    int32_t autocapitalizationType = 2;
    int32_t spellCheckingType = 0;
    int32_t smartDashesType = 0;
    int32_t smartQuotesType = 0;
};

// The on-screen keyboard a test asks for: while a text input edits, the
// application shows a keyboard of this height at the bottom of the window
// (will/did-show, 0.25 s) and hides it when editing ends. 0: no keyboard.
void setSimulatedKeyboardHeight(double height);
double simulatedKeyboardHeight();

// What a field asks of and tells its delegate; every answer is optional.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidBeginEditing(TextField& field) { (void)field; }
    virtual bool textFieldShouldEndEditing(TextField& field) {
        (void)field;
        return true;
    }
    virtual void textFieldDidEndEditing(TextField& field) { (void)field; }
    // The range is in UTF-16 units of the text before the change.
    virtual bool
    textFieldShouldChangeCharactersInRangeReplacementString(TextField& field, TextRange range,
                                                            const std::string& string) {
        (void)field;
        (void)range;
        (void)string;
        return true;
    }
    virtual bool textFieldShouldClear(TextField& field) {
        (void)field;
        return true;
    }
    virtual bool textFieldShouldReturn(TextField& field) {
        (void)field;
        return true;
    }
};

// One line of editable text: border, placeholder, clear button and side
// views by their modes, the delegate's say over each edit, composition
// (marked text) and selection in UTF-16 units, and the edit actions copy,
// cut, paste, select and select all. Secure entry shows bullets, in the
// drawing and in tree dumps, and never reaches the pasteboard.
class TextField : public View {
public:
    static constexpr const char* textDidBeginEditingNotification =
        "TextFieldTextDidBeginEditingNotification";
    static constexpr const char* textDidChangeNotification = "TextFieldTextDidChangeNotification";
    static constexpr const char* textDidEndEditingNotification =
        "TextFieldTextDidEndEditingNotification";

    TextField();
    explicit TextField(const Rect& frame);
    ~TextField() override;

    std::string text() const { return model_.text(); }
    // From code: no delegate question, no notification.
    void setText(const std::string& text);
    const std::optional<AttributedText>& attributedText() const { return attributed_; }
    void setAttributedText(const std::optional<AttributedText>& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool v) { clearsOnBeginEditing_ = v; }
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(const std::shared_ptr<View>& view);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode mode);
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(const std::shared_ptr<View>& view);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode mode);
    const std::shared_ptr<View>& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(const std::shared_ptr<View>& view) { inputAccessoryView_ = view; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    TextInputTraits& traits() { return traits_; }
    const TextInputTraits& traits() const { return traits_; }
    KeyboardType keyboardType() const { return traits_.keyboardType; }
    void setKeyboardType(KeyboardType type) { traits_.keyboardType = type; }
    ReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { traits_.returnKeyType = type; }
    bool enablesReturnKeyAutomatically() const { return traits_.enablesReturnKeyAutomatically; }
    void setEnablesReturnKeyAutomatically(bool v) { traits_.enablesReturnKeyAutomatically = v; }
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    void setSecureTextEntry(bool secure);
    // Return works unless the field wants text for it and has none.
    bool isReturnKeyEnabled() const;

    // Not retained: a delegate that is gone is skipped.
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }

    bool isEditing() const { return editing_; }

    // --- Text input, positions in UTF-16 units (mended: see
    // TextInputModel).
    int64_t beginningOfDocument() const { return 0; }
    int64_t endOfDocument() const { return model_.length(); }
    std::optional<int64_t> positionFromPositionOffset(int64_t position, int64_t offset) const {
        return model_.positionFromPositionOffset(position, offset);
    }
    int64_t offsetFromPositionToPosition(int64_t from, int64_t to) const { return to - from; }
    TextRange selectedTextRange() const { return model_.selectedRange(); }
    void setSelectedTextRange(TextRange range);
    std::optional<TextRange> markedTextRange() const { return model_.markedRange(); }
    void setMarkedTextSelectedRange(const std::string& marked, TextRange selectedInMarked);
    void unmarkText();
    std::string textInRange(TextRange range) const { return model_.textInRange(range); }
    // A user edit: asks the delegate, then changes and notifies.
    void replaceRangeWithText(TextRange range, const std::string& text);

    bool canBecomeFirstResponder() const override { return enabled_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void firstResponderWasDropped() override;
    bool isTextInput() const override { return true; }
    bool hasText() const override { return model_.length() > 0; }
    // Typed text; a line break is the return key.
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // "copy", "cut", "paste", "select", "selectAll", "delete".
    bool canPerformActionWithSender(const std::string& action, Responder* sender) const;
    bool performAction(const std::string& action, Responder* sender) override;

    // --- Geometry of the parts.
    virtual Rect borderRectForBounds(const Rect& bounds) const;
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const;
    virtual Rect editingRectForBounds(const Rect& bounds) const;
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
    virtual Rect leftViewRectForBounds(const Rect& bounds) const;
    virtual Rect rightViewRectForBounds(const Rect& bounds) const;
    // The clear button while its mode shows it (for taps and tests).
    Button* clearButton() const;
    // The x of the caret for a position, in the field's coordinates.
    double caretOffsetForPosition(int64_t position) const;

    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    void touchesBegan(const TouchList& touches, const Event& event) override;
    void touchesEnded(const TouchList& touches, const Event& event) override;
    std::string className() const override { return "TextField"; }
    std::string debugText() const override;

private:
    void initField();
    bool modeShows(TextFieldViewMode mode) const;
    void userChanged();
    void clearTapped();
    std::string displayedText() const;
    void endEditingState();
    TextAttributes textAttributes() const;
    int64_t positionForX(double x) const;

    TextInputModel model_;
    std::optional<AttributedText> attributed_;
    std::string placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_{0, 0, 0, 1};
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    std::shared_ptr<View> leftView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
    std::shared_ptr<View> rightView_;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
    std::shared_ptr<View> inputAccessoryView_;
    std::shared_ptr<Button> clearButton_;
    bool enabled_ = true;
    bool editing_ = false;
    TextInputTraits traits_;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

// Shows or hides the simulated keyboard around an editing text input.
void textInputDidBeginEditing(View& input);
void textInputDidEndEditing(View& input);

} // namespace platform
