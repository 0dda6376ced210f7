#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The stored text of a text array property: its elements joined by ",",
// each with "," escaped. Blanks and line breaks in front of a piece are not
// part of it.

// The piece at the index as stored (its escape kept); nothing when the text
// has fewer separators or the piece is empty.
std::optional<std::string> TRPropertyArrayElementAtIndex(std::string_view text, int64_t index);

// Every piece, unescaped; an empty piece gives an empty text, so the list
// is never empty.
std::vector<std::string> TRPropertyArrayElementsOfText(std::string_view text);
