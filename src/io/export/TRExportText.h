#pragma once

#include <string>
#include <string_view>

// Texts of the store may hold bytes that are not UTF-8 (a title written by
// an older or foreign writer); one such byte makes a whole XML or CSV file
// unreadable to other programs. Every text export passes what it writes
// through here: valid UTF-8 unchanged, each ill-formed part of a sequence
// replaced by one U+FFFD, as common decoders replace them.
std::string TRExportTextWithInvalidUTF8Replaced(std::string_view text);

// Appends the text so replaced to the buffer; cheap when the text is valid,
// which it nearly always is.
void TRExportTextAppendReplacingInvalidUTF8(std::string& buffer, std::string_view text);
