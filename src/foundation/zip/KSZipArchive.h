#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Errors of the zip archive; their descriptions come from the common
// library's string table.
inline constexpr const char* KSZipArchiveErrorDomain = "KSZipArchiveError";
enum KSZipArchiveErrorCode : int64_t {
    KSZipArchiveErrorCreateZip = 2,  // "ZipFile_Error_Create_Zip"
    KSZipArchiveErrorAddFile = 3,    // "ZipFile_Error_Add_File"
    KSZipArchiveErrorCanNotOpen = 4, // "ZipFile_Error_CanNotOpen"
    KSZipArchiveErrorUnzip = 5,      // "ZipFile_Error_Unzip"
    KSZipArchiveErrorCancelled = 6,  // "ZipFile_Error_Cancelled": the quit flag stopped it
};
KSError KSZipArchiveError(int64_t code);

// Entries are written in Zip64 form when the input is larger than this.
inline constexpr uint64_t KSZipArchiveZip64Threshold = 0xC0000000;

// The largest entry dataOfUnzipFileAtPath reads into memory (128 MiB): a
// larger one, by its stated size or by the data it turns out to hold, fails
// with error 5, so that a small archive cannot make a reader take in
// hundreds of megabytes. Larger entries are extracted to a file instead.
inline constexpr uint64_t KSZipArchiveMaxInMemoryEntrySize = 128ull << 20;

// DOS time stamps in the local time zone: bits 25-31 year - 1980, 21-24
// month, 16-20 day, 11-15 hour, 5-10 minute, 0-4 seconds / 2.
namespace KSDate {
uint32_t dosDate(double secondsSince1970);
double fromDosDate(uint32_t dosDate);
} // namespace KSDate

// Where one entry lies, remembered by a reader with caches.
struct KSZipInnerFileInfo {
    uint64_t uncompressedSize = 0;
    uint64_t offset = 0; // the entry's index in the central directory
    double modifiedDate = 0;
};

// A zip archive: either a writer (on minizip) or a reader (on libzip) for
// its whole life. Writing streams files in 32 KiB chunks with deflate,
// folders as entries of their own ("name/"), hidden names skipped, Zip64 on
// demand (and for any file above the threshold) and traditional encryption
// by password. The archive is built under a hidden name beside its path and
// put in place when it is closed, synced to the disk with its folder: the
// file at the path is either the old one or the whole new archive.
//
// Reading finds entries by name, extracts one entry or all of them, reads
// Zip64 sizes and offsets, and never writes outside the target folder:
// leading "/" is dropped from entry names, and names with ".." components
// are refused. Extraction never removes a folder to make room for a file
// (such an entry fails), and an entry larger than the free space of the
// disk fails before anything of it is written; unpacking a whole archive
// fails before anything is written when its entries together (each in
// whole blocks, and a margin) are more than the free space.
//
// A raised quit flag stops writing and extraction with false and error 6;
// a cancelled writer, or one whose entry failed half-written, throws its
// archive away when it is closed, and a cancelled extraction removes the
// file it was writing.
class KSZipArchive {
public:
    // The entry's uncompressed size, before its data.
    using SizeBlock = std::function<bool(uint64_t uncompressedSize, KSError* error)>;
    using DataBlock = std::function<bool(const uint8_t* bytes, int32_t length, KSError* error)>;

    // Writers. A non-empty password encrypts every entry (its UTF-8 bytes).
    static std::shared_ptr<KSZipArchive>
    archiveWithFileAtPathPasswordUse64bit(const std::string& path, const std::string& password,
                                          bool use64bit, KSError* error);
    static std::shared_ptr<KSZipArchive>
    archiveWithFileAtPathPasswordUncompressedSize(const std::string& path,
                                                  const std::string& password,
                                                  uint64_t uncompressedSize, KSError* error);
    // Readers.
    static std::shared_ptr<KSZipArchive> archiveWithUnzipFileAtPathPasswordEnableCaches(
        const std::string& path, const std::string& password, bool enableCaches, KSError* error);

    KSZipArchive();
    ~KSZipArchive();
    KSZipArchive(const KSZipArchive&) = delete;
    KSZipArchive& operator=(const KSZipArchive&) = delete;

    const std::string& password() const { return _password; }
    void setPassword(const std::string& password) { _password = password; }
    bool close();

    // ---- writing ----
    // level: a zlib level (-1 default, 0 none).
    bool addFileAtPathNewFileNameLevelOnProgressQuit(const std::string& path,
                                                     const std::string& newFileName, int level,
                                                     const KSProgressBlock& progress,
                                                     const KSQuitFlag* quit, KSError* error);
    bool addFileAtPathLevelOnProgressQuit(const std::string& path, int level,
                                          const KSProgressBlock& progress, const KSQuitFlag* quit,
                                          KSError* error);
    bool addDirectoryAtPathAsRootLevelOnProgressQuit(const std::string& path, bool asRoot,
                                                     int level, const KSProgressBlock& progress,
                                                     const KSQuitFlag* quit, KSError* error);
    bool addDirectoryAtPathAsRootLevelWithTotalSizeOnProgressQuit(
        const std::string& path, bool asRoot, int level, uint64_t totalSize,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    uint64_t zipCurrentUncompressedSize() const { return m_zipCurrentUncompressedSize; }

    // A whole folder into a new archive (Zip64 when it holds more than the
    // threshold). A failed or cancelled archive is not put in place.
    static bool zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        const std::string& directory, const std::string& zipPath, const std::string& password,
        bool asRoot, int level, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error);
    static bool zipDirectoryAtPathToFileAtPathWithPasswordUse64bitAsRootLevelOnProgressQuit(
        const std::string& directory, const std::string& zipPath, const std::string& password,
        bool use64bit, bool asRoot, int level, const KSProgressBlock& progress,
        const KSQuitFlag* quit, KSError* error);

    // ---- reading ----
    // The sum of the entries' uncompressed sizes.
    bool getAllFilesUncompressedSizeTo(uint64_t* size);
    // The entries' names and uncompressed sizes in the archive's order, as
    // the one-entry engine reads them.
    std::vector<std::pair<std::string, uint64_t>> entryNamesAndSizes();
    // The one-entry engine: finds `name` (letter case ignored when scanning)
    // and streams its data to dataBlock in blocks of up to 256 KiB.
    bool unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
        const std::string& name, const SizeBlock& sizeBlock, double* modifiedDate,
        const DataBlock& dataBlock, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error);
    // The entry in memory; error 5 for one above KSZipArchiveMaxInMemoryEntrySize.
    std::optional<platform::Bytes> dataOfUnzipFileAtPath(const std::string& name, KSError* error);
    // One entry to folder/name; fails with code 2 of the file utilities when
    // something exists there already.
    bool unzipFileAtPathToDirectoryAtPathOnProgressQuit(const std::string& name,
                                                        const std::string& directory,
                                                        const KSProgressBlock& progress,
                                                        const KSQuitFlag* quit, KSError* error);
    bool unzipToDirectoryAtPathOnProgressQuit(const std::string& directory,
                                              const KSProgressBlock& progress,
                                              const KSQuitFlag* quit, KSError* error);
    static bool unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        const std::string& zipPath, const std::string& password, const std::string& directory,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);

    // A gzip file (or, as zlib reads it, any file) inflated into a new file.
    static bool inflateGZipFileAtPathToFileAtPathOnProgressQuit(const std::string& gzipPath,
                                                                const std::string& targetPath,
                                                                const KSProgressBlock& progress,
                                                                const KSQuitFlag* quit,
                                                                KSError* error);

    // The folder-safe target of an entry name below a folder: nil for a name
    // with ".." components, a NUL byte or nothing but slashes.
    static std::optional<std::string> targetPathOfEntryName(const std::string& directory,
                                                            const std::string& name);

private:
    struct EntryInfo {
        std::string name;
        uint64_t uncompressedSize = 0;
        double modifiedDate = 0;
    };

    static bool zipDirectoryToNewArchive(const std::string& directory, const std::string& zipPath,
                                         const std::string& password, bool use64bit, bool asRoot,
                                         int level, uint64_t totalSize,
                                         const KSProgressBlock& progress, const KSQuitFlag* quit,
                                         KSError* error);
    bool finishWriting();
    bool closeReading();
    bool writeEntry(const std::string& path, int fd, const std::string& name, uint32_t dosDate,
                    bool isFolder, uint64_t fileSize, int level, uint32_t crc,
                    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool entryInfoAtIndex(uint64_t index, EntryInfo* info);
    std::vector<uint8_t>& readBufferFor(uint64_t size);
    bool transferEntry(uint64_t index, uint64_t size, const SizeBlock& sizeBlock,
                       const DataBlock& dataBlock, const KSProgressBlock& progress,
                       const KSQuitFlag* quit, KSError* error, bool* cancelled);
    bool addEntryOfDirectory(const std::string& root, const std::string& relative,
                             const std::string& prefix, int level,
                             const std::shared_ptr<class KSProgressCounter>& counter,
                             const KSQuitFlag* quit, KSError* error);
    bool extractEntry(uint64_t index, const std::string& directory,
                      const std::shared_ptr<class KSProgressCounter>& counter,
                      const KSQuitFlag* quit, KSError* error, bool* cancelled);

    void* m_zipFile = nullptr; // minizip's writing handle
    void* m_unzFile = nullptr; // libzip's archive, read only
    bool m_use64bit = false;
    uint64_t m_zipCurrentUncompressedSize = 0;
    std::optional<std::map<std::string, KSZipInnerFileInfo>> m_fileInfoCaches;
    // One more than the index of the last cached entry; 0 before any.
    uint64_t m_lastCacheOffset = 0;
    std::string _password;
    std::string path_;
    // Writing goes to this hidden name beside path_ until the archive is
    // finished.
    std::string writingPath_;
    // A cancelled writer, or one whose entry failed half-written: close
    // throws its archive away.
    bool abandoned_ = false;
    std::unique_ptr<class KSZipOutputFile> output_;
    std::unique_ptr<class KSZipEntryWriter> entryWriter_;
    // One buffer for the data of every entry written or extracted.
    std::vector<uint8_t> buffer_;
};
