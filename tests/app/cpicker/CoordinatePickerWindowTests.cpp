// The picker live in a window ("tervio-screens --window cpicker"): the real
// page on WebKit, dragged with the desktop's pointer, moves the read-out.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "app/main/TRHRMapContainerView.h"
#include "app/main/TRHRPanelViewController.h"
#include "app/screens/GalleryWindowSupport.h"
#include "platform/Format.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST

using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;

namespace {

struct PickerWindowPoints {
    platform::Point centre;
    bool found = false;
};

std::shared_ptr<TRHRMapContainerView> pickerWindowContainer(platform::View& view) {
    if (auto container = std::dynamic_pointer_cast<TRHRMapContainerView>(view.shared_from_this()))
        return container;
    for (const auto& sub : view.subviews())
        if (auto found = pickerWindowContainer(*sub))
            return found;
    return nullptr;
}

PickerWindowPoints pickerWindowPoints() {
    PickerWindowPoints points;
    tervio::test::withGalleryScreen(
        "cpicker", [&](const std::shared_ptr<platform::Window>& window, platform::TestDriver&) {
            auto container = pickerWindowContainer(*window);
            if (!container)
                return;
            points.centre = tervio::test::galleryWindowCentre(*container);
            points.found = true;
        });
    return points;
}

// The read-out's two values as the window's tree dump shows them.
std::optional<std::string> pickerWindowReadOut(const std::string& dump) {
    size_t at = dump.find("TRHRMapContainerView");
    if (at == std::string::npos)
        return std::nullopt;
    static const std::regex value("text=\"([^\"]*)\"");
    std::string rest = dump.substr(at);
    std::string texts;
    for (std::sregex_iterator it(rest.begin(), rest.end(), value), end; it != end; ++it)
        texts += (*it)[1].str() + "|";
    return texts;
}

} // namespace

class CoordinatePickerWindowTest
    : public tervio::test::GalleryWindowTest<CoordinatePickerWindowTest> {};

TEST_F(CoordinatePickerWindowTest, DraggedPageChangesTheReadOut) {
    const PickerWindowPoints points = pickerWindowPoints();
    ASSERT_TRUE(points.found);
    const std::string dumpPath = tervio::test::testHome() + "/cpicker-window-dump.txt";
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"cpicker", "--dump-tree", dumpPath});
    auto dump = [&] { return tervio::test::readFile(dumpPath); };
    std::string window;
    ASSERT_NO_FATAL_FAILURE(tervio::test::openGalleryWindow(*display_, program, "cpicker", window));

    // The page is set up and has told where its centre is.
    std::string first;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            std::optional<std::string> shown = pickerWindowReadOut(dump());
            if (!shown || shown->find("N/A") != std::string::npos ||
                shown->find("48") == std::string::npos)
                return false;
            first = *shown;
            return true;
        },
        60))
        << dump() << program.output();

    // A drag of 120 points to the left and 80 up, in small steps.
    const int x = int(points.centre.x);
    const int y = int(points.centre.y);
    std::string drag =
        KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1", window, x, y);
    for (int step = 1; step <= 12; ++step)
        drag += KSFormat(" mousemove --window %@ %d %d sleep 0.03", window, x - 10 * step,
                         y - 7 * step);
    drag += " mouseup 1";
    ASSERT_EQ(display_->run(drag).status, 0);
    std::string moved;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            std::optional<std::string> shown = pickerWindowReadOut(dump());
            if (!shown || *shown == first || shown->find("N/A") != std::string::npos)
                return false;
            moved = *shown;
            return true;
        },
        30))
        << first << "\n"
        << dump();

    // A drag of a few hundred metres: still within the same degree.
    EXPECT_NE(moved.find("N 48"), std::string::npos) << moved;
    EXPECT_NE(moved, first);
}

#endif
