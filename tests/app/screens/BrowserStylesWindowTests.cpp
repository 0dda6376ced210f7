// The item browser's style menu live in a window ("tervio-screens --window
// browser-style-menu-placemark": the placemark "Spring" selected, its label
// shown, the menu open) on a private X display: a click on "Hide Label on
// Map" hides the label, so the menu opened again from the Style button
// offers to show it, and a click on that shows it again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GalleryWindowSupport.h"
#include "browser/screen/TRUserItemViewController.h"
#include "platform/Bundle.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/table/KSSimpleCell.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace tervio::test;

namespace {

std::string browserStylesWindowText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The label row of the open menu and the Style button, read from the same
// screen built headless at the window's size.
struct BrowserStylesWindowPoints {
    platform::Point labelRow;
    platform::Point styleButton;
    bool found = false;
};

BrowserStylesWindowPoints browserStylesWindowPoints() {
    BrowserStylesWindowPoints result;
    withGalleryScreen("browser-style-menu-placemark", [&](const auto& window,
                                                          platform::TestDriver&) {
        auto* browser = dynamic_cast<TRUserItemViewController*>(window->rootViewController().get());
        if (!browser || !browser->footerView())
            return;
        auto style = browser->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
            TRUserItemViewController::kStyleToolViewID);
        std::function<KSShadowMenu*(platform::View&)> find = [&](platform::View& view) {
            if (auto* menu = dynamic_cast<KSShadowMenu*>(&view))
                return menu;
            for (const auto& sub : view.subviews())
                if (auto* menu = find(*sub))
                    return menu;
            return static_cast<KSShadowMenu*>(nullptr);
        };
        auto* menu = find(*window);
        if (!style || !menu || !menu->sections())
            return;
        const std::string hide = browserStylesWindowText("MyMap_EditStyle_DisplayLabel_OFF");
        for (const auto& section : *menu->sections())
            for (const auto& cell : section->cells())
                if (cell->textLabel()->text() == hide) {
                    result.labelRow = galleryWindowCentre(*cell);
                    result.styleButton = galleryWindowCentre(*style);
                    result.found = true;
                }
    });
    return result;
}

#if TERVIO_HAVE_GTK_HOST

class BrowserStylesWindow : public GalleryWindowTest<BrowserStylesWindow> {};

TEST_F(BrowserStylesWindow, HidingAndShowingALabelFromTheMenu) {
    const BrowserStylesWindowPoints points = browserStylesWindowPoints();
    ASSERT_TRUE(points.found);
    const std::string dumpPath = testHome() + "/browser-styles-window-dump.txt";
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"browser-style-menu-placemark", "--dump-tree", dumpPath});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(
        openGalleryWindow(*display_, program, "browser-style-menu-placemark", window));
    auto dump = [&] { return readFile(dumpPath); };
    auto offers = [&](const char* key) {
        return dump().find("text=\"" + browserStylesWindowText(key) + "\"") != std::string::npos;
    };
    auto click = [&](platform::Point at) { return galleryWindowClick(*display_, window, at); };
    ASSERT_TRUE(hostWaitUntil([&] { return offers("MyMap_EditStyle_DisplayLabel_OFF"); }, 30))
        << dump();

    struct Step {
        const char* tapped;
        const char* offeredAfter;
    };
    for (const Step& step :
         {Step{"MyMap_EditStyle_DisplayLabel_OFF", "MyMap_EditStyle_DisplayLabel_ON"},
          Step{"MyMap_EditStyle_DisplayLabel_ON", "MyMap_EditStyle_DisplayLabel_OFF"}}) {
        SCOPED_TRACE(step.tapped);
        // The menu closes with the click; the label changes behind it.
        ASSERT_TRUE(galleryWindowClickUntil(*display_, window, points.labelRow, [&] {
            return !offers(step.tapped);
        })) << dump();
        // The menu opened again offers the other way, in the same row.
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                if (offers(step.offeredAfter))
                    return true;
                click(points.styleButton);
                return hostWaitUntil([&] { return offers(step.offeredAfter); }, 3);
            },
            30))
            << dump();
    }
    // For a person to look at: the menu offering to hide the label again.
    display_->screenshot("browser-style-label-menu");
}

#endif

} // namespace
