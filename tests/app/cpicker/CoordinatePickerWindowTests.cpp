// The picker live in a window ("tervio-screens --window cpicker"): the real
// page on WebKit, dragged with the desktop's pointer; Pick writes the new
// position into the gallery's store, read back here with python's sqlite3.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
    platform::Point pick;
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
            points.pick = tervio::test::galleryWindowCentre(*container->pickerButton());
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

TEST_F(CoordinatePickerWindowTest, DraggedPageChangesTheReadOutAndPickStoresIt) {
    const PickerWindowPoints points = pickerWindowPoints();
    ASSERT_TRUE(points.found);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"cpicker"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(tervio::test::openGalleryWindow(*display_, program, "cpicker", window));

    // The page is set up and has told where its centre is.
    std::string first;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            std::optional<std::string> shown = pickerWindowReadOut(program.dump());
            if (!shown || shown->find("N/A") != std::string::npos ||
                shown->find("48") == std::string::npos)
                return false;
            first = *shown;
            return true;
        },
        60))
        << program.dump() << program.output();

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
            std::optional<std::string> shown = pickerWindowReadOut(program.dump());
            if (!shown || *shown == first || shown->find("N/A") != std::string::npos)
                return false;
            moved = *shown;
            return true;
        },
        30))
        << first << "\n"
        << program.dump();

    ASSERT_EQ(tervio::test::galleryWindowClick(*display_, window, points.pick), 0);
    std::optional<std::string> stored;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            stored = tervio::test::galleryWindowReported(program.output(), "stored ");
            return stored.has_value();
        },
        30))
        << program.output();
    std::optional<std::string> picked =
        tervio::test::galleryWindowReported(program.output(), "picked ");
    ASSERT_TRUE(picked);
    double latitude = 0;
    double longitude = 0;
    int type = -1;
    ASSERT_EQ(std::sscanf(picked->c_str(), "%lf,%lf type %d", &latitude, &longitude, &type), 3);
    // Dragged to the upper left: the centre went south-east of the pole.
    EXPECT_LT(latitude, 48.1375);
    EXPECT_GT(longitude, 11.5755);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(stored->rfind(*picked + " place ", 0), 0u) << *stored << " / " << *picked;

    // The store's own rows, read by another implementation.
    std::smatch where;
    ASSERT_TRUE(std::regex_search(*stored, where, std::regex("place (\\d+) in (.+)$")));
    std::string rows = tervio::test::runPython(
        "import sqlite3, sys\n"
        "path, place = sys.stdin.read().split('\\n')[:2]\n"
        "c = sqlite3.connect('file:' + path + '?mode=ro', uri=True)\n"
        "r = c.execute('SELECT latitude, longitude, coord_type FROM t_place WHERE item_id = ?',\n"
        "              (int(place),)).fetchone()\n"
        "print('%.6f,%.6f type %d' % r)\n",
        where[2].str() + "\n" + where[1].str() + "\n");
    EXPECT_EQ(rows, *picked + "\n");
}

#endif
