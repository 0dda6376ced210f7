// Fixed-format numbers while the process locale writes decimal commas, as
// the desktop toolkit leaves it on a German desktop.
#include <clocale>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/CNumbers.h"
#include "platform/Format.h"
#include "platform/Value.h"

namespace {

// LC_NUMERIC of de_DE.UTF-8 for one test, "C" again afterwards.
class DecimalCommaProcess : public testing::Test {
protected:
    void SetUp() override {
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            GTEST_FAIL() << "the de_DE.UTF-8 locale is missing (Debian's locales-all)";
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        ASSERT_STREQ(text, "0,5"); // the fault these guard against is real here
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
};

} // namespace

TEST_F(DecimalCommaProcess, FormatsAndReadingsKeepThePoint) {
    EXPECT_EQ(KSFormat("ll=%.5f,%.5f", 48.858370, 2.294481), "ll=48.85837,2.29448");
    EXPECT_EQ(KSFormat("[%.6f,%.6f] %g %e", 48.85837, 2.294481, 0.25, 1250.0),
              "[48.858370,2.294481] 0.25 1.250000e+03");
    EXPECT_EQ(KSFormat("%@", platform::Value(2.5)), "2.5");
    EXPECT_EQ(KSFormat("%f", "30.5"), "30.500000");
    EXPECT_DOUBLE_EQ(platform::Value(std::string("48.85837")).doubleValue(), 48.85837);
    char* end = nullptr;
    const char* text = " -30.25e1,7";
    EXPECT_DOUBLE_EQ(platform::cStrtod(text, &end), -302.5);
    EXPECT_EQ(end, text + 9);
    EXPECT_FLOAT_EQ(platform::cStrtof("0.125"), 0.125f);
    EXPECT_EQ(platform::cPrintf("%.3f", 1.5), "1.500");
    {
        platform::CNumbersScope scope;
        char inside[16];
        std::snprintf(inside, sizeof inside, "%.1f", 0.5);
        EXPECT_STREQ(inside, "0.5");
    }
    // The thread's own locale comes back after the scope.
    char after[16];
    std::snprintf(after, sizeof after, "%.1f", 0.5);
    EXPECT_STREQ(after, "0,5");
    // What the window host runs after the toolkit starts.
    platform::keepCNumbersInProcessLocale();
    std::snprintf(after, sizeof after, "%.1f", 0.5);
    EXPECT_STREQ(after, "0.5");
}
