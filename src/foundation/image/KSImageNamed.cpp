/*
 * Finds a PNG in the bundle folder by name, decodes it to RGBA and keeps it in a cache for the
 * whole process. KSImageNamed checks the name, looks in the cache and only then has loadNamed try
 * the candidate files. The scale found in the file name becomes the scale of the image.
 */
#include "foundation/image/KSImageNamed.h"

#include <cmath>
#include <map>
#include <mutex>
#include <png.h>
#include <sys/stat.h>
#include <vector>

#include "platform/Paths.h"
#include "platform/Screen.h"

namespace {

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Bundle images are the program's own PNG files; libpng's simplified
// reader is enough for them.
std::shared_ptr<KSImage> readPNG(const std::string& path, double scale) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return nullptr;
    // Must be set between the two read calls: the first fills in the file's own format, and the
    // second converts to the one set here, four bytes a pixel.
    png.format = PNG_FORMAT_RGBA;
    // The upper bound limits the buffer below to 8192 * 8192 * 4 bytes, 256 MiB.
    if (png.width == 0 || png.height == 0 || png.width > 8192 || png.height > 8192) {
        png_image_free(&png);
        return nullptr;
    }
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return nullptr;
    }
    return std::make_shared<KSImage>(png.width, png.height, std::move(rgba), scale);
}

std::shared_ptr<KSImage> loadNamed(const std::string& name) {
    std::string base = platform::paths::join(platform::paths::bundle(), name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
        std::string stem = base.substr(0, base.size() - 4);
        // With an explicit ".png" the order is fixed, 3 before 2 before the plain file, whatever
        // the screen's scale.
        for (int s : {3, 2}) {
            std::string candidate = stem + "@" + std::to_string(s) + "x.png";
            if (isFile(candidate))
                return readPNG(candidate, s);
        }
        return isFile(base) ? readPNG(base, 1) : nullptr;
    }
    // A screen of scale 2 gives the order 2, 3, 1.
    int screen = int(std::lround(platform::mainScreenScale()));
    std::vector<int> scales{screen};
    for (int s : {3, 2, 1})
        if (s != screen)
            scales.push_back(s);
    for (int s : scales) {
        std::string candidate = s == 1 ? base + ".png" : base + "@" + std::to_string(s) + "x.png";
        if (isFile(candidate))
            return readPNG(candidate, s);
    }
    return nullptr;
}

} // namespace

std::shared_ptr<KSImage> KSImageNamed(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos || name.front() == '/')
        return nullptr;
    static std::mutex lock;
    static auto* cache = new std::map<std::string, std::shared_ptr<KSImage>>();
    // Held while loading too, so threads asking for the same name decode it once.
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache->find(name);
    if (found != cache->end())
        return found->second;
    auto image = loadNamed(name);
    // Misses are not kept, so each later ask searches the files again.
    if (image)
        (*cache)[name] = image;
    return image;
}

bool KSImageIsResourceName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // The slash is refused here, although KSImageNamed accepts it inside a name.
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}
