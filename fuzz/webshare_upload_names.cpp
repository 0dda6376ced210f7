// The file names uploads arrive with ("X-File-Name", a form part's
// "filename"), as a browser on the network sends them. Oracle: a name that
// is accepted is one plain component, and joined to the upload folder it
// stays inside that folder.
#include <string>

#include "FuzzSupport.h"
#include "foundation/text/KSStringCore.h"
#include "webshare/server/TRWebShareConnection.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string sent(reinterpret_cast<const char*>(data), size);
    auto name = TRWebShareConnection::safeUploadFileNameOfSentName(sent);
    if (!name)
        return 0;
    FUZZ_CHECK(!name->empty());
    FUZZ_CHECK(*name != "." && *name != "..");
    FUZZ_CHECK(name->find('/') == std::string::npos);
    FUZZ_CHECK(name->find('\0') == std::string::npos);
    const std::string folder = "/upload/folder";
    std::string joined = KSString::stringByStandardizingPath(folder + "/" + *name);
    FUZZ_CHECK(joined.compare(0, folder.size() + 1, folder + "/") == 0);
    FUZZ_CHECK(joined.size() > folder.size() + 1);
    return 0;
}
