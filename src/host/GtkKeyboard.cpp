// Keys and text: key commands along the responder chain, then the first
// responder's text input through the input method, then the editing keys.
#include <optional>
#include <string>
#include <utility>

#include "foundation/text/KSStringCore.h"
#include "host/GtkHostInternal.h"
#include "host/HostKeys.h"
#include "ui/Application.h"
#include "ui/TextField.h"
#include "ui/TextView.h"

namespace platform::host {

namespace {

// The text of a field or text view, seen alike.
struct KeyboardTextTarget {
    // At most one of the two is set. Both are borrowed from the window's responder, so a target is
    // built afresh in each handler and not kept.
    TextField* field = nullptr;
    TextView* view = nullptr;

    // To be asked before the other members: with neither pointer set they would go through a null
    // `view`.
    explicit operator bool() const { return field || view; }
    View* asView() const { return field ? static_cast<View*>(field) : view; }
    // UTF-16, because the ranges and caret positions used here count UTF-16 units, so an index
    // into this string is also a position in the text.
    std::u16string units() const { return KSString::utf16(field ? field->text() : view->text()); }
    TextRange selection() const {
        return field ? field->selectedTextRange() : view->selectedRange();
    }
    void select(TextRange range) const {
        if (field)
            field->setSelectedTextRange(range);
        else
            view->setSelectedRange(range);
    }
    void replace(TextRange range, const std::string& text) const {
        if (field)
            field->replaceRangeWithText(range, text);
        else
            view->replaceRangeWithText(range, text);
    }
    void setMarked(const std::string& text, TextRange selected) const {
        if (field)
            field->setMarkedTextSelectedRange(text, selected);
        else
            view->setMarkedTextSelectedRange(text, selected);
    }
    bool hasMarked() const {
        return (field ? field->markedTextRange() : view->markedTextRange()).has_value();
    }
    // The caret in the target's own coordinates.
    Rect caretRect(int64_t position) const {
        if (view)
            return view->caretRectForPosition(position);
        Rect text = field->textRectForBounds(field->bounds());
        return Rect{field->caretOffsetForPosition(position), text.y, 1, text.height};
    }
};

KeyboardTextTarget keyboardTextTargetOf(Responder* responder) {
    // A null responder passes through both casts as null and gives an empty target, so callers
    // need no check of their own before this call.
    KeyboardTextTarget target;
    target.field = dynamic_cast<TextField*>(responder);
    if (!target.field)
        target.view = dynamic_cast<TextView*>(responder);
    return target;
}

Responder* keyboardFirstResponder(HostWindow& host) {
    return host.window ? host.window->firstResponder() : nullptr;
}

// The first matching key command from the first responder (or the root
// view) up the chain; the six letter commands are declared in capitals
// and answer the plain key.
bool keyboardRunKeyCommand(HostWindow& host, const std::string& input, uint64_t flags) {
    // Needs a window; keyboardPressed has already returned when there is none.
    Window& window = *host.window;
    Responder* first = window.firstResponder();
    Responder* start = first ? first
                       : window.subviews().empty()
                           ? static_cast<Responder*>(&window)
                           : static_cast<Responder*>(window.subviews().front().get());
    // Each candidate goes up the whole chain before the next is tried, so an earlier candidate
    // matched far up wins over a later one matched at the first responder. The first match ends
    // the search, even when performing it answers false.
    for (const std::string& candidate : keyCommandInputCandidates(input, flags)) {
        for (Responder* r = start; r; r = r->nextResponder()) {
            for (const KeyCommand& command : r->keyCommands()) {
                if (keyCommandMatches(command, candidate, flags))
                    return r->performKeyCommand(command);
            }
        }
    }
    return false;
}

// Start of the line holding `position`, and its end.
int64_t keyboardLineStart(const std::u16string& text, int64_t position) {
    // Stops just after the newline before the position: in "ab\ncd", position 4 gives 3. A
    // position on a newline belongs to the line that newline ends.
    while (position > 0 && text[size_t(position - 1)] != u'\n')
        --position;
    return position;
}

int64_t keyboardLineEnd(const std::u16string& text, int64_t position) {
    // The end is the index of the newline itself, or the text's size on the last line: in
    // "ab\ncd", position 0 gives 2 and position 3 gives 5.
    while (position < int64_t(text.size()) && text[size_t(position)] != u'\n')
        ++position;
    return position;
}

// One character left or right, never stopping between the halves of a surrogate pair. With a pair
// at units 1 and 2, a step right from 1 reaches 2, sees the low half and goes on to 3; a step left
// from 3 goes back to 1.
int64_t keyboardStep(const std::u16string& text, int64_t position, int direction) {
    if (direction < 0) {
        if (position <= 0)
            return 0;
        --position;
        // The test for a position above 0 keeps a lone low half at the very start from taking the
        // result to -1.
        if (position > 0 && text[size_t(position)] >= 0xDC00 && text[size_t(position)] <= 0xDFFF)
            --position;
        return position;
    }
    if (position >= int64_t(text.size()))
        return int64_t(text.size());
    ++position;
    if (position < int64_t(text.size()) && text[size_t(position)] >= 0xDC00 &&
        text[size_t(position)] <= 0xDFFF)
        ++position;
    return position;
}

// The same column on the line above or below, or the text's start or end.
int64_t keyboardVertical(const std::u16string& text, int64_t position, int direction) {
    // The column is counted in UTF-16 units from the line's start, not measured on the screen, and
    // wrapped lines count as one line.
    int64_t start = keyboardLineStart(text, position);
    int64_t column = position - start;
    if (direction < 0) {
        if (start == 0)
            return 0;
        // `start - 1` is the newline that ends the line above, so the search from there finds that
        // line's start.
        int64_t above = keyboardLineStart(text, start - 1);
        // A shorter line stops the caret at its end. In "abc\nde\nfghi", up from 10 (line start 7,
        // column 3) finds the line at 4 and takes the smaller of 7 and 6: 6, just after "de".
        return std::min(above + column, start - 1);
    }
    int64_t end = keyboardLineEnd(text, position);
    if (end >= int64_t(text.size()))
        return int64_t(text.size());
    // The line below begins at `end + 1`. In "abc\nde\nfghi", down from 3 takes the smaller of 4 +
    // 3 and that line's end, 6.
    return std::min(end + 1 + column, keyboardLineEnd(text, end + 1));
}

// Caret motion and the edit actions of the first responder's text.
bool keyboardEditingKey(HostWindow& host, Responder* first, guint keyval, GdkModifierType state) {
    // May be empty although `first` takes text: Return, BackSpace and the Control actions go
    // through the responder itself, the other keys need the field or view.
    KeyboardTextTarget target = keyboardTextTargetOf(first);
    bool control = state & GDK_CONTROL_MASK;
    bool shift = state & GDK_SHIFT_MASK;
    if (control) {
        const char* action = nullptr;
        // Lowered first, so that Shift or Caps Lock does not change which action is meant.
        switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_a:
            action = "selectAll";
            break;
        case GDK_KEY_c:
            action = "copy";
            break;
        case GDK_KEY_x:
            action = "cut";
            break;
        case GDK_KEY_v:
            action = "paste";
            break;
        default:
            break;
        }
        // With Control held nothing further down is reached: a key without an action, the caret
        // keys among them, is left unhandled.
        return action && first->performAction(action, nullptr);
    }
    if (state & (GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK))
        return false;
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        first->insertText("\n");
        return true;
    case GDK_KEY_BackSpace:
        first->deleteBackward();
        return true;
    default:
        break;
    }
    if (!target)
        return false;
    std::u16string text = target.units();
    TextRange selection = target.selection();
    // The end that moves: the one away from the anchor of the selection
    // the last Shift key made, else the selection's end.
    bool anchored = shift && selection == host.shiftSelection;
    // Shift and Left twice from 5: the first press finds no selection of its own, takes 5 as
    // anchor and selects 4 to 5. The second finds that selection again, sees the anchor at its
    // end, moves the start and selects 3 to 5. Shift and Right would then shrink it to 4 to 5.
    int64_t anchor = anchored ? host.shiftAnchor : selection.start;
    int64_t caret = anchored && anchor == selection.end ? selection.start : selection.end;
    std::optional<int64_t> to;
    switch (keyval) {
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        // Without a selection the character after the caret is taken. At the text's end the range
        // stays empty and nothing is replaced, yet the key counts as handled.
        if (selection.isEmpty())
            selection.end = keyboardStep(text, selection.end, 1);
        if (!selection.isEmpty())
            target.replace(selection, "");
        return true;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        // Without Shift a selection collapses to its edge on the key's side instead of moving a
        // step: 2 to 5 becomes 2 here, and 5 for Right.
        to = !shift && !selection.isEmpty() ? selection.start : keyboardStep(text, caret, -1);
        break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        to = !shift && !selection.isEmpty() ? selection.end : keyboardStep(text, caret, 1);
        break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        to = keyboardVertical(text, caret, -1);
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        to = keyboardVertical(text, caret, 1);
        break;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        to = keyboardLineStart(text, caret);
        break;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        to = keyboardLineEnd(text, caret);
        break;
    default:
        return false;
    }
    // The moving end may have crossed the anchor, so the two are put in order.
    target.select(shift ? TextRange{std::min(anchor, *to), std::max(anchor, *to)}
                        : TextRange{*to, *to});
    // Read back from the target, not taken from the range asked for, so the comparison at the next
    // Shift key holds even if the target adjusted it. A move without Shift stores -1, which no
    // real position equals.
    host.shiftSelection = shift ? target.selection() : TextRange{-1, -1};
    host.shiftAnchor = anchor;
    return true;
}

// A key the toolkit read after the key was bound anew: the input method
// reads the event, so cannot be given the key as it was bound. Its
// character goes in as typed, a dead key waits for the next character.
bool keyboardTypeRebound(HostWindow& host, Responder* first, guint keyval, GdkModifierType state) {
    bool command = state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);
    // With a command modifier held, a dead key is no start of a character and falls through to the
    // checks below.
    if (combiningMarkOfDeadKey(keyval) != 0 && !command) {
        // Ends what the input method was composing, since this key goes past it. A dead key
        // already waiting is replaced by the new one.
        gtk_im_context_reset(host.im);
        host.deadKey = keyval;
        return true;
    }
    std::optional<std::string> input = keyCommandInputOfKeyval(keyval);
    // False lets keyboardPressed go on to the key commands and editing keys with the corrected
    // keyval.
    if (!input || !isTypingKey(keyval, state))
        return false;
    gtk_im_context_reset(host.im);
    // The exchange clears the waiting dead key as it is read, so it marks one character only.
    first->insertText(textAfterDeadKey(std::exchange(host.deadKey, 0), *input));
    return true;
}

gboolean keyboardPressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                         GdkModifierType state, gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    if (!host->window)
        return FALSE;
    // The event carries the time of the press, by which the binding in force at that moment is
    // looked up.
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    std::optional<guint> bound =
        event ? keyvalAsBoundAt(keycode, gdk_event_get_time(event), state, keyval) : std::nullopt;
    // An answer equal to what the toolkit read needs no detour: the input method would read the
    // same key.
    bool rebound = bound && *bound != keyval;
    if (rebound)
        keyval = *bound;
    // Done before the key is offered to the input method, as the first responder may have changed
    // since the last key.
    updateInputMethodFocus(*host);
    Responder* first = keyboardFirstResponder(*host);
    bool takesText = first && first->isTextInput();
    std::optional<std::string> input = keyCommandInputOfKeyval(keyval);
    uint64_t flags = keyModifierFlagsOfState(state);
    // Plain typing goes to a focused text input before any command.
    bool typing = takesText && isTypingKey(keyval, state);
    bool handled = false;
    if (takesText && rebound) {
        handled = keyboardTypeRebound(*host, first, keyval, state);
    } else if (typing && host->deadKey && input) {
        // The character after a dead key that went past the input method.
        first->insertText(textAfterDeadKey(std::exchange(host->deadKey, 0), *input));
        // The input method never saw the dead key, so it is not given this character either.
        handled = true;
    } else if (takesText && event) {
        // Every key, as a text entry gives it: dead keys and compositions
        // start on keys that type nothing by themselves.
        if (!gdk_key_event_is_modifier(event))
            host->deadKey = 0;
        // Text the input method makes of the key arrives through keyboardCommit, not here. True
        // means it has used the key, and the steps below are skipped.
        handled = gtk_im_context_filter_keypress(host->im, event);
    }
    if (!handled && input && !typing)
        handled = keyboardRunKeyCommand(*host, *input, flags);
    // Comes after the key commands, so a command bound to Escape goes first.
    if (!handled && keyval == GDK_KEY_Escape)
        handled = host->window->performEscape();
    if (!handled && takesText)
        handled = keyboardEditingKey(*host, first, keyval, state);
    // Last resort for a character nothing has used. The comma turns the insertion into a true
    // result.
    if (!handled && typing && input)
        handled = first->isTextInput() && (first->insertText(*input), true);
    // Runs for unhandled keys too.
    refreshWindow(*host);
    return handled;
}

void keyboardReleased(GtkEventControllerKey* controller, guint keyval, guint keycode,
                      GdkModifierType state, gpointer data) {
    (void)keyval;
    (void)keycode;
    (void)state;
    auto* host = static_cast<HostWindow*>(data);
    Responder* first = keyboardFirstResponder(*host);
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    // Releases go to the input method as well, as it may follow whole key strokes; its answer is
    // not needed.
    if (first && first->isTextInput() && event)
        gtk_im_context_filter_keypress(host->im, event);
}

void keyboardCommit(GtkIMContext* im, const char* text, gpointer data) {
    (void)im;
    auto* host = static_cast<HostWindow*>(data);
    Responder* first = keyboardFirstResponder(*host);
    if (first && first->isTextInput() && text)
        first->insertText(text);
    refreshWindow(*host);
}

// Shows the text being composed as the target's marked text, replaced as a whole at each change.
void keyboardPreeditChanged(GtkIMContext* im, gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    KeyboardTextTarget target = keyboardTextTargetOf(keyboardFirstResponder(*host));
    if (!target)
        return;
    char* text = nullptr;
    int cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    std::string preedit = text ? text : "";
    // The string belongs to the caller, so it is freed once copied.
    g_free(text);
    // The input method counts characters; the text counts UTF-16 units.
    int64_t units = utf16LengthOfPrefix(preedit, cursor);
    // An empty preedit is passed on only while marked text is left to remove; otherwise it would
    // touch the text for nothing.
    if (!preedit.empty() || target.hasMarked())
        target.setMarked(preedit, TextRange{units, units});
    refreshWindow(*host);
}

void keyboardPreeditEnd(GtkIMContext* im, gpointer data) {
    (void)im;
    auto* host = static_cast<HostWindow*>(data);
    KeyboardTextTarget target = keyboardTextTargetOf(keyboardFirstResponder(*host));
    // A commit may already have replaced the marked text; then nothing is left to clear.
    if (target && target.hasMarked())
        target.setMarked("", TextRange{0, 0});
    refreshWindow(*host);
}

gboolean keyboardRetrieveSurrounding(GtkIMContext* im, gpointer data) {
    auto* host = static_cast<HostWindow*>(data);
    KeyboardTextTarget target = keyboardTextTargetOf(keyboardFirstResponder(*host));
    if (!target)
        return FALSE;
    std::u16string units = target.units();
    std::string text = KSString::fromUTF16(units);
    int64_t caret = target.selection().end;
    // GTK counts this offset in UTF-8 bytes, so the text before the caret is converted and
    // measured: after "né" the caret is at unit 2 but byte 3. The same offset is given for both
    // ends, so a selection is reported as a bare caret.
    std::string before = KSString::fromUTF16(units.substr(0, size_t(caret)));
    gtk_im_context_set_surrounding_with_selection(im, text.c_str(), int(text.size()),
                                                  int(before.size()), int(before.size()));
    return TRUE;
}

void keyboardFocusLeft(GtkEventControllerFocus* controller, gpointer data) {
    (void)controller;
    auto* host = static_cast<HostWindow*>(data);
    gtk_im_context_focus_out(host->im);
    // Forgetting the target makes updateInputMethodFocus see a change when the focus returns, and
    // give the input method its focus again.
    host->imTarget.reset();
}

} // namespace

// Needs `host.area`. The handlers keep the address of `host`, so it must not move and must outlive
// the signals connected here.
void attachKeyboardControllers(HostWindow& host) {
    watchKeyBindings(gtk_widget_get_display(host.area));
    host.im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(host.im, host.area);
    g_signal_connect(host.im, "commit", G_CALLBACK(keyboardCommit), &host);
    g_signal_connect(host.im, "preedit-changed", G_CALLBACK(keyboardPreeditChanged), &host);
    g_signal_connect(host.im, "preedit-end", G_CALLBACK(keyboardPreeditEnd), &host);
    g_signal_connect(host.im, "retrieve-surrounding", G_CALLBACK(keyboardRetrieveSurrounding),
                     &host);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(keyboardPressed), &host);
    g_signal_connect(keys, "key-released", G_CALLBACK(keyboardReleased), &host);
    // The widget takes over the controller, so no reference is kept here.
    gtk_widget_add_controller(host.area, keys);

    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "leave", G_CALLBACK(keyboardFocusLeft), &host);
    gtk_widget_add_controller(host.area, focus);
}

void updateInputMethodFocus(HostWindow& host) {
    if (!host.im || !host.window)
        return;
    Responder* first = host.window->firstResponder();
    // A window that is not active gives up the input method even while a text input is its first
    // responder.
    bool wants = first && first->isTextInput() && host.active;
    // Null also when the last target has been destroyed, as the reference is weak.
    std::shared_ptr<Responder> current = host.imTarget.lock();
    if (!wants) {
        if (current) {
            gtk_im_context_focus_out(host.im);
            host.imTarget.reset();
        }
        return;
    }
    // With the same target as before, only the caret's rectangle below is brought up to date, so a
    // composition under way is not disturbed.
    if (current.get() != first) {
        if (current)
            gtk_im_context_focus_out(host.im);
        // A composition or dead key begun in one text must not end up in the next, so both are
        // dropped before the new target is taken.
        gtk_im_context_reset(host.im);
        host.deadKey = 0;
        host.imTarget = first->sharedResponder();
        gtk_im_context_focus_in(host.im);
    }
    // The caret's rectangle, in the drawing area's coordinates, places the
    // input method's candidate window.
    KeyboardTextTarget target = keyboardTextTargetOf(first);
    // A text input of another kind keeps the input method's focus but gives no caret to place the
    // candidates by.
    if (!target)
        return;
    Rect caret = target.caretRect(target.selection().end);
    Rect inWindow = target.asView()->convertRectToView(caret, nullptr);
    // Whole numbers cut the fraction off, so a caret 0.5 wide would become 0; at least 1 is kept.
    GdkRectangle area{int(inWindow.x), int(inWindow.y), std::max(1, int(inWindow.width)),
                      std::max(1, int(inWindow.height))};
    gtk_im_context_set_cursor_location(host.im, &area);
}

} // namespace platform::host
