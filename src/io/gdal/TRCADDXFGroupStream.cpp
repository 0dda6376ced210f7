/*
 * Splits an ASCII DXF into code/value line pairs and converts drawing text to and from UTF-8 with
 * iconv. One line fetcher serves two kinds of input: slices of a text in memory, or lines pieced
 * together from chunks that a callback delivers, which is how stdio and GDAL files come in. Two
 * lines in a row make a group, and a fault in either stops the reader for good. The converter is
 * independent of the reader: it picks an iconv name from version and code page, and passes pure
 * ASCII through untouched.
 */
#include "io/gdal/TRCADDXFGroupStream.h"
#include "io/gdal/TRGDALLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Much smaller than kMaxLineLength, so one line may span several chunks and nextLine has to join
// the pieces.
constexpr size_t kDXFStreamChunkSize = 1 << 16;

// The carriage return counts as blank because code lines reach the parser with it still attached.
bool dxfStreamIsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A group code line: optional blanks, an optional minus, up to six digits,
// optional blanks. DXF codes run from -5 to 1071.
bool dxfStreamParseCode(std::string_view line, int32_t& code) {
    size_t i = 0, end = line.size();
    while (i < end && dxfStreamIsBlank(line[i]))
        ++i;
    while (end > i && dxfStreamIsBlank(line[end - 1]))
        --end;
    bool negative = i < end && line[i] == '-';
    if (negative)
        ++i;
    // An empty line or a lone minus is refused. Six digits give at most 999999, so the sum below
    // cannot overflow.
    if (i == end || end - i > 6)
        return false;
    int32_t value = 0;
    for (; i < end; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        value = value * 10 + (line[i] - '0');
    }
    code = negative ? -value : value;
    return code >= -5 && code <= 1071;
}

// One code point of UTF-8 at `at` and its length; length 0 for a malformed
// sequence.
std::pair<char32_t, size_t> dxfStreamDecodeUTF8(std::string_view text, size_t at) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint8_t lead = byte(at);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so
    // 3. A continuation byte such as 0x82 fits no case and gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return {0, 0};
    // Keeps the payload bits of the lead byte. For E2 82 AC the mask is 0x0F, leaving 2; the loop
    // then makes 0x82 and finally 0x20AC.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return {0, 0};
        point = point << 6 | (byte(at + k) & 0x3F);
    }
    return {point, length};
}

void dxfStreamAppendEscape(std::string& out, char32_t point) {
    auto unit = [&](uint32_t u) {
        char buffer[12];
        std::snprintf(buffer, sizeof buffer, "\\U+%04x", u);
        out += buffer;
    };
    // Above U+FFFF the character is split into a surrogate pair: U+1F600 leaves 0xF600, written as
    // \U+d83d\U+de00.
    if (point >= 0x10000) {
        point -= 0x10000;
        unit(0xD800 + (point >> 10));
        unit(0xDC00 + (point & 0x3FF));
    } else {
        unit(point);
    }
}

bool dxfStreamIsASCII(std::string_view text) {
    for (char c : text)
        if (uint8_t(c) >= 0x80)
            return false;
    return true;
}

// The version wins over the code page. With the length fixed at six, comparing the digits as text
// orders them as numbers.
std::string dxfStreamIconvName(std::string_view acadVersion, std::string_view codePage) {
    // Versions are "AC1009" ... "AC1032"; from AC1021 on the file is UTF-8.
    if (acadVersion.size() == 6 && acadVersion.substr(0, 2) == "AC" &&
        acadVersion.substr(2) >= "1021")
        return "UTF-8";
    std::string page;
    for (char c : codePage)
        if (!dxfStreamIsBlank(c))
            page += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (page.rfind("ANSI_", 0) == 0)
        return "CP" + page.substr(5);
    if (page.rfind("DOS", 0) == 0)
        return "CP" + page.substr(3);
    if (page.rfind("ISO8859-", 0) == 0)
        return "ISO-8859-" + page.substr(8);
    if (page == "UTF8" || page == "UTF-8")
        return "UTF-8";
    if (page == "MACINTOSH" || page == "BIG5" || page == "JOHAB")
        return page;
    // CP936 and CP949 extend these two character sets, so text within the smaller sets decodes the
    // same.
    if (page == "GB2312")
        return "CP936";
    if (page == "KSC5601")
        return "CP949";
    return "CP1252";
}

} // namespace

// ---- Group reader

TRCADDXFGroupReader::TRCADDXFGroupReader(std::string_view text) : text_(text) {}

TRCADDXFGroupReader::TRCADDXFGroupReader(std::FILE* file)
    : TRCADDXFGroupReader(ChunkSource([file](char* buffer, size_t length) {
          return std::fread(buffer, 1, length, file);
      })) {}

// Only this constructor sets read_, and nextLine tells the two kinds of input apart by whether it
// is set.
TRCADDXFGroupReader::TRCADDXFGroupReader(ChunkSource read)
    : read_(std::move(read)), chunk_(kDXFStreamChunkSize) {}

bool TRCADDXFGroupReader::fillFromFile() {
    chunkPosition_ = 0;
    // The clamp keeps chunkLength_ inside the buffer even if the source answers more than it was
    // asked for.
    chunkLength_ = std::min(read_(chunk_.data(), chunk_.size()), chunk_.size());
    return chunkLength_ > 0;
}

// From memory, `line` is a slice of text_ and `buffer` stays unused; from chunks, `line` views
// `buffer`. That is why `next` passes a separate buffer for each line of a group: with a shared
// one, reading the value would overwrite the code line. False means the end, or an overlong line
// if malformed_ is set.
bool TRCADDXFGroupReader::nextLine(std::string& buffer, std::string_view& line) {
    if (!read_) {
        if (position_ >= text_.size())
            return false;
        size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos)
            end = text_.size();
        if (end - position_ > kMaxLineLength) {
            malformed_ = true;
            return false;
        }
        line = text_.substr(position_, end - position_);
        // Without a final line feed this lands one past the size, which the >= test above takes as
        // the end.
        position_ = end + 1;
    } else {
        buffer.clear();
        bool any = false;
        for (;;) {
            if (chunkPosition_ == chunkLength_ && !fillFromFile())
                break;
            any = true;
            const char* start = chunk_.data() + chunkPosition_;
            size_t available = chunkLength_ - chunkPosition_;
            const void* found = std::memchr(start, '\n', available);
            size_t take = found ? size_t(static_cast<const char*>(found) - start) : available;
            // Checked before appending, so the buffer never grows past the limit however long the
            // line is.
            if (buffer.size() + take > kMaxLineLength) {
                malformed_ = true;
                return false;
            }
            buffer.append(start, take);
            chunkPosition_ += take + (found ? 1 : 0);
            if (found)
                break;
        }
        // `any` tells an empty line, which is still a line, from the end of the input.
        if (!any)
            return false;
        line = buffer;
    }
    if (!sawLine_) {
        sawLine_ = true;
        usesCRLF_ = !line.empty() && line.back() == '\r';
    }
    return true;
}

bool TRCADDXFGroupReader::next(TRCADDXFGroup& group) {
    if (malformed_)
        return false;
    // Running out here, between two groups, is the regular end and leaves malformed_ unset.
    if (!nextLine(codeLine_, group.codeLine))
        return false;
    if (!dxfStreamParseCode(group.codeLine, group.code)) {
        malformed_ = true;
        return false;
    }
    if (!nextLine(valueLine_, group.valueLine)) {
        malformed_ = true; // a code without its value: truncated
        return false;
    }
    group.value = group.valueLine;
    if (!group.value.empty() && group.value.back() == '\r')
        group.value.remove_suffix(1);
    return true;
}

bool TRCADDXFIsBinaryDrawing(std::string_view firstBytes) {
    // The comparison covers 21 bytes and leaves out the array's closing NUL; shorter input gives
    // false.
    static constexpr char kSentinel[] = "AutoCAD Binary DXF\r\n\x1a";
    return firstBytes.substr(0, sizeof kSentinel - 1) == std::string_view(kSentinel, sizeof kSentinel - 1);
}

// ---- Drawing file

TRCADDXFDrawingFile::TRCADDXFDrawingFile(const std::string& path)
    : file_(VSIFOpenL(path.c_str(), "rb")) {}

TRCADDXFDrawingFile::~TRCADDXFDrawingFile() {
    if (file_)
        VSIFCloseL(static_cast<VSILFILE*>(file_));
}

size_t TRCADDXFDrawingFile::read(char* buffer, size_t length) {
    return file_ ? VSIFReadL(buffer, 1, length, static_cast<VSILFILE*>(file_)) : 0;
}

// A reader made earlier keeps its buffered chunk, so make a new one after rewinding.
bool TRCADDXFDrawingFile::rewind() {
    return file_ && VSIFSeekL(static_cast<VSILFILE*>(file_), 0, SEEK_SET) == 0;
}

// The reader fetches whole chunks, so the file position runs ahead of the groups handed out; a
// second reader made without `rewind` would start in mid-file.
TRCADDXFGroupReader TRCADDXFDrawingFile::groupReader() {
    return TRCADDXFGroupReader(
        TRCADDXFGroupReader::ChunkSource([this](char* buffer, size_t length) { return read(buffer, length); }));
}

// ---- Code page

TRCADDXFCodePage::TRCADDXFCodePage(std::string_view acadVersion, std::string_view codePage) {
    std::string name = dxfStreamIconvName(acadVersion, codePage);
    iconv_t decoder = iconv_open("UTF-8", name.c_str());
    iconv_t encoder = iconv_open(name.c_str(), "UTF-8");
    // Both directions must open. If just one does, its handle is closed before the fallback
    // replaces it.
    if (decoder == iconv_t(-1) || encoder == iconv_t(-1)) {
        if (decoder != iconv_t(-1))
            iconv_close(decoder);
        if (encoder != iconv_t(-1))
            iconv_close(encoder);
        name = "CP1252";
        decoder = iconv_open("UTF-8", name.c_str());
        encoder = iconv_open(name.c_str(), "UTF-8");
    }
    // Set after the fallback, so it tells the encoding in use rather than the one asked for.
    utf8_ = name == "UTF-8";
    decoder_ = decoder == iconv_t(-1) ? nullptr : decoder;
    encoder_ = encoder == iconv_t(-1) ? nullptr : encoder;
}

TRCADDXFCodePage::~TRCADDXFCodePage() {
    if (decoder_)
        iconv_close(iconv_t(decoder_));
    if (encoder_)
        iconv_close(iconv_t(encoder_));
}

namespace {

// Runs iconv over `input`; `onFailure` is called at a sequence it cannot
// convert with the rest of the input and answers how many bytes to skip
// (appending what stands in for them).
template <class OnFailure>
std::string dxfStreamConvert(void* converter, std::string_view input, OnFailure onFailure) {
    std::string out;
    if (converter == nullptr)
        return std::string(input);
    iconv_t cd = iconv_t(converter);
    // The handle is reused between calls, so any shift state left by the last text is cleared
    // first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    std::string buffer(input.size() * 4 + 16, '\0');
    while (inLeft > 0) {
        char* outStart = buffer.data();
        size_t outLeft = buffer.size();
        size_t result = iconv(cd, &in, &inLeft, &outStart, &outLeft);
        // Appended before the result is examined, because what was converted ahead of a failure or
        // a full buffer must be kept.
        out.append(buffer.data(), buffer.size() - outLeft);
        if (result != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        size_t skip = onFailure(out, std::string_view(in, inLeft));
        // At least one byte is skipped, or the loop would never end, and at most what is left, or
        // inLeft would wrap.
        skip = std::max<size_t>(1, std::min(skip, inLeft));
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string TRCADDXFCodePage::toUTF8(std::string_view bytes) {
    if (dxfStreamIsASCII(bytes))
        return std::string(bytes);
    // Skipping one byte at a time gives one U+FFFD per bad byte: a UTF-8 text cut off after E2 82
    // ends in two.
    return dxfStreamConvert(decoder_, bytes, [](std::string& out, std::string_view) {
        out += "\xEF\xBF\xBD";
        return size_t(1);
    });
}

std::string TRCADDXFCodePage::fromUTF8(std::string_view text) {
    if (dxfStreamIsASCII(text))
        return std::string(text);
    // `rest` starts at the failing character, so decoding at 0 finds it. A malformed byte is
    // written as \U+fffd and skipped alone.
    return dxfStreamConvert(encoder_, text, [](std::string& out, std::string_view rest) {
        auto [point, length] = dxfStreamDecodeUTF8(rest, 0);
        dxfStreamAppendEscape(out, length ? point : 0xFFFD);
        return length ? length : size_t(1);
    });
}
