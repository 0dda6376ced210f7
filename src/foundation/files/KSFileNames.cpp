// The chunked copy, safe and unique file names, backup exclusion.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "platform/FileHandle.h"

using namespace ks_files;

namespace {

constexpr uint64_t kSmallChunkLength = 131072;
constexpr uint64_t kLargeChunkLength = 1048576;
constexpr uint64_t kLargeFileSize = 0x5DF00000;

uint64_t chunkLengthForSize(uint64_t size) {
    if (size >= 1 && size < kSmallChunkLength)
        return size;
    return size > kLargeFileSize ? kLargeChunkLength : kSmallChunkLength;
}

// The copy loop proper: source into the open temporary file. Answers false
// with the error filled on a read or write failure; a cancel is told by the
// caller through its flag.
bool copyChunks(platform::FileHandle& in, int out, uint64_t size, uint64_t chunkLength,
                const KSQuitFlag* quit, const KSProgressBlock& progress, uint64_t* total,
                const std::string& source, const std::string& target, KSError* error) {
    float lastRate = 0;
    auto report = [&] {
        float rate = float(double(*total) / double(size));
        if (rate - lastRate > 0.01f) {
            lastRate = rate;
            if (progress)
                progress(rate);
        }
    };
    // The kernel copies between the two files without a round trip through
    // our buffer; a file system that cannot (another device, an old kernel)
    // answers at the first call and the copy reads and writes instead.
    while (!KSQuitRequested(quit)) {
        ssize_t n =
            ::copy_file_range(in.fileDescriptor(), nullptr, out, nullptr, size_t(chunkLength), 0);
        if (n < 0 && *total == 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;
        if (n < 0) {
            KSSetError(error, KSFileSystemError(errno, target));
            KSLogError("Can not write file %@ for copying.", target);
            return false;
        }
        if (n == 0)
            return true;
        *total += uint64_t(n);
        report();
    }
    if (*total > 0 || KSQuitRequested(quit))
        return true;
    std::vector<uint8_t> chunk(chunkLength);
    while (!KSQuitRequested(quit)) {
        int64_t n = in.readBytes(chunk.data(), chunkLength);
        if (n < 0) {
            KSSetError(error, KSFileSystemError(errno, source));
            KSLogError("Can not read file %@ for copying.", source);
            return false;
        }
        *total += uint64_t(n);
        if (n > 0) {
            if (!platform::writeAllBytes(out, chunk.data(), size_t(n))) {
                KSSetError(error, KSFileSystemError(errno, target));
                KSLogError("Can not write file %@ for copying.", target);
                return false;
            }
            report();
        }
        // readBytes fills the whole chunk unless the file has ended.
        if (uint64_t(n) < chunkLength)
            break;
    }
    return true;
}

} // namespace

bool KSFileCopyWithProgress(const std::string& source, const std::string& target,
                            const KSQuitFlag* quit, KSError* error,
                            const KSProgressBlock& progress) {
    if (!KSRegularFileExistAtPath(source)) {
        KSLogError("Copy not existing file: %@.", source);
        KSSetError(error, KSFileUtilitiesError(KSFileErrorSourceNotExist));
        return false;
    }
    if (!KSItemExistAtPath(target) && !KSFileCreateDirectoryAtPath(parentPath(target), error))
        return false;
    // The copy grows in a hidden sibling and replaces the target only when
    // complete: the old target survives a failure or a cancel.
    std::string temp = hiddenSiblingPath(target, "copy");
    int out = createExclusiveFile(temp);
    if (out < 0) {
        KSLogError("Can not create temp file for file: %@.", lastComponent(target));
        KSSetError(error, KSFileUtilitiesError(KSFileErrorCreateFailed));
        return false;
    }
    auto discard = [&] {
        if (out >= 0)
            ::close(out);
        out = -1;
        ::unlink(temp.c_str());
        return false;
    };
    uint64_t size = KSFileSizeAtPath(source);
    uint64_t total = 0;
    if (size > 0) {
        if (KSQuitRequested(quit))
            return discard();
        auto in = KSFileHandleForReadingAtPath(source, error);
        if (!in)
            return discard();
        if (!copyChunks(*in, out, size, chunkLengthForSize(size), quit, progress, &total, source,
                        target, error))
            return discard();
    }
    if (KSQuitRequested(quit))
        return discard();
    if (::close(out) != 0) {
        out = -1;
        KSSetError(error, KSFileSystemError(errno, target));
        KSLogError("Can not write file %@ for copying.", target);
        return discard();
    }
    out = -1;
    if (total != size) {
        // The source changed while it was copied: the copy is not the file.
        KSLogError("Copied %llu bytes of %llu from %@.", total, size, source);
        KSSetError(error, KSFileSystemError(EIO, source));
        return discard();
    }
    int err = 0;
    ReplaceStep step = replaceItem(temp, target, &err);
    if (step != ReplaceStep::Done) {
        // A target that cannot be replaced answers false without an error.
        if (step == ReplaceStep::RemovingOld) {
            KSLogError("Can not remove existing temp file: %@.", lastComponent(target));
        } else {
            KSLogError("Can not copy file from %@ to %@", source, target);
            KSSetError(error, KSFileSystemError(err, target));
        }
        return discard();
    }
    if (progress)
        progress(1.0f);
    return true;
}

namespace {

bool allowedNameByte(unsigned char c, bool avoidReserved) {
    if (c >= 0x80)
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    if (c != 0 && std::strchr("~`!@#$%^&()_+-=;',.[]{}", c))
        return true;
    return !avoidReserved && (c == '<' || c == '>');
}

// "^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\.[^.]*)$" -> "$1_$2": a reserved
// device name with one extension gets an underscore after the device name.
std::string escapeReservedDeviceName(const std::string& name) {
    size_t deviceLength = 0;
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (name.compare(0, 3, device) == 0)
            deviceLength = 3;
    if (deviceLength == 0 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
        name.size() > 3 && name[3] >= '1' && name[3] <= '9')
        deviceLength = 4;
    if (deviceLength == 0 || name.size() <= deviceLength || name[deviceLength] != '.')
        return name;
    if (name.find('.', deviceLength + 1) != std::string::npos)
        return name;
    return name.substr(0, deviceLength) + "_" + name.substr(deviceLength);
}

std::string trimBlanksAndDots(const std::string& s) {
    size_t begin = s.find_first_not_of(" .");
    if (begin == std::string::npos)
        return "";
    size_t end = s.find_last_not_of(" .");
    return s.substr(begin, end - begin + 1);
}

// A name longer than a file system takes (255 bytes) makes every write
// fail: the stem is cut at a whole UTF-8 character, leaving room for the
// "(n)" a unique-name search adds, and a short extension is kept. A name
// the file system takes stays as it is.
constexpr size_t kFileSystemMaxNameBytes = 255;
constexpr size_t kSafeFileNameMaxBytes = 240;
constexpr size_t kSafeFileNameMaxExtensionBytes = 16;

std::string limitNameLength(const std::string& name) {
    if (name.size() <= kFileSystemMaxNameBytes)
        return name;
    const std::string ext = KSString::pathExtension(name);
    const std::string tail =
        ext.empty() || ext.size() > kSafeFileNameMaxExtensionBytes ? "" : "." + ext;
    size_t keep = kSafeFileNameMaxBytes - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return trimBlanksAndDots(name.substr(0, keep)) + tail;
}

// The candidate names base.ext, base(1).ext, base(2).ext ... until one is
// free in the folder; answers its full path.
std::string firstFreeCandidate(const std::string& folder, const std::string& name) {
    std::string ext = KSString::pathExtension(name);
    std::string base = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
    std::string candidate = KSString::stringByAppendingPathComponent(folder, name);
    for (uint64_t n = 1; KSItemExistAtPath(candidate); ++n) {
        std::string numbered =
            ext.empty() ? KSFormat("%@(%llu)", base, n) : KSFormat("%@(%llu).%@", base, n, ext);
        candidate = KSString::stringByAppendingPathComponent(folder, numbered);
    }
    return candidate;
}

} // namespace

std::string KSFileSafeFileName(std::string_view text, bool avoidReserved) {
    if (text.empty())
        return "untitled";
    std::string name(text);
    for (char& c : name)
        if (!allowedNameByte(static_cast<unsigned char>(c), avoidReserved))
            c = ' ';
    if (avoidReserved)
        name = escapeReservedDeviceName(name);
    name = limitNameLength(trimBlanksAndDots(name));
    return name.empty() ? "untitled" : name;
}

std::optional<std::string> KSFileUniqueNameInDirectory(const std::string& folder,
                                                       std::string_view suggestedName) {
    if (folder.empty()) {
        KSLogError("Can not create new file in nil folder");
        return std::nullopt;
    }
    std::string name = KSFileSafeFileName(suggestedName, true);
    if (!KSDirectoryExistAtPath(folder))
        return name;
    return lastComponent(firstFreeCandidate(folder, name));
}

std::optional<std::string> KSFileAddNewFileInDirectory(const std::string& folder,
                                                       std::string_view suggestedName) {
    if (folder.empty()) {
        KSLogError("Can not create new file in nil folder");
        return std::nullopt;
    }
    std::string name = KSFileSafeFileName(suggestedName, true);
    if (!KSFileCreateDirectoryAtPath(folder, nullptr)) {
        KSLogError("Can not create folder %@ for new file %@", folder, name);
        return std::nullopt;
    }
    // O_EXCL makes the name ours even when another thread picked it too.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = firstFreeCandidate(folder, name);
        int fd = createExclusiveFile(candidate);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            KSLogError("Can not create temporary file at %@", candidate);
            return std::nullopt;
        }
    }
    KSLogError("Can not create temporary file at %@", folder);
    return std::nullopt;
}

bool KSFileExcludeURLFromBackup(const std::string& fileURL) {
    return !fileURL.empty();
}

bool KSFileExcludePathFromBackup(const std::string& path) {
    return !path.empty();
}
