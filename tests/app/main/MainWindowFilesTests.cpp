// The program's documents screen in its own window: More > Files, the tool
// menu's "Open a File from Another Folder", a GPX file of a folder outside
// the program typed into the desktop's chooser as a person does. The file
// is copied into Documents/Inbox, listed there, goes to the import options
// and, continued, into the store.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::shellQuoted;

namespace {

constexpr double kMwfSeconds = 60;

std::string mwfText(const char* key) {
    return "text=\"" + platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "") +
           "\"";
}

// A menu still fading in or out (its own alpha part-way).
bool mwfMenuFading(const std::string& dump) {
    for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find("TRShadowMenu (") != std::string::npos &&
            v.line.find(" alpha=0.") != std::string::npos)
            return true;
    return false;
}

class MainWindowFiles : public tervio::test::MainWindowTest {
protected:
    // Clicks the last shown view holding `text` (what was pushed or shown
    // last lies over the rest) until `done` holds; a menu still fading in
    // takes no click yet, so a click that changed nothing within a few
    // seconds is made again.
    void clickUntil(HostProgram& program, const std::string& window, const std::string& text,
                    const std::function<bool()>& done) {
        clickFoundUntil(
            program, window, text,
            [&](const std::string& dump) { return tervio::test::lastFrameWithText(dump, text); },
            done);
    }
    // The same with the view found in the dump by `find`.
    using Finder = std::function<std::optional<std::vector<double>>(const std::string& dump)>;
    void clickFoundUntil(HostProgram& program, const std::string& window, const std::string& text,
                         const Finder& find, const std::function<bool()>& done) {
        bool reached = hostWaitUntil(
            [&] {
                if (done())
                    return true;
                const std::string dump = program.dump();
                auto frame = find(dump);
                const bool menuFading = mwfMenuFading(dump);
                if (!frame || menuFading)
                    return false;
                display_->run(KSFormat("xdotool mousemove --window %@ %d %d sleep 0.3 click 1",
                                       window, int((*frame)[0] + (*frame)[2] / 2),
                                       int((*frame)[1] + (*frame)[3] / 2)));
                return hostWaitUntil(done, 6);
            },
            kMwfSeconds);
        ASSERT_TRUE(reached) << text << "\n" << program.dump();
    }
    bool dumpHas(HostProgram& program, const std::string& text) {
        return program.dump().find(text) != std::string::npos;
    }
};

TEST_F(MainWindowFiles, AFileFromAnotherFolderIsImportedFromTheDocumentsScreen) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    // A folder of the person's, outside the program's Documents.
    const std::string outside = tervio::test::testHome() + "/elsewhere/field data";
    std::filesystem::create_directories(outside);
    const std::string chosen = outside + "/Hill walk.gpx";
    const std::string gpx =
        "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"test\" "
        "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"47.1\" lon=\"8.2\">"
        "<name>Summit cairn</name></wpt></gpx>\n";
    std::ofstream(chosen) << gpx;

    HostProgram program(HostProgramKind::Program, display_, {});
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwfSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(hostWaitUntil([&] { return dumpHas(program, "text=\"id=2 mode="); }, kMwfSeconds))
        << program.dump();

    // The item browser, its More menu, and the documents screen.
    clickUntil(program, *window, "text=\"id=2 mode=", [&] {
        return dumpHas(program, "controller: TRUserItemViewController");
    });
    clickUntil(program, *window, mwfText("more"),
               [&] { return dumpHas(program, mwfText("DataManage_File_TT")); });
    clickUntil(program, *window, mwfText("DataManage_File_TT"),
               [&] { return dumpHas(program, "controller: TRImportViewController"); });
    // Its tool menu and the desktop's chooser.
    const std::string entry = mwfText("DocPicker_Outside_TT");
    // The tool bar's buttons show their images only: back, the tool menu,
    // refresh, in this order.
    auto toolMenuButton = [](const std::string& dump) -> std::optional<std::vector<double>> {
        std::vector<std::vector<double>> tools;
        for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump)) {
            if (v.line.find("TRToolViewContainer (") != std::string::npos)
                tools.clear();
            else if (v.line.find("TRButtonToolView (") != std::string::npos && v.shown)
                tools.push_back({v.x, v.y, v.width, v.height});
        }
        if (tools.size() != 3)
            return std::nullopt;
        return tools[1];
    };
    clickFoundUntil(program, *window, "the tool menu's button", toolMenuButton,
                    [&] { return dumpHas(program, entry); });
    std::optional<std::string> dialog;
    clickUntil(program, *window, entry, [&] {
        dialog = display_->waitForWindow("Open", 1);
        return dialog.has_value();
    });
    ASSERT_TRUE(dialog) << display_->screenshot("main-window-files-no-dialog");
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *dialog).status, 0);
    // Typing a path starting with "/" opens the chooser's location field.
    ASSERT_EQ(display_->run("xdotool type --delay 30 " + shellQuoted(chosen)).status, 0);
    ASSERT_EQ(display_->run("xdotool key Return").status, 0);

    // The copy in the inbox, listed there, and the import options over it.
    const std::string copy = program.home() + "/Documents/Inbox/Hill walk.gpx";
    ASSERT_TRUE(hostWaitUntil(
        [&] { return dumpHas(program, "controller: TRImportOptionViewController"); }, kMwfSeconds))
        << display_->screenshot("main-window-files-no-options") << "\n"
        << program.dump() << "\n"
        << program.output();
    EXPECT_TRUE(std::filesystem::exists(copy));
    display_->screenshot("main-window-files-options");
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *window).status, 0);
    clickUntil(program, *window, mwfText("Continue"),
               [&] { return !dumpHas(program, "controller: TRImportOptionViewController"); });
    // Back on the documents screen: the import's tip over the inbox's row
    // of the file.
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            const std::string dump = program.dump();
            return dump.find(mwfText("Import_Succeed")) != std::string::npos &&
                   tervio::test::lastFrameWithText(dump, "text=\"Hill walk.gpx\"").has_value();
        },
        kMwfSeconds))
        << program.dump();
    // As a person sees it: the row's GPX icon drawn in its orange left of
    // the file's name, once the screen has slid in and stands still.
    const auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    const auto shown =
        tervio::test::stillScreenshot(*display_, program, "main-window-files-imported");
    ASSERT_TRUE(shown) << program.dump();
    const std::string shot = *shown;
    const auto name = tervio::test::lastFrameWithText(program.dump(), "text=\"Hill walk.gpx\"");
    ASSERT_TRUE(name) << program.dump();
    int orange = 0;
    for (int dx = 12; dx <= 40; dx += 4)
        for (int dy = 0; dy <= 24; dy += 4) {
            const tervio::test::HostPixel p = tervio::test::hostPixelAt(
                shot, origin->first + int((*name)[0]) - dx, origin->second + int((*name)[1]) + dy);
            orange += p.r > p.g + 40 && p.g > p.b + 20 ? 1 : 0;
        }
    EXPECT_GT(orange, 0) << shot;

    // The item is in the program's store, read by python's sqlite3; the
    // original was never touched.
    std::string store = TRUserDataDAO::databaseFilePath();
    store.replace(0, tervio::test::testHome().size(), program.home());
    EXPECT_EQ(tervio::test::runPython("import sqlite3, sys\n"
                                      "c = sqlite3.connect(sys.stdin.read().strip())\n"
                                      "print([r[0] for r in c.execute(\"SELECT name FROM t_item "
                                      "WHERE name = 'Summit cairn'\")])\n",
                                      store),
              "['Summit cairn']\n");
    std::ifstream original(chosen);
    std::string kept((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, gpx);
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwfSeconds), 0) << program.output();
}

} // namespace

#endif
