/*
 * Checks small helpers that extend the platform's colours, labels, text fields, buttons, image
 * views, scripts, fonts and views. Most are called as static functions on a platform object, and
 * the test then reads that object's state or a returned value. Button layouts are checked twice,
 * first through the insets and bounds set at creation and then through the frames after a layout
 * pass. Expected sizes that depend on the font are measured with the label helper, not written as
 * numbers, so those checks rely on that helper being right.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/ImageView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/extension/KSUIViewExtension.h"

using platform::Color;
using platform::Size;

TEST(KSUIKitExtension, PackedColoursReadBack) {
    // Alpha byte 128, blue byte 255.
    uint64_t packed = 0x80FF0000u;
    // The bytes run alpha, blue, green, red from the highest to the lowest, so 0x80FF0000 is
    // half-clear blue, not red.
    Color blue = KSUIColor::colorWithUIntegerValue(packed);
    EXPECT_FLOAT_EQ(float(blue.red), 0);
    EXPECT_FLOAT_EQ(float(blue.green), 0);
    EXPECT_FLOAT_EQ(float(blue.blue), 1);
    EXPECT_FLOAT_EQ(float(blue.alpha), 128 / 255.0f);
    EXPECT_EQ(KSUIColor::UIntegerValue(blue), packed);
    // These values must survive the trip to floating point and back exactly, with no byte off by
    // one.
    for (uint64_t value : {0x00000000ull, 0xFFFFFFFFull, 0x12345678ull, 0x01FE7F80ull})
        EXPECT_EQ(KSUIColor::UIntegerValue(KSUIColor::initWithUIntegerValue(value)), value)
            << std::hex << value;
    // A colour whose components cannot be read (a pattern).
    EXPECT_EQ(KSUIColor::UIntegerValue(std::nullopt), std::numeric_limits<uint64_t>::max());
    // Components outside 0..1 keep to their own byte, held at its ends.
    struct Case {
        Color color;
        // A packed colour fills only the low 32 bits, which leaves the 64-bit maximum free to mark
        // a colour that cannot be read.
        uint64_t packed;
    } cases[] = {
        {Color{1.5, 0, 0, 1}, 0xFF0000FFu},
        {Color{0, -0.2, 0, 1}, 0xFF000000u},
        {Color{0.5, 2, -1, 0.5}, 0x7F00FF7Fu},
        {Color{std::nan(""), 1, 0, 1}, 0xFF00FF00u},
        {Color{0, 0, 1e300, -1e300}, 0x00FF0000u},
    };
    // 0.5 * 255 = 127.5 packs as 0x7F, not 0x80. Values above 1 give 0xFF, values below 0 give
    // 0x00, and a NaN counts as 0. No component spills into its neighbour's byte.
    for (const auto& c : cases)
        EXPECT_EQ(KSUIColor::UIntegerValue(c.color), c.packed)
            << c.color.red << " " << c.color.green << " " << c.color.blue << " " << c.color.alpha;
}

TEST(KSUIKitExtension, ColourRamps) {
    // Two channels rise and two fall, so a ramp that mixes up its ends shows in each of them.
    Color first{0, 0.2, 1, 1}, last{1, 0.6, 0, 0};
    struct Case {
        int64_t count;
        std::vector<Color> expected;
    } cases[] = {
        {1, {first, last}},
        {2, {first, last}},
        {3, {first, Color{0.5, 0.4, 0.5, 0.5}, last}},
        {5,
         {first, Color{0.25, 0.3, 0.75, 0.75}, Color{0.5, 0.4, 0.5, 0.5},
          Color{0.75, 0.5, 0.25, 0.25}, last}},
    };
    for (const auto& c : cases) {
        // A count below 2 still returns both ends. Otherwise the step is 1 / (count - 1): for 5 it
        // is 0.25, so the second green is 0.2 + 0.25 * 0.4 = 0.3.
        auto ramp = KSUIColor::colorsOfCountBetweenColor1AndColor2(c.count, first, last);
        // Stops the test on a wrong length, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(ramp.size(), c.expected.size()) << c.count;
        for (size_t i = 0; i < ramp.size(); ++i) {
            EXPECT_NEAR(ramp[i].red, c.expected[i].red, 1e-12) << c.count << " " << i;
            EXPECT_NEAR(ramp[i].green, c.expected[i].green, 1e-12) << c.count << " " << i;
            EXPECT_NEAR(ramp[i].blue, c.expected[i].blue, 1e-12) << c.count << " " << i;
            EXPECT_NEAR(ramp[i].alpha, c.expected[i].alpha, 1e-12) << c.count << " " << i;
        }
    }
}

TEST(KSUIKitExtension, LabelMeasuring) {
    platform::Label label;
    // A label without text measures zero, whatever room it is given.
    EXPECT_EQ(KSUILabel::sizeThatFitsMaxSize(label, Size{200, 100}), (Size{0, 0}));
    label.setText("A long line of text that cannot fit twenty points");
    label.setNumberOfLines(1);
    Size capped = KSUILabel::sizeThatFitsMaxSize(label, Size{20, 100});
    // One line longer than the limit is reported at the limit, not at its natural width.
    EXPECT_EQ(capped.width, 20);
    EXPECT_GT(capped.height, 0);
    EXPECT_LE(capped.height, 100);
    // No room at all, or none on one side.
    EXPECT_EQ(KSUILabel::sizeThatFitsMaxSize(label, Size{0, 100}), (Size{0, 0}));
    EXPECT_EQ(KSUILabel::sizeThatFitsMaxSize(label, Size{100, -1}), (Size{0, 0}));
    // Whole points.
    label.setText("Short");
    // Kept for the end of this test, where its height stands for a single line.
    Size fitted = KSUILabel::sizeThatFitsMaxSize(label, Size{500, 500});
    EXPECT_EQ(fitted.width, std::ceil(fitted.width));
    EXPECT_EQ(fitted.height, std::ceil(fitted.height));
    // A label that shrinks its font to fit is measured for the maximum
    // asked about, whatever its bounds are now.
    platform::Label shrinking;
    shrinking.setText("Shrinks");
    shrinking.setAdjustsFontSizeToFitWidth(true);
    shrinking.setMinimumScaleFactor(0.5);
    platform::Label plain;
    plain.setText("Shrinks");
    EXPECT_EQ(KSUILabel::sizeThatFitsMaxSize(shrinking, Size{500, 500}),
              KSUILabel::sizeThatFitsMaxSize(plain, Size{500, 500}));
    // Unlimited lines grow downwards for a narrow width.
    label.setNumberOfLines(0);
    label.setText("one two three four five six seven eight nine ten");
    // Ten words in 60 points must wrap to more than twice the height of the single line measured
    // above.
    EXPECT_GT(KSUILabel::heightThatFitsWidth(label, 60), fitted.height * 2);
}

TEST(KSUIKitExtension, TextFieldSelectionRanges) {
    platform::TextField field;
    // Ranges count UTF-16 units: 5 for the first word, 1 for the space, 2 for the face, 1 for the
    // space and 5 for the last word make 14. The same text is 17 bytes in UTF-8.
    field.setText("h\xC3\xA9llo \xF0\x9F\x98\x80 world"); // é is one unit, the face two
    KSUITextField::setSelectedRange(field, KSUITextRange{2, 3});
    EXPECT_EQ(KSUITextField::selectedRange(field), (KSUITextRange{2, 3}));
    KSUITextField::selectAllText(field);
    EXPECT_EQ(KSUITextField::selectedRange(field), (KSUITextRange{0, 14}));
}

TEST(KSUIKitExtension, ButtonCornersAndBackgrounds) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    // Clipping is switched off first, so that a later true can only come from the corner radius
    // call. Zero and negative radii must leave it off.
    button->setClipsToBounds(false);
    KSUIButton::setCornerRadius(*button, 0);
    EXPECT_FALSE(button->clipsToBounds());
    EXPECT_EQ(button->cornerRadius(), 0);
    KSUIButton::setCornerRadius(*button, -3);
    EXPECT_FALSE(button->clipsToBounds());
    KSUIButton::setCornerRadius(*button, 6);
    EXPECT_TRUE(button->clipsToBounds());
    EXPECT_EQ(button->cornerRadius(), 6);

    auto coloured = KSUIButton::buttonWithBackgroundImageOfColorCornerRadius(Color{1, 0, 0, 1}, 4);
    auto background = coloured->backgroundImageForState(platform::ControlStateNormal);
    ASSERT_TRUE(background);
    // One point of width is enough for a plain colour. The rounding sits on the button, not in the
    // image.
    EXPECT_EQ(background->width(), 1);
    EXPECT_EQ(coloured->cornerRadius(), 4);
}

TEST(KSUIKitExtension, ButtonLayoutsSizeThemselves) {
    platform::Font font = platform::Font::systemFont(12);
    auto image = std::make_shared<KSImage>(20, 10, 1.0);
    auto top =
        KSUIButton::topbuttonWithImageTitleFontWidthHeightGapY(image, "Zoom", font, 50, 60, 0);
    EXPECT_EQ(top->bounds(), (platform::Rect{0, 0, 50, 60}));
    // The image is centred by its inset: (50 - 20) / 2 = 15.
    EXPECT_EQ(top->imageEdgeInsets().left, 15);
    // Laid out: the image at its own size centred above, the title centred
    // under it.
    top->setFrame(platform::Rect{0, 0, 50, 60});
    top->layoutIfNeeded();
    // The height of 1e7 stands for no limit, so only the button's width bounds the title.
    double titleHeight = KSUILabel::sizeThatFitsMaxSize(*top->titleLabel(), Size{50, 1e7}).height;
    // Image and title are centred as one block; what is left of the 60 points is split between top
    // and bottom.
    double topMargin = (60 - 10 - titleHeight) / 2;
    EXPECT_EQ(top->imageView()->frame(), (platform::Rect{15, topMargin, 20, 10}));
    platform::Rect title = top->titleLabel()->frame();
    EXPECT_DOUBLE_EQ(title.x + title.width / 2, 25);
    EXPECT_DOUBLE_EQ(title.y, topMargin + 10);
    EXPECT_EQ(title.height, titleHeight);
    // Image right of the title: both keep their sizes.
    auto rightOfTitle =
        KSUIButton::rightButtonWithImageTitleFontMinWidthHeight(image, "Title", font, 50, 48);
    // The width comes from the button's own bounds, because it depends on the measured title.
    rightOfTitle->setFrame(platform::Rect{0, 0, rightOfTitle->bounds().width, 48});
    rightOfTitle->layoutIfNeeded();
    EXPECT_EQ(rightOfTitle->imageView()->frame().width, 20);
    EXPECT_LT(rightOfTitle->titleLabel()->frame().x, rightOfTitle->imageView()->frame().x);
    // Without a title the label takes nothing: the image alone is centred.
    auto bare = KSUIButton::topbuttonWithImageTitleFontWidthHeightGapY(image, std::nullopt, font,
                                                                       50, 60, 4);
    // The 14 is the image's 10 plus the gap of 4, which still counts without a title, so the inset
    // is 23.
    EXPECT_EQ(bare->imageEdgeInsets().top, (60 - 14) / 2.0);

    auto left = KSUIButton::leftButtonWithImageTitleFontMinWidthHeight(image, "A rather long title",
                                                                       font, 50, 48);
    double labelWidth = KSUILabel::sizeThatFitsMaxSize(*left->titleLabel(), Size{1e7, 1e7}).width;
    // Title and image together are wider than the minimum of 50, so their sum sets the width.
    EXPECT_EQ(left->bounds().width, labelWidth + 20);
    EXPECT_EQ(left->bounds().height, 48);
    auto right = KSUIButton::rightButtonWithImageTitleFontMinWidthHeight(image, "x", font, 50, 48);
    EXPECT_EQ(right->bounds().width, 50); // the minimum wins
    // The title is pulled left by the image's width of 20, which frees the right side for the
    // image.
    EXPECT_EQ(right->titleEdgeInsets().left, -20);
    auto text = KSUIButton::textOnlyButtonWithTitleFontMinWidthHeight("OK", font, 10, 30);
    EXPECT_FALSE(text->imageForState(platform::ControlStateNormal));
    EXPECT_GE(text->bounds().width, 10);
}

TEST(KSUIKitExtension, ResizableImageViews) {
    auto image = std::make_shared<KSImage>(9, 5, 1.0);
    // Each cap is half of the side less one point, (5 - 1) / 2 = 2 and (9 - 1) / 2 = 4, so exactly
    // one point in the middle stretches.
    EXPECT_EQ(KSUIImageView::defaultCapInsetsOfImage(*image), (KSImageCapInsets{2, 4, 2, 4}));
    auto view = KSUIImageView::initWithResizeableImage(image);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->capInsets(), (KSImageCapInsets{2, 4, 2, 4}));
    // Nil clears the highlighted image only.
    KSUIImageView::setHighlightedImageWithResizeableImage(*view, image);
    EXPECT_TRUE(view->highlightedImage());
    KSUIImageView::setHighlightedImageWithResizeableImage(*view, nullptr);
    EXPECT_FALSE(view->highlightedImage());
    EXPECT_TRUE(view->image());
    KSUIImageView::setImageWithResizeableImage(*view, nullptr);
    EXPECT_FALSE(view->image());
    auto filled = KSUIImageView::initWithFrameColor(platform::Rect{0, 0, 8, 4}, Color{0, 1, 0, 1});
    ASSERT_TRUE(filled->image());
    // Here the colour image takes the frame's width, unlike the one-point button background.
    EXPECT_EQ(filled->image()->width(), 8);
}

TEST(KSUIKitExtension, ScriptsVolumeButtonsAndFonts) {
    KSUserScript script = KSWKUserScript::noUserScalableUserScript();
    EXPECT_EQ(script.injectionTime, KSUserScript::InjectionTime::AtDocumentEnd);
    EXPECT_TRUE(script.forMainFrameOnly);
    EXPECT_NE(script.source.find("'width=device-width, user-scalable=no'"), std::string::npos);

    // A plain view plays the volume view. The search returns null while there is no button among
    // the subviews, and must pass over the ordinary view added first.
    platform::View volume;
    EXPECT_FALSE(KSMPVolumeView::airPlayButton(volume));
    volume.addSubview(std::make_shared<platform::View>());
    auto route = platform::Button::buttonWithType(platform::ButtonType::Custom);
    volume.addSubview(route);
    EXPECT_EQ(KSMPVolumeView::airPlayButton(volume), route);

    std::string info = KSUIFont::allFontsInformation();
    // A find at position 0 only, so the text must begin with this heading.
    EXPECT_EQ(info.rfind("\n--------All Fonts Info On Current Device--------\n", 0), 0u);
    // The counts and names below hold for the fonts this test platform provides.
    EXPECT_NE(info.find("All Fonts' Families: [2] set(s)\n"), std::string::npos);
    EXPECT_NE(info.find("<DejaVu Sans>  -  [2] font(s)\nDejaVuSans\nDejaVuSans-Bold\n"),
              std::string::npos);
    // The closing rule is 48 dashes and a newline, 49 characters in all.
    EXPECT_EQ(info.substr(info.size() - 49), std::string(48, '-') + "\n");
}

TEST(KSUIKitExtension, SnapshotsAndLookUps) {
    auto window = platform::Window::makeWindow(Size{390, 844}, 2);
    auto view = std::make_shared<platform::View>(platform::Rect{0, 0, 300, 200});
    view->setBackgroundColor(Color{1, 0, 0, 1});
    window->addSubview(view);
    // The view keeps its shape: 150 / 300 = 0.5 is the smaller ratio, so the height becomes 100,
    // not 150.
    auto fitted = KSUIView::snapshotImageWithMaxSizeOpaque(*view, Size{150, 150}, false);
    ASSERT_TRUE(fitted);
    EXPECT_DOUBLE_EQ(fitted->width(), 150);
    EXPECT_DOUBLE_EQ(fitted->height(), 100);
    EXPECT_EQ(fitted->pixelAt(10, 10)[0], 255);
    auto whole = KSUIView::snapshotImage(*view);
    EXPECT_DOUBLE_EQ(whole->width(), 300);

    auto inner = std::make_shared<platform::View>();
    auto label = std::make_shared<platform::Label>();
    view->addSubview(label);
    label->addSubview(inner);
    // The search climbs from inner through the label and the view to the window, and gives null
    // when the top is reached without a match.
    EXPECT_EQ(KSUIView::superviewOfClass<platform::Label>(*inner), label.get());
    EXPECT_EQ(KSUIView::superviewOfClass<platform::Window>(*inner), window.get());
    EXPECT_EQ(KSUIView::superviewOfClass<platform::Button>(*inner), nullptr);
    auto sibling = std::make_shared<platform::View>();
    view->addSubview(sibling);
    // The sibling was added later and so lies on top until this call.
    KSUIView::bringToFront(*label);
    EXPECT_EQ(view->subviews().back(), label);

    using platform::LayoutAttribute;
    using platform::LayoutConstraint;
    auto width = LayoutConstraint::constraintWithItemConstant(label, LayoutAttribute::Width, 40);
    auto toSibling = LayoutConstraint::constraintWithItem(label, LayoutAttribute::Left, sibling,
                                                          LayoutAttribute::Right, 1, 4);
    auto other = LayoutConstraint::constraintWithItemConstant(sibling, LayoutAttribute::Width, 9);
    // The sibling's width constraint goes in first on purpose: a search by attribute alone would
    // return it in place of the label's own.
    label->addConstraints({other, width, toSibling});
    EXPECT_EQ(KSUIView::firstConstrainOfAttribute(*label, LayoutAttribute::Width), width);
    EXPECT_EQ(KSUIView::firstConstrainOfAttribute(*label, LayoutAttribute::Height), nullptr);
    // The attribute asked for is the one on the label's side, Left, not the sibling's Right.
    EXPECT_EQ(
        KSUIView::firstConstrainOfSecondItemAttribute(*label, sibling.get(), LayoutAttribute::Left),
        toSibling);
    EXPECT_EQ(
        KSUIView::firstConstrainOfSecondItemAttribute(*label, view.get(), LayoutAttribute::Left),
        nullptr);
    view->removeFromSuperview();
}
