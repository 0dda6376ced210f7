/*
 * Turns the toolkit's key values and modifier bits into the input strings and flags that key
 * commands are compared with, and helps text input with dead keys, character counts and keys bound
 * anew. The free functions keep no state: an input from keyCommandInputOfKeyval can be widened by
 * keyCommandInputCandidates, and each candidate tested by keyCommandMatches with the flags of
 * keyModifierFlagsOfState. KeyBindingHistory holds the one shared state, and its methods take the
 * same mutex because recording and lookup happen on different threads.
 */
#include "host/HostKeys.h"

#include <gdk/gdk.h>
#include <unicode/normalizer2.h>

namespace platform::host {

std::optional<std::string> keyCommandInputOfKeyval(uint32_t keyval) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return std::string("\r");
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
        return std::string("\t");
    case GDK_KEY_BackSpace:
        return std::string("\b");
    case GDK_KEY_Escape:
        return std::string(kKeyInputEscape);
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return std::string(kKeyInputUpArrow);
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return std::string(kKeyInputDownArrow);
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return std::string(kKeyInputLeftArrow);
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return std::string(kKeyInputRightArrow);
    default:
        break;
    }
    // A key without a character gives 0 and a control character is turned away, so the control
    // inputs that can come out are those the switch names.
    gunichar c = gdk_keyval_to_unicode(keyval);
    if (c == 0 || g_unichar_iscntrl(c))
        return std::nullopt;
    // GLib writes at most six bytes and no terminator, so the returned length sets the string's
    // size: "é" gives two bytes.
    char utf8[8] = {};
    int length = g_unichar_to_utf8(c, utf8);
    return std::string(utf8, size_t(length));
}

uint64_t keyModifierFlagsOfState(uint32_t state) {
    uint64_t flags = KeyModifierNone;
    if (state & GDK_SHIFT_MASK)
        flags |= KeyModifierShift;
    if (state & GDK_CONTROL_MASK)
        flags |= KeyModifierControl;
    if (state & GDK_ALT_MASK)
        flags |= KeyModifierAlternate;
    // Super and Meta share one flag, so a command cannot tell them apart.
    if (state & (GDK_SUPER_MASK | GDK_META_MASK))
        flags |= KeyModifierCommand;
    if (state & GDK_LOCK_MASK)
        flags |= KeyModifierAlphaShift;
    return flags;
}

// Shift and Caps Lock are left out of the mask, as they only choose which character is typed:
// Shift with T types, Control with T does not.
bool isTypingKey(uint32_t keyval, uint32_t state) {
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK))
        return false;
    gunichar c = gdk_keyval_to_unicode(keyval);
    return c != 0 && !g_unichar_iscntrl(c);
}

std::vector<std::string> keyCommandInputCandidates(const std::string& input, uint64_t flags) {
    std::vector<std::string> candidates{input};
    // "t" without Shift gives "t", then "T". With Shift there is no second candidate, and neither
    // an arrow's name nor "é" (two bytes in UTF-8) passes the size test.
    if (input.size() == 1 && input[0] >= 'a' && input[0] <= 'z' && !(flags & KeyModifierShift))
        candidates.push_back(std::string(1, char(input[0] - 'a' + 'A')));
    return candidates;
}

// The ignored flags are cleared on both sides and the rest must be equal, not merely contained: a
// command with Command alone does not match Command and Shift.
bool keyCommandMatches(const KeyCommand& command, const std::string& input, uint64_t flags) {
    const uint64_t ignored = KeyModifierAlphaShift | KeyModifierNumericPad;
    return command.input == input && (command.modifierFlags & ~ignored) == (flags & ~ignored);
}

int64_t utf16LengthOfPrefix(const std::string& utf8, int64_t characters) {
    int64_t units = 0;
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    // Asking for more characters than the text has gives the length of the whole text; zero or
    // less gives 0.
    for (int64_t i = 0; i < characters && p < end; ++i) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // GLib answers -1 for invalid bytes and -2 for a sequence cut short; the units counted so
        // far are the result.
        if (c == gunichar(-1) || c == gunichar(-2))
            break;
        // Characters above U+FFFF take a surrogate pair, so "a" followed by an emoji is two
        // characters but three units.
        units += c > 0xFFFF ? 2 : 1;
        p = g_utf8_next_char(p);
    }
    return units;
}

uint32_t combiningMarkOfDeadKey(uint32_t keyval) {
    switch (keyval) {
    case GDK_KEY_dead_grave:
        return 0x0300;
    case GDK_KEY_dead_acute:
        return 0x0301;
    case GDK_KEY_dead_circumflex:
        return 0x0302;
    case GDK_KEY_dead_tilde:
        return 0x0303;
    case GDK_KEY_dead_macron:
        return 0x0304;
    case GDK_KEY_dead_breve:
        return 0x0306;
    case GDK_KEY_dead_abovedot:
        return 0x0307;
    case GDK_KEY_dead_diaeresis:
        return 0x0308;
    case GDK_KEY_dead_hook:
        return 0x0309;
    case GDK_KEY_dead_abovering:
        return 0x030A;
    case GDK_KEY_dead_doubleacute:
        return 0x030B;
    case GDK_KEY_dead_caron:
        return 0x030C;
    case GDK_KEY_dead_horn:
        return 0x031B;
    case GDK_KEY_dead_belowdot:
        return 0x0323;
    case GDK_KEY_dead_cedilla:
        return 0x0327;
    case GDK_KEY_dead_ogonek:
        return 0x0328;
    case GDK_KEY_dead_iota:
        return 0x0345;
    default:
        return 0;
    }
}

std::string textAfterDeadKey(uint32_t deadKeyval, const std::string& typed) {
    uint32_t mark = combiningMarkOfDeadKey(deadKeyval);
    const char* end = typed.c_str() + typed.size();
    gunichar base = g_utf8_get_char_validated(typed.c_str(), end - typed.c_str());
    // Validity is tested before g_utf8_next_char, which trusts the lead byte. Empty text reads as
    // an incomplete sequence (-2) and comes back as it is, as does text of more than one
    // character.
    if (mark == 0 || base == gunichar(-1) || base == gunichar(-2) ||
        g_utf8_next_char(typed.c_str()) != end)
        return typed;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // "e" (U+0065) with U+0301 composes to U+00E9; "x" with the same mark gives a negative value,
    // which also stands for a failed ICU lookup.
    UChar32 composed = U_SUCCESS(status) ? nfc->composePair(UChar32(base), UChar32(mark)) : -1;
    if (composed < 0)
        return typed;
    char utf8[8] = {};
    int length = g_unichar_to_utf8(gunichar(composed), utf8);
    return std::string(utf8, size_t(length));
}

void KeyBindingHistory::record(uint32_t keycode, uint32_t since, const Keyvals& keyvals) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Binding>& bindings = keys_[keycode];
    // Appending keeps each key's bindings from oldest to newest, which keyvalAt relies on; its
    // last entry is the binding now. The 65th pushes out the first.
    bindings.push_back(Binding{since, keyvals});
    while (bindings.size() > kKeptBindings)
        bindings.pop_front();
}

void KeyBindingHistory::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.clear();
}

bool KeyBindingHistory::hasBindings(uint32_t keycode) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry in the map is enough, because record never leaves a key with an empty list.
    return keys_.count(keycode) > 0;
}

std::optional<uint32_t> KeyBindingHistory::keyvalAt(uint32_t keycode, uint32_t time,
                                                    uint32_t state) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = keys_.find(keycode);
    if (found == keys_.end() || found->second.empty())
        return std::nullopt;
    // The index follows the order of Keyvals: 0 for none, 1 for Shift, 2 for Caps Lock, 3 for
    // both.
    size_t level = ((state & GDK_SHIFT_MASK) ? 1 : 0) | ((state & GDK_LOCK_MASK) ? 2 : 0);
    const Binding* then = nullptr;
    for (const Binding& binding : found->second) {
        // The server's clock wraps after 49 days: compare by difference.
        int32_t after = binding.since == 0 ? -1 : int32_t(binding.since - time);
        // With `since` 5 and `time` 4294967290 the wrapped difference is 11, so the binding came
        // after the press although its number is smaller. The bindings are in order, so the first
        // later one ends the search.
        if (after > 0)
            break;
        // Bound, pressed and bound back within one millisecond: the key
        // was pressed while it was bound.
        if (after == 0 && then && then->keyvals[level] != 0 && binding.keyvals[level] == 0)
            continue;
        then = &binding;
    }
    // `then` stays null when every kept binding is later than the press.
    if (!then || then->keyvals[level] == found->second.back().keyvals[level])
        return std::nullopt;
    return then->keyvals[level];
}

} // namespace platform::host
