/*
 * Makes a uniquely named folder, points TERVIO_HOME at it, and puts the earlier value back in the
 * destructor. When no folder can be made, folder_ stays empty and neither end touches the
 * environment.
 */
#include "app/screens/TRScreenGalleryTemporaryHome.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

TRScreenGalleryTemporaryHome::TRScreenGalleryTemporaryHome(const std::string& prefix) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "XXXXXX")).string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data()))
        return;
    folder_ = folder.data();
    static std::vector<std::string>* made = new std::vector<std::string>; // whole process
    // The list is empty only before the first folder, so one exit handler serves them all; the
    // list is not freed, so the handler can still read it.
    if (made->empty())
        std::atexit([] {
            for (const auto& path : *made) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        });
    made->push_back(folder_);
    if (const char* previous = std::getenv("TERVIO_HOME"))
        saved_ = previous;
    setenv("TERVIO_HOME", folder_.c_str(), 1);
}

TRScreenGalleryTemporaryHome::~TRScreenGalleryTemporaryHome() {
    if (folder_.empty())
        return;
    if (saved_)
        setenv("TERVIO_HOME", saved_->c_str(), 1);
    else
        unsetenv("TERVIO_HOME");
}
