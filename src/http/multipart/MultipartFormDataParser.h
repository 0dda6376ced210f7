#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "foundation/text/KSStringEncoding.h"
#include "http/multipart/MultipartMessageHeader.h"
#include "platform/Value.h"

// Transfer-encoding codes of the decoding operations.
inline constexpr int32_t MultipartContentTransferEncodingBinary = 3;
inline constexpr int32_t MultipartContentTransferEncodingBase64 = 4;
inline constexpr int32_t MultipartContentTransferEncodingQuotedPrintable = 5;

// Receives the parts of a body as it is split. Every call is optional. The
// content bytes are valid only during the call; a delegate that keeps them
// copies them.
class MultipartFormDataParserDelegate {
public:
    virtual ~MultipartFormDataParserDelegate() = default;
    virtual void processStartOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>&) {}
    virtual void processContentWithHeader(std::span<const uint8_t>,
                                          const std::shared_ptr<MultipartMessageHeader>&) {}
    virtual void processEndOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>&) {}
    virtual void processPreambleData(std::span<const uint8_t>) {}
    virtual void processEpilogueData(std::span<const uint8_t>) {}
};

// Splits a "multipart/form-data" body into its parts while the body arrives
// in pieces, so an uploaded file never has to be held whole: content is
// handed on as soon as it cannot be part of a boundary, and memory stays
// bounded by one piece plus the boundary (or one part header). Content is
// passed on unchanged (binary), whatever transfer encoding a part declares.
class MultipartFormDataParser {
public:
    // Null for a missing or empty boundary (logged).
    static std::shared_ptr<MultipartFormDataParser>
    initWithBoundaryFormEncoding(const std::optional<std::string>& boundary,
                                 KSStringEncoding formEncoding);

    // Processes the next piece of the body. NO only when a part header
    // cannot be read; every later piece then answers NO as well.
    bool appendData(std::span<const uint8_t> data);
    bool appendData(const platform::Bytes& data) { return appendData(std::span(data)); }

    // Not retained: the owner of the parser is its delegate, or outlives it.
    MultipartFormDataParserDelegate* delegate() const { return delegate_; }
    void setDelegate(MultipartFormDataParserDelegate* delegate) { delegate_ = delegate; }
    KSStringEncoding formEncoding() const { return formEncoding_; }
    void setFormEncoding(KSStringEncoding encoding) { formEncoding_ = encoding; }

    // Searches that never look beyond the end of the data; -1 when nothing
    // is found. The position just after the next CRLF at or after offset:
    static int64_t offsetTillNewlineSinceOffsetInData(int64_t offset,
                                                      std::span<const uint8_t> data);
    // The position of the next CRLF CRLF:
    static int64_t findHeaderEndFromOffset(std::span<const uint8_t> data, int64_t offset);
    // The position of the next boundary (CRLF "--" boundary):
    int64_t findContentEndFromOffset(std::span<const uint8_t> data, int64_t offset) const;

    // How many of the last bytes of content in that transfer encoding could
    // still change meaning with the next piece.
    static int64_t numberOfBytesToLeavePendingWithDataLengthEncoding(const uint8_t* bytes,
                                                                     size_t length,
                                                                     int32_t encoding);
    static platform::Bytes decodedDataFromDataEncoding(std::span<const uint8_t> data,
                                                       int32_t encoding);
    static platform::Bytes decodedDataFromQuotedPrintableData(std::span<const uint8_t> data);

private:
    MultipartFormDataParser(const std::string& boundary, KSStringEncoding formEncoding);

    // Finds the first boundary line in w; answers the offset just behind
    // "--" boundary, or -1 to wait for more data (the undecided tail kept).
    int64_t processPreamble(std::span<const uint8_t> w);
    // One pass over the working data from offset o; answers false when a
    // part header cannot be read.
    bool processWorkingData(std::span<const uint8_t> w, size_t o);
    void keepPending(std::span<const uint8_t> w, size_t from);

    platform::Bytes pendingData_;
    platform::Bytes boundaryData_;
    std::shared_ptr<MultipartMessageHeader> currentHeader_;
    bool waitingForCRLF_ = false;
    bool reachedEpilogue_ = false;
    bool processedPreamble_ = false;
    bool checkForContentEnd_ = false;
    // A part header that could not be read stops the parse for good.
    bool failed_ = false;
    MultipartFormDataParserDelegate* delegate_ = nullptr;
    KSStringEncoding formEncoding_;
};
