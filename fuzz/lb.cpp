// The LB encoding of integers, strings and data. The input is read as a
// stream of LB values, the kind of each chosen by the low bits of the byte
// before it. Oracle: every value read is written back and reads as the same
// value, taking exactly the bytes written; a failed read moves nothing.
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "foundation/data/KSByteOrder.h"
#include "foundation/data/KSDataExtension.h"

using namespace tervio::fuzz;

namespace {

void checkInt(int64_t value) {
    platform::Bytes written;
    KSData::appendLBEncodedInt(written, value);
    FUZZ_CHECK(!written.empty() && written.size() <= 9);
    uint64_t offset = 0;
    int64_t back = 0;
    FUZZ_CHECK(KSScanLBEncodedInt(written.data(), written.size(), &offset, &back));
    FUZZ_CHECK(back == value);
    FUZZ_CHECK(offset == written.size());
}

void checkString(const std::optional<std::string>& value) {
    platform::Bytes written;
    KSData::appendLBEncodedString(written, value);
    uint64_t offset = 0;
    std::optional<std::string> back;
    FUZZ_CHECK(KSScanLBEncodedString(written.data(), written.size(), &offset, &back));
    FUZZ_CHECK(back == value);
    FUZZ_CHECK(offset == written.size());
}

void checkData(const std::optional<platform::Bytes>& value) {
    platform::Bytes written;
    KSData::appendLBEncodedData(written, value);
    uint64_t offset = 0;
    std::optional<platform::Bytes> back;
    FUZZ_CHECK(KSScanLBEncodedData(written.data(), written.size(), &offset, &back));
    // Empty data is written as length 0, which reads back as nil.
    FUZZ_CHECK(back == value || (value && value->empty() && !back));
    FUZZ_CHECK(offset == written.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    uint64_t offset = 0;
    while (offset < size) {
        uint8_t kind = data[offset++] % 3;
        uint64_t before = offset;
        bool read = false;
        if (kind == 0) {
            int64_t value = 0;
            read = KSScanLBEncodedInt(data, size, &offset, &value);
            if (read)
                checkInt(value);
        } else if (kind == 1) {
            std::optional<std::string> value;
            read = KSScanLBEncodedString(data, size, &offset, &value);
            if (read)
                checkString(value);
        } else {
            std::optional<platform::Bytes> value;
            read = KSScanLBEncodedData(data, size, &offset, &value);
            if (read)
                checkData(value);
        }
        FUZZ_CHECK(offset <= size);
        // An LB string that is no UTF-8 is skipped (the offset moves) but
        // answers false; any other failure leaves the offset alone.
        if (!read && offset == before)
            break;
        FUZZ_CHECK(read || kind == 1);
    }
    return 0;
}
