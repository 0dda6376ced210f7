#pragma once

#include <cstdint>

// The packed 32-bit colour of the item model: red, green and blue bytes and
// an alpha byte in percent. KSColorNone, all bits set, is the no-colour
// value: what a NULL colour column reads as, and the default of the colour
// readers.
using KSColor = uint32_t;

inline constexpr KSColor KSColorNone = 0xFFFFFFFF;
