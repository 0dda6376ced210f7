// The audio panel: its size, the coordinate it holds, and its two buttons,
// which only close it: nothing is recorded and no file is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "media/panels/TRAudioRecorderPanelController.h"
#include "support/TestHome.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

// Returns full paths in a set, so two listings compare equal whatever order the folder is walked
// in. A folder that cannot be opened gives an empty set.
std::set<std::string> audioPanelFilesUnder(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            files.insert(it->path().string());
    return files;
}

class AudioRecorderPanelTest : public TRScreenTest {};

} // namespace

TEST_F(AudioRecorderPanelTest, BothButtonsOnlyCloseThePanel) {
    makeWindow(platform::Size{390, 844});
    // 47.5, 8.25 and 412.5 are exact in binary, so the coordinate can be compared for equality and
    // its label has no rounding in the last digits.
    const TRCoordinate3D where{{47.5, 8.25}, TRCoordinateTypeReal, 412.5f};
    for (const std::string button : {"cancel", "save"}) {
        SCOPED_TRACE(button);
        // Each button needs a new panel, because the tap closes it.
        auto panel = std::make_shared<TRAudioRecorderPanelController>(where);
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        // Lets the animated showing finish before frames are measured and a button is tapped by
        // its place in the window.
        driver->advance(0.5);
        ASSERT_EQ(panel->parentViewController(), screen.get());
        EXPECT_EQ(panel->coordinate(), where);
        const KSGSize size =
            panel->panelEstimatedContentSizeThatFit(*panel->panelView(), KSGSize{390, 844});
        EXPECT_DOUBLE_EQ(size.width, 304);
        EXPECT_DOUBLE_EQ(size.height, 150);
        ASSERT_TRUE(panel->panelContentFromNIB());
        EXPECT_DOUBLE_EQ(panel->panelContentFromNIB()->frame().width, 304);
        EXPECT_DOUBLE_EQ(panel->panelContentFromNIB()->frame().height, 150);
        EXPECT_EQ(panel->coordinateLabel()->text(), "47.500000, 8.250000");
        // Listed after the panel is up and just before the tap, so a difference can only come from
        // the tap and the closing.
        const auto before = audioPanelFilesUnder(tervio::test::testHome());
        const auto& target = button == "cancel" ? panel->cancelButton() : panel->saveButton();
        ASSERT_TRUE(target);
        driver->tap(middle(inWindow(*target)));
        driver->advance(1);
        EXPECT_EQ(panel->parentViewController(), nullptr);
        // Passes when the view is gone or merely detached; a view still in the window fails.
        EXPECT_FALSE(panel->viewIfLoaded() && panel->viewIfLoaded()->superview());
        EXPECT_EQ(audioPanelFilesUnder(tervio::test::testHome()), before);
        // The test's own pointer keeps the panel alive after closing, so its coordinate can still
        // be read and must be unchanged.
        EXPECT_EQ(panel->coordinate(), where);
    }
}
