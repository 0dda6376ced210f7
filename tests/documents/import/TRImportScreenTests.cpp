#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "documents/import/ImportScreenSupport.h"
#include "documents/picker/TRCloudMetadataQuery.h"
#include "foundation/files/KSiCloud.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "support/SmallDisk.h"

using namespace import_screen_test;
using platform::IndexPath;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

// An archive GDAL reads as one data file goes straight to the import
// options; an archive of other files (a shapefile's set is several files,
// which GDAL's identification does not match) offers unpacking, which lands
// inside the new folder with the archive's files.
TEST_F(ImportScreenTest, ArchiveOfOneDataFileImportsArchiveOfOtherFilesUnpacks) {
    shapefile("parcels", "parcels");
    const std::vector<std::string> set{"parcels.dbf", "parcels.prj", "parcels.shp", "parcels.shx"};
    zipOf("parcels.zip", set, "parcels");
    const std::string shp = readAll(documents + "/parcels/parcels.shp");
    std::filesystem::remove_all(documents + "/parcels");
    writeFile("src/places.geojson",
              R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
              R"("geometry":{"type":"Point","coordinates":[8.5,47.3]}}]})");
    zipOf("places.zip", {"places.geojson"}, "src");
    std::filesystem::remove_all(documents + "/src");
    pushImport(false);
    ASSERT_EQ(titles(), (std::vector<std::string>{"parcels.zip", "places.zip"}));

    tapRow("places.zip");
    ASSERT_TRUE(waitForOptionScreen());
    EXPECT_EQ(shownAlert(), nullptr);
    optionScreen->onClickBackOperation();
    ASSERT_TRUE(driveUntil([&] { return navigation->topViewController() == screen; }));
    EXPECT_EQ(countOf(KSFormat("SELECT COUNT(*) FROM t_item WHERE parent_id = %llu",
                               (unsigned long long)TRUserCategoryIDUserRoot)),
              0u);
    optionScreen.reset();

    tapRow("parcels.zip");
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->alertMessage().value_or(shownAlert()->alertTitle().value_or("")),
              "File: parcels.zip");
    EXPECT_EQ(shownButtons(),
              (std::vector<std::string>{localized("Import_Operation_Unzip"),
                                        KSPopAlertController::defaultCancelButtonTitle()}));
    EXPECT_EQ(optionScreen, nullptr);
    tapAlertButton(localized("Import_Operation_Unzip"));
    ASSERT_TRUE(driveUntil([&] {
        return screen->pickerHeader()->hierarchyView()->countOfItems() == 2 && titles() == set;
    }));
    EXPECT_EQ(readAll(documents + "/parcels/parcels.shp"), shp);
    EXPECT_TRUE(exists(documents + "/parcels.zip"));
    EXPECT_TRUE(childrenOf(unzipTemp()).empty());
    // The success tip goes away by itself.
    driver->advance(1.5);
}

// Unpacking beside a name already taken takes the next free one; the new
// entry is listed at its sorted place and the archive stays.
TEST_F(ImportScreenTest, UnpackedResultTakesTheNextFreeName) {
    struct Case {
        std::string archive;
        std::string taken;
        std::string result;
    };
    const Case cases[] = {{"trip.zip", "trip", "trip(1)"},
                          {"roads.kml.gz", "roads.kml", "roads(1).kml"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::filesystem::remove_all(documents);
        std::filesystem::create_directories(documents);
        if (c.archive == "trip.zip") {
            writeFile("trip/old.kml", kml("Old"));
            writeFile("src/day1.kml", kml("Day 1"));
            zipOf("trip.zip", {"day1.kml"}, "src");
            std::filesystem::remove_all(documents + "/src");
        } else {
            // Enough files before it that the result lies below the screen
            // once the list is back at its top.
            for (int i = 1; i <= 16; ++i)
                writeFile(KSFormat("filler %02d.kml", i), kml("Filler"));
            writeFile("roads.kml", kml("Old roads"));
            tervio::test::runPython("import gzip\nwith gzip.open(" +
                                    tervio::test::shellQuoted(documents + "/roads.kml.gz") +
                                    ", 'wb') as f:\n    f.write(" +
                                    tervio::test::shellQuoted(kml("New roads")) + ".encode())\n");
        }
        pushImport(true);
        tapRow(c.archive);
        ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
        screen->tableView()->setContentOffset(platform::Point{0, 0});
        driver->settle();
        tapAlertButton(localized("Import_Operation_Unzip"));
        ASSERT_TRUE(driveUntil([&] { return rowOf(c.result).has_value(); }));
        EXPECT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
        EXPECT_EQ(screen->tipPanel()->tipsLabel()->text(),
                  localized("Import_Operation_Unzip_Succeed"));
        EXPECT_TRUE(exists(documents + "/" + c.archive));
        if (c.archive == "trip.zip") {
            EXPECT_EQ(childrenOf(documents + "/trip(1)"), (std::vector<std::string>{"day1.kml"}));
            EXPECT_EQ(childrenOf(documents + "/trip"), (std::vector<std::string>{"old.kml"}));
            EXPECT_EQ(screen->itemList()[size_t(*rowOf(c.result))]->type(),
                      TRDocumentItemTypeFolder);
        } else {
            EXPECT_EQ(readAll(documents + "/roads(1).kml"), kml("New roads"));
            ASSERT_TRUE(driveUntil([&] { return screen->tableView()->contentOffset().y > 0; }));
            EXPECT_EQ(readAll(documents + "/roads.kml"), kml("Old roads"));
        }
        // The new row is scrolled to when it lies outside the screen, then
        // highlighted for a moment and plain again.
        ASSERT_TRUE(driveUntil([&] {
            auto cell = screen->tableView()->cellForRowAtIndexPath(IndexPath{0, *rowOf(c.result)});
            return cell && cell->isHighlighted();
        }));
        driver->advance(1.5);
        EXPECT_FALSE(screen->tableView()
                         ->cellForRowAtIndexPath(IndexPath{0, *rowOf(c.result)})
                         ->isHighlighted());
        EXPECT_TRUE(childrenOf(unzipTemp()).empty());
        root->popToViewControllerAnimated(root.get(), false);
        driver->settle();
        screen.reset();
    }
}

// A cancelled unpacking leaves neither the new folder nor its temporary
// folder, and says nothing.
TEST_F(ImportScreenTest, CancelledUnpackingLeavesNothing) {
    tervio::test::runPython("import zipfile\nwith zipfile.ZipFile(" +
                            tervio::test::shellQuoted(documents + "/big.zip") +
                            ", 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "    for i in range(4):\n"
                            "        z.writestr('part%d.bin' % i, b'\\0' * (24 << 20))\n");
    pushImport(true);
    const auto row = rowOf("big.zip");
    ASSERT_TRUE(row);
    screen->tableView()->selectRowAtIndexPathAnimatedScrollPosition(
        IndexPath{0, *row}, false, platform::TableViewScrollPosition::None);
    screen->unzipDocumentAtIndexPathScrollToResultCompletion(IndexPath{0, *row}, true, nullptr);
    ASSERT_TRUE(screen->progressPanel() && screen->progressPanel()->cancelable());
    // What the panel's cancel button does.
    screen->progressPanelDidClickCancel(*screen->progressPanel());
    ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
    driver->advance(0.5);
    EXPECT_EQ(childrenOf(documents), (std::vector<std::string>{"big.zip"}));
    EXPECT_TRUE(childrenOf(unzipTemp()).empty());
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_FALSE(rowSelected());
    EXPECT_EQ(titles(), (std::vector<std::string>{"big.zip"}));
}

// An unpacked result the directory watcher has listed already keeps its
// one row when the unpacking then inserts it.
TEST_F(ImportScreenTest, ResultListedByTheWatcherFirstIsNotListedTwice) {
    writeFile("a.kml", kml("A"));
    pushImport(true);
    writeFile("b.kml", kml("B"));
    screen->directoryDidChange();
    ASSERT_EQ(titles(), (std::vector<std::string>{"a.kml", "b.kml"}));
    auto result = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(documents + "/b.kml"));
    ASSERT_TRUE(result);
    EXPECT_EQ(screen->insertDocumentAtSortedPlace(result), 1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.kml", "b.kml"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
}

// An archive that cannot be unpacked (not a zip at all, or an entry that
// would land outside the folder) shows the failure with the reason and
// leaves nothing behind, outside the folder least of all.
TEST_F(ImportScreenTest, FailedUnpackingShowsWhyAndLeavesNothing) {
    struct Case {
        std::string archive;
        std::string makeIt;
    };
    const Case cases[] = {
        {"broken.zip", "open(p, 'wb').write(b'PK\\3\\4 not really a zip')"},
        {"escape.zip", "z = zipfile.ZipFile(p, 'w')\nz.writestr('../escaped.txt', 'out')\n"
                       "z.writestr('inside.txt', 'in')\nz.close()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::filesystem::remove_all(documents);
        std::filesystem::create_directories(documents);
        tervio::test::runPython(
            "import zipfile\np = " + tervio::test::shellQuoted(documents + "/" + c.archive) + "\n" +
            c.makeIt + "\n");
        pushImport(true);
        tapRow(c.archive);
        ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
        tapAlertButton(localized("Import_Operation_Unzip"));
        ASSERT_TRUE(driveUntil([&] {
            auto alert = shownAlert();
            return alert && alert->alertTitle() == localized("Import_Operation_Unzip_Failed");
        }));
        EXPECT_FALSE(shownAlert()->alertMessage().value_or("").empty());
        EXPECT_EQ(childrenOf(documents), (std::vector<std::string>{c.archive}));
        EXPECT_FALSE(exists(platform::paths::temporary() + "/escaped.txt"));
        EXPECT_TRUE(childrenOf(unzipTemp()).empty());
        EXPECT_FALSE(rowSelected());
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        root->popToViewControllerAnimated(root.get(), false);
        driver->settle();
        screen.reset();
    }
}

// An archive whose entries each fit the free space of the unpacking's disk
// but together do not is refused before a byte is written (the free space
// watched all along), says why, and leaves nothing.
TEST_F(ImportScreenTest, ArchiveLargerThanTheFreeDiskIsRefusedBeforeWriting) {
    tervio::test::SmallDisk disk(unzipTemp(), 32u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    tervio::test::runPython("import zipfile\nwith zipfile.ZipFile(" +
                            tervio::test::shellQuoted(documents + "/parts.zip") +
                            ", 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "    for i in range(4):\n"
                            "        z.writestr('part%d.bin' % i, b'\\1' * (12 << 20))\n");
    pushImport(true);
    const uint64_t before = disk.freeBytes();
    tervio::test::SmallDisk::Watch watch(disk);
    tapRow("parts.zip");
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    tapAlertButton(localized("Import_Operation_Unzip"));
    ASSERT_TRUE(driveUntil([&] {
        auto alert = shownAlert();
        return alert && alert->alertTitle() == localized("Import_Operation_Unzip_Failed");
    }));
    EXPECT_EQ(watch.stop(), before);
    EXPECT_FALSE(shownAlert()->alertMessage().value_or("").empty());
    EXPECT_EQ(childrenOf(documents), (std::vector<std::string>{"parts.zip"}));
    EXPECT_TRUE(childrenOf(unzipTemp()).empty());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->settle();
}

// A .gz whose inflated size passes the free space of the unpacking's disk
// (64 MiB of zeros in a file of 64 KiB, a 32 MiB disk): the unpacking
// stops while the margin the zip path keeps is still free (watched all
// along), removes its part, and the alert says why.
TEST_F(ImportScreenTest, GZipLargerThanTheFreeDiskStopsWithTheMarginKept) {
    tervio::test::SmallDisk disk(unzipTemp(), 32u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    constexpr uint64_t kMargin = 8u << 20;
    tervio::test::runPython("import gzip\nwith gzip.open(" +
                            tervio::test::shellQuoted(documents + "/zeros.bin.gz") +
                            ", 'wb') as f:\n"
                            "    for _ in range(64):\n        f.write(bytes(1 << 20))\n");
    pushImport(true);
    tervio::test::SmallDisk::Watch watch(disk);
    tapRow("zeros.bin.gz");
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    tapAlertButton(localized("Import_Operation_Unzip"));
    ASSERT_TRUE(driveUntil([&] {
        auto alert = shownAlert();
        return alert && alert->alertTitle() == localized("Import_Operation_Unzip_Failed");
    }));
    EXPECT_GE(watch.stop(), kMargin);
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""), std::strerror(ENOSPC));
    EXPECT_EQ(childrenOf(documents), (std::vector<std::string>{"zeros.bin.gz"}));
    EXPECT_TRUE(childrenOf(unzipTemp()).empty());
    EXPECT_GE(disk.freeBytes(), (32u << 20) - (1u << 20));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->settle();
}

// A file no importer reads, and no archive, only loses its selection.
TEST_F(ImportScreenTest, FileOfNoImportableTypeIsOnlyDeselected) {
    writeFile("notes.txt", "nothing to import");
    pushImport(false);
    tapRow("notes.txt");
    driver->advance(0.5);
    EXPECT_FALSE(rowSelected());
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_EQ(optionScreen, nullptr);
    EXPECT_EQ(navigation->topViewController(), screen);
}

// An online sample is fetched from the server: the option screen gets the
// downloaded copy, which goes when the options are cancelled and after
// the import.
TEST_F(ImportScreenTest, OnlineSampleIsDownloadedAndItsDownloadRemoved) {
    const std::string sample = "<?xml version=\"1.0\"?>\n<customMapSource><name>Topo</name>"
                               "<url>https://t/{z}/{x}/{y}.png</url></customMapSource>\n";
    SampleServer server;
    server.setBody("/samples/topo.xml", sample);
    server.setBody("/apps/tervio/mapsource.php",
                   "<documents><document><sourceUrl>" + server.base() +
                       "/samples/topo.xml</sourceUrl><name>Topo</name><description>Contours"
                       "</description><type>map</type></document></documents>");
    // The sample list lies on the loopback server: the list's root is
    // pointed there (the maker's own address is never asked).
    pushImport(false);
    auto listRoot = std::make_shared<TRDocumentItem>();
    listRoot->setUrl(server.base() + "/apps/tervio/mapsource.php?lang=en");
    listRoot->setType(TRDocumentItemTypeFolder);
    listRoot->setTitle(std::string("Samples"));
    screen->pickerHeader()->setContentTypeWithHierarchyItemsAnimated(
        TRDocumentPickerContentTypeOnlineXML, {listRoot}, false);
    ASSERT_TRUE(driveUntil([&] { return titles() == std::vector<std::string>{"Topo"}; }));
    std::filesystem::remove_all(downloadTemp());

    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "imported");
        tapRow("Topo");
        ASSERT_TRUE(waitForOptionScreen());
        const auto folders = childrenOf(downloadTemp());
        ASSERT_EQ(folders.size(), 1u);
        const std::string copy = downloadTemp() + "/" + folders[0] + "/topo.xml";
        EXPECT_EQ(readAll(copy), sample);
        EXPECT_EQ(KSURL::path(optionScreen->item()->url().value_or("")), copy);
        if (cancel)
            optionScreen->onClickBackOperation();
        else
            optionScreen->onClickKeyOperation();
        ASSERT_TRUE(driveUntil([&] { return childrenOf(downloadTemp()).empty(); }));
        EXPECT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map"), cancel ? 0u : 1u);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
        optionScreen.reset();
    }
    EXPECT_EQ(server.requested(),
              (std::vector<std::string>{"/apps/tervio/mapsource.php", "/samples/topo.xml",
                                        "/samples/topo.xml"}));
}

// After an import: the source and its companions go when the options say
// so; a listener is told of the root items instead of the success tip.
TEST_F(ImportScreenTest, ImportEndRemovesSourceAndTellsListenerOrShowsTip) {
    struct Case {
        std::string file;
        bool removeOriginal;
        bool listener;
        std::vector<std::string> goneOrKept;
    };
    const Case cases[] = {
        {"wells.shp", true, true, {"wells.shp", "wells.dbf", "wells.prj", "wells.shx"}},
        {"roads.kml", false, false, {"roads.kml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.file == "wells.shp")
            shapefile(".", "wells");
        else
            writeFile("roads.kml", kml("Roads"));
        TRSettingsDAO::sharedDAO().setRemoveOriginalFileForImport(c.removeOriginal);
        auto listener = std::make_shared<RecordingImportDelegate>();
        pushImport(false, c.listener ? listener : nullptr);
        tapRow(c.file);
        ASSERT_TRUE(waitForOptionScreen());
        EXPECT_EQ(KSDictionary::removeOriginalFile(optionScreen->options()), c.removeOriginal);
        const uint64_t before = countOf("SELECT COUNT(*) FROM t_item");
        optionScreen->onClickKeyOperation();
        ASSERT_TRUE(driveUntil([&] {
            return navigation->topViewController() == screen && !screen->isShowingBusyScreen() &&
                   countOf("SELECT COUNT(*) FROM t_item") > before;
        }));
        driver->advance(0.2);
        for (const auto& name : c.goneOrKept)
            EXPECT_EQ(exists(documents + "/" + name), !c.removeOriginal) << name;
        if (c.listener) {
            ASSERT_EQ(listener->calls.size(), 1u);
            // What the shapefile added at the top level is named after it.
            ASSERT_FALSE(listener->calls[0].empty());
            for (const auto& title : listener->calls[0])
                EXPECT_EQ(title, "wells");
            EXPECT_EQ(screen->tipPanel(), nullptr);
        } else {
            ASSERT_TRUE(screen->tipPanel());
            EXPECT_EQ(screen->tipPanel()->tipsLabel()->text(), localized("Import_Succeed"));
            driver->advance(1.5);
        }
        root->popToViewControllerAnimated(root.get(), false);
        driver->settle();
        screen.reset();
        optionScreen.reset();
    }
}

// A file name that is no UTF-8 is listed and, picked, imported from its own
// bytes (the picked path is not left percent-encoded).
TEST_F(ImportScreenTest, AFileNameThatIsNoUTF8IsPickedAndImported) {
    const std::string name = "\xff\xfe raw.kml";
    writeFile(name, kml("Raw"));
    TRSettingsDAO::sharedDAO().setRemoveOriginalFileForImport(true);
    pushImport(false, nullptr);
    ASSERT_EQ(titles().size(), 1u);
    tapRow(titles()[0]);
    ASSERT_TRUE(waitForOptionScreen());
    const uint64_t before = countOf("SELECT COUNT(*) FROM t_item");
    optionScreen->onClickKeyOperation();
    ASSERT_TRUE(driveUntil([&] {
        return navigation->topViewController() == screen && !screen->isShowingBusyScreen() &&
               countOf("SELECT COUNT(*) FROM t_item") > before;
    }));
    driver->advance(0.2);
    EXPECT_FALSE(exists(documents + "/" + name)) << "the imported original is removed by its name";
    driver->advance(1.5);
}

// As a file manager (the program's documents screen), a file chosen in
// another folder through the desktop's chooser is copied into the inbox,
// listed there with its row focused, and taken as a chosen file: a KML goes
// to the import options and into the store, a file nothing imports opens
// its file operations. The original is never touched.
TEST_F(ImportScreenTest, FileFromAnotherFolderIsShownInTheInboxAndOpened) {
    const std::string outside = tervio::test::testHome() + "/elsewhere";
    std::filesystem::create_directories(outside);
    {
        std::ofstream(outside + "/Ridge walk.kml") << kml("Ridge walk");
        std::ofstream(outside + "/field notes.txt") << "notes";
    }
    writeFile("a first.kml", kml("First"));
    TRSettingsDAO::sharedDAO().setRemoveOriginalFileForImport(false);
    pushImport(true);
    ASSERT_EQ(titles(), (std::vector<std::string>{"a first.kml"}));
    const std::string inbox = documents + "/Inbox";

    // The KML: focused in the inbox, then its import options.
    screen->didChooseOutsideFiles({KSURL::fileURLWithPath(outside + "/Ridge walk.kml")});
    ASSERT_TRUE(waitForOptionScreen());
    EXPECT_EQ(screen->pickerHeader()->hierarchyView()->countOfItems(), 2u);
    auto current = std::dynamic_pointer_cast<TRDocumentItem>(screen->currentListingItem());
    ASSERT_TRUE(current && current->url());
    EXPECT_EQ(KSURL::path(*current->url()), inbox);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Ridge walk.kml"}));
    const uint64_t before = countOf("SELECT COUNT(*) FROM t_item WHERE name = 'Gate'");
    optionScreen->onClickKeyOperation();
    ASSERT_TRUE(driveUntil([&] {
        return navigation->topViewController() == screen && !screen->isShowingBusyScreen() &&
               countOf("SELECT COUNT(*) FROM t_item WHERE name = 'Gate'") == before + 1;
    }));
    ASSERT_TRUE(screen->tipPanel());
    EXPECT_EQ(screen->tipPanel()->tipsLabel()->text(), localized("Import_Succeed"));
    driver->advance(1.5);
    EXPECT_EQ(readAll(outside + "/Ridge walk.kml"), kml("Ridge walk"));

    // A text file: listed beside it, focused, and its file operations.
    screen->didChooseOutsideFiles({KSURL::fileURLWithPath(outside + "/field notes.txt")});
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->alertMessage().value_or(shownAlert()->alertTitle().value_or("")),
              "File: field notes.txt");
    const auto buttons = shownButtons();
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), localized("Import_Operation_Delete")),
              buttons.end());
    // In a file browser's order: case does not count.
    EXPECT_EQ(titles(), (std::vector<std::string>{"field notes.txt", "Ridge walk.kml"}));
    EXPECT_EQ(childrenOf(inbox), (std::vector<std::string>{"Ridge walk.kml", "field notes.txt"}));
    EXPECT_EQ(readAll(outside + "/field notes.txt"), "notes");
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->settle();
}

// A file chosen in another folder for an inbox whose disk has less free
// than the margin kept beside the store: refused before a byte is written,
// and the alert says what the copy needs and what is left, not that the
// disk is full.
TEST_F(ImportScreenTest, FileFromAnotherFolderThatDoesNotFitTheInboxSaysWhatItNeeds) {
    const std::string inbox = documents + "/Inbox";
    tervio::test::SmallDisk disk(inbox, 64u << 10);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    const std::string outside = tervio::test::testHome() + "/elsewhere";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/Ridge walk.kml") << kml("Ridge walk");
    pushImport(true);
    tervio::test::SmallDisk::Watch watch(disk);
    screen->didChooseOutsideFiles({KSURL::fileURLWithPath(outside + "/Ridge walk.kml")});
    ASSERT_TRUE(driveUntil([&] {
        auto alert = shownAlert();
        return alert && alert->alertTitle() == localized("DocPicker_Outside_Failed_TT");
    }));
    EXPECT_EQ(watch.stop(), 64u << 10);
    // A few hundred bytes, a block of 4 KiB and the margin of 8 MiB.
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""),
              "Not enough free space to copy Ridge walk.kml into " + inbox +
                  ": it needs 8.0 MB free, 64.0 KB left.");
    EXPECT_TRUE(childrenOf(inbox).empty());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->settle();
}

// As a file manager a tap on a file opens its operations; a folder still
// opens; a confirmed delete removes the file and its row.
TEST_F(ImportScreenTest, FileOperationsOnFilesAndFolders) {
    writeFile("roads.kml", kml("Roads"));
    writeFile("trip/day1.kml", kml("Day 1"));
    pushImport(true);
    tapRow("trip");
    ASSERT_TRUE(driveUntil([&] { return titles() == std::vector<std::string>{"day1.kml"}; }));
    EXPECT_EQ(shownAlert(), nullptr);
    screen->pickerHeader()->onClickUpperButton();
    ASSERT_TRUE(driveUntil([&] { return titles().size() == 2; }));
    driver->advance(1.5);

    tapRow("roads.kml");
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->alertMessage().value_or(shownAlert()->alertTitle().value_or("")),
              "File: roads.kml");
    auto buttons = shownButtons();
    auto has = [&](const std::string& key) {
        return std::find(buttons.begin(), buttons.end(), localized(key)) != buttons.end();
    };
    for (const char* key :
         {"Import_Operation_Import", "Import_Operation_Share", "Import_Operation_Delete"})
        EXPECT_TRUE(has(key)) << key;
    for (const char* key : {"Import_Operation_Unzip", "Import_Operation_Download",
                            "Import_Operation_Delete_Local", "Backup_Operation_Restore"})
        EXPECT_FALSE(has(key)) << key;
    EXPECT_EQ(optionScreen, nullptr);

    // A long press on the folder: the folder's sheet.
    tapAlertButton(KSPopAlertController::defaultCancelButtonTitle());
    EXPECT_FALSE(rowSelected());
    auto folderCell = screen->tableView()->cellForRowAtIndexPath(IndexPath{0, *rowOf("trip")});
    const uint64_t finger = driver->touchDown(middleOf(*folderCell));
    driver->advance(1.0);
    driver->touchUp(finger);
    driver->advance(0.5);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage().value_or(shownAlert()->alertTitle().value_or("")),
              "Folder: trip");
    buttons = shownButtons();
    EXPECT_FALSE(has("Import_Operation_Share"));
    EXPECT_TRUE(has("Import_Operation_Delete"));
    tapAlertButton(KSPopAlertController::defaultCancelButtonTitle());

    tapRow("roads.kml");
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    tapAlertButton(localized("Import_Operation_Delete"));
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->alertMessage(), localized("Import_Delete_Confirm_MSG"));
    tapAlertButton(localized("Delete"));
    ASSERT_TRUE(driveUntil([&] { return titles() == std::vector<std::string>{"trip"}; }));
    EXPECT_FALSE(exists(documents + "/roads.kml"));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
}

// A cloud document not downloaded offers download and delete only; once
// downloaded and uploaded it also offers dropping the local copy, which
// leaves it not downloaded.
TEST_F(ImportScreenTest, CloudDocumentOperationsFollowTheTransferState) {
    const std::string container = platform::paths::temporary() + "/cloud-container";
    std::filesystem::create_directories(container + "/Documents");
    std::ofstream(container + "/Documents/farm.kml") << kml("Farm");
    KSiCloud::setContainerLookup([container] { return container; });
    platform::NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification);
    driveUntil([] { return false; }, 20);
    const std::string url = KSURL::fileURLWithPath(container + "/Documents/farm.kml");
    TRCloudQueryResult notDownloaded;
    notDownloaded.item.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    notDownloaded.item.isUploaded = true;
    TRCloudMetadataQuery::setScriptedState(url, notDownloaded);

    pushImport(true, nullptr, TRDocumentPickerContentTypeiCloud);
    ASSERT_TRUE(driveUntil([&] {
        return titles() == std::vector<std::string>{"farm.kml"} &&
               screen->itemList()[0]->isNotDownloaded();
    }));
    tapRow("farm.kml");
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownButtons(),
              (std::vector<std::string>{localized("Import_Operation_Download"),
                                        localized("Import_Operation_Delete"),
                                        KSPopAlertController::defaultCancelButtonTitle()}));
    tapAlertButton(KSPopAlertController::defaultCancelButtonTitle());
    EXPECT_FALSE(rowSelected());

    TRCloudQueryResult downloaded;
    downloaded.item.downloadingStatus = TRCloudDownloadingStatus::Current;
    downloaded.item.isUploaded = true;
    TRCloudMetadataQuery::setScriptedState(url, downloaded);
    ASSERT_TRUE(driveUntil([&] { return screen->itemList()[0]->isDownloaded(); }));
    tapRow("farm.kml");
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    auto buttons = shownButtons();
    for (const char* key :
         {"Import_Operation_Import", "Import_Operation_Delete_Local", "Import_Operation_Delete"})
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), localized(key)), buttons.end()) << key;
    EXPECT_EQ(std::find(buttons.begin(), buttons.end(), localized("Import_Operation_Download")),
              buttons.end());
    tapAlertButton(localized("Import_Operation_Delete_Local"));
    ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->alertMessage(), localized("Import_Delete_Local_Confirm_MSG"));
    tapAlertButton(localized("Delete"));
    ASSERT_TRUE(driveUntil([&] { return screen->itemList()[0]->isNotDownloaded(); }));
    EXPECT_TRUE(exists(container + "/Documents/farm.kml"));
    EXPECT_FALSE(rowSelected());
    TRCloudMetadataQuery::clearScriptedStates();
    KSiCloud::setContainerLookup(nullptr);
}
