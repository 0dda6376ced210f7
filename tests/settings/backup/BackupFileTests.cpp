// The backup file as other programs read it: python's zipfile, unzip -t,
// xmllint and python's sqlite3 over the database it holds.
#include <atomic>
#include <filesystem>
#include <thread>

#include "foundation/files/KSFileSync.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/gps/TRGPSTrackRecoveryDAO.h"
#include "platform/WorkFiles.h"
#include "settings/backup/BackupTestSupport.h"
#include "settings/backup/TRRestoreSwap.h"
#include "support/ScopedTimeZone.h"

using namespace backup_test;

namespace {

class BackupFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRBackupFile::setDateForTesting([] { return kFixedDate; });
        target = platform::paths::join(platform::paths::documents(), "backups");
    }
    void TearDown() override {
        TRBackupFile::setDateForTesting({});
        TRUserDataDAO::destorySharedDAO();
    }
    std::optional<std::string> backUp(KSError* error = nullptr, const KSQuitFlag* quit = nullptr,
                                      const KSProgressBlock& progress = nullptr) {
        return TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(target, progress, quit,
                                                                            error);
    }
    // The entry names in archive order, one a line.
    static std::string entryNames(const std::string& archive) {
        return runPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.stdin.read()) as z:
    print("\n".join(i.filename for i in z.infolist()))
)PY",
                         archive);
    }
    std::vector<std::string> filesInTarget() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(target, ec))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    tervio::test::ScopedTimeZone berlin{"Europe/Berlin"};
    std::string target;
};

TEST_F(BackupFileTest, ArchiveHoldsTheDataFolderInEnumerationOrderThenTheMetadata) {
    makeDataFolder();
    KSError error;
    auto first = backUp(&error);
    ASSERT_TRUE(first) << error.description();
    auto second = backUp(&error);
    ASSERT_TRUE(second) << error.description();
    EXPECT_EQ(*first, target + "/20240131_153000.trr");
    EXPECT_EQ(*second, target + "/20240131_153000(1).trr");
    // Nothing else in the folder: no work file stays behind.
    EXPECT_EQ(filesInTarget(),
              (std::vector<std::string>{"20240131_153000(1).trr", "20240131_153000.trr"}));

    // Deep enumeration with sorted names, folders before their contents,
    // hidden names and their contents absent, no live journal files.
    EXPECT_EQ(entryNames(*first), "com.kesora.tervio/database/\n"
                                  "com.kesora.tervio/database/data.sdb\n"
                                  "com.kesora.tervio/datafile/\n"
                                  "com.kesora.tervio/datafile/1/\n"
                                  "com.kesora.tervio/datafile/1/note.txt\n"
                                  "com.kesora.tervio/datafile/1/sub/\n"
                                  "com.kesora.tervio/datafile/1/sub/deep.bin\n"
                                  "com.kesora.tervio/datafile/2/\n"
                                  "com.kesora.tervio/datafile/2/photo.jpg\n"
                                  "com.kesora.tervio/datafile/file/\n"
                                  "com.kesora.tervio/datafile/image/\n"
                                  "com.kesora.tervio/datafile/item/\n"
                                  "com.kesora.tervio/empty/\n"
                                  ".com.kesora.tervio.metadata/metadata.xml\n");

    // Stored entries, each with its Zip64 field in the local header, and
    // an archive python and unzip find whole.
    EXPECT_EQ(runPython(R"PY(
import struct, sys, zipfile
path = sys.stdin.read()
data = open(path, "rb").read()
def zip64(info):
    o = info.header_offset
    n, e = struct.unpack("<HH", data[o + 26:o + 30])
    extra, k, ids = data[o + 30 + n:o + 30 + n + e], 0, []
    while k + 4 <= len(extra):
        hid, length = struct.unpack("<HH", extra[k:k + 4])
        ids.append(hid)
        k += 4 + length
    return 1 in ids
with zipfile.ZipFile(path) as z:
    print(sorted({i.compress_type for i in z.infolist()}), z.testzip(),
          all(zip64(i) for i in z.infolist()))
)PY",
                        *first),
              "[0] None True\n");
    tervio::test::CommandResult tested = runCommand("unzip -t " + shellQuoted(*first));
    EXPECT_EQ(tested.status, 0) << tested.output;

    // The database entry is a sound database with the store's rows; the
    // attached files are byte for byte the live ones.
    std::string unpacked = tervio::test::testHome() + "/unpacked";
    ASSERT_EQ(runCommand("unzip -q " + shellQuoted(*first) + " -d " + shellQuoted(unpacked)).status,
              0);
    std::string db = unpacked + "/com.kesora.tervio/database/data.sdb";
    EXPECT_EQ(integrityOf(db), "ok");
    EXPECT_EQ(runCommand("sqlite3 " + shellQuoted(db) + " \"SELECT v FROM t_test\"").output,
              "one\n");
    EXPECT_EQ(tervio::test::readFile(unpacked + "/com.kesora.tervio/datafile/1/note.txt"),
              "note one");
}

TEST_F(BackupFileTest, MetadataIsByteExactAndWellFormed) {
    makeDataFolder();
    auto path = backUp();
    ASSERT_TRUE(path);
    std::string xml = runPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.stdin.read()) as z:
    sys.stdout.write(z.read(".com.kesora.tervio.metadata/metadata.xml").decode("utf-8"))
)PY",
                                *path);
    // The date is the UTC time, whatever the local zone.
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<MetaData>\n"
                   "  <Version>1.0</Version>\n"
                   "  <DatabaseVersion>2.8.14</DatabaseVersion>\n"
                   "  <Date>2024-01-31T14:30:00Z</Date>\n"
                   "  <Description></Description>\n"
                   "</MetaData>\n");
    std::string file =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/metadata.xml", xml);
    tervio::test::CommandResult lint =
        runCommand("xmllint --xpath 'string(/MetaData/DatabaseVersion)' " + shellQuoted(file));
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output, "2.8.14\n");
}

TEST_F(BackupFileTest, EmptyDataFolderGivesTheMetadataEntryOnly) {
    std::filesystem::create_directories(dataFolder());
    auto path = backUp();
    ASSERT_TRUE(path);
    EXPECT_EQ(entryNames(*path), ".com.kesora.tervio.metadata/metadata.xml\n");
}

TEST_F(BackupFileTest, CancelDuringTheFolderLeavesNothingAndNoError) {
    makeDataFolder();
    KSQuitFlag quit{false};
    KSError error;
    float last = 0;
    auto path = backUp(&error, &quit, [&](float fraction) {
        last = fraction;
        if (fraction > 0)
            quit = true;
    });
    EXPECT_FALSE(path);
    EXPECT_FALSE(error) << error.description();
    EXPECT_GT(last, 0.0f);
    // No file, not even a work file; the temporary folder is gone too.
    EXPECT_TRUE(filesInTarget().empty());
    std::string scratch =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.backup");
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

TEST_F(BackupFileTest, WorkFileOfAKilledBackupIsSweptButNotOneStillBeingWritten) {
    std::filesystem::create_directories(target);
    // A work file named for a process that has ended, one for this process
    // (still running: it stays).
    std::string own = platform::workFilePathBeside(target + "/20240131_153000.trr", "backup");
    std::string name = std::filesystem::path(own).filename().string();
    auto parsed = platform::parseWorkFileName(name);
    ASSERT_TRUE(parsed);
    std::string dead = name;
    dead.replace(dead.find("-" + std::to_string(parsed->pid) + "-"),
                 std::to_string(parsed->pid).size() + 2, "-999999999-");
    writeFileMakingFolders(target + "/" + dead, "half a backup");
    writeFileMakingFolders(own, "being written");
    TRBackupFile::removeLeftoverWorkFilesInDirectory(target);
    EXPECT_EQ(filesInTarget(), std::vector<std::string>{name});
}

// Fault: copying the live file while another thread writes gives a torn
// database. The copy made under the store's lock never is.
TEST_F(BackupFileTest, WritesOnAnotherThreadNeverTearTheBackedUpDatabase) {
    makeDataFolder();
    KSError error;
    // Enough pages that the copy takes a while.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [](TRUserDataDAO& dao, KSError*) {
        return dao.sqliteDB()->executeUpdate(
                   "CREATE TABLE t_pair(k INTEGER, side TEXT, pad BLOB)") &&
               dao.sqliteDB()->executeUpdate(
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                   "INSERT INTO t_pair SELECT i, s.side, randomblob(600) FROM n, "
                   "(SELECT 'a' AS side UNION ALL SELECT 'b') s");
    })) << error.description();
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        for (int k = 5000; !stop; ++k) {
            // Each transaction rewrites a fifth of the rows (many pages
            // at each commit) and adds both halves of a pair.
            TRUserDataDAO::updateWithBlock(nullptr, [k](TRUserDataDAO& dao, KSError*) {
                auto& db = *dao.sqliteDB();
                return db.executeUpdate("INSERT INTO t_pair VALUES (?, 'a', randomblob(900))",
                                        platform::Value(int64_t(k))) &&
                       db.executeUpdate("UPDATE t_pair SET pad = randomblob(700) WHERE k % 5 = ?",
                                        platform::Value(int64_t(k % 5))) &&
                       db.executeUpdate("INSERT INTO t_pair VALUES (?, 'b', randomblob(900))",
                                        platform::Value(int64_t(k)));
            });
            ++writes;
        }
    });
    std::vector<std::string> archives;
    for (int round = 0; round < 6; ++round) {
        auto path = backUp(&error);
        ASSERT_TRUE(path) << error.description();
        archives.push_back(*path);
    }
    stop = true;
    writer.join();
    EXPECT_GT(writes.load(), 0);
    for (const auto& archive : archives) {
        EXPECT_EQ(runPython(R"PY(
import os, sqlite3, sys, tempfile, zipfile
with zipfile.ZipFile(sys.stdin.read()) as z:
    data = z.read("com.kesora.tervio/database/data.sdb")
    names = z.namelist()
path = os.path.join(tempfile.mkdtemp(), "copy.sdb")
open(path, "wb").write(data)
c = sqlite3.connect(path)
print(c.execute("PRAGMA integrity_check").fetchone()[0])
print(c.execute("SELECT COUNT(*) FROM (SELECT k FROM t_pair GROUP BY k HAVING COUNT(*) != 2)").fetchone()[0])
print([n for n in names if n.endswith(("-journal", "-wal", "-shm"))])
)PY",
                            archive),
                  "ok\n0\n[]\n")
            << archive;
    }
}

// Fault: the track recorder's database lies in the data folder and its
// journal lives only while a point commits; a backup that listed the journal
// and read it later failed whole. Backups taken while the recorder commits a
// point every few milliseconds all succeed, hold no journal, and each
// unpacks into stores that open: the recorder's with an unbroken run of the
// points it had committed.
TEST_F(BackupFileTest, BackupsWhileTheRecorderCommitsPointsAllSucceedAndRestore) {
    makeDataFolder();
    const std::string recorderPath = TRGPSTrackRecoveryDAO::defaultDatabasePath();
    const std::string recorderRelative =
        std::filesystem::path(recorderPath).lexically_relative(dataFolder()).string();
    ASSERT_FALSE(recorderRelative.starts_with(".."));
    std::atomic<bool> stop{false};
    std::atomic<int> points{0};
    std::thread recorder([&] {
        auto store = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(recorderPath);
        for (int i = 0; store && !stop; ++i) {
            TRCoordinate4D point{
                {48.0 + i * 1e-5, 11.0}, TRCoordinateTypeReal, float(i), 1.7e9 + i};
            if (store->addCoordinate4D(point))
                ++points;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (int i = 0; i < 500 && points.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(points.load(), 3);

    std::vector<std::string> archives;
    std::vector<std::string> failures;
    for (int round = 0; round < 50; ++round) {
        KSError error;
        if (auto path = backUp(&error))
            archives.push_back(*path);
        else
            failures.push_back(error.description());
    }
    stop = true;
    recorder.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    ASSERT_EQ(archives.size(), 50u);

    // Python reads each archive: no journal of either store, both copies
    // whole, the recorder's rows the first points in order.
    std::string input = recorderRelative + "\n";
    for (const auto& archive : archives)
        input += archive + "\n";
    const std::string report = runPython(R"PY(
import os, sqlite3, sys, tempfile, zipfile
lines = sys.stdin.read().split("\n")
recorder = "com.kesora.tervio/" + lines[0]
for archive in filter(None, lines[1:]):
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
        sidecars = [n for n in names if n.endswith(("-journal", "-wal", "-shm"))]
        path = os.path.join(tempfile.mkdtemp(), "copy.sdb")
        open(path, "wb").write(z.read(recorder))
    check = sqlite3.connect(path).execute("PRAGMA integrity_check").fetchone()[0]
    if check != "ok" or sidecars:
        print(archive, check, sidecars)
)PY",
                                         input);
    EXPECT_EQ(report, "");

    for (const auto& archive : archives) {
        SCOPED_TRACE(archive);
        const std::string staging = TRRestoreSwap::newStagingFolderPath();
        KSError error;
        ASSERT_TRUE(TRRestoreSwap::unpackBackupIntoStaging(archive, staging, nullptr, &error))
            << error.description();
        const std::string staged = TRRestoreSwap::stagedDataFolderOfStaging(staging);
        auto items = TRUserDataDAO::initWithDatabaseLibraryFullPathFlags(
            staged, TRUserDataDAO::kOpenFlagsReadWrite);
        ASSERT_TRUE(items);
        EXPECT_TRUE(items->isCompatibleVersion());
        items.reset();
        auto track = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(
            platform::paths::join(staged, recorderRelative));
        ASSERT_TRUE(track);
        auto list = track->coordinateList();
        ASSERT_TRUE(list);
        ASSERT_GE(list->count(), 3);
        ASSERT_LE(int(list->count()), points.load());
        ASSERT_TRUE(list->altitudes());
        for (uint32_t i = 0; i < list->count(); ++i) {
            ASSERT_NEAR(list->recordCoordinates()[i].latitude, 48.0 + double(i) * 1e-5, 1e-9);
            ASSERT_EQ(list->altitudes()[i], float(i));
        }
        track.reset();
        TRRestoreSwap::removeStaging(staging);
    }
}

// The rename into place never replaces a file that appeared under the name:
// two writers racing for one second's name both keep their backup.
TEST_F(BackupFileTest, ConcurrentBackupsOfOneSecondTakeDistinctNames) {
    makeDataFolder();
    std::vector<std::optional<std::string>> paths(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] { paths[i] = backUp(); });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> distinct;
    for (const auto& path : paths) {
        ASSERT_TRUE(path);
        distinct.insert(*path);
        EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(*path)).status, 0) << *path;
    }
    EXPECT_EQ(distinct.size(), paths.size());
    EXPECT_EQ(filesInTarget().size(), paths.size());
}

} // namespace
