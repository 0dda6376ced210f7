// The data-table records live in a window ("tervio-screens --window
// datatable-record", opening at record 2 of 3) on a private X display: two
// clicks on Next leave the header at record 3 of 3 with Next disabled, and a
// tapped value still offers its sheet after the refused click.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "detail/datatable/TRDataTableItemDataViewController.h"
#include "host/window/HostSession.h"
#include "platform/Format.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

#if TERVIO_HAVE_GTK_HOST
using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
#endif
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::testHome;

namespace {

// Where the clicks go and how the Next button shows in a tree dump, read
// from the same screen built headless at the window's size and scale.
struct DataTableWindowPoints {
    platform::Point next;
    platform::Point website;
    // The first line of the Next button's own dump, without indentation.
    std::string nextLine;
    bool found = false;
};

std::string dataTableWindowTrimmed(const std::string& line) {
    const size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : line.substr(start);
}

DataTableWindowPoints dataTableWindowPoints() {
    DataTableWindowPoints result;
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, 1);
    {
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen("datatable-record", window, driver);
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto* screen =
            stack
                ? dynamic_cast<TRDataTableItemDataViewController*>(stack->topViewController().get())
                : nullptr;
        std::shared_ptr<TRToolView> next;
        if (screen && screen->footerView())
            next = screen->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
                TRDataTableItemDataViewController::kNextToolViewID);
        auto cell = screen ? screen->tableView()->cellForRowAtIndexPath({0, 1}) : nullptr;
        if (next && cell) {
            const platform::Rect n = next->convertRectToView(next->bounds(), nullptr);
            result.next = {n.x + n.width / 2, n.y + n.height / 2};
            const platform::Rect c = cell->convertRectToView(cell->bounds(), nullptr);
            result.website = {c.x + c.width / 2, c.y + c.height / 2};
            std::istringstream lines(platform::TestDriver::dumpTreeOfView(*next));
            std::getline(lines, result.nextLine);
            result.found = !result.nextLine.empty();
        }
        window->setRootViewController(nullptr);
        for (auto v : window->subviews())
            v->removeFromSuperview();
    }
    return result;
}

// Whether the view whose dump line is `head` shows a dimmed (disabled)
// image somewhere below it in the dump.
bool dataTableWindowDimmedBelow(const std::string& dump, const std::string& head) {
    std::istringstream lines(dump);
    std::optional<size_t> depth;
    for (std::string line; std::getline(lines, line);) {
        const size_t indent = line.find_first_not_of(' ');
        if (!depth) {
            if (dataTableWindowTrimmed(line) == head)
                depth = indent;
            continue;
        }
        if (indent == std::string::npos || indent <= *depth)
            return false;
        if (line.find(" alpha=0.4") != std::string::npos)
            return true;
    }
    return false;
}

size_t dataTableWindowCount(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

#if TERVIO_HAVE_GTK_HOST

// One private display for this program's window tests.
class DataTableWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    static inline HostDisplay* display_ = nullptr;
};

TEST_F(DataTableWindow, TwoClicksOnNextStopAtTheLastRecord) {
    if (runCommand("command -v Xvfb xdotool openbox").status != 0)
        GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
    const DataTableWindowPoints points = dataTableWindowPoints();
    ASSERT_TRUE(points.found);
    ASSERT_TRUE(display_->isReady()) << "no private display";
    const std::string dumpPath = testHome() + "/datatable-window-dump.txt";
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"datatable-record", "--dump-tree", dumpPath});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window = display_->waitForWindow("Tervio - datatable-record", 60);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + *window).status, 0);
    auto dump = [&] { return readFile(dumpPath); };
    auto click = [&](platform::Point at) {
        return display_
            ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d click 1", *window, int(at.x),
                           int(at.y)))
            .status;
    };
    const std::string header3 = "text=\"Well survey (3/3)\"";
    ASSERT_TRUE(hostWaitUntil(
        [&] { return dump().find("text=\"Well survey (2/3)\"") != std::string::npos; }, 30))
        << dump();
    EXPECT_FALSE(dataTableWindowDimmedBelow(dump(), points.nextLine)) << dump();

    ASSERT_EQ(click(points.next), 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            const std::string now = dump();
            return now.find(header3) != std::string::npos &&
                   dataTableWindowDimmedBelow(now, points.nextLine);
        },
        30))
        << dump();

    // The second click meets a disabled button. The value tapped after it
    // opens its sheet only once the click before has been handled.
    // The pointer is still on Next: a move there would wait for a motion
    // that never comes.
    ASSERT_EQ(display_->run("xdotool click 1").status, 0);
    ASSERT_EQ(click(points.website), 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            return dump().find("Value: \"ftp://files.example.com/quarry\"") != std::string::npos;
        },
        30))
        << dump();
    const std::string last = dump();
    EXPECT_NE(last.find(header3), std::string::npos) << last;
    EXPECT_TRUE(dataTableWindowDimmedBelow(last, points.nextLine)) << last;
    EXPECT_EQ(dataTableWindowCount(program.output(), "datatable record "), 1u) << program.output();
    EXPECT_NE(program.output().find("datatable record 3/3"), std::string::npos) << program.output();
}

#endif

} // namespace
