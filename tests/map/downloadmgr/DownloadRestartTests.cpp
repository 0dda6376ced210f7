// A download as a user lives it: started, paused in the middle of a tile,
// the program ends, and the next start resumes the interrupted download.

#include "DownloadManagerTestSupport.h"

using namespace downloadmgr_test;

TEST_F(DownloadManagerTest, PausedDownloadResumesAfterARestartAndKeepsEveryTileOnce) {
    manager_->setRequestTimeoutTileWaitSeconds(60, 60);
    auto map = prepare({8, 9, 10});
    ASSERT_TRUE(map);
    std::set<Path> walked = walkedPaths(*map);
    ASSERT_GE(walked.size(), 8u);
    // The fourth tile's answer stops after its head until released.
    std::optional<Path> cut;
    std::mutex cutMutex;
    server_->setScript([&](const Path& path, int) {
        std::lock_guard lock(cutMutex);
        if (server_->requestCount() != 4 || cut)
            return std::optional<StreamingAnswer>();
        cut = path;
        StreamingAnswer held = TileServer::image(TileServer::tileBytesOf(path));
        held.holdAfter = 0;
        return std::optional<StreamingAnswer>(held);
    });
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(server_->waitForRequests(4));
    manager_->pauseDownloading();
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusPausing);
    server_->release(); // the tile arrives after the pause and is not kept
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusPrepared));
    std::optional<Path> cutPath;
    {
        std::lock_guard lock(cutMutex);
        cutPath = cut;
    }
    ASSERT_TRUE(cutPath);
    auto [cz, cx, cy] = *cutPath;
    std::string cutLine = KSFormat("%d/%d/%d\n", cz, cx, cy);
    EXPECT_NE(tableText(*map, "t_downloading_tiles").find(cutLine), std::string::npos);
    EXPECT_EQ(tableText(*map, "t_tiles").find(cutLine), std::string::npos);
    std::string file = *map->filePath();
    uint64_t id = map->itemID();

    // The program ends: the manager and every object go, the store closes.
    map.reset();
    manager_.reset();
    TRTiledMapDownloadManager::resetSharedManagerForTesting();
    reopenStore();
    freshManager();
    manager_->setRequestTimeoutTileWaitSeconds(60, 60);

    ASSERT_TRUE(manager_->canChangeCurrentMapNow());
    manager_->setCurrentDownloadingMapFromDB();
    auto resumed = manager_->currentDownloadingMap();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->itemID(), id);
    EXPECT_EQ(manager_->status(), TRTiledMapDownloadManagerStatusPrepared);
    ASSERT_TRUE(manager_->canStartNow());
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    EXPECT_GT(observer_->progressNotices, 0);

    // Every tile once, each row the very file the server sent, and the
    // count of the record the count of rows.
    EXPECT_EQ(tableText(*resumed, "t_tiles"), pathsText(walked));
    EXPECT_EQ(tableText(*resumed, "t_downloading_tiles"), "");
    EXPECT_EQ(tableText(*resumed, "t_download_failed_tiles"), "");
    EXPECT_EQ(tervio::test::runPython(
                  "import sqlite3, sys, os\n"
                  "store, served = sys.stdin.read().split('\\n')\n"
                  "db = sqlite3.connect(store)\n"
                  "rows = db.execute('SELECT x, y, z, data FROM t_tiles').fetchall()\n"
                  "bad = [r[:3] for r in rows if open(os.path.join(served, '%d/%d/%d.png' % "
                  "(r[2], r[0], r[1])), 'rb').read() != bytes(r[3])]\n"
                  "count = db.execute('SELECT downloaded_tiles_count FROM "
                  "t_download_info').fetchone()[0]\n"
                  "print(len(rows), count, bad)\n",
                  file + "\n" + tervio::test::testHome() + "/served"),
              KSFormat("%lu %lu []\n", walked.size(), walked.size()));
    // Only the tile cut off by the pause was asked for twice.
    for (const Path& path : walked)
        EXPECT_EQ(server_->attemptsOf(path), path == *cutPath ? 2 : 1);
    EXPECT_EQ(tervio::test::pythonOverStore(KSFormat(
                  "c = sqlite3.connect(path)\n"
                  "print(c.execute('SELECT status FROM t_tiled_map_download_info WHERE item_id = "
                  "%lu').fetchone()[0])\n",
                  id)),
              "5\n");
}

// A run resuming tiles left in flight is paused before it has handed them
// all out (here: the in-flight table refuses the second one). The tiles in
// flight must keep their order, or the next run takes an earlier tile for
// the last one handed out and walks the region again from there: tiles
// fetched twice in one run, counted twice.
TEST_F(DownloadManagerTest, APauseWhileResumingKeepsTheOrderOfTheTilesInFlight) {
    manager_->setRequestTimeoutTileWaitSeconds(60, 60);
    auto map = prepare({8, 9, 10});
    ASSERT_TRUE(map);
    std::set<Path> walked = walkedPaths(*map);
    std::mutex cutMutex;
    bool cut = false;
    server_->setScript([&](const Path& path, int) {
        std::lock_guard lock(cutMutex);
        if (server_->requestCount() != 2 || cut)
            return std::optional<StreamingAnswer>();
        cut = true;
        StreamingAnswer held = TileServer::image(TileServer::tileBytesOf(path));
        held.holdAfter = 0;
        return std::optional<StreamingAnswer>(held);
    });
    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(server_->waitForRequests(2));
    // The walker records tiles ahead of the held one; the pause comes once
    // at least three are in flight, however slow the machine.
    ASSERT_TRUE(platform::RunLoop::runMainUntil(
        [&] {
            return std::atoi(pythonOverTiles(*map, "print(db.execute('SELECT count(*) FROM "
                                                   "t_downloading_tiles').fetchone()[0])\n")
                                 .c_str()) >= 3;
        },
        30));
    manager_->pauseDownloading();
    server_->release();
    ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusPrepared));
    server_->setScript({});
    // The second of the tiles left in flight (at least three are).
    std::string second = pythonOverTiles(
        *map, "rows = db.execute('SELECT x, y, z FROM t_downloading_tiles ORDER BY rowid')"
              ".fetchall()\n"
              "print(*rows[1]) if len(rows) >= 3 else print('few', len(rows))\n");
    int x = -1, y = -1, z = -1;
    ASSERT_EQ(std::sscanf(second.c_str(), "%d %d %d", &x, &y, &z), 3) << second;
    pythonOverTiles(*map, KSFormat("db.execute('CREATE TRIGGER refuse BEFORE INSERT ON "
                                   "t_downloading_tiles WHEN NEW.x = %d AND NEW.y = %d AND "
                                   "NEW.z = %d BEGIN SELECT RAISE(FAIL, \\'disk full\\'); "
                                   "END')\ndb.commit()\n",
                                   x, y, z));

    ASSERT_TRUE(manager_->startDownloading());
    ASSERT_TRUE(platform::RunLoop::runMainUntil(
        [&] {
            int32_t s = manager_->status();
            return s == TRTiledMapDownloadManagerStatusPrepared ||
                   s == TRTiledMapDownloadManagerStatusAllSettled;
        },
        60));
    pythonOverTiles(*map, "db.execute('DROP TRIGGER refuse')\ndb.commit()\n");
    std::map<Path, int> before;
    for (const Path& path : walked)
        before[path] = server_->attemptsOf(path);
    if (manager_->status() == TRTiledMapDownloadManagerStatusPrepared) {
        ASSERT_TRUE(manager_->startDownloading());
        ASSERT_TRUE(waitForStatus(TRTiledMapDownloadManagerStatusAllSettled));
    }
    for (const Path& path : walked)
        EXPECT_LE(server_->attemptsOf(path) - before[path], 1)
            << std::get<0>(path) << "/" << std::get<1>(path) << "/" << std::get<2>(path);
    EXPECT_EQ(tableText(*map, "t_tiles"), pathsText(walked));
    EXPECT_EQ(tableText(*map, "t_downloading_tiles"), "");
}
