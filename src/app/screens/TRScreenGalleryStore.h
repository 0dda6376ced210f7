#pragma once

#include <string>

// Whether the shared store is one the gallery made: an existing store
// counts only when it lies in a gallery home; without one a store is built
// in a fresh temporary home named with homePrefix. A person's own store is
// never written by a picture. Callers keep the answer for the process.
bool TRScreenGalleryStoreIsOurs(const std::string& homePrefix);
