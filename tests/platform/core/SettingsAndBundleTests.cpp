/*
 * Checks the home folder layout, saved settings, bundle texts and language tags through the calls
 * an app would use. The cases that write files stay below the folder that testHome() names, so the
 * path checks come down to comparing suffixes of it. Settings are written through one UserDefaults
 * object and read back through a second one on the same path, which separates what reached the
 * disk from what is merely held in memory. The table test works the other way round: it changes
 * the disk and expects the old text to stay.
 */
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
    // The test creates no folder itself, so Caches must already exist through the home's setup or
    // the path calls above.
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Library/Caches"));
    // Both slashes at the seam collapse into one: "a/" and "/b" give "a/b", not "a///b" or "a//b".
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

    // A second object on the same file has none of the first one's memory, so the values below
    // must come from the disk.
    platform::UserDefaults reread(defaults.filePath());
    EXPECT_TRUE(reread.boolForKey("PK_FLAG"));
    EXPECT_EQ(reread.integerForKey("PK_COUNT"), -3);
    EXPECT_EQ(reread.dataForKey("PK_DATA"), (platform::Bytes{1, 2, 255}));
    // A time ending in .5 is exact in binary, so plain equality can show that the fraction of a
    // second survives.
    EXPECT_EQ(reread.objectForKey("PK_DATE")->dateValue(), 1700000000.5);
    EXPECT_EQ(reread.stringForKey("PK_TEXT"), "é");
    EXPECT_FALSE(reread.objectForKey("PK_DEFAULTED")); // registered defaults are not stored
    // The first object still answers 5, so the value missing from the reread one was left out of
    // the file, not lost by synchronize().
    EXPECT_EQ(defaults.integerForKey("PK_DEFAULTED"), 5);
}

TEST(UserDefaults, ConcurrentSynchronizeWritesWholeFilesInOrder) {
    std::string folder = tervio::test::testHome() + "/Library/Preferences";
    std::string path = folder + "/concurrent.json";
    // Two instances on one file, as when the standard one is replaced, and
    // two threads on each; the bulk makes each write take many calls.
    platform::UserDefaults first(path), second(path);
    first.setObject("PK_BULK", std::string(100000, 'a'));
    second.setObject("PK_BULK", std::string(100000, 'b'));
    constexpr int rounds = 16;
    std::atomic<int> failures{0};
    // Runs on several threads at once, so problems are counted in an atomic and judged after the
    // joins. Each thread has its own key, which lets the final value of a key be predicted.
    auto writer = [&](platform::UserDefaults& defaults, const std::string& key) {
        for (int i = 0; i < rounds; ++i) {
            defaults.setInteger(key, i);
            if (!defaults.synchronize())
                ++failures;
            // Whatever lies on disk is one whole file of either instance.
            auto onDisk = platform::Value::fromJSON(tervio::test::readFile(path));
            // A cut-off file either fails to parse or lacks the full 100000 characters of bulk, so
            // this one condition catches both.
            if (!onDisk || (*onDisk)["PK_BULK"].string().size() != 100000)
                ++failures;
        }
    };
    std::vector<std::thread> threads;
    // std::thread copies its arguments; std::ref makes the writers share the real objects. Two of
    // them use the first instance, which tests calls meeting inside one object, while the third
    // competes for the file from the second instance.
    threads.emplace_back(writer, std::ref(first), "PK_ONE");
    threads.emplace_back(writer, std::ref(first), "PK_TWO");
    threads.emplace_back(writer, std::ref(second), "PK_THREE");
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);

    // The last write of an instance holds everything set before it, so the
    // file that won holds the final values of its instance.
    platform::UserDefaults reread(path);
    // The bulk letter tells which instance wrote last: "a" for the first, "b" for the second. Its
    // counters must then stand at 15, the last i of 16 rounds.
    if (reread.stringForKey("PK_BULK").value_or("").starts_with("a")) {
        EXPECT_EQ(reread.integerForKey("PK_ONE"), rounds - 1);
        EXPECT_EQ(reread.integerForKey("PK_TWO"), rounds - 1);
    } else {
        EXPECT_EQ(reread.integerForKey("PK_THREE"), rounds - 1);
    }
    // Only the settings file remains: no temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The whole listing is compared, so another file that a test leaves in this folder would fail
    // the check too.
    EXPECT_EQ(names, std::vector<std::string>{"concurrent.json"});
}

TEST(Bundle, InformationAndLocalisedStrings) {
    auto bundle = platform::Bundle::main();
    EXPECT_EQ(bundle->shortVersionString(), "1.0.0");
    EXPECT_EQ(bundle->bundleIdentifier(), "com.kesora.tervio");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("No_Such_Key_TT", std::nullopt),
              "No_Such_Key_TT");
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("No_Such_Key_TT", "fallback"), "fallback");
    // An empty fallback counts as none: the key itself comes back, as with nullopt.
    EXPECT_EQ(bundle->localizedStringForKeyValueTable("No_Such_Key_TT", ""), "No_Such_Key_TT");
    EXPECT_TRUE(bundle->bundleNamed("libKSResources", "bundle"));
    EXPECT_FALSE(bundle->bundleNamed("missing", "bundle"));
}

// Libraries ask their inner bundle for every text they show; its table is
// read from disk once, not again for each text.
TEST(Bundle, InnerBundleReadsItsTableOnce) {
    namespace fs = std::filesystem;
    fs::path outer = fs::path(tervio::test::testHome()) / "tmp/outer-bundle";
    // The path spells out the lookup: inner bundle, language folder, then the table name with
    // .json. English is the sole language here, so the search has to end there.
    fs::path table = outer / "inner.bundle/en.lproj/words.json";
    fs::create_directories(table.parent_path());
    auto writeTable = [&](const char* json) {
        std::FILE* f = std::fopen(table.c_str(), "w");
        // ASSERT_TRUE returns from the lambda alone, which is why the lambda must return void; the
        // test itself would go on.
        ASSERT_TRUE(f);
        std::fputs(json, f);
        std::fclose(f);
    };
    writeTable(R"({"Greeting": "Hello"})");
    auto text = [&] {
        // A new outer Bundle is made for each call, so the table has to be remembered somewhere
        // that outlives a single Bundle object.
        auto inner = platform::Bundle(outer.string()).bundleNamed("inner", "bundle");
        return inner ? inner->localizedStringForKeyValueTable("Greeting", std::nullopt, "words")
                     : std::string("no bundle");
    };
    EXPECT_EQ(text(), "Hello");
    writeTable(R"({"Greeting": "Changed on disk"})");
    EXPECT_EQ(text(), "Hello");
    fs::remove_all(outer);
}

TEST(Device, LanguageTagsFromLocaleNames) {
    // The encoding after the dot is dropped, Chinese regions become a script (CN gives Hans, TW
    // gives Hant), and the C and POSIX locales name no language, hence the empty tag.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh-Hans"}, {"zh_TW", "zh-Hant"}, {"en_US.UTF-8", "en-US"},
        {"de", "de"},               {"C", ""},            {"POSIX", ""}};
    for (const auto& [name, tag] : cases)
        EXPECT_EQ(platform::languageTagFromLocaleName(name), tag) << name;
    platform::setPreferredLanguages(std::vector<std::string>{"zh-Hans"});
    EXPECT_EQ(platform::preferredLanguages().front(), "zh-Hans");
}

} // namespace
