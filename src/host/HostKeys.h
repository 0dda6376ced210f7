#pragma once

#include <cstdint>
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

} // namespace platform::host
