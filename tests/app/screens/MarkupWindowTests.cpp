// The markup editor live in a window ("tervio-screens --window
// markup-editor"): a box added from the shape menu and saved by clicks on a
// private X display changes the temporary copy of the photo and leaves its
// unmarked origin beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "GalleryWindowSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "uikit/shadow/KSShadowMenu.h"

using namespace tervio::test;

namespace {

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
    withGalleryScreen("markup-editor", [&](const auto& window, platform::TestDriver& driver) {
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
    });
    return points;
}

#if TERVIO_HAVE_GTK_HOST

class MarkupWindow : public GalleryWindowTest<MarkupWindow> {};

TEST_F(MarkupWindow, ABoxFromTheShapeMenuIsSavedIntoTheCopy) {
    const MarkupWindowPoints points = markupWindowPoints();
    ASSERT_TRUE(points.found);
    HostProgram program(HostProgramKind::GalleryScreen, display_, {"markup-editor"});
    std::string window;
    ASSERT_NO_FATAL_FAILURE(waitForGalleryWindow(*display_, program, "markup-editor", window));
    // The copy the window edits: the one photo in the temporary folders.
    std::string photo;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            std::error_code ec;
            for (auto it =
                     std::filesystem::recursive_directory_iterator(program.home() + "/tmp", ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it->path().extension() == ".jpg")
                    photo = it->path().string();
            return !photo.empty();
        },
        20))
        << program.output();
    const std::string before = readFile(photo);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(display_->run("xdotool windowactivate --sync " + window).status, 0)
        << program.output();
    // Not a synced move: the pointer may already stand where the last look
    // at the screen left it, and a synced move would wait for a motion that
    // never comes.
    auto click = [&](platform::Point p) {
        ASSERT_EQ(galleryWindowClickAfterPause(*display_, window, p, "0.2").status, 0);
    };
    // What the screen shows at a point of the window. A loaded machine may
    // take its time to open the menu and animate it in, and a click that
    // lands before it has settled misses the row: each click waits for the
    // picture the last one brings to stop changing.
    int shots = 0;
    auto pixel = [&](platform::Point p) {
        auto at = display_->pointerAt(window, int(p.x), int(p.y));
        if (!at)
            return tervio::test::HostPixel{};
        return hostPixelAt(display_->screenshot("markup-step-" + std::to_string(++shots)),
                           at->first, at->second);
    };
    auto same = [](const tervio::test::HostPixel& a, const tervio::test::HostPixel& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    };
    auto settledChange = [&](platform::Point p, tervio::test::HostPixel before) {
        tervio::test::HostPixel last = before;
        return hostWaitUntil(
            [&] {
                auto now = pixel(p);
                bool settled = !same(now, before) && same(now, last);
                last = now;
                return settled;
            },
            30);
    };
    auto menuClosed = pixel(points.boxRow);
    click(points.add);
    ASSERT_TRUE(settledChange(points.boxRow, menuClosed)) << "the shape menu did not open";
    auto menuOpen = pixel(points.boxRow);
    click(points.boxRow);
    ASSERT_TRUE(settledChange(points.boxRow, menuOpen)) << "the shape menu did not close";
    // Save is taken once the box has made the drawing differ; until then the
    // button does nothing, so it is pressed again until the copy is written.
    bool saved = false;
    for (int i = 0; i < 10 && !saved; ++i) {
        click(points.save);
        saved = hostWaitUntil(
            [&] { return galleryWindowReported(program.output(), "saved ") == photo; }, 3);
    }
    ASSERT_TRUE(saved) << program.output() << " clicks " << points.add.x << "," << points.add.y
                       << " " << points.boxRow.x << "," << points.boxRow.y << " " << points.save.x
                       << "," << points.save.y;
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
