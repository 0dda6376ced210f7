// Archived colours and peer identifiers as the settings keep them. Oracle:
// what unarchives archives again and unarchives to the same value.
#include <string>

#include "FuzzSupport.h"
#include "platform/Color.h"
#include "platform/KeyedArchiver.h"

using namespace tervio::fuzz;
namespace archiver = platform::KeyedArchiver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    platform::Bytes bytes(data, data + size);
    if (auto color = archiver::unarchivedColorFromData(bytes)) {
        auto again = archiver::archivedDataWithColor(*color);
        FUZZ_CHECK(again);
        auto back = archiver::unarchivedColorFromData(*again);
        FUZZ_CHECK(back && *back == *color);
    }
    if (auto peer = archiver::unarchivedPeerIDFromData(bytes)) {
        auto again = archiver::archivedDataWithPeerID(*peer);
        FUZZ_CHECK(again);
        FUZZ_CHECK(archiver::unarchivedPeerIDFromData(*again) == peer);
    }
    return 0;
}
