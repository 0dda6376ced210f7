#pragma once

#include <cstdint>

// The packed 32-bit colour of the item model: red, green and blue bytes and
// an alpha byte in percent (0 to 100). An alpha byte of 0xFF means "no
// colour" (the item keeps its own or default colours); KSColorNone is the
// one no-colour value functions answer.
using KSColor = uint32_t;

inline constexpr KSColor KSColorNone = 0xFFFFFFFF;
