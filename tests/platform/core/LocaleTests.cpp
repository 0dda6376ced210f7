/*
 * Checks how the locale identifier follows from LC_ALL and LANG, and that an explicitly set
 * identifier overrides both until it is cleared. Environment and set identifier belong to the
 * whole process, so the fixture puts the variables back and clears the identifier after each test.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/Locale.h"

namespace {

// Sets LC_ALL and LANG for one test and restores them afterwards.
class RegionFormat : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i)
            if (const char* v = std::getenv(names[i]))
                saved[i] = v;
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i)
            set(names[i], saved[i]);
        platform::setCurrentLocaleIdentifier(std::nullopt);
    }
    // No value removes the variable, whereas an empty string sets it to empty; the table has rows
    // for both.
    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    const char* names[2] = {"LC_ALL", "LANG"};
    std::optional<std::string> saved[2];
};

} // namespace

TEST_F(RegionFormat, FromTheEnvironment) {
    struct Case {
        std::optional<std::string> all;
        std::optional<std::string> lang;
        const char* identifier;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE"},
        {std::nullopt, "zh_CN.UTF-8", "zh_CN"},
        {"", "sr_RS@latin", "sr_RS"},
        // The C locale set in LC_ALL wins over LANG.
        {"C", "fr_FR.UTF-8", "en_US_POSIX"},
        {std::nullopt, "POSIX", "en_US_POSIX"},
        {std::nullopt, std::nullopt, "en_US_POSIX"},
    };
    // Each row changes the environment and asks again, so an identifier cached at the first call
    // would fail in the second row. In the third, the empty LC_ALL is passed over and LANG loses
    // its "@latin".
    for (const Case& c : cases) {
        set("LC_ALL", c.all);
        set("LANG", c.lang);
        EXPECT_EQ(platform::currentLocaleIdentifier(), c.identifier)
            << c.all.value_or("-") << " " << c.lang.value_or("-");
    }
}

TEST_F(RegionFormat, ASetIdentifierWins) {
    set("LC_ALL", std::string("de_DE.UTF-8"));
    platform::setCurrentLocaleIdentifier(std::string("en_GB"));
    EXPECT_EQ(platform::currentLocaleIdentifier(), "en_GB");
    platform::setCurrentLocaleIdentifier(std::nullopt);
    EXPECT_EQ(platform::currentLocaleIdentifier(), "de_DE");
}
