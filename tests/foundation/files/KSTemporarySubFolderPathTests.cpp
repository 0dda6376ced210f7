#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/files/KSTemporaryFiles.h"
#include "platform/Paths.h"

namespace {

// Sub-folders of the temporary folder may be nested paths of plain names;
// a path that would climb out of it is refused; removing the outer folder
// takes the nested one with it.
TEST(TemporarySubFolderPaths, NestedPlainNamesOnly) {
    const std::string temp = platform::paths::temporary();
    std::filesystem::create_directories(temp);
    const std::string source = temp + "/source.txt";
    std::ofstream(source) << "x";
    KSError error;
    auto link = KSFileCreateTemporaryLinkInSubDiretoryWithFileName(
        source, "com.kesora.share/hardlinks", "Report.txt", &error);
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, temp + "/com.kesora.share/hardlinks/Report.txt");
    for (const char* refused : {"com.kesora.share/../../escape", "a//b", "a/./b", "/abs", "a/"})
        EXPECT_FALSE(KSFileCreateTemporaryLinkInSubDiretoryWithFileName(source, refused, "r.txt",
                                                                        &error))
            << refused;
    EXPECT_TRUE(KSFileRemoveTemporarySubDiretory("com.kesora.share", &error));
    EXPECT_FALSE(std::filesystem::exists(temp + "/com.kesora.share"));
    EXPECT_TRUE(std::filesystem::exists(source));
}

} // namespace
