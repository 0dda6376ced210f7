/*
 * Feeds touches to a hand-drawing view and checks the path it builds, the annotation made from
 * that path, and how the result reaches the delegate. Touches extend the path stroke by stroke;
 * done turns the whole path into one annotation and hands it over, while cancel hands over null.
 * The conversion function is also tested alone with ready-made paths. Ownership matters as well,
 * since a delegate may destroy the view from inside its callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "markup/annotation/MUBezierShape.h"
#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"
#include "markup/handdraw/MUHandDrawView.h"
#include "markup/render/MURenderTestSupport.h"

namespace {

// Keeps null annotations too, so the size of the list counts the callbacks and a null entry marks
// a cancelled drawing.
class RecordingDrawDelegate : public MUHandDrawViewDelegate {
public:
    void handDrawViewDidFinishDrawingShape(MUHandDrawView*,
                                           std::shared_ptr<MUAnnotation> annotation) override {
        calls.push_back(std::move(annotation));
    }
    std::vector<std::shared_ptr<MUAnnotation>> calls;
};

// A stroke along a circle arc of radius 50 around (100, 100), from angle 0
// round by `turn`, in small steps.
void drawArc(MUHandDrawView& view, double turn, int steps = 40) {
    auto at = [](double a) { return KSGPoint{100 + 50 * std::cos(a), 100 + 50 * std::sin(a)}; };
    view.touchesBegan(at(0));
    // The last move already lands on the end of the arc, and touchesEnded then repeats that point,
    // as a finger lifted without moving would.
    for (int i = 1; i <= steps; ++i)
        view.touchesMoved(at(turn * i / steps));
    view.touchesEnded(at(turn));
}

// A path as the view makes it, straight from start to end through corner.
platform::Path strokeThrough(KSGPoint start, KSGPoint corner, KSGPoint end) {
    platform::Path p;
    p.moveTo({start.x, start.y});
    p.lineTo({corner.x, corner.y});
    // The control point is (corner.x, end.y), so the curve stays inside the rectangle spanned by
    // corner and end.
    p.quadTo({corner.x, end.y}, {end.x, end.y});
    return p;
}

TEST(MUDrawnPathTest, ClosingDistanceDecidesBetweenAreaAndLine) {
    // Bounding rect (0, 0, 60, 80): diagonal 100.
    auto nearlyClosed = MUAnnotationWithDrawnPath(strokeThrough({0, 0}, {60, 80}, {12, 16}));
    // The gap between start and end is the distance to (12, 16), 20, or a fifth of the diagonal,
    // and counts as closed. In the next path it is the distance to (36, 48), 60, and counts as
    // open.
    EXPECT_TRUE(std::dynamic_pointer_cast<MUBezierArea>(nearlyClosed));
    auto open = MUAnnotationWithDrawnPath(strokeThrough({0, 0}, {60, 80}, {36, 48}));
    EXPECT_TRUE(std::dynamic_pointer_cast<MUBezierLine>(open));
    EXPECT_FALSE(open->style());
    auto g = std::dynamic_pointer_cast<MUBezierGeometry>(open->geometry());
    ASSERT_EQ(g->count(), 3u);
    // A straight piece gets its control on its own end point. The quadratic piece passes its
    // control on unchanged: raising it to an exact cubic would give x = 36 + 24 * 2 / 3 = 52, not
    // 60.
    EXPECT_EQ(g->bezierPointAtIndex(1).cp1, (KSGPoint{60, 80}));
    EXPECT_EQ(g->bezierPointAtIndex(2).cp2, (KSGPoint{60, 48}));

    platform::Path tap;
    tap.moveTo({5, 5});
    // A lone moveTo draws nothing and makes no annotation.
    EXPECT_FALSE(MUAnnotationWithDrawnPath(tap));
    platform::Path two = strokeThrough({0, 0}, {60, 80}, {36, 48});
    two.moveTo({200, 200});
    two.lineTo({220, 210});
    // The third start has no line after it and must not become a member, hence two geometries in
    // the group and not three.
    two.moveTo({1, 1});
    auto group = std::dynamic_pointer_cast<MUBezierLineGroup>(MUAnnotationWithDrawnPath(two));
    ASSERT_TRUE(group);
    EXPECT_EQ(std::dynamic_pointer_cast<MUCollectionGeometry>(group->geometry())->geometryCount(),
              2u);
}

TEST(MUHandDrawViewTest, StrokesBecomeOneAnnotationOnDone) {
    RecordingDrawDelegate delegate;
    MUHandDrawView view(KSGRect{{0, 0}, {320, 480}}, MUAnnotationStyle::style(), &delegate);
    EXPECT_TRUE(view.isTipsVisible());
    // Nine tenths of a circle leave a gap of about 31 against a diagonal of about 141, near enough
    // to count as closed.
    drawArc(view, 2 * M_PI * 0.9);
    EXPECT_FALSE(view.isTipsVisible());
    EXPECT_TRUE(view.isDoneEnabled());
    view.done();
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<MUBezierArea>(delegate.calls[0]));
    // done has to empty the path, or the next drawing would include this stroke.
    EXPECT_TRUE(view.path().isEmpty());

    // Two strokes before one done come out as a single callback with a group.
    drawArc(view, M_PI / 2);
    drawArc(view, M_PI);
    view.done();
    ASSERT_EQ(delegate.calls.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<MUBezierLineGroup>(delegate.calls[1]));

    // Cancelling reports to the delegate even though nothing has been drawn since the last done.
    view.cancel();
    ASSERT_EQ(delegate.calls.size(), 3u);
    EXPECT_FALSE(delegate.calls[2]);
}

// The editor owns the overlay and forgets it when told the drawing ended;
// the view must not touch itself after handing over (ASan reports it).
class OwningDrawDelegate : public MUHandDrawViewDelegate {
public:
    void handDrawViewDidFinishDrawingShape(MUHandDrawView* view,
                                           std::shared_ptr<MUAnnotation> annotation) override {
        EXPECT_EQ(view, overlay.get());
        // The path is cleared before the callback, because afterwards there may be no view left to
        // clear.
        EXPECT_TRUE(view->path().isEmpty());
        calls.push_back(std::move(annotation));
        // Destroys the view while its done or cancel is still running. The checks on the view
        // therefore come first, and the annotation has already been moved into the list.
        overlay.reset();
    }
    std::unique_ptr<MUHandDrawView> overlay;
    std::vector<std::shared_ptr<MUAnnotation>> calls;
};

TEST(MUHandDrawViewTest, DelegateMayFreeTheOverlayWhenToldTheDrawingEnded) {
    OwningDrawDelegate owner;
    owner.overlay = std::make_unique<MUHandDrawView>(KSGRect{{0, 0}, {320, 480}},
                                                     MUAnnotationStyle::style(), &owner);
    drawArc(*owner.overlay, M_PI);
    owner.overlay->done();
    EXPECT_FALSE(owner.overlay);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_TRUE(owner.calls[0]);

    // The first overlay is gone, so cancel needs a fresh one; it has to allow the same destruction
    // as done.
    owner.overlay = std::make_unique<MUHandDrawView>(KSGRect{{0, 0}, {320, 480}},
                                                     MUAnnotationStyle::style(), &owner);
    drawArc(*owner.overlay, M_PI);
    owner.overlay->cancel();
    EXPECT_FALSE(owner.overlay);
    ASSERT_EQ(owner.calls.size(), 2u);
    EXPECT_FALSE(owner.calls[1]);
}

TEST(MUHandDrawViewTest, TapsAndCancelledTouchesLeaveDoneOff) {
    RecordingDrawDelegate delegate;
    MUHandDrawView view(KSGRect{{0, 0}, {320, 480}}, MUAnnotationStyle::style(), &delegate);
    view.touchesBegan({10, 10});
    view.touchesEnded({10, 10});
    EXPECT_FALSE(view.isDoneEnabled());
    // The tap leaves its moveTo in the path, so the path is not empty and done cannot be judged by
    // that.
    EXPECT_EQ(view.path().elements().size(), 1u);
    view.touchesBegan({10, 10});
    view.touchesMoved({20, 20});
    view.touchesMoved({30, 25});
    // Two moves would be enough for a curve, but a cancelled touch must not turn the stroke into
    // ink that enables done.
    view.touchesCancelled();
    EXPECT_FALSE(view.isDoneEnabled());
    // Only taps: done hands nothing over and the overlay stays.
    MUHandDrawView taps(KSGRect{{0, 0}, {320, 480}}, MUAnnotationStyle::style(), &delegate);
    taps.touchesBegan({5, 5});
    taps.touchesEnded({5, 5});
    // The leftover moveTo is cleared although the delegate is not called.
    taps.done();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_TRUE(taps.path().isEmpty());
}

TEST(MUHandDrawViewTest, SmoothingOfShortStrokes) {
    using T = platform::Path::ElementType;
    MUHandDrawView view(KSGRect{{0, 0}, {320, 480}}, MUAnnotationStyle::style(), nullptr);
    view.touchesBegan({0, 0});
    view.touchesMoved({10, 0});
    view.touchesMoved({20, 10});
    view.touchesEnded({20, 10});
    const auto& e = view.path().elements();
    ASSERT_EQ(e.size(), 2u);
    // Two moves make one curve, with the first move as both controls and the second as its end.
    EXPECT_EQ(e[1].type, T::CurveTo);
    EXPECT_EQ(e[1].points[0], (platform::Point{10, 0}));
    EXPECT_EQ(e[1].points[1], (platform::Point{10, 0}));
    EXPECT_EQ(e[1].points[2], (platform::Point{20, 10}));

    // Three moves: a curve to the midpoint of the last two, then one to the
    // last point with both controls on their middle.
    MUHandDrawView three(KSGRect{{0, 0}, {320, 480}}, MUAnnotationStyle::style(), nullptr);
    three.touchesBegan({0, 0});
    three.touchesMoved({10, 0});
    three.touchesMoved({20, 0});
    three.touchesMoved({30, 10});
    three.touchesEnded({30, 10});
    const auto& f = three.path().elements();
    ASSERT_EQ(f.size(), 3u);
    // The midpoint of (20, 0) and (30, 10) is (25, 5). The closing curve runs from there to (30,
    // 10), whose middle is (27.5, 7.5).
    EXPECT_EQ(f[1].points[2], (platform::Point{25, 5}));
    EXPECT_EQ(f[2].points[0], (platform::Point{27.5, 7.5}));
    EXPECT_EQ(f[2].points[2], (platform::Point{30, 10}));
}

TEST(MUHandDrawViewTest, LayoutAndInk) {
    auto style = MUAnnotationStyle::style();
    style->setDoubleForStyleOfID(1, MUAnnotationStyleIDLineWidth);
    MUHandDrawView view(KSGRect{{0, 0}, {256, 256}}, style, nullptr);
    // A style width of 1 still gives ink 3 wide.
    EXPECT_EQ(view.pathLineWidth(), 3);
    MUHandDrawView::Layout layout = view.layoutSubviews(MUEdgeInsets{0, 0, 20, 10});
    // The insets push the button in by 10 from the right and 20 from the bottom, to (186, 176).
    // Cancel lies 96 further left, one button width of 48 plus a gap of 48.
    EXPECT_EQ(layout.doneButton, (KSGRect{{256 - 12 - 48 - 10, 256 - 12 - 48 - 20}, {48, 48}}));
    EXPECT_EQ(layout.cancelButton.origin.x, layout.doneButton.origin.x - 96);
    EXPECT_EQ(layout.tips.origin.y, 74);
    EXPECT_LE(layout.tips.size.width, 256 - 64);
    // The tips are centred on the full width of 256; the right inset does not shift them.
    EXPECT_NEAR(layout.tips.origin.x + layout.tips.size.width / 2, 128, 1e-9);
    EXPECT_GT(layout.tips.size.height, 0);

    view.touchesBegan({20, 128});
    for (int x = 30; x <= 230; x += 10)
        view.touchesMoved({double(x), 128});
    view.touchesEnded({230, 128});
    tervio::test::MarkupSurface s;
    // Drawn without calling done, which would have emptied the path.
    view.drawInContext(s.context());
    s.saveForLooking("hand-ink");
    auto p = s.at(120, 128);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.a, 255);
    // Ink 3 wide around y = 128 reaches 129.5, so the pixel at 131 must stay fully transparent.
    EXPECT_EQ(s.at(120, 131).a, 0);
}

} // namespace
