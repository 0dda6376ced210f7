// The data-table records live in a window ("tervio-screens --window
// datatable-record", opening at record 2 of 3) on a private X display: two
// clicks on Next leave the header at record 3 of 3 with Next disabled, and a
// tapped value still offers its sheet after the refused click.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GalleryWindowSupport.h"
#include "detail/datatable/TRDataTableItemDataViewController.h"
#include "ui/NavigationController.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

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
    withGalleryScreen("datatable-record", [&](const auto& window, platform::TestDriver&) {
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
            result.next = galleryWindowCentre(*next);
            result.website = galleryWindowCentre(*cell);
            std::istringstream lines(platform::TestDriver::dumpTreeOfView(*next));
            std::getline(lines, result.nextLine);
            result.found = !result.nextLine.empty();
        }
    });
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

#if TERVIO_HAVE_GTK_HOST

class DataTableWindow : public GalleryWindowTest<DataTableWindow> {};

TEST_F(DataTableWindow, TwoClicksOnNextStopAtTheLastRecord) {
    const DataTableWindowPoints points = dataTableWindowPoints();
    ASSERT_TRUE(points.found);
    const std::string dumpPath = testHome() + "/datatable-window-dump.txt";
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"datatable-record", "--dump-tree", dumpPath});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "datatable-record", window));
    auto dump = [&] { return readFile(dumpPath); };
    auto click = [&](platform::Point at) { return galleryWindowClick(*display_, window, at); };
    const std::string header3 = "text=\"Well survey (3/3)\"";
    ASSERT_TRUE(hostWaitUntil(
        [&] { return dump().find("text=\"Well survey (2/3)\"") != std::string::npos; }, 30))
        << dump();
    EXPECT_FALSE(dataTableWindowDimmedBelow(dump(), points.nextLine)) << dump();

    // A click missed is given again; one more on the last row's Next meets
    // a disabled button.
    ASSERT_TRUE(galleryWindowClickUntil(*display_, window, points.next, [&] {
        const std::string now = dump();
        return now.find(header3) != std::string::npos &&
               dataTableWindowDimmedBelow(now, points.nextLine);
    })) << dump();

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
    EXPECT_EQ(galleryWindowCount(program.output(), "datatable record "), 1u) << program.output();
    EXPECT_NE(program.output().find("datatable record 3/3"), std::string::npos) << program.output();
}

#endif

} // namespace
