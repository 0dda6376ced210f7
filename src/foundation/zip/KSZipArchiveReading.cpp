// Reading: opening, finding entries, extraction and gzip inflation.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <unicode/ucnv.h>
#include <zip.h>
#include <zlib.h>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipArchive.h"
#include "foundation/zip/KSZipEntryStream.h"
#include "platform/FileHandle.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadLength = 262144;
constexpr size_t kGZipBufferLength = 262144;
// What the size callback of an in-memory read reserves at most up front: an
// archive cannot make us allocate what it merely claims.
constexpr uint64_t kMaxReserve = 64ull << 20;
// What unpacking leaves free on the disk it writes to, for the file
// system's own records and the live data beside it (the store's journal,
// its next commit).
constexpr uint64_t kUnpackFreeSpaceMargin = 8u << 20;

// Entry names without the UTF-8 flag that are not valid UTF-8 come from
// tools that wrote the DOS code page.
std::string decodeEntryName(const std::string& raw, bool utf8Flag) {
    if (utf8Flag || KSString::isValidUTF8(raw))
        return KSString::fromUTF16(KSString::utf16(raw));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> cp437(ucnv_open("ibm-437", &status),
                                                             ucnv_close);
    if (U_FAILURE(status))
        return KSString::fromUTF16(KSString::utf16(raw));
    std::u16string units(raw.size() + 1, u'\0');
    int32_t n = ucnv_toUChars(cp437.get(), units.data(), int32_t(units.size()), raw.data(),
                              int32_t(raw.size()), &status);
    units.resize(U_SUCCESS(status) ? size_t(n) : 0);
    return KSString::fromUTF16(units);
}

bool isInside(const fs::path& child, const fs::path& root) {
    auto c = child.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c)
        if (c == child.end() || *c != *r)
            return false;
    return true;
}

// The parent folder of a target exists and, links resolved, still lies in
// the extraction folder.
bool parentStaysInside(const std::string& target, const std::string& directory) {
    std::error_code ec;
    fs::path root = fs::canonical(directory, ec);
    if (ec)
        return false;
    fs::path parent = fs::canonical(fs::path(target).parent_path(), ec);
    return !ec && isInside(parent, root);
}

// Whether the folders still to be made for a target (a folder's target ends
// in "/.") lie in the extraction folder: the deepest part of its path that
// exists already must, links resolved, lie in the folder, or making the
// rest would follow a link inside the folder to somewhere outside it.
bool missingFoldersStayInside(const std::string& target, const std::string& directory) {
    std::error_code ec;
    fs::path root = fs::absolute(directory, ec).lexically_normal();
    if (root.has_relative_path() && !root.has_filename())
        root = root.parent_path(); // "dir/" is "dir"
    fs::path folder = fs::absolute(target, ec).lexically_normal().parent_path();
    if (ec)
        return false;
    for (; folder != root && isInside(folder, root); folder = folder.parent_path()) {
        fs::file_status status = fs::symlink_status(folder, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return false;
        if (fs::exists(status)) {
            fs::path resolved = fs::canonical(folder, ec);
            if (ec)
                return false;
            fs::path resolvedRoot = fs::canonical(directory, ec);
            return !ec && isInside(resolved, resolvedRoot);
        }
    }
    return true; // every folder below the extraction folder is still to be made
}

// Logs an entry that would land outside the extraction folder; false.
bool refuseEntry(const std::string& name, const std::string& directory) {
    KSLogError("Refused zip entry \"%@\" outside the folder %@.", name, directory);
    return false;
}

bool setModificationDate(const std::string& path, double date, KSError* error) {
    struct timespec times[2];
    times[0].tv_sec = time_t(date);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        KSSetError(error, KSFileSystemError(errno, path));
        return false;
    }
    return true;
}

// Collects the error of one call, so that an error left in the caller's
// variable by an earlier call does not count as this call's, and hands it
// out at the end.
struct ErrorScope {
    explicit ErrorScope(KSError* out) : out(out) {}
    ~ErrorScope() {
        if (out && local)
            *out = local;
    }
    KSError* out;
    KSError local;
};

// The free bytes of the disk holding the folder (or the nearest folder
// above it that exists); nothing when it cannot be measured.
std::optional<uint64_t> freeBytesBelow(const std::string& folder) {
    std::string existing = folder;
    struct statvfs fs;
    while (::statvfs(existing.c_str(), &fs) != 0) {
        std::string parent = ks_files::parentPath(existing);
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

// Whether the disk holding the folder has room for `size` more bytes; a
// file system error (ENOSPC) for the target otherwise, before anything is
// written. Where nothing can be measured, the writes will tell.
bool hasRoomFor(const std::string& folder, uint64_t size, const std::string& target,
                KSError* error) {
    std::optional<uint64_t> free = freeBytesBelow(folder);
    if (!free || *free >= size)
        return true;
    KSLogError("Not enough free space for zip entry %@ of %llu bytes.", target,
               (unsigned long long)size);
    KSSetError(error, KSFileSystemError(ENOSPC, target));
    return false;
}

// What unpacking the whole archive takes of the disk: every file rounded up
// to whole blocks (a folder takes one), and a margin for the file system's
// own records, so the disk beside the live data is never filled. Saturates
// rather than wrapping on forged sizes; nothing when a size is unknown.
std::optional<uint64_t> unpackedFootprint(zip_t* archive) {
    constexpr uint64_t kBlock = 4096;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return std::nullopt;
    uint64_t total = kUnpackFreeSpaceMargin;
    for (uint64_t index = 0; index < uint64_t(count); ++index) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return std::nullopt;
        uint64_t blocks = st.size / kBlock + 1;
        uint64_t bytes = blocks > UINT64_MAX / kBlock ? UINT64_MAX : blocks * kBlock;
        total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
    }
    return total;
}

// Whether the disk of the folder (or of the nearest folder above it that
// exists) holds the whole unpacked archive; ENOSPC for the folder otherwise.
bool hasRoomForArchive(zip_t* archive, const std::string& directory, KSError* error) {
    std::optional<uint64_t> needed = unpackedFootprint(archive);
    if (!needed)
        return true; // the entries fail one by one
    std::string existing = directory;
    struct statvfs fs;
    while (::statvfs(existing.c_str(), &fs) != 0) {
        std::string parent = ks_files::parentPath(existing);
        if (parent == existing)
            return true;
        existing = parent;
    }
    if (uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize) >= *needed)
        return true;
    KSLogError("Not enough free space to unpack %llu bytes into %@.", (unsigned long long)*needed,
               directory);
    KSSetError(error, KSFileSystemError(ENOSPC, directory));
    return false;
}

// Whether `more` bytes still leave the margin free on the folder's disk. A
// gzip file does not say how large it inflates (its size field is modulo
// 4 GiB), so the disk is asked again before every write: a bomb stops with
// the margin still free. ENOSPC for the target otherwise.
bool gzipWriteKeepsMargin(const std::string& folder, uint64_t more, const std::string& target,
                          KSError* error) {
    std::optional<uint64_t> free = freeBytesBelow(folder);
    if (!free || (*free >= kUnpackFreeSpaceMargin && *free - kUnpackFreeSpaceMargin >= more))
        return true;
    KSLogError("Not enough free space to inflate %@: %llu bytes free.", target,
               (unsigned long long)*free);
    KSSetError(error, KSFileSystemError(ENOSPC, target));
    return false;
}

bool fail(KSError* error, int64_t code = KSZipArchiveErrorUnzip) {
    if (error && !*error)
        *error = KSZipArchiveError(code);
    return false;
}

// The entry count of the end record other readers take: the last one
// whose comment runs exactly to the end of the file, or the ZIP64 record it
// points at when its own count is the ZIP64 marker. Nothing when there is
// no such record or its ZIP64 record cannot be read.
std::optional<uint64_t> endRecordEntryCount(const std::string& path) {
    constexpr size_t kEndRecord = 22, kMaxComment = 65535, kLocator = 20;
    uint64_t size = KSFileSizeAtPath(path);
    size_t tail = size_t(std::min<uint64_t>(size, kEndRecord + kMaxComment + kLocator));
    std::vector<uint8_t> bytes(tail);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    bool read = ::pread(fd, bytes.data(), tail, off_t(size - tail)) == ssize_t(tail);
    auto le = [](const uint8_t* p, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | p[i];
        return v;
    };
    std::optional<uint64_t> count;
    for (size_t at = tail >= kEndRecord ? tail - kEndRecord + 1 : 0; read && at-- > 0;) {
        const uint8_t* record = bytes.data() + at;
        if (le(record, 4) != 0x06054b50 || at + kEndRecord + le(record + 20, 2) != tail)
            continue;
        count = le(record + 10, 2);
        if (*count != 0xFFFF)
            break;
        count.reset();
        const uint8_t* locator = record - kLocator;
        uint8_t zip64[40];
        if (at >= kLocator && le(locator, 4) == 0x07064b50 &&
            ::pread(fd, zip64, sizeof zip64, off_t(le(locator + 8, 8))) == ssize_t(sizeof zip64) &&
            le(zip64, 4) == 0x06064b50)
            count = le(zip64 + 32, 8); // the entries on all disks
        break;
    }
    ::close(fd);
    return count;
}

// libzip settles on the end record it finds most consistent, which need not
// be the one other readers take: a crafted file with a second, empty record
// lists nothing here while other readers list its entries, and its import
// would succeed with nothing. Such an archive is damaged.
bool directoryAgreesWithEndRecord(const std::string& path, void* archive) {
    std::optional<uint64_t> expected = endRecordEntryCount(path);
    zip_int64_t listed = zip_get_num_entries(static_cast<zip_t*>(archive), 0);
    return !expected || (listed >= 0 && uint64_t(listed) == *expected);
}

} // namespace

std::optional<std::string> KSZipArchive::targetPathOfEntryName(const std::string& directory,
                                                               const std::string& name) {
    // No file name holds a NUL: the system would cut the path short there,
    // so that "x/..<NUL>/f" names the folder above x, and the checks on the
    // whole name would not be checks on the file touched.
    if (name.find('\0') != std::string::npos)
        return std::nullopt;
    std::string relative;
    for (const auto& component : KSString::componentsSeparatedByString(name, "/")) {
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            return std::nullopt;
        relative += relative.empty() ? component : "/" + component;
    }
    if (relative.empty())
        return std::nullopt;
    return KSString::stringByAppendingPathComponent(directory, relative);
}

std::shared_ptr<KSZipArchive> KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(
    const std::string& path, const std::string& password, bool enableCaches, KSError* error) {
    auto archive = std::make_shared<KSZipArchive>();
    archive->_password = password;
    archive->path_ = path;
    // libzip takes an empty file for an empty archive; it is no archive.
    int status = 0;
    if (!path.empty() && KSFileSizeAtPath(path) > 0)
        archive->m_unzFile = zip_open(path.c_str(), ZIP_RDONLY, &status);
    if (archive->m_unzFile && !directoryAgreesWithEndRecord(path, archive->m_unzFile)) {
        KSLogError("Zip archive refused: its end records disagree on its entries (%s)",
                   path.c_str());
        zip_discard(static_cast<zip_t*>(archive->m_unzFile));
        archive->m_unzFile = nullptr;
    }
    if (!archive->m_unzFile) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCanNotOpen));
        return nullptr;
    }
    if (enableCaches)
        archive->m_fileInfoCaches.emplace();
    archive->m_lastCacheOffset = 0;
    return archive;
}

bool KSZipArchive::closeReading() {
    // Nothing was changed: the archive is let go without writing.
    zip_discard(static_cast<zip_t*>(m_unzFile));
    m_unzFile = nullptr;
    return true;
}

bool KSZipArchive::entryInfoAtIndex(uint64_t index, EntryInfo* info) {
    auto* za = static_cast<zip_t*>(m_unzFile);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
        return false;
    std::string raw = st.name;
    // libzip answers the stored bytes for a name flagged UTF-8 and its own
    // reading of the DOS code page otherwise.
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    std::string name = decodeEntryName(raw, strict && raw == strict);
    std::replace(name.begin(), name.end(), '\\', '/');
    info->name = std::move(name);
    info->uncompressedSize = st.size;
    // The entry's DOS time in the local time zone, as libzip reads it.
    info->modifiedDate = (st.valid & ZIP_STAT_MTIME) ? double(st.mtime) : 0;
    return true;
}

// Large entries are read in large blocks; an archive opened to read a small
// entry or two (a package's metadata) does not make room for them.
std::vector<uint8_t>& KSZipArchive::readBufferFor(uint64_t size) {
    constexpr size_t kSmallestRead = 4096;
    // One byte past the stated size shows data beyond it.
    size_t wanted =
        size_t(std::min<uint64_t>(kReadLength, std::max<uint64_t>(size + 1, kSmallestRead)));
    if (buffer_.size() < wanted)
        buffer_.resize(wanted);
    return buffer_;
}

std::vector<std::pair<std::string, uint64_t>> KSZipArchive::entryNamesAndSizes() {
    std::vector<std::pair<std::string, uint64_t>> entries;
    auto* za = static_cast<zip_t*>(m_unzFile);
    zip_int64_t count = za ? zip_get_num_entries(za, 0) : 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        EntryInfo info;
        if (entryInfoAtIndex(uint64_t(index), &info) && !info.name.empty())
            entries.emplace_back(std::move(info.name), info.uncompressedSize);
    }
    return entries;
}

bool KSZipArchive::getAllFilesUncompressedSizeTo(uint64_t* size) {
    if (!size || !m_unzFile)
        return false;
    auto* za = static_cast<zip_t*>(m_unzFile);
    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        return false;
    uint64_t sum = 0;
    for (uint64_t index = 0; index < uint64_t(count); ++index) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return false;
        sum += st.size;
    }
    *size = sum;
    return true;
}

bool KSZipArchive::transferEntry(uint64_t index, uint64_t size, const SizeBlock& sizeBlock,
                                 const DataBlock& dataBlock, const KSProgressBlock& progress,
                                 const KSQuitFlag* quit, KSError* error, bool* cancelled) {
    KSZipEntryStream stream(static_cast<zip_t*>(m_unzFile), _password);
    if (!stream.open(index, size))
        return false;
    bool ok = !sizeBlock || sizeBlock(size, error);
    std::shared_ptr<KSProgressCounter> counter;
    if (ok && progress)
        counter =
            KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(size, 2, progress);
    std::vector<uint8_t>& buffer = readBufferFor(size);
    bool finished = false;
    while (ok && !finished) {
        if (KSQuitRequested(quit)) {
            *cancelled = true;
            break;
        }
        int64_t n = stream.read(buffer.data(), buffer.size());
        if (n < 0)
            ok = false;
        else if (n == 0)
            finished = true;
        else if (!dataBlock(buffer.data(), int32_t(n), error))
            ok = false;
        else if (counter)
            counter->increaseCount(uint64_t(n));
    }
    bool verified = stream.close();
    return ok && finished && verified;
}

bool KSZipArchive::unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
    const std::string& name, const SizeBlock& sizeBlock, double* modifiedDate,
    const DataBlock& dataBlock, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    ErrorScope scope(error);
    error = &scope.local;
    if (name.empty() || !dataBlock || !m_unzFile)
        return false;
    auto* za = static_cast<zip_t*>(m_unzFile);
    bool cancelled = false;
    auto finish = [&](bool ok, double date) {
        if (ok) {
            if (modifiedDate)
                *modifiedDate = date;
            return true;
        }
        if (cancelled) {
            KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
            return false;
        }
        return fail(error);
    };
    if (m_fileInfoCaches) {
        auto cached = m_fileInfoCaches->find(name);
        if (cached != m_fileInfoCaches->end()) {
            const KSZipInnerFileInfo& info = cached->second;
            bool ok = transferEntry(info.offset, info.uncompressedSize, sizeBlock, dataBlock,
                                    progress, quit, error, &cancelled);
            return finish(ok, info.modifiedDate);
        }
    }
    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count <= 0)
        return false; // an empty archive holds no entry of any name
    // The scan resumes after the last entry it cached.
    uint64_t index = m_lastCacheOffset;
    if (index >= uint64_t(count))
        return fail(error);
    for (; index < uint64_t(count); ++index) {
        if (KSQuitRequested(quit)) {
            cancelled = true;
            return finish(false, 0);
        }
        EntryInfo info;
        if (!entryInfoAtIndex(index, &info))
            return fail(error);
        if (m_fileInfoCaches && !info.name.empty()) {
            m_fileInfoCaches->insert_or_assign(
                info.name, KSZipInnerFileInfo{info.uncompressedSize, index, info.modifiedDate});
            m_lastCacheOffset = index + 1;
        }
        if (!info.name.empty() && KSString::caseInsensitiveCompare(info.name, name) == 0) {
            bool ok = transferEntry(index, info.uncompressedSize, sizeBlock, dataBlock, progress,
                                    quit, error, &cancelled);
            return finish(ok, info.modifiedDate);
        }
    }
    return false; // no such entry
}

std::optional<platform::Bytes> KSZipArchive::dataOfUnzipFileAtPath(const std::string& name,
                                                                   KSError* error) {
    platform::Bytes data;
    bool ok = unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
        name,
        [&](uint64_t size, KSError*) {
            if (size > KSZipArchiveMaxInMemoryEntrySize) {
                KSLogError("Zip entry %@ of %llu bytes is too large to read into memory.", name,
                           (unsigned long long)size);
                return false;
            }
            // The stream stops at the stated size; a claimed size is only
            // trusted up to a bound, the rest grows as bytes arrive.
            data.reserve(size_t(std::min<uint64_t>(size, kMaxReserve)));
            return true;
        },
        nullptr,
        [&](const uint8_t* bytes, int32_t length, KSError*) {
            data.insert(data.end(), bytes, bytes + length);
            return true;
        },
        nullptr, nullptr, error);
    if (!ok)
        return std::nullopt;
    return data;
}

bool KSZipArchive::unzipFileAtPathToDirectoryAtPathOnProgressQuit(const std::string& name,
                                                                  const std::string& directory,
                                                                  const KSProgressBlock& progress,
                                                                  const KSQuitFlag* quit,
                                                                  KSError* error) {
    ErrorScope scope(error);
    error = &scope.local;
    std::string target;
    std::shared_ptr<platform::FileHandle> handle;
    bool created = false;
    auto sizeBlock = [&](uint64_t size, KSError* err) {
        auto path = targetPathOfEntryName(directory, name);
        if (!path)
            return refuseEntry(name, directory);
        target = *path;
        if (!missingFoldersStayInside(target, directory))
            return refuseEntry(name, directory);
        if (!hasRoomFor(ks_files::parentPath(target), size, target, err))
            return false;
        if (!KSFileCreateFileAtPath(target, err))
            return false;
        created = true;
        if (!parentStaysInside(target, directory))
            return refuseEntry(name, directory);
        handle = KSFileHandleForWritingAtPath(target, err);
        return handle != nullptr;
    };
    auto dataBlock = [&](const uint8_t* bytes, int32_t length, KSError* err) {
        if (handle->writeBytes(bytes, size_t(length)))
            return true;
        KSSetError(err, KSFileSystemError(errno, target));
        return false;
    };
    double date = 0;
    bool ok = unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
        name, sizeBlock, &date, dataBlock, progress, quit, error);
    if (handle)
        handle->closeFile();
    if (ok)
        ok = setModificationDate(target, date, error);
    if (!ok && created)
        ::unlink(target.c_str());
    return ok;
}

namespace {

// Writes an entry's data to a new file at the target; the file is removed
// again when anything fails.
bool writeEntryFile(KSZipEntryStream& stream, const std::string& target,
                    std::vector<uint8_t>& buffer, const std::shared_ptr<KSProgressCounter>& counter,
                    const KSQuitFlag* quit, KSError* error, bool* cancelled) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (!ok)
        KSSetError(error, KSFileSystemError(errno, target));
    bool finished = false;
    while (ok && !finished) {
        if (KSQuitRequested(quit)) {
            *cancelled = true;
            break;
        }
        int64_t n = stream.read(buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            finished = true;
        } else if (!platform::writeAllBytes(fd, buffer.data(), size_t(n))) {
            // A full disk among others: the partial file goes below.
            KSSetError(error, KSFileSystemError(errno, target));
            ok = false;
        } else if (counter) {
            counter->increaseCount(uint64_t(n));
        }
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        KSSetError(error, KSFileSystemError(errno, target));
        ok = false;
    }
    bool verified = stream.close();
    ok = ok && finished && verified;
    if (!ok && fd >= 0) // a torn or cancelled file is no file of the archive
        ::unlink(target.c_str());
    return ok;
}

} // namespace

bool KSZipArchive::extractEntry(uint64_t index, const std::string& directory,
                                const std::shared_ptr<KSProgressCounter>& counter,
                                const KSQuitFlag* quit, KSError* error, bool* cancelled) {
    EntryInfo info;
    if (!entryInfoAtIndex(index, &info) || info.name.empty())
        return false;
    auto target = targetPathOfEntryName(directory, info.name);
    if (!target)
        return refuseEntry(info.name, directory);
    bool isFolder = info.name.back() == '/';
    std::string folder = isFolder ? *target : ks_files::parentPath(*target);
    if (!missingFoldersStayInside(isFolder ? *target + "/." : *target, directory))
        return refuseEntry(info.name, directory);
    if (!KSFileCreateDirectoryAtPath(folder, error))
        return false;
    if (!parentStaysInside(isFolder ? *target + "/." : *target, directory))
        return refuseEntry(info.name, directory);
    if (isFolder)
        return setModificationDate(*target, info.modifiedDate, error);
    // A folder in the way may hold the user's files (or those of earlier
    // entries): the entry fails rather than remove it.
    if (ks_files::itemKind(*target) == 2) {
        KSLogError("Zip entry \"%@\" would replace the folder %@.", info.name, *target);
        KSSetError(error, KSFileSystemError(EISDIR, *target));
        return false;
    }
    if (!hasRoomFor(folder, info.uncompressedSize, *target, error))
        return false;
    KSZipEntryStream stream(static_cast<zip_t*>(m_unzFile), _password);
    if (!stream.open(index, info.uncompressedSize))
        return false;
    // A file or link already there is replaced, never followed.
    if (::unlink(target->c_str()) != 0 && errno != ENOENT) {
        KSSetError(error, KSFileSystemError(errno, *target));
        return false;
    }
    return writeEntryFile(stream, *target, readBufferFor(info.uncompressedSize), counter, quit,
                          error, cancelled) &&
           setModificationDate(*target, info.modifiedDate, error);
}

bool KSZipArchive::unzipToDirectoryAtPathOnProgressQuit(const std::string& directory,
                                                        const KSProgressBlock& progress,
                                                        const KSQuitFlag* quit, KSError* error) {
    ErrorScope scope(error);
    error = &scope.local;
    if (!m_unzFile)
        return false;
    if (KSQuitRequested(quit)) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
        return false;
    }
    // The sum of the entries, before anything is written: entries that each
    // fit could still fill the disk together.
    if (!hasRoomForArchive(static_cast<zip_t*>(m_unzFile), directory, error))
        return false;
    if (!KSFileCreateDirectoryAtPath(directory, error))
        return false;
    std::shared_ptr<KSProgressCounter> counter;
    uint64_t total = 0;
    if (progress && getAllFilesUncompressedSizeTo(&total))
        counter =
            KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(total, 2, progress);
    zip_int64_t count = zip_get_num_entries(static_cast<zip_t*>(m_unzFile), 0);
    if (count < 0)
        return fail(error);
    for (uint64_t index = 0; index < uint64_t(count); ++index) {
        bool cancelled = KSQuitRequested(quit);
        if (!cancelled && extractEntry(index, directory, counter, quit, error, &cancelled))
            continue;
        if (cancelled) {
            KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
            return false;
        }
        return fail(error);
    }
    return true;
}

bool KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
    const std::string& zipPath, const std::string& password, const std::string& directory,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    auto archive = archiveWithUnzipFileAtPathPasswordEnableCaches(zipPath, password, false, error);
    if (!archive)
        return false;
    bool ok = archive->unzipToDirectoryAtPathOnProgressQuit(directory, progress, quit, error);
    archive->close();
    return ok;
}

bool KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(const std::string& gzipPath,
                                                                   const std::string& targetPath,
                                                                   const KSProgressBlock& progress,
                                                                   const KSQuitFlag* quit,
                                                                   KSError* error) {
    ErrorScope scope(error);
    error = &scope.local;
    auto counter = progress ? KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(
                                  KSFileSizeAtPath(gzipPath), 2, progress)
                            : nullptr;
    std::string folder = ks_files::parentPath(targetPath);
    std::string syncTop = KSFileExistingAncestorOfPath(folder);
    if (!KSFileCreateDirectoryAtPath(folder, error))
        return false;
    // Inflated beside the target and renamed over it when complete.
    std::string temp = ks_files::hiddenSiblingPath(targetPath, "gunzip");
    int fd = ks_files::createExclusiveFile(temp);
    gzFile gz = gzipPath.empty() ? nullptr : gzopen(gzipPath.c_str(), "rb");
    bool ok = fd >= 0 && gz;
    bool cancelled = false;
    std::vector<unsigned char> buffer(ok ? kGZipBufferLength : 0);
    while (ok) {
        if (KSQuitRequested(quit)) {
            cancelled = true;
            ok = false;
            break;
        }
        int n = gzread(gz, buffer.data(), unsigned(buffer.size()));
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
        } else if (!gzipWriteKeepsMargin(folder, uint64_t(n), targetPath, error)) {
            ok = false;
        } else if (!platform::writeAllBytes(fd, buffer.data(), size_t(n))) {
            KSSetError(error, KSFileSystemError(errno, targetPath));
            ok = false;
        } else if (counter) {
            counter->increaseToCount(uint64_t(std::max<z_off_t>(0, gzoffset(gz))));
        }
    }
    if (gz)
        gzclose(gz);
    // The inflated file replaces the target: its data reach the disk before
    // the rename, and the new name (and any folder made for it) after.
    ok = ok && KSFileSyncDescriptor(fd, temp, error);
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    int err = 0;
    if (ok && ks_files::replaceItem(temp, targetPath, &err) != ks_files::ReplaceStep::Done) {
        KSSetError(error, KSFileSystemError(err, targetPath));
        ok = false;
    }
    if (ok)
        return KSFileSyncDirectoryChain(folder, syncTop, error);
    ::unlink(temp.c_str());
    if (cancelled) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
        return false;
    }
    return fail(error);
}
