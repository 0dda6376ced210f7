/*
 * Checks the record that stands for a KML Style: its XML form, its equality and hash, the icon
 * addresses it uses, and how it is derived from a map item. The later tests run the whole path: an
 * item is turned into a record with the help of the store, and the record is then written as an
 * element. Fields that are unset in the record write nothing, so the expected texts also show
 * which fields an item leaves open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "io/kml/TRUserItemStyleData.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"
#include "store/dao/StoreTestSupport.h"

namespace tervio::test {
namespace {

// The Style element as one line, so a case states the whole element.
std::string styleText(const TRUserItemStyleData& data) {
    // Only whitespace between two tags is dropped, so an empty href, which has none, stays visible
    // as an opening and a closing tag.
    static const std::regex indentation(">\\s+<");
    return std::regex_replace(data.styleXMLElementData()->xmlStringNotWithNewLine(), indentation,
                              "><");
}

// All other fields stay unset, so the element holds the colour and nothing else.
TRUserItemStyleData withIconColor(KSColor color) {
    TRUserItemStyleData data;
    data.iconColor = color;
    return data;
}

// An element appears only for a field that is set. A zero or an empty string counts as set and has
// its own meaning, as the hidden cases show.
TEST(StyleRecordElement, EachFieldWritesItsElementInKMLForm) {
    TRUserItemStyleData iconOnly;
    iconOnly.iconScale = 0.8f;
    // The record holds the heading in degrees, as KML writes it, whereas a placemark holds
    // radians.
    iconOnly.iconRotate = 90;
    iconOnly.iconHref = "icons/pin.png";
    iconOnly.iconHotspotX = 32;
    iconOnly.iconHotspotY = 1;
    // The units differ on purpose, 2 for pixels and 1 for fraction, so that mixing up the axes
    // would show.
    iconOnly.iconHotspotXUnit = 2;
    iconOnly.iconHotspotYUnit = 1;
    iconOnly.listIconHref = "icons/pin-lv.png";

    TRUserItemStyleData hiddenIconNoHref;
    hiddenIconNoHref.iconScale = 0;
    // An empty string, not an absent one: it writes an empty href, which is how a hidden icon is
    // told apart from an icon that is not mentioned.
    hiddenIconNoHref.iconHref = std::string();
    hiddenIconNoHref.labelScale = 0;

    TRUserItemStyleData zeroWidthArea;
    // A width of 0 is written as 2, while the 3.5 of the next record is written as it is.
    zeroWidthArea.lineWidth = 0;
    zeroWidthArea.lineColor = KSColorMake(0, 0, 255, 100);
    zeroWidthArea.fillColor = KSColorMake(0, 255, 0, 0);
    zeroWidthArea.outline = false;
    zeroWidthArea.fill = false;

    // Values without units cannot be placed, so the whole hotSpot is left out, and with it the
    // IconStyle that would have held nothing else.
    TRUserItemStyleData hotspotWithoutUnits;
    hotspotWithoutUnits.iconHotspotX = 0.5f;
    hotspotWithoutUnits.iconHotspotY = 0.5f;
    hotspotWithoutUnits.labelColor = KSColorMake(1, 2, 3, 100);
    hotspotWithoutUnits.lineWidth = 3.5;

    struct Case {
        const char* label;
        TRUserItemStyleData data;
        std::string expected;
    };
    // Colours are written alpha, blue, green, red, so (1, 2, 3) at 100 percent is ff030201. An
    // alpha of 50 percent is 127.5 of 255, rounded up to 128, which is 80 in hexadecimal. An alpha
    // of 0 is still written, as 00.
    const std::vector<Case> cases = {
        {"default record", TRUserItemStyleData::defaultData(), "<Style/>"},
        {"alpha 50% rounds 127.5 up", withIconColor(KSColorMake(255, 0, 0, 50)),
         "<Style><IconStyle><color>800000ff</color></IconStyle></Style>"},
        {"alpha 100%", withIconColor(KSColorMake(255, 0, 0, 100)),
         "<Style><IconStyle><color>ff0000ff</color></IconStyle></Style>"},
        {"icon fields in order", iconOnly,
         "<Style><IconStyle><scale>0.8</scale><heading>90</heading><Icon><href>icons/pin.png"
         "</href></Icon><hotSpot x=\"32\" y=\"1\" xunits=\"pixels\" yunits=\"fraction\"/>"
         "</IconStyle><ListStyle><ItemIcon><href>icons/pin-lv.png</href></ItemIcon></ListStyle>"
         "</Style>"},
        {"hidden icon and label", hiddenIconNoHref,
         "<Style><IconStyle><scale>0</scale><Icon><href></href></Icon></IconStyle><LabelStyle>"
         "<scale>0</scale></LabelStyle></Style>"},
        {"width 0 as 2, hidden outline and fill", zeroWidthArea,
         "<Style><LineStyle><width>2</width><color>ffff0000</color></LineStyle><PolyStyle>"
         "<color>0000ff00</color><outline>0</outline><fill>0</fill></PolyStyle></Style>"},
        {"hotspot without units is left out", hotspotWithoutUnits,
         "<Style><LabelStyle><color>ff030201</color></LabelStyle><LineStyle><width>3.5</width>"
         "</LineStyle></Style>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleText(c.data), c.expected) << c.label;
}

// Infinity marks an unset number, and its sign carries no meaning.
TEST(StyleRecordEquality, InfinitiesOfEitherSignAreEqualAndHrefsDistinguishNilFromEmpty) {
    TRUserItemStyleData plusInfinity;
    TRUserItemStyleData minusInfinity;
    minusInfinity.iconScale = -std::numeric_limits<float>::infinity();
    minusInfinity.lineWidth = std::numeric_limits<double>::infinity();
    EXPECT_EQ(plusInfinity, minusInfinity);
    // Records that compare equal must have equal hashes, or a hashed container would keep both.
    EXPECT_EQ(plusInfinity.hash(), minusInfinity.hash());

    // An absent href says nothing about the icon, while an empty one hides it. Treating them as
    // equal would merge two different styles.
    TRUserItemStyleData emptyHref;
    emptyHref.iconHref = std::string();
    EXPECT_FALSE(plusInfinity == emptyHref);

    TRUserItemStyleData otherLabel = plusInfinity;
    otherLabel.labelColor = KSColorMake(0, 0, 0, 100);
    EXPECT_FALSE(plusInfinity == otherLabel);

    TRUserItemStyleData withIcon;
    // With nothing else set, the hash is the icon ID itself.
    withIcon.iconID = 12345;
    EXPECT_EQ(withIcon.hash(), 12345u);
    EXPECT_TRUE(TRUserItemStyleData::isFloatEqualToFloat(std::numeric_limits<float>::infinity(),
                                                         -std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(TRUserItemStyleData::isFloatEqualToFloat(1.0f, 1.5f));
}

// Icon IDs are looked up by URL, so the URLs the writer builds must match the table's character
// for character. A mismatch would leave an icon without its ID.
TEST(StyleRecordIcons, TheBuiltInTableListsEveryIconUnderTheURLsTheWriterForms) {
    const TRBundleResourceDAO& bundle = TRBundleResourceDAO::sharedDAO();
    size_t paddles = 0;
    for (const TRBundleIconData& row : bundle.standardTable()) {
        std::string url = row.referenceURL;
        size_t at = url.find("/mapfiles/kml/paddle/");
        if (at == std::string::npos)
            continue;
        ++paddles;
        // The file name is cut off behind the last slash and the URL built again from it, which
        // must give back the row's own URL.
        std::string fileName = url.substr(url.find_last_of('/') + 1);
        EXPECT_EQ(TRKMLPaddleIconURLWithName(fileName), url);
    }
    // Guards the loop above, which would pass without checking anything if no row matched.
    EXPECT_GT(paddles, 26u);
    // The marker icons have a table and a URL function of their own, and the same rule holds for
    // them.
    for (const TRBundleIconData& row : bundle.defaultMarkerTable())
        EXPECT_EQ(TRMarkerIconURLWithPath("/apps/tervio/marker/" + row.resourcePath),
                  row.referenceURL);
    EXPECT_NE(bundle.bundleImageIDOfURL(TRKMLPaddleIconURLWithName("A.png")), 0u);

    // The ready-made records must carry both the URL and the ID that belongs to it; an ID of 0
    // would mean that the lookup had failed.
    TRUserItemStyleData start = TRUserItemStyleData::trackPathStartPointData();
    EXPECT_EQ(start.iconID, bundle.bundleImageIDOfURL(start.iconHref));
    EXPECT_NE(start.iconID, 0u);
    // The colour ffdebc9f reads backwards as red 9f, green bc and blue de, fully opaque. Both
    // hotspot axes are in pixels here.
    EXPECT_EQ(styleText(start),
              "<Style><IconStyle><color>ffdebc9f</color><scale>0.8</scale><Icon><href>" +
                  TRKMLPaddleIconURLWithName("grn-circle.png") +
                  "</href></Icon><hotSpot x=\"32\" y=\"1\" xunits=\"pixels\" "
                  "yunits=\"pixels\"/></IconStyle></Style>");
    TRUserItemStyleData end = TRUserItemStyleData::trackPathEndPointData();
    EXPECT_NE(end.iconID, 0u);
    EXPECT_EQ(end.iconHref, TRKMLPaddleIconURLWithName("blu-square.png"));
    EXPECT_FALSE(start == end);
    EXPECT_EQ(TRUserItemStyleData::landscapeData().iconHref,
              TRMarkerIconURLWithPath("/apps/tervio/marker/marker_landscape@2x.png"));
}

// Deriving a record from an item takes a store, even for items whose style needs nothing from it.
class StyleOfItemTest : public StoreTest {};

// The placemark holds its label scale relative to the icon, and KML wants it absolute: 2 * 1.5 =
// 3. A hidden icon keeps colour and scale and gets an empty href. A hidden label is written as
// scale 0 and loses its colour.
TEST_F(StyleOfItemTest, PlacemarksWithoutIconCarryTheirScalesAndHideWhatIsHidden) {
    struct Case {
        const char* label;
        bool showIcon;
        bool showLabel;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"both shown", true, true,
         "<Style><IconStyle><color>ff0000ff</color><scale>2</scale></IconStyle><LabelStyle>"
         "<color>ff00ff00</color><scale>3</scale></LabelStyle></Style>"},
        {"icon hidden", false, true,
         "<Style><IconStyle><color>ff0000ff</color><scale>2</scale><Icon><href></href></Icon>"
         "</IconStyle><LabelStyle><color>ff00ff00</color><scale>3</scale></LabelStyle></Style>"},
        {"label hidden", true, false,
         "<Style><IconStyle><color>ff0000ff</color><scale>2</scale></IconStyle><LabelStyle>"
         "<scale>0</scale></LabelStyle></Style>"},
    };
    for (const Case& c : cases) {
        TRUserPlacemark placemark;
        placemark.setIconColorAndAlpha(KSColorMake(255, 0, 0, 100));
        placemark.setLabelColorAndAlpha(KSColorMake(0, 255, 0, 100));
        placemark.setIconScale(2);
        placemark.setLabelScale(1.5f);
        placemark.setNeedDisplayIconOnMap(c.showIcon);
        placemark.setNeedDisplayTextOnMap(c.showLabel);
        EXPECT_EQ(styleText(TRStyleDataOfMapItem(placemark, *dao())), c.expected) << c.label;
    }
}

// A pin that was merely dropped or found needs no style of its own. One change to it is enough to
// give it one, and a stored placemark has one even when nothing was changed.
TEST_F(StyleOfItemTest, OnlyUntouchedDroppedPinsAnswerTheDefaultRecord) {
    struct Case {
        const char* label;
        TRAnnotationType type;
        // Applied to a new pin before its record is taken; the first three cases change nothing,
        // so only the type decides.
        std::function<void(TRUserPlacemark&)> change;
        bool isDefault;
    };
    const std::vector<Case> cases = {
        {"drop pin as dropped", TRAnnotationTypeDropPin, [](TRUserPlacemark&) {}, true},
        {"search result as found", TRAnnotationTypeSearchResult, [](TRUserPlacemark&) {}, true},
        {"stored placemark", TRAnnotationTypeUserPlacemark, [](TRUserPlacemark&) {}, false},
        {"drop pin with a colour", TRAnnotationTypeDropPin,
         [](TRUserPlacemark& p) { p.setIconColorAndAlpha(KSColorMake(1, 2, 3, 100)); }, false},
        {"drop pin scaled", TRAnnotationTypeDropPin, [](TRUserPlacemark& p) { p.setIconScale(2); },
         false},
        {"drop pin with its label", TRAnnotationTypeDropPin,
         [](TRUserPlacemark& p) { p.setNeedDisplayTextOnMap(true); }, false},
        {"drop pin with an icon", TRAnnotationTypeDropPin,
         [](TRUserPlacemark& p) { p.setMapIconID(9); }, false},
    };
    for (const Case& c : cases) {
        TRUserPlacemark pin(TRLocationCoordinate{52.5, 13.4}, TRCoordinateTypeReal, c.type);
        c.change(pin);
        // Compares two truth values, so the cases that expect a difference are checked as strictly
        // as those that expect the default.
        EXPECT_EQ(TRStyleDataOfMapItem(pin, *dao()) == TRUserItemStyleData::defaultData(),
                  c.isDefault)
            << c.label;
    }
}

TEST_F(StyleOfItemTest, APlacemarkWithAStoredIconTakesItsHrefHotspotAndRotation) {
    auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
    // The same ID is given to the placemark below, and that ID is the only link between the two.
    icon->setImageID(20001);
    icon->setHref(std::string("icons/pin.png"));
    icon->setHotspotX(16);
    icon->setHotspotY(2);
    icon->setHotspotXUnit(TRImageHotspotUnitPixels);
    icon->setHotspotYUnit(TRImageHotspotUnitInsetPixels);
    KSError error;
    // The image has to be in the store before the record is made, since href and hotspot are taken
    // from there.
    ASSERT_TRUE(dao()->insertUserImageWithSHA1(icon, std::nullopt, &error)) << error.description();

    TRUserPlacemark placemark;
    placemark.setMapIconID(20001);
    // A quarter turn in radians, written as a heading of 90 degrees.
    placemark.setIconRotate(float(std::numbers::pi / 2));
    placemark.setIconScale(1);
    // With an image, hiding is written as scale 0 in place of the placemark's own 1. The href
    // stays, so the choice of icon survives although it is not shown.
    placemark.setNeedDisplayIconOnMap(false);
    placemark.setNeedDisplayTextOnMap(false);
    TRUserItemStyleData data = TRStyleDataOfMapItem(placemark, *dao());
    EXPECT_EQ(data.iconID, 20001u);
    EXPECT_EQ(styleText(data),
              "<Style><IconStyle><scale>0</scale><heading>90</heading><Icon><href>icons/pin.png"
              "</href></Icon><hotSpot x=\"16\" y=\"2\" xunits=\"pixels\" "
              "yunits=\"insetPixels\"/></IconStyle><LabelStyle><scale>0</scale></LabelStyle>"
              "</Style>");
}

// Each kind of item answers with a record of its own form: line and fill for a polygon, a line
// with an icon for a track, fixed icons for route steps.
TEST_F(StyleOfItemTest, ShapesTracksAndRouteStepsAnswerTheirClassRecords) {
    TRMapPolygon polygon;
    polygon.setLineWidth(0);
    polygon.setLineColor(KSColorMake(255, 0, 0, 100));
    polygon.setFillColor(KSColorMake(0, 0, 255, 50));
    // Leaves only the outline shown, so fill is written as 0 and outline is not written at all.
    // The width of 0 again becomes 2.
    polygon.setDisplayMode(1);
    EXPECT_EQ(styleText(TRStyleDataOfMapItem(polygon, *dao())),
              "<Style><LineStyle><width>2</width><color>ff0000ff</color></LineStyle><PolyStyle>"
              "<color>80ff0000</color><fill>0</fill></PolyStyle></Style>");

    TRMapTrackPath track;
    track.setLineWidth(4);
    track.setLineColor(KSColorMake(0, 0, 0, 100));
    TRUserItemStyleData trackData = TRStyleDataOfMapItem(track, *dao());
    // A track brings a fixed marker icon along with its own line width.
    EXPECT_EQ(trackData.iconHref, TRMarkerIconURLWithPath("/apps/tervio/marker/track-0.png"));
    EXPECT_TRUE(trackData.fill);
    EXPECT_EQ(trackData.lineWidth, 4);

    struct StepCase {
        TRAnnotationType type;
        // Absent means that the step has no style and must answer the default record.
        std::optional<std::string> icon;
        float scale;
    };
    // Route points on the way leave the icon scale open; only start and end state one.
    const float unset = TRUserItemStyleData::kUnset;
    const std::vector<StepCase> steps = {
        {TRAnnotationTypeRouteStart, "go", 1.2f},
        {TRAnnotationTypeRoutePass, "pause", unset},
        {TRAnnotationTypeRouteStep, "pause", unset},
        {TRAnnotationTypeRouteEnd, "stop", 1.2f},
        {TRAnnotationTypeRouteSegment, std::nullopt, unset},
    };
    for (const StepCase& c : steps) {
        TRMapDirectionStepAnnotation step;
        step.setAnnotationType(c.type);
        TRUserItemStyleData data = TRStyleDataOfMapItem(step, *dao());
        SCOPED_TRACE(int(c.type));
        // A plain comparison would depend on the sign of the infinity that marks an unset scale,
        // so the record's own comparison is used.
        EXPECT_TRUE(TRUserItemStyleData::isFloatEqualToFloat(data.iconScale, c.scale));
        if (!c.icon) {
            EXPECT_EQ(data, TRUserItemStyleData::defaultData());
            continue;
        }
        EXPECT_EQ(data.iconHref, TRKMLPaddleIconURLWithName(*c.icon + ".png"));
        // The list icon is the same paddle with -lv added to its name, so "go" gives go.png on the
        // map and go-lv.png in the list.
        EXPECT_EQ(data.listIconHref, TRKMLPaddleIconURLWithName(*c.icon + "-lv.png"));
        EXPECT_EQ(data.iconHotspotX, 32);
        EXPECT_EQ(data.iconHotspotYUnit, 2u);
    }
}

} // namespace
} // namespace tervio::test
