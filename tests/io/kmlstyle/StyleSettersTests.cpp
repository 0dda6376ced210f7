// KML styles applied to items in memory: placemark colours, heading,
// scales and which of icon and label show; shape lines and polygon fills;
// icon hot spots.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "KMLStyleTestSupport.h"
#include "io/kml/TRKMLStyleSetters.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"

using namespace tervio::test;

namespace {

// Runs the setter under test with the test home as its folder, its flag off and the four remaining
// pointers null. A case therefore sees only what the style does to the item it passes in, and a
// null style is allowed.
void applyStyle(TRMapItem& item, const KSXMLElementDataRef& style) {
    TRKMLSetStylesFromElementDataFolderPathAddToDBUserDataDAOImageInfosNeedDownloadExistIconIDForHref(
        item, style, testHome(), false, nullptr, nullptr, nullptr, nullptr);
}

// A placemark as the reader makes it before its style: icon shown.
std::shared_ptr<TRUserPlacemark> newPlacemark(const std::optional<std::string>& title) {
    // The ID is 0 and the title may be absent. The title matters below, because a hidden icon is
    // replaced by a label only when there is a title to show.
    auto placemark = TRItem::itemWithIDTitleSubtitle<TRUserPlacemark>(0, title, std::nullopt);
    placemark->setDisplayMode(TRAnnotationDisplayModeDefault);
    return placemark;
}

// Both helpers read one bit of the display mode, so a test can check icon and label separately
// without fixing the whole mask.
bool iconShown(const TRMapItem& item) {
    return item.isDisplayModeMaskEnable(TRAnnotationDisplayModeIcon);
}
bool labelShown(const TRMapItem& item) {
    return item.isDisplayModeMaskEnable(TRAnnotationDisplayModeLabel);
}

// A KML colour is written alpha, blue, green, red. So 7f0000ff is red 255 with alpha 127 of 255,
// which is 49.8 percent and is held as 50. A heading comes in degrees and is held in radians
// within one turn.
TEST(KMLPlacemarkStyleTest, ColoursAndHeading) {
    struct Case {
        const char* style;
        KSColor iconColor;
        KSColor labelColor;
        double rotation;
    };
    const double pi = std::numbers::pi;
    // Each style sets one thing, and the other columns hold what a new placemark keeps. A text
    // that is no colour leaves the icon colour at KSColorNone. Heading 450 is 450 - 360 = 90
    // degrees, so pi / 2; -90 becomes 270, so 3 * pi / 2; 360 folds to 0. 1e999 overflows a double
    // and gives no rotation.
    const Case cases[] = {
        {"<IconStyle><color>7f0000ff</color></IconStyle>", KSColorMake(255, 0, 0, 50), KSColorBlack,
         0},
        {"<LabelStyle><color>ff00ff00</color></LabelStyle>", KSColorNone,
         KSColorMake(0, 255, 0, 100), 0},
        {"<IconStyle><color>not a colour</color></IconStyle>", KSColorNone, KSColorBlack, 0},
        {"<IconStyle><heading>450</heading></IconStyle>", KSColorNone, KSColorBlack, pi / 2},
        {"<IconStyle><heading>-90</heading></IconStyle>", KSColorNone, KSColorBlack, 3 * pi / 2},
        {"<IconStyle><heading>360</heading></IconStyle>", KSColorNone, KSColorBlack, 0},
        {"<IconStyle><heading>0</heading></IconStyle>", KSColorNone, KSColorBlack, 0},
        {"<IconStyle><heading>1e999</heading></IconStyle>", KSColorNone, KSColorBlack, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto placemark = newPlacemark("p");
        applyStyle(*placemark, styleOf(c.style));
        EXPECT_EQ(placemark->iconColorAndAlpha(), c.iconColor);
        EXPECT_EQ(placemark->labelColorAndAlpha(), c.labelColor);
        // The tolerance covers the rounding of the conversion from degrees to radians.
        EXPECT_NEAR(placemark->iconRotate(), c.rotation, 1e-6);
        // No case names an image, so colours and headings alone must not give the placemark an
        // icon ID.
        EXPECT_EQ(placemark->mapIconID(), 0u);
    }
}

// The label scale is held relative to the icon scale, whereas KML states both as absolute. With
// icon 2 and label 1 the placemark holds 1 / 2 = 0.5 for the label.
TEST(KMLPlacemarkStyleTest, ScalesAndWhatShows) {
    struct Case {
        const char* what;
        const char* style;
        // Without a title there is nothing a label could show, which changes the result for a
        // hidden icon.
        std::optional<std::string> title;
        float iconScale;
        float labelScale;
        bool icon;
        bool label;
    };
    // A LabelStyle with a usable scale above 0 turns the label on; an icon scale alone does not,
    // though it still divides the default label scale of 1. An icon counts as hidden by scale 0,
    // by alpha 0, by an empty Icon or by a blank href. The label then takes its place, unless the
    // title is missing or the label is transparent: then the icon stays, so that something remains
    // visible. A scale of 0 is never stored, so the held scale stays 1.
    const Case cases[] = {
        {"no style texts", "", "p", 1, 1, true, false},
        {"icon 2, label 1",
         "<IconStyle><scale>2</scale></IconStyle><LabelStyle><scale>1</scale>"
         "</LabelStyle>",
         "p", 2, 0.5f, true, true},
        {"icon 2 alone", "<IconStyle><scale>2</scale></IconStyle>", "p", 2, 0.5f, true, false},
        {"label 0", "<LabelStyle><scale>0</scale></LabelStyle>", "p", 1, 1, true, false},
        {"icon 0 with title", "<IconStyle><scale>0</scale></IconStyle>", "p", 1, 1, false, true},
        {"icon 0 without title", "<IconStyle><scale>0</scale></IconStyle>", std::nullopt, 1, 1,
         true, false},
        {"icon 0 with title, transparent label",
         "<IconStyle><scale>0</scale></IconStyle><LabelStyle><color>00ffffff</color></LabelStyle>",
         "p", 1, 1, true, false},
        {"transparent icon with title", "<IconStyle><color>00ffffff</color></IconStyle>", "p", 1, 1,
         false, true},
        {"empty Icon", "<IconStyle><Icon/></IconStyle>", "p", 1, 1, false, true},
        {"empty href", "<IconStyle><Icon><href>  \n </href></Icon></IconStyle>", "p", 1, 1, false,
         true},
        {"empty Icon, label scaled in",
         "<IconStyle><Icon/></IconStyle><LabelStyle><scale>1.5</scale></LabelStyle>", "p", 1, 1.5f,
         false, true},
        {"label scaled in", "<LabelStyle><scale>1.2</scale></LabelStyle>", "p", 1, 1.2f, true,
         true},
        {"scales beyond any float are no scales",
         "<IconStyle><scale>1e999</scale></IconStyle><LabelStyle><scale>-1e39</scale>"
         "</LabelStyle>",
         "p", 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new placemark for each case, since a style changes only what it mentions and an
        // earlier case would otherwise show through.
        auto placemark = newPlacemark(c.title);
        applyStyle(*placemark, styleOf(c.style));
        EXPECT_FLOAT_EQ(placemark->iconScale(), c.iconScale);
        EXPECT_FLOAT_EQ(placemark->labelScale(), c.labelScale);
        EXPECT_EQ(iconShown(*placemark), c.icon);
        EXPECT_EQ(labelShown(*placemark), c.label);
        // The other display bits are the item's own.
        EXPECT_TRUE(placemark->isDisplayModeMaskEnable(TRAnnotationDisplayModeScaleWithMap));
    }
}

// The same style goes to a polygon, which takes line and fill, and to a polyline, which takes the
// line only.
TEST(KMLShapeStyleTest, LinesAndFills) {
    struct Case {
        const char* what;
        const char* style;
        KSColor lineColor;
        double lineWidth;
        KSColor fillColor;
        bool stroke;
        bool fill;
    };
    // Absent and empty texts leave white and width 1. The fill colour 80ff0000 is blue 255 with
    // alpha 128 of 255, 50.2 percent, held as 50. A width of 1e39 would fit a double, but it is
    // beyond the float range and is ignored as well.
    const Case cases[] = {
        {"no LineStyle, no PolyStyle", "", KSColorWhite, 1, KSColorWhite, true, true},
        {"line colour and width",
         "<LineStyle><color>ff0000ff</color><width>4.5</width></LineStyle>",
         KSColorMake(255, 0, 0, 100), 4.5, KSColorWhite, true, true},
        {"empty texts",
         "<LineStyle><color></color><width/></LineStyle><PolyStyle><color/>"
         "</PolyStyle>",
         KSColorWhite, 1, KSColorWhite, true, true},
        {"fill 0, outline 1", "<PolyStyle><fill>0</fill><outline>1</outline></PolyStyle>",
         KSColorWhite, 1, KSColorWhite, true, false},
        {"fill 1, outline 0", "<PolyStyle><fill>1</fill><outline>0</outline></PolyStyle>",
         KSColorWhite, 1, KSColorWhite, false, true},
        {"fill colour", "<PolyStyle><color>80ff0000</color></PolyStyle>", KSColorWhite, 1,
         KSColorMake(0, 0, 255, 50), true, true},
        {"width beyond any float", "<LineStyle><width>1e39</width></LineStyle>", KSColorWhite, 1,
         KSColorWhite, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto style = styleOf(c.style);
        TRUserPolygon polygon;
        // Both bits start on, so a fill or outline of 0 is seen to clear its own bit and to leave
        // the other alone.
        polygon.setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
        applyStyle(polygon, style);
        EXPECT_EQ(polygon.lineColor(), c.lineColor);
        EXPECT_DOUBLE_EQ(polygon.lineWidth(), c.lineWidth);
        EXPECT_EQ(polygon.fillColor(), c.fillColor);
        EXPECT_EQ(polygon.isDisplayModeMaskEnable(TRShapeDisplayModeStroke), c.stroke);
        EXPECT_EQ(polygon.isDisplayModeMaskEnable(TRShapeDisplayModeFill), c.fill);

        // A polyline takes the line alone: its fill and display mode stay.
        TRUserPolyline polyline;
        // Read before the style is applied, so the check holds whatever fill a new polyline has.
        KSColor fillBefore = polyline.fillColor();
        // The case with outline 0 is the telling one: if PolyStyle reached polylines, it would
        // clear this bit and the line would vanish.
        polyline.setDisplayMode(TRShapeDisplayModeStroke);
        applyStyle(polyline, style);
        EXPECT_EQ(polyline.lineColor(), c.lineColor);
        EXPECT_DOUBLE_EQ(polyline.lineWidth(), c.lineWidth);
        EXPECT_EQ(polyline.fillColor(), fillBefore);
        EXPECT_EQ(polyline.displayMode(), TRShapeDisplayModeStroke);
    }
}

// The style carries a line colour and an icon scale of 0, so it would alter a shape or a
// placemark. A text overlay is neither and must come through untouched.
TEST(KMLShapeStyleTest, OtherMapItemsAndMissingStylesChangeNothing) {
    auto style = styleOf("<LineStyle><color>ff0000ff</color></LineStyle><IconStyle><scale>0"
                         "</scale></IconStyle>");
    TRUserTextOverlay overlay;
    // Two bits are set, so clearing either of them would change the number compared below.
    overlay.setDisplayMode(3);
    applyStyle(overlay, style);
    EXPECT_EQ(overlay.displayMode(), 3u);

    TRUserPolyline polyline;
    KSColor lineBefore = polyline.lineColor();
    // A null style is a valid argument and means that nothing is to be set.
    applyStyle(polyline, nullptr);
    EXPECT_EQ(polyline.lineColor(), lineBefore);
}

// Each axis is read by itself and needs both its value and its units. If either is missing or
// empty, that axis keeps its default pair while the other is still set.
TEST(KMLHotspotTest, UnitsAndMissingParts) {
    struct Case {
        const char* element;
        float x;
        // Unit numbers as the cases use them: 1 is fraction, 2 pixels, 3 insetPixels, and 0 a text
        // that is none of these. The match is case sensitive, so "Pixels" gives 0, yet the value
        // beside it is still stored.
        TRImageHotspotUnit xUnit;
        float y;
        TRImageHotspotUnit yUnit;
    };
    // A new image has (0.5, 0.5) in fractions.
    const Case cases[] = {
        {"<hotSpot x=\"0.5\" y=\"0\" xunits=\"fraction\" yunits=\"pixels\"/>", 0.5f, 1, 0, 2},
        {"<hotSpot x=\"3\" y=\"4\" xunits=\"insetPixels\" yunits=\"insetPixels\"/>", 3, 3, 4, 3},
        {"<hotSpot x=\"3\" y=\"4\" xunits=\"percent\" yunits=\"Pixels\"/>", 3, 0, 4, 0},
        {"<hotSpot x=\"3\" y=\"4\"/>", 0.5f, 1, 0.5f, 1},
        {"<hotSpot x=\"\" y=\"7\" xunits=\"pixels\" yunits=\"pixels\"/>", 0.5f, 1, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        KSError error;
        auto hotSpot = KSXMLParser::parseUTF8String(std::string(c.element), &error);
        // Parsed alone, without a surrounding Style, because the setter takes the hotSpot element
        // itself. The assertion stops the test here if the text does not parse.
        ASSERT_TRUE(hotSpot) << error.description();
        TRUserImage image;
        TRKMLSetHotspotWithElementData(image, hotSpot);
        EXPECT_FLOAT_EQ(image.hotspotX(), c.x);
        EXPECT_EQ(image.hotspotXUnit(), c.xUnit);
        EXPECT_FLOAT_EQ(image.hotspotY(), c.y);
        EXPECT_EQ(image.hotspotYUnit(), c.yUnit);
    }
    // A null element leaves the image at its default of 0.5 in fractions.
    TRUserImage image;
    TRKMLSetHotspotWithElementData(image, nullptr);
    EXPECT_FLOAT_EQ(image.hotspotX(), 0.5f);
    EXPECT_EQ(image.hotspotXUnit(), 1u);
}

} // namespace
