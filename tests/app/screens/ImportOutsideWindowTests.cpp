// The import screen live in a window ("tervio-screens --window
// import-screen"): a file in a folder outside Documents is chosen through
// the desktop's file chooser (typed into the chooser as a person does),
// copied into Documents/Inbox and imported into the store.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "documents/import/TRImportViewController.h"
#include "foundation/text/KSURLExtension.h"
#include "host/window/HostSession.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/toolbar/TRToolView.h"

#if TERVIO_HAVE_GTK_HOST
using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
#endif
using tervio::test::runCommand;
using tervio::test::shellQuoted;

namespace {

// A null target view gives the frame in the window's own coordinates, the same base as the click
// offsets passed to xdotool.
std::optional<platform::Rect> frameInWindow(const platform::View& view) {
    return view.convertRectToView(view.bounds(), nullptr);
}

// The first view under `root` (depth first) whose own text is `text` and is
// on screen.
std::shared_ptr<platform::View> viewWithText(const std::shared_ptr<platform::View>& root,
                                             const std::string& text) {
    // A hidden view ends the search for its whole subtree, so text on a screen that is loaded but
    // not showing is never matched.
    if (!root || root->isHidden())
        return nullptr;
    // The whole text must be equal, and a parent is tested before its children, so the outermost
    // match wins.
    if (root->debugText() == text)
        return root;
    for (const auto& sub : root->subviews())
        if (auto found = viewWithText(sub, text))
            return found;
    return nullptr;
}

// Matches on class and ID together: a view of another class is passed over, but its children are
// still searched.
std::shared_ptr<TRToolView> toolWithID(const std::shared_ptr<platform::View>& root, int64_t id) {
    if (!root || root->isHidden())
        return nullptr;
    if (auto tool = std::dynamic_pointer_cast<TRToolView>(root); tool && tool->viewID() == id)
        return tool;
    for (const auto& sub : root->subviews())
        if (auto found = toolWithID(sub, id))
            return found;
    return nullptr;
}

// Runs two clocks side by side: each round moves the driver's time by 0.02 and sleeps 10 ms of
// real time, which lets worker threads get on. 500 rounds make 10 seconds of driver time and at
// least 5 real ones. Running out is not reported, so the caller has to look at the result itself.
void importOutsideRun(platform::TestDriver& driver, const std::function<bool()>& until) {
    for (int i = 0; i < 500 && !until(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
}

// Where to click, found on the same screen built headless at the window's
// size: the tool menu's button, the menu's chooser entry, and the key
// button of the option screen that a chosen file opens.
struct ImportOutsidePoints {
    platform::Rect toolButton;
    platform::Rect menuEntry;
    platform::Rect importButton;
    std::string importTitle;
    // Names the step being looked for and moves on as each one is reached, so a failed run says
    // where it stopped.
    std::string missing = "the import screen";
    bool found = false;
};

// Walks the import screen up to the option screen and notes each frame on the way. The file at
// `chosen` has to be written before the call, because its path is handed to the screen here.
ImportOutsidePoints importOutsidePoints(const std::string& chosen) {
    ImportOutsidePoints points;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        // The driver lives in this inner block, so it is gone before the window, and the teardown
        // at the block's end still runs while it exists.
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("import-screen", window, driver);
        std::shared_ptr<TRImportViewController> screen;
        // The root may be a navigation controller or the screen itself; if neither leads to the
        // import screen, the steps below are skipped and `found` stays false.
        auto top = window->rootViewController();
        if (auto nav = std::dynamic_pointer_cast<platform::NavigationController>(top))
            top = nav->topViewController();
        screen = std::dynamic_pointer_cast<TRImportViewController>(top);
        auto tool = screen ? toolWithID(window, TRDocumentPickerViewController::kToolMenuToolViewID)
                           : nullptr;
        if (screen)
            points.missing = "the tool menu's button";
        if (tool) {
            points.missing = "the menu's chooser entry";
            points.toolButton = *frameInWindow(*tool);
            // The menu is opened by calling the selection handler directly, and settled before the
            // entry's frame is read so that it is the resting one.
            screen->didSelectToolView(*tool);
            driver.settle();
            // The entry is found by the same localized string the bundle supplies, not by a fixed
            // English title.
            const std::string entry = platform::Bundle::main()->localizedStringForKeyValueTable(
                "DocPicker_Outside_TT", "", "");
            if (auto cell = viewWithText(window, entry)) {
                points.missing = "the option screen's key button";
                points.menuEntry = *frameInWindow(*cell);
                // Stands in for the desktop's chooser, which the headless run does not open.
                screen->didChooseOutsideFiles({KSURL::fileURLWithPath(chosen)});
                // Another controller on top of the stack is the sign that the chosen file has been
                // taken in.
                importOutsideRun(driver, [&] {
                    return screen->navigationController() &&
                           screen->navigationController()->topViewController() != screen;
                });
                // If the wait ran out, this is still the import screen, and the details added to
                // `missing` below help to tell.
                auto options = screen->navigationController()
                                   ? screen->navigationController()->topViewController()
                                   : nullptr;
                auto basic = std::dynamic_pointer_cast<TRBasicViewController>(options);
                if (basic)
                    points.missing += " on " + basic->className();
                // With an error code, a missing Inbox gives an empty listing where the plain
                // constructor would throw.
                std::error_code ec;
                for (const auto& e : std::filesystem::directory_iterator(
                         platform::paths::join(platform::paths::documents(), "Inbox"), ec))
                    points.missing += " inbox:" + e.path().filename().string();
                if (auto shown = basic ? basic->presentedViewController() : nullptr)
                    points.missing += " presented " + shown->className();
                if (basic && basic->titleForKeyOperationButton()) {
                    points.importTitle = *basic->titleForKeyOperationButton();
                    points.missing += " titled " + points.importTitle;
                    // The button is searched by its title, and `found` is set only here, after
                    // every earlier step has worked.
                    if (auto button = viewWithText(window, points.importTitle)) {
                        points.importButton = *frameInWindow(*button);
                        points.found = true;
                    }
                }
            }
        }
        window->setRootViewController(nullptr);
        for (const auto& v : window->subviews())
            if (v)
                v->removeFromSuperview();
    }
    return points;
}

#if TERVIO_HAVE_GTK_HOST

// Aims at the centre, cut to whole pixels: x 10 and width 45 give 32.5, so 32.
std::string importOutsideClick(const std::string& window, const platform::Rect& r) {
    return KSFormat("xdotool mousemove --window %@ %d %d click 1", window, int(r.x + r.width / 2),
                    int(r.y + r.height / 2));
}

TEST(ImportOutsideWindow, AFileFromAnotherFolderIsChosenCopiedInAndImported) {
    if (runCommand("command -v Xvfb xdotool openbox import").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool, openbox and ImageMagick";
    // A folder of the person's, outside the program's Documents.
    const std::string outside = tervio::test::testHome() + "/elsewhere/field data";
    std::filesystem::create_directories(outside);
    // Folder and file name both contain a space, so the path must be quoted for the shell when it
    // is typed.
    const std::string chosen = outside + "/Hill walk.gpx";
    const std::string gpx =
        "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"test\" "
        "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"47.1\" lon=\"8.2\">"
        "<name>Summit cairn</name></wpt></gpx>\n";
    std::ofstream(chosen) << gpx;

    // Done before the program starts, so a changed layout fails here with the step's name and not
    // later as a click that misses.
    const ImportOutsidePoints points = importOutsidePoints(chosen);
    ASSERT_TRUE(points.found) << "not found: " << points.missing;

    // Declared before the program, so it is destroyed after it and the program never outlives its
    // display.
    HostDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display";
    HostProgram program(HostProgramKind::GalleryScreen, &display, {"import-screen"});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display.waitForWindow("Tervio - import-screen", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + *window).status, 0);
    // The list is read on a worker: give it a moment before the tool bar.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(display.run(importOutsideClick(*window, points.toolButton)).status, 0);
    // The menu needs time to open; an earlier click would land on whatever is still showing there.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(display.run(importOutsideClick(*window, points.menuEntry)).status, 0);
    std::optional<std::string> dialog = display.waitForWindow("Open", 60);
    ASSERT_TRUE(dialog) << display.screenshot("import-outside-no-dialog.png") << "\n"
                        << program.output();
    // The typed keys go to the window with the focus, so the chooser must be active first.
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + *dialog).status, 0);
    // Typing a path starting with "/" opens the chooser's location field.
    ASSERT_EQ(display.run("xdotool type --delay 30 " + shellQuoted(chosen)).status, 0);
    ASSERT_EQ(display.run("xdotool key Return").status, 0);

    const std::string copy = program.home() + "/Documents/Inbox/Hill walk.gpx";
    EXPECT_TRUE(hostWaitUntil([&] { return std::filesystem::exists(copy); }, 30))
        << display.screenshot("import-outside-no-copy.png") << "\n"
        << program.output();
    // The copy exists as soon as it is created, which may be before the option screen is up, hence
    // the pause before clicking its button.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + *window).status, 0);
    ASSERT_EQ(display.run(importOutsideClick(*window, points.importButton)).status, 0);
    EXPECT_TRUE(
        hostWaitUntil([&] { return program.output().find("imported: ") != std::string::npos; }, 60))
        << display.screenshot("import-outside-not-imported.png") << "\n"
        << program.output();
    display.screenshot("import-outside-done.png");

    // The item is in the gallery's store (named in its report), read by
    // python's sqlite3; the original was never touched.
    const std::string output = program.output();
    // The store's path lies between " into " (6 characters) and the line's end: with `into` at 20
    // and the newline at 50, 24 characters from 26 are taken. Without an "imported: " report both
    // searches give npos, which the assertion catches.
    const size_t into = output.find(" into ", output.find("imported: "));
    ASSERT_NE(into, std::string::npos) << output;
    const std::string store = output.substr(into + 6, output.find('\n', into) - into - 6);
    // The path goes in through stdin and so needs no quoting. An item imported twice would print
    // two names and fail the comparison.
    std::string names = tervio::test::runPython(
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.stdin.read().strip())\n"
        "print(sorted(r[0] for r in c.execute(\"SELECT name FROM t_item WHERE name = 'Summit "
        "cairn'\")))\n",
        store);
    EXPECT_EQ(names, "['Summit cairn']\n");
    // Compared byte for byte with what was written at the start.
    std::ifstream original(chosen);
    std::string kept((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, gpx);
    program.sendSignal(SIGTERM);
    program.waitForExit(30);
}

#endif

} // namespace
