#include "io/kml/TRKMLPathPolicy.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/image/KSImageCodec.h"

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resolvedPath(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return resolved;
}

bool isInside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

} // namespace

void TRKMLPathPolicy::addAllowedRoot(const std::string& folder) {
    auto resolved = resolvedPath(folder);
    std::error_code ec;
    if (!resolved || !fs::is_directory(*resolved, ec))
        return;
    std::string root = resolved->string();
    for (const auto& known : roots_)
        if (known == root)
            return;
    roots_.push_back(std::move(root));
}

bool TRKMLPathPolicy::isPathInsideAllowedRoots(const std::string& path) const {
    auto resolved = resolvedPath(path);
    if (!resolved)
        return false;
    for (const auto& root : roots_)
        if (isInside(*resolved, fs::path(root)))
            return true;
    return false;
}

std::optional<std::string>
TRKMLPathPolicy::regularFileOfHrefInFolder(std::string_view href, const std::string& folder) const {
    if (href.empty() || folder.empty() || href.find("://") != std::string_view::npos)
        return std::nullopt;
    // Joined as text, so an absolute href stays below the folder, as a
    // relative name would.
    std::string joined = folder;
    if (joined.back() != '/')
        joined += '/';
    joined.append(href);
    auto resolved = resolvedPath(joined);
    std::error_code ec;
    if (!resolved || !fs::is_regular_file(*resolved, ec))
        return std::nullopt;
    for (const auto& root : roots_)
        if (isInside(*resolved, fs::path(root)))
            return resolved->string();
    return std::nullopt;
}

bool TRKMLPathPolicy::isImageFileAtPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    uint8_t head[16] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    auto length = static_cast<size_t>(in.gcount());
    if (KSImageCodecFormatOfBytes(head, length) != KSImageCodecFormat::Unknown)
        return true;
    auto startsWith = [&](std::string_view magic, size_t offset = 0) {
        return length >= offset + magic.size() &&
               std::equal(magic.begin(), magic.end(), head + offset,
                          [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    };
    // Icons and photos in the wild also come as GIF, BMP, TIFF, WebP and HEIF.
    return startsWith("GIF87a") || startsWith("GIF89a") || startsWith("BM") ||
           startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)) ||
           (startsWith("RIFF") && startsWith("WEBP", 8)) || startsWith("ftyp", 4);
}
