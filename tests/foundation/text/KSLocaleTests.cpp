// Preferred languages and the time-zone helpers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/text/KSLocale.h"
#include "platform/Device.h"

TEST(KSLocale, PreferredLanguages) {
    platform::setPreferredLanguages(std::vector<std::string>{"fr", "en-GB"});
    EXPECT_EQ(KSLocale::preferredLanguage(), "fr");
    // "en" matches "en-GB" by its leading part.
    EXPECT_EQ(KSLocale::indexOfPreferredLanguage("en"), 1);
    EXPECT_EQ(KSLocale::indexOfPreferredLanguage("de"), KSNotFound);
    platform::setPreferredLanguages(std::vector<std::string>{"zhx", "zh-Hans-CN"});
    // "zhx" merely begins with the same letters and is passed over; the language part must match
    // whole, so the answer is 1.
    EXPECT_EQ(KSLocale::indexOfPreferredLanguage("zh"), 1);
    platform::setPreferredLanguages(std::vector<std::string>{});
    // An empty list falls back to "en".
    EXPECT_EQ(KSLocale::preferredLanguage(), "en");
}

TEST(KSLocale, LanguagesFromTheEnvironment) {
    // Without a list set by the program, the languages come from the environment.
    platform::setPreferredLanguages(std::nullopt);
    const char* saved = std::getenv("LANGUAGE");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string keep = saved ? saved : "";
    setenv("LANGUAGE", "zh_CN:en_US", 1);
    // LANGUAGE is a colon-separated list. The region CN turns into the script form zh-Hans, and
    // en_US is found at index 1.
    EXPECT_EQ(KSLocale::preferredLanguage(), "zh-Hans");
    EXPECT_EQ(KSLocale::indexOfPreferredLanguage("en"), 1);
    // A variable that was not set before is removed again rather than left empty.
    if (saved)
        setenv("LANGUAGE", keep.c_str(), 1);
    else
        unsetenv("LANGUAGE");
}

TEST(KSTimeZoneHelpers, NamesOfOffsets) {
    struct Case {
        int32_t offset;
        const char* name;
    };
    // Minutes appear only when they are not zero, and leftover seconds are dropped: 3630 is 1 h 0
    // min 30 s and gives "GMT+01". The sign comes from the offset itself, so 59 gives "GMT+00",
    // while exactly 0 gives plain "GMT".
    const Case cases[] = {
        {19800, "GMT+05:30"}, {-34200, "GMT-09:30"}, {-18000, "GMT-05"}, {3630, "GMT+01"},
        {0, "GMT"},           {20700, "GMT+05:45"},  {59, "GMT+00"},     {-60, "GMT-00:01"},
        {50400, "GMT+14"}};
    for (const auto& c : cases)
        EXPECT_EQ(KSTimeZoneNameOfGMTOffset(c.offset), c.name) << c.offset;
    EXPECT_EQ(KSTimeZoneNameOfGMTOffset(KSGMTOffsetUnspecified), "Unspecified");
}

TEST(KSTimeZoneHelpers, BriefNamesAndTheOffsetList) {
    // The list is shared by the whole process, so it is set here instead of relying on what an
    // earlier test left.
    platform::setPreferredLanguages(std::vector<std::string>{"en"});
    auto nine = KSTimeZoneBriefNameOfGMTOffset(32400);
    ASSERT_TRUE(nine);
    EXPECT_NE(*nine, "TimeZoneBrief_OffsetUTC_A09_00"); // the table has a text for it
    // 3630 has a general name, "GMT+01", but no brief one: it is not rounded to the hour.
    EXPECT_EQ(KSTimeZoneBriefNameOfGMTOffset(3630), std::nullopt);
    EXPECT_EQ(KSTimeZoneBriefNameOfGMTOffset(KSGMTOffsetUnspecified), std::nullopt);
    for (int32_t offset : KSAllGMTOffsets(false)) {
        auto name = KSTimeZoneBriefNameOfGMTOffset(offset);
        ASSERT_TRUE(name) << offset;
        // A name that still contains the key prefix would be a key and not a text.
        EXPECT_EQ(name->find("TimeZoneBrief_"), std::string::npos) << offset;
    }
    auto with = KSAllGMTOffsets(true);
    auto without = KSAllGMTOffsets(false);
    ASSERT_EQ(with.size(), 44u);
    ASSERT_EQ(without.size(), 43u);
    // The extra entry stands first although 86400 is larger than the rest, so only the list
    // without it is tested for order. That one runs from -12 h (-43200) to +14 h (50400).
    EXPECT_EQ(with.front(), 86400);
    EXPECT_EQ(without.front(), -43200);
    EXPECT_EQ(without.back(), 50400);
    EXPECT_TRUE(std::is_sorted(without.begin(), without.end()));
}

TEST(KSTimeZoneHelpers, TimeZonesOfOffsets) {
    EXPECT_EQ(KSTimeZoneForGMTOffset(KSGMTOffsetUnspecified), std::nullopt);
    auto zone = KSTimeZoneForGMTOffset(19800);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->secondsFromGMT(), 19800);
    // Zone names have no colon, unlike "GMT+05:30" from KSTimeZoneNameOfGMTOffset.
    EXPECT_EQ(zone->name(), "GMT+0530");
    EXPECT_EQ(KSTimeZoneForGMTOffset(0)->name(), "GMT");
    EXPECT_EQ(KSTimeZoneForGMTOffset(-34200)->name(), "GMT-0930");
}

TEST(KSTimeZoneHelpers, LocalOffsetFollowsTZ) {
    const char* saved = std::getenv("TZ");
    std::string keep = saved ? saved : "";
    // Kolkata has no daylight saving, so 19800 holds on whatever day the test runs.
    setenv("TZ", "Asia/Kolkata", 1);
    EXPECT_EQ(KSLocalGMTOffset(), 19800);
    EXPECT_EQ(KSTimeZone::localTimeZone().name(), "Asia/Kolkata");
    // A change of TZ within the running process must be noticed, so the first offset may not be
    // kept.
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(KSLocalGMTOffset(), 0);
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(KSTimeZoneHelpers, NamedZonesKnowDaylightSaving) {
    auto berlin = KSTimeZone::timeZoneWithName("Europe/Berlin");
    ASSERT_TRUE(berlin);
    // The offset belongs to the given moment, not to today: one hour in winter, two in summer.
    EXPECT_EQ(berlin->secondsFromGMTForDate(1704067200), 3600); // 2024-01-01
    EXPECT_EQ(berlin->secondsFromGMTForDate(1719792000), 7200); // 2024-07-01
    EXPECT_EQ(KSTimeZone::timeZoneWithName("Nowhere/Atlantis"), std::nullopt);
}
