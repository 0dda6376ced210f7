// The export option screen live in a window ("tervio-screens --window
// export-options") over the sample store: GPX chosen from the type panel and
// the key button pressed write a GPX file that gpsbabel reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "io/export/TRUserItemExportDAO.h"
#include "options/export/TRExportOptionViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

namespace {

// The type row, the GPX row of the type panel and the key button, read
// from the same screen built headless at the window's size.
struct ExportOptionsWindowPoints {
    platform::Point typeRow;
    platform::Point gpxRow;
    platform::Point keyButton;
    bool found = false;
};

ExportOptionsWindowPoints exportOptionsWindowPoints() {
    ExportOptionsWindowPoints result;
    withGalleryScreen("export-options", [&](const auto& window, platform::TestDriver& driver) {
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto* screen =
            stack ? dynamic_cast<TRExportOptionViewController*>(stack->topViewController().get())
                  : nullptr;
        std::shared_ptr<TRToolView> key;
        if (screen && screen->footerView())
            key = screen->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
                TRBasicViewController::kKeyToolViewID);
        auto type = screen ? screen->tableView()->cellForRowAtIndexPath(
                                 {TRExportOptionViewController::kSectionType, 0})
                           : nullptr;
        if (!key || !type)
            return;
        result.keyButton = galleryWindowCentre(*key);
        result.typeRow = galleryWindowCentre(*type);
        driver.tap(result.typeRow);
        driver.advance(1.0);
        // The panel is shown as a child of the screen.
        std::shared_ptr<TRSimpleTablePanelController> panel;
        for (const auto& child : screen->childViewControllers())
            if (auto candidate = std::dynamic_pointer_cast<TRSimpleTablePanelController>(child))
                panel = candidate;
        const auto& types = screen->validTypes();
        const auto gpx = std::find(types.begin(), types.end(), TRItemExportTypeGPX);
        auto row =
            panel && gpx != types.end()
                ? panel->tableView()->cellForRowAtIndexPath({0, int64_t(gpx - types.begin())})
                : nullptr;
        if (row) {
            result.gpxRow = galleryWindowCentre(*row);
            result.found = true;
        }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class ExportOptionsWindow : public GalleryWindowTest<ExportOptionsWindow> {};

TEST_F(ExportOptionsWindow, GPXChosenAndExportedIsReadByGpsbabel) {
    if (runCommand("command -v gpsbabel").status != 0)
        GTEST_SKIP() << "needs gpsbabel";
    const ExportOptionsWindowPoints points = exportOptionsWindowPoints();
    ASSERT_TRUE(points.found);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"export-options"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "export-options", window));
    auto click = [&](const platform::Point& point) {
        auto result = galleryWindowClickAfterPause(*display_, window, point, "0.3");
        if (result.status != 0)
            ADD_FAILURE() << result.output;
        return result.status == 0;
    };
    auto printed = [&](const std::string& line) {
        return program.output().find(line) != std::string::npos;
    };
    // A click the window took before it was ready is given again.
    bool panel = false;
    for (int attempt = 0; attempt < 6 && !panel; ++attempt) {
        ASSERT_TRUE(click(points.typeRow));
        panel = hostWaitUntil([&] { return printed("export options type panel"); }, 10);
    }
    ASSERT_TRUE(panel) << program.output();
    bool chosen = false;
    for (int attempt = 0; attempt < 6 && !chosen; ++attempt) {
        ASSERT_TRUE(click(points.gpxRow)) << points.gpxRow.x << "," << points.gpxRow.y;
        chosen = hostWaitUntil([&] { return printed("export options type 4"); }, 10);
    }
    ASSERT_TRUE(chosen) << program.output() << display_->screenshot("export-options-panel");
    ASSERT_TRUE(click(points.keyButton));
    const std::string wrote = "export options: wrote ";
    const std::string kept = ", cancelled 0";
    std::string path;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            const auto line = galleryWindowReported(program.output(), wrote);
            if (!line || line->find(kept) == std::string::npos)
                return false;
            path = line->substr(0, line->find(kept));
            return true;
        },
        60))
        << program.output();
    ASSERT_EQ(path.substr(path.size() - 4), ".gpx") << path;
    const auto read = runCommand("gpsbabel -i gpx -f " + shellQuoted(path) + " -o csv -F - 2>&1");
    ASSERT_EQ(read.status, 0) << read.output;
    // The survey's places and the layer's spring, where they lie (the CSV
    // writer drops the blanks of names).
    for (const char* point : {"47.35200, 08.51400, Northwell", "47.35600, 08.52100, Millpond",
                              "47.34900, 08.52700, Oldpump", "47.36100, 08.50900, Spring4"})
        EXPECT_NE(read.output.find(point), std::string::npos) << point << "\n" << read.output;
}

#endif

} // namespace
