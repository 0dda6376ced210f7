#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The pieces the DXF group-code reader and rewriter share: a bounded reader
// of the code/value line pairs of an ASCII DXF, and the conversion between
// the drawing's code page and UTF-8.

// One group as read. `codeLine` and `valueLine` are the lines as they stand
// (without the line feed, with any carriage return), so a rewriter can copy
// a group it leaves alone byte for byte; `value` is the value line without
// its carriage return. The views hold until the next call of `next`.
struct TRCADDXFGroup {
    int32_t code = 0;
    std::string_view value;
    std::string_view codeLine;
    std::string_view valueLine;
};

class TRCADDXFGroupReader {
public:
    // Longest line read; a longer one ends the reading as malformed.
    static constexpr size_t kMaxLineLength = 1 << 20;

    // Reads from text in memory (not copied: it must outlive the reader).
    explicit TRCADDXFGroupReader(std::string_view text);
    // Reads from an open file in chunks (not closed by the reader).
    explicit TRCADDXFGroupReader(std::FILE* file);
    // Reads in chunks from `read`, which fills up to the given length and
    // answers how many bytes it gave (0 at the end).
    using ChunkSource = std::function<size_t(char* buffer, size_t length)>;
    explicit TRCADDXFGroupReader(ChunkSource read);

    // The next group; NO at the end, at a truncated group, at a code line
    // that is no group code, or at an overlong line (`isMalformed` tells
    // the last three from the end).
    bool next(TRCADDXFGroup& group);
    bool isMalformed() const { return malformed_; }
    // The first line ended in a carriage return.
    bool usesCRLF() const { return usesCRLF_; }

private:
    bool nextLine(std::string& buffer, std::string_view& line);
    bool fillFromFile();

    std::string_view text_;
    size_t position_ = 0;
    ChunkSource read_;
    std::vector<char> chunk_;
    size_t chunkPosition_ = 0;
    size_t chunkLength_ = 0;
    std::string codeLine_;
    std::string valueLine_;
    bool malformed_ = false;
    bool usesCRLF_ = false;
    bool sawLine_ = false;
};

// "AutoCAD Binary DXF" followed by CR LF, SUB and NUL.
bool TRCADDXFIsBinaryDrawing(std::string_view firstBytes);

// A drawing opened for reading through GDAL's virtual file layer, so that
// the path GDAL opened -- a drawing inside a zip archive ("/vsizip/...") or
// a gzip file ("/vsigzip/...") as well as a plain file -- reads the same
// bytes the driver read.
class TRCADDXFDrawingFile {
public:
    explicit TRCADDXFDrawingFile(const std::string& path);
    ~TRCADDXFDrawingFile();
    TRCADDXFDrawingFile(const TRCADDXFDrawingFile&) = delete;
    TRCADDXFDrawingFile& operator=(const TRCADDXFDrawingFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Up to `length` bytes; 0 at the end or on failure.
    size_t read(char* buffer, size_t length);
    // Reading starts again at the first byte.
    bool rewind();
    // A reader of its groups from where it stands (the file must outlive it).
    TRCADDXFGroupReader groupReader();

private:
    void* file_ = nullptr;
};

// A drawing's text encoding: UTF-8 from version AC1021 on, otherwise its
// "$DWGCODEPAGE" ("ANSI_1252" -> CP1252, "ANSI_936" -> CP936, "DOS850" ->
// CP850, "ISO8859-1", "UTF-8"), CP1252 when absent or unknown to iconv.
class TRCADDXFCodePage {
public:
    TRCADDXFCodePage(std::string_view acadVersion, std::string_view codePage);
    ~TRCADDXFCodePage();
    TRCADDXFCodePage(const TRCADDXFCodePage&) = delete;
    TRCADDXFCodePage& operator=(const TRCADDXFCodePage&) = delete;

    bool isUTF8() const { return utf8_; }
    // Drawing bytes as UTF-8; a byte sequence the code page does not define
    // becomes U+FFFD.
    std::string toUTF8(std::string_view bytes);
    // UTF-8 text in the code page; a character it cannot hold is written
    // "\U+xxxx" (UTF-16 units, lower-case hex).
    std::string fromUTF8(std::string_view text);

private:
    bool utf8_ = false;
    void* decoder_ = nullptr;
    void* encoder_ = nullptr;
};
