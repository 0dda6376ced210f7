// The archive object, DOS dates and writing.
#include "foundation/zip/KSZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "foundation/files/KSFileReaders.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/zip/KSZipCrypt.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kChunkLength = 32768;
constexpr uint32_t kUTF8NameFlag = 1u << 11;
constexpr uint32_t kEncryptedFlag = 1u;
// Entries are marked as made on Unix with plain modes: unzip reads the
// names of entries from other hosts in the DOS code page even when they are
// flagged UTF-8.
constexpr uLong kVersionMadeBy = (3u << 8) | 20u;
constexpr uLong kFileAttributes = 0100644u << 16;
constexpr uLong kFolderAttributes = (040755u << 16) | 0x10u;

// Deflates and encrypts one entry's data into an entry opened raw.
class EncryptedEntryWriter {
public:
    EncryptedEntryWriter(zipFile zf, const std::string& password, uLong crc, int level) : zf_(zf) {
        KSZipCryptInit(keys_, password.c_str());
        unsigned char header[12];
        std::random_device random;
        for (int i = 0; i < 10; ++i)
            header[i] = static_cast<unsigned char>(random());
        header[10] = static_cast<unsigned char>(crc >> 16);
        header[11] = static_cast<unsigned char>(crc >> 24);
        KSZipCryptEncode(keys_, header, sizeof header);
        ok_ = zipWriteInFileInZip(zf_, header, sizeof header) == ZIP_OK &&
              deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                           Z_DEFAULT_STRATEGY) == Z_OK;
        initialised_ = ok_;
    }
    ~EncryptedEntryWriter() {
        if (initialised_)
            deflateEnd(&zs_);
    }

    bool write(const uint8_t* bytes, size_t length) {
        crc_ = crc32(crc_, bytes, uInt(length));
        size_ += length;
        return pump(bytes, length, Z_NO_FLUSH);
    }
    bool finish() { return pump(nullptr, 0, Z_FINISH); }
    uLong crc() const { return crc_; }
    uint64_t size() const { return size_; }

private:
    bool pump(const uint8_t* bytes, size_t length, int flush) {
        if (!ok_)
            return false;
        zs_.next_in = const_cast<Bytef*>(bytes);
        zs_.avail_in = uInt(length);
        int status;
        do {
            zs_.next_out = out_;
            zs_.avail_out = sizeof out_;
            status = deflate(&zs_, flush);
            if (status == Z_STREAM_ERROR)
                return ok_ = false;
            size_t have = sizeof out_ - zs_.avail_out;
            KSZipCryptEncode(keys_, out_, have);
            if (have > 0 && zipWriteInFileInZip(zf_, out_, unsigned(have)) != ZIP_OK)
                return ok_ = false;
        } while (zs_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return true;
    }

    zipFile zf_;
    unsigned long keys_[3] = {0, 0, 0};
    z_stream zs_{};
    unsigned char out_[32768];
    bool ok_ = false;
    bool initialised_ = false;
    uLong crc_ = crc32(0, nullptr, 0);
    uint64_t size_ = 0;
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
    default:
        return "ZipFile_Error_Unzip";
    }
}

bool hasNonASCII(const std::string& s) {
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

uint32_t dosDate(double secondsSince1970) {
    // Far beyond any year a DOS date holds (and NaN): no time at all, as
    // for a time the calendar cannot break down.
    if (!(std::fabs(secondsSince1970) < 1e17))
        return 0;
    std::time_t t = std::time_t(std::floor(secondsSince1970));
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    uint32_t year = uint32_t(tm.tm_year + 1900 - 1980); // wraps outside 1980..2107
    return (year << 25) + (uint32_t(tm.tm_mon + 1) << 21) + (uint32_t(tm.tm_mday) << 16) +
           (uint32_t(tm.tm_hour) << 11) + (uint32_t(tm.tm_min) << 5) + uint32_t(tm.tm_sec / 2);
}

double fromDosDate(uint32_t dosDate) {
    std::tm tm{};
    tm.tm_year = int((dosDate >> 25) & 0x7F) + 1980 - 1900;
    tm.tm_mon = int((dosDate >> 21) & 0x0F) - 1;
    tm.tm_mday = int((dosDate >> 16) & 0x1F);
    tm.tm_hour = int((dosDate >> 11) & 0x1F);
    tm.tm_min = int((dosDate >> 5) & 0x3F);
    tm.tm_sec = int(dosDate & 0x1F) * 2;
    tm.tm_isdst = -1;
    return double(std::mktime(&tm));
}

} // namespace KSDate

KSZipArchive::KSZipArchive() = default;

KSZipArchive::~KSZipArchive() {
    close();
}

std::shared_ptr<KSZipArchive> KSZipArchive::archiveWithFileAtPathPasswordUse64bit(
    const std::string& path, const std::string& password, bool use64bit, KSError* error) {
    auto archive = std::make_shared<KSZipArchive>();
    archive->_password = password;
    archive->m_use64bit = use64bit;
    archive->path_ = path;
    archive->m_zipFile = use64bit ? zipOpen64(path.c_str(), APPEND_STATUS_CREATE)
                                  : zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (path.empty() || !archive->m_zipFile) {
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
        return nullptr;
    }
    return archive;
}

std::shared_ptr<KSZipArchive> KSZipArchive::archiveWithFileAtPathPasswordUncompressedSize(
    const std::string& path, const std::string& password, uint64_t uncompressedSize,
    KSError* error) {
    return archiveWithFileAtPathPasswordUse64bit(
        path, password, uncompressedSize > KSZipArchiveZip64Threshold, error);
}

bool KSZipArchive::close() {
    _password.clear();
    if (m_zipFile) {
        int result = zipClose(static_cast<zipFile>(m_zipFile), nullptr);
        m_zipFile = nullptr;
        if (cancelled_) {
            // What a cancelled writer wrote is no archive anyone asked for.
            ::unlink(path_.c_str());
            return false;
        }
        return result == ZIP_OK;
    }
    if (m_unzFile) {
        int result = unzClose(static_cast<unzFile>(m_unzFile));
        m_unzFile = nullptr;
        return result == UNZ_OK;
    }
    if (emptyArchive_) {
        emptyArchive_ = false;
        return true;
    }
    return false;
}

bool KSZipArchive::addFileAtPathNewFileNameLevelOnProgressQuit(
    const std::string& path, const std::string& newFileName, int level,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    if (!m_zipFile)
        return false;
    auto cancel = [&] {
        cancelled_ = true;
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
        return false;
    };
    if (KSQuitRequested(quit))
        return cancel();
    struct stat st;
    bool isFolder = false;
    zip_fileinfo info{};
    if (::stat(path.c_str(), &st) == 0) {
        info.dosDate = KSDate::dosDate(double(st.st_mtime));
        isFolder = S_ISDIR(st.st_mode);
    } else {
        info.dosDate = KSDate::dosDate(nowSeconds());
    }
    const char* password = _password.empty() ? nullptr : _password.c_str();
    uLong crc = crc32(0, nullptr, 0);
    if (password && !isFolder) {
        // Traditional encryption needs the CRC before the data.
        bool read = KSFileReadInChunks(
            path, kChunkLength,
            [&](const platform::Bytes& chunk, KSError*) {
                crc = crc32(crc, chunk.data(), uInt(chunk.size()));
                return true;
            },
            nullptr, quit, error);
        if (KSQuitRequested(quit))
            return cancel();
        if (!read)
            return false;
    }
    auto* zf = static_cast<zipFile>(m_zipFile);
    // The system minizip writes traditional encryption wrongly, so an
    // encrypted entry is opened raw and its bytes deflated and encrypted here.
    bool encrypt = password && !isFolder;
    info.external_fa = isFolder ? kFolderAttributes : kFileAttributes;
    uLong flags = (hasNonASCII(newFileName) ? kUTF8NameFlag : 0) | (encrypt ? kEncryptedFlag : 0);
    int opened = zipOpenNewFileInZip4_64(zf, newFileName.c_str(), &info, nullptr, 0, nullptr, 0,
                                         nullptr, Z_DEFLATED, level, encrypt ? 1 : 0, -MAX_WBITS,
                                         DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                         kVersionMadeBy, flags, m_use64bit ? 1 : 0);
    if (opened != ZIP_OK) {
        KSLogError("add file to zip file failed, at path: [%@].", path);
        return false;
    }
    bool written = true;
    int closed;
    if (encrypt) {
        EncryptedEntryWriter writer(zf, _password, crc, level);
        written = KSFileReadInChunks(
            path, kChunkLength,
            [&](const platform::Bytes& chunk, KSError*) {
                if (!writer.write(chunk.data(), chunk.size()))
                    return false;
                m_zipCurrentUncompressedSize += chunk.size();
                return true;
            },
            progress, quit, error);
        written = written && writer.finish();
        // The file changed between the two passes: the entry would not verify.
        if (written && !KSQuitRequested(quit) && writer.crc() != crc)
            written = false;
        closed = zipCloseFileInZipRaw64(zf, writer.size(), writer.crc());
    } else {
        if (!isFolder) {
            written = KSFileReadInChunks(
                path, kChunkLength,
                [&](const platform::Bytes& chunk, KSError*) {
                    if (zipWriteInFileInZip(zf, chunk.data(), unsigned(chunk.size())) != ZIP_OK)
                        return false;
                    m_zipCurrentUncompressedSize += chunk.size();
                    return true;
                },
                progress, quit, error);
        }
        closed = zipCloseFileInZip(zf);
    }
    if (KSQuitRequested(quit))
        return cancel();
    if (!written) {
        KSLogError("add file to zip file failed, at path: [%@].", path);
        return false;
    }
    if (closed != ZIP_OK) {
        KSLogError("add file to zip file failed, at path: [%@].", path);
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorAddFile));
        return false;
    }
    return true;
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
    uint64_t total = progress ? KSDirectorySize(path) : 0;
    return addDirectoryAtPathAsRootLevelWithTotalSizeOnProgressQuit(path, asRoot, level, total,
                                                                    progress, quit, error);
}

bool KSZipArchive::addEntryOfDirectory(const std::string& root, const std::string& relative,
                                       const std::string& prefix, int level,
                                       const std::shared_ptr<KSProgressCounter>& counter,
                                       const KSQuitFlag* quit, KSError* error) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("."))
            names.push_back(name);
    }
    // A fixed order makes the same folder give the same archive.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (KSQuitRequested(quit)) {
            cancelled_ = true;
            KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCancelled));
            return false;
        }
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + rel;
        struct stat lst, st;
        if (::lstat(full.c_str(), &lst) != 0)
            continue;
        bool isLink = S_ISLNK(lst.st_mode);
        if (isLink && (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
            continue; // links to folders are not followed, dangling ones skipped
        bool isFolder = S_ISDIR(lst.st_mode);
        uint64_t size = isFolder ? 0 : KSFileSizeAtPath(full);
        std::string entryName = prefix + rel + (isFolder ? "/" : "");
        KSProgressBlock fileProgress;
        if (size > 0 && counter)
            fileProgress = [&](float rate) { counter->currentCountFinishedRate(size, rate); };
        if (!addFileAtPathNewFileNameLevelOnProgressQuit(full, entryName, level, fileProgress, quit,
                                                         error))
            return false;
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
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::string prefix = asRoot ? KSString::lastPathComponent(root) + "/" : "";
    return addEntryOfDirectory(root, "", prefix, level, counter, quit, error);
}

namespace {

// A new archive at zipPath holding the directory; a partly written archive
// is removed.
bool zipDirectoryToNewArchive(const std::string& directory, const std::string& zipPath,
                              const std::string& password, bool use64bit, bool asRoot, int level,
                              uint64_t totalSize, const KSProgressBlock& progress,
                              const KSQuitFlag* quit, KSError* error) {
    auto archive =
        KSZipArchive::archiveWithFileAtPathPasswordUse64bit(zipPath, password, use64bit, nullptr);
    if (!archive) {
        KSLogError("Create zip file failed, at path: [%@].", zipPath);
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
        return false;
    }
    bool added = archive->addDirectoryAtPathAsRootLevelWithTotalSizeOnProgressQuit(
        directory, asRoot, level, totalSize, progress, quit, error);
    bool closed = archive->close();
    if (added && !closed) {
        KSLogError("Create zip file failed, at path: [%@].", zipPath);
        KSSetError(error, KSZipArchiveError(KSZipArchiveErrorCreateZip));
    }
    if (!added || !closed)
        ::unlink(zipPath.c_str());
    return added && closed;
}

} // namespace

bool KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
    const std::string& directory, const std::string& zipPath, const std::string& password,
    bool asRoot, int level, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    uint64_t total = 0;
    bool use64bit;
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
    return zipDirectoryToNewArchive(directory, zipPath, password, use64bit, asRoot, level, 0,
                                    progress, quit, error);
}
