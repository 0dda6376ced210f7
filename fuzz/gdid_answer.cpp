// The device-identifier service's answer. Oracles: the completion runs
// exactly once; never with both an identifier and an error; an identifier
// handed over is one every item GUID may start with (letters, digits and
// "-", 1 to 64 of them).
#include "FuzzSupport.h"
#include "app/startup/TRDeviceIdentifierService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes body(data, data + size);
    int calls = 0;
    TRDeviceIdentifierService::handleAnswer(
        &body, KSError(), [&](const std::optional<std::string>& identifier, const KSError& error) {
            ++calls;
            FUZZ_CHECK(!(identifier && error));
            if (identifier)
                FUZZ_CHECK(TRDeviceIdentifierService::isValidIdentifier(*identifier));
        });
    FUZZ_CHECK(calls == 1);
    return 0;
}
