/*
 * Gives tests of info rows a store, a bundle without string tables, fixed text metrics and a
 * window to draw in. The bundle swap goes through an environment variable and the text measurer is
 * set process-wide, so both are undone when a test ends. A test stores items with the add helpers,
 * puts a row in the window with show() and reads back pixels with renderAndKeep(). The fixture's
 * set-up and tear-down wrap those of StoreTest, so the store exists for as long as the window
 * does.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/graphics/Text.h"
#include "store/dao/StoreTestSupport.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/info/TRInfoView.h"

namespace overlay_info_test {

// The program's bundle without its string tables, so every text reads as
// its key; images and the rest are the program's.
class KeyAnsweringBundle {
public:
    KeyAnsweringBundle() {
        // Copied into a string because the later setenv may invalidate the pointer getenv
        // returned.
        if (const char* saved = std::getenv("TERVIO_BUNDLE"))
            saved_ = saved;
        // Read before TERVIO_BUNDLE is redirected below, so the links point at the program's
        // bundle.
        const std::string real = platform::Bundle::main()->bundlePath();
        // Each instance in a process gets its own directory; create_symlink would throw on a link
        // that already exists.
        static int generation = 0;
        path_ = tervio::test::testHome() + "/keys-bundle-" + std::to_string(++generation);
        std::filesystem::create_directories(path_);
        for (const auto& entry : std::filesystem::directory_iterator(real))
            if (entry.path().extension() != ".lproj")
                std::filesystem::create_symlink(entry.path(),
                                                path_ + "/" + entry.path().filename().string());
        setenv("TERVIO_BUNDLE", path_.c_str(), 1);
    }
    ~KeyAnsweringBundle() {
        if (saved_)
            setenv("TERVIO_BUNDLE", saved_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
    }

private:
    std::string path_;
    // Empty when the variable was not set, so the destructor can tell "unset" from "set to an
    // empty text".
    std::optional<std::string> saved_;
};

// A picture of one colour, `width` by `height` points at scale 1.
inline std::shared_ptr<KSImage> overlaySolidImage(uint32_t width, uint32_t height, uint8_t r = 40,
                                                  uint8_t g = 90, uint8_t b = 200) {
    // Four bytes a pixel, so 2 by 3 takes 24; widening first keeps the product out of 32-bit
    // arithmetic.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    return std::make_shared<KSImage>(width, height, std::move(rgba), 1.0);
}

// Records every report of a row.
class RecordingInfoOwner : public TRInfoViewDelagete {
public:
    void infoViewDidChangeHeight(TRInfoView& view) override {
        // Keeps the ID rather than the view, so entries stay readable after the row is gone;
        // repeated reports stay in order.
        heightChanges.push_back(view.viewID());
    }
    std::vector<int64_t> heightChanges;
};

// A fresh store, texts answering their keys, fixed text metrics, and a
// window of a phone's width driven by the test driver.
class OverlayInfoTest : public tervio::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        window = platform::Window::makeWindow(platform::Size{375, 500}, 2);
        window->setBackgroundColor(platform::Color{1, 1, 1, 1});
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void TearDown() override {
        driver.reset();
        // Walks a copy of the list, since removing a view changes the window's own.
        for (auto& v : std::vector<std::shared_ptr<platform::View>>(window->subviews()))
            v->removeFromSuperview();
        window.reset();
        // Runs blocks still queued on the main loop while the store is still up, so none leaks
        // into the next test.
        platform::RunLoop::drainMain();
        platform::setTextMeasurerForTesting(nullptr);
        StoreTest::TearDown();
    }

    void addToParent(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
        KSError error;
        // A failed ASSERT leaves only this function, so the add helpers still return their item,
        // with the test marked failed.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        })) << error.description();
    }
    std::shared_ptr<TRUserPlacemark> addPlacemark(const std::string& title,
                                                  std::optional<std::string> subtitle,
                                                  uint64_t parentID = TRUserCategoryIDUserRoot) {
        auto place = std::make_shared<TRUserPlacemark>();
        place->setTitle(title);
        place->setSubtitle(std::move(subtitle));
        place->setRecordCoordinateRecordType(TRLocationCoordinate{46.55, 7.98},
                                             TRCoordinateTypeReal);
        addToParent(place, parentID);
        return place;
    }
    std::shared_ptr<TRUserCategory> addFolder(const std::string& title) {
        auto folder = std::make_shared<TRUserCategory>();
        folder->setTitle(title);
        addToParent(folder, TRUserCategoryIDUserRoot);
        return folder;
    }
    // Puts the row in the window at (8, 8) with its height for the width.
    void show(const std::shared_ptr<TRInfoView>& row, double width) {
        // A width of 359 leaves 8 points on both sides of the 375-point window.
        row->setFrame(platform::Rect{8, 8, width, row->heightThatFitsRowWidth(width)});
        window->addSubview(row);
        driver->settle();
    }
    // Renders the window, keeps the picture under the name, answers the
    // bitmap.
    std::shared_ptr<const platform::Bitmap> renderAndKeep(const std::string& name) {
        std::string picture = tervio::test::testHome() + "/" + name;
        EXPECT_TRUE(driver->renderPNG(picture, nullptr));
        tervio::test::keepScreenshot(picture, name);
        return driver->render();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the redirect covers
    // both.
    KeyAnsweringBundle keys;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

} // namespace overlay_info_test
