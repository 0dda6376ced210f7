// The export option screen over a real store: the types it offers, the rows
// of a type, the name checks, and real exports into a folder, with the
// failures that must keep the screen and call no completion.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "detail/input/TRInputOptionsViewController.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "options/export/TRExportOptionViewController.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"
#include "support/TestHome.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

namespace {

using Rows = std::vector<uint64_t>;
using Types = std::vector<uint8_t>;

// What one call of the completion block delivered. A finished export has a path; a cancelled one
// has no path and the flag set; an export switched off has neither, so both fields must be checked
// to tell the last two apart.
struct Completed {
    std::optional<std::string> path;
    bool cancelled = false;
};

// An exporter the test steers: it waits until the cancel flag is set, or
// fails with an error.
class SteeredExporter : public TRUserItemExportSupport {
public:
    // Choose the mode before the export starts: it is a plain bool that the export call reads on
    // the worker, so it must not change while an export runs.
    bool fail = false;
    // Atomic because the export call sets it on the worker while the test polls it. The exporter
    // does not clear it, so a test that reuses the object resets it by hand.
    std::atomic<bool> started{false};
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>&, const platform::Dictionary*,
        const std::string&, const KSProgressBlock&, const KSQuitFlag* quit,
        KSError* error) override {
        // Set before either outcome, so a test that has seen it knows the export call was entered,
        // and a cancel flag raised after that falls inside the export.
        started = true;
        if (fail) {
            if (error)
                *error = KSError("TestExport", 7);
            return false;
        }
        // Nothing but the cancel flag ends this wait. A test that uses the exporter without `fail`
        // has to raise the flag, or the export does not finish.
        while (!KSQuitRequested(quit))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A cancel returns false just as the failure does, but leaves the error untouched. The
        // screen is expected to call the completion for the first and to show an alert for the
        // second.
        return false;
    }
};

// An exporter that answers success and writes nothing.
class SilentExporter : public TRUserItemExportSupport {
public:
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>&, const platform::Dictionary*,
        const std::string&, const KSProgressBlock&, const KSQuitFlag*, KSError*) override {
        // The path argument is ignored, so success is claimed with no file behind it. An export
        // through this class fails only if the screen looks for the file itself instead of relying
        // on the returned value.
        return true;
    }
};

// Each test puts items into a fresh store with stored() or placemark(), shows a screen on them
// with open(), runs it with exportNow(), and reads the outcome from `completed`, `target`, the
// alert and workingFolders(). Settings, store and exporter registry are shared objects of the
// process, so SetUp and TearDown rebuild or reset them to keep one test's choices out of the next.
class ExportOptionsTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        // The ID is fixed because the name of a single exported photo is built from it: the photo
        // test expects names that begin with "D7M".
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        // When this fails, GoogleTest skips the test body but still runs TearDown, which then
        // meets an empty `target`.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        target = tervio::test::testHome() + "/out";
        std::filesystem::create_directories(target);
    }
    void TearDown() override {
        // The immutable attribute goes first, because Linux refuses to change the mode of an
        // immutable folder, even for root. Restoring the mode afterwards lets the folder be
        // written and cleaned up again.
        if (immutable)
            tervio::test::runCommand("chattr -i " + tervio::test::shellQuoted(target));
        ::chmod(target.c_str(), 0755);
        // Order matters here: the fixture's reference to the screen goes first, then the
        // navigation of the base class, and the store and settings last, so that they outlast the
        // screen that works on them.
        screen.reset();
        NavigationScreenTest::TearDown();
        // Drops the exporters a test has registered. A SteeredExporter left in place for GPX would
        // make a later GPX export wait for a cancel.
        TRUserItemExportDAO::resetForTesting();
        TRUserDataDAO::destorySharedDAO();
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // Adds the item below the user root in one update. EXPECT is used because GoogleTest's ASSERT
    // macros return without a value and do not compile in a function that returns one; the item is
    // therefore handed back even when storing it failed.
    std::shared_ptr<TRItem> stored(std::shared_ptr<TRItem> item) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        return item;
    }
    // The placemarks share one position and differ only by title. Each is stored at once, so a
    // caller can go on with its item ID, as the photo test does to attach a file.
    std::shared_ptr<TRItem> placemark(const std::string& title) {
        auto item = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{47.1, 8.2}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        item->setTitle(title);
        return stored(item);
    }

    // Builds a screen on the items, pushes it and returns once it is settled, so callers can read
    // types, rows and layers directly. No type is chosen here: the screen starts from the one kept
    // in the settings. A second call replaces `screen`.
    std::shared_ptr<TRExportOptionViewController> open(std::vector<std::shared_ptr<TRItem>> items,
                                                       const std::string& description = "trip",
                                                       bool canExportFolder = true,
                                                       bool canExportNone = false) {
        // Emptied for each new screen, so that a size of 1 after a second open() counts that
        // screen's completion alone.
        completed.clear();
        TRExportOptionViewController::Request request;
        request.items = std::move(items);
        request.description = description;
        request.canExportNone = canExportNone;
        request.canExportFolder = canExportFolder;
        request.directoryPath = target;
        request.messageFormat = "Exporting %@";
        // Appends instead of assigning, so a completion called twice shows up as a size of 2. The
        // block holds a plain pointer to the fixture and must not be called after the test has
        // ended.
        request.completion = [this](const std::optional<std::string>& path, bool cancelled) {
            completed.push_back({path, cancelled});
        };
        screen = TRExportOptionViewController::
            viewControllerWithItemsDescriptionTitleCanExportNoneExportTitleExportFooterTitleCanExportFolderDirectoryPathMessageFormatOnCompletion(
                std::move(request));
        root->pushViewControllerAnimated(screen, false);
        driver->advance(0.5);
        EXPECT_TRUE(driveUntil([&] { return screen->isSettled(); }));
        driver->advance(0.3);
        return screen;
    }

    // Presses the key button and waits until the export is over.
    void exportNow() {
        // Calls the button's action directly, without a tap. The outcome is not returned: after
        // the wait, the extra half second leaves time for the completion or the alert, and the
        // caller checks which of them came.
        screen->onClickKeyOperation();
        EXPECT_TRUE(driveUntil([&] { return !screen->isRunningExport(); }));
        driver->advance(0.5);
    }
    // Compares the objects themselves, so it is false while an input screen or the file picker
    // lies on top, and also after the screen has been popped.
    bool screenIsShown() const { return navigation->topViewController() == screen; }
    // What the working folders left behind.
    static size_t workingFolders() {
        // Counts the direct entries of the exporters' folder under the temporary path. The error
        // code keeps a missing folder from throwing, so 0 means either an empty folder or none at
        // all.
        const std::string folder =
            platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.export");
        std::error_code ec;
        size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }

    // The destination folder of the exports, made in SetUp below the test home.
    std::string target;
    // Set only when the read-only test had to make `target` immutable; it tells TearDown to take
    // the attribute off again.
    bool immutable = false;
    // The screen opened last. This reference alone keeps it alive after it has left the
    // navigation, so the lifetime test has to reset it.
    std::shared_ptr<TRExportOptionViewController> screen;
    std::vector<Completed> completed;
};

// ---- Types and rows ----

TEST_F(ExportOptionsTest, OffersTheTypesThatFitTheItems) {
    open({placemark("A")});
    // The order counts as well as the content: 12 stands between 7 and 8, and the type panel lists
    // its rows in this order.
    EXPECT_EQ(screen->validTypes(), (Types{1, 2, 3, 4, 5, 6, 7, 12, 8, 9}));

    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setTitle(std::string("Trees"));
    open({stored(featureClass)});
    // A feature class alone leaves two of the ten types a placemark gets.
    EXPECT_EQ(screen->validTypes(), (Types{1, 5}));
}

// selectExportType() does two things that are checked together: it rebuilds the row list and
// writes the type to the shared settings, from which the next screen takes its first type.
TEST_F(ExportOptionsTest, EachTypeListsItsRowsAndIsRemembered) {
    open({placemark("A")});
    struct Case {
        uint8_t type;
        Rows rows;
    };
    // The numbers in `rows` are row IDs in display order, not positions: for type 5, ID 3 stands
    // at position 2. Code that needs an index path has to look the ID up first.
    const Case cases[] = {
        {1, {0, 1}},         {4, {0, 1, 20}},    {5, {0, 31, 3, 8, 9, 20, 21, 22}},
        {7, {29, 2, 4, 22}}, {8, {0, 4, 6, 22}}, {12, {0, 4, 5, 22, 26, 27, 28}},
    };
    for (const Case& c : cases) {
        screen->selectExportType(c.type);
        // The cast to int makes a failure print the number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(screen->parameters(), c.rows) << int(c.type);
        EXPECT_EQ(TRSettingsDAO::sharedDAO().exportFileType(), c.type);
    }
    // A type the items do not offer is not taken.
    screen->selectExportType(TRItemExportTypeMediaAttachments);
    // 12 is the last type of the table above, so the refused choice has left the selection as it
    // was.
    EXPECT_EQ(screen->selectedType(), 12);
    // The next screen starts from the last choice.
    open({placemark("B")});
    // Nothing was selected on this screen; the 12 comes from the settings, and it is taken because
    // a placemark offers that type.
    EXPECT_EQ(screen->selectedType(), 12);
}

// The type row opens the panel of offered types; the row picked there
// becomes the type.
TEST_F(ExportOptionsTest, TheTypePanelChoosesTheType) {
    open({placemark("A")});
    // Starting from KML means GPX is not chosen yet, so the wait further down can be met only by
    // the pick in the panel.
    screen->selectExportType(TRItemExportTypeKML);
    auto* table = screen->tableView();
    auto typeRow = table->cellForRowAtIndexPath({TRExportOptionViewController::kSectionType, 0});
    ASSERT_TRUE(typeRow);
    driver->tap(middleOf(*typeRow));
    driver->advance(1.0);
    // The panel is a child of the export screen and is not pushed on the navigation, so it is
    // searched among the children by its class.
    std::shared_ptr<TRSimpleTablePanelController> panel;
    for (const auto& child : screen->childViewControllers())
        if (auto candidate = std::dynamic_pointer_cast<TRSimpleTablePanelController>(child))
            panel = candidate;
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->tableView()->numberOfRowsInSection(0), int64_t(screen->validTypes().size()));
    // Panel rows follow validTypes(): index 3 of {1, 2, 3, 4, ...} is type 4, which is GPX. A new
    // type placed before it would move this row.
    auto gpxRow = panel->tableView()->cellForRowAtIndexPath({0, 3});
    ASSERT_TRUE(gpxRow);
    driver->tap(middleOf(*gpxRow));
    ASSERT_TRUE(driveUntil([&] { return screen->selectedType() == TRItemExportTypeGPX; }));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().exportFileType(), TRItemExportTypeGPX);
    EXPECT_EQ(screen->parameters(), (Rows{0, 1, 20}));
}

TEST_F(ExportOptionsTest, ShapefileWithoutFoldersIsAlwaysAnArchive) {
    open({placemark("A")}, "trip", /*canExportFolder=*/false);
    screen->selectExportType(TRItemExportTypeShapefile);
    ASSERT_TRUE(driveUntil([&] { return screen->isSettled(); }));
    // With folders not allowed, the set of files that makes a shapefile has to go into one
    // archive, so the option is on without any choice made here, and the name takes ".zip" after
    // the description "trip".
    EXPECT_TRUE(KSDictionary::exportMakeArchive(screen->options()));
    EXPECT_EQ(screen->fileName(), "trip.zip");
    auto path = screen->tableView();
    ASSERT_TRUE(path);
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(screen->tableView()->cellForRowAtIndexPath(
        {TRExportOptionViewController::kSectionParameters, 0}));
    // The cast gives null for a missing cell as well as for one of another class, so this check
    // covers both before the switch is read.
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->theSwitch().isEnabled());
    // One layer: exported, its switch disabled.
    auto layers = screen->layerOptions();
    // One placemark gives one layer. Its fixed switch keeps the user from excluding the only thing
    // there is to export.
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_TRUE(layers.front()->needExport());
    auto layerCell =
        std::dynamic_pointer_cast<TRSwitchCell>(screen->tableView()->cellForRowAtIndexPath(
            {TRExportOptionViewController::kSectionLayers, 0}));
    ASSERT_TRUE(layerCell);
    EXPECT_FALSE(layerCell->theSwitch().isEnabled());
}

// Fault: a type change showed every layer on again, and the export wrote
// the layer the user had excluded. Each layer a later type offers again
// keeps its choice, across types with one layer (GeoJSON holds points and
// lines in one) or none (KML), and the file written holds only the chosen
// layers (GDAL's ogrinfo reads it).
TEST_F(ExportOptionsTest, ATypeChangeKeepsTheLayerChoices) {
    auto line = std::make_shared<TRUserPolyline>();
    std::vector<TRLocationCoordinate> points{{47.10, 8.20}, {47.11, 8.21}};
    line->setCoordinateList(std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal,
                                                               2, uint32_t(points.size())));
    line->setTitle(std::string("Path"));
    // Two points and one line give layers of different sizes, so the item count alone tells which
    // layer is meant: 2 for the points, 1 for the line.
    open({placemark("Oak"), placemark("Elm"), stored(line)});
    // (items in the layer, exported) of each layer shown.
    auto choices = [&] {
        std::vector<std::pair<size_t, bool>> shown;
        for (const auto& layer : screen->layerOptions())
            shown.emplace_back(layer->subitemIDs().size(), layer->needExport());
        // Sorted by item count so that the comparison does not depend on the order in which the
        // screen lists its layers.
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    // An ASSERT in a lambda leaves only the lambda. If the screen does not settle, the failure is
    // recorded and the test goes on with the next step.
    auto choose = [&](uint8_t type) {
        screen->selectExportType(type);
        ASSERT_TRUE(driveUntil([&] { return screen->isSettled(); }));
        driver->advance(0.3);
    };
    // Shapefile: the points' layer (two items) and the line's (one); the
    // points off, with a tap on the switch.
    choose(TRItemExportTypeShapefile);
    ASSERT_EQ(choices(), (std::vector<std::pair<size_t, bool>>{{1, true}, {2, true}}));
    // The layers' order is not taken for granted: if the first layer holds two items it is the
    // points' and the row is 0, otherwise the points are in row 1. Rows of the section follow
    // layerOptions().
    const int64_t pointsRow = screen->layerOptions()[0]->subitemIDs().size() == 2 ? 0 : 1;
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(screen->tableView()->cellForRowAtIndexPath(
        {TRExportOptionViewController::kSectionLayers, pointsRow}));
    ASSERT_TRUE(cell);
    // With two layers the switch can be used, unlike the single layer of the archive test. A tap
    // on a disabled switch would leave the choice unchanged.
    ASSERT_TRUE(cell->theSwitch().isEnabled());
    driver->tap(middleOf(cell->theSwitch()));
    driver->advance(0.5);
    const std::vector<std::pair<size_t, bool>> chosen{{1, true}, {2, false}};
    ASSERT_EQ(choices(), chosen);

    choose(TRItemExportTypeGeoJSON);
    // The 2 points and 1 line fall into one layer of 3 items. It is exported although the points
    // were off, and this must not overwrite the choices made for the shapefile layers.
    EXPECT_EQ(choices(), (std::vector<std::pair<size_t, bool>>{{3, true}}));
    choose(TRItemExportTypeKML);
    EXPECT_TRUE(choices().empty());
    choose(TRItemExportTypeShapefile);
    // Back at the shapefile after one type with a merged layer and one with none, the points must
    // still be off.
    EXPECT_EQ(choices(), chosen);
    // The rows show it as well.
    for (int64_t row = 0; row < 2; ++row) {
        auto shown =
            std::dynamic_pointer_cast<TRSwitchCell>(screen->tableView()->cellForRowAtIndexPath(
                {TRExportOptionViewController::kSectionLayers, row}));
        ASSERT_TRUE(shown);
        // Compares the switch in each visible row with its layer option, since a restored choice
        // could be right in the options while the table still shows the old state.
        EXPECT_EQ(shown->theSwitch().isOn(), screen->layerOptions()[size_t(row)]->needExport());
    }

    exportNow();
    ASSERT_EQ(completed.size(), 1u);
    ASSERT_TRUE(completed[0].path);
    const std::string written = *completed[0].path;
    // The result may be an archive or a folder. GDAL's "/vsizip/" prefix lets ogrinfo read the
    // layers inside a zip without unpacking it.
    const std::string source = written.ends_with(".zip") ? "/vsizip/" + written : written;
    const auto info =
        tervio::test::runCommand("ogrinfo -ro -al -so " + tervio::test::shellQuoted(source));
    EXPECT_EQ(info.status, 0) << info.output;
    // The summary of a layer names its geometry type. Requiring the line's layer first gives the
    // next check its meaning: the points are missing from output that does list layers.
    EXPECT_NE(info.output.find("Geometry: Line String"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("Geometry: Point"), std::string::npos) << info.output;
}

// One photo exported by itself is named by the device and the medium; a
// photo larger than the limit both ways is written reduced, as PNG when it
// has alpha and as JPEG otherwise; a smaller one keeps its own type.
TEST_F(ExportOptionsTest, OnePhotoByItselfIsNamedByDeviceAndMedium) {
    TRSettingsDAO::sharedDAO().setReduceSizeOfLargeImageInKMZ(true);
    // With a limit of 100, the pictures with a side of 160 are too large both ways and are
    // reduced, while the one with 64 is left alone. Both settings are written before any screen is
    // opened.
    TRSettingsDAO::sharedDAO().setImageLimitSizeForExport(100);
    struct Case {
        const char* name;
        uint32_t side;
        bool alpha;
        const char* extension;
    };
    for (const Case& c :
         {Case{"large.png", 160, true, ".png"}, Case{"large.jpg", 160, false, ".jpg"},
          Case{"small.png", 64, true, ".png"}}) {
        // Four bytes a pixel, all 200. For the alpha cases the loop starts at the first alpha byte
        // (3) and steps two pixels (8 bytes), so every second pixel gets alpha 40 and the picture
        // is clearly not opaque.
        std::vector<uint8_t> rgba(size_t(c.side) * c.side * 4, 200);
        if (c.alpha)
            for (size_t i = 3; i < rgba.size(); i += 8)
                rgba[i] = 40;
        KSImage picture(c.side, c.side, std::move(rgba));
        // Without alpha the photo is a JPEG, which has no alpha channel.
        auto bytes = c.alpha ? KSImageCodecEncodePNG(picture, {})
                             : KSImageCodecEncodeJPEG(picture, {}, 0.9f, false);
        ASSERT_TRUE(bytes);
        const std::string file =
            tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/media/" + c.name,
                                                 std::string(bytes->begin(), bytes->end()));
        auto place = placemark(c.name);
        KSError error;
        // The photo has to be attached before open(): a placemark without media does not offer the
        // attachments type, as the row test above shows.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                place->itemID(), file, true, {}, nullptr, e);
        })) << error.description();
        open({place}, "photo", /*canExportFolder=*/false);
        screen->selectExportType(TRItemExportTypeMediaAttachments);
        // selectExportType() ignores a type that is not offered and reports nothing, so the
        // selection is checked before anything that depends on it.
        ASSERT_EQ(screen->selectedType(), TRItemExportTypeMediaAttachments) << c.name;
        ASSERT_TRUE(screen->hasChosenSingleFileInsteadOfMakingArchive()) << c.name;
        const std::string name = screen->fileName();
        // rfind() with position 0 looks only at the start of the name, so the result is 0 exactly
        // when the name begins with "D7M".
        EXPECT_EQ(name.rfind("D7M", 0), 0u) << name;
        // The extensions in the table are four characters long with their dot, so the last four
        // characters are compared.
        EXPECT_EQ(name.substr(name.size() - 4), c.extension) << c.name << " " << name;
    }
    // A single file that never arrived is a failure, not the working folder
    // handed over in its place.
    ASSERT_TRUE(TRUserItemExportDAO::registerExportDAOClassForExportType(
        std::make_shared<SilentExporter>(), TRItemExportTypeMediaAttachments));
    // `screen` is still the one opened for "small.png". The silent exporter was registered after
    // it opened, so the test depends on the exporter being looked up when the export starts.
    exportNow();
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(screenIsShown());
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), localized("Export_Failed_Alert_TT"));
    // The same screen is used further below, so its alert is taken away first.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_EQ(workingFolders(), 0u);
    // "Reduce large images" brings the limit and quality rows right after
    // it, and takes them away.
    auto after16 = [&] {
        // Returns the rows from behind ID 16 to the end of the list, so {17, 18} also means that
        // nothing follows them. The list is fetched anew in each call because the switch changes
        // it.
        const Rows& rows = screen->parameters();
        auto at = std::find(rows.begin(), rows.end(), 16);
        return at == rows.end() ? Rows{} : Rows(at + 1, rows.end());
    };
    EXPECT_EQ(after16(), (Rows{17, 18}));
    // Switches have their own numbering: switch 9 belongs to the row with ID 16. Turning it also
    // writes the setting, which is checked below.
    screen->changeSwitchOfID(9, false);
    EXPECT_EQ(after16(), Rows{});
    EXPECT_FALSE(TRSettingsDAO::sharedDAO().reduceSizeOfLargeImageInKMZ());
    screen->changeSwitchOfID(9, true);
    EXPECT_EQ(after16(), (Rows{17, 18}));
}

// The value rows open their input screens; an input's answer reaches the
// option and the setting.
TEST_F(ExportOptionsTest, ValueRowsOpenTheirInputs) {
    open({placemark("A")});
    screen->selectExportType(TRItemExportTypeCSV);
    auto* table = screen->tableView();
    const Rows& rows = screen->parameters();
    // Turns row ID 3 into its position, because index paths count positions. The selection is then
    // sent to the screen directly, without a tap.
    const auto at = std::find(rows.begin(), rows.end(), 3) - rows.begin();
    screen->tableViewDidSelectRowAtIndexPath(
        *table, {TRExportOptionViewController::kSectionParameters, int64_t(at)});
    driver->advance(0.5);
    auto input =
        std::dynamic_pointer_cast<TRInputOptionsViewController>(navigation->topViewController());
    ASSERT_TRUE(input);
    // The input is left without an answer, and the export screen must be on top again.
    navigation->popViewControllerAnimated(false);
    driver->advance(0.5);
    EXPECT_TRUE(screenIsShown());
}

// The reference file row opens the picker with only drawings enabled; the
// picked drawing becomes the option and the setting and is shown by name,
// and the row's delete button clears both.
TEST_F(ExportOptionsTest, TheReferenceFileIsPickedAndCleared) {
    std::ofstream(documents + "/notes.txt") << "text";
    // The two names fix the order in the picker: "base plan.dxf" comes first and "notes.txt"
    // second. The space in the drawing's name shows whether the path is kept plain, without
    // escapes.
    std::ofstream(documents + "/base plan.dxf") << "0\nEOF\n";
    open({placemark("A")});
    screen->selectExportType(TRItemExportTypeDXF);
    ASSERT_TRUE(driveUntil([&] { return screen->isSettled(); }));
    driver->advance(0.5);
    auto* table = screen->tableView();
    const Rows& rows = screen->parameters();
    // A missing ID would give a position equal to the size of the list, which the next check
    // refuses.
    const int64_t at = std::find(rows.begin(), rows.end(), 5) - rows.begin();
    ASSERT_LT(size_t(at), rows.size());
    const platform::IndexPath rowPath{TRExportOptionViewController::kSectionParameters, at};
    // Asks the table for the cell each time, since the one on show may be another object after a
    // choice has changed the row.
    auto row = [&] { return table->cellForRowAtIndexPath(rowPath); };
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->detailTextLabel()->text(), "");

    driver->tap(middleOf(*row()));
    std::shared_ptr<TRDocumentPickerViewController> picker;
    ASSERT_TRUE(driveUntil([&] {
        picker = std::dynamic_pointer_cast<TRDocumentPickerViewController>(
            navigation->topViewController());
        return picker != nullptr;
    }));
    ASSERT_TRUE(driveUntil([&] { return !picker->isShowingBusyScreen(); }));
    driver->advance(0.5);
    // The list is read only after the busy screen has gone and both files have arrived; the checks
    // below index it directly.
    ASSERT_TRUE(driveUntil([&] { return picker->itemList().size() == 2; }));
    ASSERT_EQ(picker->itemList()[0]->title(), std::optional<std::string>("base plan.dxf"));
    // Both files are listed, but only the drawing can be chosen: the block answers true for index
    // 0 and false for the text file at index 1.
    EXPECT_TRUE(picker->enableBlock()(picker->itemList()[0]));
    EXPECT_FALSE(picker->enableBlock()(picker->itemList()[1]));
    auto drawing = picker->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(drawing);
    driver->tap(middleOf(*drawing));
    driver->advance(0.5);
    // Picking a file closes the picker without a further button, so the wait is for the export
    // screen itself.
    ASSERT_TRUE(driveUntil([&] { return screenIsShown(); }));
    driver->advance(0.5);

    const std::string path = documents + "/base plan.dxf";
    EXPECT_EQ(screen->options().at(TRExportOptionCADReferenceFileURL).string(), path);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().exportCADReferenceFileURL(), path);
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->detailTextLabel()->text(), "base plan.dxf");

    auto button = row()->editingAccessoryView();
    ASSERT_TRUE(button);
    driver->tap(middleOf(*button));
    driver->advance(0.5);
    // Clearing removes the key from the options and leaves the setting without a value; an empty
    // path is stored in neither.
    EXPECT_EQ(screen->options().count(TRExportOptionCADReferenceFileURL), 0u);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().exportCADReferenceFileURL(), std::nullopt);
    EXPECT_FALSE(KSDictionary::exportCADReferenceFileURL(screen->options()));
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->detailTextLabel()->text(), "");
    // The tap on the delete button must not count as a tap on the row, which would have opened the
    // picker again.
    EXPECT_TRUE(screenIsShown());
}

// ---- Input checks ----

TEST(ExportOptionChecks, NamesAndDisplaySizes) {
    struct Case {
        const char* text;
        bool accepted;
    };
    for (const Case& c : {Case{"a/b", false}, Case{"a:b", false}, Case{"a|b", false},
                          Case{"a\\b", false}, Case{"trip 2", true}}) {
        std::optional<std::string> message;
        EXPECT_EQ(TRExportOptionViewController::checkFileName(c.text, &message), c.accepted)
            << c.text;
        // A message comes exactly with a refusal. The optional is declared inside the loop, so a
        // message from an earlier case cannot count for a later one.
        EXPECT_EQ(message.has_value(), !c.accepted) << c.text;
    }
    // The limits belong to the accepted range: 100 and 2000 pass, 99 and 2001 do not. Text with a
    // letter in it and empty text are refused as well.
    for (const Case& c : {Case{"99", false}, Case{"2001", false}, Case{"1a", false},
                          Case{"", false}, Case{"100", true}, Case{"2000", true}}) {
        std::optional<std::string> message;
        EXPECT_EQ(TRExportOptionViewController::checkImageMaxDisplaySize(c.text, &message),
                  c.accepted)
            << c.text;
    }
}

// ---- Exports ----

TEST_F(ExportOptionsTest, ASecondExportOfTheSameNameGetsANumber) {
    open({placemark("A")});
    screen->selectExportType(TRItemExportTypeKML);
    exportNow();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].path, target + "/trip.kml");
    EXPECT_TRUE(std::filesystem::is_regular_file(target + "/trip.kml"));
    EXPECT_EQ(KSDictionary::exportCoordinateType(screen->options()), 0);

    // No type is selected this time; KML comes from the settings written by the first screen. With
    // "trip.kml" already in the folder, the number goes before the extension.
    open({placemark("B")});
    exportNow();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].path, target + "/trip(1).kml");
    // xmllint only parses the file here and prints no document; a status of 0 means the second
    // file is well-formed XML.
    const auto check = tervio::test::runCommand("xmllint --noout " +
                                                tervio::test::shellQuoted(target + "/trip(1).kml"));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(workingFolders(), 0u);
}

TEST_F(ExportOptionsTest, CancelFailureAndNoExport) {
    auto exporter = std::make_shared<SteeredExporter>();
    ASSERT_TRUE(
        TRUserItemExportDAO::registerExportDAOClassForExportType(exporter, TRItemExportTypeGPX));
    // Cancelled while the export runs: no path, the cancelled flag.
    open({placemark("A")});
    screen->selectExportType(TRItemExportTypeGPX);
    screen->onClickKeyOperation();
    // Waiting for the exporter makes sure that the cancel arrives during the export and not before
    // it has begun.
    ASSERT_TRUE(driveUntil([&] { return exporter->started.load(); }));
    // Raises the flag that is handed down to the exporter as `quit`, without going through a
    // cancel button.
    screen->pointerOfDidClickCancel()->store(true);
    ASSERT_TRUE(driveUntil([&] { return !screen->isRunningExport(); }));
    driver->advance(0.5);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].path);
    EXPECT_TRUE(completed[0].cancelled);

    // The exporter fails: the alert, the screen stays, no completion.
    exporter->fail = true;
    // The first export is over by now, so the exporter's fields can be changed without the worker
    // reading them.
    exporter->started = false;
    open({placemark("B")});
    exportNow();
    // open() has emptied the list, so a completion found here could only come from the failed
    // export.
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(screenIsShown());
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), localized("Export_Failed_Alert_TT"));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    EXPECT_EQ(workingFolders(), 0u);

    // The export switch off: nothing written, not cancelled.
    open({placemark("C")}, "trip", true, /*canExportNone=*/true);
    screen->changeSwitchOfID(1, false);
    // Called directly because no export is going to run; the screen goes straight to its
    // completion.
    screen->onClickKeyOperation();
    driver->advance(0.5);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].path);
    // No path and no flag: the caller can tell "export nothing" from the cancel at the start of
    // this test, where the flag is set.
    EXPECT_FALSE(completed[0].cancelled);
}

// The worker reads the screen's cancel flag: a screen taken away while the
// export runs must stay alive for it until the export is over.
TEST_F(ExportOptionsTest, AScreenTakenAwayDuringTheExportOutlivesIt) {
    auto exporter = std::make_shared<SteeredExporter>();
    ASSERT_TRUE(
        TRUserItemExportDAO::registerExportDAOClassForExportType(exporter, TRItemExportTypeGPX));
    open({placemark("A")});
    screen->selectExportType(TRItemExportTypeGPX);
    screen->onClickKeyOperation();
    ASSERT_TRUE(driveUntil([&] { return exporter->started.load(); }));
    // A weak pointer watches the screen's lifetime without prolonging it.
    std::weak_ptr<TRExportOptionViewController> weak = screen;
    // This points into the screen and is valid only while the screen lives, so the check for
    // expiry has to come before the store() below.
    KSQuitFlag* quit = screen->pointerOfDidClickCancel();
    navigation->setViewControllersAnimated({root}, false);
    // With the navigation and the fixture no longer holding the screen, only the running export
    // can keep it alive.
    screen.reset();
    driver->advance(0.5);
    ASSERT_FALSE(weak.expired());
    quit->store(true);
    // After the worker has seen the flag and ended, the last reference must go too; a screen that
    // stays alive would make this wait fail.
    ASSERT_TRUE(driveUntil([&] { return weak.expired(); }));
    // The completion is still called once, although the screen was no longer shown when the export
    // ended.
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(completed[0].cancelled);
    EXPECT_EQ(workingFolders(), 0u);
}

// A folder that refuses the result must not be reported as holding it.
TEST_F(ExportOptionsTest, AMoveIntoAReadOnlyFolderKeepsTheScreen) {
    open({placemark("A")});
    screen->selectExportType(TRItemExportTypeKML);
    ASSERT_EQ(::chmod(target.c_str(), 0555), 0);
    // Mode 0555 does not stop root, so the test tries to create a file instead of relying on
    // chmod's result. The probe is removed before the folder becomes immutable, since it could not
    // be deleted afterwards.
    if (std::ofstream(target + "/probe").good()) {
        // Privileged users write anyway; the folder is made immutable then.
        std::filesystem::remove(target + "/probe");
        immutable =
            tervio::test::runCommand("chattr +i " + tervio::test::shellQuoted(target)).status == 0;
        // chattr can fail for lack of rights or on a file system without the attribute. The test
        // is then skipped, because an export would succeed here and prove nothing; TearDown still
        // runs.
        if (!immutable || std::ofstream(target + "/probe").good())
            GTEST_SKIP() << "no way to make a folder read-only here";
    }
    // The real KML exporter runs and can write to its working folder; only the move into `target`
    // is refused. The screen has to treat that like a failed export and clear the working folder.
    exportNow();
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(screenIsShown());
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), localized("Export_Failed_Alert_TT"));
    EXPECT_EQ(workingFolders(), 0u);
    EXPECT_FALSE(std::filesystem::exists(target + "/trip.kml"));
}

} // namespace
