// "tervio-screens --window NAME": a gallery screen live in a desktop window,
// typed into on a private X display; and the refusals without a display
// (of the live gallery's "--live" too).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/image/KSImageCodec.h"
#include "platform/Format.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

std::string screensWindowProgram() {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    return (std::filesystem::path(program ? program : "").parent_path() / "tervio-screens")
        .string();
}

bool screensWindowWaitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct ScreensWindowRefusal {
    std::string arguments;
    std::string message;
};

TEST(ScreensWindow, WithoutADisplayOrAScreenItSaysSoAndEnds2) {
    const std::string program = shellQuoted(screensWindowProgram());
    const std::string err = testHome() + "/window-err.txt";
    for (const ScreensWindowRefusal& c :
         {ScreensWindowRefusal{"--window input-form", "cannot show a window"},
          ScreensWindowRefusal{"--window no-such-screen", "no screen named \"no-such-screen\""},
          ScreensWindowRefusal{"--window input-form --out x", "usage: tervio-screens"},
          ScreensWindowRefusal{"--window input-form --dump-tree tree.txt", "cannot show a window"},
          ScreensWindowRefusal{"--live --dump-tree tree.txt", "cannot show a window"},
          ScreensWindowRefusal{"--live --out x", "usage: tervio-screens"},
          ScreensWindowRefusal{"--dump-tree tree.txt input-form --out x",
                               "usage: tervio-screens"}}) {
        SCOPED_TRACE(c.arguments);
        auto run =
            runCommand("env -u DISPLAY -u WAYLAND_DISPLAY TERVIO_HOME=" + shellQuoted(testHome()) +
                       " timeout 60 " + program + " " + c.arguments + " > /dev/null 2>" +
                       shellQuoted(err) + "; exit $?");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(readFile(err).find(c.message), std::string::npos) << readFile(err);
    }
}

#if TERVIO_HAVE_GTK_HOST

// A private X display (Xvfb through `xvfb-run -a`, with a window manager)
// in a process group of its own, for this program's window tests; every
// command on it is limited to 20 s, and everything on it ends with it.
class ScreensWindowDisplay {
public:
    ScreensWindowDisplay() {
        const std::string names = testHome() + "/display";
        const std::string group = testHome() + "/display.pid";
        const std::string script = writeFileMakingFolders(
            testHome() + "/display.sh",
            KSFormat("echo $$ > %@\n"
                     "exec xvfb-run -a -s '-screen 0 1024x1024x24 -nolisten tcp' sh -c '"
                     "echo \"$DISPLAY $XAUTHORITY\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && "
                     "{ openbox & } && exec sleep 300' %@\n",
                     shellQuoted(group), shellQuoted(names)));
        runCommand("setsid sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null &");
        screensWindowWaitUntil([&] { return !readFile(names).empty(); }, 20);
        std::istringstream words(readFile(names));
        words >> display_ >> authority_;
        group_ = std::atoi(readFile(group).c_str());
    }
    ~ScreensWindowDisplay() {
        stopProgram();
        if (group_ <= 0)
            return;
        kill(-group_, SIGTERM);
        if (!screensWindowWaitUntil([&] { return kill(-group_, 0) != 0; }, 5))
            kill(-group_, SIGKILL);
    }
    bool isReady() const { return !display_.empty() && group_ > 0; }

    tervio::test::CommandResult run(const std::string& command) const {
        return runCommand("DISPLAY=" + display_ + " XAUTHORITY=" + shellQuoted(authority_) +
                          " timeout 20 " + command + " 2>&1");
    }

    // Starts "tervio-screens --window NAME"; its output goes to `log`.
    // Answers the window's id, empty when it did not show.
    std::string startScreen(const std::string& name, const std::string& log) {
        const std::string home = testHome();
        const std::string pid = home + "/screens.pid";
        // Sanitized GTK keeps much of what it allocates to the end.
        const std::string script = writeFileMakingFolders(
            home + "/screens.sh",
            KSFormat("DISPLAY=%@ XAUTHORITY=%@ TERVIO_HOME=%@ GSK_RENDERER=cairo NO_AT_BRIDGE=1 "
                     "GTK_A11Y=none "
                     "ASAN_OPTIONS=detect_leaks=0 timeout 120 %@ --window %@ > %@ 2>&1 "
                     "< /dev/null &\necho $! > %@\n",
                     display_, shellQuoted(authority_), shellQuoted(home),
                     shellQuoted(screensWindowProgram()), shellQuoted(name), shellQuoted(log),
                     shellQuoted(pid)));
        runCommand("sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null");
        screensWindowWaitUntil([&] { return !readFile(pid).empty(); }, 10);
        program_ = std::atoi(readFile(pid).c_str());
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto found =
                run("xdotool search --sync --name " + shellQuoted("^Tervio - " + name + "$"));
            if (found.status == 0)
                return found.output.substr(0, found.output.find('\n'));
        }
        return "";
    }
    void stopProgram() {
        if (program_ > 0)
            kill(program_, SIGTERM);
        program_ = -1;
    }

private:
    std::string display_;
    std::string authority_;
    pid_t group_ = -1;
    pid_t program_ = -1;
};

// The window tests of this program share one private display, made by the
// first that needs it and ended after the last.
class ScreensWindowLive : public ::testing::Test {
protected:
    void SetUp() override {
        if (runCommand("command -v xvfb-run xdotool openbox").status != 0)
            GTEST_SKIP() << "needs xvfb-run, xdotool and openbox";
        if (!shared_)
            shared_ = new ScreensWindowDisplay;
        ASSERT_TRUE(shared_->isReady()) << "no private display";
    }
    void TearDown() override {
        if (shared_)
            shared_->stopProgram();
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    static ScreensWindowDisplay& display() { return *shared_; }

private:
    static inline ScreensWindowDisplay* shared_ = nullptr;
};

// Typed through the desktop's keyboard and input method, committed with
// Return: the text input screen's completion gets the text as typed.
TEST_F(ScreensWindowLive, TypedTextAndReturnReachTheTextInputsCompletion) {
    ScreensWindowDisplay& display = this->display();
    const std::string log = testHome() + "/screens.log";
    std::string window = display.startScreen("input-text-expression", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    // The screen focuses its field on appearing; its expression is
    // replaced by what is typed.
    ASSERT_EQ(display.run("xdotool key ctrl+a").status, 0);
    // Letters the layout lacks: xdotool binds each to a spare key for a
    // moment, and the key is read as it was bound when pressed.
    ASSERT_EQ(display.run("xdotool type --delay 80 " + shellQuoted("Grüße")).status, 0);
    ASSERT_EQ(display.run("xdotool key Return").status, 0);
    EXPECT_TRUE(screensWindowWaitUntil(
        [&] { return readFile(log).find("completion: Grüße\n") != std::string::npos; }, 30))
        << readFile(log);
    display.stopProgram();
}

// The note page live: WebKit draws it into the window, its green block
// (120 x 80 CSS pixels under the title and the first lines) where the page
// puts it, white beside it.
TEST_F(ScreensWindowLive, NotePageIsDrawnLiveInTheWindow) {
    ScreensWindowDisplay& display = this->display();
    const std::string log = testHome() + "/web-note.log";
    std::string window = display.startScreen("web-note", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    const std::string shot = testHome() + "/web-note-live.png";
    auto colourAt = [&](uint32_t x, uint32_t y) {
        auto image = KSImageCodecDecodeFile(shot, {}, nullptr);
        if (!image || x >= image->pixelWidth() || y >= image->pixelHeight())
            return std::string("none");
        const uint8_t* p = image->pixelAt(x, y);
        return KSFormat("%d,%d,%d", int(p[0]), int(p[1]), int(p[2]));
    };
    // The page loads and draws in WebKit's own processes: look until it shows.
    EXPECT_TRUE(screensWindowWaitUntil(
        [&] {
            return display.run("import -window " + window + " " + shellQuoted(shot)).status == 0 &&
                   colourAt(72, 183) == "30,150,90";
        },
        60))
        << colourAt(72, 183) << "\n"
        << readFile(log);
    EXPECT_EQ(colourAt(250, 183), "255,255,255");
    display.stopProgram();
}

// Where the category picker's report puts a row: the window point of its
// node or of its title, after the given report count of "rows end".
bool screensWindowRowPoint(const std::string& log, const std::string& title, size_t report,
                           bool node, int* x, int* y) {
    std::istringstream lines(log);
    std::string line;
    size_t reports = 0;
    const std::string prefix = "row " + title + " node ";
    while (std::getline(lines, line)) {
        if (line == "rows end" && ++reports > report)
            return false;
        if (reports != report || line.rfind(prefix, 0) != 0)
            continue;
        int nx = 0, ny = 0, tx = 0, ty = 0;
        if (std::sscanf(line.c_str() + prefix.size(), "%d,%d title %d,%d", &nx, &ny, &tx, &ty) != 4)
            return false;
        *x = node ? nx : tx;
        *y = node ? ny : ty;
        return true;
    }
    return false;
}

size_t screensWindowCount(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The category picker moving "North field": a click on that greyed folder's
// node inserts its sub-folder's row, a click on its title shows why it
// cannot be picked.
TEST_F(ScreensWindowLive, CategoryPickerOpensAFolderAndExplainsAGreyedOne) {
    ScreensWindowDisplay& display = this->display();
    const std::string log = testHome() + "/picker.log";
    std::string window = display.startScreen("picker-category", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] { return screensWindowCount(readFile(log), "rows end\n") >= 1; }, 30))
        << readFile(log);
    std::string first = readFile(log);
    EXPECT_EQ(first.find("text=\"Wells\""), std::string::npos) << first;
    int x = 0, y = 0;
    ASSERT_TRUE(screensWindowRowPoint(first, "North field", 0, true, &x, &y)) << first;
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    ASSERT_EQ(
        display.run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window, x, y))
            .status,
        0);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] { return screensWindowCount(readFile(log), "rows end\n") >= 2; }, 30))
        << readFile(log);
    std::string opened = readFile(log).substr(first.size());
    EXPECT_NE(opened.find("text=\"Wells\""), std::string::npos) << opened;
    EXPECT_NE(opened.find("row Wells node"), std::string::npos) << opened;

    ASSERT_TRUE(screensWindowRowPoint(readFile(log), "North field", 1, false, &x, &y))
        << readFile(log);
    ASSERT_EQ(
        display.run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window, x, y))
            .status,
        0);
    EXPECT_TRUE(screensWindowWaitUntil(
        [&] { return readFile(log).find("alert: ") != std::string::npos; }, 30))
        << readFile(log);
    EXPECT_EQ(readFile(log).find("picked: "), std::string::npos) << readFile(log);
    display.stopProgram();
}

// The document list over the home's Documents folder: a click on a folder's
// row lists that folder, and a file copied into it then appears.
TEST_F(ScreensWindowLive, DocumentListOpensAFolderAndShowsANewFile) {
    ScreensWindowDisplay& display = this->display();
    const std::string log = testHome() + "/documents.log";
    std::string window = display.startScreen("documents-local", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] {
            return readFile(log).find("row Trails at ") != std::string::npos &&
                   screensWindowCount(readFile(log), "rows end\n") >= 1;
        },
        30))
        << readFile(log);
    const std::string first = readFile(log);
    int x = 0, y = 0;
    const size_t at = first.find("row Trails at ");
    ASSERT_EQ(std::sscanf(first.c_str() + at + 14, "%d,%d", &x, &y), 2) << first;
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    ASSERT_EQ(
        display.run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window, x, y))
            .status,
        0);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] { return readFile(log).find("row Lake shore.kml at ") != std::string::npos; }, 30))
        << readFile(log);
    const std::string opened = readFile(log).substr(first.size());
    EXPECT_NE(opened.find("text=\"Lake shore.kml\""), std::string::npos) << opened;

    writeFileMakingFolders(testHome() + "/Documents/Trails/New survey.kml", "<kml/>");
    EXPECT_TRUE(screensWindowWaitUntil(
        [&] { return readFile(log).find("row New survey.kml at ") != std::string::npos; }, 30))
        << readFile(log);
    display.stopProgram();
}

// The item browser over the gallery's store: a click on a folder's row lists
// the folder's rows.
TEST_F(ScreensWindowLive, ItemBrowserOpensAFolder) {
    ScreensWindowDisplay& display = this->display();
    const std::string log = testHome() + "/browser.log";
    std::string window = display.startScreen("browser", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] {
            return readFile(log).find("row Field trip 2026 at ") != std::string::npos &&
                   screensWindowCount(readFile(log), "rows end\n") >= 1;
        },
        30))
        << readFile(log);
    const std::string first = readFile(log);
    EXPECT_EQ(first.find("text=\"Tithe barn\""), std::string::npos) << first;
    int x = 0, y = 0;
    const size_t at = first.find("row Field trip 2026 at ");
    ASSERT_EQ(std::sscanf(first.c_str() + at + 23, "%d,%d", &x, &y), 2) << first;
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    ASSERT_EQ(
        display.run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window, x, y))
            .status,
        0);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] {
            return readFile(log).find("row Tithe barn at ") != std::string::npos &&
                   screensWindowCount(readFile(log), "rows end\n") >= 2;
        },
        30))
        << readFile(log);
    const std::string opened = readFile(log).substr(first.size());
    for (const char* title : {"Titan well", "Tithe barn", "Old oak stump"})
        EXPECT_NE(opened.find(KSFormat("text=\"%@\"", std::string(title))), std::string::npos)
            << title << "\n"
            << opened;
    EXPECT_EQ(opened.find("row Camp at "), std::string::npos) << opened;
    display.stopProgram();
}

// The item browser's search tab: a click on the tab and "Tit" typed list
// only the items whose titles hold it.
TEST_F(ScreensWindowLive, ItemBrowserSearchListsMatchingItems) {
    ScreensWindowDisplay& display = this->display();
    const std::string log = testHome() + "/browser-search.log";
    // A window of the same name an earlier test closed may still be going.
    screensWindowWaitUntil(
        [&] { return display.run("xdotool search --name '^Tervio - browser$'").status != 0; }, 10);
    std::string window = display.startScreen("browser", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] {
            return readFile(log).find("tab search at ") != std::string::npos &&
                   screensWindowCount(readFile(log), "rows end\n") >= 1;
        },
        30))
        << readFile(log);
    const std::string first = readFile(log);
    int x = 0, y = 0;
    const size_t at = first.find("tab search at ");
    ASSERT_EQ(std::sscanf(first.c_str() + at + 14, "%d,%d", &x, &y), 2) << first;
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    ASSERT_EQ(
        display.run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window, x, y))
            .status,
        0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_EQ(display.run("xdotool type --delay 150 Tit").status, 0);
    // The last report after the typing lists the two matches and nothing else.
    auto lastReport = [&] {
        const std::string text = readFile(log);
        const size_t end = text.rfind("rows end\n");
        if (end == std::string::npos)
            return std::string();
        const size_t start = text.rfind("rows end\n", end == 0 ? 0 : end - 1);
        return text.substr(start == std::string::npos ? 0 : start,
                           end - (start == std::string::npos ? 0 : start));
    };
    EXPECT_TRUE(screensWindowWaitUntil(
        [&] {
            const std::string report = lastReport();
            return report.find("row Titan well at ") != std::string::npos &&
                   report.find("row Tithe barn at ") != std::string::npos &&
                   report.find("row Camp at ") == std::string::npos &&
                   report.find("row Old oak stump at ") == std::string::npos &&
                   report.find("row Field trip 2026 at ") == std::string::npos;
        },
        30))
        << readFile(log);
    display.stopProgram();
}

// The reports of the placemark's detail screen, one each time its tool bar
// settled, each ending with "tools end".
std::vector<std::string> screensWindowToolsReports(const std::string& log) {
    std::vector<std::string> reports;
    size_t start = 0;
    for (size_t end = log.find("tools end\n"); end != std::string::npos;
         end = log.find("tools end\n", start)) {
        reports.push_back(log.substr(start, end - start));
        start = end + 10;
    }
    return reports;
}

std::string screensWindowLastToolsReport(const std::string& log) {
    auto reports = screensWindowToolsReports(log);
    return reports.empty() ? "" : reports.back();
}

// A click on Edit in the placemark's detail screen turns it into edit mode
// live: the tool bar rebuilds with Delete and Done (20 and 28), its tree
// names them, and the header turns from the dark viewing bar to the
// editing colour.
TEST_F(ScreensWindowLive, DetailPlacemarkClickOnEditBringsDeleteAndDone) {
    ScreensWindowDisplay& display = this->display();
    const std::string log = testHome() + "/detail-placemark.log";
    std::string window = display.startScreen("detail-placemark", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] { return !screensWindowLastToolsReport(readFile(log)).empty(); }, 30))
        << readFile(log);
    const std::string viewing = readFile(log);
    EXPECT_NE(screensWindowLastToolsReport(viewing).find("tools 70 36 62 66 24\n"),
              std::string::npos)
        << viewing;
    int x = 0, y = 0;
    const size_t at = viewing.rfind("tool 24 at ");
    ASSERT_NE(at, std::string::npos) << viewing;
    ASSERT_EQ(std::sscanf(viewing.c_str() + at + 11, "%d,%d", &x, &y), 2) << viewing;

    const std::string before = testHome() + "/detail-placemark-view.png";
    const std::string after = testHome() + "/detail-placemark-edit.png";
    auto colourAt = [](const std::string& shot, uint32_t px, uint32_t py) {
        auto image = KSImageCodecDecodeFile(shot, {}, nullptr);
        if (!image || px >= image->pixelWidth() || py >= image->pixelHeight())
            return std::string("none");
        const uint8_t* p = image->pixelAt(px, py);
        return KSFormat("%d,%d,%d", int(p[0]), int(p[1]), int(p[2]));
    };
    ASSERT_EQ(display.run("import -window " + window + " " + shellQuoted(before)).status, 0);
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    ASSERT_EQ(
        display.run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window, x, y))
            .status,
        0);
    ASSERT_TRUE(screensWindowWaitUntil(
        [&] {
            return screensWindowLastToolsReport(readFile(log)).find("editing yes\n") !=
                   std::string::npos;
        },
        30))
        << readFile(log);
    const std::string editing = screensWindowLastToolsReport(readFile(log));
    EXPECT_NE(editing.find("tools 70 20 28\n"), std::string::npos) << editing;
    EXPECT_NE(editing.find("text=\"Delete\""), std::string::npos) << editing;
    EXPECT_NE(editing.find("text=\"Done\""), std::string::npos) << editing;
    EXPECT_EQ(editing.find("text=\"Edit\""), std::string::npos) << editing;
    // The header's middle, a few points under the window's top.
    EXPECT_TRUE(screensWindowWaitUntil(
        [&] {
            return display.run("import -window " + window + " " + shellQuoted(after)).status == 0 &&
                   colourAt(after, 195, 4) != colourAt(before, 195, 4);
        },
        30))
        << colourAt(before, 195, 4) << " " << colourAt(after, 195, 4);
    tervio::test::keepScreenshot(before, "detail-placemark-window-view.png");
    tervio::test::keepScreenshot(after, "detail-placemark-window-edit.png");
    display.stopProgram();
}

#endif

} // namespace
