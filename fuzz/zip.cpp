// Zip archives: the bytes are written to a file, opened, listed, each entry
// read into memory, the whole archive and single entries extracted, and the
// file inflated as gzip. Oracles: no entry gives more bytes than the
// archive's directory states for it (or for any entry: names are matched
// as the reader matches them, letter case aside); extraction writes
// nothing outside its folder and makes no links, checked by extracting into
// a folder deep inside a fresh parent that must hold nothing else; an
// extraction that succeeds leaves every file entry in place.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "FuzzSupport.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipArchive.h"

using namespace tervio::fuzz;
namespace fs = std::filesystem;

namespace {

// Archives whose directory claims more than this are not read or
// extracted: honest large entries are no fault, only a liar is.
constexpr uint64_t kMaxClaimed = 64ull << 20;
constexpr int kMaxListed = 2000;

struct Listing {
    std::vector<std::string> names;
    uint64_t largest = 0;
    uint64_t total = 0;
    bool complete = false;
};

// The directory as minizip states it, independently of the archive class.
Listing listEntries(const std::string& path) {
    Listing listing;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return listing;
    int step = unzGoToFirstFile(zip);
    for (int n = 0; step == UNZ_OK && n < kMaxListed; ++n, step = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        listing.names.emplace_back(name, std::min<size_t>(info.size_filename, sizeof name - 1));
        listing.largest = std::max<uint64_t>(listing.largest, info.uncompressed_size);
        listing.total += std::min<uint64_t>(info.uncompressed_size, kMaxClaimed + 1);
    }
    listing.complete = step == UNZ_END_OF_LIST_OF_FILE;
    unzClose(zip);
    return listing;
}

// The tree under `parent` is the chain of folders down to `target` and
// whatever lies inside `target`: plain files and folders only, in all no
// more bytes than the archive claims.
void checkContained(const std::string& parent, const std::string& target, uint64_t claimed) {
    fs::path root = fs::canonical(target);
    uint64_t written = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(parent, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::path path = it->path();
        fs::file_status status = fs::symlink_status(path);
        FUZZ_CHECK(!fs::is_symlink(status));
        FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status));
        std::string text = path.string();
        bool onChain = target.starts_with(text) && target[text.size()] == '/';
        bool inside = text == target || text.starts_with(target + "/");
        FUZZ_CHECK(onChain || inside);
        if (inside)
            FUZZ_CHECK(fs::canonical(path).string().starts_with(root.string()));
        if (fs::is_regular_file(status))
            written += fs::file_size(path);
    }
    FUZZ_CHECK(!ec);
    FUZZ_CHECK(written <= claimed);
}

void readEntries(KSZipArchive& archive, const Listing& listing) {
    uint64_t total = 0;
    archive.getAllFilesUncompressedSizeTo(&total);
    // The sizes listed state no more than the directory does.
    for (const auto& entry : archive.entryNamesAndSizes())
        FUZZ_CHECK(entry.second <= listing.largest);
    for (const auto& name : listing.names) {
        KSError error;
        auto data = archive.dataOfUnzipFileAtPath(name, &error);
        if (data)
            FUZZ_CHECK(data->size() <= listing.largest);
    }
}

// After an extraction that answered success every file entry the archive
// lists lies as a plain file where its name puts it: a later entry may not
// have taken away an earlier one.
void checkAllExtracted(const std::string& target, const Listing& listing) {
    for (const auto& name : listing.names) {
        if (name.empty() || name.back() == '/' || name.find('\\') != std::string::npos ||
            !KSString::isValidUTF8(name))
            continue;
        auto path = KSZipArchive::targetPathOfEntryName(target, name);
        if (path)
            FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(*path)));
    }
}

void extractAll(KSZipArchive& archive, const Listing& listing) {
    std::string parent = freshFolder();
    std::string target = parent + "/a/b/c/out";
    KSError error;
    if (archive.unzipToDirectoryAtPathOnProgressQuit(target, nullptr, nullptr, &error))
        checkAllExtracted(target, listing);
    checkContained(parent, target, listing.total);
    removeTree(parent);
}

void extractSingly(KSZipArchive& archive, const Listing& listing) {
    std::string parent = freshFolder();
    std::string target = parent + "/a/b/c/out";
    fs::create_directories(target);
    uint64_t claimed = 0;
    for (size_t i = 0; i < listing.names.size() && i < 8; ++i) {
        KSError error;
        claimed += listing.largest;
        archive.unzipFileAtPathToDirectoryAtPathOnProgressQuit(listing.names[i], target, nullptr,
                                                               nullptr, &error);
    }
    checkContained(parent, target, claimed);
    removeTree(parent);
}

void inflateAsGZip(const std::string& path) {
    std::string parent = freshFolder();
    KSError error;
    KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(path, parent + "/out/file",
                                                                  nullptr, nullptr, &error);
    removeTree(parent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = writeScratchFile("input.zip", data, size);
    Listing listing = listEntries(path);
    inflateAsGZip(path);
    if (!listing.complete || listing.total > kMaxClaimed)
        return 0;

    std::string password = size % 3 == 0 ? "pw" : "";
    KSError error;
    auto archive = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path, password,
                                                                                size % 2, &error);
    if (!archive)
        return 0;
    readEntries(*archive, listing);
    extractAll(*archive, listing);
    extractSingly(*archive, listing);
    archive->close();
    return 0;
}
