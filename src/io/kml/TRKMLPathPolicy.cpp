#include "io/kml/TRKMLPathPolicy.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/image/KSImageCodec.h"

namespace fs = std::filesystem;

namespace {

// A name with a NUL byte would be cut short by the system calls and so name
// another file than the one written in the document.
bool hasNUL(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

std::optional<fs::path> resolvedPath(const std::string& path) {
    if (path.empty() || hasNUL(path))
        return std::nullopt;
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
    if (href.empty() || folder.empty() || href.find("://") != std::string_view::npos ||
        hasNUL(href))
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

namespace {

uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// "BM" alone starts many text files; a bitmap also has its reserved bytes
// zero and one of the known info header sizes.
bool isBitmapHead(const uint8_t* head, size_t length) {
    if (length < 18 || head[0] != 'B' || head[1] != 'M' || littleEndian32(head + 6) != 0)
        return false;
    constexpr uint32_t kInfoHeaderSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
    return std::ranges::find(kInfoHeaderSizes, littleEndian32(head + 14)) !=
           std::end(kInfoHeaderSizes);
}

// "ftyp" opens videos too; only the still-image brands of HEIF and AVIF are
// pictures.
bool isHEIFHead(const uint8_t* head, size_t length) {
    if (length < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    std::string_view brand(reinterpret_cast<const char*>(head + 8), 4);
    for (std::string_view image : {"heic", "heix", "heim", "heis", "mif1", "avif"})
        if (brand == image)
            return true;
    return false;
}

} // namespace

bool TRKMLPathPolicy::isImageFileAtPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    uint8_t head[32] = {};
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
    return startsWith("GIF87a") || startsWith("GIF89a") || isBitmapHead(head, length) ||
           startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4)) ||
           (startsWith("RIFF") && startsWith("WEBP", 8)) || isHEIFHead(head, length);
}
