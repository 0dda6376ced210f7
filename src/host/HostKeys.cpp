#include "host/HostKeys.h"

#include <gdk/gdk.h>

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
    gunichar c = gdk_keyval_to_unicode(keyval);
    if (c == 0 || g_unichar_iscntrl(c))
        return std::nullopt;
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
    if (state & (GDK_SUPER_MASK | GDK_META_MASK))
        flags |= KeyModifierCommand;
    if (state & GDK_LOCK_MASK)
        flags |= KeyModifierAlphaShift;
    return flags;
}

bool isTypingKey(uint32_t keyval, uint32_t state) {
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK))
        return false;
    gunichar c = gdk_keyval_to_unicode(keyval);
    return c != 0 && !g_unichar_iscntrl(c);
}

std::vector<std::string> keyCommandInputCandidates(const std::string& input, uint64_t flags) {
    std::vector<std::string> candidates{input};
    if (input.size() == 1 && input[0] >= 'a' && input[0] <= 'z' && !(flags & KeyModifierShift))
        candidates.push_back(std::string(1, char(input[0] - 'a' + 'A')));
    return candidates;
}

bool keyCommandMatches(const KeyCommand& command, const std::string& input, uint64_t flags) {
    const uint64_t ignored = KeyModifierAlphaShift | KeyModifierNumericPad;
    return command.input == input && (command.modifierFlags & ~ignored) == (flags & ~ignored);
}

int64_t utf16LengthOfPrefix(const std::string& utf8, int64_t characters) {
    int64_t units = 0;
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    for (int64_t i = 0; i < characters && p < end; ++i) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == gunichar(-1) || c == gunichar(-2))
            break;
        units += c > 0xFFFF ? 2 : 1;
        p = g_utf8_next_char(p);
    }
    return units;
}

} // namespace platform::host
