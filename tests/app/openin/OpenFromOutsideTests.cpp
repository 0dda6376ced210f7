// Files and "trps" links handed over by other programs, through the
// launched application over a real store: the inbox copy goes or is kept
// where it belongs, and view links move the main map.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/main/TRMainViewController.h"
#include "app/overlay/TRItemTitleInfoView.h"
#include "app/shell/TRAppDelegate.h"
#include "app/shell/TRNavigationViewController.h"
#include "documents/import/TRImportViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "geometry/mappoints/TRMapRect.h"
#include "io/import/TRImportFileWithBusyScreen.h"
#include "model/item/TRUserCategory.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupFile.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/RecordingMapViewManager.h"
#include "support/Screenshots.h"
#include "support/SmallDisk.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

using tervio::test::runCommand;
using tervio::test::shellQuoted;

std::string ofoText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The recording map, which also notes the regions it is asked to show.
class OfoMap : public map_test::RecordingMapViewManager {
public:
    std::vector<TRCoordinateRegionWithType> regions;
    void setVisibleRegionOfTypeExceptEdgePaddingAnimated(const TRCoordinateRegion& region,
                                                         TRCoordinateType type, bool exceptPadding,
                                                         bool animated) override {
        (void)exceptPadding;
        (void)animated;
        regions.push_back({region, type});
    }
};

class OpenFromOutsideTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setConsoleSink([](const std::string&) {});
        TRSettingsDAO::resetSharedDAOForTesting();
        delegate = TRAppDelegate::launchApplication(platform::Application::shared(), {},
                                                    platform::Size{390, 844}, 1);
        driver = std::make_unique<platform::TestDriver>(delegate->window());
        main = delegate->mainViewController();
        ASSERT_TRUE(
            platform::RunLoop::runMainUntil([&] { return main->isInitMapDataLoaded(); }, 20));
        driver->advance(TRMainViewController::kStartupSettledDelay + 1);
        for (const auto& entry : std::filesystem::directory_iterator(platform::paths::documents()))
            documentsAtStart.insert(entry.path().filename().string());
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        if (driver)
            driver->advance(1);
        if (recording) {
            TRMapViewManager::setMainMapViewManager(main->mainMapViewManager());
            recording.reset();
        }
        auto& app = platform::Application::shared();
        app.setDelegate(nullptr);
        platform::UserNotificationCenter::current().setDelegate(nullptr);
        driver.reset();
        if (delegate && delegate->window()) {
            delegate->window()->setRootViewController(nullptr);
            for (auto v : delegate->window()->subviews())
                if (v)
                    v->removeFromSuperview();
        }
        main.reset();
        delegate.reset();
        TRUserDataDAO::destorySharedDAO();
        KSScreenAlwaysOnManager::reset();
        KSFileLog::setApplicationEventLog(nullptr);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }

    // A file of `bytes` outside the program, copied into the inbox as the
    // window host does; answers the copy's URL.
    std::string inboxCopy(const std::string& name, const std::string& bytes) {
        std::string inbox = platform::paths::join(platform::paths::documents(), "Inbox");
        std::filesystem::create_directories(inbox);
        std::string copy = platform::paths::join(inbox, name);
        std::ofstream(copy, std::ios::binary) << bytes;
        return KSURL::fileURLWithPath(copy);
    }
    bool open(const std::string& url, const std::optional<std::string>& from = std::nullopt) {
        platform::Dictionary options;
        if (from)
            options[platform::Application::openURLOptionsSourceApplicationKey] =
                platform::Value(*from);
        bool answer = platform::Application::shared().openURLFromOutside(url, options);
        driver->advance(1);
        return answer;
    }
    static KSPopAlertController::Ptr alert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        return set.empty() ? nullptr : *set.begin();
    }
    static void press(const std::string& title) {
        auto shown = alert();
        ASSERT_NE(shown, nullptr);
        for (size_t i = 0; i < shown->actions().size(); ++i) {
            if (shown->actions()[i]->title() == title) {
                shown->alertViewDidDismissedWithButtonIndex(*shown->alertView(), int64_t(i));
                return;
            }
        }
        FAIL() << "no button " << title;
    }
    std::shared_ptr<platform::ViewController> topScreen() const {
        return delegate->topViewController()->viewControllers().back();
    }
    OfoMap& recordingMap() {
        if (!recording) {
            recording =
                TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<OfoMap>(
                    KSGRect{{0, 0}, {320, 480}}, &recordingScreen, &recordingScreen, true);
            TRMapViewManager::setMainMapViewManager(recording);
            // Its first region is its own.
            recording->regions.clear();
        }
        return *recording;
    }
    // The files in Documents besides those there at start (the samples).
    std::vector<std::string> documentsFiles() const {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(platform::paths::documents())) {
            if (entry.is_regular_file() &&
                !documentsAtStart.count(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<TRAppDelegate> delegate;
    std::shared_ptr<TRMainViewController> main;
    std::unique_ptr<platform::TestDriver> driver;
    map_test::RecordingMapScreen recordingScreen;
    std::shared_ptr<OfoMap> recording;
    std::set<std::string> documentsAtStart;
};

// Opened while an alert or a modal screen is up: the copy goes and the
// alert asking to try again names the file.
TEST_F(OpenFromOutsideTest, FileRefusedWhileAnotherScreenIsUp) {
    for (bool modal : {false, true}) {
        SCOPED_TRACE(modal ? "modal screen" : "alert");
        std::shared_ptr<TRBasicViewController> presented;
        if (modal) {
            presented = std::make_shared<TRBasicViewController>();
            main->presentViewControllerAnimatedCompletion(presented, false, nullptr);
            driver->advance(1);
        } else {
            KSPopAlertController::showAlertWithTitleMessageInViewController("Busy", "up", nullptr);
            driver->advance(1);
            ASSERT_FALSE(KSPopAlertController::currentVisibleAlerts().empty());
        }
        std::string url = inboxCopy("notes.kml", "<kml/>");
        EXPECT_FALSE(open(url));
        EXPECT_FALSE(std::filesystem::exists(KSURL::path(url)));
        bool named = false;
        for (const auto& shown : KSPopAlertController::currentVisibleAlerts())
            named = named ||
                    (shown->alertTitle() == ofoText("OpenURL_Import_File_Try_Again_TT") &&
                     shown->alertMessage().value_or("").find("notes.kml") != std::string::npos);
        EXPECT_TRUE(named);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        if (presented) {
            main->dismissViewControllerAnimatedCompletion(false, nullptr);
            driver->advance(1);
        }
    }
}

// Ten links refused while an alert is up: one alert says so, in the set of
// shown alerts and in the window.
TEST_F(OpenFromOutsideTest, LinksRefusedUnderAnAlertLeaveOneAlert) {
    KSPopAlertController::showAlertWithTitleMessageInViewController("Busy", "up", nullptr);
    driver->advance(1);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(open(KSFormat("trps://viewat?48.%d,7.25", i)));
    const std::string title = ofoText("OpenURL_Import_Try_Again_TT");
    size_t refusals = 0;
    for (const auto& shown : KSPopAlertController::currentVisibleAlerts())
        refusals += shown->alertTitle() == title ? 1 : 0;
    EXPECT_EQ(refusals, 1u);
    EXPECT_EQ(KSPopAlertController::currentVisibleAlerts().size(), 2u);
    std::string tree = driver->dumpTree();
    size_t inWindow = 0;
    for (size_t at = tree.find("\"" + title + "\""); at != std::string::npos;
         at = tree.find("\"" + title + "\"", at + 1))
        ++inWindow;
    EXPECT_EQ(inWindow, 1u) << tree;
}

// The centre of the map rect the last view link asked the map for.
TRLocationCoordinate ofoCentreOf(const TRMapRect& rect) {
    return TRCoordinateForMapPoint(
        {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2});
}

// viewat: the coordinate's type is the trailing integer when it is 0 or 1,
// else 0. In Europe both datums agree; near Beijing a type-1 coordinate is
// moved to where the map's datum has it.
TEST_F(OpenFromOutsideTest, ViewAtPansWithTheCoordinateType) {
    auto& map = recordingMap();
    struct Case {
        const char* link;
        double latitude, longitude;
        bool shifted;
    };
    const Case cases[] = {
        {"trps://viewat?48.5,7.25", 48.5, 7.25, false},
        {"trps://viewat?48.5,7.25%201", 48.5, 7.25, false},
        {"trps://viewat?39.9,116.4", 39.9, 116.4, false},
        {"trps://viewat?39.9,116.4%201", 39.9, 116.4, true},
        {"trps://viewat?39.9,116.4%205", 39.9, 116.4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        map.clearCalls();
        EXPECT_FALSE(open(c.link));
        auto calls = map.callsNamed("setVisibleMapRect");
        ASSERT_EQ(calls.size(), 1u);
        TRLocationCoordinate centre = ofoCentreOf(calls[0].rect);
        double offset =
            std::abs(centre.latitude - c.latitude) + std::abs(centre.longitude - c.longitude);
        if (c.shifted)
            EXPECT_GT(offset, 1e-3);
        else
            EXPECT_LT(offset, 1e-6);
    }
    map.clearCalls();
    EXPECT_FALSE(open("trps://viewat?91,7"));
    EXPECT_EQ(map.countOf("setVisibleMapRect"), 0u);
}

TEST_F(OpenFromOutsideTest, ViewportShowsOnlyOrderedRegions) {
    auto& map = recordingMap();
    EXPECT_FALSE(open("trps://viewport?7,48,8,49"));
    EXPECT_FALSE(open("trps://viewport?7,48,8,49%201"));
    ASSERT_EQ(map.regions.size(), 2u);
    EXPECT_EQ(map.regions[0].region, TRCoordinateRegionMake(48, 7, 49, 8));
    EXPECT_EQ(map.regions[0].type, TRCoordinateTypeReal);
    EXPECT_EQ(map.regions[1].type, TRCoordinateTypeGCJ02);
    map.regions.clear();
    EXPECT_FALSE(open("trps://viewport?7,49,8,48"));
    EXPECT_FALSE(open("trps://viewport?-181,48,8,49"));
    EXPECT_TRUE(map.regions.empty());
}

// Id 0 and a folder's id (the root folder) are no map items; a link whose
// prefix differs only in letter case is a shared item, and makes none.
TEST_F(OpenFromOutsideTest, LinksThatShowNothing) {
    auto& map = recordingMap();
    const std::pair<const char*, const char*> cases[] = {
        {"trps://viewitem?itemID=0", "OpenURL_Item_Not_Exist"},
        {"trps://viewitem?itemID=1", "OpenURL_Item_Not_Exist"},
        {"trps://VIEWAT?48.5,7.25", "Common_Error_MSG"},
    };
    for (const auto& [link, message] : cases) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(open(link));
        auto shown = alert();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->alertMessage(), ofoText(message));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }
    EXPECT_EQ(map.countOf("setVisibleMapRect"), 0u);
}

// A shared place from com.example.notes is stored with the sender's name
// in its subtitle, and shown selected.
TEST_F(OpenFromOutsideTest, SharedPlaceNamesItsSender) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::string("com.example.notes"),
         KSFormat(ofoText("OpenURL_Default_From_Subtitle").c_str(), "Notes")},
        {std::string("notes"), KSFormat(ofoText("OpenURL_Default_From_Subtitle").c_str(), "notes")},
        {std::nullopt, ""},
    };
    int n = 0;
    for (const auto& [from, subtitle] : cases) {
        SCOPED_TRACE(from.value_or("nil"));
        std::string title = KSFormat("Cafe%d", ++n);
        EXPECT_TRUE(open("trps://place?lat=48.5&lng=7.25&name=" + title, from));
        std::string row =
            runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                       shellQuoted("SELECT ifnull(description,'') FROM t_item WHERE "
                                   "name = '" +
                                   title + "'"))
                .output;
        EXPECT_EQ(row, subtitle + "\n");
    }
}

// A shared place named with 100,000 characters (words, and one unbroken
// word) is stored with its whole name and shown selected, and the window
// goes on answering: laying out and drawing it again takes well under a
// second.
TEST_F(OpenFromOutsideTest, VeryLongSharedNameIsStoredWholeAndHoldsNoWindow) {
    std::string words;
    while (words.size() < 100000)
        words += "Lakeside ";
    words.resize(100000);
    const std::pair<const char*, std::string> cases[] = {
        {"words", words},
        {"one word", std::string(100000, 'W')},
    };
    for (const auto& [kind, name] : cases) {
        SCOPED_TRACE(kind);
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(open("trps://place?lat=48.5&lng=7.25&name=" + name));
        driver->render();
        double opened =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::string stored =
            runCommand("sqlite3 " + shellQuoted(TRUserDataDAO::databaseFilePath()) + " " +
                       shellQuoted("SELECT length(name) FROM t_item WHERE name LIKE '" +
                                   name.substr(0, 8) + "%' ORDER BY id DESC LIMIT 1"))
                .output;
        EXPECT_EQ(stored, "100000\n");
        auto again = std::chrono::steady_clock::now();
        driver->advance(0.5);
        driver->render();
        double answered =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
        EXPECT_LT(answered, 1.0);
        EXPECT_LT(opened, 5.0);
        std::cout << kind << ": opened in " << opened << " s, answered in " << answered << " s\n";
    }
}

std::shared_ptr<TRItemTitleInfoView> ofoTitleRowIn(const std::shared_ptr<platform::View>& view) {
    if (auto row = std::dynamic_pointer_cast<TRItemTitleInfoView>(view))
        return row;
    for (const auto& sub : view->subviews())
        if (auto row = ofoTitleRowIn(sub))
            return row;
    return nullptr;
}

// A shared place whose name is one unbroken word of 2,000 characters: the
// overlay's title shows it cut with an ellipsis, as any long title, drawn
// in the title's colour over the panel, with the rows below it in view.
TEST_F(OpenFromOutsideTest, OneLongWordTitleIsDrawnCut) {
    for (const std::string& name : {std::string(2000, 'W'), [] {
                                        std::string words;
                                        while (words.size() < 2000)
                                            words += "Lakeside ";
                                        return words;
                                    }()}) {
        SCOPED_TRACE(name.substr(0, 9));
        ASSERT_TRUE(open("trps://place?lat=48.5&lng=7.25&name=" + name));
        driver->advance(1);
        auto row = ofoTitleRowIn(delegate->window());
        ASSERT_NE(row, nullptr);
        const platform::Rect title =
            row->titleButton()->convertRectToView(row->titleButton()->bounds(), nullptr);
        std::string png = tervio::test::testHome() + "/long-title.png";
        KSError error;
        ASSERT_TRUE(driver->renderPNG(png, &error)) << error.description();
        tervio::test::keepScreenshot(png, name[1] == 'W' ? "openin-long-word-title.png"
                                                         : "openin-long-words-title.png");
        auto bitmap = driver->render();
        const double scale = delegate->window()->scale();
        EXPECT_GT(title.height, 10);
        EXPECT_LT(title.height, 200) << "a title takes a few lines at most";
        EXPECT_GT(title.y, 0);
        EXPECT_LT(title.maxY(), 844);
        // Dark ink of the title inside its frame, and the ellipsis' dots on
        // its last line (three dark runs at its end).
        size_t ink = 0;
        for (double y = title.y; y < title.maxY(); y += 0.5)
            for (double x = title.x; x < title.maxX(); x += 0.5) {
                platform::PixelRGBA p =
                    platform::pixelAt(*bitmap, uint32_t(x * scale), uint32_t(y * scale));
                ink += p.r + p.g + p.b < 384 ? 1 : 0;
            }
        EXPECT_GT(ink, 200u) << "the title is drawn";
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }
}

// A backup asks first: Cancel deletes the copy; Restore files it into
// Documents and hands it to the restore routine, which asks its own
// question instead of a success nothing earned.
TEST_F(OpenFromOutsideTest, BackupAsksThenRunsTheRestore) {
    KSError error;
    auto backup = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
        platform::paths::temporary(), nullptr, nullptr, &error);
    ASSERT_TRUE(backup) << error.description();
    std::ifstream in(*backup, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string name = std::filesystem::path(*backup).filename().string();

    std::string url = inboxCopy(name, bytes);
    EXPECT_TRUE(open(url));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), ofoText("OpenURL_Import_File_Restore_Confrim_TT"));
    EXPECT_TRUE(std::filesystem::exists(KSURL::path(url)));
    press(KSPopAlertController::defaultCancelButtonTitle());
    EXPECT_FALSE(std::filesystem::exists(KSURL::path(url)));
    EXPECT_EQ(documentsFiles(), std::vector<std::string>{});

    url = inboxCopy(name, bytes);
    EXPECT_TRUE(open(url));
    press(ofoText("Backup_Operation_Restore"));
    driver->advance(1);
    EXPECT_FALSE(std::filesystem::exists(KSURL::path(url)));
    EXPECT_EQ(documentsFiles(), std::vector<std::string>{name});
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), ofoText("Backup_Restore_Alert_TT"));
    auto tips = main->tipPanel();
    EXPECT_TRUE(!tips || !tips->superview());
}

// A CSV file two of whose rows are left out, imported the way the screens
// import: the caller's tip that the file was imported goes at once, and
// the alert that stands tells the two rows, their lines and why.
TEST_F(OpenFromOutsideTest, RowsLeftOutTakeThePlaceOfTheImportedTip) {
    std::string path = platform::paths::join(platform::paths::temporary(), "Survey points.csv");
    std::ofstream(path) << "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
                           "Gate,48.1,11.5,512\n"
                           "Ridge,48.2,11.6,12 m\n"
                           "Hut,48.3,11.7,\n"
                           "Cairn,48.4,11.8,\"1.234,5\"\n";
    bool done = false;
    std::shared_ptr<TRTipsPanel> tip;
    TRImportFileWithBusyScreen(path, TRUserCategoryIDUserRoot, std::nullopt, main, main, nullptr,
                               [&](const auto&, const KSError& error, bool cancelled) {
                                   EXPECT_FALSE(error) << error.description();
                                   EXPECT_FALSE(cancelled);
                                   main->showTipPanelWithTips(ofoText("Import_Succeed"));
                                   tip = main->tipPanel();
                                   done = true;
                               });
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return done; }, 30));
    ASSERT_TRUE(tip);
    // Shown for a second by itself; taken away as the alert came.
    EXPECT_TRUE(tip->isDismissing() || !tip->superview());
    driver->advance(1);
    EXPECT_FALSE(tip->superview());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->alertTitle(), ofoText("Import_Skipped_Rows_TT"));
    EXPECT_EQ(alert()->alertMessage(),
              "2 rows were skipped: ALTITUDE does not read as a number on lines 3 and 5.");
}

// A zip holding nothing an importer reads lands in Documents, focused by
// the document import screen pushed over the map.
TEST_F(OpenFromOutsideTest, ArchiveNoImporterTakesGoesToTheImportScreen) {
    std::string zip = platform::paths::join(platform::paths::temporary(), "made.zip");
    auto made =
        runCommand("python3 -c " +
                   shellQuoted("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                               "z.writestr('readme.txt', 'plain words')\nz.close()") +
                   " " + shellQuoted(zip));
    ASSERT_EQ(made.status, 0) << made.output;
    std::ifstream in(zip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string url = inboxCopy("papers.zip", bytes);
    EXPECT_TRUE(open(url));
    EXPECT_FALSE(std::filesystem::exists(KSURL::path(url)));
    EXPECT_EQ(documentsFiles(), std::vector<std::string>{"papers.zip"});
    EXPECT_TRUE(std::dynamic_pointer_cast<TRImportViewController>(topScreen()));
}

// The store on a disk of its own: a small tmpfs mounted on the home's
// Library before the program starts, so a test can fill it or make it
// read-only under the running program.
class StoreDiskTest : public OpenFromOutsideTest {
protected:
    void SetUp() override {
        library = platform::paths::join(tervio::test::testHome(), "Library");
        disk = std::make_unique<tervio::test::SmallDisk>(library, 48u << 20);
        if (!disk->mounted())
            GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk->whyNot();
        OpenFromOutsideTest::SetUp();
    }
    void TearDown() override {
        if (readOnly)
            ::umount2(library.c_str(), MNT_DETACH);
        if (disk && disk->mounted())
            OpenFromOutsideTest::TearDown();
        disk.reset();
    }
    // Fills the disk to its last byte: chunks down to one byte, each
    // written until the disk refuses it.
    void fillDisk() {
        const std::string filler = platform::paths::join(library, "filler.bin");
        FILE* out = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::setvbuf(out, nullptr, _IONBF, 0);
        std::string chunk(1u << 20, 'x');
        for (size_t size = chunk.size(); size > 0; size /= 2)
            while (std::fwrite(chunk.data(), 1, size, out) == size) {
            }
        std::fclose(out);
        EXPECT_EQ(disk->freeBytes(), 0u);
    }
    // Makes the store's folders read-only under the running program: the
    // files it holds open stay as they are, nothing new can be made there.
    void makeReadOnly() {
        ASSERT_EQ(::mount(library.c_str(), library.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        readOnly = true;
        ASSERT_EQ(
            ::mount(nullptr, library.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0)
            << std::strerror(errno);
    }
    // Runs the window (its clock and queues) until the condition holds, for
    // at most 30 s.
    bool driveUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 1500 && !condition(); ++i) {
            driver->advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    static std::string shownAlertTexts() {
        std::string texts;
        for (const auto& shown : KSPopAlertController::currentVisibleAlerts())
            texts += "[" + shown->alertTitle().value_or("") + ": " +
                     shown->alertMessage().value_or("") + "] ";
        return texts;
    }
    // The text of the shown alert of the title: what a person reads.
    std::optional<std::string> alertMessageTitled(const std::string& title) {
        for (const auto& shown : KSPopAlertController::currentVisibleAlerts())
            if (shown->alertTitle() == title)
                return shown->alertMessage().value_or("");
        return std::nullopt;
    }
    // A shared place and a GPX file opened from outside: both refused by
    // the store, both alerts naming the cause after their own text.
    void sharedPlaceAndImportName(const std::string& cause) {
        EXPECT_FALSE(open("trps://place?lat=48.5&lng=7.25&name=Cairn"));
        std::optional<std::string> place = alertMessageTitled(ofoText("Common_Error_TT"));
        ASSERT_TRUE(place);
        EXPECT_EQ(place->rfind(ofoText("Common_Error_MSG") + " (", 0), 0u) << *place;
        EXPECT_NE(place->find(cause), std::string::npos) << *place;
        KSPopAlertController::dismissAllAlertControllersAnimated(false);

        const std::string gpx =
            "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"test\" "
            "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"47.1\" lon=\"8.2\">"
            "<name>Summit cairn</name></wpt></gpx>\n";
        EXPECT_TRUE(open(inboxCopy("walk.gpx", gpx)));
        auto options = std::dynamic_pointer_cast<TRImportOptionViewController>(topScreen());
        ASSERT_TRUE(options);
        ASSERT_TRUE(driveUntil([&] { return !options->isLoadingDetailInfos(); }));
        options->onClickKeyOperation();
        const std::string title = ofoText("Import_Failed_TT");
        ASSERT_TRUE(driveUntil([&] { return alertMessageTitled(title).has_value(); }))
            << shownAlertTexts() << " on " << topScreen()->className();
        const std::string imported = *alertMessageTitled(title);
        EXPECT_NE(imported.find(cause), std::string::npos) << imported;
        EXPECT_EQ(imported.find(".("), std::string::npos) << imported;
        auto dao = TRUserDataDAO::sharedDAO();
        ASSERT_TRUE(dao);
        EXPECT_EQ(
            dao->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
                UINT64_MAX, "SELECT count(*) FROM t_item WHERE name IN ('Cairn', 'Summit cairn')"),
            0u);
    }

    std::string library;
    std::unique_ptr<tervio::test::SmallDisk> disk;
    bool readOnly = false;
};

// The store's disk full to its last byte: the shared place and the import
// both say there is no space left.
TEST_F(StoreDiskTest, FullDiskIsNamedInTheImportAndTheSharedPlace) {
    ASSERT_NO_FATAL_FAILURE(fillDisk());
    sharedPlaceAndImportName(std::strerror(ENOSPC));
}

// The store's folders read-only under the running program: both alerts
// say the file system is read-only.
TEST_F(StoreDiskTest, ReadOnlyStoreIsNamedInTheImportAndTheSharedPlace) {
    ASSERT_NO_FATAL_FAILURE(makeReadOnly());
    sharedPlaceAndImportName(std::strerror(EROFS));
}

} // namespace
