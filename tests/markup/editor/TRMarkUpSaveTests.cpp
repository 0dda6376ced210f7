#include <cstdlib>
#include <sys/stat.h>

#include "markup/editor/TRMarkUpScreenTestSupport.h"

using namespace tervio::test;
using platform::PixelRGBA;

namespace {

PixelRGBA markUpPixel(const KSImage& image, double x, double y) {
    const uint8_t* p = image.pixelAt(uint32_t(x), uint32_t(y));
    return PixelRGBA{p[0], p[1], p[2], p[3]};
}

bool markUpNear(PixelRGBA a, PixelRGBA b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

bool markUpIsWhite(PixelRGBA p) {
    return p.r > 225 && p.g > 225 && p.b > 225;
}

class TRMarkUpSaveTest : public TRMarkUpScreenTest {
protected:
    // The left edge of an annotation's bounds, halfway down, in file pixels.
    std::pair<double, double> leftEdgeInPixels(MUAnnotation* annotation, double pixelWidth) {
        KSGRect r = annotation->geometryBounds();
        double scale = pixelWidth / editor->containerView()->canvasSize().width;
        // Halfway down, off the photo's grid lines.
        return {(r.origin.x + 1) * scale, (r.origin.y + r.size.height / 2) * scale + 37};
    }
};

} // namespace

// One drawing through its whole life: the first save keeps the unmarked
// photo as the origin, the second renders from the origin (the old place is
// clean again), removing everything brings the photo back.
TEST_F(TRMarkUpSaveTest, SavesKeepTheOriginAndNeverAccumulateMarkup) {
    writePhoto();
    const std::string original = bytesOf(photo);
    open();
    EXPECT_EQ(owner->asked, 1);
    EXPECT_FALSE(shownAlert());
    MUAnnotation* box = addSelected(TRMarkupItemTypeBox);
    auto [x, y] = leftEdgeInPixels(box, 1600);
    save();

    // First save.
    EXPECT_FALSE(editorIsOpen());
    EXPECT_FALSE(editor->isShowingBusyScreen());
    ASSERT_TRUE(std::filesystem::exists(photo + ".origin"));
    EXPECT_EQ(bytesOf(photo + ".origin"), original);
    auto marked = decode(photo);
    auto origin = decode(photo + ".origin");
    ASSERT_TRUE(marked && origin);
    EXPECT_EQ(marked->pixelWidth(), 1600u);
    EXPECT_EQ(marked->pixelHeight(), 1200u);
    EXPECT_EQ(bytesOf(photo).substr(0, 3), std::string("\xFF\xD8\xFF", 3));
    EXPECT_TRUE(markUpIsWhite(markUpPixel(*marked, x, y)));
    EXPECT_FALSE(markUpIsWhite(markUpPixel(*origin, x, y)));
    EXPECT_EQ(owner->saves, 1);
    EXPECT_EQ(owner->savedPath, photo);
    auto decoded = TRMarkUpViewController::annotationsFromEncodedData(owner->savedData);
    ASSERT_TRUE(decoded && decoded->size() == 1);
    EXPECT_EQ(TRMarkupItemTypeForAnnotation((*decoded)[0].get()), TRMarkupItemTypeBox);

    // Second save, the box moved 120 points to the right (off its old edge): no alert, since the
    // markup came back.
    owner->existing = owner->savedData;
    editor.reset();
    open();
    EXPECT_FALSE(shownAlert());
    ASSERT_EQ(editor->containerView()->countOfMarkups(), 1u);
    MUAnnotation* again = editor->containerView()->allAnnotations()[0].get();
    again->editWithOffset(120, 0);
    editor->containerView()->notifyDidEditAnnotation(again);
    auto [x2, y2] = leftEdgeInPixels(again, 1600);
    save();
    EXPECT_EQ(bytesOf(photo + ".origin"), original);
    marked = decode(photo);
    ASSERT_TRUE(marked);
    EXPECT_TRUE(markUpNear(markUpPixel(*marked, x, y), markUpPixel(*origin, x, y), 24));
    EXPECT_TRUE(markUpIsWhite(markUpPixel(*marked, x2, y2)));
    decoded = TRMarkUpViewController::annotationsFromEncodedData(owner->savedData);
    ASSERT_TRUE(decoded && decoded->size() == 1);
    EXPECT_NEAR((*decoded)[0]->geometryBounds().origin.x, again->geometryBounds().origin.x, 1e-3);

    // Everything removed: the photo is the unmarked one again.
    owner->existing = owner->savedData;
    editor.reset();
    open();
    editor->containerView()->removeAllAnnotations();
    driver->advance(0.5);
    save();
    EXPECT_EQ(bytesOf(photo), original);
    EXPECT_FALSE(std::filesystem::exists(photo + ".origin"));
    EXPECT_EQ(owner->saves, 3);
    EXPECT_FALSE(owner->savedData);
}

// Fault: a save turned a 0664 photo into 0644, and removing all markup made
// it 0600. The photo keeps its mode through the save with markup and the
// return of the unmarked photo, and the kept origin has the same mode.
TEST_F(TRMarkUpSaveTest, ThePhotoKeepsItsModeThroughSaveAndRestore) {
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    for (const int mode : {0664, 0644}) {
        SCOPED_TRACE(mode);
        std::filesystem::remove(photo + ".origin");
        owner->existing.reset();
        writePhoto();
        ASSERT_EQ(::chmod(photo.c_str(), mode_t(mode)), 0);
        editor.reset();
        open();
        addSelected(TRMarkupItemTypeBox);
        save();
        ASSERT_FALSE(editorIsOpen());
        EXPECT_EQ(modeOf(photo), mode);
        EXPECT_EQ(modeOf(photo + ".origin"), mode);

        owner->existing = owner->savedData;
        editor.reset();
        open();
        editor->containerView()->removeAllAnnotations();
        driver->advance(0.5);
        save();
        ASSERT_FALSE(std::filesystem::exists(photo + ".origin"));
        EXPECT_EQ(modeOf(photo), mode);
    }
}

// A save that cannot keep the unmarked photo or cannot write the marked one
// changes nothing the user relies on, stays on the screen and tells no one
// it saved.
TEST_F(TRMarkUpSaveTest, AFailedSaveIsNoSave) {
    struct Case {
        const char* name;
        bool lockFolder;
        bool originAfterwards;
    };
    const Case cases[] = {{"origin copy fails", true, false}, {"render fails", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.lockFolder && geteuid() != 0)
            continue; // only the immutable flag refuses a rename over the file
        std::filesystem::remove(photo + ".origin");
        writePhoto();
        const std::string original = bytesOf(photo);
        open();
        addSelected(TRMarkupItemTypeBox);
        makeUnchangeable(c.lockFolder ? folder : photo);
        int savesBefore = owner->saves;
        save();
        EXPECT_TRUE(editorIsOpen());
        EXPECT_FALSE(editor->isShowingBusyScreen());
        EXPECT_TRUE(editor->hasUnsavedChange());
        EXPECT_EQ(owner->saves, savesBefore);
        EXPECT_EQ(bytesOf(photo), original);
        EXPECT_EQ(std::filesystem::exists(photo + ".origin"), c.originAfterwards);
        auto log = KSApplicationErrorLogContent().value_or(platform::Bytes{});
        EXPECT_NE(std::string(log.begin(), log.end())
                      .find(c.lockFolder ? "Can not backup markup image" : "Can not save markup!!"),
                  std::string::npos);
        markUpSetUnchangeable(c.lockFolder ? folder : photo, false);
        // Nothing is left beside the photo but the origin.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files += entry.path().filename().string() != "photo.jpg" ? 1 : 0;
        EXPECT_EQ(files, c.originAfterwards ? 1u : 0u);
        navigation->popToViewControllerAnimated(root.get(), false);
        editor.reset();
        driver->advance(0.5);
    }
}

TEST_F(TRMarkUpSaveTest, APhotoWithAlphaIsSavedAsPNG) {
    photo = folder + "/clip.png";
    writePhoto(KSImageSaveFormatPNG, true, 800, 600);
    open();
    addSelected(TRMarkupItemTypeCircle);
    save();
    EXPECT_EQ(owner->saves, 1);
    EXPECT_EQ(bytesOf(photo).substr(1, 3), "PNG");
    auto marked = decode(photo);
    ASSERT_TRUE(marked);
    EXPECT_EQ(markUpPixel(*marked, 790, 10).a, 0); // the transparent half stays so
}

// Opening a photo whose origin is there while no markup comes back: the
// earlier markup is either dropped (the origin returns) or kept as part of
// the photo. With markup coming back there is no question.
TEST_F(TRMarkUpSaveTest, OldMarkupIsDiscardedOrMerged) {
    writePhoto();
    const std::string original = bytesOf(photo);
    open();
    addSelected(TRMarkupItemTypeBox);
    save();
    const std::string marked = bytesOf(photo);
    const auto stored = owner->savedData;
    for (const char* answer : {"Discard", "Merge"}) {
        SCOPED_TRACE(answer);
        writeFileMakingFolders(photo, marked);
        writeFileMakingFolders(photo + ".origin", original);
        owner->existing.reset();
        editor.reset();
        open();
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->alertTitle(), localized("PhotoMarkup_Alert_Confirm_UpdateOld_TT"));
        answerAlert(
            localized(std::string("PhotoMarkup_Alert_Confirm_UpdateOld_") + answer + "_Act"));
        EXPECT_TRUE(editorIsOpen());
        EXPECT_FALSE(std::filesystem::exists(photo + ".origin"));
        EXPECT_EQ(bytesOf(photo),
                  std::string(answer) == std::string("Discard") ? original : marked);
        navigation->popToViewControllerAnimated(root.get(), false);
        driver->advance(0.5);
    }
    // Cancel leaves the screen.
    writeFileMakingFolders(photo + ".origin", original);
    editor.reset();
    open();
    answerAlert(localized("PhotoMarkup_Alert_Confirm_UpdateOld_Cancel_Act"));
    EXPECT_FALSE(editorIsOpen());
    // Stored markup: no alert.
    owner->existing = stored;
    editor.reset();
    open();
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(editor->containerView()->countOfMarkups(), 1u);
}

// The save button shows while the drawing differs from the stored one.
TEST_F(TRMarkUpSaveTest, RemovingTheOnlyAnnotationHidesSaveUntilSavedOnce) {
    writePhoto();
    open();
    const auto& saveButton = editor->button(TRMarkUpViewController::ButtonSave);
    EXPECT_EQ(saveButton->alpha(), 0);
    MUAnnotation* box = addSelected(TRMarkupItemTypeBox);
    EXPECT_EQ(saveButton->alpha(), 1);
    tapButton(TRMarkUpViewController::ButtonDeleteItem);
    EXPECT_FALSE(editor->hasUnsavedChange());
    EXPECT_EQ(saveButton->alpha(), 0);
    (void)box;
    addSelected(TRMarkupItemTypeBox);
    save();
    owner->existing = owner->savedData;
    editor.reset();
    open();
    EXPECT_EQ(editor->button(TRMarkUpViewController::ButtonSave)->alpha(), 0);
    editor->containerView()->selectAnnotation(editor->containerView()->allAnnotations()[0].get());
    driver->advance(0.5);
    tapButton(TRMarkUpViewController::ButtonDeleteItem);
    EXPECT_TRUE(editor->hasUnsavedChange());
    EXPECT_EQ(editor->button(TRMarkUpViewController::ButtonSave)->alpha(), 1);
    EXPECT_EQ(editor->button(TRMarkUpViewController::ButtonRecover)->alpha(), 0);
}
