#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <gdk/gdk.h>

#include "host/HostKeys.h"

using namespace platform;
using namespace platform::host;

namespace {

TEST(HostKeys, KeysBecomeCommandInputs) {
    const std::pair<uint32_t, std::optional<std::string>> cases[] = {
        {GDK_KEY_t, "t"},
        {GDK_KEY_T, "T"},
        {GDK_KEY_udiaeresis, "ü"},
        {GDK_KEY_ssharp, "ß"},
        {GDK_KEY_5, "5"},
        {GDK_KEY_KP_5, "5"},
        {GDK_KEY_space, " "},
        {GDK_KEY_Return, "\r"},
        {GDK_KEY_KP_Enter, "\r"},
        {GDK_KEY_Tab, "\t"},
        {GDK_KEY_ISO_Left_Tab, "\t"},
        {GDK_KEY_BackSpace, "\b"},
        {GDK_KEY_Escape, "\x1b"},
        {GDK_KEY_Up, "UpArrow"},
        {GDK_KEY_KP_Left, "LeftArrow"},
        {GDK_KEY_Right, "RightArrow"},
        {GDK_KEY_Down, "DownArrow"},
        // Keys that are only modifiers or type nothing.
        {GDK_KEY_Shift_L, std::nullopt},
        {GDK_KEY_Control_R, std::nullopt},
        {GDK_KEY_F5, std::nullopt},
        {GDK_KEY_Delete, std::nullopt},
    };
    for (const auto& [keyval, input] : cases)
        EXPECT_EQ(input, keyCommandInputOfKeyval(keyval)) << gdk_keyval_name(keyval);
}

TEST(HostKeys, ModifiersAndTyping) {
    struct Case {
        uint32_t keyval;
        uint32_t state;
        uint64_t flags;
        bool typing;
    };
    const Case cases[] = {
        {GDK_KEY_t, 0, KeyModifierNone, true},
        {GDK_KEY_T, GDK_SHIFT_MASK, KeyModifierShift, true},
        {GDK_KEY_T, GDK_LOCK_MASK, KeyModifierAlphaShift, true},
        {GDK_KEY_a, GDK_CONTROL_MASK, KeyModifierControl, false},
        {GDK_KEY_a, GDK_ALT_MASK, KeyModifierAlternate, false},
        {GDK_KEY_a, GDK_SUPER_MASK, KeyModifierCommand, false},
        {GDK_KEY_a, GDK_META_MASK, KeyModifierCommand, false},
        {GDK_KEY_V, GDK_CONTROL_MASK | GDK_SHIFT_MASK, KeyModifierControl | KeyModifierShift,
         false},
        {GDK_KEY_Return, 0, KeyModifierNone, false},
        {GDK_KEY_BackSpace, 0, KeyModifierNone, false},
        {GDK_KEY_Left, GDK_SHIFT_MASK, KeyModifierShift, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.flags, keyModifierFlagsOfState(c.state)) << gdk_keyval_name(c.keyval);
        EXPECT_EQ(c.typing, isTypingKey(c.keyval, c.state)) << gdk_keyval_name(c.keyval);
    }
}

TEST(HostKeys, PlainLettersReachCommandsDeclaredInCapitals) {
    const KeyCommand t =
        KeyCommand::keyCommandWithInputModifierFlagsAction("T", KeyModifierNone, "handle");
    const KeyCommand controlS =
        KeyCommand::keyCommandWithInputModifierFlagsAction("s", KeyModifierControl, "save");
    struct Case {
        std::string input;
        uint64_t flags;
        const KeyCommand* command;
        bool matches;
    };
    const Case cases[] = {
        {"t", KeyModifierNone, &t, true},
        {"T", KeyModifierNone, &t, true},
        // Caps Lock does not change the command.
        {"T", KeyModifierAlphaShift, &t, true},
        // Shift or Control make another command.
        {"T", KeyModifierShift, &t, false},
        {"t", KeyModifierControl, &t, false},
        {"u", KeyModifierNone, &t, false},
        {"s", KeyModifierControl, &controlS, true},
        {"s", KeyModifierNone, &controlS, false},
    };
    for (const Case& c : cases) {
        bool matched = false;
        for (const std::string& candidate : keyCommandInputCandidates(c.input, c.flags))
            matched = matched || keyCommandMatches(*c.command, candidate, c.flags);
        EXPECT_EQ(c.matches, matched) << c.input << " " << c.flags << " " << c.command->input;
    }
}

TEST(HostKeys, InputMethodCursorInTextUnits) {
    const std::tuple<std::string, int64_t, int64_t> cases[] = {
        {"Grüße", 5, 5},
        {"Grüße", 3, 3},
        {"a😀b", 2, 3}, // the emoji is two units
        {"a😀b", 3, 4},
        {"日本", 1, 1},
        {"abc", 10, 3}, // past the end: the whole text
        {"", 1, 0},
        {std::string("a\xff"
                     "b"),
         3, 1}, // stops at a broken byte
    };
    for (const auto& [text, characters, units] : cases)
        EXPECT_EQ(units, utf16LengthOfPrefix(text, characters)) << text << " " << characters;
}

// The character after a dead key that went past the input method: the
// letter it composes to, else the character alone.
TEST(HostKeys, DeadKeyAndTheNextCharacter) {
    const std::tuple<uint32_t, std::string, std::string> cases[] = {
        {GDK_KEY_dead_acute, "e", "é"},
        {GDK_KEY_dead_acute, "E", "É"},
        {GDK_KEY_dead_grave, "a", "à"},
        {GDK_KEY_dead_circumflex, "o", "ô"},
        {GDK_KEY_dead_diaeresis, "u", "ü"},
        {GDK_KEY_dead_tilde, "n", "ñ"},
        {GDK_KEY_dead_caron, "s", "š"},
        {GDK_KEY_dead_cedilla, "c", "ç"},
        {GDK_KEY_dead_abovering, "a", "å"},
        {GDK_KEY_dead_ogonek, "a", "ą"},
        {GDK_KEY_dead_acute, "q", "q"}, // no such letter
        {GDK_KEY_dead_acute, "", ""},
        {GDK_KEY_dead_acute, "ab", "ab"}, // one character only
        {GDK_KEY_a, "e", "e"},            // not a dead key
        {0, "e", "e"},
    };
    for (const auto& [dead, typed, text] : cases)
        EXPECT_EQ(text, textAfterDeadKey(dead, typed)) << dead << " " << typed;
    EXPECT_EQ(0x0301u, combiningMarkOfDeadKey(GDK_KEY_dead_acute));
    EXPECT_EQ(0u, combiningMarkOfDeadKey(GDK_KEY_acute));
}

// A spare key bound for a moment to each character typed: a key read late
// gives what it was bound to when pressed. The times are the server's
// milliseconds; 0 the binding before any change was seen.
TEST(HostKeys, KeyReadAsItWasBoundWhenPressed) {
    using Keyvals = KeyBindingHistory::Keyvals;
    const Keyvals none{0, 0, 0, 0};
    const Keyvals eacute{GDK_KEY_eacute, GDK_KEY_Eacute, GDK_KEY_Eacute, GDK_KEY_eacute};
    const Keyvals agrave{GDK_KEY_agrave, GDK_KEY_Agrave, GDK_KEY_Agrave, GDK_KEY_agrave};
    KeyBindingHistory history;
    history.record(255, 0, none);
    history.record(255, 1000, eacute);
    history.record(255, 1040, none);
    history.record(255, 1080, agrave);
    history.record(255, 1120, none);
    // Bound, pressed and bound back within one millisecond.
    history.record(255, 2000, eacute);
    history.record(255, 2000, none);
    struct Case {
        uint32_t keycode;
        uint32_t time;
        uint32_t state;
        std::optional<uint32_t> keyval;
    };
    const Case cases[] = {
        {255, 1000, 0, GDK_KEY_eacute}, // pressed in the millisecond it was bound
        {255, 1020, 0, GDK_KEY_eacute},
        {255, 1020, GDK_SHIFT_MASK, GDK_KEY_Eacute},
        {255, 1020, GDK_LOCK_MASK, GDK_KEY_Eacute},
        {255, 1020, GDK_SHIFT_MASK | GDK_LOCK_MASK, GDK_KEY_eacute},
        {255, 1020, GDK_CONTROL_MASK, GDK_KEY_eacute},
        {255, 1100, 0, GDK_KEY_agrave},
        {255, 2000, 0, GDK_KEY_eacute},
        // Unbound then as now: what the toolkit reads holds.
        {255, 1060, 0, std::nullopt},
        {255, 500, 0, std::nullopt},
        {255, 3000, 0, std::nullopt},
        // A key never bound anew.
        {38, 1020, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.keyval, history.keyvalAt(c.keycode, c.time, c.state))
            << c.keycode << " at " << c.time << " state " << c.state;
    // The server's clock wrapped between binding and press.
    KeyBindingHistory wrapped;
    wrapped.record(200, 0, none);
    wrapped.record(200, 0xFFFFFFF0u, eacute);
    wrapped.record(200, 30, none);
    EXPECT_EQ(std::optional<uint32_t>(GDK_KEY_eacute), wrapped.keyvalAt(200, 5, 0));
    EXPECT_EQ(std::nullopt, wrapped.keyvalAt(200, 40, 0));
    EXPECT_TRUE(history.hasBindings(255));
    EXPECT_FALSE(history.hasBindings(38));
    // Another layout: keys read as they are bound now.
    history.clear();
    EXPECT_FALSE(history.hasBindings(255));
    EXPECT_EQ(std::nullopt, history.keyvalAt(255, 1020, 0));
}

} // namespace
#endif
