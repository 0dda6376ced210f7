#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The answer for a path whose extension is missing or unknown.
extern const char* const KSMIMETypeDefault; // "application/octet-stream"

// The MIME type of a file from its path extension (the text after the last
// dot of the last path component, any letter case).
std::string KSMIMETypeOfPath(std::string_view path);

// The number of extensions in the table.
uint64_t KSMIMETypeTableCount();
