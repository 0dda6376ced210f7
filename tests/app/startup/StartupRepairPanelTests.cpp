/*
 * Puts the startup repair panel over a root screen and checks which repairs it offers, when its
 * footer shows and what it hands over on OK. The fixture first writes the settings and the
 * recovery store and builds the track manager over them, then shows the panel, whose confirm block
 * appends each dictionary to a list the tests read. Taps go to points worked out from the table's
 * own layout, and the driver is advanced after them so that transitions end before anything is
 * checked. The last test needs no panel and feeds the same option keys straight to their
 * KSDictionary readers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/startup/TRStartupRepairPanelController.h"
#include "foundation/log/KSFileLog.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/gps/TRGPSTrackRecoveryDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "ui/TableView.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::IndexPath;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// The defaults describe a device with nothing to repair. The cases fill it by position, so {true,
// false} means an album, no points and zero failed starts.
struct SrpDevice {
    bool album = false;
    bool recoveryPoints = false;
    uint32_t failedStarts = 0;
};

class StartupRepairPanelTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        // The settings object is shared by the whole process, so it is reset here to keep one
        // test's values out of the next.
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    void TearDown() override {
        // The confirm block holds a pointer to this fixture, so the fixture's reference to the
        // panel is dropped before the base class takes the screen down.
        panel.reset();
        TRGPSTrackManager::destorySharedManager();
        TRScreenTest::TearDown();
    }
    // The settings and the recovery store a start finds, then the panel
    // over the root screen.
    void showPanelOn(const SrpDevice& device) {
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        // Both branches write a value, so an album set by an earlier case of the same test cannot
        // linger.
        settings.setMediaGroupLocalID(device.album ? std::optional<std::string>("album-7")
                                                   : std::optional<std::string>(""));
        settings.setStartupContinuouslyFailedTimes(device.failedStarts);
        // The order matters: the old manager goes first, the store is filled through a handle that
        // ends with the inner block, and only then is a new manager built, so it meets the
        // finished store.
        TRGPSTrackManager::destorySharedManager();
        {
            auto store = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(
                TRGPSTrackRecoveryDAO::defaultDatabasePath());
            // ASSERT_TRUE leaves the enclosing function by a plain return, so this helper has to
            // stay void.
            ASSERT_TRUE(store);
            store->clearAllData();
            if (device.recoveryPoints)
                ASSERT_TRUE(store->addCoordinate4D(
                    TRCoordinate4D{{47.5, 8.25}, TRCoordinateTypeReal, 412, 1700000000}));
        }
        TRGPSTrackManager::buildSharedManager();
        // One window serves all cases of a test, which is why the loops hide each panel before
        // they show the next.
        if (!window)
            makeWindow(Size{390, 844});
        // Emptied for each panel, so the size counts the confirmations of the current one alone.
        confirmations.clear();
        panel = TRStartupRepairPanelController::panelWithDidConfirmBlock(
            [this](const platform::Dictionary& options) { confirmations.push_back(options); });
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        driver->advance(0.5);
    }
    std::vector<std::string> rowTexts() {
        std::vector<std::string> texts;
        auto& table = *panel->tableView();
        for (int64_t row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = table.cellForRowAtIndexPath(IndexPath{0, row});
            texts.push_back(cell ? cell->textLabel()->text() : "<none>");
        }
        return texts;
    }
    // Worked out anew at each call, from the row's rectangle in the table to a point the driver
    // can tap, so it follows the current layout.
    Point rowCentre(int64_t row, int64_t section = 0) {
        auto& table = *panel->tableView();
        return middle(
            table.convertRectToView(table.rectForRowAtIndexPath(IndexPath{section, row}), nullptr));
    }
    // OK is the single row of section 1. The second that follows lets the panel go away and run
    // its confirm block.
    void tapOK() {
        driver->tap(rowCentre(0, 1));
        driver->advance(1);
    }

    std::shared_ptr<TRStartupRepairPanelController> panel;
    std::vector<platform::Dictionary> confirmations;
};

} // namespace

// The rows are the repairs that apply here, in option order: the album row
// only with an album on the map, the recovery row only when the recovery
// store holds points; hiding all items is always offered.
TEST_F(StartupRepairPanelTest, RowsFollowAlbumAndRecoveryStore) {
    struct Case {
        SrpDevice device;
        std::vector<int32_t> ids;
        std::vector<std::string> texts;
    };
    const std::string media = "Hide album photos";
    const std::string all = "Hide all items";
    const std::string track = "Discard interrupted track";
    // Ids and texts run in the same order. With points but no album the ids are {1, 2}, so row 0
    // has id 1: a row index is not an option id.
    const Case cases[] = {
        {{false, false}, {1}, {all}},
        {{true, false}, {0, 1}, {media, all}},
        {{false, true}, {1, 2}, {all, track}},
        {{true, true}, {0, 1, 2}, {media, all, track}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "album " << c.device.album << ", points " << c.device.recoveryPoints);
        showPanelOn(c.device);
        EXPECT_EQ(panel->operationIDs(), c.ids);
        EXPECT_EQ(rowTexts(), c.texts);
        auto& table = *panel->tableView();
        EXPECT_EQ(table.numberOfSections(), 2);
        EXPECT_EQ(table.numberOfRowsInSection(1), 1);
        EXPECT_TRUE(table.isEditing());
        EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(IndexPath{0, 0}).height, 44);
        EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(IndexPath{1, 0}).height, 54);
        // The index just past the last repair has no operation. With two rows this asks for row 2
        // and expects -1.
        EXPECT_EQ(panel->operationIDOfRowIndex(int64_t(c.ids.size())), -1);
        panel->hideFromParentViewControllerAnimatedCompletion(false, nullptr);
        driver->settle();
    }
}

// The footer explains the panel after two failed starts in a row or more.
TEST_F(StartupRepairPanelTest, FooterFromTwoFailedStarts) {
    // One and two failed starts sit on both sides of the limit, and five shows that the footer
    // stays above it.
    const std::pair<uint32_t, bool> cases[] = {{0, false}, {1, false}, {2, true}, {5, true}};
    for (const auto& [failed, footer] : cases) {
        SCOPED_TRACE(failed);
        showPanelOn(SrpDevice{false, false, failed});
        auto& table = *panel->tableView();
        auto title = panel->tableViewTitleForFooterInSection(table, 0);
        EXPECT_EQ(title.has_value(), footer);
        if (title)
            EXPECT_NE(title->find("ended while the map was loading"), std::string::npos);
        // The title and the laid-out height must agree, so a panel without a footer text leaves no
        // gap for one.
        EXPECT_EQ(table.rectForFooterInSection(0).height > 0, footer);
        panel->hideFromParentViewControllerAnimatedCompletion(false, nullptr);
        driver->settle();
    }
}

// OK hands over exactly the ticked options, each YES, once the panel has
// gone; the rows are ticked by taps.
TEST_F(StartupRepairPanelTest, OKHandsOverTheTickedOptions) {
    // The taps are row indexes. The album and the points are both present here, so rows 0, 1 and 2
    // are media, all items and track.
    struct Case {
        std::vector<int64_t> tapped;
        std::vector<std::string> keys;
    };
    // The keys stand in the order the dictionary yields them, not in tap order: tapping 0 and then
    // 2 expects the track key first.
    const Case cases[] = {
        {{}, {}},
        {{0, 2},
         {TRStartupRepairOptionDiscardTrackPathRecoveryKey,
          TRStartupRepairOptionHideAllMediaItemsKey}},
        {{1}, {TRStartupRepairOptionHideAllItemsKey}},
        // Tapped twice: ticked, then unticked again.
        {{1, 0, 1}, {TRStartupRepairOptionHideAllMediaItemsKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tapped.size() << " taps");
        showPanelOn(SrpDevice{true, true, 2});
        for (int64_t row : c.tapped) {
            driver->tap(rowCentre(row));
            driver->advance(0.3);
        }
        // Ticking rows must not confirm anything by itself.
        EXPECT_TRUE(confirmations.empty());
        tapOK();
        ASSERT_EQ(confirmations.size(), 1u);
        std::vector<std::string> keys;
        for (const auto& [key, value] : confirmations[0]) {
            keys.push_back(key);
            EXPECT_EQ(value, platform::Value(true)) << key;
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(panel->parentViewController(), nullptr);
        EXPECT_EQ(KSDictionary::hideAllItemsKey(confirmations[0]),
                  confirmations[0].count(TRStartupRepairOptionHideAllItemsKey) == 1);
    }
}

// The panel cannot be left without OK: a tap beside it does nothing, and a
// second OK does not hand the options over again.
TEST_F(StartupRepairPanelTest, StaysUntilOKAndConfirmsOnce) {
    showPanelOn(SrpDevice{});
    driver->tap(Point{20, 60});
    driver->advance(1);
    EXPECT_NE(panel->parentViewController(), nullptr);
    EXPECT_TRUE(confirmations.empty());
    // Both calls come before any time passes, so the second one arrives while the panel is still
    // on its way out.
    panel->handleDidClickOKButton(nullptr);
    panel->handleDidClickOKButton(nullptr);
    driver->advance(1);
    EXPECT_EQ(confirmations.size(), 1u);
}

// The readers of the option dictionary: a missing key and a value that is
// no number answer NO (the latter logged).
TEST(StartupRepairOptions, ReadersOfTheDictionary) {
    // The readers report a bad value in this log, so its growth in bytes tells whether something
    // was logged.
    KSSetupApplicationErrorLog(std::string("errors.log"));
    struct Case {
        platform::Value value;
        bool answer;
        bool logged;
    };
    // The number 1 counts as YES, while the text "YES" is not converted and answers NO like the
    // empty value.
    const Case cases[] = {{platform::Value(true), true, false},
                          {platform::Value(int32_t(1)), true, false},
                          {platform::Value(false), false, false},
                          {platform::Value("YES"), false, true},
                          {platform::Value(), false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.description());
        // A log that cannot be read yet counts as zero bytes. The three readers run between the
        // two measurements, so the growth is that of all three together.
        const size_t before = KSApplicationErrorLogContent().value_or(platform::Bytes{}).size();
        platform::Dictionary options{{TRStartupRepairOptionHideAllItemsKey, c.value},
                                     {TRStartupRepairOptionHideAllMediaItemsKey, c.value},
                                     {TRStartupRepairOptionDiscardTrackPathRecoveryKey, c.value}};
        EXPECT_EQ(KSDictionary::hideAllItemsKey(options), c.answer);
        EXPECT_EQ(KSDictionary::hideAllMediaItemsKey(options), c.answer);
        EXPECT_EQ(KSDictionary::discardTrackPathRecovery(options), c.answer);
        const size_t after = KSApplicationErrorLogContent().value_or(platform::Bytes{}).size();
        EXPECT_EQ(after > before, c.logged);
    }
    EXPECT_FALSE(KSDictionary::hideAllItemsKey(platform::Dictionary{}));
    // Detached at the end so that later tests do not go on writing to this log.
    KSFileLog::setApplicationErrorLog(nullptr);
}
