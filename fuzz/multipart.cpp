// Multipart form-data bodies as an upload sends them. The first input line
// is the boundary, the rest the body. Oracle: the body parsed whole and the
// body parsed in pieces (of sizes taken from the input) deliver the same
// parts, preamble and epilogue (up to what an unfinished body still holds
// back), and delegate calls come in a legal order.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "http/multipart/MultipartFormDataParser.h"
#include "platform/Console.h"

namespace {

class Recorder : public MultipartFormDataParserDelegate {
public:
    std::string trace;
    const MultipartMessageHeader* open = nullptr;

    void processStartOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>& h) override {
        FUZZ_CHECK(open == nullptr);
        FUZZ_CHECK(!h->fields().empty());
        open = h.get();
        trace += "\n[start " + h->description() + "]";
    }
    void processContentWithHeader(std::span<const uint8_t> data,
                                  const std::shared_ptr<MultipartMessageHeader>& h) override {
        FUZZ_CHECK(open == h.get());
        trace.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void processEndOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>& h) override {
        FUZZ_CHECK(open == h.get());
        open = nullptr;
        trace += "[end]";
    }
    void processPreambleData(std::span<const uint8_t> data) override {
        preamble.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void processEpilogueData(std::span<const uint8_t> data) override {
        epilogue.append(reinterpret_cast<const char*>(data.data()), data.size());
    }

    std::string preamble;
    std::string epilogue;
};

struct Outcome {
    std::string trace;
    std::string preamble;
    std::string epilogue;
    bool accepted = true;
};

Outcome parse(const std::string& boundary, std::span<const uint8_t> body,
              const std::vector<size_t>& pieceSizes) {
    Outcome outcome;
    auto parser =
        MultipartFormDataParser::initWithBoundaryFormEncoding(boundary, KSUTF8StringEncoding);
    FUZZ_CHECK(parser != nullptr);
    Recorder recorder;
    parser->setDelegate(&recorder);
    size_t at = 0;
    size_t piece = 0;
    while (at < body.size()) {
        size_t length = body.size() - at;
        if (!pieceSizes.empty())
            length = std::min(length, pieceSizes[piece++ % pieceSizes.size()]);
        outcome.accepted = parser->appendData(body.subspan(at, length)) && outcome.accepted;
        at += length;
    }
    outcome.trace = recorder.trace;
    outcome.preamble = recorder.preamble;
    outcome.epilogue = recorder.epilogue;
    return outcome;
}

void checkSamePrefix(const std::string& a, const std::string& b) {
    size_t common = std::min(a.size(), b.size());
    FUZZ_CHECK_TEXT(a.substr(0, common), b.substr(0, common));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        platform::setConsoleSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    if (newline == std::string_view::npos || newline == 0 || newline > 70)
        return 0;
    std::string boundary(input.substr(0, newline));
    std::span<const uint8_t> body(data + newline + 1, size - newline - 1);

    Outcome whole = parse(boundary, body, {});
    // Piece sizes from the boundary's bytes: small and varied.
    std::vector<size_t> sizes;
    for (unsigned char c : boundary)
        sizes.push_back(1 + c % 7);
    Outcome pieces = parse(boundary, body, sizes);
    Outcome bytes = parse(boundary, body, {1});
    // Bytes that may still begin a boundary wait for the next piece, so an
    // unfinished body may have delivered less in one run than in another:
    // what each run delivered is a prefix of what the other did.
    for (const Outcome* other : {&pieces, &bytes}) {
        FUZZ_CHECK(whole.accepted == other->accepted);
        checkSamePrefix(whole.trace, other->trace);
        checkSamePrefix(whole.preamble, other->preamble);
        checkSamePrefix(whole.epilogue, other->epilogue);
    }

    for (int32_t encoding : {MultipartContentTransferEncodingBase64,
                             MultipartContentTransferEncodingQuotedPrintable}) {
        MultipartFormDataParser::decodedDataFromDataEncoding(body, encoding);
        MultipartFormDataParser::numberOfBytesToLeavePendingWithDataLengthEncoding(
            body.data(), body.size(), encoding);
    }
    return 0;
}
