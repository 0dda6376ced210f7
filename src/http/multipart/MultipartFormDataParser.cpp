/*
 * Cuts a form body into preamble, part headers, contents and epilogue with a state machine whose
 * flags and pending bytes survive between calls. appendData joins the kept tail with the new piece
 * and hands the result to processWorkingData, which loops over the steps its flags ask for, calls
 * the delegate and keeps what the next piece could still complete. Pieces must therefore arrive in
 * body order. A part closed by a boundary gives one start call, one or more content calls and one
 * end call. The decoding functions at the end stand apart: the splitting does not call them.
 */
#include "http/multipart/MultipartFormDataParser.h"

#include <cstring>

#include "http/core/HTTPDataExtension.h"
#include "platform/Console.h"
#include "platform/Format.h"

namespace {

// A part header that has not ended after this many bytes is refused: real
// part headers take a few hundred bytes, and an endless one would otherwise
// be kept in memory whole and searched again with every piece.
constexpr size_t kMaxPartHeaderLength = 16384;

int64_t find(std::span<const uint8_t> data, int64_t offset, const void* needle,
             size_t needleLength) {
    // The sign is tested before the cast, because a negative offset would turn into a huge
    // unsigned one. A hit is counted from the start of the data, not from offset.
    if (offset < 0 || size_t(offset) >= data.size())
        return -1;
    const void* hit =
        memmem(data.data() + offset, data.size() - size_t(offset), needle, needleLength);
    return hit ? static_cast<const uint8_t*>(hit) - data.data() : -1;
}

int base64Value(uint8_t c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int hexValue(uint8_t c) {
    static const char* digits = "0123456789ABCDEF";
    // strchr also finds the terminating zero, so without the test a zero byte would count as the
    // digit 16.
    const char* at = c ? std::strchr(digits, c) : nullptr;
    return at ? int(at - digits) : -1;
}

} // namespace

std::shared_ptr<MultipartFormDataParser>
MultipartFormDataParser::initWithBoundaryFormEncoding(const std::optional<std::string>& boundary,
                                                      KSStringEncoding formEncoding) {
    if (!boundary || boundary->empty()) {
        platform::consoleWriteLine("MultipartFormDataParser: init with zero boundary");
        return nullptr;
    }
    return std::shared_ptr<MultipartFormDataParser>(
        new MultipartFormDataParser(*boundary, formEncoding));
}

MultipartFormDataParser::MultipartFormDataParser(const std::string& boundary,
                                                 KSStringEncoding formEncoding)
    : formEncoding_(formEncoding) {
    // The line break before the dashes belongs to the boundary, so it is not delivered as content.
    // For boundary "AaB" this gives 7 bytes, CRLF included.
    const std::string line = "\r\n--" + boundary;
    boundaryData_.assign(line.begin(), line.end());
}

int64_t MultipartFormDataParser::offsetTillNewlineSinceOffsetInData(int64_t offset,
                                                                    std::span<const uint8_t> data) {
    int64_t at = find(data, offset, "\r\n", 2);
    return at < 0 ? -1 : at + 2;
}

int64_t MultipartFormDataParser::findHeaderEndFromOffset(std::span<const uint8_t> data,
                                                         int64_t offset) {
    return find(data, offset, "\r\n\r\n", 4);
}

int64_t MultipartFormDataParser::findContentEndFromOffset(std::span<const uint8_t> data,
                                                          int64_t offset) const {
    return find(data, offset, boundaryData_.data(), boundaryData_.size());
}

void MultipartFormDataParser::keepPending(std::span<const uint8_t> w, size_t from) {
    pendingData_.assign(w.begin() + std::ptrdiff_t(from), w.end());
}

bool MultipartFormDataParser::appendData(std::span<const uint8_t> data) {
    if (failed_)
        return false;
    if (data.empty())
        return true;
    // The working data is the new piece itself when nothing is pending, so
    // content slices of a piece reach the delegate without a copy.
    platform::Bytes joined;
    std::span<const uint8_t> w = data;
    if (!pendingData_.empty()) {
        pendingData_.insert(pendingData_.end(), data.begin(), data.end());
        // The swap moves the joined bytes out of pendingData_, so keepPending can later assign a
        // tail of w to it without overwriting its own source. It also leaves pendingData_ empty
        // for the paths that keep nothing.
        joined.swap(pendingData_);
        w = joined;
    }

    size_t o = 0;
    // A piece no longer than the boundary is held until more arrives. The exception is the two
    // bytes after a boundary, which already tell whether it was the closing one; the flags record
    // that answer, so processWorkingData does not test these bytes again.
    if (!reachedEpilogue_ && w.size() <= boundaryData_.size()) {
        if (!checkForContentEnd_ || w.size() < 2) {
            keepPending(w, 0);
            return true;
        }
        checkForContentEnd_ = false;
        waitingForCRLF_ = true;
        if (w[0] != '-' || w[1] != '-') {
            keepPending(w, 0);
            return true;
        }
        reachedEpilogue_ = true;
        o = 2;
    }
    return processWorkingData(w, o);
}

// Each turn either moves o forward and goes on, or returns with the undecided tail kept. The order
// matters: the two bytes behind a boundary are tested for "--" before the rest of that line is
// dropped, and only then can a header or the epilogue start.
bool MultipartFormDataParser::processWorkingData(std::span<const uint8_t> w, size_t o) {
    const size_t boundaryLength = boundaryData_.size();
    while (true) {
        if (checkForContentEnd_) {
            if (w.size() - o < 2) {
                keepPending(w, o);
                return true;
            }
            checkForContentEnd_ = false;
            waitingForCRLF_ = true;
            if (w[o] == '-' && w[o + 1] == '-') {
                reachedEpilogue_ = true;
                o += 2;
            }
        }
        if (waitingForCRLF_) {
            // The rest of a boundary line (transport padding) is dropped.
            int64_t next = offsetTillNewlineSinceOffsetInData(int64_t(o), w);
            if (next < 0) {
                // A final CR may be the first half of the line break, so it alone is kept;
                // waitingForCRLF_ stays set for the next piece.
                if (w.size() > o && w.back() == '\r')
                    keepPending(w, w.size() - 1);
                return true;
            }
            o = size_t(next);
            waitingForCRLF_ = false;
        }
        if (!processedPreamble_) {
            int64_t next = processPreamble(w.subspan(o));
            if (next < 0)
                return true;
            o += size_t(next);
            continue;
        }
        if (reachedEpilogue_) {
            if (o < w.size() && delegate_)
                delegate_->processEpilogueData(w.subspan(o));
            return true;
        }
        if (!currentHeader_) {
            size_t contentStart;
            if (w.size() - o >= 2 && w[o] == '\r' && w[o + 1] == '\n') {
                // The line ending the boundary line is followed at once by the
                // empty line: a part without header fields.
                currentHeader_ =
                    std::make_shared<MultipartMessageHeader>(nullptr, 0, formEncoding_);
                contentStart = o + 2;
            } else {
                int64_t end = findHeaderEndFromOffset(w, int64_t(o));
                // Refused by the header's own length (bytes up to its empty
                // line), so where the body was cut does not matter.
                bool tooLong = end < 0 ? w.size() - o > kMaxPartHeaderLength + 3
                                       : size_t(end) - o > kMaxPartHeaderLength;
                // The extra 3 allows for a header end that is cut off: 16387 bytes may be 16384
                // header bytes and the first three of CRLF CRLF, so they wait, while 16388 are
                // refused.
                if (tooLong) {
                    platform::consoleWriteLine(
                        "MultipartFormDataParser: MultipartFormDataParser: wrong input format, "
                        "coulnd't get a valid header");
                    failed_ = true;
                    pendingData_.clear();
                    return false;
                }
                if (end < 0) {
                    keepPending(w, o);
                    return true;
                }
                // The header gets the CRLF of its last field but not the empty line. With o at 0
                // and end at 40 it receives 42 bytes, and the content starts at 44.
                currentHeader_ = std::make_shared<MultipartMessageHeader>(
                    w.data() + o, size_t(end) + 2 - o, formEncoding_);
                contentStart = size_t(end) + 4;
            }
            if (delegate_)
                delegate_->processStartOfPartWithHeader(currentHeader_);
            o = contentStart;
        }
        int64_t contentEnd = findContentEndFromOffset(w, int64_t(o));
        if (contentEnd >= 0) {
            // The move leaves currentHeader_ null, which makes a later turn read a new header; the
            // local pointer keeps this one for both calls.
            auto header = std::move(currentHeader_);
            if (delegate_) {
                delegate_->processContentWithHeader(w.subspan(o, size_t(contentEnd) - o), header);
                delegate_->processEndOfPartWithHeader(header);
            }
            o = size_t(contentEnd) + boundaryLength;
            checkForContentEnd_ = true;
            continue;
        }
        // Everything but the last boundary length of bytes is content for
        // certain; the tail may be the start of the boundary.
        if (w.size() > o + boundaryLength) {
            // With a boundary of 7 bytes, o at 20 and 100 bytes of data, tail is 93: 73 bytes are
            // delivered and 7 are kept. currentHeader_ stays set, so the next piece continues the
            // content without a second start call.
            size_t tail = w.size() - boundaryLength;
            if (delegate_)
                delegate_->processContentWithHeader(w.subspan(o, tail - o), currentHeader_);
            keepPending(w, tail);
        } else {
            keepPending(w, o);
        }
        return true;
    }
}

int64_t MultipartFormDataParser::processPreamble(std::span<const uint8_t> w) {
    // The first boundary line has no CRLF before it when the body starts
    // with it.
    const uint8_t* line = boundaryData_.data() + 2;
    const size_t n = boundaryData_.size() - 2;
    int64_t k = find(w, 0, line, n);
    if (k >= 0) {
        // The line break before the boundary counts as preamble here. For "hi", CRLF and "--AaB",
        // k is 4, four bytes are delivered and the answer is 9.
        if (k > 0 && delegate_)
            delegate_->processPreambleData(w.first(size_t(k)));
        processedPreamble_ = true;
        waitingForCRLF_ = true;
        return k + int64_t(n);
    }
    if (w.size() > n) {
        if (delegate_)
            delegate_->processPreambleData(w.first(w.size() - n));
        keepPending(w, w.size() - n);
    } else {
        keepPending(w, 0);
    }
    return -1;
}

int64_t MultipartFormDataParser::numberOfBytesToLeavePendingWithDataLengthEncoding(
    const uint8_t* bytes, size_t length, int32_t encoding) {
    if (encoding == MultipartContentTransferEncodingQuotedPrintable) {
        if (length <= 2)
            return 0;
        // An escape needs two digits after "=", so "ab=4" holds back two bytes and "abc=" one.
        if (bytes[length - 2] == '=')
            return 2;
        if (bytes[length - 1] == '=')
            return 1;
        return 0;
    }
    if (encoding == MultipartContentTransferEncodingBase64) {
        // Hold back an incomplete group of four alphabet characters.
        size_t count = 0;
        for (size_t i = 0; i < length; ++i)
            count += base64Value(bytes[i]) >= 0 || bytes[i] == '=';
        // Walking back counts only alphabet characters and "=", but line breaks between them are
        // held back too. In "abcdA", CRLF, "B" there are six such characters, so two are open, and
        // the answer is 4 bytes.
        size_t open = count % 4;
        size_t at = length;
        while (open > 0 && at > 0) {
            --at;
            if (base64Value(bytes[at]) >= 0 || bytes[at] == '=')
                --open;
        }
        return int64_t(length - at);
    }
    return 0;
}

platform::Bytes MultipartFormDataParser::decodedDataFromDataEncoding(std::span<const uint8_t> data,
                                                                     int32_t encoding) {
    if (encoding == MultipartContentTransferEncodingQuotedPrintable)
        return decodedDataFromQuotedPrintableData(data);
    if (encoding != MultipartContentTransferEncodingBase64)
        return platform::Bytes(data.begin(), data.end());
    return HTTPData::base64Decoded(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

platform::Bytes
MultipartFormDataParser::decodedDataFromQuotedPrintableData(std::span<const uint8_t> data) {
    platform::Bytes out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '=') {
            out.push_back(data[i]);
            continue;
        }
        if (i + 1 < data.size() && data[i + 1] == '\r') {
            // A soft line break vanishes.
            i += (i + 2 < data.size() && data[i + 2] == '\n') ? 2 : 1;
            continue;
        }
        // Fewer than two bytes follow the "=", so it cannot be an escape; the rest is copied
        // unchanged.
        if (i + 2 >= data.size()) {
            platform::consoleWriteLine(
                "MultipartFormDataParser: warning, trailing '=' in quoted printable data");
            out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.end());
            break;
        }
        // Only upper-case digits count: "=41" becomes byte 65, while "=3d" stays as three
        // characters.
        int high = hexValue(data[i + 1]);
        int low = hexValue(data[i + 2]);
        if (high < 0 || low < 0) {
            // Not an escape: the bytes stay as they are.
            out.push_back(data[i]);
            // Only the "=" has been written, so the next byte is examined afresh: "==41" gives "="
            // followed by the byte 65.
            continue;
        }
        out.push_back(uint8_t(high * 16 + low));
        i += 2;
    }
    return out;
}
