// The latest-version service's answer. Oracles: an answer is usable only
// when its bytes are a JSON object whose "status" is "OK"; comparing its
// version with the program's and filling the alert's texts never fails.
#include "FuzzSupport.h"
#include "app/shell/TRMakerServices.h"
#include "foundation/text/KSStringSearch.h"
#include "platform/Format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes body(data, data + size);
    auto info = TRMakerServices::latestVersionInfoOfAnswer(&body, KSError());
    if (!info)
        return 0;
    auto answer =
        platform::Value::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(answer && answer->isDictionary());
    FUZZ_CHECK((*answer)["status"].isString() && (*answer)["status"].string() == "OK");
    int64_t order = KSString::compareVersion(info->version, "2.9.3");
    FUZZ_CHECK(order >= -1 && order <= 1);
    std::string message = KSFormat("Version %@ is available.\n\n%@", info->version, info->brief);
    FUZZ_CHECK(message.size() >= info->version.size() + info->brief.size());
    return 0;
}
