#include <filesystem>

#include <gtest/gtest.h>

#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

namespace {

TEST(Paths, FoldersLieInTheHomeFolder) {
    std::string home = tervio::test::testHome();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(platform::paths::home(), home);
    EXPECT_EQ(platform::paths::documents(), home + "/Documents");
    EXPECT_EQ(platform::paths::caches(), home + "/Library/Caches");
    EXPECT_EQ(platform::paths::temporary(), home + "/tmp");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Library/Caches"));
    EXPECT_EQ(platform::paths::join("a/", "/b"), "a/b");
}

TEST(UserDefaults, ValuesPersistThroughSynchronize) {
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_FALSE(defaults.objectForKey("PK_X"));
    defaults.registerDefaults({{"PK_DEFAULTED", 5}});
    defaults.setBool("PK_FLAG", true);
    defaults.setInteger("PK_COUNT", -3);
    defaults.setObject("PK_DATA", platform::Bytes{1, 2, 255});
    defaults.setObject("PK_DATE", platform::Date{1700000000.5});
    defaults.setObject("PK_TEXT", "é");
    ASSERT_TRUE(defaults.synchronize());

    platform::UserDefaults reread(defaults.filePath());
    EXPECT_TRUE(reread.boolForKey("PK_FLAG"));
    EXPECT_EQ(reread.integerForKey("PK_COUNT"), -3);
    EXPECT_EQ(reread.dataForKey("PK_DATA"), (platform::Bytes{1, 2, 255}));
    EXPECT_EQ(reread.objectForKey("PK_DATE")->dateValue(), 1700000000.5);
    EXPECT_EQ(reread.stringForKey("PK_TEXT"), "é");
    EXPECT_FALSE(reread.objectForKey("PK_DEFAULTED")); // registered defaults are not stored
    EXPECT_EQ(defaults.integerForKey("PK_DEFAULTED"), 5);
}

TEST(Bundle, InformationAndLocalisedStrings) {
    auto bundle = platform::Bundle::main();
    EXPECT_EQ(bundle->shortVersionString(), "1.0.0");
    EXPECT_EQ(bundle->bundleIdentifier(), "com.kesora.tervio");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("No_Such_Key_TT", std::nullopt),
              "No_Such_Key_TT");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("No_Such_Key_TT", "fallback"), "fallback");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("No_Such_Key_TT", ""), "No_Such_Key_TT");
    EXPECT_TRUE(bundle->bundleNamed("libKSResources", "bundle"));
    EXPECT_FALSE(bundle->bundleNamed("missing", "bundle"));
}

TEST(Device, LanguageTagsFromLocaleNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh-Hans"}, {"zh_TW", "zh-Hant"}, {"en_US.UTF-8", "en-US"},
        {"de", "de"},               {"C", ""},            {"POSIX", ""}};
    for (const auto& [name, tag] : cases)
        EXPECT_EQ(platform::languageTagFromLocaleName(name), tag) << name;
    platform::setPreferredLanguages(std::vector<std::string>{"zh-Hans"});
    EXPECT_EQ(platform::preferredLanguages().front(), "zh-Hans");
}

} // namespace
