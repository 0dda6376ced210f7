/*
 * Checks that a TextView whose text is replaced after being measured ends up like a new view given
 * the same text. A table of before and after texts drives one loop, which compares string,
 * selection and fitted size.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/text/KSStringCore.h"
#include "platform/graphics/Text.h"
#include "ui/TextView.h"

using namespace platform;

namespace {

// Runs alternate between no font and bold 20, starting with none, so how a text is split also
// decides its fonts.
AttributedText tvrRuns(std::initializer_list<const char*> texts) {
    AttributedText out;
    int n = 0;
    for (const char* t : texts)
        out.runs.push_back({t, n++ % 2 ? std::optional<Font>(Font::boldSystemFont(20)) : std::nullopt,
                            Color::rgb(200, 0, 0)});
    return out;
}

} // namespace

TEST(TextViewRunsTest, NewRunsOnAShownTextGiveWhatAFreshViewGives) {
    struct Case {
        const char* name;
        AttributedText before, after;
    };
    const Case cases[] = {
        {"longer text", tvrRuns({"ab\n", "cd"}), tvrRuns({"ab\n", "cde"})},
        {"shorter text", tvrRuns({"ab\n", "cd"}), tvrRuns({"ab\n", "c"})},
        {"a break added", tvrRuns({"ab"}), tvrRuns({"a\n", "b"})},
        {"a break at the end", tvrRuns({"ab"}), tvrRuns({"ab\n"})},
        {"a pair recoloured", tvrRuns({"a\U0001F600\n", "x"}), tvrRuns({"a", "\U0001F600\n", "x"})},
        {"a pair cut between runs", tvrRuns({"a\U0001F600"}), tvrRuns({"a\xF0\x9F", "\x98\x80"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<TextView>(Rect{0, 0, 120, 400});
        // A size is asked for between the two texts, so a measurement kept from the old one would
        // show in the last comparison.
        view->setAttributedText(c.before);
        (void)view->sizeThatFits(Size{120, 1000});
        view->setAttributedText(c.after);
        auto fresh = std::make_shared<TextView>(Rect{0, 0, 120, 400});
        fresh->setAttributedText(c.after);
        EXPECT_EQ(view->text(), c.after.string());
        EXPECT_EQ(view->text(), fresh->text());
        // The selection counts UTF-16 units, not bytes: "a", the emoji, a break and "x" give 1 + 2
        // + 1 + 1 = 5.
        int64_t units = int64_t(KSString::utf16(fresh->text()).size());
        EXPECT_EQ(view->selectedRange(), (TextRange{units, units}));
        EXPECT_EQ(view->sizeThatFits(Size{120, 1000}), fresh->sizeThatFits(Size{120, 1000}));
    }
}
