/*
 * Checks an on-map editor that turns a placemark's icon when its round handle is dragged, from the
 * angle text and first layout to whole drags. The fixture builds placemark, editor, window and
 * test driver in that order, and the driver then plays touches in window coordinates. The editor
 * reports to a recorder that keeps the angle of each call, so tests can compare both the order of
 * calls and the angle that came with them. Layout checks use the editor's own coordinates, centred
 * on (85, 85), while touches are aimed around the window point (200, 300).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "map/platform/TROnMapRotateEditor.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserPlacemark.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TestDriver.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

constexpr double kRotateTestPi = 3.14159265358979323846;

// Each delegate call with the editor's angle at that moment.
struct RotateEditRecorder : TROnMapEditViewDelegate {
    struct Call {
        std::string what;
        double angle;
        std::shared_ptr<TRMapAnnotation> item;
    };
    std::vector<Call> calls;

    void record(const char* what, TROnMapEditView& editor,
                const std::shared_ptr<TRMapAnnotation>& item) {
        // The downcast is unchecked, so this recorder may only be handed to a TROnMapRotateEditor.
        // The angle is read during the call because a later move changes it.
        calls.push_back({what, static_cast<TROnMapRotateEditor&>(editor).rotateAngle(), item});
    }
    void onmapEditorDidStartEditForItem(TROnMapEditView& editor,
                                        const std::shared_ptr<TRMapAnnotation>& item) override {
        record("start", editor, item);
    }
    void onmapEditorDidUpdateEditForItem(TROnMapEditView& editor,
                                         const std::shared_ptr<TRMapAnnotation>& item) override {
        record("update", editor, item);
    }
    void onmapEditorDidEndEditForItem(TROnMapEditView& editor,
                                      const std::shared_ptr<TRMapAnnotation>& item) override {
        record("end", editor, item);
    }
    // Leaves out angles and items so that a test can compare the bare order of calls.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.what);
        return out;
    }
};

// The editor over a placemark turned by `rotate`, centred at (200, 300) of
// a window the test driver touches.
class RotateEditorTest : public ::testing::Test {
protected:
    void make(double rotate) {
        placemark_ = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(10, 20),
                                                       TRCoordinateTypeReal, 30);
        // The rotation is stored as a float, so pi / 2 comes back about 4e-8 off. Checks of the
        // starting angle therefore allow 1e-6.
        placemark_->setIconRotate(float(rotate));
        // The placemark is turned before the editor gets it, since nothing later in make() passes
        // the angle on.
        editor_ = TROnMapEditView::initWithTargetItemDelegate<TROnMapRotateEditor>(placemark_,
                                                                                   &recorder_);
        window_ = platform::Window::makeWindow(platform::Size{400, 600}, 2);
        // around() has this centre written into it. Moving the editor without changing both places
        // would make the touches miss the handle.
        editor_->setCenter({200, 300});
        window_->addSubview(editor_);
        driver_ = std::make_unique<platform::TestDriver>(window_);
        driver_->settle();
    }
    void TearDown() override { driver_.reset(); }

    // The window point at `angle` (radians, clockwise on screen) and
    // `radius` from the editor's centre.
    static platform::Point around(double angle, double radius = TROnMapRotateEditor::handleRadius) {
        // Screen y grows downwards, so adding the sine turns clockwise: angle 0 lies to the right
        // of the centre, and pi / 2 at radius 64 gives (200, 364), straight below it.
        return {200 + radius * std::cos(angle), 300 + radius * std::sin(angle)};
    }
    static double degrees(double d) { return d * kRotateTestPi / 180; }

    // Declared first and so destroyed last: the editor is given this recorder's address and must
    // not outlive it.
    RotateEditRecorder recorder_;
    std::shared_ptr<TRUserPlacemark> placemark_;
    std::shared_ptr<TROnMapRotateEditor> editor_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TestDriver> driver_;
};

TEST(RotateEditorText, WholeDegreesOfTheWrappedAngle) {
    struct Case {
        double angle;
        const char* text;
    };
    const double pi = kRotateTestPi;
    // Angles are wrapped into one turn first: -90 reads 270, and 630 loses a full turn to read 270
    // too. An angle 0.005 degrees either side of a full turn reads 0, but 359.5 rounds up to 360
    // and is not folded back to 0.
    const std::vector<Case> cases{
        {0, "0°"},
        {2 * pi, "0°"},
        {pi / 2, "90°"},
        {pi, "180°"},
        {-pi / 2, "270°"},
        {7 * pi / 2, "270°"},
        {359.995 * pi / 180, "0°"},
        {0.005 * pi / 180, "0°"},
        {359.5 * pi / 180, "360°"},
        {45.4 * pi / 180, "45°"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TROnMapRotateEditorAngleText(c.angle), c.text) << c.angle;
}

TEST_F(RotateEditorTest, BuiltAroundThePlacemarksIconRotation) {
    make(kRotateTestPi / 2);
    EXPECT_EQ(editor_->bounds(), (platform::Rect{0, 0, 170, 170}));
    EXPECT_EQ(editor_->targetPlacemark(), placemark_);
    EXPECT_FALSE(editor_->isDragging());
    EXPECT_NEAR(editor_->rotateAngle(), kRotateTestPi / 2, 1e-6);
    // A quarter turn: the handle 64 points straight below the centre.
    const platform::Point handle = editor_->rotateControl()->center();
    // The editor's side is 170, so its centre is at 85 and a quarter turn puts the handle at (85,
    // 149). The cosine of the float angle is only nearly 0, hence the tolerance.
    EXPECT_NEAR(handle.x, 85, 1e-4);
    EXPECT_NEAR(handle.y, 85 + 64, 1e-4);
    EXPECT_EQ(editor_->rotateControl()->bounds(), (platform::Rect{0, 0, 42, 42}));
    EXPECT_EQ(editor_->rotateControlLabel()->text(), "90°");
    // The label fits inside the handle, centred.
    const platform::Rect label = editor_->rotateControlLabel()->frame();
    // The label's frame is in the handle's coordinates, where 21 is half of the 42-point side.
    EXPECT_NEAR(label.x + label.width / 2, 21, 1e-9);
    EXPECT_NEAR(label.y + label.height / 2, 21, 1e-9);
    EXPECT_LE(label.width, 42);
    ASSERT_TRUE(editor_->rotateBG()->image()) << "ring image in the bundle";
    EXPECT_EQ(editor_->rotateBG()->center(), (platform::Point{85, 85}));

    // A full turn shows 0 with the handle back at the right.
    editor_->setRotateAngle(2 * kRotateTestPi);
    // The handle and label are read only after this explicit refresh, which follows the new angle.
    editor_->updateRotateControl();
    EXPECT_EQ(editor_->rotateControlLabel()->text(), "0°");
    EXPECT_NEAR(editor_->rotateControl()->center().x, 85 + 64, 1e-6);
    EXPECT_NEAR(editor_->rotateControl()->center().y, 85, 1e-6);
}

TEST_F(RotateEditorTest, RotationThatIsNoNumberStartsAtZero) {
    // Sine and cosine give no usable place for either value, so the editor has to start from
    // exactly 0; the checks below use equality, not a tolerance.
    for (float stored :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        make(stored);
        EXPECT_EQ(editor_->rotateAngle(), 0);
        EXPECT_EQ(editor_->rotateControlLabel()->text(), "0°");
        EXPECT_EQ(editor_->rotateControl()->center(), (platform::Point{85 + 64, 85}));
        // The next pass of make() replaces the window, so the driver built on the old one is
        // dropped first.
        driver_.reset();
    }
}

TEST_F(RotateEditorTest, TargetThatIsNoUserPlacemarkKeepsZero) {
    auto searchResult =
        std::make_shared<TRMapAnnotation>(TRLocationCoordinateMake(1, 2), TRCoordinateTypeReal, 4);
    // A rotation other than 0, so that an editor taking its angle from this item would fail the
    // check for 0 below.
    searchResult->setIconRotate(1.2f);
    // No window or driver is needed because no touch is sent; the delegate may be null here.
    auto editor =
        TROnMapEditView::initWithTargetItemDelegate<TROnMapRotateEditor>(searchResult, nullptr);
    // The two accessors part ways for such an item: targetItem() still returns it, while
    // targetPlacemark() is null.
    EXPECT_EQ(editor->targetPlacemark(), nullptr);
    EXPECT_EQ(editor->targetItem(), searchResult);
    EXPECT_EQ(editor->rotateAngle(), 0);
    EXPECT_EQ(searchResult->iconRotate(), 1.2f) << "the item is never written";
}

TEST_F(RotateEditorTest, DraggingTheHandleReportsStartStepsAndEnd) {
    make(kRotateTestPi / 2);
    const double start = kRotateTestPi / 2;
    // Lands on the handle at the window point (200, 364). The start is reported on this touch
    // alone, before the finger moves.
    const uint64_t finger = driver_->touchDown(around(start));
    EXPECT_TRUE(editor_->isDragging());
    EXPECT_TRUE(editor_->rotateControlLabel()->isHighlighted());
    EXPECT_TRUE(editor_->rotateControlBG()->isHighlighted());
    EXPECT_EQ(recorder_.names(), (std::vector<std::string>{"start"}));
    EXPECT_EQ(recorder_.calls[0].item, placemark_);

    // Less than a degree around the centre: nothing, however far out.
    driver_->touchMove(finger, around(start + degrees(0.9), 90));
    // The finger also went from 64 to 90 points out, but only its angle counts, and 0.9 degrees is
    // too little to report.
    EXPECT_EQ(recorder_.names(), (std::vector<std::string>{"start"}));
    EXPECT_NEAR(editor_->rotateAngle(), start, 1e-6);
    // Past a degree: the angle follows the finger.
    driver_->touchMove(finger, around(start + degrees(30), 40));
    ASSERT_EQ(recorder_.names(), (std::vector<std::string>{"start", "update"}));
    // The tolerance is tighter than the float error of the starting angle, about 4e-8, so the
    // angle has to come from the finger's place and not from the stored rotation plus a change.
    EXPECT_NEAR(recorder_.calls[1].angle, start + degrees(30), 1e-9);
    EXPECT_EQ(editor_->rotateControlLabel()->text(), "120°");
    const platform::Point handle = editor_->rotateControl()->center();
    // The finger is 40 points from the centre, yet the handle stays on its circle of 64 points: at
    // 120 degrees that is about (53, 140.4).
    EXPECT_NEAR(handle.x, 85 + 64 * std::cos(start + degrees(30)), 1e-9);
    EXPECT_NEAR(handle.y, 85 + 64 * std::sin(start + degrees(30)), 1e-9);

    // While dragging the editor takes every touch, even far outside it.
    const platform::Event event(platform::EventType::Touches, driver_->now());
    // The same point is asked again after the lift, so the two answers differ only through the
    // state of the drag.
    EXPECT_EQ(editor_->hitTest({-500, 900}, &event), editor_.get());
    driver_->touchMove(finger, {390, 590});
    EXPECT_EQ(recorder_.names().back(), "update");

    driver_->touchUp(finger);
    EXPECT_EQ(recorder_.names().back(), "end");
    EXPECT_FALSE(editor_->isDragging());
    EXPECT_FALSE(editor_->rotateControlLabel()->isHighlighted());
    EXPECT_FALSE(editor_->rotateControlBG()->isHighlighted());
    EXPECT_EQ(editor_->hitTest({-500, 900}, &event), nullptr) << "idle: outside passes";
    EXPECT_EQ(placemark_->iconRotate(), float(kRotateTestPi / 2)) << "the item is never written";
}

TEST_F(RotateEditorTest, TouchesThatDoNotGrabTheHandleSendNothing) {
    make(0);
    struct Case {
        const char* what;
        std::vector<platform::Point> fingers;
    };
    // With rotation 0 the handle sits at the window point (264, 300). The single fingers miss it,
    // and the last case puts one finger on it but adds a second, which must not start a drag
    // either.
    const std::vector<Case> cases{
        {"ring, a quarter turn from the handle", {around(kRotateTestPi / 2)}},
        {"ring, opposite the handle", {around(kRotateTestPi)}},
        {"centre", {around(0, 0)}},
        {"two fingers, one on the handle", {around(0), around(kRotateTestPi)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fingers = driver_->touchesDown(c.fingers);
        EXPECT_FALSE(editor_->isDragging());
        std::map<uint64_t, platform::Point> moves;
        for (uint64_t f : fingers)
            moves[f] = around(kRotateTestPi * 0.75, 60);
        // All fingers go to 135 degrees. Had a drag begun, this move would be far past one degree
        // and would leave an update in the recorder.
        driver_->touchesMove(moves);
        driver_->touchesUp(fingers);
        EXPECT_TRUE(recorder_.calls.empty());
        EXPECT_EQ(editor_->rotateAngle(), 0);
    }
}

TEST_F(RotateEditorTest, CancelledDragEndsTheEdit) {
    make(0);
    const uint64_t finger = driver_->touchDown(around(0));
    driver_->touchMove(finger, around(degrees(-45)));
    driver_->touchCancel(finger);
    // A cancelled touch is reported with the same end as a lifted one, and the angle reached
    // stays: the editor does not go back to 0.
    EXPECT_EQ(recorder_.names(), (std::vector<std::string>{"start", "update", "end"}));
    EXPECT_FALSE(editor_->isDragging());
    EXPECT_NEAR(editor_->rotateAngle(), degrees(315), 1e-9) << "angles run 0 to 2 pi";
    EXPECT_EQ(editor_->rotateControlLabel()->text(), "315°");
}

} // namespace
