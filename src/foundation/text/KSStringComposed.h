#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/KSStringCore.h"

namespace KSString {

// The units of the user-perceived character (a letter with its combining
// marks, a surrogate pair, an emoji sequence) that holds the unit at the
// index; an index past the end raises KSOutOfBoundsAccessException.
KSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view s, uint64_t index);

} // namespace KSString
