#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSStringEncoding.h"

// Readers that walk a file's content or a folder's files, the stored SHA-1
// text of a file, a byte-for-byte comparison and folder sizes. Every reader
// reports progress through a KSProgressCounter over the file's size
// (refresh frequency 2) and reads the quit flag between chunks.

// Callbacks answer true to go on; false stops the reader, which then answers
// false with whatever error the callback filled.
using KSFileChunkBlock = std::function<bool(const platform::Bytes& chunk, KSError* error)>;
// One line: its bytes, ending in exactly one line feed except the last call
// of a file; line.data() is NUL-terminated, but a NUL byte inside the line
// is kept as a byte of it.
using KSFileLineBlock =
    std::function<bool(int64_t lineIndex, std::string_view line, KSError* error)>;
// One row of values; the list is reused for the next row.
using KSFileCSVRowBlock =
    std::function<bool(int64_t rowIndex, const std::vector<std::string>& values, KSError* error)>;
// Also the index of the line the row begins on, counted from 0 as the line
// reader counts them: a quoted value that spans lines makes the two differ.
using KSFileCSVRowAtLineBlock = std::function<bool(
    int64_t rowIndex, int64_t lineIndex, const std::vector<std::string>& values, KSError* error)>;
// The running sum of a folder walk; false stops the walk.
using KSDirectorySizeBlock = std::function<bool(uint64_t size)>;

enum KSCSVSkipMode : uint8_t {
    KSCSVSkipNone = 0,
    KSCSVSkipEmptyRow = 1,
    KSCSVSkipBlankRow = 2,
};

// A cancel through the quit flag answers true: callers test their flag.
bool KSFileReadInChunks(const std::string& path, uint64_t chunkLength,
                        const KSFileChunkBlock& chunkBlock, const KSProgressBlock& progress,
                        const KSQuitFlag* quit, KSError* error);
// Lines ended by CR, LF or CR LF.
bool KSFileEnumerateLines(const std::string& path, const KSFileLineBlock& lineBlock,
                          const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
// Rows of a CSV file whose quoted values may span lines; encoding 0 is UTF-8.
// A UTF-8 file's byte-order mark is dropped; CR LF ends a line like LF.
bool KSFileEnumerateCSVRows(const std::string& path, KSStringEncoding encoding, uint8_t skipMode,
                            const KSFileCSVRowBlock& rowBlock, const KSProgressBlock& progress,
                            const KSQuitFlag* quit, KSError* error);
// The same rows, each with the line it begins on: what a person finds in an
// editor when told about a row.
bool KSFileEnumerateCSVRowsAtLines(const std::string& path, KSStringEncoding encoding,
                                   uint8_t skipMode, const KSFileCSVRowAtLineBlock& rowBlock,
                                   const KSProgressBlock& progress, const KSQuitFlag* quit,
                                   KSError* error);

// The SHA-1 of the file as 40 characters, each byte formatted "%2x" (padded
// with a blank, not a zero): the form the item database stores and compares.
// Nil when the file cannot be read.
std::optional<std::string> KSFileSHA1HexString(const std::string& path);
// The 20 digest bytes in that stored text form.
std::string KSSHA1StoredText(const platform::Bytes& digest);

// Whether the files have the same bytes; a length above 0 compares at least
// that many bytes (in whole steps of 64, then 65,536 bytes).
bool KSFileContentsEqual(const std::string& pathA, const std::string& pathB, uint64_t length);

// Sizes of the files below a folder (hidden entries skipped, links not
// followed); 0 when the folder cannot be read.
uint64_t KSDirectorySize(const std::string& path);
uint64_t KSDirectorySizeWithProgress(const std::string& path, const KSQuitFlag* quit,
                                     const KSDirectorySizeBlock& block);
bool KSDirectorySizeExceeds(const std::string& path, uint64_t limit);
