#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A link planted in the temporary folder, on the way or as the folder
// itself, carries neither a new link nor a removal outside it.
TEST(TemporarySubFolderPaths, PlantedLinksAreNotFollowed) {
    namespace fs = std::filesystem;
    const std::string temp = platform::paths::temporary();
    const std::string outside = platform::paths::home() + "/outside";
    fs::create_directories(outside + "/hardlinks");
    std::ofstream(outside + "/hardlinks/keep") << "k";
    const std::string source = temp + "/source.txt";
    std::ofstream(source) << "x";
    fs::create_directory_symlink(outside, temp + "/com.kesora.share");
    fs::create_directory_symlink(outside + "/hardlinks", temp + "/com.kesora.direct");
    KSError error;
    for (const char* folder : {"com.kesora.share/hardlinks", "com.kesora.share/new/deeper",
                               "com.kesora.direct"})
        EXPECT_FALSE(
            KSFileCreateTemporaryLinkInSubDiretoryWithFileName(source, folder, "r.txt", &error))
            << folder;
    EXPECT_FALSE(KSFileRemoveTemporarySubDiretory("com.kesora.share/hardlinks", &error));
    EXPECT_TRUE(KSFileRemoveTemporarySubDiretory("com.kesora.direct", &error));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(outside))
        left.push_back(fs::relative(entry.path(), outside).string());
    EXPECT_EQ(left, (std::vector<std::string>{"hardlinks", "hardlinks/keep"}));
}

} // namespace
