// "path" texts a browser sends to the file share. Oracles: a text that
// resolves names the shared folder or something below it once links are
// followed (a link out of the folder, ".." steps and absolute texts never
// lead outside), and a listing is JSON with its "error" member.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Value.h"
#include "webshare/file/TRFileWebShareDocuments.h"

using namespace tervio::fuzz;

namespace {

struct SharedFolder {
    std::string root;
    std::string realRoot;
};

// Documents with a folder, a link into it and a link out of it; beside it
// the folder the link leads to.
const SharedFolder& sharedFolder() {
    static const SharedFolder folder = [] {
        std::string base = freshFolder();
        SharedFolder f;
        f.root = base + "/Documents";
        ::mkdir(f.root.c_str(), 0700);
        ::mkdir((f.root + "/sub").c_str(), 0700);
        ::mkdir((base + "/outside").c_str(), 0700);
        FUZZ_CHECK(::symlink("../outside", (f.root + "/out").c_str()) == 0);
        FUZZ_CHECK(::symlink("sub", (f.root + "/in").c_str()) == 0);
        char real[PATH_MAX];
        FUZZ_CHECK(::realpath(f.root.c_str(), real) != nullptr);
        f.realRoot = real;
        return f;
    }();
    return folder;
}

// The real path of the deepest existing ancestor of a resolved path.
std::string realExistingAncestor(std::string path) {
    char real[PATH_MAX];
    while (!path.empty()) {
        if (::realpath(path.c_str(), real))
            return real;
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return "/";
        path.erase(slash);
    }
    return "/";
}

bool isAtOrBelow(const std::string& path, const std::string& root) {
    return path == root || path.starts_with(root + "/");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const SharedFolder& folder = sharedFolder();

    if (auto resolved = TRFileWebShareDocuments::resolvedPathForText(folder.root, text)) {
        FUZZ_CHECK(isAtOrBelow(*resolved, folder.realRoot));
        FUZZ_CHECK(isAtOrBelow(realExistingAncestor(*resolved), folder.realRoot));
    }

    auto listing = platform::Value::fromJSON(TRFileWebShareDocuments::JSONForListOfPath(folder.root, text));
    FUZZ_CHECK(listing && listing->isDictionary() && listing->contains("error"));
    return 0;
}
