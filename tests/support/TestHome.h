#pragma once

#include <string>

namespace tervio::test {

// The fresh home folder (TERVIO_HOME) of the running test; removed after it.
std::string testHome();

// Reads a whole file as text ("" when it cannot be read).
std::string readFile(const std::string& path);

} // namespace tervio::test
