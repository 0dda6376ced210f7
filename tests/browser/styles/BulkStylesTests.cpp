// The seven bulk style changes of the item browser over a real store: the
// progress panel only where many items may change, one transaction whose
// rows python3 reads back, only changed items written and posted, and the
// listed rows following.

#include "browser/styles/StylesTestSupport.h"

namespace styles_test {
namespace {

// Runs bulk style changes the way a user would: select rows, open the style menu, answer the
// recorded chooser screen, wait for the job, then compare the store, the listed objects and the
// posts to the map. Some tests skip the menu and call the browser's action directly, to see the
// progress panel or to cancel. The chooser screens pile up in one list, so a second round clears
// it before reading the first entry. An object that collects posts is made before the change it is
// to see. Store checks read columns by SQL, apart from the objects in memory.
class BulkStylesTest : public StylesTest {
protected:
    // Whether the progress panel came up for the job the action starts,
    // and its title; waits until the job is done.
    std::optional<std::string> panelTitleOf(const std::function<void()>& action,
                                            const std::function<bool()>& done) {
        std::optional<std::string> title;
        action();
        // Looked at straight after the action and before any wait, as the panel belongs to the
        // running job and may be gone once it ends. No panel gives an empty result.
        if (browser->isShowingProgressPanel() && browser->progressPanel())
            title = browser->progressPanel()->titleLabel()->text();
        EXPECT_TRUE(waitUntil(done));
        waitForJob();
        return title;
    }
    static std::string updatingItems(size_t count) {
        return KSFormat(sbLocalized("MyMap_Updating_Item_TT"), int64_t(count));
    }
    // Writes to t_item and t_shape, counted by triggers.
    void countWrites() {
        // Triggers fire for each row an UPDATE touches, even when the new value equals the old, so
        // a needless write shows up as a row in the log.
        exec("CREATE TABLE w_log(id INTEGER)");
        exec("CREATE TRIGGER w_item AFTER UPDATE ON t_item BEGIN INSERT INTO w_log VALUES "
             "(NEW.id); END");
        exec("CREATE TRIGGER w_shape AFTER UPDATE ON t_shape BEGIN INSERT INTO w_log VALUES "
             "(NEW.item_id); END");
    }
    static int writes() { return std::stoi(stored("SELECT count(*) FROM w_log")); }
};

TEST_F(BulkStylesTest, LabelOffShowsThePanelOnlyForMoreThanOnePlacemark) {
    auto folder = addCategory("Camp");
    auto inside = placemark("Tent", TRAnnotationDisplayModeLabel | 1, folder->itemID());
    auto alone = placemark("Spring", TRAnnotationDisplayModeLabel | 1);
    openAndSelect(nullptr, {"Spring"});

    // A lone placemark changes without a panel, and clearing the label bit from Label | 1 leaves
    // 1.
    EXPECT_EQ(panelTitleOf(
                  [&] {
                      browser->performChangeDisplayModeOnItemsDisplayModeMaskEnable(
                          {alone}, TRAnnotationDisplayModeLabel, false);
                  },
                  [&] { return !alone->needDisplayTextOnMap(); }),
              std::nullopt);
    EXPECT_EQ(storedDisplayMode(alone->itemID()), 1u);
    EXPECT_FALSE(alone->needDisplayTextOnMap());

    // A folder brings the panel up though it holds a single placemark; the end is told by the busy
    // screen count falling to 0.
    EXPECT_EQ(panelTitleOf(
                  [&] {
                      browser->performChangeDisplayModeOnItemsDisplayModeMaskEnable(
                          {folder}, TRAnnotationDisplayModeLabel, false);
                  },
                  [&] { return browser->busyScreenCount() == 0; }),
              updatingItems(1));
    EXPECT_EQ(storedDisplayMode(inside->itemID()), 1u);
}

TEST_F(BulkStylesTest, PhotoModeSwitchesGroupingWithIt) {
    auto a = placemark("A", 1);
    auto b = placemark("B", 1 | TRAnnotationDisplayModePhotoMode);
    openAndSelect(nullptr, {"A", "B"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_PhotoMode_ALL");
    tapAlertButton(sbLocalized("Enable"));
    waitForJob();
    // Both end at 1 | 48 = 49, from different starts: A had no photo bit and B had it already. Bit
    // 1 is kept.
    EXPECT_EQ(storedDisplayMode(a->itemID()), 1u | 48u);
    EXPECT_EQ(storedDisplayMode(b->itemID()), 1u | 48u);
    EXPECT_TRUE(listed<TRUserPlacemark>("A")->isPhotoModeEnable());
}

TEST_F(BulkStylesTest, StrokeAndFillChangesOnlyTheKindsItApplies) {
    struct Case {
        const char* folder;
        uint32_t key;
        uint32_t polygonBefore, polygonAfter;
        uint32_t lineBefore, lineAfter;
    };
    const std::vector<Case> cases{
        // Fill applies to areas only: lines and tracks keep their mode.
        {"Fill only", 2, 1, 2, 1, 1},
        // The other bits of the word stay.
        {"Dashed line", 5, 0x80000003u, 0x80000005u, 0x80000001u, 0x80000005u},
    };
    struct Made {
        std::shared_ptr<TRItem> polygon, line, track;
    };
    std::vector<Made> made;
    for (const auto& c : cases) {
        auto folder = addCategory(c.folder);
        made.push_back({shape<TRUserPolygon>("Field", c.polygonBefore, folder->itemID(), true),
                        shape<TRUserPolyline>("Fence", c.lineBefore, folder->itemID()),
                        shape<TRUserTrackPath>("Walk", c.lineBefore, folder->itemID())});
    }
    open();
    browser->setSelectingAnimated(true, false);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.folder);
        EditPosts posts;
        // Cleared so that entry 0 is the screen of this turn and the count of one holds.
        screens.clear();
        // The folder of the turn before is still selected and would be changed again.
        browser->deselectAllItems();
        driver->advance(0.3);
        selectRows({rowTitled(c.folder)});
        tapStyle();
        tapMenuEntry("MyMap_EditStyle_StrokeAndFill");
        ASSERT_EQ(screens.size(), 1u);
        const auto& offered = screens[0];
        EXPECT_EQ(offered.kind, "options");
        EXPECT_EQ(offered.title, sbLocalized("MyMap_EditStyle_StrokeAndFill_TT"));
        // Areas are in the selection, so the keys with fill are offered as well; a selection of
        // lines alone gets 1 and 5.
        EXPECT_EQ(offered.keys, (std::vector<uint32_t>{1, 5, 2, 3, 7}));
        EXPECT_EQ(offered.keyTitles.at(2), sbLocalized("Detail_DispMode_FillOnly"));
        // With a folder selected there is no single shape to take a mode from, so nothing is
        // preselected: the key is 0.
        EXPECT_EQ(offered.selectedKey, 0u);
        EXPECT_TRUE(offered.chooseKeyOrColor(c.key));
        waitForJob();
        EXPECT_EQ(storedDisplayMode(made[i].polygon->itemID()), c.polygonAfter);
        EXPECT_EQ(storedDisplayMode(made[i].line->itemID()), c.lineAfter);
        EXPECT_EQ(storedDisplayMode(made[i].track->itemID()), c.lineAfter);
        // Only the shown polygon is posted, for the map to reload it.
        ASSERT_EQ(posts.posts.size(), 1u);
        EXPECT_EQ(posts.idsOf(0), platform::IndexSet{made[i].polygon->itemID()});
        EXPECT_EQ(posts.operationOf(0), TROnMapOperationReload);
    }
}

TEST_F(BulkStylesTest, StrokeAndFillOfLinesOnlyOffersNoFill) {
    auto line = shape<TRUserPolyline>("Fence", 5);
    openAndSelect(nullptr, {"Fence"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_StrokeAndFill");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].keys, (std::vector<uint32_t>{1, 5}));
    // The one listed shape's whole word is preselected.
    EXPECT_EQ(screens[0].selectedKey, 5u);
    // One shape: no panel. The listed row follows the store.
    auto listed = std::dynamic_pointer_cast<TRMapItem>(
        TRUserItemViewController::itemOfEntry(browser->items().at(0)));
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(screens[0].chooseKeyOrColor(1));
    EXPECT_FALSE(browser->isShowingProgressPanel());
    ASSERT_TRUE(waitUntil([&] { return listed->displayMode() == 1u; }));
    EXPECT_EQ(storedDisplayMode(line->itemID()), 1u);
}

TEST_F(BulkStylesTest, LineWidthIsRoundedToWholePoints) {
    auto a = shape<TRUserPolyline>("A", 1);
    auto b = shape<TRUserPolygon>("B", 3);
    // Stored before the browser opens, so that the chooser starts from 4, the width of A, the
    // first selected row.
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateShapeOfIDWithLineWidth(a->itemID(), 4, e);
    });
    openAndSelect(nullptr, {"A", "B"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_LineWidth");
    ASSERT_EQ(screens.size(), 1u);
    const auto& offered = screens[0];
    EXPECT_EQ(offered.kind, "range");
    EXPECT_EQ(offered.title, sbLocalized("Detail_Title_LineWidth"));
    EXPECT_EQ(offered.initValue, 4);
    EXPECT_EQ(std::make_tuple(offered.minValue, offered.maxValue, offered.stepValue),
              std::make_tuple(0.0, 30.0, 1.0));
    // A half goes up, 2.5 to 3, and 7.2 goes down to 7. The same rounding applies to the chosen
    // value, so 2.5 is stored as 3.0 and the label agrees with what is written.
    EXPECT_EQ(offered.format(2.5f), "3");
    EXPECT_EQ(offered.format(7.2f), "7");
    EXPECT_TRUE(offered.chooseValue(2.5));
    waitForJob();
    EXPECT_EQ(storedShape(a->itemID(), "line_width"), "3.0");
    EXPECT_EQ(storedShape(b->itemID(), "line_width"), "3.0");
    EXPECT_EQ(listed<TRMapShape>("A")->lineWidth(), 3);
}

TEST_F(BulkStylesTest, ColourEqualToTheStoredOneIsNotWritten) {
    auto same = shape<TRUserPolygon>("Same", 3, TRUserCategoryIDUserRoot, true);
    auto other = shape<TRUserPolygon>("Other", 3, TRUserCategoryIDUserRoot, true);
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateShapeOfIDWithFillColor(same->itemID(), 0x8000FF00, e) &&
               dao.updateShapeOfIDWithFillColor(other->itemID(), 0x80FF0000, e);
    });
    countWrites();
    EditPosts posts;
    openAndSelect(nullptr, {"Same", "Other"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_FillColor");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].kind, "color");
    EXPECT_EQ(screens[0].color, 0x8000FF00u);
    EXPECT_EQ(screens[0].invalidColor, 0xFFFFFFFFu);
    EXPECT_FALSE(screens[0].disableAlpha);
    EXPECT_TRUE(screens[0].chooseKeyOrColor(0x8000FF00));
    waitForJob();
    // Colours are stored as unsigned numbers: 0x8000FF00 reads back as 2147548928, not as a
    // negative value.
    EXPECT_EQ(storedShape(other->itemID(), "fill_color"), std::to_string(0x8000FF00u));
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.idsOf(0), platform::IndexSet{other->itemID()});

    // Nothing to change: nothing written, nothing posted.
    const int before = writes();
    screens.clear();
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_FillColor");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].chooseKeyOrColor(0x8000FF00));
    waitForJob();
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(posts.posts.size(), 1u);
}

TEST_F(BulkStylesTest, LineColourOfALinkChangesItsOrigin) {
    auto folder = addCategory("Routes");
    auto line = shape<TRUserPolyline>("Track", 1, folder->itemID());
    // The link puts Track in the list beside Field, while the line itself stays in its folder.
    // Selecting the link must lead to the line's own row.
    addShortcut(line);
    auto field = shape<TRUserPolygon>("Field", 3);
    openAndSelect(nullptr, {"Track", "Field"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_LineColor");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].chooseKeyOrColor(0x800000FF));
    waitForJob();
    EXPECT_EQ(storedShape(line->itemID(), "line_color"), std::to_string(0x800000FFu));
    EXPECT_EQ(storedShape(field->itemID(), "line_color"), std::to_string(0x800000FFu));
    // The listed link shows its origin's new colour.
    EXPECT_EQ(listed<TRMapShape>("Track")->lineColor(), 0x800000FFu);
}

TEST_F(BulkStylesTest, FirstColourIsWhiteUnlessTheFirstItemIsAShape) {
    auto folder = addCategory("Routes");
    // The line inside isn't asked for its colour: the first selected item is the folder, which is
    // no shape.
    shape<TRUserPolyline>("Track", 1, folder->itemID());
    openAndSelect(nullptr, {"Routes"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_LineColor");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].color, 0x64FFFFFFu);
    EXPECT_EQ(screens[0].title, sbLocalized("Detail_Title_LineColor"));
}

TEST_F(BulkStylesTest, IconChangeKeepsTheRowsSelected) {
    const uint64_t icon = addIcon({200, 30, 30});
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    for (const char* title : {"A", "B", "C"})
        places.push_back(placemark(title, TRAnnotationDisplayModeLabel));
    openAndSelect(nullptr, {"A", "B", "C"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_PlaceIcon");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].kind, "icon");
    EXPECT_EQ(screens[0].previousIconID, 0u);
    EXPECT_TRUE(screens[0].showDefaultIcon);
    screens[0].chooseIcon(TRUserImage::imageWithID(icon));
    waitForJob();
    // A list loaded afresh could lose its marks; the three rows must still be selected for a next
    // command.
    EXPECT_EQ(selectedRows(), (std::vector<int64_t>{0, 1, 2}));
    for (const auto& place : places) {
        EXPECT_EQ(
            stored("SELECT icon_id FROM t_item WHERE id = " + std::to_string(place->itemID())),
            std::to_string(icon));
        // Setting an icon also adds the icon bit, and the label bit stays.
        EXPECT_EQ(storedDisplayMode(place->itemID()),
                  TRAnnotationDisplayModeLabel | TRAnnotationDisplayModeIcon);
        EXPECT_EQ(listed<TRUserPlacemark>(place->title().value_or(""))->mapIconID(), icon);
    }
}

TEST_F(BulkStylesTest, TappableFollowsOnTheListedItems) {
    auto a = placemark("A", 1, TRUserCategoryIDUserRoot, true);
    auto b = placemark("B", 1 | TRMapItemDisplayModeNotSelectable);
    EditPosts posts;
    openAndSelect(nullptr, {"A", "B"});
    // The title counts both items handed over, while A alone is posted: B already has the bit.
    EXPECT_EQ(panelTitleOf(
                  [&] {
                      browser->performTappableOnMapOnItems(false, {a, b});
                  },
                  [&] { return !a->isSelectable(); }),
              updatingItems(2));
    EXPECT_EQ(storedDisplayMode(a->itemID()), 1u | TRMapItemDisplayModeNotSelectable);
    EXPECT_FALSE(a->isSelectable());
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(posts.idsOf(0), platform::IndexSet{a->itemID()});
}

TEST_F(BulkStylesTest, RefusedWriteRollsEverythingBack) {
    auto folder = addCategory("Plots");
    auto first = shape<TRUserPolygon>("First", 1, folder->itemID());
    auto second = shape<TRUserPolygon>("Second", 1, folder->itemID());
    auto third = shape<TRUserPolygon>("Third", 1, folder->itemID());
    // RAISE(ABORT) undoes just the statement it stops. Widths already written to the other
    // polygons go back if the whole transaction is rolled back, which is what the loop below
    // checks.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON t_shape WHEN NEW.item_id = " +
         std::to_string(third->itemID()) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EditPosts posts;
    openAndSelect(nullptr, {"Plots"});
    tapStyle();
    tapMenuEntry("MyMap_EditStyle_LineWidth");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].chooseValue(9));
    waitForJob();
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), sbLocalized("Common_Error_TT"));
    for (const auto& item : {first, second, third})
        EXPECT_NE(storedShape(item->itemID(), "line_width"), "9.0");
    EXPECT_TRUE(posts.posts.empty());
}

// A browser whose panel's cancel button is pressed (its flag set, as the
// button does) once the job has reported `cancelAt` of its progress.
class CancellingBrowser : public TRUserItemViewController {
public:
    void updateProgress(double fraction) override {
        // Calls on the main thread don't count: the press is tied to the job's own reports, which
        // come from another thread. The base call still runs, so progress is shown as usual after
        // the flag is set.
        if (!platform::isMainThread() && fraction >= cancelAt)
            pointerOfDidClickCancel()->store(true);
        TRUserItemViewController::updateProgress(fraction);
    }
    // A fraction of the work stays below 2, so by default progress doesn't trigger the press.
    double cancelAt = 2;
};

TEST_F(BulkStylesTest, CancelCountsOnlyWhenTheStoreGaveUp) {
    struct Case {
        const char* name;
        bool afterCommit;
        uint32_t storedAfter;
        size_t posts;
    };
    const std::vector<Case> cases{
        // Cancelled part-way: rolled back, nothing posted, no alert.
        {"cancel during the walk", false, TRAnnotationDisplayModeLabel | 1, 0},
        // Cancelled once the store had committed: the change stands, so
        // the map is told as on success.
        {"cancel after the commit", true, 1, 1},
    };
    auto folder = addCategory("Camp");
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    for (int i = 0; i < 40; ++i)
        places.push_back(placemark("Tent " + std::to_string(i), TRAnnotationDisplayModeLabel | 1,
                                   folder->itemID(), true));
    auto screen = std::make_shared<CancellingBrowser>();
    open(screen);
    // Order matters: the cancelled turn must leave the store at Label | 1, since the second starts
    // from there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditPosts posts;
        screen->cancelAt = c.afterCommit ? 2 : 0.3;
        // The hook presses cancel at the commit and returns false, which lets the commit go on.
        // The flag is thus set too late to stop the change.
        if (c.afterCommit)
            TRUserDataDAO::setCommitInterruptionForTesting([screen] {
                screen->pointerOfDidClickCancel()->store(true);
                return false;
            });
        browser->performChangeDisplayModeOnItemsDisplayModeMaskEnable(
            {folder}, TRAnnotationDisplayModeLabel, false);
        EXPECT_TRUE(browser->isShowingProgressPanel());
        waitForJob();
        // The hook is static and would outlive this turn, so it is taken out before the checks.
        TRUserDataDAO::setCommitInterruptionForTesting({});
        // First and last stand for the rest: a job cut off part-way without a rollback would leave
        // them different.
        for (const auto& place : {places.front(), places.back()})
            EXPECT_EQ(storedDisplayMode(place->itemID()), c.storedAfter);
        EXPECT_EQ(posts.posts.size(), c.posts);
        if (c.posts)
            EXPECT_EQ(posts.idsOf(0).size(), places.size());
        EXPECT_EQ(shownAlert(), nullptr);
    }
}

} // namespace
} // namespace styles_test
