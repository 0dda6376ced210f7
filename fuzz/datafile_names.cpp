// Names in the attached-file folder that come from outside: the commit tag
// a journal holds on disk, and file extensions taken from package rows or
// picked files. Oracles: a tag that is read back prints as the file's bytes;
// an extension becomes part of a name only as 1 to 16 letters or digits, so
// every attached-file path stays one plain name below "file/".
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "foundation/files/KSDirectoryManager.h"
#include "platform/Format.h"
#include "store/files/TRUserDataDirManager.h"

using namespace tervio::fuzz;

namespace {

bool isPlainName(std::string_view name) {
    if (name.empty() || name.size() > 16)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    static const std::string root = freshFolder();
    KSDirectoryManager manager(root);
    std::string journal = manager.transactionDirPath();
    writeScratchFile("tag", data, size);
    removeTree(journal);
    FUZZ_CHECK(KSFileCreateDirectoryAtPath(journal, nullptr));
    FUZZ_CHECK(KSFileCopyItem(scratchFolder() + "/tag", manager.transactionTagPath(), nullptr));
    if (auto tag = manager.journalCommitTag())
        FUZZ_CHECK(KSFormat("%llu\n", static_cast<unsigned long long>(*tag)) == input);

    std::string extension = TRUserDataDirManager::sanitizedFileExtension(input);
    FUZZ_CHECK(extension.empty() ? !isPlainName(input) : extension == input && isPlainName(input));
    std::string path = TRUserDataDirManager::relativeFilePathOfIDWithExtension(size, input);
    std::string bare = KSFormat("file/%llu", static_cast<unsigned long long>(size));
    FUZZ_CHECK(path == (extension.empty() ? bare : bare + "." + extension));
    FUZZ_CHECK(KSDirectoryManager::isValidRelativePath(path));
    return 0;
}
