/*
 * Drives a snap panel view through its modes 0 to 6 and checks which subviews it builds, where it
 * puts them, what size it reports and how it looks outside and inside its transition. The tests
 * are mostly tables: a row sets the device and a delegate, builds a view around a test content
 * that wants a fixed size, sets the view's frame and compares the results. The delegate supplies
 * the viewport padding and an optional image, so both are filled in before the step that reads
 * them. Setting a new frame is what triggers layout, and the content records the sizes it was
 * offered. Panel frames are in the view's coordinates, while content and shadow image frames are
 * in the panel's.
 */
#include <gtest/gtest.h>

#include "foundation/image/KSImageNamed.h"
#include "ui/VisualEffectView.h"
#include "uikit/snap/TRSnapTestSupport.h"

using platform::AffineTransform;
using platform::Color;
using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

namespace {

// A null view is only recorded as a failure here, because the fatal ASSERT macros need a function
// returning void. The null pointer still reaches the caller, so each caller has to assert on the
// result before dereferencing it.
std::shared_ptr<TRBasicSnapPanelView>
snapViewOf(int32_t mode, const std::shared_ptr<TRSnapTestContent>& content,
           const std::shared_ptr<TRSnapTestDelegate>& delegate) {
    auto view = TRBasicSnapPanelView::initWithModeContentViewDelegate(mode, content, delegate);
    EXPECT_TRUE(view);
    return view;
}

} // namespace

// Each mode builds its backdrop first, then the panel holding the
// stretchable shadow image and the content; the paddings come with the mode.
TEST_F(TRSnapTest, ModesBuildTheirBackdropImageAndPaddings) {
    // The device is part of the row because mode 3 picks its image by it: the phone image has a
    // bottom shadow of 1, the tablet one 16. These two paddings add up to the insets the layout
    // tests work with. For modes 0 and 1, shadow 12 plus content 4 gives the top inset 16, and 14
    // plus 4 gives the side inset 18.
    struct Case {
        int32_t mode;
        bool tablet;
        const char* backdrop; // class name, or "" for none
        const char* image;    // "" for none
        EdgeInsets shadow;
        EdgeInsets content;
        KSImageCapInsets caps; // of the resources' images (points)
    };
    const char* up = "slide_panel_shadow_up_bg";
    const char* full = "slide_panel_shadow_full_bg";
    // The order is top, left, bottom, right. The sheet has no shadow at the bottom because it
    // rests on the screen's edge there, while the card floats and has one on each side.
    const EdgeInsets sheet{12, 14, 0, 14}, card{20, 14, 16, 14}, four{4, 4, 4, 4}, none{};
    const KSImageCapInsets upCaps{26, 22, 1, 21}, fullCaps{31, 28, 32, 27};
    // clang-format off
    const Case cases[] = {
        {0, false, "VisualEffectView", up,   sheet, four, upCaps},
        {1, false, "View",             up,   sheet, four, upCaps},
        {2, false, "VisualEffectView", full, card,  four, fullCaps},
        {3, false, "", "slide_panel_top_banner_plain_bg", {0, 0, 1, 0},  four, {1, 4, 2, 3}},
        {3, true,  "", "slide_panel_top_banner_bg",       {0, 0, 16, 0}, four, {1, 24, 38, 23}},
        {4, false, "VisualEffectView", full, card,  four, fullCaps},
        {5, true,  "VisualEffectView", full, card,  four, fullCaps},
        {6, false, "",                 "",   none,  none, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.tablet ? " tablet" : " phone"));
        // Has to come before the view is made, since the image and paddings are checked right
        // after construction with no layout in between.
        setDevice(c.tablet ? 820 : 390, c.tablet);
        auto content = std::make_shared<TRSnapTestContent>(Size{100, 50});
        auto delegate = std::make_shared<TRSnapTestDelegate>();
        auto view = snapViewOf(c.mode, content, delegate);
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->initialized());
        // A new view has an empty frame, so giving it a real size later counts as a change and
        // lays it out.
        EXPECT_EQ(view->frame(), (Rect{}));
        EXPECT_EQ(view->mode(), c.mode);
        EXPECT_EQ(view->panelGroupBGShadowPadding(), c.shadow);
        EXPECT_EQ(view->panelGroupContentPadding(), c.content);
        // The panel view computes its subviews' frames itself; autoresizing them as well would
        // move them a second time.
        EXPECT_FALSE(view->autoresizesSubviews());

        const auto& subviews = view->subviews();
        const std::string backdrop = c.backdrop;
        if (backdrop.empty()) {
            // Without a backdrop the panel is the sole subview. The counts are asserted fatally,
            // here and below, so that indexing and back() cannot run on a list of the wrong
            // length.
            EXPECT_EQ(view->fullFillBG(), nullptr);
            ASSERT_EQ(subviews.size(), 1u);
        } else {
            ASSERT_TRUE(view->fullFillBG());
            ASSERT_EQ(subviews.size(), 2u);
            // Order matters: the backdrop comes first so that it lies behind the panel.
            EXPECT_EQ(subviews[0], view->fullFillBG());
            EXPECT_EQ(view->fullFillBG()->className(), backdrop);
            if (backdrop == "View") {
                // Mode 1 dims with a 70 percent black plain view, while the blur modes keep their
                // background colour fully transparent and leave the darkening to the effect.
                EXPECT_EQ(view->fullFillBG()->backgroundColor(), (Color{0, 0, 0, 0.7}));
            } else {
                auto blur =
                    std::dynamic_pointer_cast<platform::VisualEffectView>(view->fullFillBG());
                ASSERT_TRUE(blur);
                EXPECT_EQ(blur->effectStyle(), platform::BlurEffectStyle::Dark);
                EXPECT_EQ(blur->backgroundColor(), (Color{0, 0, 0, 0}));
            }
        }
        ASSERT_TRUE(view->panelGroup());
        EXPECT_EQ(subviews.back(), view->panelGroup());
        // No colour is set at all, which differs from a transparent one; the panel's look comes
        // from the shadow image, or from the content alone in mode 6.
        EXPECT_FALSE(view->panelGroup()->backgroundColor().has_value());

        const auto& inPanel = view->panelGroup()->subviews();
        const std::string image = c.image;
        if (image.empty()) {
            EXPECT_EQ(view->panelGroupBG(), nullptr);
            ASSERT_EQ(inPanel.size(), 1u);
        } else {
            ASSERT_TRUE(view->panelGroupBG());
            ASSERT_EQ(inPanel.size(), 2u);
            EXPECT_EQ(inPanel[0], view->panelGroupBG());
            EXPECT_FALSE(view->panelGroupBG()->backgroundColor().has_value());
            auto shown = view->panelGroupBG()->image();
            auto resource = KSImageNamed(image);
            ASSERT_TRUE(shown);
            ASSERT_TRUE(resource);
            // Compared by size and caps and not by pointer, so the panel may show a stretchable
            // image made from the resource instead of the resource object itself.
            EXPECT_EQ(shown->width(), resource->width());
            EXPECT_EQ(shown->height(), resource->height());
            EXPECT_EQ(shown->capInsets(), c.caps);
        }
        // Pointer comparison: the panel must hold the very content object it was given, placed
        // last so that it lies above the shadow image.
        EXPECT_EQ(inPanel.back(), content);
        EXPECT_EQ(view->contentView(), content);
    }
}

// No content view (or one that cannot answer its size), no panel view.
TEST_F(TRSnapTest, NoContentViewMakesNoPanelView) {
    auto delegate = std::make_shared<TRSnapTestDelegate>();
    for (int32_t mode = 0; mode <= 6; ++mode) {
        // Creation fails as a whole and returns null, so callers have to check the result. The
        // loop covers the modes with and without a backdrop, since the refusal must not depend on
        // the mode.
        EXPECT_EQ(TRBasicSnapPanelView::initWithModeContentViewDelegate(mode, nullptr, delegate),
                  nullptr)
            << mode;
        EXPECT_EQ(TRBasicSnapPanelView::initWithModeContentViewDelegate(
                      mode, std::make_shared<platform::View>(), delegate),
                  nullptr)
            << mode;
    }
    // A screen without panel content gets a plain content view instead.
    makeWindow(Size{390, 844}, false, EdgeInsets{47, 0, 34, 0});
    // Mode 1 with no panel content. The screen must still finish showing, with full alpha and
    // exactly one did-show call, although it has no snap panel to animate.
    auto screen = std::make_shared<TRSnapTestScreen>(1, nullptr);
    host->showChildViewControllerAnimatedCompletion(screen, true, nullptr);
    // Time moves only when the test advances it, so the show has to be complete within this half
    // second for the checks below to hold.
    driver->advance(0.5);
    EXPECT_EQ(screen->snapPanelView(), nullptr);
    ASSERT_TRUE(screen->contentView());
    EXPECT_EQ(screen->contentView()->className(), "View");
    EXPECT_EQ(screen->view()->alpha(), 1);
    EXPECT_EQ(screen->didShowCalls, 1);
}

// Modes 0 and 1: the sheet's width limit follows the window and the
// bounds; the content is capped at what it is offered, centred between the
// side paddings, and the sheet rests on the bottom edge with at least the
// viewport's bottom padding under the content.
TEST_F(TRSnapTest, BottomSheetWidthRules) {
    // L = R = 18, T = 16, B = 4 in both modes.
    struct Case {
        const char* name;
        int32_t mode;
        // Kept apart from the bounds because it picks the rule. Above 400 the sheet may be 400
        // wide, even in bounds of 300. Otherwise the limit is the bounds' width held between 160
        // and 360: 150 gives 160, 300 stays 300 and 390 gives 360.
        double windowWidth;
        Size bounds;
        EdgeInsets viewport;
        Size wanted;
        // What is left for the content after the insets. In the first row the width is 400 - 18 -
        // 18 = 364. The height is 1180 - 24 - 16 - 20 = 1120, where the viewport's bottom padding
        // of 20 replaces the inset of 4 because the larger one counts. Side paddings are taken off
        // the width too: 364 - 30 - 10 = 324 in the second row.
        Size offered;
        // The panel wraps the content's final size, not the limit. In the second row it is 100 +
        // 36 = 136 wide and 16 + 50 + 4 = 70 high. The space between the side paddings runs from
        // 30 to 810 with its middle at 420, so x is 420 - 68 = 352, and y is 1180 - 70 = 1110.
        Rect panel;
        Rect content;
    };
    // clang-format off
    const Case cases[] = {
        // name, mode, window width, bounds, viewport padding, wanted,
        // offered, panel, content
        {"tablet: 400 less the paddings, capped", 1, 820, {820, 1180}, {24, 0, 20, 0},
         {1000, 100}, {364, 1120}, {210, 1044, 400, 136}, {18, 16, 364, 100}},
        {"tablet: centred between unequal side paddings", 1, 820, {820, 1180}, {0, 30, 0, 10},
         {100, 50}, {324, 1160}, {352, 1110, 136, 70}, {18, 16, 100, 50}},
        {"tablet window, narrow bounds: still 400", 1, 820, {300, 600}, {0, 0, 0, 0},
         {1000, 10}, {364, 580}, {-50, 570, 400, 30}, {18, 16, 364, 10}},
        {"150 wide bounds get a sheet of 160", 1, 390, {150, 600}, {0, 0, 0, 0},
         {500, 40}, {124, 580}, {-5, 540, 160, 60}, {18, 16, 124, 40}},
        {"phone: the bounds' width", 1, 390, {300, 600}, {0, 0, 0, 0},
         {500, 40}, {264, 580}, {0, 540, 300, 60}, {18, 16, 264, 40}},
        {"phone: at most 360", 0, 390, {390, 844}, {47, 0, 34, 0},
         {500, 5000}, {324, 747}, {15, 47, 360, 797}, {18, 16, 324, 747}},
        {"a window exactly 400 wide is no tablet", 1, 400, {400, 844}, {0, 0, 0, 0},
         {10, 10}, {324, 824}, {177, 814, 46, 30}, {18, 16, 10, 10}},
        {"zero bounds: nothing negative is offered", 1, 390, {0, 0}, {0, 0, 0, 0},
         {100, 40}, {124, 0}, {-68, -20, 136, 20}, {18, 16, 100, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDevice(c.windowWidth, c.windowWidth > 400);
        auto content = std::make_shared<TRSnapTestContent>(c.wanted);
        auto delegate = std::make_shared<TRSnapTestDelegate>();
        // Set before the frame, because setFrame lays out at once and reads the padding then.
        delegate->padding = c.viewport;
        auto view = snapViewOf(c.mode, content, delegate);
        ASSERT_TRUE(view);
        const Rect before = view->frame();
        view->setFrame(Rect{0, 0, c.bounds.width, c.bounds.height});
        // The frame it already had (zero bounds) calls no hook: laid out on
        // request, as the panel's screen does.
        if (view->frame() == before)
            view->layoutContentInBounds();
        // Read before sizeThatFits is called further down, so this is the offer made by the layout
        // itself.
        EXPECT_EQ(content->lastOffer(), c.offered);
        EXPECT_EQ(view->panelGroup()->frame(), c.panel);
        EXPECT_EQ(content->frame(), c.content);
        EXPECT_EQ(view->panelGroupBG()->frame(), (Rect{0, 0, c.panel.width, c.panel.height}));
        // The backdrop covers the bounds exactly, even when the panel is wider than they are and
        // hangs over both sides.
        EXPECT_EQ(view->fullFillBG()->frame(), (Rect{0, 0, c.bounds.width, c.bounds.height}));
        EXPECT_EQ(c.panel.maxY(), c.bounds.height);
        // The content's frame is relative to the panel, so the panel's y is taken off to get the
        // gap below it. First row: 1180 - 116 - 1044 = 20, just the bottom padding asked for.
        EXPECT_GE(c.panel.maxY() - content->frame().maxY() - c.panel.y, c.viewport.bottom);
        // Measuring answers the bounds' size (there is a backdrop) and moves
        // nothing.
        EXPECT_EQ(view->sizeThatFits(Size{200, 300}), (Size{200, 300}));
        EXPECT_EQ(view->panelGroup()->frame(), c.panel);
    }
}

// The other modes' places and the size each answers: the panel's without a
// backdrop, else the bounds'.
TEST_F(TRSnapTest, ViewportCardBannerAndFullViewLayouts) {
    struct Case {
        const char* name;
        int32_t mode;
        bool withImage;
        Size bounds;
        EdgeInsets viewport;
        Size wanted;
        // A card centres its content, not its panel. In the first card row the free height runs
        // from 47 to 810 with its middle at 428.5, so the content starts at 378.5 and the panel 24
        // higher, at 354.5. As the top inset is 4 more than the bottom one, the panel's own middle
        // sits 2 higher than the content's.
        Rect panel;
        // A banner starts its content at the larger of inset and padding on the top and left,
        // without centring it. Mode 6 uses the viewport padding alone: {20, 10, 30, 5} in 300 by
        // 500 leaves 285 by 450 at (10, 20), with the content padding of 4 not added.
        Rect content;
        // For the first banner this is 47 + 60 + 5 = 112 high, the panel's height, whereas a mode
        // with a backdrop answers the full 844.
        Size answered;
        // Modes 2 and 6 size the content from the space alone, so its wish is never asked for.
        // Cards offer the whole bounds and do not cap the answer. Banners offer what remains, with
        // the bottom padding and inset both taken off: 844 - 47 - 34 - 5 = 758, and never less
        // than 0.
        std::optional<Size> offered; // nullopt: the content is not asked
    };
    // clang-format off
    const Case cases[] = {
        // name, mode, image, bounds, viewport padding, wanted, panel,
        // content, answered size, offered
        // T = 24, L = R = 18, B = 20.
        {"viewport: the bounds less the padding", 2, false, {390, 844}, {47, 0, 34, 0},
         {10, 10}, {0, 47, 390, 763}, {18, 24, 354, 719}, {390, 844}, std::nullopt},
        {"viewport: bounds smaller than the paddings", 2, false, {20, 30}, {47, 0, 34, 0},
         {10, 10}, {0, 47, 20, 0}, {18, 24, 0, 0}, {20, 30}, std::nullopt},
        {"card: centred inside the padding", 4, false, {390, 844}, {47, 0, 34, 0},
         {200, 100}, {77, 354.5, 236, 144}, {18, 24, 200, 100}, {390, 844}, Size{390, 844}},
        {"card: content not capped", 5, false, {390, 844}, {0, 0, 0, 0},
         {1000, 2000}, {-323, -602, 1036, 2044}, {18, 24, 1000, 2000}, {390, 844},
         Size{390, 844}},
        {"card: side paddings move the middle", 4, false, {400, 600}, {0, 100, 0, 0},
         {100, 100}, {182, 226, 136, 144}, {18, 24, 100, 100}, {400, 600}, Size{400, 600}},
        // T = 4, L = R = 4, B = 5 on a phone.
        {"banner: top padding wins over T", 3, false, {390, 844}, {47, 0, 34, 0},
         {200, 60}, {0, 0, 390, 112}, {4, 47, 200, 60}, {390, 112}, Size{382, 758}},
        {"banner: T wins over a smaller padding", 3, false, {390, 844}, {2, 10, 0, 0},
         {500, 60}, {0, 0, 390, 69}, {10, 4, 376, 60}, {390, 69}, Size{376, 835}},
        {"banner: no height left offers none", 3, false, {390, 0}, {47, 0, 34, 0},
         {200, 60}, {0, 0, 390, 52}, {4, 47, 200, 0}, {390, 52}, Size{382, 0}},
        {"full view without image: no backdrop, the bounds' size", 6, false, {300, 500},
         {20, 10, 30, 5}, {1, 1}, {0, 0, 300, 500}, {10, 20, 285, 450}, {300, 500},
         std::nullopt},
        {"full view with image", 6, true, {300, 500}, {0, 0, 0, 0},
         {1, 1}, {0, 0, 300, 500}, {0, 0, 300, 500}, {300, 500}, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDevice(390, false);
        auto content = std::make_shared<TRSnapTestContent>(c.wanted);
        auto delegate = std::make_shared<TRSnapTestDelegate>();
        delegate->padding = c.viewport;
        // Given before the view is built, because mode 6 has a backdrop only if the delegate has
        // an image.
        if (c.withImage)
            delegate->image = std::make_shared<KSImage>(4, 4, 2.0);
        auto view = snapViewOf(c.mode, content, delegate);
        ASSERT_TRUE(view);
        view->setFrame(Rect{0, 0, c.bounds.width, c.bounds.height});
        EXPECT_EQ(view->panelGroup()->frame(), c.panel);
        EXPECT_EQ(content->frame(), c.content);
        if (c.offered)
            EXPECT_EQ(content->lastOffer(), *c.offered);
        else
            EXPECT_TRUE(content->offers.empty());
        EXPECT_EQ(view->sizeThatFits(c.bounds), c.answered);
        // Must agree with sizeThatFits for the same bounds, so that the two ways of measuring
        // cannot drift apart.
        EXPECT_EQ(view->caculateBestSizeAndLayoutInBoundsLayout(
                      Rect{0, 0, c.bounds.width, c.bounds.height}, false),
                  c.answered);
        if (c.mode == 6) {
            // In mode 6 the backdrop is an image view showing the delegate's own image object,
            // stretched over the bounds.
            EXPECT_EQ(view->fullFillBG() != nullptr, c.withImage);
            if (c.withImage) {
                auto image = std::dynamic_pointer_cast<platform::ImageView>(view->fullFillBG());
                ASSERT_TRUE(image);
                EXPECT_EQ(image->image(), delegate->image);
                EXPECT_EQ(image->frame(), (Rect{0, 0, c.bounds.width, c.bounds.height}));
            }
        }
    }
}

// The out state of every mode, and the one in state.
// A size given from outside (the superview's autoresizing, a caller holding
// the panel as a plain view) lays the panel out at once, as its own setFrame
// would: no layout pass is needed to catch up.
TEST_F(TRSnapTest, ResizedFromOutsideLaysOutAtOnce) {
    // Each row compares two views of the same mode and content size: a reference sent straight to
    // the final size by its own setFrame, and one that starts at another size and is resized from
    // outside. Equal frames at the end mean that no trace of the first layout remains.
    struct Case {
        const char* name;
        int32_t mode;
        bool byParent; // else through a plain View pointer
        Size from;
        Size to;
    };
    const Case cases[] = {
        {"bottom sheet narrowed by its parent", 1, true, {390, 844}, {300, 600}},
        {"viewport shortened by its parent", 2, true, {390, 844}, {390, 500}},
        {"card widened by its parent", 4, true, {300, 600}, {400, 800}},
        {"banner widened through a View pointer", 3, false, {300, 844}, {390, 844}},
        {"full view resized through a View pointer", 6, false, {300, 500}, {200, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDevice(390, false);
        auto referenceContent = std::make_shared<TRSnapTestContent>(Size{200, 100});
        auto content = std::make_shared<TRSnapTestContent>(Size{200, 100});
        auto delegate = std::make_shared<TRSnapTestDelegate>();
        auto reference = snapViewOf(c.mode, referenceContent, delegate);
        auto view = snapViewOf(c.mode, content, delegate);
        ASSERT_TRUE(reference && view);
        reference->setFrame(Rect{0, 0, c.to.width, c.to.height});

        // The holder starts at the view's own size, so with flexible width and height the view
        // takes over the holder's new size exactly.
        auto holder = platform::View::make(Rect{0, 0, c.from.width, c.from.height});
        view->setFrame(Rect{0, 0, c.from.width, c.from.height});
        holder->addSubview(view);
        const Rect panelBefore = view->panelGroup()->frame();
        if (c.byParent) {
            view->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                      platform::ViewAutoresizingFlexibleHeight);
            holder->setFrame(Rect{0, 0, c.to.width, c.to.height});
        } else {
            // The call goes through the base type, so it lays out the panel only if the base
            // class's setFrame reaches the panel's code.
            std::shared_ptr<platform::View> plain = view;
            plain->setFrame(Rect{0, 0, c.to.width, c.to.height});
        }

        EXPECT_EQ(view->bounds(), (Rect{0, 0, c.to.width, c.to.height}));
        // Guards the comparison below: the panel must really have changed from its first layout.
        // Nothing runs a layout pass between the resize and these checks.
        EXPECT_NE(view->panelGroup()->frame(), panelBefore);
        EXPECT_EQ(view->panelGroup()->frame(), reference->panelGroup()->frame());
        EXPECT_EQ(content->frame(), referenceContent->frame());
    }
}

TEST_F(TRSnapTest, OutStatesPerModeAndTheInState) {
    // Sliding modes 0, 1 and 3 keep the panel opaque and move it by its own height, sheets down
    // and the banner up. The others shrink it in place and fade it to 0. A backdrop fades out in
    // each mode that has one.
    struct Case {
        int32_t mode;
        bool backdrop;
        double panelAlpha;
        AffineTransform out; // for a panel 100 high
    };
    const Case cases[] = {
        {0, true, 1, platform::affineTransformMakeTranslation(0, 100)},
        {1, true, 1, platform::affineTransformMakeTranslation(0, 100)},
        {2, true, 0, platform::affineTransformMakeScale(0.618, 0.618)},
        {3, false, 1, platform::affineTransformMakeTranslation(0, -100)},
        {4, true, 0, platform::affineTransformMakeScale(0.618, 0.618)},
        {5, true, 0, platform::affineTransformMakeScale(0.618, 0.618)},
        {6, true, 0, platform::affineTransformMakeScale(0.9, 0.9)},
    };
    setDevice(390, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        auto content = std::make_shared<TRSnapTestContent>(Size{100, 50});
        auto delegate = std::make_shared<TRSnapTestDelegate>();
        // Mode 3 gets the image as well and must still have no backdrop.
        delegate->image = std::make_shared<KSImage>(4, 4, 2.0); // mode 6 gets a backdrop
        auto view = snapViewOf(c.mode, content, delegate);
        ASSERT_TRUE(view);
        // Lays out first; the panel's bounds are overridden afterwards, since a later layout would
        // size the panel again and the expected shift of 100 would no longer fit.
        view->setFrame(Rect{0, 0, 390, 844});
        // A panel 100 high in every mode.
        view->panelGroup()->setBounds(Rect{0, 0, 300, 100});
        // Taken before the transition and compared after it, so an out state that changed the
        // panel's place or size instead of its transform would fail.
        const Rect resting = restingFrame(*view->panelGroup());
        view->animationTransitOut();
        ASSERT_EQ(view->fullFillBG() != nullptr, c.backdrop);
        if (c.backdrop)
            EXPECT_EQ(view->fullFillBG()->alpha(), 0);
        EXPECT_EQ(view->panelGroup()->alpha(), c.panelAlpha);
        EXPECT_EQ(view->panelGroup()->transform(), c.out);
        // The transform alone moves the panel.
        EXPECT_EQ(restingFrame(*view->panelGroup()), resting);

        // Runs straight after the out state, so it has to undo what that set: both alphas return
        // to 1 and the transform to identity, whichever mode it was.
        view->animationTransitIn();
        if (c.backdrop)
            EXPECT_EQ(view->fullFillBG()->alpha(), 1);
        EXPECT_EQ(view->panelGroup()->alpha(), 1);
        EXPECT_EQ(view->panelGroup()->transform(), (AffineTransform{}));
    }
}
