/*
 * Drives the markup screen in a test window on a fake clock, against a generated photo and an
 * owner that stands in for the real store. SetUp isolates the shared state (device, settings,
 * recent colours, logs) and builds the window. A test then writes the photo, opens the editor,
 * which asks the owner for stored markup, and taps its real buttons. A save comes back through the
 * owner, whose data a test can hand in again to reopen the same drawing. TearDown undoes the
 * shared changes even after a failed assertion.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "markup/annotation/MUShapes.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "markup/editors/MUColorEditor.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/screen/TRBasicViewController.h"

namespace tervio::test {

// A photo: a blue-to-white sky over a green field, a dark grid every 100
// pixels; the right half transparent when asked (a PNG with alpha).
inline std::shared_ptr<KSImage> markUpTestPhoto(uint32_t w, uint32_t h, bool alphaRight = false) {
    // Widened before multiplying, as w * h in 32 bits could wrap.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            double fy = double(y) / h;
            // In the default 1200 rows the field begins at row 661, since 660 / 1200 is not above
            // 0.55.
            bool field = fy > 0.55;
            double r = field ? 70 : 90 + 100 * fy, g = field ? 130 : 140 + 80 * fy,
                   b = field ? 60 : 220;
            // The lines are 3 pixels wide and start at pixel 0. No generated channel exceeds the
            // sky's blue of 220, so a test can tell white markup from the photo by a threshold
            // above that.
            if (x % 100 < 3 || y % 100 < 3)
                r *= 0.6, g *= 0.6, b *= 0.6;
            p[0] = uint8_t(r);
            p[1] = uint8_t(g);
            p[2] = uint8_t(b);
            // Only alpha changes: with w = 800 columns 400 to 799 become transparent, while their
            // colour bytes stay as computed.
            p[3] = (alphaRight && x >= w / 2) ? 0 : 255;
        }
    }
    return std::make_shared<KSImage>(w, h, std::move(rgba), 1.0);
}

// The owner of the edited image: hands in stored markup, records saves.
class RecordingMarkUpOwner : public TRMarkUpViewControllerDelegate {
public:
    // What the next opened editor is given; empty means no stored markup. Tests copy savedData
    // here to reopen a saved drawing.
    std::optional<platform::Bytes> existing;
    int asked = 0;
    int saves = 0;
    std::string savedPath;
    // Empty both before the first save and after a save that left no annotations, so check saves
    // as well to tell them apart.
    std::optional<platform::Bytes> savedData;

    std::optional<platform::Bytes>
    existingEncodedMarkupDataForVC(TRMarkUpViewController&) override {
        ++asked;
        return existing;
    }
    void markupVCDidSavedMarkupOnImageAtPathWithEncodedData(
        TRMarkUpViewController&, const std::string& path,
        const std::optional<platform::Bytes>& data) override {
        // Path and data are overwritten each time; only the counter remembers earlier saves.
        ++saves;
        savedPath = path;
        savedData = data;
    }
    void markupVCDidRestore(TRMarkUpViewController&) override {}
};

// The root screen the editor is pushed from.
class TRMarkUpRootScreen : public TRBasicViewController {
public:
    void loadContentView() override { setContentView(std::make_shared<platform::View>()); }
    std::string className() const override { return "TRMarkUpRootScreen"; }
};

// Makes a file or folder unchangeable (for the superuser the immutable flag,
// which even it must respect; for others the permissions) and back.
inline bool markUpSetUnchangeable(const std::string& path, bool on) {
    // Modes decide here: a 0555 folder refuses new or renamed entries, but a 0444 file can still
    // be replaced by a rename in a writable folder. Switching off sets 0755 or 0644, not the mode
    // from before.
    if (geteuid() != 0) {
        bool folder = std::filesystem::is_directory(path);
        return ::chmod(path.c_str(), on ? (folder ? 0555 : 0444) : (folder ? 0755 : 0644)) == 0;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes; a file system
    // without these flags makes the function return false.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// A window of the given size with a navigation whose root pushes the
// editor; the photo lives in a folder of its own.
class TRMarkUpScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        KSSetupApplicationErrorLog(std::string("errors.log"));
        platform::setConsoleSink([](const std::string&) {});
        // Must be taken before useWindow, which derives its device from this copy and replaces the
        // current one.
        savedDevice_ = platform::currentDevice();
        TRSettingsDAO::resetSharedDAOForTesting();
        MUColorEditor::removeAllRecentColors();
        folder = testHome() + "/photos";
        std::filesystem::create_directories(folder);
        photo = folder + "/photo.jpg";
        owner = std::make_shared<RecordingMarkUpOwner>();
        useWindow(platform::Size{390, 844}, false);
    }
    void TearDown() override {
        // Unlocked first, since an immutable file or folder could not be deleted afterwards.
        // Unlocking one the test has already released does no harm.
        for (const auto& path : unchangeable_)
            markUpSetUnchangeable(path, false);
        closeScreens();
        platform::setCurrentDevice(savedDevice_);
        KSFileLog::setApplicationErrorLog(nullptr);
        platform::setConsoleSink({});
    }

    void closeScreens() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        // SetUp reaches this through useWindow before any driver exists.
        if (driver)
            driver->settle();
        editor.reset();
        navigation.reset();
        root.reset();
        closeTestWindow(window, driver);
    }
    void useWindow(platform::Size size, bool tablet) {
        closeScreens();
        // Starts from the saved device, not the current one, so repeated calls do not build on
        // each other. A call in mid-test drops the open editor.
        auto device = savedDevice_;
        device.isTablet = tablet;
        device.screenWidth = size.width;
        device.screenHeight = size.height;
        platform::setCurrentDevice(device);
        window = platform::Window::makeWindow(size, 2);
        root = std::make_shared<TRMarkUpRootScreen>();
        navigation = std::make_shared<platform::NavigationController>(root);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
    }
    void writePhoto(uint32_t format = KSImageSaveFormatJPEG, bool alphaRight = false,
                    uint32_t w = 1600, uint32_t h = 1200) {
        KSError error;
        // A failed ASSERT leaves only this helper, not the test. The format does not follow the
        // file name, so a test wanting PNG sets both.
        ASSERT_TRUE(
            KSImageSaveToURL(markUpTestPhoto(w, h, alphaRight), {}, format, photo, &error, 0.92f));
    }
    void open() {
        editor = std::make_shared<TRMarkUpViewController>(photo);
        // Set before the push, because the screen asks its owner for stored markup while it opens.
        editor->setDelegate(owner);
        navigation->pushViewControllerAnimated(editor, false);
        driver->advance(0.5);
    }
    // Compares with the editor member, so ask before resetting it.
    bool editorIsOpen() const { return navigation->topViewController() == editor; }
    void makeUnchangeable(const std::string& path) {
        ASSERT_TRUE(markUpSetUnchangeable(path, true)) << path;
        // Remembered so that TearDown unlocks it even when the test stops early.
        unchangeable_.push_back(path);
    }
    void tapButton(TRMarkUpViewController::Button which) {
        const auto& b = editor->button(which);
        // Screen buttons hide by alpha, so this catches a tap on one the user could not see.
        ASSERT_GT(b->alpha(), 0.5) << "button " << which << " hidden";
        driver->tap(b->convertPointToView(platform::Point{24, 24}, nullptr));
        driver->advance(0.5);
    }
    void save() {
        // Nothing here checks that the save worked; the tests of failing saves use it too.
        tapButton(TRMarkUpViewController::ButtonSave);
        driver->advance(0.5);
    }
    // Adds a new annotation of a kind, selected, as the shape menu does.
    MUAnnotation* addSelected(TRMarkupItemType type) {
        auto annotation = editor->annotationForMarkupItemType(type);
        EXPECT_TRUE(annotation);
        editor->containerView()->addAnnotationSelected(annotation, true);
        driver->advance(0.5);
        // The raw pointer is valid only while something else, such as the container, still holds
        // the annotation.
        return annotation.get();
    }
    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        // Null stands for no alert and also for more than one.
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    // Taps the shown alert's button of that title.
    void answerAlert(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons()) {
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                // Tapped at its centre, as the width depends on the alert's layout.
                driver->tap(button->convertPointToView(
                    platform::Point{button->bounds().width / 2, button->bounds().height / 2},
                    nullptr));
                driver->advance(0.5);
                return;
            }
        }
        FAIL() << "no button " << title;
    }
    static std::string bytesOf(const std::string& path) { return readFile(path); }
    static std::shared_ptr<KSImage> decode(const std::string& path) {
        KSError error;
        return KSImageOfURLFittingSize(path, true, {}, &error, 0, 0, 1);
    }
    static std::string localized(const std::string& key) {
        return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
    }

    std::string folder;
    // May be changed before writePhoto; the kept original lies beside it with ".origin" appended.
    std::string photo;
    std::shared_ptr<RecordingMarkUpOwner> owner;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<TRMarkUpRootScreen> root;
    std::shared_ptr<platform::NavigationController> navigation;
    // This reference keeps the screen alive after it is popped; tests reset it to let the screen
    // go.
    std::shared_ptr<TRMarkUpViewController> editor;

private:
    platform::DeviceDescription savedDevice_;
    std::vector<std::string> unchangeable_;
};

} // namespace tervio::test
