/*
 * Checks how the detail screen reacts when something else calls back into it: a rule screen
 * finishes, the web view of the notes page asks whether to load an address, or the tile download
 * manager reports progress. The base fixture stores items and reads rows back by cell ID. The
 * download fixture adds a loopback tile server, fixed network flags and a fresh shared manager,
 * all in place before the screen is made. During a download RowChecker listens beside the screen
 * and collects differences between the rows and the map's figures; the test judges that list once
 * the run has settled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/editors/TRFullScreenWebViewController.h"
#include "detail/info/TRDetailDownloadTexts.h"
#include "detail/rows/DetailRowsTestSupport.h"
#include "map/downloadmgr/DownloadManagerTestSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/TableView.h"

// What the detail screen answers the screens it opens, its notes page and
// the tile download manager.

namespace {

using detail_rows_test::DetailRowsScreenTest;

class DetailCallbacksTest : public DetailRowsScreenTest {
protected:
    // Looks the row up by cell ID on each call, so the answer follows the table when rows move. A
    // missing row gives "(no row)", which keeps it apart from a row that exists but has no text
    // (nullopt).
    static std::optional<std::string> rowText(const TRDetailInfoViewController& screen,
                                              int64_t cellID) {
        int64_t row = screen.firstCellRowIndexForInformationWithCellID(cellID);
        // INT64_MAX is the lookup's "not found" answer and must be caught before it is used as an
        // index.
        if (row == INT64_MAX)
            return std::string("(no row)");
        return screen.informations()[size_t(row)]->textValue();
    }

    // The class is added first because the rule is stored under the class's item ID. The rule is
    // never attached to the object made here, so the class is read again with its details to get
    // one whose rules() is filled from the store.
    std::shared_ptr<TRUserFeatureClass> classWithRule() {
        auto made = std::make_shared<TRUserFeatureClass>();
        made->setTitle(std::string("Trees"));
        made->setPreferType(TRFeatureClassPreferTypePoint);
        add(made, TRUserCategoryIDUserRoot);
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle(std::string("Tall"));
        rule->setExpressionWithString("[height] > 10");
        add(rule, made->itemID());
        auto cls = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao()->itemOfIDWithDetail(made->itemID(), true, nullptr));
        // A fatal assertion cannot be used in a function that returns a value, so a failed read is
        // recorded here and the result, possibly null, is still returned. Callers have to test it.
        EXPECT_TRUE(cls && cls->rules().size() == 1);
        return cls;
    }
};

// ---- Sub-detail screens ----

// A rule changed and done in its own screen turns the class screen, shown
// for viewing, to editing, so that the class's Done applies the change.
TEST_F(DetailCallbacksTest, RuleDoneInItsScreenSwitchesTheClassScreenToEditing) {
    auto cls = classWithRule();
    ASSERT_TRUE(cls);
    auto classScreen = show(open(cls));
    ASSERT_FALSE(classScreen->isEditing());
    // The class screen is passed as the delegate, which is how it hears that the rule screen is
    // done.
    auto ruleScreen = TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
        cls->rules()[0], cls, TRDetailOpenModeEdit, classScreen);
    navigation->pushViewControllerAnimated(ruleScreen, false);
    driver->advance(0.5);
    // The flag is raised by hand in place of a real change to the rule; the key operation then
    // finishes the rule screen and hands the news to the class screen.
    ruleScreen->setNeedToApplyFeatureClassWhileDone(true);
    ruleScreen->onClickKeyOperation();
    driver->advance(0.5);
    EXPECT_TRUE(classScreen->isEditing());
    EXPECT_TRUE(classScreen->needToApplyFeatureClassWhileDone());

    // A rule no longer among the class's rules: the flag, and no row.
    auto gone = std::make_shared<TRUserFeatureClassRule>();
    auto goneScreen = TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
        gone, cls, TRDetailOpenModeEdit, classScreen);
    // Counted before the callback, because the class screen is already editing and the row count
    // is what could still change for a rule it cannot find.
    const int64_t rows =
        classScreen->tableView()->numberOfRowsInSection(TRDetailInfoSectionSubItems);
    classScreen->detailVCDidEditSubitem(*goneScreen, gone);
    EXPECT_TRUE(classScreen->isEditing());
    EXPECT_EQ(classScreen->tableView()->numberOfRowsInSection(TRDetailInfoSectionSubItems), rows);
}

// ---- The notes page ----

// The notes page of a note from an imported file: the program's own links
// are refused, a tapped web link opens outside, the page's own content
// loads, local files away from it do not.
TEST_F(DetailCallbacksTest, NotesPageLoadsOnlyWhatANotePageMay) {
    auto place = add(placemark("Oak"), TRUserCategoryIDUserRoot);
    // The note is written by item ID once the placemark exists, and before the screen opens, so
    // that the page has a link to show.
    update([&](TRUserDataDAO& d, KSError*) {
        return d.updateItemOfIDNote(place->itemID(),
                                    std::string("<a href=\"https://x.test/\">x</a>"));
    });
    auto screen = show(open(place));
    screen->handleClickPreviewHTML();
    driver->advance(0.5);
    auto page = top<TRFullScreenWebViewController>();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->webView(), nullptr);
    std::vector<std::string> opened;
    // The opener is shared by the whole process and refers to a local vector, so it has to be
    // taken out again before the test returns. The fatal assertions come before this point, so no
    // early return can leave it installed.
    platform::Application::shared().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    using T = platform::WebNavigationType;
    struct Case {
        std::string url;
        T type;
        bool loads;
        bool opensOutside;
    };
    // The same http address appears twice: tapped, it is handed to the outside opener; as a
    // navigation of type Other it is refused and nothing opens. The upper-case entry shows that
    // the scheme is matched without regard to case.
    const std::vector<Case> cases{
        {"trps://selectby?field=a", T::LinkActivated, false, false},
        {"TRPS://updateproperty/1", T::Other, false, false},
        {"trps://updatefield/2", T::FormSubmitted, false, false},
        {"http://127.0.0.1:9/page.html", T::LinkActivated, false, true},
        {"about:blank", T::Other, true, false},
        {"http://127.0.0.1:9/page.html", T::Other, false, false},
        {"file:///etc/passwd", T::LinkActivated, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + std::to_string(int(c.type)));
        opened.clear();
        platform::WebNavigationAction action;
        action.request = net::URLRequest(c.url);
        action.navigationType = c.type;
        EXPECT_EQ(page->webViewShouldStartNavigation(*page->webView(), action), c.loads);
        // An open that was queued on the main loop must have run before the list is compared, or a
        // missing or unwanted open would go unnoticed until the next case.
        platform::RunLoop::drainMain();
        // Comparing whole lists also catches an address opened twice.
        EXPECT_EQ(opened,
                  c.opensOutside ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
    platform::Application::shared().setURLOpener(nullptr);
}

// ---- Download progress ----

// A download from a tile server on 127.0.0.1 that has no tile in every
// third column: the progress, length and failure rows follow the run.
class DetailDownloadProgressTest : public DetailCallbacksTest {
protected:
    // The network flags, the download settings and the server are in place before the shared
    // manager is made anew, so the manager starts under the test's conditions and not under those
    // left by an earlier test.
    void SetUp() override {
        DetailCallbacksTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        // Fed flags replace the machine's real network state, so the run does not depend on how
        // the host is connected.
        internet_ = std::make_shared<downloadmgr_test::FedSource>(downloadmgr_test::kReachable);
        local_ = std::make_shared<downloadmgr_test::FedSource>(downloadmgr_test::kDirect);
        KSNetworkReachability::internetReachability()->setFlagsSource(internet_);
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(local_);
        TRSettingsDAO::sharedDAO().setDownloadTiledMapUseWiFiOnly(false);
        TRSettingsDAO::sharedDAO().setDownloadTiledMapMaxConcurrentCount(1);
        server_ =
            std::make_unique<downloadmgr_test::TileServer>(tervio::test::testHome() + "/served");
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        manager_ = TRTiledMapDownloadManager::sharedManager();
    }
    // The manager is stopped while the server still exists, and the main loop is drained so that
    // late reports arrive before the screen is torn down. The fixture's own reference is dropped
    // before the shared manager is reset, and the server goes last.
    void TearDown() override {
        server_->release();
        // The comparison relies on the order of the status values: Downloading and whatever
        // follows it count as having something to stop.
        if (manager_ && manager_->status() >= TRTiledMapDownloadManagerStatusDownloading) {
            manager_->stopAndClearDownloading(false);
            waitForStatus(TRTiledMapDownloadManagerStatusNoMap);
        }
        platform::RunLoop::drainMain();
        DetailCallbacksTest::TearDown();
        manager_.reset();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        server_.reset();
        sockaddr_in any{};
        any.sin_family = AF_INET;
        KSNetworkReachability::internetReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(any));
        sockaddr_in link{};
        link.sin_family = AF_INET;
        link.sin_addr.s_addr = inet_addr("169.254.0.0");
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(link));
    }

    // Fills the manager's own preparing condition in place and then turns it into the current map,
    // so the map returned is the very object the manager will report on. The zoom levels 8 to 10
    // lie within the base map's range of 1 to 18.
    std::shared_ptr<TRUserDownloadTiledMap> prepare() {
        auto base = std::make_shared<TRUserOnlineTiledMap>();
        base->setTitle(std::string("Loopback"));
        base->setTiledMapType(TRTiledMapTypeOnlineURL);
        base->setUrl(server_->urlTemplate());
        base->setMinTileZoom(1);
        base->setMaxTileZoom(18);
        auto shape = std::make_shared<TRMapRectangle>();
        shape->setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{30.05, 120.05}, {30.45, 120.45}}, TRCoordinateTypeReal});
        TRTiledMapDownloadCondition& condition = *manager_->preparingCondition();
        condition.setBaseMap(base);
        condition.setEdgeShape(shape);
        auto set = KSIntegerSet::integerSetFromNumbers(std::vector<int>{8, 9, 10});
        condition.setZoomLevels(set.get());
        EXPECT_TRUE(manager_->setCurrentDownloadingMapFromPreparingCondition());
        return manager_->currentDownloadingMap();
    }
    // Keeps the main loop running while it waits, so that work queued there goes on. A false
    // result means the limit ran out first.
    bool waitForStatus(int32_t status) {
        return platform::RunLoop::runMainUntil([&] { return manager_->status() == status; }, 60);
    }

    std::shared_ptr<downloadmgr_test::FedSource> internet_, local_;
    std::unique_ptr<downloadmgr_test::TileServer> server_;
    std::shared_ptr<TRTiledMapDownloadManager> manager_;
};

// Registered after the screen: at each notice, the rows it should show.
class RowChecker : public TRTiledMapDownloadManagerObserver {
public:
    RowChecker(std::shared_ptr<TRDetailInfoViewController> screen,
               std::shared_ptr<TRUserDownloadTiledMap> map)
        : screen_(std::move(screen)), map_(std::move(map)) {}
    // Reports about other maps are skipped by comparing pointers, so the caller must hand the
    // checker the same map object the manager downloads.
    void tiledMapDownloadManagerTiledMapDidChangeProgress(TRTiledMapDownloadManager&,
                                                          const MapRef& map) override {
        if (map != map_)
            return;
        ++progressNotices;
        check(true);
    }
    void tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(TRTiledMapDownloadManager&,
                                                               const MapRef& map) override {
        if (map != map_)
            return;
        ++failedNotices;
        // This report does not touch the length row, so that row may rightly lag behind the stored
        // figure here and is left out of the comparison.
        check(false);
    }
    void tiledMapDownloadManagerTiledMapDidChangeStatus(TRTiledMapDownloadManager&,
                                                        const MapRef&) override {}
    std::vector<std::string> mismatches;
    int progressNotices = 0;
    int failedNotices = 0;
    std::vector<std::string> failedRates;

private:
    std::optional<std::string> row(int64_t cellID) const {
        int64_t index = screen_->firstCellRowIndexForInformationWithCellID(cellID);
        if (index == INT64_MAX)
            return std::string("(no row)");
        return screen_->informations()[size_t(index)]->textValue();
    }
    // Differences are collected, not asserted, so one wrong row does not hide later ones and the
    // test can print them together. The figures are read when the notice arrives, since they move
    // on with the next tile.
    void check(bool withLength) {
        const TRTiledMapDownloadInfo info = map_->downloadInfoInDAO();
        auto expect = [&](int64_t cellID, const std::string& want) {
            auto shown = row(cellID).value_or("(none)");
            if (shown != want)
                mismatches.push_back(
                    KSFormat("row %ld: %@ instead of %@", long(cellID), shown, want));
        };
        // The progress is a fraction and is shown as a whole percentage: 0.256 becomes "26%".
        expect(TRDetailCellIDDownloadProgress,
               KSFormat("%.0f%%", map_->downloadProgress() * 100.0));
        // The expected text comes from the shared text function, so what is tested is that the row
        // is up to date, not how the rate is worded.
        expect(TRDetailCellIDDownloadFailedRate, TRDetailDownloadFailedRateText(info));
        // A negative length is raised to 0 before the cast; -1 would otherwise turn into a number
        // near 1.8e19.
        if (withLength)
            expect(TRDetailCellIDDownloadedLength,
                   TRStringFromDataSize(uint64_t(std::max<int64_t>(0, info.downloadedDataLength))));
        failedRates.push_back(row(TRDetailCellIDDownloadFailedRate).value_or(""));
    }
    std::shared_ptr<TRDetailInfoViewController> screen_;
    std::shared_ptr<TRUserDownloadTiledMap> map_;
};

TEST_F(DetailDownloadProgressTest, RowsFollowTheDownload) {
    // In the usual web tile numbering longitude 120.05 falls in column 213 at zoom 8 and column
    // 853 at zoom 10. 213 is a multiple of three and gets a 404; 853 is not, and nullopt leaves it
    // to the server's normal answer. The run therefore has both successes and failures.
    server_->setScript([](const downloadmgr_test::Path& path,
                          int) -> std::optional<tervio::test::StreamingAnswer> {
        if (std::get<1>(path) % 3 != 0)
            return std::nullopt;
        tervio::test::StreamingAnswer missing;
        missing.status = 404;
        return missing;
    });
    auto map = prepare();
    ASSERT_TRUE(map);
    auto screen = show(open(map));
    ASSERT_NE(screen->firstCellRowIndexForInformationWithCellID(TRDetailCellIDDownloadProgress),
              INT64_MAX);
    const auto startProgress = rowText(*screen, TRDetailCellIDDownloadProgress);
    // A screen whose view never loaded hears the same reports.
    auto unloaded = open(map);
    auto checker = std::make_shared<RowChecker>(screen, map);
    manager_->addDownloadObserver(checker);

    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    // Reports still queued are delivered while the checker is registered.
    platform::RunLoop::drainMain();
    manager_->removeDownloadObserver(checker.get());
    const TRTiledMapDownloadInfo info = map->downloadInfoInDAO();
    // Without at least one stored and one failed tile, the row checks below would prove little.
    ASSERT_GT(info.downloadedTilesCount, 0);
    ASSERT_GT(info.failedTilesCount, 0);

    EXPECT_GT(checker->progressNotices, 0);
    // Compared with an empty list, not tested with empty(), so that a failure prints the collected
    // messages.
    EXPECT_EQ(checker->mismatches, std::vector<std::string>{});
    EXPECT_NE(rowText(*screen, TRDetailCellIDDownloadProgress), startProgress);
    EXPECT_NE(rowText(*screen, TRDetailCellIDDownloadFailedRate), std::string("0%"));
    // The screen without a loaded view keeps the text it was opened with.
    EXPECT_EQ(rowText(*unloaded, TRDetailCellIDDownloadProgress), startProgress);
    // The shown rows give their new values the room they need.
    driver->settle();
    for (int64_t cellID : {TRDetailCellIDDownloadProgress, TRDetailCellIDDownloadFailedRate,
                           TRDetailCellIDDownloadedLength}) {
        const int64_t row = screen->firstCellRowIndexForInformationWithCellID(cellID);
        auto cell =
            screen->tableView()->cellForRowAtIndexPath({TRDetailInfoSectionInformations, row});
        ASSERT_NE(cell, nullptr) << cellID;
        auto label = cell->detailTextLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), rowText(*screen, cellID).value_or(""));
        // The very large width asks for the label's natural width, so a narrower frame would mean
        // cut-off text. Half a point is allowed for rounding.
        EXPECT_GE(label->frame().width + 0.5,
                  label->sizeThatFits({10000, label->frame().height}).width)
            << cellID << " " << label->text();
    }

    // A failed-count report sets the progress and failure rows, not the
    // length.
    for (int64_t cellID : {TRDetailCellIDDownloadProgress, TRDetailCellIDDownloadFailedRate,
                           TRDetailCellIDDownloadedLength})
        screen->updateInformationCellWithTextValueRefreshUI(cellID, std::string("x"), true);
    // The download has settled, so the figures read into info above still hold and the screen can
    // be called directly. A row the report sets loses its "x".
    screen->tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(*manager_, map);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDDownloadProgress),
              KSFormat("%.0f%%", map->downloadProgress() * 100.0));
    EXPECT_EQ(rowText(*screen, TRDetailCellIDDownloadFailedRate),
              TRDetailDownloadFailedRateText(info));
    EXPECT_EQ(rowText(*screen, TRDetailCellIDDownloadedLength), std::string("x"));

    // Another map's reports leave the rows as they are.
    auto other = std::make_shared<TRUserDownloadTiledMap>();
    // No percentage can read "x", so a write to the row by either report would show.
    screen->updateInformationCellWithTextValueRefreshUI(TRDetailCellIDDownloadProgress,
                                                        std::string("x"), true);
    screen->tiledMapDownloadManagerTiledMapDidChangeProgress(*manager_, other);
    screen->tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(*manager_, other);
    EXPECT_EQ(rowText(*screen, TRDetailCellIDDownloadProgress), std::string("x"));
}

} // namespace
