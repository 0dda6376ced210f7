/*
 * Walks files in blocks and hands the pieces to callbacks: raw chunks feed the SHA-1 text, and
 * lines feed the CSV rows, where the plain row reader is a thin layer over the one that also
 * reports line numbers. A callback's false travels back up through each layer and becomes the
 * reader's own answer. The line reader makes one more call after its loop, and the CSV layer uses
 * it to finish a row that is still open. Folder sizes come from a separate walk that reports a
 * running sum, which the limit test uses to stop early.
 */
#include "foundation/files/KSFileReaders.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "foundation/data/KSDigest.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringSearch.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLineBlockLength = 32767;
constexpr uint64_t kDigestChunkLength = 32768;

// Without a progress block there is no counter and the size lookup is saved; the readers test the
// pointer before they count.
std::shared_ptr<KSProgressCounter> counterOverFile(const std::string& path,
                                                   const KSProgressBlock& progress) {
    if (!progress)
        return nullptr;
    return KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(
        KSFileSizeAtPath(path), 2, progress);
}

} // namespace

bool KSFileReadInChunks(const std::string& path, uint64_t chunkLength,
                        const KSFileChunkBlock& chunkBlock, const KSProgressBlock& progress,
                        const KSQuitFlag* quit, KSError* error) {
    auto handle = KSFileHandleForReadingAtPath(path, error);
    if (!handle)
        return false;
    // A read of no bytes could not be told from the end of the file, so zero is replaced before
    // the loop.
    if (chunkLength == 0)
        chunkLength = kDigestChunkLength;
    auto counter = counterOverFile(path, progress);
    platform::Bytes chunk;
    while (!KSQuitRequested(quit)) {
        // The last pass cut the buffer to what was read, so it has to grow back before the next
        // read fills it. With full reads of 32,768 bytes, a file of 70,000 bytes arrives as
        // 32,768, 32,768 and 4,464.
        chunk.resize(chunkLength);
        int64_t n = handle->readBytes(chunk.data(), chunkLength);
        if (n < 0) {
            // errno is read before the log call, which may change it.
            KSSetError(error, KSFileSystemError(errno, path));
            KSLogError("Can not read file %@.", path);
            return false;
        }
        if (n == 0)
            break;
        chunk.resize(size_t(n));
        // A missing block is allowed: the file is then read through for the progress alone. A
        // refused chunk is not counted as progress.
        if (chunkBlock && !chunkBlock(chunk, error))
            return false;
        if (counter)
            counter->increaseCount(uint64_t(n));
    }
    return true;
}

bool KSFileEnumerateLines(const std::string& path, const KSFileLineBlock& lineBlock,
                          const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    if (!lineBlock)
        return false;
    if (KSQuitRequested(quit))
        return true;
    // A file that cannot be opened answers false without an error.
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle)
        return false;
    auto counter = counterOverFile(path, progress);
    // Lives outside the block loop, so a line may begin in one block and end in a later one, at
    // any length.
    std::string line;
    int64_t index = 0;
    bool afterCR = false; // a CR ended the last line; an LF right after it belongs to it
    std::vector<char> block(kLineBlockLength);
    while (!KSQuitRequested(quit)) {
        int64_t n = handle->readBytes(block.data(), block.size());
        if (n <= 0)
            break;
        for (int64_t i = 0; i < n; ++i) {
            char c = block[size_t(i)];
            if (c == '\n' && afterCR) {
                afterCR = false;
                continue;
            }
            afterCR = c == '\r';
            if (c != '\r' && c != '\n') {
                line.push_back(c);
                continue;
            }
            line.push_back('\n');
            if (!lineBlock(index, line, error))
                return false;
            ++index;
            line.clear();
        }
        if (counter)
            counter->increaseCount(uint64_t(n));
    }
    // Made even when nothing is left over: a file holding "a" and a line feed gives that line as
    // index 0 and then an empty line as index 1, and an empty file gives one empty line as index
    // 0.
    return lineBlock(index, line, error);
}

namespace {

// One value with content keeps the row. A row without values is skipped in both modes, and a mode
// other than these two keeps every row.
bool rowIsSkipped(const std::vector<std::string>& values, uint8_t skipMode) {
    if (skipMode != KSCSVSkipEmptyRow && skipMode != KSCSVSkipBlankRow)
        return false;
    for (const auto& v : values)
        if (skipMode == KSCSVSkipEmptyRow ? !v.empty() : !KSString::isBlank(v))
            return false;
    return true;
}

} // namespace

bool KSFileEnumerateCSVRows(const std::string& path, KSStringEncoding encoding, uint8_t skipMode,
                            const KSFileCSVRowBlock& rowBlock, const KSProgressBlock& progress,
                            const KSQuitFlag* quit, KSError* error) {
    if (!rowBlock)
        return false;
    return KSFileEnumerateCSVRowsAtLines(
        path, encoding, skipMode,
        [&rowBlock](int64_t rowIndex, int64_t, const std::vector<std::string>& values,
                    KSError* err) { return rowBlock(rowIndex, values, err); },
        progress, quit, error);
}

bool KSFileEnumerateCSVRowsAtLines(const std::string& path, KSStringEncoding encoding,
                                   uint8_t skipMode, const KSFileCSVRowAtLineBlock& rowBlock,
                                   const KSProgressBlock& progress, const KSQuitFlag* quit,
                                   KSError* error) {
    if (!rowBlock)
        return false;
    if (encoding == 0)
        encoding = KSUTF8StringEncoding;
    std::optional<std::string> openValue;
    std::vector<std::string> row;
    int64_t rowIndex = 0;
    int64_t rowLineIndex = 0;
    bool lastCall = false;
    auto onLine = [&](int64_t lineIndex, std::string_view line, KSError* err) -> bool {
        // Spreadsheets start their UTF-8 files with a byte-order mark; it is
        // no part of the first value.
        if (lineIndex == 0 && encoding == KSUTF8StringEncoding && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        // The line reader's last call holds what follows the last line end;
        // nothing there (and no value left open) is no row.
        lastCall = line.empty() || line.back() != '\n';
        if (lastCall && line.empty() && !openValue)
            return true;
        auto text = KSString::stringWithBytesEncoding(line, encoding);
        if (text) {
            auto values = KSString::csvValuesWithNotCompletedValue(*text, &openValue);
            row.insert(row.end(), values.begin(), values.end());
        }
        // A value is still open, so the row continues: the values found so far stay in `row`, and
        // the indexes do not move.
        if (openValue && !lastCall)
            return true;
        if (openValue) {
            // The file ended inside a quoted value: deliver what it holds.
            row.push_back(std::move(*openValue));
            openValue.reset();
        }
        bool goOn = true;
        if (!rowIsSkipped(row, skipMode))
            goOn = rowBlock(rowIndex, rowLineIndex, row, err);
        row.clear();
        // Skipped rows are counted too, so the index tells a row's place in the file and not how
        // many rows were delivered.
        ++rowIndex;
        rowLineIndex = lineIndex + 1;
        return goOn;
    };
    return KSFileEnumerateLines(path, onLine, progress, quit, error);
}

// Each byte takes exactly two characters: 0x05 becomes a blank and "5", 0xAB becomes "ab". Padding
// with a zero would change the text of any digest that has a byte below 0x10, and it would no
// longer match the stored one.
std::string KSSHA1StoredText(const platform::Bytes& digest) {
    std::string text;
    char two[8];
    for (uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%2x", b);
        text += two;
    }
    return text;
}

std::optional<std::string> KSFileSHA1HexString(const std::string& path) {
    KSDigestContext context(KSDigestAlgorithm::SHA1);
    // No quit flag is passed, because a cancelled read also answers true and the digest of half a
    // file would then pass for the whole.
    bool ok = KSFileReadInChunks(
        path, kDigestChunkLength,
        [&](const platform::Bytes& chunk, KSError*) {
            context.update(chunk.data(), chunk.size());
            return true;
        },
        nullptr, nullptr, nullptr);
    if (!ok)
        return std::nullopt;
    platform::Bytes digest = context.finish();
    if (digest.size() != KSDigestSHA1Length)
        return std::nullopt;
    return KSSHA1StoredText(digest);
}

bool KSFileContentsEqual(const std::string& pathA, const std::string& pathB, uint64_t length) {
    // A missing file has size 0 for the size lookup, so without this test it would equal an empty
    // one.
    if (!KSFileExistAtPath(pathA) || !KSFileExistAtPath(pathB))
        return false;
    uint64_t sizeA = KSFileSizeAtPath(pathA);
    if (sizeA != KSFileSizeAtPath(pathB))
        return false;
    if (sizeA == 0)
        return true;
    auto a = platform::FileHandle::fileHandleForReadingAtPath(pathA);
    auto b = platform::FileHandle::fileHandleForReadingAtPath(pathB);
    if (!a || !b)
        return false;
    std::vector<uint8_t> bufA(65536), bufB(65536);
    uint64_t compared = 0;
    size_t step = 64; // most differing files differ early
    for (;;) {
        int64_t na = a->readBytes(bufA.data(), step);
        int64_t nb = b->readBytes(bufB.data(), step);
        // Tested before the comparison, where a negative count turned into a size would be a huge
        // length.
        if (na < 0 || nb < 0)
            return false;
        if (na == 0 && nb == 0)
            return true;
        if (na != nb || std::memcmp(bufA.data(), bufB.data(), size_t(na)) != 0)
            return false;
        // With a length of 1,000 the first step brings this to 64 and the second to 65,600, which
        // ends the comparison. A length of 0 goes on until both files end.
        compared += step;
        if (length > 0 && compared >= length)
            return true;
        step = 65536;
    }
}

uint64_t KSDirectorySizeWithProgress(const std::string& path, const KSQuitFlag* quit,
                                     const KSDirectorySizeBlock& block) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    uint64_t sum = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(path, fs::directory_options::none, ec);
    if (ec)
        return 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (KSQuitRequested(quit))
            return 0;
        const fs::directory_entry& entry = *it;
        if (entry.path().filename().string().starts_with(".")) {
            // The iterator has named the folder but not entered it yet; without this call the
            // files below a hidden folder would be added to the sum. It does not enter links to
            // folders by itself.
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        // lstat gives a link its own size, not its target's. An entry that has vanished since it
        // was listed is passed over.
        if (::lstat(entry.path().c_str(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode))
            sum += uint64_t(st.st_size);
        // The block hears the sum at most about every 200 ms, and once more after the walk. A quit
        // or a refusal by the block skips that closing call.
        if (block && Clock::now() - last >= std::chrono::milliseconds(200)) {
            if (!block(sum))
                return sum;
            last = Clock::now();
        }
    }
    if (block)
        block(sum);
    return sum;
}

uint64_t KSDirectorySize(const std::string& path) {
    return KSDirectorySizeWithProgress(path, nullptr, nullptr);
}

bool KSDirectorySizeExceeds(const std::string& path, uint64_t limit) {
    bool exceeds = false;
    // A quick walk may end before the first timed report, and then the closing call sets the
    // answer. A sum equal to the limit does not exceed it.
    KSDirectorySizeWithProgress(path, nullptr, [&](uint64_t sum) {
        exceeds = sum > limit;
        return !exceeds;
    });
    return exceeds;
}
