// The import option screen live in a window ("tervio-screens --window
// import-options") for a sample shapefile: a click on "Hide" and one on
// Continue hand the chosen visibility to the screen's completion.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "options/import/TRImportOptionViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

namespace {

// The "Hide" row and the Continue button, read from the same screen built
// headless at the window's size.
struct ImportOptionsWindowPoints {
    platform::Point hide;
    platform::Point keyButton;
    bool found = false;
};

ImportOptionsWindowPoints importOptionsWindowPoints() {
    ImportOptionsWindowPoints result;
    withGalleryScreen("import-options", [&](const auto& window, platform::TestDriver&) {
        auto* stack =
            dynamic_cast<platform::NavigationController*>(window->rootViewController().get());
        auto* screen =
            stack ? dynamic_cast<TRImportOptionViewController*>(stack->topViewController().get())
                  : nullptr;
        std::shared_ptr<TRToolView> key;
        if (screen && screen->footerView())
            key = screen->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
                TRBasicViewController::kKeyToolViewID);
        auto hidePath =
            screen ? screen->indexPathOfCellID(TRImportOptionViewController::kSectionVisibility, 29)
                   : std::nullopt;
        auto hide = hidePath ? screen->tableView()->cellForRowAtIndexPath(*hidePath) : nullptr;
        if (key && hide) {
            result.keyButton = galleryWindowCentre(*key);
            result.hide = galleryWindowCentre(*hide);
            result.found = true;
        }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class ImportOptionsWindow : public GalleryWindowTest<ImportOptionsWindow> {};

TEST_F(ImportOptionsWindow, HideThenContinueReachTheCompletion) {
    const ImportOptionsWindowPoints points = importOptionsWindowPoints();
    ASSERT_TRUE(points.found);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"import-options"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openGalleryWindow(*display_, program, "import-options", window));
    auto click = [&](const platform::Point& point) {
        return galleryWindowClick(*display_, window, point) == 0;
    };
    // A click the window took before it was ready is given again.
    bool hidden = false;
    for (int attempt = 0; attempt < 6 && !hidden; ++attempt) {
        ASSERT_TRUE(click(points.hide));
        hidden = hostWaitUntil(
            [&] {
                return program.output().find("import options visibility 0") != std::string::npos;
            },
            10);
    }
    ASSERT_TRUE(hidden) << program.output();
    ASSERT_TRUE(click(points.keyButton));
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            return program.output().find("import options: folder 1, visibility 0, cancelled 0") !=
                   std::string::npos;
        },
        30))
        << program.output();
}

#endif

} // namespace
