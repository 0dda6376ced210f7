// Reading: opening, finding entries, extraction and gzip inflation.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <minizip/unzip.h>
#include <unicode/ucnv.h>
#include <zlib.h>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipArchive.h"
#include "foundation/zip/KSZipEntryStream.h"
#include "platform/FileHandle.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadLength = 32768;
constexpr size_t kGZipBufferLength = 262144;
// What the size callback of an in-memory read reserves at most up front: an
// archive cannot make us allocate what it merely claims.
constexpr uint64_t kMaxReserve = 64ull << 20;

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

// Whether the file is a zip archive without entries: nothing but the end
// of central directory record (and its comment). minizip takes a record at
// offset 0 for "not found" and cannot open such an archive.
bool isEmptyArchive(const std::string& path) {
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle)
        return false;
    uint8_t record[22];
    if (handle->readBytes(record, sizeof record) != int64_t(sizeof record))
        return false;
    auto u16 = [&](size_t at) { return uint16_t(record[at] | (record[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | (uint32_t(u16(at + 2)) << 16)); };
    return u32(0) == 0x06054b50 && u16(4) == 0 && u16(6) == 0 && u16(8) == 0 && u16(10) == 0 &&
           u32(12) == 0 && u32(16) == 0 && KSFileSizeAtPath(path) == 22u + u16(20);
}

bool fail(KSError* error, int64_t code = KSZipArchiveErrorUnzip) {
    if (error && !*error)
        *error = KSZipArchiveError(code);
    return false;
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
    archive->m_unzFile = path.empty() ? nullptr : unzOpen64(path.c_str());
    if (!archive->m_unzFile && !path.empty() && isEmptyArchive(path)) {
        archive->emptyArchive_ = true;
        if (enableCaches)
            archive->m_fileInfoCaches.emplace();
        return archive;
    }
    if (!archive->m_unzFile) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCanNotOpen));
        return nullptr;
    }
    unz_global_info64 info;
    if (unzGetGlobalInfo64(static_cast<unzFile>(archive->m_unzFile), &info) != UNZ_OK) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCanNotOpen));
        return nullptr;
    }
    if (enableCaches)
        archive->m_fileInfoCaches.emplace();
    archive->m_lastCacheOffset = 0;
    return archive;
}

bool KSZipArchive::currentEntryInfo(EntryInfo* info) {
    auto* uf = static_cast<unzFile>(m_unzFile);
    unz_file_info64 fileInfo;
    if (unzGetCurrentFileInfo64(uf, &fileInfo, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    std::string raw(fileInfo.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(uf, &fileInfo, raw.data(), uLong(raw.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return false;
    raw.resize(fileInfo.size_filename);
    std::string name = decodeEntryName(raw, (fileInfo.flag & (1u << 11)) != 0);
    std::replace(name.begin(), name.end(), '\\', '/');
    info->name = std::move(name);
    info->uncompressedSize = fileInfo.uncompressed_size;
    info->dosDate = uint32_t(fileInfo.dosDate);
    return true;
}

bool KSZipArchive::getAllFilesUncompressedSizeTo(uint64_t* size) {
    if (!size || (!m_unzFile && !emptyArchive_))
        return false;
    if (emptyArchive_) {
        *size = 0;
        return true;
    }
    auto* uf = static_cast<unzFile>(m_unzFile);
    uint64_t sum = 0;
    int step = unzGoToFirstFile(uf);
    while (step == UNZ_OK) {
        EntryInfo info;
        if (!currentEntryInfo(&info))
            return false;
        sum += info.uncompressedSize;
        step = unzGoToNextFile(uf);
    }
    if (step != UNZ_END_OF_LIST_OF_FILE)
        return false;
    *size = sum;
    return true;
}

bool KSZipArchive::transferCurrentEntry(uint64_t size, const SizeBlock& sizeBlock,
                                        const DataBlock& dataBlock, const KSProgressBlock& progress,
                                        const KSQuitFlag* quit, KSError* error, bool* cancelled) {
    KSZipEntryStream stream(m_unzFile, _password);
    if (!stream.open())
        return false;
    bool ok = !sizeBlock || sizeBlock(size, error);
    std::shared_ptr<KSProgressCounter> counter;
    if (ok && progress)
        counter =
            KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(size, 2, progress);
    std::vector<uint8_t> buffer(kReadLength);
    bool finished = false;
    while (ok && !finished) {
        if (KSQuitRequested(quit)) {
            *cancelled = true;
            break;
        }
        int n = stream.read(buffer.data(), unsigned(buffer.size()));
        if (n < 0)
            ok = false;
        else if (n == 0)
            finished = true;
        else if (!dataBlock(buffer.data(), n, error))
            ok = false;
        else if (counter)
            counter->increaseCount(uint64_t(n));
    }
    // Closing checks the CRC of an entry read to its end.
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
        return false; // an empty archive holds no entry of any name
    auto* uf = static_cast<unzFile>(m_unzFile);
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
            bool ok = unzSetOffset64(uf, info.offset) == UNZ_OK &&
                      transferCurrentEntry(info.uncompressedSize, sizeBlock, dataBlock, progress,
                                           quit, error, &cancelled);
            return finish(ok, info.modifiedDate);
        }
    }
    int step;
    if (m_lastCacheOffset > 0) {
        step = unzSetOffset64(uf, m_lastCacheOffset);
        if (step == UNZ_OK)
            step = unzGoToNextFile(uf);
    } else {
        step = unzGoToFirstFile(uf);
    }
    if (step != UNZ_OK)
        return step == UNZ_END_OF_LIST_OF_FILE && m_lastCacheOffset == 0 ? false : fail(error);
    for (; step == UNZ_OK; step = unzGoToNextFile(uf)) {
        if (KSQuitRequested(quit)) {
            cancelled = true;
            return finish(false, 0);
        }
        EntryInfo info;
        if (!currentEntryInfo(&info))
            return fail(error);
        double date = KSDate::fromDosDate(info.dosDate);
        if (m_fileInfoCaches && !info.name.empty()) {
            uint64_t offset = unzGetOffset64(uf);
            m_fileInfoCaches->insert_or_assign(
                info.name, KSZipInnerFileInfo{info.uncompressedSize, offset, date});
            m_lastCacheOffset = offset;
        }
        if (!info.name.empty() && KSString::caseInsensitiveCompare(info.name, name) == 0) {
            bool ok = transferCurrentEntry(info.uncompressedSize, sizeBlock, dataBlock, progress,
                                           quit, error, &cancelled);
            return finish(ok, date);
        }
    }
    // The end of the list: no such entry. Anything else: a damaged directory.
    return step == UNZ_END_OF_LIST_OF_FILE ? false : fail(error);
}

std::optional<platform::Bytes> KSZipArchive::dataOfUnzipFileAtPath(const std::string& name,
                                                                   KSError* error) {
    platform::Bytes data;
    bool ok = unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
        name,
        [&](uint64_t size, KSError*) {
            data.reserve(size_t(std::min(size, kMaxReserve)));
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
    auto sizeBlock = [&](uint64_t, KSError* err) {
        auto path = targetPathOfEntryName(directory, name);
        if (!path)
            return refuseEntry(name, directory);
        target = *path;
        if (!missingFoldersStayInside(target, directory))
            return refuseEntry(name, directory);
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

bool KSZipArchive::extractCurrentEntry(const std::string& directory, std::vector<char>& buffer,
                                       const std::shared_ptr<KSProgressCounter>& counter,
                                       const KSQuitFlag* quit, KSError* error, bool* cancelled) {
    EntryInfo info;
    if (!currentEntryInfo(&info) || info.name.empty())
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
    double date = KSDate::fromDosDate(info.dosDate);
    if (isFolder)
        return setModificationDate(*target, date, error);
    KSZipEntryStream stream(m_unzFile, _password);
    if (!KSFileRemoveIfExistAtPath(*target) || !stream.open())
        return false;
    int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (!ok)
        KSSetError(error, KSFileSystemError(errno, *target));
    bool finished = false;
    while (ok && !finished) {
        if (KSQuitRequested(quit)) {
            *cancelled = true;
            break;
        }
        int n = stream.read(buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            finished = true;
        } else if (!platform::writeAllBytes(fd, buffer.data(), size_t(n))) {
            KSSetError(error, KSFileSystemError(errno, *target));
            ok = false;
        } else if (counter) {
            counter->increaseCount(uint64_t(n));
        }
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        KSSetError(error, KSFileSystemError(errno, *target));
        ok = false;
    }
    bool verified = stream.close();
    ok = ok && finished && verified && setModificationDate(*target, date, error);
    if (!ok) // a torn or cancelled file is no file of the archive
        ::unlink(target->c_str());
    return ok;
}

bool KSZipArchive::unzipToDirectoryAtPathOnProgressQuit(const std::string& directory,
                                                        const KSProgressBlock& progress,
                                                        const KSQuitFlag* quit, KSError* error) {
    ErrorScope scope(error);
    error = &scope.local;
    if (!m_unzFile && !emptyArchive_)
        return false;
    if (KSQuitRequested(quit)) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
        return false;
    }
    if (!KSFileCreateDirectoryAtPath(directory, error))
        return false;
    if (emptyArchive_)
        return true;
    std::shared_ptr<KSProgressCounter> counter;
    uint64_t total = 0;
    if (progress && getAllFilesUncompressedSizeTo(&total))
        counter =
            KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(total, 2, progress);
    auto* uf = static_cast<unzFile>(m_unzFile);
    std::vector<char> buffer(kReadLength);
    int step = unzGoToFirstFile(uf);
    for (; step == UNZ_OK; step = unzGoToNextFile(uf)) {
        bool cancelled = KSQuitRequested(quit);
        if (!cancelled && extractCurrentEntry(directory, buffer, counter, quit, error, &cancelled))
            continue;
        if (cancelled) {
            KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
            return false;
        }
        return fail(error);
    }
    // Only the end of the list ends well; any other answer is a damaged
    // central directory.
    return step == UNZ_END_OF_LIST_OF_FILE ? true : fail(error);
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
    if (!KSFileCreateDirectoryAtPath(ks_files::parentPath(targetPath), error))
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
        } else if (!platform::writeAllBytes(fd, buffer.data(), size_t(n))) {
            KSSetError(error, KSFileSystemError(errno, targetPath));
            ok = false;
        } else if (counter) {
            counter->increaseToCount(uint64_t(std::max<z_off_t>(0, gzoffset(gz))));
        }
    }
    if (gz)
        gzclose(gz);
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    int err = 0;
    if (ok && ks_files::replaceItem(temp, targetPath, &err) != ks_files::ReplaceStep::Done) {
        KSSetError(error, KSFileSystemError(err, targetPath));
        ok = false;
    }
    if (ok)
        return true;
    ::unlink(temp.c_str());
    if (cancelled) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
        return false;
    }
    return fail(error);
}
