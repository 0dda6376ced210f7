// The region download against a loopback tile server: concurrency, the
// network and its settings, how failed tiles bear on the run, stopping.

#include "DownloadManagerTestSupport.h"

#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "store/dao/TRUserDataDAO.h"

using namespace downloadmgr_test;
using tervio::test::pythonOverStore;

namespace {

std::string statusText(int32_t status) {
    return KSFormat("%d", status);
}

} // namespace

// Zero and negative settings must give one operation at a time, while 2 and 4 pass through
// unchanged. Each value is checked on two paths: a live manager told that the setting changed, and
// a manager made after the setting was stored.
TEST_F(DownloadManagerTest, ConcurrencySettingBelowTwoGivesOne) {
    struct Case {
        int64_t setting;
        int64_t expected;
    } cases[] = {{0, 1}, {1, 1}, {-3, 1}, {2, 2}, {4, 4}};
    for (const Case& c : cases) {
        // The setting is stored before the manager is told, because the call that tells it carries
        // no value.
        TRSettingsDAO::sharedDAO().setDownloadTiledMapMaxConcurrentCount(c.setting);
        manager_->settingMaxConcurrentCountDidChange();
        EXPECT_EQ(manager_->maxConcurrentOperationCount(), c.expected) << c.setting;
        // A new manager applies the rule when it is made.
        freshManager();
        EXPECT_EQ(manager_->maxConcurrentOperationCount(), c.expected) << c.setting;
    }
}

// Concurrency is measured at the server. Each request is held until the expected number is in at
// once, so a client that sends fewer in parallel shows a lower peak once the hold runs out, and
// one that sends more can show a higher one.
TEST_F(DownloadManagerTest, TilesAreFetchedAsManyAtOnceAsTheSettingAllows) {
    struct Case {
        int64_t setting;
        int together;
        std::vector<int> levels;
    } cases[] = {
        {0, 1, {8, 9, 10}},
        {1, 1, {8, 9, 10}},
        {4, 4, {8, 9, 10}},
        // The queue allows sixteen; ten tiles handed out at a time still
        // keep ten fetches going.
        {16, 10, {8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TRSettingsDAO::sharedDAO().setDownloadTiledMapMaxConcurrentCount(c.setting);
        // A new server starts its counts and its peak from zero. It has to exist before prepare(),
        // which takes the map's URL from it.
        server_ = std::make_unique<TileServer>(tervio::test::testHome() +
                                               KSFormat("/served-%ld", c.setting));
        freshManager();
        auto map = prepare(c.levels);
        ASSERT_TRUE(map);
        std::set<Path> walked = walkedPaths(*map);
        // The row with ten together needs at least 20 tiles, the others at least 8. With fewer
        // tiles than the expected number the hold would lower its target and the peak could not be
        // reached.
        ASSERT_GE(walked.size(), std::max<size_t>(8, 2 * size_t(c.together)));
        // The number of tiles lets the last ones through: the hold waits for the smaller of
        // together and what is still to finish. With 4 together and 2 tiles to go it is content
        // with 2 instead of sitting out its 20 seconds.
        server_->holdUntilTogether(c.together, int(walked.size()));
        ASSERT_TRUE(manager_->startDownloading());
        ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
        EXPECT_EQ(server_->peak(), c.together);
        EXPECT_EQ(server_->requested(), walked);
        manager_->doneDownloadingAndShowOnMap(false);
    }
}

// The internet source stays reachable while the local one reports nothing, which the manager has
// to read as cellular. The start leaves the map waiting, and the change of the setting alone then
// begins the run, without a second startDownloading().
TEST_F(DownloadManagerTest, CellularWithWiFiOnlyWaitsAndSwitchingTheSettingOffStarts) {
    local_->set(0); // only the cellular network
    TRSettingsDAO::sharedDAO().setDownloadTiledMapUseWiFiOnly(true);
    auto map = prepare();
    ASSERT_TRUE(map);
    // False says only that no run began; the status tells a waiting map from a refused start.
    EXPECT_FALSE(manager_->startDownloading());
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusWaitingConnection);
    EXPECT_TRUE(manager_->isWaitingConnection());
    EXPECT_EQ(server_->requestCount(), 0u);
    // The wait is written to the store too. Python reads the database file itself, so the state
    // the manager holds in memory cannot satisfy this check.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT status FROM "
                                       "t_tiled_map_download_info WHERE item_id = %lu')"
                                       ".fetchone()[0])\n",
                                       map->itemID())),
              "2\n");

    TRSettingsDAO::sharedDAO().setDownloadTiledMapUseWiFiOnly(false);
    manager_->settingUseWiFiOnlyDidChange();
    // Checked without running the main loop, so the change of the setting has to take effect
    // within the call above.
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusDownloading);
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    EXPECT_EQ(server_->requested(), walkedPaths(*map));
}

// A silent answer keeps a tile in flight while the flags drop to zero. The run first goes to
// PausingForConnection and reaches WaitingConnection after the held request has been let go. When
// the network returns, the run goes on by itself.
TEST_F(DownloadManagerTest, LostConnectionPausesAndItsReturnResumes) {
    auto map = prepare();
    ASSERT_TRUE(map);
    server_->setScript([](const Path&, int) {
        StreamingAnswer held = TileServer::image("");
        held.silent = true; // held until released
        return std::optional<StreamingAnswer>(held);
    });
    // Long enough that the held request ends through release() and not through a time-out, which
    // would take the run down another path.
    manager_->setRequestTimeoutTileWaitSeconds(60, 60);
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(server_->waitForRequests(1));

    // Setting the flags tells nobody; the manager hears of it at announce(). Both sources are
    // changed first, so that it does not find one network gone and the other still there.
    internet_->set(0);
    local_->set(0);
    internet_->announce();
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusPausingForConnection));
    // The script is dropped before the release. The other way round, a request arriving in between
    // could still get the silent answer.
    server_->setScript({});
    server_->release();
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusWaitingConnection));
    // Waiting is a state of the manager; the map itself is paused meanwhile.
    EXPECT_EQ(map->downloadStatus(), TRMapDownloadStatusPaused);

    local_->set(kDirect);
    internet_->set(kReachable);
    internet_->announce();
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    // The tile cut off by the pause was fetched again and nothing is left.
    EXPECT_EQ(tableText(*map, "t_downloading_tiles"), "");
    EXPECT_EQ(tableText(*map, "t_download_failed_tiles"), "");
    // Both texts can be compared as they are: python sorts the rows as number tuples and the set
    // of paths iterates in the same z, x, y order, so 10/2/1 comes before 10/10/1 on both sides.
    EXPECT_EQ(tableText(*map, "t_tiles"), pathsText(walkedPaths(*map)));
}

// A 404 counts against the tile and not against the run: the walk goes on to its end and every
// tile lands in the failed table. The failed count in the item store has to match the rows in the
// map's own file.
TEST_F(DownloadManagerTest, NotFoundEverywhereSettlesWithEveryTileFailed) {
    server_->setScript([](const Path&, int) {
        StreamingAnswer missing;
        missing.status = 404;
        return std::optional<StreamingAnswer>(missing);
    });
    auto map = prepare();
    ASSERT_TRUE(map);
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    std::set<Path> walked = walkedPaths(*map);
    EXPECT_EQ(tableText(*map, "t_download_failed_tiles"), pathsText(walked));
    EXPECT_EQ(tableText(*map, "t_downloading_tiles"), "");
    EXPECT_EQ(tableText(*map, "t_tiles"), "");
    EXPECT_EQ(map->downloadInfoInDAO().failedTilesCount, int64_t(walked.size()));
    EXPECT_EQ(manager_->lastNetworkError().code(), TRDownloadMapTileErrorNotFound);
    // Each settled tile told its observers.
    EXPECT_EQ(observer_->didDownload.load(), walked.size());
    // Settled: finished and moved to the working category (the user root).
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT i.parent_id, d.status FROM "
                                       "t_item i, t_tiled_map_download_info d WHERE i.id = "
                                       "d.item_id AND i.id = %lu').fetchone())\n",
                                       map->itemID())),
              "(1, 5)\n");
    // Failed tiles do not stand in the way of finishing the download.
    EXPECT_TRUE(manager_->canDone());
}

// The first tile is never answered in time: once, or always.
TEST_F(DownloadManagerTest, TimeOutIsRetriedOnceThenPausesUnlessSkipping) {
    // The slow tile gets two attempts in all three rows. In the first row the second attempt is
    // answered and the tile is stored. In the second row both time out: the tile is recorded
    // failed, also stays in flight, and the run falls back to Prepared. With skipping it is
    // recorded failed, leaves the in-flight table, and the run settles.
    struct Case {
        const char* name;
        bool always;
        bool skip;
        int32_t endStatus;
        bool storedLate; // the slow tile ends up stored
        bool failed;     // ... or recorded failed
        bool inFlight;   // ... or left in flight
    } cases[] = {
        {"retried", false, false, TRTiledMapDownloadManagerStatusAllSettled, true, false, false},
        {"second pauses", true, false, TRTiledMapDownloadManagerStatusPrepared, false, true, true},
        {"skipped", true, true, TRTiledMapDownloadManagerStatusAllSettled, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_ = std::make_unique<TileServer>(tervio::test::testHome() + "/served-" + c.name);
        freshManager();
        // Short enough to keep the test quick; only this test lets requests
        // time out.
        manager_->setRequestTimeoutTileWaitSeconds(1, 10);
        manager_->setSkipNetworkError(c.skip);
        auto map = prepare();
        ASSERT_TRUE(map);
        // Whichever path arrives first becomes the slow tile, so the test does not depend on the
        // order of the walk. The mutex is needed because the script writes this while the server
        // answers and the test reads it later.
        std::optional<Path> slow;
        std::mutex slowMutex;
        bool always = c.always;
        server_->setScript([&, always](const Path& path, int attempt) {
            std::lock_guard lock(slowMutex);
            if (!slow)
                slow = path;
            // Attempts count from 1 for each path, so without always only the first request for
            // the slow tile hangs. An empty optional hands the request on to the served file.
            if (path != *slow || (!always && attempt > 1))
                return std::optional<StreamingAnswer>();
            StreamingAnswer quiet;
            quiet.silent = true;
            return std::optional<StreamingAnswer>(quiet);
        });
        ASSERT_TRUE(manager_->startDownloading());
        ASSERT_TRUE(waitForStatus(c.endStatus));
        std::optional<Path> slowPath;
        {
            std::lock_guard lock(slowMutex);
            slowPath = slow;
        }
        ASSERT_TRUE(slowPath);
        // One try and one retry, with or without skipping.
        EXPECT_EQ(server_->attemptsOf(*slowPath), 2);
        auto [z, x, y] = *slowPath;
        std::string line = KSFormat("%d/%d/%d\n", z, x, y);
        EXPECT_EQ(tableText(*map, "t_tiles").find(line) != std::string::npos, c.storedLate);
        EXPECT_EQ(tableText(*map, "t_download_failed_tiles").find(line) != std::string::npos,
                  c.failed);
        EXPECT_EQ(tableText(*map, "t_downloading_tiles").find(line) != std::string::npos,
                  c.inFlight);
        // The error is checked only where the retry timed out as well. What it holds after a
        // successful retry is left open.
        if (c.always) {
            EXPECT_EQ(manager_->lastNetworkError().domain(), net::URLErrorDomain);
            EXPECT_EQ(manager_->lastNetworkError().code(), net::URLErrorTimedOut);
        }
        if (c.endStatus == TRTiledMapDownloadManagerStatusPrepared) {
            EXPECT_EQ(map->downloadStatus(), TRMapDownloadStatusPaused);
        }
        // The client has given up on the silent requests, but the server holds them until it is
        // told to let go.
        server_->release();
        if (manager_->canStopAndClearNow())
            manager_->stopAndClearDownloading(true);
        else
            manager_->doneDownloadingAndShowOnMap(false);
    }
}

// A network's sign-in page for every tile, typed as what it is or as a
// picture: no page is stored as a tile of the region.
TEST_F(DownloadManagerTest, WebPageInsteadOfTilePausesByDefaultElseTheTileFails) {
    struct Case {
        const char* contentType;
        bool pauseIfNotAnImage;
    };
    // The last row has a picture's type over an HTML body. It must fail just like text/html, so
    // the body has to be judged and not only the header.
    const Case cases[] = {{"text/html", true}, {"text/html", false}, {"image/png", false}};
    int served = 0;
    for (const Case& c : cases) {
        const bool pauseIfNotAnImage = c.pauseIfNotAnImage;
        SCOPED_TRACE(KSFormat("%@, pause %d", c.contentType, int(pauseIfNotAnImage)));
        server_ = std::make_unique<TileServer>(tervio::test::testHome() +
                                               KSFormat("/served-%d", ++served));
        freshManager();
        server_->setScript([type = std::string(c.contentType)](const Path&, int) {
            StreamingAnswer page;
            page.headers = {{"Content-Type", type}};
            page.body = "<html><body>Sign in first</body></html>";
            return std::optional<StreamingAnswer>(page);
        });
        EXPECT_TRUE(manager_->pauseIfNotAnImage()); // the default
        manager_->setPauseIfNotAnImage(pauseIfNotAnImage);
        auto map = prepare();
        ASSERT_TRUE(map);
        ASSERT_TRUE(manager_->startDownloading());
        std::set<Path> walked = walkedPaths(*map);
        // With the pause, the run stops early: fewer requests than tiles, and something left in
        // flight for a resume. Without it the walk goes on, and every tile ends up failed with
        // none in flight.
        if (pauseIfNotAnImage) {
            ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusPrepared));
            EXPECT_LT(server_->requestCount(), walked.size());
            EXPECT_NE(tableText(*map, "t_downloading_tiles"), "");
            EXPECT_EQ(map->downloadStatus(), TRMapDownloadStatusPaused);
        } else {
            ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
            EXPECT_EQ(tableText(*map, "t_download_failed_tiles"), pathsText(walked));
            EXPECT_EQ(tableText(*map, "t_downloading_tiles"), "");
        }
        EXPECT_EQ(tableText(*map, "t_tiles"), "");
        // The request itself succeeded, so the error belongs to the tile's domain and not to the
        // URL one.
        EXPECT_EQ(manager_->lastNetworkError().domain(), TRDownloadMapTileErrorDomain);
        EXPECT_EQ(manager_->lastNetworkError().code(), TRDownloadMapTileErrorInvalidImage);
        if (pauseIfNotAnImage)
            manager_->stopAndClearDownloading(true);
        else
            manager_->doneDownloadingAndShowOnMap(false);
    }
}

// Stopping with clear has two stages. The call itself moves to StoppingAndDeleting and tells the
// observers; the rows and the file go once the held request has ended. The silent server stretches
// the time between the two so that both can be seen.
TEST_F(DownloadManagerTest, StopWithClearHoldsUntilDrainedThenTheMapIsGone) {
    server_->setScript([](const Path&, int) {
        StreamingAnswer held;
        held.silent = true;
        return std::optional<StreamingAnswer>(held);
    });
    manager_->setRequestTimeoutTileWaitSeconds(60, 60);
    auto map = prepare();
    ASSERT_TRUE(map);
    // The ID and the file name are read before the stop, because the checks at the end look for
    // traces of a map that has been deleted by then.
    uint64_t id = map->itemID();
    std::string file = *map->filePath();
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(server_->waitForRequests(1));
    // The screen stays awake while tiles are fetched.
    EXPECT_TRUE(
        platform::RunLoop::runMainUntil([] { return KSScreenAlwaysOnManager::isEnable(); }, 30));

    manager_->stopAndClearDownloading(true);
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusStoppingAndDeleting);
    // Calling back() on an empty vector is undefined, hence the ASSERT. The status notice already
    // carries no map, while the notice before the stop still named the one being stopped.
    ASSERT_FALSE(observer_->maps.empty());
    EXPECT_EQ(observer_->maps.back(), nullptr);
    EXPECT_EQ(observer_->willStop.back(), map);
    // Still there while the tile work drains.
    platform::RunLoop::drainMain();
    // The main queue has been drained by now, so what holds the status back is the request still
    // open and not a block waiting for its turn.
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusStoppingAndDeleting);
    EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE id = %lu", id)), 1u);

    server_->release();
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusNoMap));
    EXPECT_EQ(manager_->currentDownloadingMap(), nullptr);
    EXPECT_EQ(observer_->statuses.back(), TRTiledMapDownloadManagerStatusNoMap);
    EXPECT_EQ(observer_->maps.back(), nullptr);
    // Looking at parent_id as well makes sure that no child of the deleted item stays behind.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT count(*) FROM t_item WHERE id = "
                                       "%lu OR parent_id = %lu').fetchone()[0])\n",
                                       id, id)),
              "0\n");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

// Takes the manager from no map to prepared, waiting, prepared again and back to no map, without a
// run ever beginning. The notices recorded on the way are compared as one sequence at the end.
TEST_F(DownloadManagerTest, StatusesFollowTheControlsAndAMapIsNotReplaced) {
    EXPECT_TRUE(manager_->canChangeCurrentMapNow());
    // With no map there is nothing to start. The refusal must not send a status notice either, as
    // it would turn up at the front of the sequence below.
    EXPECT_FALSE(manager_->startDownloading());
    auto map = prepare();
    ASSERT_TRUE(map);
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusPrepared);
    EXPECT_TRUE(manager_->canStartNow());
    EXPECT_TRUE(manager_->canStopAndClearNow());
    EXPECT_FALSE(manager_->canPauseNow());

    // A second map changes nothing.
    auto other = std::make_shared<TRUserDownloadTiledMap>();
    // A different ID keeps the manager from taking this for the map it already has.
    other->setItemID(map->itemID() + 100);
    manager_->setCurrentDownloadingMap(other);
    EXPECT_EQ(manager_->currentDownloadingMap(), map);
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusPrepared);

    // Waiting for the network, a pause goes back to prepared.
    internet_->set(0);
    local_->set(0);
    EXPECT_FALSE(manager_->startDownloading());
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusWaitingConnection);
    EXPECT_TRUE(manager_->canPauseNow());
    manager_->pauseDownloading();
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusPrepared);

    // Stopping without clearing keeps the map, saved as stopped.
    manager_->stopAndClearDownloading(false);
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusNoMap);
    EXPECT_EQ(manager_->currentDownloadingMap(), nullptr);
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT status FROM "
                                       "t_tiled_map_download_info WHERE item_id = %lu')"
                                       ".fetchone()[0])\n",
                                       map->itemID())),
              "0\n");
    // Notices may still be queued for the main thread, so they are let through before the sequence
    // is read.
    platform::RunLoop::drainMain();
    std::string seen;
    for (int32_t s : observer_->statuses)
        seen += statusText(s) + " ";
    // Prepared, waiting, prepared, no map. The refused first start and the second map have left no
    // entry.
    EXPECT_EQ(seen, "2 3 2 0 ");
}

// Three rules with one notice: an observer added twice hears it once, a registered observer is
// freed when its last owner lets go, and removing the same one twice does no harm.
TEST_F(DownloadManagerTest, ObserversAreHeldWeaklyAndOnce) {
    auto twice = std::make_shared<RecordingObserver>();
    manager_->addDownloadObserver(twice);
    manager_->addDownloadObserver(twice);
    auto gone = std::make_shared<RecordingObserver>();
    std::weak_ptr<RecordingObserver> weakGone = gone;
    manager_->addDownloadObserver(gone);
    gone.reset();
    // A strong reference held by the manager would keep the object alive here.
    EXPECT_TRUE(weakGone.expired());
    auto removed = std::make_shared<RecordingObserver>();
    manager_->addDownloadObserver(removed);
    manager_->removeDownloadObserver(removed.get());
    manager_->removeDownloadObserver(removed.get());

    // This goes out after one registered observer has been freed, so the manager has to cope with
    // an entry whose object is gone. Delivery has to happen within the call, since the counts are
    // checked without running the main loop.
    manager_->notifyStatusChangeForMap(nullptr);
    EXPECT_EQ(twice->statuses.size(), 1u);
    EXPECT_TRUE(removed->statuses.empty());
}

// A base map and a shape without levels are not enough. The refusal must leave no row in the store
// and the manager without a map.
TEST_F(DownloadManagerTest, NotEnoughConditionMakesNoMap) {
    TRTiledMapDownloadCondition& condition = *manager_->preparingCondition();
    condition.setBaseMap(onlineMap());
    condition.setEdgeShape(region());
    EXPECT_FALSE(manager_->setCurrentDownloadingMapFromPreparingCondition()); // no levels
    EXPECT_EQ(countOf("SELECT count(*) FROM t_tiled_map"), 0u);
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusNoMap);
}

// A tile that cannot be stored pauses the run and is kept in flight, so a
// resume fetches it again instead of skipping it.
TEST_F(DownloadManagerTest, TileThatCannotBeStoredPausesAndStaysInFlight) {
    auto map = prepare();
    ASSERT_TRUE(map);
    // The table is dropped only after prepare() has made the file. Storing a tile then fails while
    // the two bookkeeping tables still work and can be read afterwards.
    pythonOverTiles(*map, "db.execute('DROP TABLE t_tiles')\ndb.commit()\n");
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusPrepared));
    EXPECT_EQ(manager_->lastNetworkError().domain(), TRDownloadMapManagerErrorDomain);
    EXPECT_EQ(manager_->lastNetworkError().code(), TRDownloadMapManagerErrorCoreData);
    std::set<Path> asked = server_->requested();
    // The fixture sets one download at a time, so the pause has to take hold before a second tile
    // is asked for.
    ASSERT_EQ(asked.size(), 1u);
    std::string inFlight = tableText(*map, "t_downloading_tiles");
    // The text is searched and not compared, because tiles handed out together with this one may
    // be recorded in flight without having been requested.
    EXPECT_NE(inFlight.find(pathsText(asked)), std::string::npos) << inFlight;
    // The server did deliver the tile, so the trouble with storing it must not count as a failure
    // of the tile.
    EXPECT_EQ(tableText(*map, "t_download_failed_tiles"), "");
    EXPECT_EQ(map->downloadStatus(), TRMapDownloadStatusPaused);
}

// A tile pauses the run and the user stops it at that moment: the tile's
// "paused" can reach the item database after the stop's "stopped". Holding
// the database makes that order certain; the stopped map must still end up
// stopped, or the next start would offer to resume it.
TEST_F(DownloadManagerTest, StopRightAfterATilePausedLeavesTheMapStopped) {
    // A 500 pauses the run here, unlike the 404 above, which lets it go on.
    server_->setScript([](const Path&, int) {
        StreamingAnswer failed;
        failed.status = 500;
        return std::optional<StreamingAnswer>(failed);
    });
    auto map = prepare();
    ASSERT_TRUE(map);
    uint64_t id = map->itemID();
    // The block holds the item database. The tile's "paused" has to wait for its end, while the
    // stop is called from inside and gets its write in first. A failed ASSERT in here leaves only
    // the lambda, and the test goes on with the wait below.
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO&) {
        ASSERT_TRUE(manager_->startDownloading());
        // Pausing lies between the tile's failure and the end of the tile work, and the stop has
        // to fall into that gap. Running the main loop lets the status get there while the
        // database is held.
        ASSERT_TRUE(platform::RunLoop::runMainUntil(
            [&] { return manager_->status() == TRTiledMapDownloadManagerStatusPausing; }, 60));
        manager_->stopAndClearDownloading(false);
        EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusStopping);
    });
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusNoMap));
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT status FROM "
                                       "t_tiled_map_download_info WHERE item_id = %lu')"
                                       ".fetchone()[0])\n",
                                       id)),
              "0\n");
    EXPECT_EQ(map->downloadStatus(), TRMapDownloadStatusStopped);
    // Looks in the store for a map to go on with, as a new start would. One left as paused would
    // be picked up here.
    manager_->setCurrentDownloadingMapFromDB();
    EXPECT_EQ(manager_->currentDownloadingMap(), nullptr);
}

// The in-flight table refuses one tile (a trigger stands for a full disk)
// and that tile's server fails: handed out unrecorded it would end up
// neither in flight nor stored, and the resume would walk past it for good.
TEST_F(DownloadManagerTest, TileThatCannotBeRecordedInFlightIsNotHandedOut) {
    auto map = prepare();
    ASSERT_TRUE(map);
    std::vector<TRTilePath> order;
    map->enumerateTilePathsUsingBlockWithDownloadingTilePathsQuit(
        [&](const TRTilePath& p) { order.push_back(p); }, {}, nullptr);
    ASSERT_GE(order.size(), 4u);
    // The third tile of the walk has two good ones before it and, thanks to the check above, at
    // least one after it. The refusal therefore comes in the middle of the run.
    TRTilePath refused = order[2];
    Path refusedPath{refused.z, refused.x, refused.y};
    // The trigger compares all three coordinates, so other tiles are still recorded. RAISE(FAIL)
    // makes the insert end in an error. The inner quotes are escaped because the SQL stands inside
    // a python string with single quotes.
    pythonOverTiles(*map, KSFormat("db.execute('CREATE TRIGGER refuse BEFORE INSERT ON "
                                   "t_downloading_tiles WHEN NEW.x = %d AND NEW.y = %d AND "
                                   "NEW.z = %d BEGIN SELECT RAISE(FAIL, \\'disk full\\'); "
                                   "END')\ndb.commit()\n",
                                   refused.x, refused.y, refused.z));
    // Atomic because the test switches it while the server's script may be reading it.
    std::atomic<bool> failing{true};
    server_->setScript([&](const Path& path, int) {
        if (path != refusedPath || !failing.load())
            return std::optional<StreamingAnswer>();
        StreamingAnswer failed;
        failed.status = 500;
        return std::optional<StreamingAnswer>(failed);
    });
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusPrepared));
    EXPECT_EQ(manager_->lastNetworkError().domain(), TRDownloadMapManagerErrorDomain);
    // No attempt at all: without its in-flight row the tile was not requested, so the error comes
    // from the manager and not from the server's 500.
    EXPECT_EQ(server_->attemptsOf(refusedPath), 0);

    // The disk has room again and the server answers: nothing is missing.
    pythonOverTiles(*map, "db.execute('DROP TRIGGER refuse')\ndb.commit()\n");
    failing.store(false);
    // A plain start resumes the paused run. The walk has to come back to the refused tile, which
    // is why the stored tiles are compared with the whole walk below.
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    EXPECT_EQ(tableText(*map, "t_tiles"), pathsText(walkedPaths(*map)));
    EXPECT_EQ(tableText(*map, "t_download_failed_tiles"), "");
    EXPECT_EQ(tableText(*map, "t_downloading_tiles"), "");
}

// The whole world at level 1: the count shown before the start and the
// tiles the server is asked for are the world's four, once each.
TEST_F(DownloadManagerTest, AWholeWorldDownloadAsksEachTileOfTheWorldOnce) {
    // Level 1 has 2 by 2 tiles, with x and y each 0 or 1. The shape's east edge lies exactly on
    // the edge of the world; counting it as a column of its own would give 3 by 2, so 6 tiles
    // instead of 4.
    auto world = std::make_shared<TRMapRectangle>();
    world->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{-85.0511, -180}, {85.0511, 180}}, TRCoordinateTypeReal});
    // The longitudes -180 and 180 are the same meridian. The test makes sense only if the
    // rectangle comes out as wide as the world and does not shrink to nothing.
    ASSERT_NEAR(world->boundingMapRectForProjection(TRMapProjectionIDWebMercator).size.width,
                TRMapWorldLength, 1);
    TRTiledMapDownloadCondition& condition = *manager_->preparingCondition();
    condition.setBaseMap(onlineMap());
    condition.setEdgeShape(world);
    auto levels = KSIntegerSet::integerSetFromNumbers(std::vector<int>{1});
    condition.setZoomLevels(levels.get());
    EXPECT_EQ(condition.estimatedTilesCount(), 4);
    ASSERT_TRUE(manager_->setCurrentDownloadingMapFromPreparingCondition());
    auto map = manager_->currentDownloadingMap();
    ASSERT_TRUE(map);
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    // It takes both checks to show once each: the set would hide a tile asked for twice, and the
    // count alone would not notice a wrong tile.
    EXPECT_EQ(server_->requestCount(), 4u);
    EXPECT_EQ(server_->requested(), (std::set<Path>{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}}));
    EXPECT_EQ(map->downloadInfoInDAO().downloadedTilesCount, 4);
    manager_->doneDownloadingAndShowOnMap(false);
}
