// The online sample list, an XML answer from the network. Oracles: an answer
// that is not UTF-8 yields no list; every entry kept points at the web, and
// its URL holds only characters a URL may carry.
#include "FuzzSupport.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string alertKey;
    auto list = TRDocumentPickerViewController::documentListFromOnlineXML(body, &alertKey);
    if (!list) {
        FUZZ_CHECK(!alertKey.empty());
        return 0;
    }
    FUZZ_CHECK(KSString::isValidUTF8(body));
    for (const auto& item : *list) {
        FUZZ_CHECK(item && item->url());
        FUZZ_CHECK(KSURL::isWebURL(*item->url()));
        for (unsigned char c : *item->url())
            FUZZ_CHECK(c > 0x20 && c < 0x7f);
    }
    return 0;
}
