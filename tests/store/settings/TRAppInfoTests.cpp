/*
 * Checks the program's names, version texts and web addresses against exact expected strings. The
 * first two tests need no fixture: one feeds version texts straight to the parser, the other reads
 * the bundle the program ships with. The rest use AppLinksTest, which writes a small bundle folder
 * and points TERVIO_BUNDLE at it, so that names, hosts and the version number in the addresses
 * come from files the test controls. The environment variable, the preferred languages, the
 * current device and the user defaults belong to the whole process, so a test has to set them
 * before it asks for an address.
 */
#include "store/settings/TRAppInfo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

namespace {

TEST(TRAppVersionNumberTest, VersionTextsAsNumbers) {
    // The first three parts weigh 10000, 100 and 1, so "2.8.14" gives 2*10000 + 8*100 + 14 =
    // 20814. Missing parts count as 0 and a fourth part is ignored. Within a part the digits
    // before a letter count, so "2b" is 2, and an empty part, as in "2..7", keeps its place as 0.
    const std::pair<const char*, int64_t> cases[] = {
        {"2.8.14", 20814},
        {"3.1", 30100},
        {"10", 100000},
        {"2.8.14.5", 20814},
        {"", 0},
        {"1.2b.3", 10203},
        {"2..7", 20007},
        {"99999999999999999999.1", INT64_MAX}, // saturates instead of overflowing
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(TRAppVersionNumberOfString(text), number) << text;
}

// The shipped bundle names the program and holds the link hosts.
TEST(TRAppInfoTest, ShippedBundle) {
    EXPECT_EQ(TRAppInfo::appName(), "Tervio");
    EXPECT_EQ(TRAppInfo::appSoftwareNameSaveToExif(), "Tervio");
    auto hosts = TRAppLinkHostsOfMainBundle();
    // Stops the test here when there are no hosts, because the lines below dereference the
    // optional.
    ASSERT_TRUE(hosts);
    EXPECT_FALSE(hosts->storeHost.empty());
    EXPECT_FALSE(hosts->serverHost.empty());
    EXPECT_GT(hosts->storeAppID, 0);
    // The country part of the store address depends on the language; with "en" the shipped texts
    // give "us".
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
    auto url = TRAppStoreAppURL(hosts->storeAppID);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url,
              "itms-apps://" + hosts->storeHost + "/us/app/id" + std::to_string(hosts->storeAppID));
}

// A bundle of the test's own: information file, texts and link hosts.
class AppLinksTest : public testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("TERVIO_BUNDLE");
        // Copied into a string at once, since the pointer from getenv may no longer hold after the
        // setenv in makeBundle.
        if (saved)
            savedBundle_ = saved;
        makeBundle(R"({"CFBundleDisplayName": "Tervio", "CFBundleShortVersionString": "2.8.14",
                       "CFBundleVersion": "77"})");
        // The first language is what the server pages carry as zh-Hans. The bundle has texts only
        // in en.lproj, and the store pages still find their country there.
        platform::setPreferredLanguages(std::vector<std::string>{"zh-Hans", "en"});
    }
    void TearDown() override {
        // An unset variable is removed again rather than set to an empty text, because the two are
        // different states for getenv.
        if (savedBundle_)
            setenv("TERVIO_BUNDLE", savedBundle_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
    }

    // Needs makeBundle to have run, since bundle_ is empty before. The stream is a temporary that
    // closes at the end of the statement, so the file is complete when the next line runs. An
    // existing file is replaced.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(bundle_ + "/" + name) << text;
    }
    // A new folder each time: a bundle keeps what it has read.
    void makeBundle(const std::string& info, const std::string& infoPlistTable = "") {
        bundle_ = tervio::test::testHome() + "/bundle" + std::to_string(++generation_);
        // Creates the bundle folder and en.lproj in one go; an ofstream would not create missing
        // folders.
        std::filesystem::create_directories(bundle_ + "/en.lproj");
        write("Info.json", info);
        write("en.lproj/Localizable.json", R"({"iTunes_Link_Address_Language": "gb"})");
        // Without this table the localized name falls back to CFBundleDisplayName of Info.json.
        if (!infoPlistTable.empty())
            write("en.lproj/InfoPlist.json", infoPlistTable);
        write("links.json",
              R"({"StoreHost": "store.test", "StoreAppID": 42, "ServerHost": "server.test"})");
        setenv("TERVIO_BUNDLE", bundle_.c_str(), 1);
    }

    std::string bundle_;

private:
    int generation_ = 0;
    // Empty when TERVIO_BUNDLE was not set before the test.
    std::optional<std::string> savedBundle_;
};

TEST_F(AppLinksTest, VersionTexts) {
    EXPECT_EQ(TRAppInfo::appVersionString(), "2.8.14");
    EXPECT_EQ(TRAppInfo::appVersionStringWithBuild(), "2.8.14 (Build 77)");
    EXPECT_EQ(TRAppVersionNumber(), 20814);
    EXPECT_EQ(TRAppInfo::appLocalizedName(), "Tervio");
    // The name in the language table wins over the one in Info.json.
    makeBundle(R"({"CFBundleDisplayName": "Tervio"})",
               R"({"CFBundleDisplayName": "Tervio Field"})");
    EXPECT_EQ(TRAppInfo::appLocalizedName(), "Tervio Field");

    makeBundle(R"({"CFBundleShortVersionString": "3.1"})");
    EXPECT_EQ(TRAppInfo::appVersionStringWithBuild(), "3.1");
    EXPECT_EQ(TRAppVersionNumber(), 30100);
    // With a build number alone, that number is the whole text, without brackets. The numeric
    // version comes from the version text only and is therefore 0.
    makeBundle(R"({"CFBundleVersion": "9"})");
    EXPECT_EQ(TRAppInfo::appVersionString(), std::nullopt);
    EXPECT_EQ(TRAppInfo::appVersionStringWithBuild(), "9");
    EXPECT_EQ(TRAppVersionNumber(), 0);
    makeBundle("{}");
    EXPECT_EQ(TRAppInfo::appVersionStringWithBuild(), std::nullopt);
}

TEST_F(AppLinksTest, StorePages) {
    EXPECT_EQ(TRAppStoreAppURL(42), "itms-apps://store.test/gb/app/id42");
    EXPECT_EQ(TRAppStoreRatingURL(42), "itms-apps://store.test/gb/app/id42");
    EXPECT_EQ(TRAppStoreWebURL(42), "https://store.test/gb/app/id42?mt=8");
}

TEST_F(AppLinksTest, ManualTopics) {
    const std::string base =
        "https://server.test/apps/tervio/manual.php?lc=zh-Hans&app=tr&ver=20814";
    // Topics 1 to 6 add a chapter. The values just outside, 0, 7 and -1, still give the manual's
    // address, only without the c parameter.
    const std::pair<int64_t, const char*> cases[] = {
        {0, ""},         {1, "&c=webshare"},       {2, "&c=createmap"}, {3, "&c=malformed"},
        {4, "&c=dlmap"}, {5, "&c=googplacepikey"}, {6, "&c=custommap"}, {7, ""},
        {-1, ""},
    };
    for (const auto& [topic, chapter] : cases)
        EXPECT_EQ(TRManualPageURL(topic), base + chapter) << topic;
}

TEST_F(AppLinksTest, ServerPages) {
    EXPECT_EQ(TRMapSourcePageURL(),
              "https://server.test/apps/tervio/mapsource.php?lang=zh-Hans&ver=20814");
    EXPECT_EQ(TRLatestVersionQueryURL(),
              "https://server.test/apps/tervio/latest.php?lc=zh-Hans&cver=20814");
    // With no preferred language at all the address falls back to "en".
    platform::setPreferredLanguages(std::vector<std::string>{});
    EXPECT_EQ(TRLatestVersionQueryURL(),
              "https://server.test/apps/tervio/latest.php?lc=en&cver=20814");
}

TEST_F(AppLinksTest, UsageStatisticsCarryTheLaunchCount) {
    platform::DeviceDescription device = platform::currentDevice();
    // Holds characters that would break a query if left as they are. The identifier is put in
    // upper case before it is escaped: é becomes É, whose UTF-8 bytes are C3 89.
    device.vendorIdentifier = "ab cd/1&x=é";
    platform::setCurrentDevice(device);
    EXPECT_EQ(TRUsageStatisticsURL(), "https://server.test/user/usrst_runtr.php"
                                      "?vid=AB%20CD%2F1%26X%3D%C3%89&rt=0&ver=20814&app=tr");
    platform::UserDefaults::standard().setInteger("PK_APP_RUNCOUNT", 12);
    auto url = TRUsageStatisticsURL();
    ASSERT_TRUE(url);
    // Python's URL parser reads the query back into the values we meant.
    std::string out = tervio::test::runPython(
        "import sys, urllib.parse as u\n"
        "p = u.urlsplit(sys.stdin.read())\n"
        "print(p.scheme, p.netloc, p.path)\n"
        "for k, v in u.parse_qsl(p.query, strict_parsing=True): print(k, v)\n",
        *url);
    EXPECT_EQ(out, "https server.test /user/usrst_runtr.php\n"
                   "vid AB CD/1&X=É\nrt 12\nver 20814\napp tr\n");
}

TEST_F(AppLinksTest, ServerBaseFollowsTheBundleAndTests) {
    EXPECT_EQ(TRServerBaseURL(), "https://server.test");
    // A host with a scheme of its own stands as it is; each bundle is read
    // afresh.
    makeBundle("{}");
    // Replaces the links.json from makeBundle before anything has read it; after a first read the
    // change would not be seen.
    write("links.json", R"({"ServerHost": "http://127.0.0.1:8080"})");
    EXPECT_EQ(TRServerBaseURL(), "http://127.0.0.1:8080");
    // The address set for testing outranks the bundle until nullopt takes it away.
    TRSetServerBaseURLForTesting("http://127.0.0.1:9");
    EXPECT_EQ(TRServerBaseURL(), "http://127.0.0.1:9");
    TRSetServerBaseURLForTesting(std::nullopt);
    EXPECT_EQ(TRServerBaseURL(), "http://127.0.0.1:8080");
    makeBundle("{}");
    std::filesystem::remove(bundle_ + "/links.json");
    // Without hosts the base is an empty text, whereas the page functions give nullopt.
    EXPECT_EQ(TRServerBaseURL(), "");
}

TEST_F(AppLinksTest, MissingLinkHostsGiveNoAddresses) {
    // Has to come before the first address call, since the bundle would otherwise answer from what
    // it had read.
    std::filesystem::remove(bundle_ + "/links.json");
    KSSetupApplicationErrorLog("log/errors.log");
    std::vector<std::string> console;
    platform::setConsoleSink([&](const std::string& line) { console.push_back(line); });
    EXPECT_EQ(TRAppLinkHostsOfMainBundle(), std::nullopt);
    EXPECT_EQ(TRAppStoreWebURL(42), std::nullopt);
    EXPECT_EQ(TRManualPageURL(1), std::nullopt);
    EXPECT_EQ(TRUsageStatisticsURL(), std::nullopt);
    // Guards console[0] below; the first line logged has to name the file that could not be read.
    ASSERT_FALSE(console.empty());
    EXPECT_NE(console[0].find("links.json"), std::string::npos);
}

} // namespace
