#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/Touch.h"

// How desktop key presses (the toolkit's key values and modifier state)
// become the view layer's key command inputs and modifier flags.
namespace platform::host {

// Inputs of keys that type nothing.
inline constexpr const char* kKeyInputUpArrow = "UpArrow";
inline constexpr const char* kKeyInputDownArrow = "DownArrow";
inline constexpr const char* kKeyInputLeftArrow = "LeftArrow";
inline constexpr const char* kKeyInputRightArrow = "RightArrow";
inline constexpr const char* kKeyInputEscape = "\x1b";

// The input a key command names for the key: its character ("t", "T",
// "\r" for Return, "\t", "\b" for BackSpace, "\x1b"), an arrow's name; none
// for keys that are only modifiers or otherwise have no input.
std::optional<std::string> keyCommandInputOfKeyval(uint32_t keyval);
// Shift, Control, Alt (Alternate), Super or Meta (Command), Caps Lock
// (AlphaShift).
uint64_t keyModifierFlagsOfState(uint32_t state);
// A key that types its character: it has one and neither Control, Alt,
// Super nor Meta is held.
bool isTypingKey(uint32_t keyval, uint32_t state);
// The inputs tried in turn: the key's own, then for a plain lower-case
// letter its capital, as commands are declared in capitals.
std::vector<std::string> keyCommandInputCandidates(const std::string& input, uint64_t flags);
// Caps Lock and the keypad do not change which command a key means.
bool keyCommandMatches(const KeyCommand& command, const std::string& input, uint64_t flags);

// UTF-16 units of the first `characters` characters of UTF-8 text (an
// input method counts characters, the text input counts units).
int64_t utf16LengthOfPrefix(const std::string& utf8, int64_t characters);

// A dead key's combining mark (U+0301 for dead_acute); 0 for other keys.
uint32_t combiningMarkOfDeadKey(uint32_t keyval);
// The text a dead key and the character typed after it make: the one
// character they compose to ("é" of dead_acute and "e"), else the character
// alone, as no such letter exists.
std::string textAfterDeadKey(uint32_t deadKeyval, const std::string& typed);

// What keys were bound to and since when (the server's milliseconds). An
// input tool types a character the layout lacks by binding it to a spare
// key for a moment; key events carry only the key, so one read after the
// key was bound anew would give the new binding's character, or none.
// Filled by one thread, read by another.
class KeyBindingHistory {
public:
    // A key's keyvals with no modifier, Shift, Caps Lock, Shift and Caps Lock.
    using Keyvals = std::array<uint32_t, 4>;

    // The key bound to `keyvals` from `since` on; `since` 0 for how it was
    // bound before any change was seen. Changes come in the order made.
    void record(uint32_t keycode, uint32_t since, const Keyvals& keyvals);
    // Layouts changed: every key is read as it is bound now.
    void clear();
    // Whether the key's binding was seen to change.
    bool hasBindings(uint32_t keycode) const;
    // The keyval the key gave at `time` with the toolkit's modifier state
    // (its Shift and Caps Lock), where that differs from what it gives now;
    // none where the key's binding then is its binding now, or is not known.
    std::optional<uint32_t> keyvalAt(uint32_t keycode, uint32_t time, uint32_t state) const;

private:
    struct Binding {
        uint32_t since = 0;
        Keyvals keyvals{};
    };
    // A spare key is bound anew for every character typed on it: the
    // bindings of the last seconds are enough.
    static constexpr size_t kKeptBindings = 64;

    mutable std::mutex mutex_;
    std::map<uint32_t, std::deque<Binding>> keys_;
};

} // namespace platform::host
