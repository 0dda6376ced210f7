// The import options' "Placemark Icon" row as a person sees it: its title
// reads whole from its first letter, the chosen icon stands apart at the
// right end of the row, before the accessory; so again once another icon
// is chosen and the row is filled anew. In the gallery's picture and in
// the program's own window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Format.h"
#include "settings/TRMiscViewController.h"
#include "style/icons/TRChooseIconViewController.h"
#include "style/icons/TRIconGridSlot.h"
#include "style/icons/TRIconSelectionCell.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

#if TERVIO_HAVE_GTK_HOST
#include "app/main/MainWindowDumpViews.h"
#include "host/window/HostSession.h"
#endif

namespace {

constexpr const char* kIconRowTitle = "Placemark Icon";

// A stretch of the row's columns holding ink, in points from the content's
// left edge.
struct IconRowInk {
    double start = 0;
    double end = 0;
};

// The stretches of ink across a row's content, `columns` columns of
// `pointsPerColumn` each; ink nearer than 12 points joins one stretch (the
// letters and the words of the title).
std::vector<IconRowInk> iconRowInk(int columns, double pointsPerColumn,
                                   const std::function<bool(int column)>& inked) {
    std::vector<IconRowInk> runs;
    // The outermost two points are left out: a side panel draws its edge
    // line there.
    for (int column = int(2 / pointsPerColumn); column < columns; ++column) {
        if (!inked(column))
            continue;
        const double at = column * pointsPerColumn;
        if (!runs.empty() && at - runs.back().end < 12)
            runs.back().end = at + pointsPerColumn;
        else
            runs.push_back({at, at + pointsPerColumn});
    }
    return runs;
}

std::string iconRowDescribe(const std::vector<IconRowInk>& runs) {
    std::string text;
    for (const auto& run : runs)
        text += KSFormat("[%.1f, %.1f] ", run.start, run.end);
    return text;
}

// The title unobstructed: its ink starts where its label starts (nothing
// drawn before its first letter), and the icon's ink, the last stretch,
// lies right of the title's end with room between them, within the icon's
// place at the content's right end.
void expectTitleThenIcon(const std::vector<IconRowInk>& runs, double labelX, double contentWidth) {
    SCOPED_TRACE(iconRowDescribe(runs));
    ASSERT_GE(runs.size(), 2u);
    const IconRowInk& title = runs.front();
    const IconRowInk& icon = runs.back();
    EXPECT_NEAR(title.start, labelX, 2.5);
    // "Placemark Icon" takes far more than one icon's width.
    EXPECT_GT(title.end - title.start, TRIconSelectionCell::kIconSide * 2);
    EXPECT_GT(icon.start, title.end + TRIconSelectionCell::kTextGap / 2);
    EXPECT_GE(icon.start, contentWidth - TRIconSelectionCell::kIconRightInset -
                              TRIconSelectionCell::kIconSide - 1);
    EXPECT_LE(icon.end, contentWidth - TRIconSelectionCell::kIconRightInset + 1);
}

bool iconRowDark(uint8_t r, uint8_t g, uint8_t b) {
    return 0.3 * r + 0.59 * g + 0.11 * b < 150;
}

template <typename View>
std::shared_ptr<View> iconRowFind(const std::shared_ptr<platform::View>& root) {
    if (!root || root->isHidden())
        return nullptr;
    if (auto found = std::dynamic_pointer_cast<View>(root))
        return found;
    for (const auto& sub : root->subviews())
        if (auto found = iconRowFind<View>(sub))
            return found;
    return nullptr;
}

template <typename View>
std::vector<std::shared_ptr<View>> iconRowFindAll(const std::shared_ptr<platform::View>& root) {
    std::vector<std::shared_ptr<View>> all;
    if (!root || root->isHidden())
        return all;
    if (auto found = std::dynamic_pointer_cast<View>(root))
        all.push_back(found);
    for (const auto& sub : root->subviews())
        for (auto& found : iconRowFindAll<View>(sub))
            all.push_back(found);
    return all;
}

platform::Point iconRowCentre(const platform::View& view) {
    const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The ink across a row's content in the gallery's rendering of the window.
void expectGalleryCellUnobstructed(const platform::Bitmap& bitmap,
                                   const TRIconSelectionCell& cell) {
    const platform::View& content = *cell.contentView();
    const platform::Rect area = content.convertRectToView(content.bounds(), nullptr);
    const double scale = TRScreenGallery::kScale;
    const auto runs = iconRowInk(int(area.width * scale), 1 / scale, [&](int column) {
        const uint32_t x = uint32_t(area.x * scale) + uint32_t(column);
        for (uint32_t y = uint32_t((area.y + 3) * scale); y < uint32_t((area.maxY() - 3) * scale);
             ++y) {
            const auto p = platform::pixelAt(bitmap, x, y);
            if (iconRowDark(p.r, p.g, p.b))
                return true;
        }
        return false;
    });
    expectTitleThenIcon(runs, cell.textLabel()->frame().x, area.width);
}

// The row's ink in the gallery's rendering of the window.
void expectGalleryRowUnobstructed(platform::TestDriver& driver, const std::string& keptName) {
    driver.settle();
    auto window = driver.window();
    auto cell = iconRowFind<TRIconSelectionCell>(window);
    ASSERT_TRUE(cell) << driver.dumpTree();
    ASSERT_EQ(cell->textLabel()->text(), kIconRowTitle);
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    const std::string picture = tervio::test::testHome() + "/" + keptName;
    driver.renderPNG(picture, nullptr);
    tervio::test::keepScreenshot(picture, keptName);
    expectGalleryCellUnobstructed(*bitmap, *cell);
}

// The gallery's import options of a KML file, headless at the window's
// size: the row as first shown, then again after a tap on it opened the
// icon chooser and a tap on another icon brought the options back with the
// row filled anew.
TEST(ImportOptionsIconRow, TitleUnobstructedInTheGalleryBeforeAndAfterChoosing) {
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, TRScreenGallery::kScale);
    platform::TestDriver driver(window);
    ASSERT_TRUE(TRScreenGallery::buildScreen("import-options-kml", window, driver));
    ASSERT_NO_FATAL_FAILURE(expectGalleryRowUnobstructed(driver, "import-options-icon-row.png"));

    auto cell = iconRowFind<TRIconSelectionCell>(window);
    ASSERT_TRUE(cell);
    const auto before = cell->icon();
    driver.tap(iconRowCentre(*cell));
    driver.settle();
    auto* stack = dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
    ASSERT_TRUE(stack);
    ASSERT_TRUE(dynamic_cast<TRChooseIconViewController*>(stack->topViewController().get()))
        << driver.dumpTree();
    // The chooser builds its lists off the main thread.
    std::vector<std::shared_ptr<TRIconGridSlot>> slots;
    for (int i = 0; i < 1000 && slots.size() < 3; ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        slots = iconRowFindAll<TRIconGridSlot>(stack->topViewController()->view());
    }
    driver.settle();
    slots = iconRowFindAll<TRIconGridSlot>(stack->topViewController()->view());
    ASSERT_GE(slots.size(), 3u) << driver.dumpTree();
    driver.tap(iconRowCentre(*slots[1]));
    // The chosen icon may be copied into the store first, off the main
    // thread, before the chooser hands it back and goes.
    for (int i = 0;
         i < 1000 && !dynamic_cast<TRImportOptionViewController*>(stack->topViewController().get());
         ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.settle();
    ASSERT_TRUE(dynamic_cast<TRImportOptionViewController*>(stack->topViewController().get()))
        << driver.dumpTree();
    cell = iconRowFind<TRIconSelectionCell>(window);
    ASSERT_TRUE(cell);
    EXPECT_NE(cell->icon(), before);
    ASSERT_NO_FATAL_FAILURE(
        expectGalleryRowUnobstructed(driver, "import-options-icon-row-chosen.png"));
    window->setRootViewController(nullptr);
}

// The settings' default placemark icon is a row of the same kind: scrolled
// into view in the gallery's settings screen, its title reads whole and
// its icon stands apart at the right end, before the accessory.
TEST(ImportOptionsIconRow, TheSettingsRowOfTheSameKindShowsItsIconAtTheRight) {
    auto window = platform::Window::makeWindow(
        platform::Size{TRScreenGallery::kWidth, TRScreenGallery::kHeight}, TRScreenGallery::kScale);
    platform::TestDriver driver(window);
    ASSERT_TRUE(TRScreenGallery::buildScreen("settings", window, driver));
    auto* stack = dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
    auto* settings =
        stack ? dynamic_cast<TRMiscViewController*>(stack->topViewController().get()) : nullptr;
    ASSERT_TRUE(settings) << driver.dumpTree();
    auto path = settings->indexPathOfCellID(TRMiscCellIDPlacemarkDefaultIcon);
    ASSERT_TRUE(path);
    settings->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
        *path, platform::TableViewScrollPosition::Middle, false);
    driver.settle();
    auto cell = std::dynamic_pointer_cast<TRIconSelectionCell>(
        settings->tableView()->cellForRowAtIndexPath(*path));
    ASSERT_TRUE(cell) << driver.dumpTree();
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    const std::string picture = tervio::test::testHome() + "/settings-icon-row.png";
    driver.renderPNG(picture, nullptr);
    tervio::test::keepScreenshot(picture, "settings-icon-row.png");
    expectGalleryCellUnobstructed(*bitmap, *cell);
    window->setRootViewController(nullptr);
}

#if TERVIO_HAVE_GTK_HOST

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::runCommand;
using tervio::test::shellQuoted;

constexpr double kIconRowWaitSeconds = 60;

// An 8-bit grey picture read from a binary PGM file.
struct IconRowGrey {
    int width = 0, height = 0;
    std::string pixels;
    int at(int x, int y) const { return uint8_t(pixels[size_t(y) * size_t(width) + size_t(x)]); }
};

std::optional<IconRowGrey> iconRowReadPGM(const std::string& path) {
    const std::string bytes = tervio::test::readFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    IconRowGrey grey;
    in >> magic >> grey.width >> grey.height >> maxValue;
    if (magic != "P5" || maxValue != 255 || grey.width <= 0 || grey.height <= 0)
        return std::nullopt;
    in.get();
    const size_t start = size_t(in.tellg());
    if (bytes.size() < start + size_t(grey.width) * size_t(grey.height))
        return std::nullopt;
    grey.pixels = bytes.substr(start, size_t(grey.width) * size_t(grey.height));
    return grey;
}

struct IconRowFrames {
    tervio::test::DumpView content, label;
};

// The row's content view and title in window points, from the tree dump:
// the first plain view after the row's own line is its content.
std::optional<IconRowFrames> iconRowFramesInDump(const std::string& dump) {
    const auto views = tervio::test::dumpViewsInWindowPoints(dump);
    std::optional<tervio::test::DumpView> content, label;
    bool inRow = false;
    for (const auto& v : views) {
        const std::string trimmed = v.line.substr(v.line.find_first_not_of(' '));
        if (trimmed.rfind("TRIconSelectionCell (", 0) == 0) {
            inRow = true;
            continue;
        }
        if (inRow && !content && trimmed.rfind("View (", 0) == 0)
            content = v;
        if (inRow &&
            trimmed.find(std::string("text=\"") + kIconRowTitle + "\"") != std::string::npos) {
            label = v;
            break;
        }
    }
    if (!content || !label)
        return std::nullopt;
    return IconRowFrames{*content, *label};
}

// The row once its frames have stood still over three dumps a fifth of a
// second apart (the screen has come to rest).
std::optional<IconRowFrames> iconRowSettled(const HostProgram& program) {
    std::optional<IconRowFrames> last, settled;
    int still = 0;
    hostWaitUntil(
        [&] {
            auto now = iconRowFramesInDump(program.dump());
            const bool same = now && last && now->content.line == last->content.line &&
                              now->label.line == last->label.line &&
                              now->content.x == last->content.x &&
                              now->content.y == last->content.y;
            still = same ? still + 1 : 0;
            last = now;
            if (still >= 2)
                settled = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return settled.has_value();
        },
        kIconRowWaitSeconds);
    return settled;
}

// The row's ink on the screen (window pixels are points), once the window
// has drawn it as the tree has it.
void expectWindowRowUnobstructed(const HostDisplay& display, const HostProgram& program,
                                 const std::string& window, const std::string& name) {
    auto frames = iconRowSettled(program);
    ASSERT_TRUE(frames) << program.dump();
    auto origin = display.pointerAt(window, 0, 0);
    ASSERT_TRUE(origin);
    const auto& area = frames->content;
    const std::string grey = tervio::test::testHome() + "/" + name + ".pgm";
    std::vector<IconRowInk> runs;
    const auto look = [&] {
        const std::string shot = display.screenshot(name);
        tervio::test::keepScreenshot(shot, name + ".png");
        if (runCommand(KSFormat("timeout 20 convert %@ -crop %dx%d+%d+%d +repage -colorspace "
                                "gray -depth 8 %@",
                                shellQuoted(shot), int(area.width), int(area.height) - 6,
                                origin->first + int(area.x), origin->second + int(area.y) + 3,
                                shellQuoted(grey)))
                .status != 0)
            return false;
        auto picture = iconRowReadPGM(grey);
        if (!picture)
            return false;
        runs = iconRowInk(picture->width, 1, [&](int column) {
            for (int y = 0; y < picture->height; ++y)
                if (picture->at(column, y) < 150)
                    return true;
            return false;
        });
        return runs.size() >= 2;
    };
    EXPECT_TRUE(hostWaitUntil(look, 20)) << program.dump();
    expectTitleThenIcon(runs, frames->label.x - area.x, area.width);
}

class ImportOptionsIconRowWindow : public tervio::test::MainWindowTest {};

// The program started with a KML file shows its import options in its own
// window (a phone's, then a tablet's): the row as first shown, and again
// after a click on it opened the icon chooser and a click on another icon
// brought the options back.
TEST_F(ImportOptionsIconRowWindow, TitleUnobstructedInTheProgramsWindow) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string kml = tervio::test::testHome() + "/icon-row.kml";
    std::ofstream(kml)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>wells</name>"
           "<Placemark><name>Well</name><Point><coordinates>7.25,48.5,0</coordinates></Point>"
           "</Placemark></Document></kml>";
    for (const char* kind : {"phone", "tablet"}) {
        SCOPED_TRACE(kind);
        setenv("TERVIO_DEVICE_KIND", kind, 1);
        HostProgram program(HostProgramKind::Program, display_, {kml});
        unsetenv("TERVIO_DEVICE_KIND");
        ASSERT_TRUE(program.started());
        auto window = display_->waitForWindow("Tervio", kIconRowWaitSeconds);
        ASSERT_TRUE(window) << program.output();
        ASSERT_NO_FATAL_FAILURE(expectWindowRowUnobstructed(
            *display_, program, *window, KSFormat("import-options-icon-row-%@", kind)));

        // A click on the row opens the chooser; one on its second icon
        // brings the options back with the row filled anew.
        auto frames = iconRowFramesInDump(program.dump());
        ASSERT_TRUE(frames);
        const auto chooserShown = [&] {
            return program.dump().find("TRIconGridSlot (") != std::string::npos;
        };
        for (int attempt = 0; attempt < 3 && !chooserShown(); ++attempt) {
            ASSERT_TRUE(display_->pointerAt(*window, int(frames->label.x + 40 + attempt),
                                            int(frames->label.y + frames->label.height / 2)));
            ASSERT_EQ(display_->run("xdotool click 1").status, 0);
            hostWaitUntil(chooserShown, 15);
        }
        ASSERT_TRUE(chooserShown()) << program.dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::vector<tervio::test::DumpView> slots;
        for (const auto& v : tervio::test::dumpViewsInWindowPoints(program.dump()))
            if (v.line.find("TRIconGridSlot (") != std::string::npos && v.shown && v.width > 0)
                slots.push_back(v);
        ASSERT_GE(slots.size(), 3u) << program.dump();
        const auto optionsBack = [&] {
            const std::string dump = program.dump();
            return dump.find("TRIconGridSlot (") == std::string::npos &&
                   dump.find("TRIconSelectionCell (") != std::string::npos;
        };
        for (int attempt = 0; attempt < 3 && !optionsBack(); ++attempt) {
            ASSERT_TRUE(display_->pointerAt(*window, int(slots[1].x + slots[1].width / 2) + attempt,
                                            int(slots[1].y + slots[1].height / 2)));
            ASSERT_EQ(display_->run("xdotool click 1").status, 0);
            hostWaitUntil(optionsBack, 15);
        }
        ASSERT_TRUE(optionsBack()) << program.dump();
        ASSERT_NO_FATAL_FAILURE(expectWindowRowUnobstructed(
            *display_, program, *window, KSFormat("import-options-icon-row-%@-chosen", kind)));

        program.sendSignal(SIGTERM);
        EXPECT_EQ(program.waitForExit(kIconRowWaitSeconds), 0) << program.output();
    }
}

#endif

} // namespace
