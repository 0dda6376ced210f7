/*
 * Builds named sample pages of the user interface and renders them to PNG files. A table maps a
 * name to a builder function; buildScreen() looks the name up, puts a fresh root view into the
 * window, lets the builder fill it and then advances the test driver's clock.
 * renderScreensToFolder() repeats that with a new window and driver for each name and writes the
 * picture. The builders defined here cover plain controls, labels, images and a popover, and the
 * rest of the table points to builders of other classes. A separate process-wide handler receives
 * the lines passed to report().
 */
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGalleryAddPoint.h"
#include "app/screens/TRScreenGalleryAlerts.h"
#include "app/screens/TRScreenGalleryBackup.h"
#include "app/screens/TRScreenGalleryBaseMap.h"
#include "app/screens/TRScreenGalleryBrowser.h"
#include "app/screens/TRScreenGalleryBrowserAdd.h"
#include "app/screens/TRScreenGalleryBrowserCells.h"
#include "app/screens/TRScreenGalleryBrowserConversions.h"
#include "app/screens/TRScreenGalleryBrowserMenus.h"
#include "app/screens/TRScreenGalleryBrowserOperations.h"
#include "app/screens/TRScreenGalleryBrowserPickers.h"
#include "app/screens/TRScreenGalleryBrowserSearch.h"
#include "app/screens/TRScreenGalleryBrowserSelect.h"
#include "app/screens/TRScreenGalleryBrowserStyles.h"
#include "app/screens/TRScreenGalleryCamera.h"
#include "app/screens/TRScreenGalleryCells.h"
#include "app/screens/TRScreenGalleryCoordinatePicker.h"
#include "app/screens/TRScreenGalleryDataTable.h"
#include "app/screens/TRScreenGalleryDetail.h"
#include "app/screens/TRScreenGalleryDetailEdit.h"
#include "app/screens/TRScreenGalleryDetailPhoto.h"
#include "app/screens/TRScreenGalleryDetailProperties.h"
#include "app/screens/TRScreenGalleryDetailRegion.h"
#include "app/screens/TRScreenGalleryDetailRows.h"
#include "app/screens/TRScreenGalleryDetailTextRows.h"
#include "app/screens/TRScreenGalleryDetailTitle.h"
#include "app/screens/TRScreenGalleryDetailToolBar.h"
#include "app/screens/TRScreenGalleryDocuments.h"
#include "app/screens/TRScreenGalleryEditors.h"
#include "app/screens/TRScreenGalleryExportOptions.h"
#include "app/screens/TRScreenGalleryFeatureClassScreens.h"
#include "app/screens/TRScreenGalleryFeatureClassStyles.h"
#include "app/screens/TRScreenGalleryFooters.h"
#include "app/screens/TRScreenGalleryGestures.h"
#include "app/screens/TRScreenGalleryIconChooser.h"
#include "app/screens/TRScreenGalleryIconEditor.h"
#include "app/screens/TRScreenGalleryIconLibrary.h"
#include "app/screens/TRScreenGalleryImport.h"
#include "app/screens/TRScreenGalleryImportOptions.h"
#include "app/screens/TRScreenGalleryInfo.h"
#include "app/screens/TRScreenGalleryInputPanels.h"
#include "app/screens/TRScreenGalleryInputs.h"
#include "app/screens/TRScreenGalleryItemMenus.h"
#include "app/screens/TRScreenGalleryItemStyle.h"
#include "app/screens/TRScreenGalleryKeyboard.h"
#include "app/screens/TRScreenGalleryKit.h"
#include "app/screens/TRScreenGalleryLayers.h"
#include "app/screens/TRScreenGalleryMainDownloads.h"
#include "app/screens/TRScreenGalleryMainDropPins.h"
#include "app/screens/TRScreenGalleryMainEditTools.h"
#include "app/screens/TRScreenGalleryMainLayout.h"
#include "app/screens/TRScreenGalleryMainMenus.h"
#include "app/screens/TRScreenGalleryMap.h"
#include "app/screens/TRScreenGalleryMarkup.h"
#include "app/screens/TRScreenGalleryMeasure.h"
#include "app/screens/TRScreenGalleryMedia.h"
#include "app/screens/TRScreenGalleryMediaPresent.h"
#include "app/screens/TRScreenGalleryOnMapButtons.h"
#include "app/screens/TRScreenGalleryOverlay.h"
#include "app/screens/TRScreenGalleryOverlayForms.h"
#include "app/screens/TRScreenGalleryOverlayInfo.h"
#include "app/screens/TRScreenGalleryOverlayNotes.h"
#include "app/screens/TRScreenGalleryPanels.h"
#include "app/screens/TRScreenGalleryPropertyActions.h"
#include "app/screens/TRScreenGalleryPropertyRows.h"
#include "app/screens/TRScreenGalleryPropertyScreens.h"
#include "app/screens/TRScreenGalleryPublicProperties.h"
#include "app/screens/TRScreenGalleryRemind.h"
#include "app/screens/TRScreenGalleryScreens.h"
#include "app/screens/TRScreenGallerySearchDirection.h"
#include "app/screens/TRScreenGallerySearchMenus.h"
#include "app/screens/TRScreenGallerySearchPlace.h"
#include "app/screens/TRScreenGallerySettings.h"
#include "app/screens/TRScreenGalleryShadowMenu.h"
#include "app/screens/TRScreenGallerySharing.h"
#include "app/screens/TRScreenGallerySnap.h"
#include "app/screens/TRScreenGalleryStartup.h"
#include "app/screens/TRScreenGalleryStyleRules.h"
#include "app/screens/TRScreenGalleryTableScreen.h"
#include "app/screens/TRScreenGalleryTiledMapRows.h"
#include "app/screens/TRScreenGalleryTrack.h"
#include "app/screens/TRScreenGalleryValueInputs.h"
#include "app/screens/TRScreenGalleryWeb.h"
#include "app/screens/TRScreenGalleryWireless.h"

#include <filesystem>
#include <functional>
#include <map>

#include "foundation/image/KSImageProcess.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/ViewController.h"
#include "ui/VisualEffectView.h"

using namespace platform;

namespace {

using GalleryBuilder = std::function<void(View& root, TestDriver& driver)>;

// The components run from 0 to 1 here, unlike the 0 to 255 that Color::rgb takes in the builders
// below.
const Color kGalleryInk{0.13, 0.13, 0.15, 1};
const Color kGalleryPaper{0.95, 0.95, 0.97, 1};
// The divisor is written 255.0 to force a floating division; 122 / 255 in integers would give 0
// and turn the accent into a pure blue. The result is the same colour as Color::rgb(0, 122, 255).
const Color kGalleryAccent{0, 122 / 255.0, 1, 1};

// Adds the label to the root before answering it, so a caller may ignore the result. Callers that
// keep it override single settings afterwards, such as alignment, colour or line count; the values
// set here are just the starting point.
std::shared_ptr<Label> galleryLabel(View& root, const std::string& text, const Rect& frame,
                                    double size = 13, bool bold = false) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
    label->setTextColor(kGalleryInk);
    label->setText(text);
    root.addSubview(label);
    return label;
}

// A section heading; answers the y below it.
double gallerySection(View& root, const std::string& title, double y) {
    galleryLabel(root, title, Rect{20, y, 350, 20}, 13, true);
    // The heading is 20 points high and 6 more are left free below it: a section at y 96 has its
    // content start at 122.
    return y + 26;
}

// The text is centred within the given width, so passing the x and width of the view it describes
// lines the two up. A caption is 14 points high, which is why the builders place the described
// view 16 points below a caption's y.
void galleryCaption(View& root, const std::string& text, double x, double y, double width) {
    auto label = galleryLabel(root, text, Rect{x, y, width, 14}, 10);
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::white(0.4));
}

// Draws a filled rectangle with round corners on a transparent ground. The drawing block borrows
// the arguments by reference, so it has to run before this call returns. The radius should be at
// most half the shorter side, or neighbouring arcs would overlap.
std::shared_ptr<KSImage> galleryRoundedImage(double w, double h, double radius, const Color& fill) {
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        w, h, false, 2, [&](GraphicsContext& context) {
            Path path;
            Rect r{0, 0, w, h};
            // The outline starts on the top edge, one radius in from the left corner, and goes
            // round clockwise. Each arcTo names the corner to round and then a point on the edge
            // that follows, and draws the straight edge leading up to the arc by itself. The
            // fourth arc ends at the starting point, so close() has no visible gap to bridge.
            path.moveTo(Point{r.x + radius, r.y});
            path.arcTo(Point{r.maxX(), r.y}, Point{r.maxX(), r.maxY()}, radius);
            path.arcTo(Point{r.maxX(), r.maxY()}, Point{r.x, r.maxY()}, radius);
            path.arcTo(Point{r.x, r.maxY()}, Point{r.x, r.y}, radius);
            path.arcTo(Point{r.x, r.y}, Point{r.maxX(), r.y}, radius);
            path.close();
            context.setFillColor(fill);
            context.beginPath();
            context.addPath(path);
            context.fillPath();
        });
}

// Makes a small tile that can serve as the background of a view of another size. The tile is 24
// points square with a corner radius of 8.
std::shared_ptr<KSImage> galleryStretchableImage(const Color& fill) {
    auto image = galleryRoundedImage(24, 24, 8, fill);
    // The insets of 11 and 12 points are larger than the corner radius of 8, so the rounded parts
    // lie within the caps and keep their shape when the middle is stretched. A larger radius would
    // need larger insets. If no image could be made, the null pointer is passed on to the caller.
    if (image)
        image->setCapInsets(KSImageCapInsets{11, 11, 12, 12});
    return image;
}

// A small picture: a sun over hills, to show content modes.
std::shared_ptr<KSImage> galleryPicture(double w, double h) {
    // The image is declared opaque, which holds because the gradient runs over the full height and
    // is extended beyond both ends, leaving no pixel unpainted.
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(w, h, true, 2, [&](GraphicsContext& c) {
        c.drawLinearGradient(
            Gradient{{{0, Color::rgb(120, 190, 255)}, {1, Color::rgb(230, 245, 255)}}}, Point{0, 0},
            Point{0, h}, true, true);
        c.setFillColor(Color::rgb(255, 196, 0));
        // Width and height are both taken from w, so the sun stays a circle whatever the
        // proportions of the picture. At 60 x 40 it is 15 points across with its box at 36, 6.
        c.fillEllipseInRect(Rect{w * 0.6, h * 0.15, w * 0.25, w * 0.25});
        c.setFillColor(Color::rgb(60, 160, 80));
        // The hills are ellipses that reach past the picture and are cut off by its edge. At 60 x
        // 40 this one spans x from -12 to 42 and y from 24 to 56, so just its upper part shows.
        // The darker one is drawn later and covers it where they meet.
        c.fillEllipseInRect(Rect{-w * 0.2, h * 0.6, w * 0.9, h * 0.8});
        c.setFillColor(Color::rgb(40, 130, 60));
        c.fillEllipseInRect(Rect{w * 0.35, h * 0.7, w * 0.9, h * 0.7});
    });
}

// Draws a square outline with a filled square in its middle. The colour is baked into the pixels,
// so a view that needs two colours, such as the highlighted image views below, needs two icons.
std::shared_ptr<KSImage> galleryIcon(const Color& color) {
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(18, 18, false, 2, [&](GraphicsContext& c) {
        c.setStrokeColor(color);
        c.setLineWidth(2);
        // A stroke lies half on either side of its line: with a width of 2 the outline covers 1 to
        // 17 of the 18 points and is not cut at the edge. The inner square from 6 to 12 is centred
        // in it.
        c.strokeRect(Rect{2, 2, 14, 14});
        c.setFillColor(color);
        c.fillRect(Rect{6, 6, 6, 6});
    });
}

// Lays a band of colour from the left edge, 390 points wide: the 350 points of content plus a
// margin of 20 on both sides. Subviews added later are drawn over earlier ones, so a stripe has to
// be added before the controls that stand on it.
std::shared_ptr<View> galleryStripe(View& root, double y, double height, const Color& color) {
    auto stripe = std::make_shared<View>(Rect{0, y, 390, height});
    stripe->setBackgroundColor(color);
    root.addSubview(stripe);
    return stripe;
}

// Lays the controls out from top to bottom with y as a running cursor: each block is placed at y
// and then moves it on by its own height plus a gap. A block that grows has to raise its step too,
// or the next one will overlap it.
void galleryControls(View& root, TestDriver& driver) {
    (void)driver;
    galleryLabel(root, "Controls", Rect{20, 54, 350, 28}, 24, true);
    double y = gallerySection(root, "Buttons: normal, pressed, disabled, selected", 96);
    const char* states[] = {"Normal", "Pressed", "Disabled", "Selected"};
    // Four buttons at a step of 88 start at 20, 108, 196 and 284; the last ends at 364, inside the
    // right margin at 370.
    for (int i = 0; i < 4; ++i) {
        auto b = Button::buttonWithType(ButtonType::System);
        b->setFrame(Rect{20.0 + 88 * i, y, 80, 34});
        b->setTitleForState(states[i], ControlStateNormal);
        // The buttons all carry a title and a colour for the selected state, but just the fourth
        // is selected. It should therefore read "Chosen" in red, and the "Selected" set as its
        // normal title does not appear.
        b->setTitleForState("Chosen", ControlStateSelected);
        b->setTitleColorForState(Color::rgb(220, 60, 40), ControlStateSelected);
        b->setBackgroundColor(Color::white(1));
        b->setCornerRadius(8);
        // Nothing touches the page while it is drawn, so the pressed look is set as a flag, like
        // the disabled and selected looks on the next lines. Button 0 has none of the three and
        // shows the normal look.
        b->setHighlighted(i == 1);
        b->setEnabled(i != 2);
        b->setSelected(i == 3);
        root.addSubview(b);
    }
    y += 44;
    // The three backgrounds are made once and shared by the buttons of the loop, which differ in
    // their state flags and titles.
    auto bg = galleryStretchableImage(kGalleryAccent);
    auto bgDark = galleryStretchableImage(Color::rgb(0, 80, 170));
    auto bgGrey = galleryStretchableImage(Color::white(0.75));
    for (int i = 0; i < 3; ++i) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame(Rect{20.0 + 118 * i, y, 110, 40});
        // A background is given for normal, highlighted and disabled, and the flags set below
        // decide which is seen: button 0 takes the accent, button 1 the dark blue and button 2 the
        // grey.
        b->setBackgroundImageForState(bg, ControlStateNormal);
        b->setBackgroundImageForState(bgDark, ControlStateHighlighted);
        b->setBackgroundImageForState(bgGrey, ControlStateDisabled);
        b->setImageForState(galleryIcon(Color::whiteColor()), ControlStateNormal);
        b->setTitleForState(i == 0 ? "Share" : i == 1 ? "Pressed" : "Off", ControlStateNormal);
        // The insets 6 and -6 cancel out, so the title moves by 6 points without losing width.
        // This opens a gap between the icon and the text.
        b->setTitleEdgeInsets(EdgeInsets{0, 6, 0, -6});
        b->setHighlighted(i == 1);
        b->setEnabled(i != 2);
        root.addSubview(b);
    }
    y += 50;
    const ControlContentHorizontalAlignment aligns[] = {ControlContentHorizontalAlignment::Left,
                                                        ControlContentHorizontalAlignment::Center,
                                                        ControlContentHorizontalAlignment::Right};
    const char* alignNames[] = {"Left", "Centre", "Right"};
    for (int i = 0; i < 3; ++i) {
        auto b = Button::buttonWithType(ButtonType::System);
        b->setFrame(Rect{20.0 + 118 * i, y, 110, 34});
        b->setImageForState(galleryIcon(kGalleryAccent), ControlStateNormal);
        b->setTitleForState(alignNames[i], ControlStateNormal);
        // The 8 points at the sides keep the icon and the title off the border when the content is
        // aligned to the left or the right; in the centred button they change nothing visible.
        b->setContentEdgeInsets(EdgeInsets{0, 8, 0, 8});
        b->setContentHorizontalAlignment(aligns[i]);
        b->setBorderWidth(1);
        b->setBorderColor(Color::white(0.8));
        b->setCornerRadius(6);
        root.addSubview(b);
    }
    y += 48;

    y = gallerySection(root, "Switches: off, on, disabled, tinted", y);
    for (int i = 0; i < 5; ++i) {
        // The frame gives the position and leaves the size at zero. The step of 70 puts the
        // switches at 20, 90, 160, 230 and 300.
        auto s = std::make_shared<Switch>(Rect{20.0 + 70 * i, y, 0, 0});
        // The two conditions together give the five samples: 0 off, 1 on, 2 off and disabled, 3 on
        // and disabled, 4 on with its own tint. The disabled look is thus shown for both
        // positions.
        s->setOn(i == 1 || i == 3 || i == 4);
        s->setEnabled(i != 2 && i != 3);
        if (i == 4)
            s->setOnTintColor(Color::rgb(255, 149, 0));
        root.addSubview(s);
    }
    y += 44;

    y = gallerySection(root, "Sliders: minimum, middle, maximum, disabled", y);
    const double values[] = {0, 0.5, 1, 0.3};
    for (int i = 0; i < 4; ++i) {
        // Two sliders to a row. The column comes from i % 2 and the row from i / 2, which has to
        // stay an integer division: slider 3 gets column 1 and row 1, so x is 200 and the top is y
        // + 36. Dividing by 2.0 would put slider 1 half a row down.
        auto s = std::make_shared<Slider>(Rect{20.0 + (i % 2) * 180, y + (i / 2) * 36.0, 170, 31});
        s->setValue(values[i]);
        s->setEnabled(i != 3);
        if (i == 1)
            s->setMinimumTrackTintColor(Color::rgb(52, 199, 89));
        root.addSubview(s);
    }
    // The second row ends at 36 + 31 = 67, so a step of 80 leaves 13 points before the next
    // heading.
    y += 80;

    y = gallerySection(root, "Spinners: styles 0, 100, 101 and one stopped", y);
    // A dark ground, since white spinners would hardly show on the light page. It is added before
    // the spinners so that it lies behind them.
    galleryStripe(root, y, 60, Color::white(0.25));
    const ActivityIndicatorViewStyle styles[] = {
        ActivityIndicatorViewStyle::WhiteLarge, ActivityIndicatorViewStyle::Medium,
        ActivityIndicatorViewStyle::Large, ActivityIndicatorViewStyle::Large};
    for (int i = 0; i < 4; ++i) {
        auto spinner = std::make_shared<ActivityIndicatorView>(styles[i]);
        // Spinners are placed by their centre because the styles differ in size. The centres at
        // 60, 150, 240 and 330 sit halfway down the stripe of 60 points.
        spinner->setCenter(Point{60.0 + 90 * i, y + 30});
        root.addSubview(spinner);
        if (i < 3) {
            spinner->startAnimating();
        } else {
            // The last spinner is never started. It would be hidden in that state, so hiding is
            // switched off to show what a stopped one looks like.
            spinner->setHidesWhenStopped(false);
        }
    }
    y += 70;

    y = gallerySection(root, "Page control: five pages, the third shown", y);
    galleryStripe(root, y, 37, Color::white(0.25));
    auto pages = std::make_shared<PageControl>(Rect{0, y, 390, 37});
    pages->setNumberOfPages(5);
    // Pages count from 0, so 2 is the third. The number of pages is set first so that the index is
    // already within the range when it arrives.
    pages->setCurrentPage(2);
    root.addSubview(pages);
}

// Shows one long sentence under different line counts, break modes and alignments, followed by
// special cases: shrinking, attributed runs and the disabled and highlighted looks. White
// backgrounds make the frame of a label visible, so that cutting and alignment can be judged
// against its edges.
void galleryLabels(View& root, TestDriver& driver) {
    (void)driver;
    galleryLabel(root, "Labels", Rect{20, 54, 350, 28}, 24, true);
    const std::string text = "The quick brown fox jumps over the lazy dog near the river bank";
    // One sample for each entry: the caption, the line limit, how the text breaks, its alignment
    // and the height of the label. The height has to suit the line count at 15 points: 22 for one
    // line, 44 for two and 64 for three.
    struct Row {
        const char* caption;
        int64_t lines;
        LineBreakMode mode;
        TextAlignment align;
        double height;
    } rows[] = {
        {"one line, truncated at the tail", 1, LineBreakMode::TruncateTail, TextAlignment::Left,
         22},
        {"truncated at the head", 1, LineBreakMode::TruncateHead, TextAlignment::Left, 22},
        {"truncated in the middle", 1, LineBreakMode::TruncateMiddle, TextAlignment::Left, 22},
        {"clipped", 1, LineBreakMode::Clip, TextAlignment::Left, 22},
        {"three lines, word wrap, centred", 3, LineBreakMode::WordWrap, TextAlignment::Center, 64},
        {"two lines, tail, right aligned", 2, LineBreakMode::TruncateTail, TextAlignment::Right,
         44},
    };
    double y = 96;
    for (const auto& row : rows) {
        galleryCaption(root, row.caption, 20, y, 350);
        auto label = galleryLabel(root, text, Rect{20, y + 16, 350, row.height}, 15);
        label->setNumberOfLines(row.lines);
        label->setLineBreakMode(row.mode);
        label->setTextAlignment(row.align);
        label->setBackgroundColor(Color::whiteColor());
        // The label starts 16 below the caption's y, so 24 on top of its height leaves a gap of 8.
        // The first row has its caption at 96 and its label from 112 to 134, and the next caption
        // starts at 142.
        y += row.height + 24;
    }
    galleryCaption(root, "shrunk to fit, minimum scale 0.5", 20, y, 350);
    // Two labels with the same text and font size stand side by side. The left one, 160 points
    // wide, may shrink its text; the right one, 180 wide, keeps the size it was given and serves
    // as the comparison.
    auto shrink = galleryLabel(root, "Shrinks to fit the width", Rect{20, y + 16, 160, 24}, 20);
    shrink->setAdjustsFontSizeToFitWidth(true);
    // The factor is a lower limit: at a font size of 20 the text may go down to 10 points and no
    // further.
    shrink->setMinimumScaleFactor(0.5);
    shrink->setBackgroundColor(Color::whiteColor());
    auto full = galleryLabel(root, "Shrinks to fit the width", Rect{190, y + 16, 180, 24}, 20);
    full->setBackgroundColor(Color::whiteColor());
    y += 54;
    galleryCaption(root, "attributed text", 20, y, 350);
    auto attributed = galleryLabel(root, "", Rect{20, y + 16, 350, 24}, 17);
    // The four runs read together as length($name) > 12. The attributed text is set after
    // galleryLabel() has set its plain, empty text, so that it is the last one given. Of the runs
    // just $name brings a font of its own.
    attributed->setAttributedText(AttributedText{{
        {"length(", std::nullopt, Color::rgb(175, 82, 222)},
        {"$name", Font::boldSystemFont(17), Color::rgb(0, 122, 255)},
        {") > ", std::nullopt, kGalleryInk},
        {"12", std::nullopt, Color::rgb(255, 59, 48)},
    }});
    attributed->setBackgroundColor(Color::whiteColor());
    y += 54;
    galleryCaption(root, "disabled, highlighted", 20, y, 350);
    auto disabled = galleryLabel(root, "Disabled", Rect{20, y + 16, 170, 24}, 17);
    disabled->setEnabled(false);
    auto highlighted = galleryLabel(root, "Highlighted", Rect{200, y + 16, 170, 24}, 17);
    // The white text belongs to the highlighted state and would not be used without the flag set
    // two lines below. The accent background is set directly and does not depend on the state.
    highlighted->setHighlightedTextColor(Color::whiteColor());
    highlighted->setBackgroundColor(kGalleryAccent);
    highlighted->setHighlighted(true);
}

// Shows how an image is fitted into a view, stretched by its caps and swapped on highlight, and
// how the blur views look over strong colours. As in the other pages, y runs down the page and is
// moved on after each block.
void galleryImagery(View& root, TestDriver& driver) {
    (void)driver;
    galleryLabel(root, "Images and backdrops", Rect{20, 54, 350, 28}, 24, true);
    // One picture of 60 x 40 is shared by the four views. Its proportions differ from the square
    // views on purpose of the comparison: with equal ones the first three modes would look the
    // same.
    auto picture = galleryPicture(60, 40);
    struct Mode {
        ViewContentMode mode;
        const char* name;
    } modes[] = {{ViewContentMode::ScaleToFill, "scale to fill"},
                 {ViewContentMode::ScaleAspectFit, "aspect fit"},
                 {ViewContentMode::ScaleAspectFill, "aspect fill"},
                 {ViewContentMode::Center, "centre"}};
    double y = 96;
    for (int i = 0; i < 4; ++i) {
        double x = 20 + 88 * i;
        auto view = std::make_shared<ImageView>(Rect{x, y, 80, 80});
        view->setImage(picture);
        // In a view of 80 x 80 the picture becomes 80 x 80 and distorted with scale to fill, about
        // 80 x 53 with aspect fit and 120 x 80 with aspect fill. Centre leaves it at 60 x 40.
        view->setContentMode(modes[i].mode);
        // Aspect fill makes the picture 120 points wide, 20 too many on either side. The views
        // stand 8 points apart, so without clipping it would run into its neighbours.
        view->setClipsToBounds(true);
        view->setBackgroundColor(Color::white(0.85));
        root.addSubview(view);
        galleryCaption(root, modes[i].name, x, y + 84, 80);
    }
    y += 110;
    galleryCaption(root, "stretched by cap insets: 24 x 24 into 350 x 44", 20, y, 350);
    auto stretched = std::make_shared<ImageView>(Rect{20, y + 16, 350, 44});
    // The caps keep the corners as they are while the middle grows from a tile of 24 x 24 to 350 x
    // 44. Visibly flattened corners here would mean that the insets are not respected.
    stretched->setImage(galleryStretchableImage(Color::rgb(255, 149, 0)));
    root.addSubview(stretched);
    y += 72;
    galleryCaption(root, "image and highlighted image", 20, y, 350);
    // Both views get the same pair of images, the normal one first and the highlighted one second.
    // They differ in the highlighted flag alone, so the first shows the blue icon and the second
    // the red one.
    auto normal = std::make_shared<ImageView>(galleryIcon(kGalleryAccent),
                                              galleryIcon(Color::rgb(255, 59, 48)));
    normal->setFrame(Rect{150, y + 16, 36, 36});
    root.addSubview(normal);
    auto lit = std::make_shared<ImageView>(galleryIcon(kGalleryAccent),
                                           galleryIcon(Color::rgb(255, 59, 48)));
    lit->setFrame(Rect{204, y + 16, 36, 36});
    lit->setHighlighted(true);
    root.addSubview(lit);
    y += 64;
    galleryCaption(root, "visual effect: light (1) and dark (2) over colour", 20, y, 350);
    y += 16;
    const Color bands[] = {Color::rgb(255, 59, 48), Color::rgb(255, 204, 0),
                           Color::rgb(52, 199, 89), Color::rgb(0, 122, 255),
                           Color::rgb(175, 82, 222)};
    for (int i = 0; i < 5; ++i) {
        // Five bands of 70 points fill the content width from 20 to 370 without a gap. They are
        // added before the effect views, which need something behind them to blur.
        auto band = std::make_shared<View>(Rect{20.0 + 70 * i, y, 70, 160});
        band->setBackgroundColor(bands[i]);
        root.addSubview(band);
    }
    const BlurEffectStyle effects[] = {BlurEffectStyle::Light, BlurEffectStyle::Dark};
    for (int i = 0; i < 2; ++i) {
        auto effect = std::make_shared<VisualEffectView>(effects[i]);
        // The panels span 40 to 190 and 200 to 350, so both cross several bands and show how
        // colour edges look through the blur. At 120 points high and 20 below the top, they leave
        // 20 points of plain colour above and below.
        effect->setFrame(Rect{40.0 + 160 * i, y + 20, 150, 120});
        effect->setCornerRadius(12);
        // The corner radius alone does not cut what the view contains; clipping makes the blurred
        // backdrop follow the round corners.
        effect->setClipsToBounds(true);
        root.addSubview(effect);
        auto label = std::make_shared<Label>(Rect{0, 48, 150, 24});
        label->setText(i == 0 ? "Light" : "Dark");
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(i == 0 ? kGalleryInk : Color::whiteColor());
        // The label goes into the effect's content view, so that it is drawn on top of the blur.
        // At y 48 with a height of 24 it is centred in the 120 points.
        effect->contentView()->addSubview(label);
    }
}

// A screen and a popover it presents from a button.
void galleryPopover(View& root, TestDriver& driver) {
    // Unlike the other builders here, this one changes the window: presenting needs a view
    // controller, so the root is moved from the window into the view of a new controller, which
    // becomes the window's root controller. The popover is then presented from a button on that
    // page.
    galleryLabel(root, "Popover", Rect{20, 54, 350, 28}, 24, true);
    // Read before the root is taken out of its superview below, since a detached view has no
    // window to answer. A root outside a window keeps just the heading.
    Window* window = root.window();
    if (!window)
        return;
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(kGalleryPaper);
    // The root is detached first and then added to the controller's view. In between no superview
    // holds it; the shared pointer in buildScreen() keeps it alive, so a builder called in another
    // way needs a caller that owns the root too.
    root.removeFromSuperview();
    screen->view()->addSubview(root.sharedView());
    window->setRootViewController(screen);
    auto source = Button::buttonWithType(ButtonType::System);
    source->setFrame(Rect{270, 100, 100, 34});
    source->setTitleForState("Layers", ControlStateNormal);
    // The button has to be in the view tree before the presentation, because the popover's place
    // is worked out from it.
    root.addSubview(source);
    galleryCaption(root, "arrow up: the popover hangs below its source", 20, 400, 350);

    auto panel = std::make_shared<ViewController>();
    // The popover style is set before popoverPresentationController() is asked for further down;
    // keep that order, as the controller belongs to this style.
    panel->setModalPresentationStyle(ModalPresentationStyle::Popover);
    panel->setPreferredContentSize(Size{240, 150});
    auto content = panel->view();
    content->setBackgroundColor(Color::whiteColor());
    content->setCornerRadius(13);
    content->setShadowOpacity(0.25);
    content->setShadowRadius(12);
    content->setShadowOffset(Size{0, 4});
    const char* rows[] = {"Satellite", "Streets", "Terrain"};
    for (int i = 0; i < 3; ++i) {
        // Rows of 28 points at a step of 42 start at 14, 56 and 98, and the last ends at 126 of
        // the 150 points. The width of 208 leaves the same margin of 16 on both sides of the 240.
        auto label = std::make_shared<Label>(Rect{16, 14.0 + 42 * i, 208, 28});
        label->setText(rows[i]);
        label->setTextColor(i == 1 ? kGalleryAccent : kGalleryInk);
        content->addSubview(label);
    }
    auto* popover = panel->popoverPresentationController();
    popover->setSourceView(source);
    // The rectangle is given in the source view's own coordinates, hence its bounds and not its
    // frame. The frame would add the button's offset of 270, 100 a second time.
    popover->setSourceRect(source->bounds());
    // Presented without animation, so that the picture does not catch the popover halfway;
    // settle() then lets outstanding work finish before the builder returns.
    screen->presentViewControllerAnimatedCompletion(panel, false, {});
    driver.settle();
}

// The one table behind screenNames(), hasScreen() and buildScreen(); a new page needs an entry
// here to be found by any of them. It is built on the first call and deliberately never deleted,
// so no destructor runs at exit while something could still use it.
const std::map<std::string, GalleryBuilder>& galleryScreens() {
    // Two names may share a builder: "import-options" and "import-options-shapefile" give the same
    // page, as do "export-options" and "export-options-kml". The reverse does not work: when a key
    // is repeated in the list, std::map keeps one entry and the other is dropped without a
    // message.
    static auto* screens = new std::map<std::string, GalleryBuilder>{
        {"controls", galleryControls},
        {"labels", galleryLabels},
        {"imagery", galleryImagery},
        {"popover", galleryPopover},
        {"table-grouped", TRScreenGalleryInputs::groupedTable},
        {"table-editing", TRScreenGalleryInputs::editingTable},
        {"text-inputs", TRScreenGalleryInputs::textInputs},
        {"kit-headers", TRScreenGalleryKit::headers},
        {"kit-toolbars", TRScreenGalleryKit::toolBars},
        {"kit-badges", TRScreenGalleryKit::badges},
        {"kit-cells", TRScreenGalleryCells::cells},
        {"kit-keyboard-bars", TRScreenGalleryKeyboard::keyboardBars},
        {"kit-table-screen-editing", TRScreenGalleryTableScreen::editingTableScreen},
        {"kit-table-screen-footers", TRScreenGalleryFooters::tableScreenFooters},
        {"kit-table-panel-footer", TRScreenGalleryFooters::tablePanelFooter},
        {"kit-description", TRScreenGalleryKit::descriptionView},
        {"kit-alert-1", TRScreenGalleryAlerts::alertOneButton},
        {"kit-alert-2", TRScreenGalleryAlerts::alertTwoButtons},
        {"kit-alert-3", TRScreenGalleryAlerts::alertThreeButtons},
        {"kit-action-sheet", TRScreenGalleryAlerts::actionSheet},
        {"kit-tips", TRScreenGalleryAlerts::tipsPanel},
        {"kit-busy-progress", TRScreenGalleryScreens::busyProgress},
        {"kit-left-panel", TRScreenGalleryScreens::leftPanel},
        {"kit-right-panel", TRScreenGalleryScreens::rightPanel},
        {"map-base-ground", TRScreenGalleryBaseMap::configuredGround},
        {"map-base-off", TRScreenGalleryBaseMap::groundSwitchedOff},
        {"map-container-editor", TRScreenGalleryMap::containerWithEditor},
        {"map-rotate-editor-dragging", TRScreenGalleryMap::rotateEditorDragging},
        {"map-camera-turned-snap", TRScreenGalleryCamera::turnedMapWithSnap},
        {"map-gestures-turned-tapped", TRScreenGalleryGestures::turnedAndTapped},
        {"media-photo-page", TRScreenGalleryMedia::photoPage},
        {"media-present", TRScreenGalleryMediaPresent::screen},
        {"markup-editor", TRScreenGalleryMarkup::editor},
        {"markup-text-selected", TRScreenGalleryMarkup::textSelected},
        {"markup-move-mode", TRScreenGalleryMarkup::moveMode},
        {"markup-narrow", TRScreenGalleryMarkup::narrow},
        {"markup-color-editor", TRScreenGalleryMarkup::colorEditor},
        {"markup-alpha-editor", TRScreenGalleryMarkup::alphaEditor},
        {"markup-line-width-editor", TRScreenGalleryMarkup::lineWidthEditor},
        {"markup-text-size-editor", TRScreenGalleryMarkup::textSizeEditor},
        {"markup-text-editor", TRScreenGalleryMarkup::textEditor},
        {"markup-shape-menu", TRScreenGalleryMarkup::shapeMenu},
        {"share-sheet", TRScreenGallerySharing::shareSheet},
        {"media-source-sheet", TRScreenGallerySharing::mediaSourceSheet},
        {"album-list", TRScreenGallerySharing::albumList},
        {"album-grid-several", TRScreenGallerySharing::albumGridSeveral},
        {"wireless-send-searching", TRScreenGalleryWireless::sendSearching},
        {"wireless-send", TRScreenGalleryWireless::sendTwoPeers},
        {"wireless-receive", TRScreenGalleryWireless::receive},
        {"documents-local", TRScreenGalleryDocuments::localDocuments},
        {"documents-icloud-progress", TRScreenGalleryDocuments::iCloudProgress},
        {"import-archive-sheet", TRScreenGalleryImport::archiveSheet},
        {"import-screen", TRScreenGalleryImport::importScreen},
        {"webshare-panel", TRScreenGalleryDocuments::webSharePanel},
        {"qr-scanner", TRScreenGalleryDocuments::qrScanner},
        {"import-options", TRScreenGalleryImportOptions::shapefile},
        {"import-options-kml", TRScreenGalleryImportOptions::kml},
        {"import-options-shapefile", TRScreenGalleryImportOptions::shapefile},
        {"import-options-image", TRScreenGalleryImportOptions::image},
        {"layer-mapping-point", TRScreenGalleryImportOptions::layerMappingPoint},
        {"export-options", TRScreenGalleryExportOptions::kml},
        {"export-options-kml", TRScreenGalleryExportOptions::kml},
        {"export-options-shp", TRScreenGalleryExportOptions::shapefile},
        {"kit-simple-table-panel", TRScreenGalleryPanels::simpleTablePanel},
        {"kit-grid-panel", TRScreenGalleryPanels::gridPanel},
        {"kit-shadow-menu", TRScreenGalleryShadowMenu::shadowMenu},
        {"search-place", TRScreenGallerySearchPlace::searchPlace},
        {"search-place-results", TRScreenGallerySearchPlace::searchPlaceResults},
        {"search-menu-place", TRScreenGallerySearchMenus::placeMenu},
        {"search-menu-direction", TRScreenGallerySearchMenus::directionMenu},
        {"handoff-sheet", TRScreenGallerySearchMenus::handoffSheet},
        {"street-view", TRScreenGallerySearchMenus::streetView},
        {"main-buttons-phone", TRScreenGalleryOnMapButtons::phoneButtons},
        {"main-buttons-expand-ring", TRScreenGalleryOnMapButtons::expandRing},
        {"main-buttons-map-ui-menu", TRScreenGalleryOnMapButtons::mapUIMenu},
        {"main-recording-dashboard", TRScreenGalleryMainLayout::recordingWithDashboard},
        {"main-recording-realtime-panel", TRScreenGalleryMainLayout::recordingWithRealtimePanel},
        {"main-layer-menu", TRScreenGalleryMainMenus::layerMenu},
        {"main-system-layer-menu", TRScreenGalleryMainMenus::systemLayerMenu},
        {"main-tool-menu", TRScreenGalleryMainMenus::toolMenu},
        {"main-toolbox", TRScreenGalleryMainMenus::toolbox},
        {"main-edit-tool-menu", TRScreenGalleryMainMenus::editToolMenu},
        {"main-measure-menu", TRScreenGalleryMainMenus::measureMenu},
        {"main-measure-menu-measuring", TRScreenGalleryMainMenus::measureMenuMeasuring},
        {"main-item-picker", TRScreenGalleryMainMenus::itemPicker},
        {"main-item-banner", TRScreenGalleryMainMenus::itemBanner},
        {"main-item-panel-tablet", TRScreenGalleryMainMenus::itemPanelTablet},
        {"main-screenshot", TRScreenGalleryMainMenus::screenshotOverlay},
        {"main-download-region-menu", TRScreenGalleryMainDownloads::regionMenu},
        {"main-download-region-picker", TRScreenGalleryMainDownloads::regionPicker},
        {"main-download-paused", TRScreenGalleryMainDownloads::pausedPage},
        {"main-download-options-menu", TRScreenGalleryMainDownloads::optionsMenu},
        {"main-download-finished", TRScreenGalleryMainDownloads::finishedPage},
        {"main-download-done-alert", TRScreenGalleryMainDownloads::doneAlert},
        {"main-item-edit-menu-placemark", TRScreenGalleryItemMenus::placemarkEditMenu},
        {"main-item-more-menu-placemark", TRScreenGalleryItemMenus::placemarkMoreMenu},
        {"main-item-edit-menu-polyline", TRScreenGalleryItemMenus::polylineEditMenu},
        {"main-item-edit-menu-control-point", TRScreenGalleryItemMenus::controlPointEditMenu},
        {"main-item-edit-menu-rectangle", TRScreenGalleryItemMenus::rectangleEditMenu},
        {"main-droppin-max", TRScreenGalleryMainDropPins::dropPinMax},
        {"main-feature-class-sheet", TRScreenGalleryMainEditTools::featureClassTypeSheet},
        {"main-route-place-picker", TRScreenGalleryMainEditTools::routePlacePicker},
        {"kit-snap-panel-1", TRScreenGallerySnap::snapPanelSheet},
        {"kit-snap-panel-3", TRScreenGallerySnap::snapPanelBanner},
        {"kit-snap-panel-4", TRScreenGallerySnap::snapPanelCard},
        {"panel-startup-repair", TRScreenGalleryStartup::repairPanel},
        {"panel-malformed-database", TRScreenGalleryStartup::malformedDatabasePanel},
        {"editor-multiline-js", TRScreenGalleryEditors::multilineJavaScript},
        {"editor-expression", TRScreenGalleryEditors::expressionEditor},
        {"input-timezone", TRScreenGalleryEditors::timeZonePicker},
        {"input-color", TRScreenGalleryEditors::colorInput},
        {"cell-color", TRScreenGalleryEditors::colorCells},
        {"cell-remind", TRScreenGalleryRemind::remindCells},
        {"input-text-expression", TRScreenGalleryValueInputs::textExpression},
        {"input-options", TRScreenGalleryValueInputs::options},
        {"input-suggestions", TRScreenGalleryValueInputs::suggestions},
        {"input-range", TRScreenGalleryValueInputs::range},
        {"input-region", TRScreenGalleryValueInputs::region},
        {"input-time", TRScreenGalleryValueInputs::time},
        {"track-realtime-panel", TRScreenGalleryTrack::realtimePanel},
        {"track-dashboard", TRScreenGalleryTrack::dashBoard},
        {"input-email-list", TRScreenGalleryInputPanels::emailList},
        {"input-form", TRScreenGalleryInputPanels::form},
        {"input-text-list", TRScreenGalleryInputPanels::textList},
        {"input-property", TRScreenGalleryPropertyScreens::chooser},
        {"property-detail-new", TRScreenGalleryPropertyScreens::definitionNew},
        {"property-detail-view", TRScreenGalleryPropertyScreens::definitionView},
        {"property-detail-options", TRScreenGalleryPropertyScreens::definitionOptions},
        {"layers", TRScreenGalleryLayers::listed},
        {"public-properties", TRScreenGalleryPublicProperties::listed},
        {"public-properties-empty", TRScreenGalleryPublicProperties::empty},
        {"public-properties-editing", TRScreenGalleryPublicProperties::editing},
        {"datatable-record", TRScreenGalleryDataTable::record},
        {"bulk-property", TRScreenGalleryPropertyActions::bulkPanel},
        {"bulk-property-filled", TRScreenGalleryPropertyActions::bulkPanelFilled},
        {"bulk-settings-load", TRScreenGalleryPropertyActions::bulkSettingsLoad},
        {"bulk-settings-load-details", TRScreenGalleryPropertyActions::bulkSettingsLoadDetails},
        {"attachment-sheet", TRScreenGalleryPropertyActions::attachmentSheet},
        {"panel-input-move", TRScreenGalleryInputPanels::movePanel},
        {"panel-input-size", TRScreenGalleryInputPanels::sizePanel},
        {"panel-input-text", TRScreenGalleryInputPanels::textPanel},
        {"input-text-panel-view", TRScreenGalleryInputPanels::textPanelView},
        {"info-track-recording", TRScreenGalleryInfo::trackRecording},
        {"browser-cells", TRScreenGalleryBrowserCells::cellsAndSlots},
        {"browser-picker", TRScreenGalleryBrowserCells::pickerPanels},
        {"browser-hierarchy-header", TRScreenGalleryBrowserPickers::hierarchyHeader},
        {"browser-tree-picker", TRScreenGalleryBrowserPickers::treePicker},
        {"picker-category", TRScreenGalleryBrowserPickers::categoryPicker},
        {"browser-tags", TRScreenGalleryBrowserPickers::tagChips},
        {"browser", TRScreenGalleryBrowser::browser},
        {"browser-root", TRScreenGalleryBrowser::root},
        {"browser-tag-root", TRScreenGalleryBrowser::tagRoot},
        {"browser-empty", TRScreenGalleryBrowser::emptyFolder},
        {"browser-add-menu", TRScreenGalleryBrowserAdd::addMenu},
        {"search-field-item", TRScreenGalleryBrowserSearch::searchFieldItem},
        {"browser-search-expression", TRScreenGalleryBrowserSelect::searchExpression},
        {"browser-selecting", TRScreenGalleryBrowserSelect::selecting},
        {"browser-pick-several", TRScreenGalleryBrowserSelect::pickSeveral},
        {"browser-row-sheet-link", TRScreenGalleryBrowserMenus::linkRowSheet},
        {"browser-row-sheet-layer-member", TRScreenGalleryBrowserMenus::layerMemberRowSheet},
        {"browser-selection-tool-menu", TRScreenGalleryBrowserMenus::selectionToolMenu},
        {"browser-delete-progress", TRScreenGalleryBrowserOperations::deleteProgress},
        {"browser-layer-geometry-types", TRScreenGalleryBrowserConversions::geometryTypeSheet},
        {"browser-style-menu-folder", TRScreenGalleryBrowserStyles::folderMenu},
        {"browser-style-menu-placemark", TRScreenGalleryBrowserStyles::placemarkMenu},
        {"browser-style-enable-sheet", TRScreenGalleryBrowserStyles::enableSheet},
        {"note-views", TRScreenGalleryWeb::noteViews},
        {"web-note", TRScreenGalleryWeb::webNote},
        {"cpicker", TRScreenGalleryCoordinatePicker::picker},
        {"detail-placemark", TRScreenGalleryDetailEdit::placemark},
        {"detail-placemark-edit", TRScreenGalleryDetailEdit::placemarkEditing},
        {"detail-track", TRScreenGalleryDetail::track},
        {"detail-route", TRScreenGalleryDetail::route},
        {"detail-download-map", TRScreenGalleryDetail::downloadMap},
        {"detail-tiledmap-edit", TRScreenGalleryTiledMapRows::tiledMapEditing},
        {"detail-feature-class", TRScreenGalleryDetail::featureClass},
        {"detail-feature-class-apply", TRScreenGalleryDetailEdit::featureClassApply},
        {"detail-feature-class-styles", TRScreenGalleryFeatureClassStyles::editing},
        {"featureclass-apply", TRScreenGalleryFeatureClassScreens::apply},
        {"featureclass-link-builder", TRScreenGalleryFeatureClassScreens::linkBuilder},
        {"featureclass-merge", TRScreenGalleryFeatureClassScreens::merge},
        {"detail-rule-condition", TRScreenGalleryStyleRules::ruleCondition},
        {"picker-style-id", TRScreenGalleryStyleRules::styleIDPicker},
        {"detail-title-views", TRScreenGalleryDetailTitle::titleViews},
        {"detail-more-menu", TRScreenGalleryDetailToolBar::moreMenu},
        {"detail-copy-menu", TRScreenGalleryDetailRows::copyMenu},
        {"detail-region-input", TRScreenGalleryDetailRegion::regionInput},
        {"detail-tags-editing", TRScreenGalleryDetailTextRows::tagsEditing},
        {"detail-download-progress", TRScreenGalleryDetailTextRows::downloadProgress},
        {"detail-photo-menu", TRScreenGalleryDetailPhoto::photoMenu},
        {"detail-custom-properties", TRScreenGalleryDetailProperties::viewing},
        {"detail-custom-properties-edit", TRScreenGalleryDetailProperties::editing},
        {"custom-property-menu", TRScreenGalleryPropertyRows::accessoryMenu},
        {"cell-file-property", TRScreenGalleryPropertyRows::fileCells},
        {"info-overlay-placemark", TRScreenGalleryOverlayInfo::placemark},
        {"info-overlay-track", TRScreenGalleryOverlayInfo::track},
        {"info-overlay-photo", TRScreenGalleryOverlayInfo::photo},
        {"info-notes-row", TRScreenGalleryOverlayNotes::notesRow},
        {"info-direction-route", TRScreenGalleryOverlayNotes::directionRoute},
        {"info-direction-steps", TRScreenGalleryOverlayNotes::directionSteps},
        {"settings-route-style", TRScreenGalleryOverlayNotes::routeStyle},
        {"backup", TRScreenGalleryBackup::estimating},
        {"settings", TRScreenGallerySettings::phone},
        {"settings-tablet", TRScreenGallerySettings::tablet},
        {"settings-units-choice", TRScreenGallerySettings::unitsChoice},
        {"overlay-placemark", TRScreenGalleryOverlay::placemark},
        {"overlay-placemark-editing", TRScreenGalleryOverlay::placemarkEditing},
        {"overlay-followed-route", TRScreenGalleryOverlay::followedRoute},
        {"overlay-control-point-editing", TRScreenGalleryOverlay::controlPointEditing},
        {"overlay-banner", TRScreenGalleryOverlayForms::banner},
        {"overlay-panel-tablet", TRScreenGalleryOverlayForms::tabletPanel},
        {"overlay-slider-download-map", TRScreenGalleryOverlayForms::sliderMapPage},
        {"overlay-slider-download-region", TRScreenGalleryOverlayForms::sliderRegionPage},
        {"overlay-slider-download-zoom", TRScreenGalleryOverlayForms::sliderZoomLevelPage},
        {"overlay-slider-downloading", TRScreenGalleryOverlayForms::sliderDownloadingPage},
        {"overlay-slider-screenshot", TRScreenGalleryOverlayForms::sliderScreenshotPage},
        {"banner-editing", TRScreenGalleryMeasure::editingBanner},
        {"banner-measuring-distance", TRScreenGalleryMeasure::measuringDistance},
        {"banner-measuring-area", TRScreenGalleryMeasure::measuringArea},
        {"banner-measuring-line-segment", TRScreenGalleryMeasure::measuringLineSegment},
        {"banner-measuring-tip", TRScreenGalleryMeasure::measuringTip},
        {"image-panel", TRScreenGalleryAddPoint::imagePanel},
        {"audio-panel", TRScreenGalleryAddPoint::audioPanel},
        {"add-point", TRScreenGalleryAddPoint::addPoint},
        {"search-direction", TRScreenGallerySearchDirection::searchDirection},
        {"measure-panel-stretch", TRScreenGalleryMeasure::measurePanelStretch},
        {"icon-editor", TRScreenGalleryIconEditor::iconEditor},
        {"style-preview-placemark", TRScreenGalleryIconEditor::placemarkPreview},
        {"style-preview-shape", TRScreenGalleryIconEditor::shapePreview},
        {"icon-library", TRScreenGalleryIconLibrary::iconLibrary},
        {"icon-library-selecting", TRScreenGalleryIconLibrary::iconLibrarySelecting},
        {"icon-chooser", TRScreenGalleryIconChooser::iconChooser},
        {"style-placemark", TRScreenGalleryItemStyle::placemark},
        {"style-line-dashed", TRScreenGalleryItemStyle::lineDashed},
        {"style-area-no-stroke", TRScreenGalleryItemStyle::areaNoStroke},
        {"style-text-overlay", TRScreenGalleryItemStyle::textOverlay},
        {"style-marker", TRScreenGalleryItemStyle::marker},
    };
    return *screens;
}

} // namespace

// The names come out in the map's sorted order and not in the order of the table, so the result
// stays the same when entries are moved around. Shared builders are listed once for each of their
// names.
std::vector<std::string> TRScreenGallery::screenNames() {
    std::vector<std::string> names;
    for (const auto& [name, builder] : galleryScreens()) {
        (void)builder;
        names.push_back(name);
    }
    return names;
}

bool TRScreenGallery::hasScreen(const std::string& name) {
    return galleryScreens().count(name) > 0;
}

// Answers false for an unknown name or a null window, in both cases before anything has been
// added. The window should be empty: the new root is laid on top of whatever it already holds.
bool TRScreenGallery::buildScreen(const std::string& name, const std::shared_ptr<Window>& window,
                                  TestDriver& driver) {
    auto it = galleryScreens().find(name);
    if (it == galleryScreens().end() || !window)
        return false;
    auto root = std::make_shared<View>(window->bounds());
    root->setBackgroundColor(kGalleryPaper);
    // Lets the page follow the window when its size changes. The views the builders above place
    // inside it keep their fixed positions.
    root->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    // The root joins the window before the builder runs, because a builder may ask for
    // root.window(); galleryPopover() does and would stop after its heading otherwise.
    window->addSubview(root);
    // The builder gets a plain reference, while the shared pointer held here keeps the root alive
    // for the whole call, even if the builder takes it out of the window. The clock is advanced
    // afterwards, since the animations start within the builder.
    it->second(*root, driver);
    // Spinners a few steps into their round.
    driver.advance(0.25);
    return true;
}

// Works through the names in the given order and stops at the first failure, leaving the pictures
// already written in place. An empty list still creates the folder and counts as success.
bool TRScreenGallery::renderScreensToFolder(const std::vector<std::string>& names,
                                            const std::string& folder, KSError* error) {
    std::error_code ec;
    // Creates missing parent folders as well, and a folder that already exists is no error. The
    // overload with an error code is used so that a failure comes back as a value and not as an
    // exception.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              "TRScreenGallery", 1, KSFormat("Cannot make the folder %@", folder),
                              ec.message()));
        return false;
    }
    for (const auto& name : names) {
        // Checked for one name at a time and not for the whole list beforehand, so with
        // "controls", "nosuch" the picture of the first is written before the second ends the run
        // with code 2. Code 1 stands for a folder that could not be made.
        if (!hasScreen(name)) {
            KSSetError(
                error,
                KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                    "TRScreenGallery", 2, KSFormat("No screen named %@", name), "unknown screen"));
            return false;
        }
        // openDisplay() is called just for pages that need a display, thanks to the short circuit,
        // so other pages render without one. A page skipped here is told of on the console and
        // does not make the result false: a caller that counts files may find fewer than names.
        if (TRScreenGalleryWeb::needsDisplay(name) && !TRScreenGalleryWeb::openDisplay()) {
            platform::consoleWriteLine(
                KSFormat("tervio-screens: %@ skipped: web pages draw only with a display", name));
            continue;
        }
        // A new window and driver for each page, so that views, controllers and the driver's clock
        // do not carry over from the page before.
        auto window = Window::makeWindow(Size{kWidth, kHeight}, kScale);
        TestDriver driver(window);
        // The result is not looked at because the name was already found in the table above.
        buildScreen(name, window, driver);
        // The name of the page becomes the file name: "controls" is written to controls.png in the
        // folder. Names in the table should therefore hold no path separator.
        std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
        if (!driver.renderPNG(path, error))
            return false;
    }
    return true;
}

namespace {

// Keeps the handler behind a function, so it is created on first use and is ready even if report()
// is called while other globals are still being set up.
TRScreenGallery::ReportHandler& galleryReportHandler() {
    static auto* handler = new TRScreenGallery::ReportHandler; // lives for the whole process
    return *handler;
}

} // namespace

void TRScreenGallery::setReportHandler(ReportHandler handler) {
    // Replaces the handler set before; there is a single one for the process. Passing an empty
    // handler turns reporting off again.
    galleryReportHandler() = std::move(handler);
}

void TRScreenGallery::report(const std::string& line) {
    // An empty handler tests as false, so lines reported before one has been set are dropped and
    // not kept for later.
    if (const auto& handler = galleryReportHandler())
        handler(line);
}
