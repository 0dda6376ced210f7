// The item browser's header over a real store: the three content types and
// the paths they keep, the expression styling of the search field, the
// search text from outside, composition, and the height with tips.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/header/TRUserItemHeaderView.h"
#include "browser/support/BrowserPickerStore.h"
#include "platform/Bundle.h"
#include "support/WindowSurfaceTest.h"

using platform::Rect;

namespace {

struct UhChange {
    TRUserItemContentType from;
    TRUserItemContentType to;
};

// Records what the header reports and answers its one question. The changes keep their order, so a
// test can read the latest from the back.
class UhRecorder : public TRUserItemHeaderViewDelegate {
public:
    std::vector<UhChange> changes;
    int searches = 0;
    // The answer to whether the return key may end the search input. Tests flip it to see both
    // outcomes.
    bool allowReturn = true;
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView&) override {}
    void headerViewDidClickToChangeHierarchyToItemWithSubitem(TRHierarchyHeaderView&,
                                                              const TRHierarchyItemPtr&,
                                                              const TRHierarchyItemPtr&) override {}
    void headerViewDidChangeContentTypeFromToAnimated(TRUserItemHeaderView&,
                                                      TRUserItemContentType from,
                                                      TRUserItemContentType to, bool) override {
        changes.push_back({from, to});
    }
    void headerViewDidChangeSearchText(TRUserItemHeaderView&) override { ++searches; }
    bool headerViewShouldReturnSearchText(TRUserItemHeaderView&) override { return allowReturn; }
};

// Gives 0 both when the path is empty and when the current level is not a TRItem, so a comparison
// with a stored folder's ID fails cleanly in either case.
uint64_t uhCurrentID(const TRUserItemHeaderView& header) {
    auto* item = dynamic_cast<TRItem*>(header.hierarchyView()->currentItem().get());
    return item ? item->itemID() : 0;
}

class UserItemHeaderTest : public WindowViewsTest {
protected:
    void SetUp() override {
        WindowViewsTest::SetUp();
        // Fixed text metrics make sizes independent of installed fonts, which the tips test needs
        // for its line height. They are set before the header is created so that its first layout
        // uses them.
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        browser_picker_store::build();
        survey = browser_picker_store::folder("Survey");
        // Creating the header already reports one content type change to the recorder. The
        // recorder is initialised with the fixture's members, so it exists by now.
        header = std::make_shared<TRUserItemHeaderView>(nullptr, recorder);
        // The header starts 20 points down the window, so tests add 20 to the header's y values
        // when they tap or read pixels. Its x values need no shift.
        header->setFrame(Rect{0, 20, 390, TRUserItemHeaderView::kBaseHeight});
        // A known opaque backdrop keeps the pixel test independent of whatever the window draws
        // behind the header.
        header->setBackgroundColor(platform::Color{0.2, 0.2, 0.2, 1});
        window->addSubview(header);
        driver->settle();
    }
    void TearDown() override {
        header->removeFromSuperview();
        header.reset();
        browser_picker_store::destroy();
        WindowViewsTest::TearDown();
    }
    // Typing one byte at a time makes every character a change of its own, so "[a" counts as two
    // searches. This suits ASCII only, as a longer UTF-8 character would be split.
    void typeIntoSearch(const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            driver->typeText(text.substr(i, 1));
        driver->settle();
    }
    // The window is one pixel a point.
    platform::Color pixelAt(double x, double y) {
        // Renders the whole window for each call, so the colour reflects the state at that moment.
        auto bitmap = driver->render();
        std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
        bitmap->copyToRGBA(rgba.data());
        // Rows follow each other with four bytes a pixel. In a bitmap 390 wide, the point 3, 2 is
        // at (2 * 390 + 3) * 4 = 3132. Fractions are cut off, and the point must lie inside the
        // window because nothing checks it.
        const size_t i = (size_t(y) * bitmap->width() + size_t(x)) * 4;
        return platform::Color{rgba[i] / 255.0, rgba[i + 1] / 255.0, rgba[i + 2] / 255.0, 1};
    }

    std::shared_ptr<UhRecorder> recorder = std::make_shared<UhRecorder>();
    std::shared_ptr<TRUserCategory> survey;
    std::shared_ptr<TRUserItemHeaderView> header;
};

TEST_F(UserItemHeaderTest, StartsAtTheUserRootWithItsDescription) {
    EXPECT_TRUE(header->isListingFavorites());
    EXPECT_EQ(header->contentTypeBeforeSearch(), 0);
    EXPECT_TRUE(header->isListingUserCategoryOfID(TRUserCategoryIDUserRoot));
    EXPECT_EQ(header->descriptionLabel()->text(),
              platform::Bundle::main()->localizedStringForKeyValueTable("MyMap_Fav_Root_Desc",
                                                                        std::nullopt));
    // The tab of the current content type is hidden and the other two are offered.
    EXPECT_EQ(header->tabButtonFavorite()->alpha(), 0);
    EXPECT_EQ(header->tabButtonTag()->alpha(), 1);
    EXPECT_EQ(header->tabButtonSearch()->alpha(), 1);
    EXPECT_EQ(header->searchInputFiledBackgroundView()->alpha(), 0);
}

TEST_F(UserItemHeaderTest, TabsKeepOrResetThePath) {
    // The change reported at creation is checked and then cleared, so the count of five at the end
    // covers the steps alone.
    ASSERT_EQ(recorder->changes.size(), 1u); // made: none to folders
    recorder->changes.clear();
    header->setContentTypeWithHierarchyItemsAnimated(TRUserItemContentTypeFavorites, {},
                                                     false); // the current tab: nothing
    EXPECT_TRUE(recorder->changes.empty());
    // The path is now the user root and Survey, two levels. Below the root the description is
    // hidden.
    header->pushItemAnimated(survey, false);
    ASSERT_EQ(uhCurrentID(*header), survey->itemID());
    EXPECT_EQ(header->descriptionLabel()->alpha(), 0);

    struct Step {
        TRUserItemContentType to;
        uint64_t expectedLevel;
        uint64_t expectedCount;
    };
    // Folders and search share one path, so Survey and its count of 2 survive each switch between
    // them. Entering tags replaces the path with the tag root, and leaving tags starts again at
    // the user root, so Survey is lost.
    const Step steps[] = {
        {TRUserItemContentTypeSearch, survey->itemID(), 2},
        {TRUserItemContentTypeFavorites, survey->itemID(), 2}, // folders, search, folders
        {TRUserItemContentTypeSearch, survey->itemID(), 2},
        {TRUserItemContentTypeTag, TRUserCategoryIDTags, 1},           // search, tags: tag root
        {TRUserItemContentTypeFavorites, TRUserCategoryIDUserRoot, 1}, // tags, folders: root
    };
    for (const Step& s : steps) {
        // Read before the switch, because the header's own type has changed by the time the report
        // is compared.
        const TRUserItemContentType from = header->contentType();
        header->setContentTypeAnimated(s.to, false);
        ASSERT_FALSE(recorder->changes.empty());
        EXPECT_EQ(recorder->changes.back().from, from);
        EXPECT_EQ(recorder->changes.back().to, s.to);
        EXPECT_EQ(uhCurrentID(*header), s.expectedLevel) << s.to;
        EXPECT_EQ(header->hierarchyView()->countOfItems(), s.expectedCount) << s.to;
        // During a search no item counts as listed, although the path still holds Survey as its
        // current level.
        EXPECT_EQ(header->currentListingItem() == nullptr, s.to == TRUserItemContentTypeSearch);
        // Focus follows the tab: the field takes it on entering search and gives it up on leaving.
        EXPECT_EQ(header->searchInputField()->isFirstResponder(),
                  s.to == TRUserItemContentTypeSearch);
    }
    EXPECT_EQ(recorder->changes.size(), 5u);
    // The table reached tags from search. Here they are entered straight from folders and must
    // show the tag root too.
    header->setContentTypeAnimated(TRUserItemContentTypeTag, false);
    EXPECT_TRUE(header->isListingAllTags());
    EXPECT_EQ(header->descriptionLabel()->text(),
              platform::Bundle::main()->localizedStringForKeyValueTable("MyMap_Tag_Root_Desc",
                                                                        std::nullopt));
}

TEST_F(UserItemHeaderTest, TheSearchTabIsTappedAndTheTabsSwap) {
    // The tab's frame is read next, so the layout has to be done first or the tap could miss.
    header->layoutIfNeeded();
    driver->settle();
    const Rect tab = header->tabButtonSearch()->frame();
    driver->tap(platform::Point{tab.x + tab.width / 2, 20 + tab.y + tab.height / 2});
    driver->advance(0.5);
    EXPECT_TRUE(header->isSearching());
    EXPECT_EQ(header->contentTypeBeforeSearch(), TRUserItemContentTypeFavorites);
    EXPECT_EQ(header->tabButtonSearch()->alpha(), 0);
    EXPECT_EQ(header->tabButtonFavorite()->alpha(), 1);
    EXPECT_EQ(header->searchInputFiledBackgroundView()->alpha(), 1);
    // The title gives up its place to the search field.
    EXPECT_EQ(header->titleLabel()->alpha(), 0);
}

TEST_F(UserItemHeaderTest, ExpressionTextsTurnTheFieldWhiteAndColoured) {
    header->setContentTypeAnimated(TRUserItemContentTypeSearch, false);
    driver->settle();
    const Rect bg = header->searchInputFiledBackgroundView()->frame();
    // A point of the background right of the text.
    const double px = bg.x + bg.width - 6, py = 20 + bg.y + bg.height / 2;

    // Without its closing bracket the text is still plain keywords, so the field stays grey and
    // unstyled while both characters ask for a search.
    typeIntoSearch("[a");
    EXPECT_EQ(recorder->searches, 2);
    EXPECT_FALSE(header->searchInputFiledBackgroundView()->isHighlighted());
    EXPECT_FALSE(header->searchInputField()->attributedText().has_value());
    platform::Color grey = pixelAt(px, py);
    EXPECT_NEAR(grey.red, 0.451, 0.02);

    // The third character completes "[a]", and that alone switches the field to its expression
    // look.
    typeIntoSearch("]");
    EXPECT_EQ(recorder->searches, 3);
    EXPECT_TRUE(header->searchInputFiledBackgroundView()->isHighlighted());
    ASSERT_TRUE(header->searchInputField()->attributedText().has_value());
    const auto& runs = header->searchInputField()->attributedText()->runs;
    EXPECT_EQ(header->searchInputField()->text(), "[a]");
    // One run in a colour other than pure white is enough. White text would vanish on the white
    // background, and runs without a colour do not count.
    bool coloured = false;
    for (const auto& run : runs)
        coloured |=
            run.color && !(run.color->red == 1 && run.color->green == 1 && run.color->blue == 1);
    EXPECT_TRUE(coloured);
    // The same point is read as before, so the difference comes from the background and not from
    // the place.
    platform::Color white = pixelAt(px, py);
    EXPECT_GT(white.red, 0.95);
    EXPECT_GT(white.blue, 0.95);
    // The caret stays after the typed bracket.
    EXPECT_EQ(header->searchInputField()->selectedTextRange().start, 3);
    // Only the writing of the picture is checked. Its content is not compared with anything.
    ASSERT_TRUE(driver->renderPNG(testing::TempDir() + "/user-header-expression.png", nullptr));

    // Back to plain keywords: white text on grey again.
    header->searchInputField()->deleteBackward();
    driver->settle();
    // Deleting the bracket leaves "[a", which is no longer an expression, so the highlight and the
    // styled text must both go.
    EXPECT_FALSE(header->searchInputFiledBackgroundView()->isHighlighted());
    EXPECT_FALSE(header->searchInputField()->attributedText().has_value());
}

TEST_F(UserItemHeaderTest, SearchTextFromOutside) {
    // Text put straight into the field gives the ignored call something it could wrongly
    // overwrite.
    header->searchInputField()->setText("keep");
    header->setSearchText(std::string("Quay")); // folders listed: ignored
    EXPECT_EQ(header->searchText(), "keep");
    header->setSearchText(std::nullopt); // nil clears in any type
    EXPECT_EQ(header->searchText(), "");

    header->setContentTypeAnimated(TRUserItemContentTypeSearch, false);
    ASSERT_TRUE(header->searchInputField()->isFirstResponder());
    // An expression set from outside is styled like a typed one, but it also takes the focus away
    // from the field.
    header->setSearchText(std::string("[title] = 'a'"));
    EXPECT_TRUE(header->searchInputFiledBackgroundView()->isHighlighted());
    EXPECT_TRUE(header->searchInputField()->attributedText().has_value());
    EXPECT_FALSE(header->searchInputField()->isFirstResponder());
    // Plain keywords after an expression must remove the highlight left by the text before.
    header->setSearchText(std::string("Quay"));
    EXPECT_FALSE(header->searchInputFiledBackgroundView()->isHighlighted());
    EXPECT_EQ(header->searchText(), "Quay");
    EXPECT_EQ(recorder->searches, 0); // not typed: no search asked
}

TEST_F(UserItemHeaderTest, NoSearchWhileAnInputMethodComposes) {
    header->setContentTypeAnimated(TRUserItemContentTypeSearch, false);
    auto field = header->searchInputField();
    // Marked text is still being composed, so the two steps "n" and "ni" must not ask for a
    // search.
    field->setMarkedTextSelectedRange("n", {1, 1});
    field->setMarkedTextSelectedRange("ni", {2, 2});
    EXPECT_EQ(recorder->searches, 0);
    // The finished character is three bytes in UTF-8 but is typed as one string, so it makes one
    // change and one search. typeIntoSearch would split it.
    driver->typeText("\u4f60");
    EXPECT_EQ(recorder->searches, 1);
}

TEST_F(UserItemHeaderTest, ReturnAsksTheDelegate) {
    header->setContentTypeAnimated(TRUserItemContentTypeSearch, false);
    recorder->allowReturn = false;
    // The header's handler is called directly with the field. A refusal keeps the focus for
    // further typing, and consent releases it.
    EXPECT_FALSE(header->textFieldShouldReturn(*header->searchInputField()));
    EXPECT_TRUE(header->searchInputField()->isFirstResponder());
    recorder->allowReturn = true;
    EXPECT_TRUE(header->textFieldShouldReturn(*header->searchInputField()));
    EXPECT_FALSE(header->searchInputField()->isFirstResponder());
}

TEST_F(UserItemHeaderTest, TipsAddTheirHeightAndEight) {
    EXPECT_EQ(header->heightThatFitsBoundSize(platform::Size{390, 0}), 59);
    header->setTips("Pick a folder");
    const double line = header->tipsLabel()->font().pointSize * 1.2;
    // The label's height is rounded up to whole points.
    EXPECT_NEAR(header->heightThatFitsBoundSize(platform::Size{390, 0}), 59 + line + 8, 1);
    // The check above allows an error of one point either way. This one rules out the lower side,
    // where the last line of the tips could be cut.
    EXPECT_GE(header->heightThatFitsBoundSize(platform::Size{390, 0}), 59 + line + 8);
}

} // namespace
