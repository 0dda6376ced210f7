#pragma once

#include <string>

// A text of the common library's string table: table "ksstring" of the
// resource bundle "libKSResources" inside the main bundle. Answers the key
// itself when the bundle or the key is missing.
std::string KSLibraryLocalizedString(const std::string& key);
