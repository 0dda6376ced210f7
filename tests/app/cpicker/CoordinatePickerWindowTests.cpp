// The picker live in a window ("tervio-screens --window cpicker"): the real
// page on WebKit, dragged with the desktop's pointer, moves the read-out;
// the picker's own buttons and read-out show and take clicks above the
// page; Pick stores the centre the page was dragged to.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "app/main/TRHRMapContainerView.h"
#include "app/main/TRHRPanelViewController.h"
#include "app/screens/GalleryWindowSupport.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Value.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST

using tervio::test::HostPixel;
using tervio::test::hostPixelAt;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;

namespace {

namespace fs = std::filesystem;

struct PickerWindowPoints {
    platform::Point centre;
    platform::Point mapType;
    platform::Point pick;
    // Inside the Pick button, clear of its title.
    platform::Point pickFill;
    // On the page, clear of the picker's own views.
    platform::Point page;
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
            points.mapType = tervio::test::galleryWindowCentre(*container->mapTypeButton());
            points.pick = tervio::test::galleryWindowCentre(*container->pickerButton());
            const auto& pick = *container->pickerButton();
            const platform::Rect button = pick.convertRectToView(pick.bounds(), nullptr);
            points.pickFill = {button.x + 5, button.y + button.height / 2};
            const platform::Rect map = container->convertRectToView(container->bounds(), nullptr);
            points.page = {map.x + map.width / 4, map.y + map.height / 3};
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

// The gallery's placemark, where the page opens.
constexpr double kPickerLatitude = 48.1375;
constexpr double kPickerLongitude = 11.5755;

// The place a read-out shows ("N 48°8'15.04" and "E 11°34'31.69"), in
// degrees.
std::optional<std::pair<double, double>> pickerReadOutPlace(const std::string& readOut) {
    std::optional<double> latitude;
    std::optional<double> longitude;
    size_t start = 0;
    for (size_t bar = readOut.find('|'); bar != std::string::npos;
         start = bar + 1, bar = readOut.find('|', start)) {
        const std::string part = readOut.substr(start, bar - start);
        double d = 0, m = 0, sec = 0;
        char hemisphere = 0;
        if (std::sscanf(part.c_str(), "%c %lf\xc2\xb0%lf'%lf", &hemisphere, &d, &m, &sec) != 4)
            continue;
        const double degrees = d + m / 60 + sec / 3600;
        if (hemisphere == 'N' || hemisphere == 'S')
            latitude = hemisphere == 'S' ? -degrees : degrees;
        else if (hemisphere == 'E' || hemisphere == 'W')
            longitude = hemisphere == 'W' ? -degrees : degrees;
    }
    if (!latitude || !longitude)
        return std::nullopt;
    return std::make_pair(*latitude, *longitude);
}

// The read-out shows the place a drag of 120 points to the left and 80 up
// brings under the pointer at zoom 13: about 0.02 degrees east and 0.01
// south (the first centre the page reports may differ from the placemark
// in the last digit: that is no drag).
bool pickerReadOutIsDragged(const std::string& readOut) {
    auto place = pickerReadOutPlace(readOut);
    return place && place->second > kPickerLongitude + 0.01 &&
           place->second < kPickerLongitude + 0.04 && place->first < kPickerLatitude - 0.005 &&
           place->first > kPickerLatitude - 0.03;
}

// A drag on the page from `from`, 120 points to the left and 80 up, in
// small steps.
int pickerWindowDrag(const tervio::test::HostDisplay& display, const std::string& window,
                     platform::Point from) {
    const int x = int(from.x);
    const int y = int(from.y);
    std::string drag =
        KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1", window, x, y);
    for (int step = 1; step <= 12; ++step)
        drag += KSFormat(" mousemove --window %@ %d %d sleep 0.03", window, x - 10 * step,
                         y - 7 * step);
    drag += " mouseup 1";
    return display.run(drag).status;
}

// Drags the page until the read-out shows a dragged-to place. A page busy
// with its first tiles on a loaded machine can miss a whole drag, so a drag
// the read-out does not follow within a while is made again, a few times.
bool pickerDragUntilMoved(const tervio::test::HostDisplay& display, const std::string& window,
                          platform::Point from, const std::function<std::string()>& dump,
                          std::string& moved) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (pickerWindowDrag(display, window, from) != 0)
            return false;
        const bool followed = hostWaitUntil(
            [&] {
                std::optional<std::string> shown = pickerWindowReadOut(dump());
                if (!shown || !pickerReadOutIsDragged(*shown))
                    return false;
                moved = *shown;
                return true;
            },
            15);
        if (followed)
            return true;
    }
    return false;
}

bool pickerPixelIs(const HostPixel& pixel, int r, int g, int b) {
    return std::abs(pixel.r - r) <= 12 && std::abs(pixel.g - g) <= 12 &&
           std::abs(pixel.b - b) <= 12;
}

std::string pickerPixelText(const HostPixel& pixel) {
    return KSFormat("(%d,%d,%d)", pixel.r, pixel.g, pixel.b);
}

// Slippy-map tile numbers of a place at a zoom level.
std::pair<int, int> pickerTileOf(double latitude, double longitude, int zoom) {
    const double n = std::pow(2.0, zoom);
    const double lat = latitude * M_PI / 180;
    const int x = int(std::floor((longitude + 180) / 360 * n));
    const int y = int(std::floor((1 - std::asinh(std::tan(lat)) / M_PI) / 2 * n));
    return {x, y};
}

// A folder of tiles "{z}/{x}/{y}.png" of one colour around a place, made by
// ImageMagick; answers its file URL template.
std::string pickerTileFolder(const std::string& folder, const std::string& colour, double latitude,
                             double longitude, int zoom) {
    fs::create_directories(folder);
    const std::string one = folder + "/tile.png";
    if (tervio::test::runCommand(KSFormat("convert -size 256x256 xc:%@ %@",
                                          tervio::test::shellQuoted(colour),
                                          tervio::test::shellQuoted(one)))
            .status != 0)
        return "";
    const auto [cx, cy] = pickerTileOf(latitude, longitude, zoom);
    for (int x = cx - 5; x <= cx + 5; ++x) {
        const std::string column = KSFormat("%@/%d/%d", folder, zoom, x);
        fs::create_directories(column);
        for (int y = cy - 6; y <= cy + 6; ++y)
            fs::copy_file(one, KSFormat("%@/%d.png", column, y),
                          fs::copy_options::overwrite_existing);
    }
    return "file://" + folder + "/{z}/{x}/{y}.png";
}

// The program's resources as they are, but for Info.json with the page's
// tile templates.
std::string pickerBundleWithTiles(const std::string& folder, const std::string& satellite,
                                  const std::string& street) {
    const fs::path real = platform::paths::bundle();
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(real))
        if (entry.path().filename() != "Info.json")
            fs::create_symlink(entry.path(), fs::path(folder) / entry.path().filename());
    std::optional<platform::Value> info =
        platform::Value::fromJSON(tervio::test::readFile((real / "Info.json").string()));
    if (!info || !info->isDictionary())
        return "";
    platform::Dictionary keys = info->dictionary();
    keys[TRHRMapContainerView::kSatelliteTileURLKey] = platform::Value(satellite);
    keys[TRHRMapContainerView::kStreetTileURLKey] = platform::Value(street);
    std::ofstream(folder + "/Info.json") << platform::Value(keys).toJSON(true);
    return folder;
}

// What the gallery reports once the picked place is stored.
struct PickerStored {
    double latitude = 0;
    double longitude = 0;
    unsigned long long item = 0;
    std::string database;
};

std::optional<PickerStored> pickerStored(const std::string& output) {
    std::optional<std::string> line = tervio::test::galleryWindowReported(output, "stored ");
    if (!line)
        return std::nullopt;
    PickerStored stored;
    int type = 0;
    int used = 0;
    if (std::sscanf(line->c_str(), "%lf,%lf type %d place %llu in %n", &stored.latitude,
                    &stored.longitude, &type, &stored.item, &used) < 4 ||
        used <= 0)
        return std::nullopt;
    stored.database = line->substr(size_t(used));
    return stored;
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
    // The page drawn on the screen (the plain grid of the satellite map)
    // before it is dragged.
    auto origin = display_->pointerAt(window, 0, 0);
    ASSERT_TRUE(origin);
    std::string shot;
    HostPixel page;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("cpicker-window-grid");
            page = hostPixelAt(shot, origin->first + int(points.page.x),
                               origin->second + int(points.page.y));
            return pickerPixelIs(page, 0x34, 0x46, 0x3b);
        },
        30))
        << "page " << pickerPixelText(page) << " in " << shot;

    std::string moved;
    ASSERT_TRUE(pickerDragUntilMoved(*display_, window, points.centre, dump, moved))
        << first << "\n"
        << dump();

    EXPECT_NE(moved, first);
}

// The page's layers drawn from a folder of tiles named in Info.json, the
// picker's own views shown and clicked above the page, and the place the
// page was dragged to picked into the store.
TEST_F(CoordinatePickerWindowTest, PickStoresThePlaceTheTiledPageWasDraggedTo) {
    const PickerWindowPoints points = pickerWindowPoints();
    ASSERT_TRUE(points.found);
    // The page opens one level closer than the screen's zoom 12.
    const double latitude = kPickerLatitude;
    const double longitude = kPickerLongitude;
    const std::string tiles = tervio::test::testHome() + "/cpicker-tiles";
    fs::remove_all(tiles);
    const std::string satellite =
        pickerTileFolder(tiles + "/satellite", "rgb(214,40,160)", latitude, longitude, 13);
    const std::string street =
        pickerTileFolder(tiles + "/street", "rgb(240,150,20)", latitude, longitude, 13);
    ASSERT_FALSE(satellite.empty() || street.empty());
    const std::string bundle =
        pickerBundleWithTiles(tervio::test::testHome() + "/cpicker-bundle", satellite, street);
    ASSERT_FALSE(bundle.empty());

    const std::string dumpPath = tervio::test::testHome() + "/cpicker-tiles-dump.txt";
    setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"cpicker", "--dump-tree", dumpPath});
    unsetenv("TERVIO_BUNDLE");
    auto dump = [&] { return tervio::test::readFile(dumpPath); };
    std::string window;
    ASSERT_NO_FATAL_FAILURE(tervio::test::openGalleryWindow(*display_, program, "cpicker", window));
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
    auto origin = display_->pointerAt(window, 0, 0);
    ASSERT_TRUE(origin);
    auto pixel = [&](const std::string& shot, platform::Point at) {
        return hostPixelAt(shot, origin->first + int(at.x), origin->second + int(at.y));
    };

    // The satellite tiles on the page, the Pick button's blue above it.
    std::string shot;
    HostPixel page;
    HostPixel pick;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("cpicker-window-satellite-tiles");
            page = pixel(shot, points.page);
            pick = pixel(shot, points.pickFill);
            return pickerPixelIs(page, 214, 40, 160) && pickerPixelIs(pick, 0, 128, 255);
        },
        30))
        << "page " << pickerPixelText(page) << " pick " << pickerPixelText(pick) << " in " << shot;

    // The map-type button over the page takes the click: street tiles.
    ASSERT_EQ(tervio::test::galleryWindowClick(*display_, window, points.mapType), 0);
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("cpicker-window-street-tiles");
            page = pixel(shot, points.page);
            return pickerPixelIs(page, 240, 150, 20);
        },
        30))
        << "page " << pickerPixelText(page) << " in " << shot << "\n"
        << program.output();

    // Dragged 120 points left and 80 up: the centre moved east and south.
    std::string moved;
    ASSERT_TRUE(pickerDragUntilMoved(*display_, window, points.centre, dump, moved))
        << first << "\n"
        << dump();

    ASSERT_EQ(tervio::test::galleryWindowClick(*display_, window, points.pick), 0);
    std::optional<PickerStored> stored;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            stored = pickerStored(program.output());
            return stored.has_value();
        },
        30))
        << program.output();
    // Where the read-out showed.
    EXPECT_GT(stored->longitude, longitude + 0.01) << moved;
    EXPECT_LT(stored->longitude, longitude + 0.04) << moved;
    EXPECT_LT(stored->latitude, latitude - 0.005) << moved;
    EXPECT_GT(stored->latitude, latitude - 0.03) << moved;
    // The store's file, read by the sqlite3 tool, holds the same place.
    const std::string row =
        tervio::test::runCommand(
            KSFormat("sqlite3 %@ %@", tervio::test::shellQuoted(stored->database),
                     tervio::test::shellQuoted(
                         KSFormat("SELECT printf('%%.6f,%%.6f', latitude, longitude) FROM t_place "
                                  "WHERE item_id = %llu",
                                  stored->item))))
            .output;
    EXPECT_EQ(row, KSFormat("%.6f,%.6f\n", stored->latitude, stored->longitude));

    // The panel closed: its page and the views above it are gone.
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("cpicker-window-picked");
            page = pixel(shot, points.page);
            pick = pixel(shot, points.pickFill);
            return !pickerPixelIs(page, 240, 150, 20) && !pickerPixelIs(pick, 0, 128, 255);
        },
        30))
        << "page " << pickerPixelText(page) << " pick " << pickerPixelText(pick) << " in " << shot;
}

#endif
