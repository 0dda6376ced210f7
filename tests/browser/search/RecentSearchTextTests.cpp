// A recent search text as the search screens and the item browser list it:
// titled with the text, telling how long ago it was used.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/item/TRRecentItem.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

TEST(RecentSearchText, APastDateTellsHowLongAgoNoneOrAFutureOneNothing) {
    const std::string format =
        platform::Bundle::main()->localizedStringForKeyValueTable("Subfix_Before", std::nullopt);
    ASSERT_NE(format, "Subfix_Before");
    const double now = platform::wallSeconds();
    struct Case {
        std::optional<double> date;
        std::optional<std::string> elapsed;
    };
    const Case cases[] = {
        {now - 185, "3 min"},
        {now - 3 * 3600 - 60, "3 h"},
        {now + 600, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto recent = TRRecentItem::recentItemForStringDate("harbour", c.date);
        EXPECT_EQ(recent->title(), "harbour");
        if (c.elapsed)
            EXPECT_EQ(recent->subtitle(), KSFormat(format, *c.elapsed));
        else
            EXPECT_EQ(recent->subtitle(), std::nullopt);
        EXPECT_FALSE(recent->hasDetails());
    }
}

} // namespace
