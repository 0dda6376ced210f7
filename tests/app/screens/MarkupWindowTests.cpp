// The markup editor live in a window ("tervio-screens --window
// markup-editor"): a box added from the shape menu and saved by clicks on a
// private X display changes the temporary copy of the photo and leaves its
// unmarked origin beside it.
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

#include "app/screens/TRScreenGallery.h"
#include "foundation/image/KSImageCodec.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "platform/Format.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/shadow/KSShadowMenu.h"

using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

bool markupWindowWaitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

platform::View* markupWindowFind(platform::View& view, const std::string& name) {
    if (view.className() == name)
        return &view;
    for (const auto& sub : view.subviews())
        if (auto* found = markupWindowFind(*sub, name))
            return found;
    return nullptr;
}

// Where the clicks go, read from the same screen built headless at the
// window's size and scale and clicked the same way: the add button, the
// menu's box row, the save button once the box is in; and the new box's left edge, halfway down, in
// canvas points with the canvas width.
struct MarkupWindowPoints {
    platform::Point add, boxRow, save;
    double edgeX = 0, edgeY = 0, canvasWidth = 0;
    bool found = false;
};

MarkupWindowPoints markupWindowPoints() {
    MarkupWindowPoints points;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("markup-editor", window, driver);
        auto* editor = dynamic_cast<TRMarkUpViewController*>(window->rootViewController().get());
        if (editor) {
            const auto& add = editor->button(TRMarkUpViewController::ButtonAdd);
            points.add = add->convertPointToView(platform::Point{24, 24}, nullptr);
            driver.tap(points.add);
            driver.advance(0.5);
        }
        auto* menu = dynamic_cast<KSShadowMenu*>(markupWindowFind(*window, "TRShadowMenu"));
        if (editor && menu) {
            auto row = menu->menuListView()->cellForRowAtIndexPath(platform::IndexPath{0, 3});
            if (row) {
                points.boxRow = row->convertPointToView(
                    platform::Point{row->bounds().width / 2, row->bounds().height / 2}, nullptr);
                driver.tap(points.boxRow);
                driver.advance(0.5);
                auto* box = editor->containerView()->selectedAnnotation();
                const auto& save = editor->button(TRMarkUpViewController::ButtonSave);
                points.save = save->convertPointToView(platform::Point{24, 24}, nullptr);
                if (box && save->alpha() > 0.5 &&
                    TRMarkupItemTypeForAnnotation(box) == TRMarkupItemTypeBox) {
                    KSGRect r = box->geometryBounds();
                    points.edgeX = r.origin.x + 1;
                    points.edgeY = r.origin.y + r.size.height / 2;
                    points.canvasWidth = editor->containerView()->canvasSize().width;
                    points.found = true;
                }
            }
        }
        window->setRootViewController(nullptr);
        for (auto v : window->subviews())
            v->removeFromSuperview();
    }
    return points;
}

#if TERVIO_HAVE_GTK_HOST

// A private X display with a window manager, in a process group of its
// own; everything on it ends with it.
class MarkupWindowDisplay {
public:
    MarkupWindowDisplay() {
        const std::string names = testHome() + "/markup-display";
        const std::string group = testHome() + "/markup-display.pid";
        const std::string script = writeFileMakingFolders(
            testHome() + "/markup-display.sh",
            KSFormat("echo $$ > %@\n"
                     "exec xvfb-run -a -s '-screen 0 1024x1024x24 -nolisten tcp' sh -c '"
                     "echo \"$DISPLAY $XAUTHORITY\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && "
                     "{ openbox & } && exec sleep 300' %@\n",
                     shellQuoted(group), shellQuoted(names)));
        runCommand("setsid sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null &");
        markupWindowWaitUntil([&] { return !readFile(names).empty(); }, 20);
        std::istringstream words(readFile(names));
        words >> display_ >> authority_;
        group_ = std::atoi(readFile(group).c_str());
    }
    ~MarkupWindowDisplay() {
        if (program_ > 0)
            kill(program_, SIGTERM);
        if (group_ <= 0)
            return;
        kill(-group_, SIGTERM);
        if (!markupWindowWaitUntil([&] { return kill(-group_, 0) != 0; }, 5))
            kill(-group_, SIGKILL);
    }
    bool isReady() const { return !display_.empty() && group_ > 0; }
    tervio::test::CommandResult run(const std::string& command) const {
        return runCommand("DISPLAY=" + display_ + " XAUTHORITY=" + shellQuoted(authority_) +
                          " timeout 20 " + command + " 2>&1");
    }
    // "tervio-screens --window NAME" with its output in `log`; the window's
    // id, empty when it did not show.
    std::string startScreen(const std::string& name, const std::string& log) {
        const char* test = std::getenv("TERVIO_TEST_PROGRAM");
        const std::string program =
            (std::filesystem::path(test ? test : "").parent_path() / "tervio-screens").string();
        const std::string pid = testHome() + "/markup-screens.pid";
        const std::string script = writeFileMakingFolders(
            testHome() + "/markup-screens.sh",
            KSFormat("DISPLAY=%@ XAUTHORITY=%@ TERVIO_HOME=%@ GSK_RENDERER=cairo NO_AT_BRIDGE=1 "
                     "GTK_A11Y=none ASAN_OPTIONS=detect_leaks=0 timeout 120 %@ --window %@ > %@ "
                     "2>&1 < /dev/null &\necho $! > %@\n",
                     display_, shellQuoted(authority_), shellQuoted(testHome()),
                     shellQuoted(program), shellQuoted(name), shellQuoted(log), shellQuoted(pid)));
        runCommand("sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null");
        markupWindowWaitUntil([&] { return !readFile(pid).empty(); }, 10);
        program_ = std::atoi(readFile(pid).c_str());
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto found =
                run("xdotool search --sync --name " + shellQuoted("^Tervio - " + name + "$"));
            if (found.status == 0)
                return found.output.substr(0, found.output.find('\n'));
        }
        return "";
    }

private:
    std::string display_;
    std::string authority_;
    pid_t group_ = -1;
    pid_t program_ = -1;
};

std::string markupWindowReported(const std::string& log, const std::string& prefix) {
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
}

TEST(MarkupWindow, ABoxFromTheShapeMenuIsSavedIntoTheCopy) {
    if (runCommand("command -v xvfb-run xdotool openbox").status != 0)
        GTEST_SKIP() << "needs xvfb-run, xdotool and openbox";
    const MarkupWindowPoints points = markupWindowPoints();
    ASSERT_TRUE(points.found);
    MarkupWindowDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display";
    const std::string log = testHome() + "/markup-window.log";
    std::string window = display.startScreen("markup-editor", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    // The copy the window edits: the one photo in the temporary folders.
    std::string photo;
    ASSERT_TRUE(markupWindowWaitUntil(
        [&] {
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(testHome() + "/tmp", ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->path().extension() == ".jpg")
                    photo = it->path().string();
            return !photo.empty();
        },
        20))
        << readFile(log);
    const std::string before = readFile(photo);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    auto click = [&](platform::Point p) {
        ASSERT_EQ(display
                      .run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", window,
                                    int(p.x), int(p.y)))
                      .status,
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    };
    click(points.add);
    click(points.boxRow);
    click(points.save);
    ASSERT_TRUE(markupWindowWaitUntil(
        [&] { return markupWindowReported(readFile(log), "saved ") == photo; }, 30))
        << readFile(log) << " clicks " << points.add.x << "," << points.add.y << " "
        << points.boxRow.x << "," << points.boxRow.y << " " << points.save.x << ","
        << points.save.y;
    EXPECT_TRUE(std::filesystem::exists(photo + ".origin"));
    EXPECT_EQ(readFile(photo + ".origin"), before);
    EXPECT_NE(readFile(photo), before);
    auto marked = KSImageCodecDecodeFile(photo, {}, nullptr);
    auto origin = KSImageCodecDecodeFile(photo + ".origin", {}, nullptr);
    ASSERT_TRUE(marked && origin);
    double scale = marked->pixelWidth() / points.canvasWidth;
    const uint8_t* edge =
        marked->pixelAt(uint32_t(points.edgeX * scale), uint32_t(points.edgeY * scale));
    const uint8_t* under =
        origin->pixelAt(uint32_t(points.edgeX * scale), uint32_t(points.edgeY * scale));
    EXPECT_GT(edge[0], 220); // the box's white outline
    EXPECT_GT(edge[1], 220);
    EXPECT_GT(edge[2], 220);
    EXPECT_LT(int(under[0]) + under[1] + under[2], 600); // not in the photo
}

#endif

} // namespace
