#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tervio::test {

// The folder where tests keep pictures for a person to look at:
// TERVIO_SCREENSHOTS, else "tervio-screenshots" in the temporary folder;
// made when it is missing.
inline std::filesystem::path screenshotFolder() {
    const char* dir = std::getenv("TERVIO_SCREENSHOTS");
    const std::filesystem::path folder =
        dir ? std::filesystem::path(dir)
            : std::filesystem::temp_directory_path() / "tervio-screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

// Keeps a copy of the picture under the name in that folder; a copy that
// fails costs the test nothing.
inline void keepScreenshot(const std::string& picture, const std::string& keptName) {
    std::error_code ignored;
    std::filesystem::copy_file(picture, screenshotFolder() / keptName,
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

} // namespace tervio::test
