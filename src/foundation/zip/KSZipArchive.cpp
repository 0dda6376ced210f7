// The archive object, DOS dates and writing.
#include "foundation/zip/KSZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

#include "foundation/files/KSFilePrivate.h"
#include "foundation/files/KSFileReaders.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipEntryWriter.h"
#include "foundation/zip/KSZipOutputFile.h"

namespace fs = std::filesystem;

namespace {

// Builds zip archives from files and folders and converts times to and from the DOS form that
// entries carry. A factory opens a writer on a hidden file, the add methods turn each file or
// folder into one entry through writeEntry, and close finishes the archive and renames it into
// place. Folder calls walk the tree and come back to the single-file method for each name. A
// shared abandoned_ flag, set on cancellation or a half-written entry, makes close throw the
// result away. The static folder calls run the whole sequence themselves.
constexpr size_t kChunkLength = 32768;
// Bit 11 of an entry's general purpose flags declares its name to be UTF-8; bit 0 declares its
// data encrypted.
constexpr uint32_t kUTF8NameFlag = 1u << 11;
constexpr uint32_t kEncryptedFlag = 1u;
// Entries are marked as made on Unix with plain modes: unzip reads the
// names of entries from other hosts in the DOS code page even when they are
// flagged UTF-8.
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;
// The high 16 bits hold a Unix mode and the low byte DOS attributes, where 0x10 marks a folder.
// The modes are fixed, so a source file's own permissions, such as an executable bit, are not
// carried into the archive.
constexpr uLong kFileAttributes = 0100644u << 16;
constexpr uLong kFolderAttributes = (040755u << 16) | 0x10u;

using ChunkBlock = std::function<bool(const uint8_t* bytes, size_t length)>;

// Streams an open file through the buffer in chunks. A raised quit flag
// ends it early with true, as the chunk reader of the file utilities does.
bool readChunks(int fd, const std::string& path, std::vector<uint8_t>& buffer,
                const KSProgressBlock& progress, uint64_t size, const KSQuitFlag* quit,
                KSError* error, const ChunkBlock& chunk) {
    auto counter =
        progress
            ? KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(size, 2, progress)
            : nullptr;
    // Because a quit also ends in true, a true result does not prove that the whole file was read.
    // Callers have to test the flag themselves before using what they gathered.
    while (!KSQuitRequested(quit)) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any data came; going round again also looks at the
        // quit flag.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            KSSetError(error, KSFileSystemError(errno, path));
            KSLogError("Can not read file %@.", path);
            return false;
        }
        // Zero means end of file, but it is also what read gives for an empty buffer, so the
        // buffer must have its length before the first call.
        if (n == 0)
            break;
        if (!chunk(buffer.data(), size_t(n)))
            return false;
        if (counter)
            counter->increaseCount(uint64_t(n));
    }
    return true;
}

// Closes the file on every way out of the add method, early returns included. For a folder fd
// stays -1 and nothing is closed.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

const char* keyOfCode(int64_t code) {
    switch (code) {
    case KSZipArchiveErrorCreateZip:
        return "ZipFile_Error_Create_Zip";
    case KSZipArchiveErrorAddFile:
        return "ZipFile_Error_Add_File";
    case KSZipArchiveErrorCanNotOpen:
        return "ZipFile_Error_CanNotOpen";
    case KSZipArchiveErrorCancelled:
        return "ZipFile_Error_Cancelled";
    // Takes in KSZipArchiveErrorUnzip and any code without a case of its own, so an unknown code
    // still gets a description.
    default:
        return "ZipFile_Error_Unzip";
    }
}

bool hasNonASCII(const std::string& s) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // never reach 0x80.
    return std::any_of(s.begin(), s.end(), [](char c) { return (unsigned char)c >= 0x80; });
}

double nowSeconds() {
    return double(std::time(nullptr));
}

} // namespace

KSError KSZipArchiveError(int64_t code) {
    std::string description = KSLibraryLocalizedString(keyOfCode(code));
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSZipArchiveErrorDomain, code, description, std::nullopt);
}

namespace KSDate {

// Packs local time into the bit fields, each above the next. For example 2024-03-15 10:30:45 gives
// year 44, month 3, day 15, hour 10, minute 30 and 45 / 2 = 22, together 0x586F53D6. The odd
// second is lost, so it reads back as 10:30:44.
uint32_t dosDate(double secondsSince1970) {
    // Far beyond any year a DOS date holds (and NaN): no time at all, as
    // for a time the calendar cannot break down.
    if (!(std::fabs(secondsSince1970) < 1e17))
        return 0;
    // Floor, not truncation, keeps times before 1970 in the right second: -0.5 becomes -1, where a
    // plain cast would give 0. The range check above keeps the cast itself within time_t.
    std::time_t t = std::time_t(std::floor(secondsSince1970));
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    // Only the low seven bits survive the shift by 25. A time in 1979 gives -1, stored as 127, and
    // so reads back as 2107.
    uint32_t year = uint32_t(tm.tm_year + 1900 - 1980); // wraps outside 1980..2107
    return (year << 25) + (uint32_t(tm.tm_mon + 1) << 21) + (uint32_t(tm.tm_mday) << 16) +
           (uint32_t(tm.tm_hour) << 11) + (uint32_t(tm.tm_min) << 5) + uint32_t(tm.tm_sec / 2);
}

// Takes the fields apart and lets mktime normalise them, so out-of-range fields are not refused.
// The value 0, which dosDate returns for no time, has month 0 and day 0 and comes out as 30
// November 1979, not as 1970.
double fromDosDate(uint32_t dosDate) {
    std::tm tm{};
    tm.tm_year = int((dosDate >> 25) & 0x7F) + 1980 - 1900;
    tm.tm_mon = int((dosDate >> 21) & 0x0F) - 1;
    tm.tm_mday = int((dosDate >> 16) & 0x1F);
    tm.tm_hour = int((dosDate >> 11) & 0x1F);
    tm.tm_min = int((dosDate >> 5) & 0x3F);
    tm.tm_sec = int(dosDate & 0x1F) * 2;
    // Lets mktime find out whether daylight saving time applied on that date; a fixed 0 would
    // shift summer times by an hour in zones that have it.
    tm.tm_isdst = -1;
    return double(std::mktime(&tm));
}

} // namespace KSDate

KSZipArchive::KSZipArchive() = default;

// A writer that is merely dropped is still finished and renamed into place unless it was
// abandoned. The result of close is lost here, so a caller that needs to know whether the archive
// was saved calls close itself.
KSZipArchive::~KSZipArchive() {
    close();
}

std::shared_ptr<KSZipArchive> KSZipArchive::archiveWithFileAtPathPasswordUse64bit(
    const std::string& path, const std::string& password, bool use64bit, KSError* error) {
    auto archive = std::make_shared<KSZipArchive>();
    archive->_password = password;
    archive->m_use64bit = use64bit;
    archive->path_ = path;
    // Refused before anything is opened. With m_zipFile still null, the destructor of this
    // half-made object finds nothing to finish.
    if (path.empty() || KSDirectoryExistAtPath(path)) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
        return nullptr;
    }
    // Built under a hidden name and renamed over the path when finished.
    archive->writingPath_ = ks_files::hiddenSiblingPath(path, "zip");
    archive->output_ = std::make_unique<KSZipOutputFile>();
    // Minizip does its file access through these functions, so output_ is kept as a member and has
    // to outlive the zip handle.
    zlib_filefunc64_def functions = archive->output_->fileFunctions();
    archive->m_zipFile =
        zipOpen2_64(archive->writingPath_.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    if (!archive->m_zipFile) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
        return nullptr;
    }
    archive->entryWriter_ = std::make_unique<KSZipEntryWriter>();
    // Sized once for the archive's life; readChunks reads as much as the buffer holds, for the CRC
    // pass as well as for the writing pass.
    archive->buffer_.resize(kChunkLength);
    return archive;
}

std::shared_ptr<KSZipArchive> KSZipArchive::archiveWithFileAtPathPasswordUncompressedSize(
    const std::string& path, const std::string& password, uint64_t uncompressedSize,
    KSError* error) {
    // The comparison is strict: exactly 0xC0000000 bytes (3 GiB) still gives an archive without
    // Zip64. That leaves 1 GiB below the limit of 32-bit fields.
    return archiveWithFileAtPathPasswordUse64bit(
        path, password, uncompressedSize > KSZipArchiveZip64Threshold, error);
}

bool KSZipArchive::close() {
    // Finishing needs no password, since each entry was already encrypted when it was added.
    _password.clear();
    if (m_zipFile)
        return finishWriting();
    if (m_unzFile)
        return closeReading();
    // Nothing is open, which is also the case on a second close of a writer: it returns false
    // although the first may have succeeded.
    return false;
}

bool KSZipArchive::finishWriting() {
    // What a cancelled or failed writer wrote is no archive anyone asked for.
    if (abandoned_)
        output_->discard();
    // Called for an abandoned archive too, because this is what frees minizip's handle. The handle
    // is then cleared at once, so no later call can use it or close it again.
    int result = zipClose(static_cast<zipFile>(m_zipFile), nullptr);
    m_zipFile = nullptr;
    // From here on ok decides the fate of the hidden file: renamed over the path, or deleted with
    // the old file at the path left untouched.
    bool ok = !abandoned_ && result == ZIP_OK;
    if (!ok && !abandoned_)
        KSLogError("Can not finish zip file %@: %@", path_, output_->error().description());
    // The archive was synced when minizip closed it; once renamed, its
    // folder is synced so that the new name survives a crash too.
    if (ok && ::rename(writingPath_.c_str(), path_.c_str()) != 0) {
        KSLogError("Can not move zip file to %@: %@", path_,
                   KSFileSystemError(errno, path_).description());
        ok = false;
    }
    if (!ok) {
        ::unlink(writingPath_.c_str());
        return false;
    }
    // The archive is already in place at this point. False here means only that its new name may
    // not have reached the disk, not that the file is missing.
    return KSFileSyncParentDirectoryOfPath(path_, nullptr);
}

// Writes one entry: opens it raw in minizip, passes the file through the entry writer, then closes
// it with the size and CRC the writer counted. Once the entry is open, every failure sets
// abandoned_, since a partial entry cannot be taken out again.
bool KSZipArchive::writeEntry(const std::string& path, int fd, const std::string& name,
                              uint32_t dosDate, bool isFolder, uint64_t fileSize, int level,
                              uint32_t crc, const KSProgressBlock& progress, const KSQuitFlag* quit,
                              KSError* error) {
    auto* zf = static_cast<zipFile>(m_zipFile);
    // Entries are opened raw and their data deflated (and encrypted) by the
    // entry writer, which keeps its state from entry to entry; the system
    // minizip also writes traditional encryption wrongly.
    bool encrypt = !_password.empty() && !isFolder;
    zip_fileinfo info{};
    info.dosDate = dosDate;
    info.external_fa = isFolder ? kFolderAttributes : kFileAttributes;
    uLong flags = (hasNonASCII(name) ? kUTF8NameFlag : 0) | (encrypt ? kEncryptedFlag : 0);
    // A file above the threshold needs Zip64 fields even in an archive
    // opened without them.
    bool zip64 = m_use64bit || fileSize > KSZipArchiveZip64Threshold;
    // Level 0 is the "stored" method: readers see the bytes as they are.
    int method = level == 0 ? 0 : Z_DEFLATED;
    // The 1 after level asks for raw mode, in which minizip stores the bytes as given, and the
    // negative window bits stand for deflate data without a zlib header. The password argument
    // stays null because encryption happens in the entry writer; only the flag bit tells readers
    // about it.
    if (zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                level, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kVersionMadeBy, flags, zip64 ? 1 : 0) != ZIP_OK) {
        KSLogError("add file to zip file failed, at path: [%@].", path);
        return false;
    }
    KSZipEntryWriter& writer = *entryWriter_;
    bool written = writer.begin(zf, level, encrypt ? _password : std::string(), crc);
    if (written && !isFolder) {
        written = readChunks(fd, path, buffer_, progress, fileSize, quit, error,
                             [&](const uint8_t* bytes, size_t length) {
                                 if (!writer.write(bytes, length))
                                     return false;
                                 // Adds up the uncompressed bytes over all entries of the archive
                                 // and is not taken back when an entry fails later.
                                 m_zipCurrentUncompressedSize += length;
                                 return true;
                             });
    }
    written = written && writer.finish();
    // The file changed between the two passes: the entry would not verify.
    if (written && encrypt && !KSQuitRequested(quit) && writer.crc() != crc)
        written = false;
    // Runs after a failed write as well, so that minizip is not left with an open entry. In raw
    // mode it cannot know the uncompressed size and CRC, so they are handed over here.
    int closed = zipCloseFileInZipRaw64(zf, writer.size(), writer.crc());
    // Tested before written, because readChunks returns true when it is stopped and the entry
    // would otherwise pass for complete. A quit raised just after the last chunk also counts as a
    // cancellation.
    if (KSQuitRequested(quit)) {
        abandoned_ = true;
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
        return false;
    }
    if (!written) {
        abandoned_ = true; // the entry holds only part of the file
        KSLogError("add file to zip file failed, at path: [%@].", path);
        return false;
    }
    if (closed != ZIP_OK) {
        abandoned_ = true;
        KSLogError("add file to zip file failed, at path: [%@].", path);
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorAddFile));
        return false;
    }
    return true;
}

// Adds one file or folder under newFileName, which is stored as given: for a folder the caller
// supplies the closing "/", as addEntryOfDirectory does. With a password a file is read twice,
// first for its CRC and then for its data.
bool KSZipArchive::addFileAtPathNewFileNameLevelOnProgressQuit(
    const std::string& path, const std::string& newFileName, int level,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    if (!m_zipFile)
        return false;
    // Cancelling condemns the whole archive, including entries finished earlier and even when this
    // one was not begun.
    auto cancel = [&] {
        abandoned_ = true;
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
        return false;
    };
    if (KSQuitRequested(quit))
        return cancel();
    struct stat st;
    bool isFolder = false;
    uint32_t dosDate;
    FileDescriptor file;
    // Follows symbolic links, so a link to a file is stored with its target's date and contents.
    if (::stat(path.c_str(), &st) == 0) {
        dosDate = KSDate::dosDate(double(st.st_mtime));
        isFolder = S_ISDIR(st.st_mode);
    } else {
        // A path without status counts as a file; if it does not exist, the open below fails and
        // reports the reason.
        dosDate = KSDate::dosDate(nowSeconds());
    }
    uint64_t fileSize = 0;
    if (!isFolder) {
        // Opened before the entry, so that a file that cannot be read
        // leaves no empty entry behind.
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0) {
            KSSetError(error, KSFileSystemError(errno, path));
            KSLogError("add file to zip file failed, at path: [%@].", path);
            return false;
        }
        // Asks the open descriptor rather than the path, so the size belongs to the file that will
        // be read even if the path was replaced meanwhile.
        if (::fstat(file.fd, &st) == 0)
            fileSize = uint64_t(st.st_size);
        ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // Called with a null buffer, crc32 returns the starting value for a new checksum. It stays so
    // for folders and for files without a password, as no first pass is made.
    uint32_t crc = uint32_t(crc32(0, nullptr, 0));
    if (!_password.empty() && !isFolder) {
        // Traditional encryption needs the CRC before the data.
        bool read = readChunks(file.fd, path, buffer_, nullptr, fileSize, quit, error,
                               [&](const uint8_t* bytes, size_t length) {
                                   crc = uint32_t(crc32_z(crc, bytes, length));
                                   return true;
                               });
        // Comes before the result check because a stopped pass returns true with the CRC of only
        // part of the file.
        if (KSQuitRequested(quit))
            return cancel();
        // No entry has been opened yet, so abandoned_ stays unset and the archive can still take
        // other files.
        if (!read)
            return false;
        // Back to the start for the second pass; without this the data pass would begin at the end
        // of the file and find nothing.
        if (::lseek(file.fd, 0, SEEK_SET) != 0) {
            KSSetError(error, KSFileSystemError(errno, path));
            return false;
        }
    }
    return writeEntry(path, file.fd, newFileName, dosDate, isFolder, fileSize, level, crc, progress,
                      quit, error);
}

bool KSZipArchive::addFileAtPathLevelOnProgressQuit(const std::string& path, int level,
                                                    const KSProgressBlock& progress,
                                                    const KSQuitFlag* quit, KSError* error) {
    return addFileAtPathNewFileNameLevelOnProgressQuit(path, KSString::lastPathComponent(path),
                                                       level, progress, quit, error);
}

bool KSZipArchive::addDirectoryAtPathAsRootLevelOnProgressQuit(const std::string& path, bool asRoot,
                                                               int level,
                                                               const KSProgressBlock& progress,
                                                               const KSQuitFlag* quit,
                                                               KSError* error) {
    // The sum is only used to scale progress, so the walk over the folder is saved when no one
    // listens.
    uint64_t total = progress ? KSDirectorySize(path) : 0;
    return addDirectoryAtPathAsRootLevelWithTotalSizeOnProgressQuit(path, asRoot, level, total,
                                                                    progress, quit, error);
}

// Adds everything below root/relative, each folder's entry before its contents. The root and
// prefix stay the same through the recursion and only relative grows: root "/a/b", relative "c"
// and prefix "b/" give "b/c/d.txt" for the file /a/b/c/d.txt. The starting folder gets no entry of
// its own.
bool KSZipArchive::addEntryOfDirectory(const std::string& root, const std::string& relative,
                                       const std::string& prefix, int level,
                                       const std::shared_ptr<KSProgressCounter>& counter,
                                       const KSQuitFlag* quit, KSError* error) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    // Collecting the names first allows them to be sorted and closes the folder before the
    // recursion, so deep trees do not hold one open folder per level.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // A hidden folder is left out with everything below it, as the recursion never reaches it.
        if (!name.starts_with("."))
            names.push_back(name);
    }
    // A fixed order makes the same folder give the same archive.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (KSQuitRequested(quit)) {
            abandoned_ = true;
            KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
            return false;
        }
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat lst, st;
        // Looks at the name itself without following a link. One that vanished since the listing
        // is passed over rather than failing the archive.
        if (::lstat(full.c_str(), &lst) != 0)
            continue;
        bool isLink = S_ISLNK(lst.st_mode);
        if (isLink && (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
            continue; // links to folders are not followed, dangling ones skipped
        bool isFolder = S_ISDIR(lst.st_mode);
        // For a link to a file lst describes the link, so the size is asked for separately;
        // folders count as 0.
        uint64_t size = isFolder ? 0 : KSFileSizeAtPath(full);
        std::string entryName = prefix + rel + (isFolder ? "/" : "");
        KSProgressBlock fileProgress;
        // Captures by reference, which holds because the block is only needed during the add call
        // below, in this same turn of the loop. Empty files and folders get no block.
        if (size > 0 && counter)
            fileProgress = [&](float rate) { counter->currentCountFinishedRate(size, rate); };
        if (!addFileAtPathNewFileNameLevelOnProgressQuit(full, entryName, level, fileProgress, quit,
                                                         error))
            return false;
        // The full size is counted only after the entry has succeeded.
        if (counter)
            counter->increaseCount(size);
        if (isFolder && !addEntryOfDirectory(root, rel, prefix, level, counter, quit, error))
            return false;
    }
    return true;
}

bool KSZipArchive::addDirectoryAtPathAsRootLevelWithTotalSizeOnProgressQuit(
    const std::string& path, bool asRoot, int level, uint64_t totalSize,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    if (!m_zipFile)
        return false;
    std::shared_ptr<KSProgressCounter> counter;
    if (progress)
        counter = KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(totalSize, 2,
                                                                                     progress);
    std::string root = path;
    // Drops closing slashes so that joined paths and the last component come out right:
    // "/data/photos//" becomes "/data/photos". A lone "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // With asRoot, entries of "/data/photos" are named "photos/..."; without it they start
    // directly at the folder's contents.
    std::string prefix = asRoot ? KSString::lastPathComponent(root) + "/" : "";
    return addEntryOfDirectory(root, "", prefix, level, counter, quit, error);
}

// A new archive at zipPath holding the directory; a partly written archive
// is not put in place.
bool KSZipArchive::zipDirectoryToNewArchive(const std::string& directory,
                                            const std::string& zipPath, const std::string& password,
                                            bool use64bit, bool asRoot, int level,
                                            uint64_t totalSize, const KSProgressBlock& progress,
                                            const KSQuitFlag* quit, KSError* error) {
    // Takes no error from the factory, since the failure branch sets the same code itself.
    auto archive =
        KSZipArchive::archiveWithFileAtPathPasswordUse64bit(zipPath, password, use64bit, nullptr);
    if (!archive) {
        KSLogError("Create zip file failed, at path: [%@].", zipPath);
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
        return false;
    }
    bool added = archive->addDirectoryAtPathAsRootLevelWithTotalSizeOnProgressQuit(
        directory, asRoot, level, totalSize, progress, quit, error);
    // Some failures, such as a file that cannot be opened, do not set the flag because the archive
    // is still sound. Here one missing file fails the whole job, and without this line close would
    // put the incomplete archive in place.
    if (!added)
        archive->abandoned_ = true;
    bool closed = archive->close();
    // When adding failed, the error of that step is kept; only a failure to finish is reported as
    // a creation error.
    if (added && !closed) {
        KSLogError("Create zip file failed, at path: [%@].", zipPath);
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
    }
    return added && closed;
}

bool KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
    const std::string& directory, const std::string& zipPath, const std::string& password,
    bool asRoot, int level, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    uint64_t total = 0;
    bool use64bit;
    // Progress needs the exact total, which then also settles Zip64. Without it the only question
    // is whether the folder passes the threshold.
    if (progress) {
        total = KSDirectorySize(directory);
        use64bit = total > KSZipArchiveZip64Threshold;
    } else {
        use64bit = KSDirectorySizeExceeds(directory, KSZipArchiveZip64Threshold);
    }
    return zipDirectoryToNewArchive(directory, zipPath, password, use64bit, asRoot, level, total,
                                    progress, quit, error);
}

bool KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordUse64bitAsRootLevelOnProgressQuit(
    const std::string& directory, const std::string& zipPath, const std::string& password,
    bool use64bit, bool asRoot, int level, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    // Takes the caller's word on Zip64 without measuring the folder. Even with false, writeEntry
    // gives a single file above the threshold its Zip64 fields.
    return zipDirectoryToNewArchive(directory, zipPath, password, use64bit, asRoot, level, 0,
                                    progress, quit, error);
}
