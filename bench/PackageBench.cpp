// Moving items between stores as a package, against plain SQLite and zip
// work on the same rows and files. Ours: a category of placemarks, some
// with a photo, written as a package through the export front (type 1),
// then that package imported into an empty store. The anchor: the same rows
// copied into a new database file with ATTACH and INSERT ... SELECT (SQLite
// C API) and zipped with the photos by libzip (photos stored, the database
// deflated); then the database taken out of that archive, its rows copied
// into an empty store file with ATTACH and INSERT ... SELECT, and the
// photos extracted. The sides take turns round by round; each half is
// compared, and the whole trip.
//
//   build/bench/bench/bench_PackageBench                (2,000 placemarks, 20 photos)
//   build/bench/bench/bench_PackageBench --large        (100,000 placemarks, 1,000 photos)
//   TERVIO_BENCH_PLACEMARKS=20000 TERVIO_BENCH_PHOTOS=200 TERVIO_BENCH_ROUNDS=5
//   build/bench/bench/bench_PackageBench

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zip.h>

#include "BenchRatioReporter.h"
#include "BenchWholePassRatio.h"
#include "UserDataBenchSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/trz/TRTRZFileDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserImage.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/files/TRUserDataDirManager.h"

namespace fs = std::filesystem;

namespace {

// Categories and placemarks share the ids of t_item, while images have their own in t_image, so
// 10001 can stand in both. The SQL in writeRows, copyRows and anchorImport spells out 10001 as a
// literal; a change here has to be made there too.
constexpr uint64_t kCategoryID = 10001;
constexpr uint64_t kFirstPlacemarkID = 10002;
constexpr uint64_t kFirstImageID = 10001;

// What the passes share: the sizes asked for, the paths under home, and which store lies at the
// shared database path. makeScene fills in the paths, and afterwards only placeStore changes a
// member.
struct Scene {
    int placemarks = 0;
    int photos = 0;
    size_t photoBytes = 0;
    std::string home;
    std::string emptyStore;  // a fresh store's database file
    std::string savedStore;  // the source store's file while an import target is in place
    std::string savedFolder; // and its attached-file folder
    // Must match the files on disk at all times, since placeStore decides from it which way to
    // rename.
    bool sourceInPlace = true;
    std::string packagePath;  // ours
    std::string anchorSource; // a copy of the source store file for the anchor
    std::string anchorPhotos; // the source photos, by image id
    std::string anchorOut;    // the anchor's archive and its work files
    std::string anchorTarget; // the anchor's import target
};

// ---- The source store

// The category under the user root and its placemarks; every
// (placemarks / photos)-th placemark shows a photo.
bool writeRows(const std::string& file, const Scene& scene) {
    // Opened without the create flag, so a missing store file is a failure and not a new, empty
    // database. The shared store has to be closed while this connection writes.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    // One transaction holds all the rows; without it each insert would commit, and sync to disk,
    // on its own.
    bool ok = sqlite3_exec(db,
                           "BEGIN EXCLUSIVE TRANSACTION; INSERT INTO t_item (id, guid, parent_id, "
                           "order_idx, type, name, show_on_map, insert_date, update_date) VALUES "
                           "(10001, 'D7L10001', 1, 1, 1, 'Survey', 1, 1.7e9, 1.7e9);",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* place = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, "
                       "description, icon_id, show_on_map, display_mode, image_id, insert_date, "
                       "update_date) VALUES (?, ?, 10001, ?, 2, ?, ?, ?, 1, 5, ?, ?, ?)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type, "
                       "altitude, time) VALUES (?, 30, ?, ?, 0, ?, ?)",
                       -1, &place, nullptr);
    // A failed prepare leaves its statement null. The loop is then skipped, and sqlite3_finalize
    // accepts null.
    ok &= item && place;
    // With 2,000 placemarks and 20 photos the step is 100, so placemarks 0, 100, ... 1900 get one.
    // With 7 and 3 the step is 2: placemarks 0, 2 and 4 get one, and the photosGiven limit stops
    // number 6. No photos gives step 0, which the test below checks before it takes the remainder.
    int photoEvery = scene.photos ? std::max(1, scene.placemarks / scene.photos) : 0;
    int photosGiven = 0;
    for (int i = 0; ok && i < scene.placemarks; ++i) {
        uint64_t id = kFirstPlacemarkID + uint64_t(i);
        std::string guid = KSFormat("D%sL%lu", kUserDataBenchDeviceID, id);
        std::string name = KSFormat("Well %d", i);
        std::string description = KSFormat("Depth %d m, checked", i % 97);
        bool photo = photoEvery && i % photoEvery == 0 && photosGiven < scene.photos;
        sqlite3_bind_int64(item, 1, int64_t(id));
        // SQLITE_TRANSIENT makes SQLite take its own copy, because these strings end with the loop
        // pass while the binding outlives it.
        sqlite3_bind_text(item, 2, guid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(item, 3, i + 1);
        sqlite3_bind_text(item, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 5, description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(item, 6, 0);
        // Image ids are handed out in a row from kFirstImageID as the photos come up. addPhotos
        // later creates the images under the same numbers, and that is all that ties a placemark
        // to its picture.
        UserDataBenchBindOptional(item, 7, photo, int64_t(kFirstImageID) + photosGiven);
        sqlite3_bind_double(item, 8, 1.7e9 + i);
        sqlite3_bind_double(item, 9, 1.7e9 + i);
        sqlite3_bind_int64(place, 1, int64_t(id));
        sqlite3_bind_double(place, 2, 31.0 + i * 1e-5);
        sqlite3_bind_double(place, 3, 121.0 + i * 1e-5);
        sqlite3_bind_double(place, 4, 10 + i % 300);
        sqlite3_bind_double(place, 5, 1.6e9 + i);
        ok = sqlite3_step(item) == SQLITE_DONE && sqlite3_step(place) == SQLITE_DONE;
        // A statement must be reset before its parameters can be bound again for the next row.
        sqlite3_reset(item);
        sqlite3_reset(place);
        photosGiven += photo;
    }
    // Both statements are finalized before the close, because sqlite3_close refuses a connection
    // that still has live statements.
    sqlite3_finalize(item);
    sqlite3_finalize(place);
    ok &= sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    // The count also has to come out right, or some images would later belong to no placemark.
    return ok && photosGiven == scene.photos;
}

// The photos through the store (rows and pictures), then the sequences past
// every id written by SQL.
bool addPhotos(const Scene& scene) {
    // A fixed seed gives the same photo bytes on each run. Random bytes behave like JPEG data in
    // an archive: deflate cannot make them smaller.
    std::mt19937_64 random(42);
    KSError error;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        platform::Bytes data(scene.photoBytes);
        for (int i = 0; i < scene.photos; ++i) {
            for (auto& byte : data)
                byte = uint8_t(random());
            auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
            // The id is set by hand to meet the one writeRows already stored in the placemark, and
            // it also names the picture file.
            image->setImageID(kFirstImageID + uint64_t(i));
            if (!dao.insertUserImageWithSHA1(image, std::nullopt, e) ||
                !dao.dirManager()->addImageOfIDWithImageDataFileType(image->imageID(), data, "jpg",
                                                                     e))
                return false;
        }
        // writeRows chose its ids without touching t_sequence, so a later insert could be given an
        // id already in use. With 2,000 placemarks the last one written is 12001, and the item
        // sequence moves to 12002 if no row is higher. Without photos MAX(id) is NULL, and ifnull
        // keeps the image sequence as it was.
        return dao.sqliteDB()->executeUpdate(
                   "UPDATE t_sequence SET sequence = (SELECT MAX(id) + 1 FROM t_item) WHERE id = "
                   "1") &&
               dao.sqliteDB()->executeUpdate("UPDATE t_sequence SET sequence = ifnull((SELECT "
                                             "MAX(id) + 1 FROM t_image), sequence) WHERE id = 2");
    });
    if (!ok)
        std::fprintf(stderr, "photos: %s\n", error.description().c_str());
    return ok;
}

// Call it only with the shared store closed. The journal goes too, because SQLite could play a
// left-over one back into the next database put at this path. Files that are not there are no
// error.
void removeStoreFiles() {
    fs::remove(TRUserDataDAO::databaseFilePath());
    fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
    fs::remove_all(TRUserDataDAO::extendFolderPath());
}

// The source store as the shared store (the export reads it), or an empty
// store (the import fills it). Swapped by renaming, outside the timing.
bool placeStore(Scene& scene, bool source) {
    // Nothing to do if the wanted store is in place and open. The shared store must be open on
    // entry: with it closed, the swap below would run even when the right files already lie there.
    if (scene.sourceInPlace == source && TRUserDataDAO::sharedDAO())
        return true;
    // The connection is closed before any file moves, so that it does not go on writing to a file
    // that now has another name.
    TRUserDataDAO::destorySharedDAO();
    if (source) {
        // The import target is thrown away here; only the source store is ever kept aside.
        removeStoreFiles();
        fs::rename(scene.savedStore, TRUserDataDAO::databaseFilePath());
        fs::rename(scene.savedFolder, TRUserDataDAO::extendFolderPath());
    } else {
        // Only the database file and the folder are set aside. A journal left behind would sit
        // beside the empty store copied in below.
        fs::remove(TRUserDataDAO::databaseFilePath() + "-journal");
        fs::rename(TRUserDataDAO::databaseFilePath(), scene.savedStore);
        fs::rename(TRUserDataDAO::extendFolderPath(), scene.savedFolder);
        fs::copy_file(scene.emptyStore, TRUserDataDAO::databaseFilePath());
    }
    scene.sourceInPlace = source;
    return UserDataBenchOpenStore();
}

// ---- Our side

void writePackage(Scene& scene, benchmark::State& state) {
    // Placing the store, loading the category and clearing the destination happen with the clock
    // stopped; the export call is what gets timed. The clock is started again before the checks,
    // so each pause has its resume on the early return too.
    state.PauseTiming();
    bool placed = placeStore(scene, true);
    std::shared_ptr<TRItem> category;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { category = dao.itemOfIDWithDetail(kCategoryID, true, nullptr); });
    // The caller prepares the destination: an empty file in a folder of its own.
    fs::remove_all(fs::path(scene.packagePath).parent_path());
    fs::create_directories(fs::path(scene.packagePath).parent_path());
    std::ofstream(scene.packagePath).close();
    state.ResumeTiming();
    if (!placed || !category) {
        state.SkipWithError("no source store");
        return;
    }
    KSError error;
    if (!TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
            {category}, TRItemExportTypeTRZ, nullptr, scene.packagePath, {}, nullptr, &error))
        state.SkipWithError(("export failed: " + error.description()).c_str());
}

void importPackage(Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    bool placed = placeStore(scene, false);
    if (placed) {
        // A fresh empty store for every pass.
        TRUserDataDAO::destorySharedDAO();
        removeStoreFiles();
        fs::copy_file(scene.emptyStore, TRUserDataDAO::databaseFilePath());
        placed = UserDataBenchOpenStore();
    }
    platform::Dictionary options;
    KSDictionary::setSyncWithGUID(options, false);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    auto package = TRTRZFileDAO::initWithFilePath(scene.packagePath);
    state.ResumeTiming();
    if (!placed) {
        state.SkipWithError("no empty store");
        return;
    }
    KSError error;
    // Category 1 is the parent that writeRows gave the source category, so the import lands at the
    // same level.
    if (!package->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            1, options, true, {}, &results, nullptr, &error))
        state.SkipWithError(("import failed: " + error.description()).c_str());
}

// ---- The anchor

bool exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "anchor SQL: %s\n", message ? message : "?");
    // SQLite allocates the message and the caller frees it; after a success it is null, which
    // sqlite3_free accepts.
    sqlite3_free(message);
    return ok;
}

// The same rows as ours: the category, its placemarks with their places,
// and the images they show.
bool copyRows(const std::string& target, const std::string& source) {
    // The target must already be a copy of the empty store: the open does not create a file, and
    // SELECT * matches columns by position, so both databases need the same tables.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // The chain stops at the first failure, and closing the connection then rolls back an open
    // transaction. DETACH stands after COMMIT because SQLite will not detach a database in the
    // middle of a transaction.
    ok = ok && exec(db, KSFormat("ATTACH DATABASE '%@' AS src", source)) &&
         exec(db, "BEGIN EXCLUSIVE TRANSACTION") &&
         exec(db, "INSERT INTO main.t_item SELECT * FROM src.t_item WHERE id = 10001 OR "
                  "parent_id = 10001") &&
         exec(db, "INSERT INTO main.t_place SELECT * FROM src.t_place WHERE item_id IN (SELECT "
                  "id FROM src.t_item WHERE parent_id = 10001)") &&
         exec(db, "INSERT INTO main.t_image SELECT * FROM src.t_image WHERE id IN (SELECT "
                  "image_id FROM src.t_item WHERE parent_id = 10001)") &&
         exec(db, "COMMIT TRANSACTION") && exec(db, "DETACH DATABASE src");
    sqlite3_close(db);
    return ok;
}

// Photos stored at level 0 under "image/<id>", then the database deflated.
bool zipPackage(const std::string& archive, const std::string& database, const Scene& scene) {
    // zip_source_file only notes the path; libzip reads and compresses the files in zip_close. So
    // the photos and the database must stay on disk until this function returns, and most of its
    // work is in the last line.
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        return false;
    bool ok = true;
    for (int i = 0; ok && i < scene.photos; ++i) {
        uint64_t imageID = kFirstImageID + uint64_t(i);
        std::string file = KSFormat("%@/%lu", scene.anchorPhotos, imageID);
        zip_source_t* source = zip_source_file(zip, file.c_str(), 0, -1);
        zip_int64_t index =
            source ? zip_file_add(zip,
                                  TRUserDataDirManager::imageRelativeFilePathOfID(imageID).c_str(),
                                  source, ZIP_FL_ENC_UTF_8)
                   : -1;
        // zip_file_add takes over the source only when it succeeds; after a failure it still
        // belongs to this function.
        if (index < 0 && source)
            zip_source_free(source);
        ok = index >= 0 && zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0;
    }
    zip_source_t* source = zip_source_file(zip, database.c_str(), 0, -1);
    // No compression method is set for this entry, so it gets libzip's default, unlike the photos.
    // anchorImport looks it up by this exact name.
    zip_int64_t index = source ? zip_file_add(zip, "data.sdb", source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 && source)
        zip_source_free(source);
    ok &= index >= 0;
    if (!ok) {
        // Discarding drops the archive without writing it and releases the sources already added.
        zip_discard(zip);
        return false;
    }
    return zip_close(zip) == 0;
}

bool extractEntry(zip_t* zip, zip_uint64_t index, const std::string& target) {
    zip_file_t* entry = zip_fopen_index(zip, index, 0);
    if (!entry)
        return false;
    fs::create_directories(fs::path(target).parent_path());
    std::ofstream out(target, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    zip_int64_t read = 0;
    // Reads blocks of 64 KiB. zip_fread gives 0 at the end of the entry and -1 on an error; both
    // end the loop, so the return below tells them apart and also asks whether a write failed.
    while ((read = zip_fread(entry, buffer.data(), buffer.size())) > 0)
        out.write(buffer.data(), std::streamsize(read));
    zip_fclose(entry);
    return read == 0 && bool(out);
}

void anchorWrite(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove_all(scene.anchorOut);
    fs::create_directories(scene.anchorOut);
    std::string database = scene.anchorOut + "/data.sdb";
    std::string archive = scene.anchorOut + "/items.zip";
    state.ResumeTiming();
    // The steps depend on their order: the empty store gives the tables, copyRows fills them, and
    // zipPackage has to finish before the database is removed. Copying and removing that file
    // count in the time. The archive stays for anchorImport.
    bool ok = fs::copy_file(scene.emptyStore, database) && copyRows(database, scene.anchorSource) &&
              zipPackage(archive, database, scene) && fs::remove(database);
    if (!ok)
        state.SkipWithError("anchor write failed");
}

void anchorImport(const Scene& scene, benchmark::State& state) {
    state.PauseTiming();
    fs::remove_all(scene.anchorTarget);
    fs::create_directories(scene.anchorTarget);
    std::string store = scene.anchorTarget + "/store.sdb";
    // The fresh target store is laid out with the clock stopped, as it is for our import.
    fs::copy_file(scene.emptyStore, store);
    std::string work = scene.anchorTarget + "/work";
    state.ResumeTiming();
    int code = 0;
    zip_t* zip = zip_open((scene.anchorOut + "/items.zip").c_str(), ZIP_RDONLY, &code);
    bool ok = zip != nullptr;
    zip_int64_t databaseIndex = ok ? zip_name_locate(zip, "data.sdb", 0) : -1;
    ok = ok && databaseIndex >= 0 &&
         extractEntry(zip, zip_uint64_t(databaseIndex), work + "/data.sdb");
    sqlite3* db = nullptr;
    ok = ok && sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    ok = ok && exec(db, KSFormat("ATTACH DATABASE '%@/data.sdb' AS pkg", work)) &&
         exec(db, "BEGIN EXCLUSIVE TRANSACTION") &&
         exec(db, "INSERT INTO main.t_item SELECT * FROM pkg.t_item WHERE id >= 10001") &&
         exec(db, "INSERT INTO main.t_place SELECT * FROM pkg.t_place") &&
         exec(db, "INSERT INTO main.t_image SELECT * FROM pkg.t_image");
    zip_int64_t entries = ok ? zip_get_num_entries(zip, 0) : 0;
    for (zip_int64_t i = 0; ok && i < entries; ++i) {
        const char* name = zip_get_name(zip, zip_uint64_t(i), 0);
        // Takes the entries whose first 6 characters are "image/", which passes over data.sdb. The
        // entry name is also the path under the target folder, where landedInAnchor counts the
        // files.
        if (name && std::strncmp(name, "image/", 6) == 0)
            ok = extractEntry(zip, zip_uint64_t(i), scene.anchorTarget + "/" + name);
    }
    // The rows are committed only once all pictures are out; after a failure the close below rolls
    // them back.
    ok = ok && exec(db, "COMMIT TRANSACTION") && exec(db, "DETACH DATABASE pkg");
    // A failed open can still leave a handle, so it is closed whenever there is one. This comes
    // before the work folder is removed, because the attached file lies in it.
    if (db)
        sqlite3_close(db);
    if (zip)
        zip_discard(zip);
    fs::remove_all(work);
    if (!ok)
        state.SkipWithError("anchor import failed");
}

// ---- Set-up and checks

bool makeScene(Scene& scene) {
    if (!UserDataBenchOpenStore())
        return false;
    // The store is closed before its file is copied and before writeRows opens it by itself, so
    // the copy is complete and no second connection is in the way. The same holds for the anchor's
    // copy further down.
    TRUserDataDAO::destorySharedDAO();
    scene.emptyStore = scene.home + "/empty.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.emptyStore);
    if (!writeRows(TRUserDataDAO::databaseFilePath(), scene) || !UserDataBenchOpenStore() ||
        !addPhotos(scene))
        return false;
    TRUserDataDAO::destorySharedDAO();
    // The anchor reads a copy of its own because placeStore keeps renaming the source store; this
    // way the anchor does not depend on which store is in place.
    scene.anchorSource = scene.home + "/anchor-source.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), scene.anchorSource);
    scene.anchorPhotos = scene.home + "/anchor-photos";
    fs::create_directories(scene.anchorPhotos);
    TRUserDataDirManager source(TRUserDataDAO::extendFolderPath());
    for (int i = 0; i < scene.photos; ++i) {
        uint64_t imageID = kFirstImageID + uint64_t(i);
        fs::copy_file(source.imageFilePathOfID(imageID),
                      KSFormat("%@/%lu", scene.anchorPhotos, imageID));
    }
    scene.savedStore = scene.home + "/source.sdb";
    scene.savedFolder = scene.home + "/source-files";
    // writePackage deletes the parent folder of this path on each pass, so the package needs a
    // folder to itself. Put straight into home, it would take the whole scene with it.
    scene.packagePath = scene.home + "/package/Survey.trz";
    scene.anchorOut = scene.home + "/anchor-out";
    scene.anchorTarget = scene.home + "/anchor-target";
    scene.sourceInPlace = true;
    return UserDataBenchOpenStore();
}

// Both imports hold every placemark and every photo (row and picture).
struct Landed {
    uint64_t placemarks = 0;
    uint64_t images = 0;
    // Picture files found on disk, while images counts the rows of t_image; a row without its file
    // shows up as a difference between the two.
    uint64_t pictures = 0;
};

Landed landedInStore() {
    Landed landed;
    // Counts in whatever store is shared at the moment, which is an imported one as long as the
    // last of our passes was an import.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSSqliteDatabase& db = *dao.sqliteDB();
        landed.placemarks = db.queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT COUNT(*) FROM t_item WHERE type = 2");
        landed.images =
            db.queryUnsignedIntegerWithDefaultValueSql(0, "SELECT COUNT(*) FROM t_image");
        auto rows = db.executeQuery("SELECT id FROM t_image");
        // The ids come from the rows and are not counted up from kFirstImageID, so the check holds
        // whatever ids the import gave the images.
        while (rows && rows->next())
            landed.pictures += fs::exists(
                dao.dirManager()->imageFilePathOfID(rows->unsignedIntegerForColumnIndex(0)));
    });
    return landed;
}

Landed landedInAnchor(const Scene& scene) {
    Landed landed;
    sqlite3* db = nullptr;
    // If the store cannot be opened, all the counts stay 0, and main then reports missing rows.
    if (sqlite3_open_v2((scene.anchorTarget + "/store.sdb").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
        return landed;
    auto count = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        uint64_t n = 0;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            n = uint64_t(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return n;
    };
    landed.placemarks = count("SELECT COUNT(*) FROM t_item WHERE type = 2");
    landed.images = count("SELECT COUNT(*) FROM t_image");
    sqlite3_close(db);
    // The folder is made by the first photo extracted, so it is missing in a run without photos,
    // and directory_iterator would throw on it.
    if (fs::exists(scene.anchorTarget + "/image"))
        for (const auto& entry : fs::directory_iterator(scene.anchorTarget + "/image"))
            landed.pictures += entry.is_regular_file();
    return landed;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool large = BenchHasFlag(argc, argv, "--large");
    Scene scene;
    scene.placemarks = UserDataBenchEnvCount("TERVIO_BENCH_PLACEMARKS", large ? 100000 : 2000);
    // A placemark shows at most one photo, so the photos are held to the number of placemarks;
    // writeRows would fail otherwise. With 10 placemarks and the default of 20 photos, 10 are
    // made.
    scene.photos =
        std::min(scene.placemarks, UserDataBenchEnvCount("TERVIO_BENCH_PHOTOS", large ? 1000 : 20));
    // The setting is in KiB: 128 << 10 is 131,072 bytes a photo, so the 1,000 photos of a large
    // run come to 125 MiB.
    scene.photoBytes = size_t(UserDataBenchEnvCount("TERVIO_BENCH_PHOTO_KB", 128)) << 10;
    scene.home = UserDataBenchMakeHome();
    if (scene.home.empty())
        return 1;
    // The store logs why a step failed; shown when the imports miss rows.
    KSSetupApplicationErrorLog(std::string("bench-errors.log"));
    if (!makeScene(scene))
        return 1;
    int rounds = BenchRounds(large ? 3 : 5);

    // Each import reads what its writing side left behind, the package or items.zip, so the writer
    // has to have run before it; the list keeps them in that order.
    std::vector<BenchSide> sides = {
        {"BM_PackageWrite",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 writePackage(scene, s);
         }},
        {"BM_PackageImport",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 importPackage(scene, s);
         }},
        {"BM_AttachInsertAndZip",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 anchorWrite(scene, s);
         }},
        {"BM_UnzipAttachInsert",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 anchorImport(scene, s);
         }},
    };
    auto medians = RunWholePassRounds(sides, rounds);

    std::string what = KSFormat("%d placemarks, %d with a %lu KiB photo", scene.placemarks,
                                scene.photos, uint64_t(scene.photoBytes >> 10));
    PrintWholePassRatio(medians,
                        what + ": package written, against ATTACH + INSERT ... SELECT and zip",
                        rounds, "BM_PackageWrite", "BM_AttachInsertAndZip", 4);
    PrintWholePassRatio(
        medians,
        what +
            ": package imported into an empty store, against unzip and ATTACH + INSERT ... SELECT",
        rounds, "BM_PackageImport", "BM_UnzipAttachInsert", 3);
    // Gives 0 for a side that has no median, and leaves the map as it is.
    auto side = [&](const char* name) {
        auto found = medians.find(name);
        return found == medians.end() ? 0.0 : found->second;
    };
    // The two halves are timed apart, so a trip is the sum of two medians: 300 ms to write and 500
    // ms to import count as 800 ms.
    std::map<std::string, double> trips = {
        {"BM_PackageTrip", side("BM_PackageWrite") + side("BM_PackageImport")},
        {"BM_AnchorTrip", side("BM_AttachInsertAndZip") + side("BM_UnzipAttachInsert")}};
    if (side("BM_PackageWrite") > 0 && side("BM_PackageImport") > 0)
        PrintWholePassRatio(trips, what + ": the whole trip (sums of the medians)", rounds,
                            "BM_PackageTrip", "BM_AnchorTrip", 4);

    Landed ours = landedInStore();
    Landed anchor = landedInAnchor(scene);
    // Our counts are held against the numbers asked for, and the anchor's against ours, so two
    // imports that lose the same rows still fail the check.
    bool same = ours.placemarks == uint64_t(scene.placemarks) &&
                ours.images == uint64_t(scene.photos) && ours.pictures == ours.images &&
                anchor.placemarks == ours.placemarks && anchor.images == ours.images &&
                anchor.pictures == ours.pictures;
    std::printf("  imported: ours %lu placemarks, %lu photos (%lu pictures); anchor %lu, %lu (%lu)"
                " -> %s\n",
                (unsigned long)ours.placemarks, (unsigned long)ours.images,
                (unsigned long)ours.pictures, (unsigned long)anchor.placemarks,
                (unsigned long)anchor.images, (unsigned long)anchor.pictures,
                same ? "all there" : "MISSING ROWS");
    if (!same) {
        auto log = KSApplicationErrorLogContent();
        // The precision in the format limits how much is printed, at most 4,000 bytes, so the log
        // data needs no terminating zero.
        if (log)
            std::fprintf(stderr, "%.*s\n", int(std::min<size_t>(log->size(), 4000)),
                         reinterpret_cast<const char*>(log->data()));
    }
    // The shared store is closed before the folder with its files is removed.
    TRUserDataDAO::destorySharedDAO();
    UserDataBenchKeepStore();
    fs::remove_all(scene.home);
    // Missing rows also show in the exit code, so a script can tell that the times printed above
    // do not compare equal work.
    return same ? 0 : 1;
}
