/*
 * Checks the placemark item: its registration and defaults, its colour, indicator and reminder
 * settings, and how it is built from another item or from a QR code text. Further tests turn its
 * address properties into a title and an address, snap to it, move it by its handle and draw its
 * icon. Several settings share one stored value, such as colour with alpha or reminder state with
 * range, so the tests set one side and read the other. Language, projection and image loader are
 * global to the process and are set for a test and released at its end.
 */
#include <gtest/gtest.h>

#include "ItemTestSupport.h"
#include "foundation/image/KSImageProcess.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Device.h"

namespace {

// Restores the preferred languages after a test sets them.
struct LanguageGuard {
    explicit LanguageGuard(std::vector<std::string> languages) {
        platform::setPreferredLanguages(std::move(languages));
    }
    // Clears the override instead of putting back an earlier list, so the end of a nested guard
    // also ends the setting of the outer one.
    ~LanguageGuard() { platform::setPreferredLanguages(std::nullopt); }
};

// Draws at scale 1, so the side is the same in points and pixels. White is used because a tint
// multiplied into it shows up unchanged.
std::shared_ptr<KSImage> solid(double side) {
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(side, side, false, 1,
                                                        [&](platform::GraphicsContext& c) {
                                                            c.setFillColor({1, 1, 1, 1});
                                                            c.fillRect({0, 0, side, side});
                                                        });
}

} // namespace

TEST(UserPlacemark, RegisteredAsTypeTwo) {
    // Class objects are compared by address, so the registry must hand out the one object of the
    // class and not a copy.
    EXPECT_EQ(TRItemClassOfType(TRItemTypePlacemark), &TRUserPlacemark::classObject());
    EXPECT_EQ(TRItemTypeOfClass(TRUserPlacemark::classObject()), TRItemTypePlacemark);
    auto made = TRItemClassOfType(TRItemTypePlacemark)->make();
    // The registry makes items through a general pointer, so the cast is what proves the concrete
    // type.
    EXPECT_NE(std::dynamic_pointer_cast<TRUserPlacemark>(made), nullptr);
}

TEST(UserPlacemark, Defaults) {
    TRUserPlacemark p;
    EXPECT_EQ(p.annotationType(), TRAnnotationTypeUserPlacemark);
    EXPECT_EQ(p.displayMode(), 5u);
    EXPECT_EQ(p.iconColorAndAlpha(), KSColorNone);
    EXPECT_EQ(p.labelColorAndAlpha(), KSColorBlack);
    EXPECT_EQ(p.iconScale(), 1.0f);
    EXPECT_EQ(p.timeZoneUTCOffset(), TRTimeZoneUTCOffsetNone);
    EXPECT_EQ(p.properties(), nullptr);
    struct Case {
        // The initial display mode depends on the annotation type passed to the constructor: some
        // types start with 1, others with 5.
        TRAnnotationType type;
        uint32_t mode;
    } cases[] = {{3, 1}, {4, 1}, {100, 1}, {30, 5}, {10, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(TRUserPlacemark({1, 2}, 0, c.type).displayMode(), c.mode) << int(c.type);
}

TEST(UserPlacemark, IconAlphaOfAnUntintedPlacemarkIsWhite) {
    TRUserPlacemark p;
    // No colour reads as fully opaque, not as transparent.
    EXPECT_EQ(p.iconAlpha(), 1.0f);
    EXPECT_EQ(p.iconAlphaByte(), 100);
    p.setIconAlphaByte(40);
    // An alpha needs a colour to be stored with. White is chosen because multiplying by it leaves
    // the icon untinted, and for the same reason white reads back as no colour in the checks that
    // follow.
    EXPECT_EQ(p.iconColorAndAlpha(), KSColorMake(255, 255, 255, 40));
    EXPECT_FLOAT_EQ(p.iconAlpha(), 0.4f);
    EXPECT_EQ(p.iconOpaqueColor(), KSColorNone);
    p.setIconColorAndAlpha(KSColorWhite);
    EXPECT_EQ(p.iconOpaqueColor(), KSColorNone);

    p.setIconOpaqueColor(KSColorMake(200, 10, 20, 100));
    EXPECT_EQ(p.iconColorAndAlpha(), KSColorMake(200, 10, 20, 100));
    // Changing the alpha leaves red, green and blue alone, and the opaque colour is read back with
    // alpha 100.
    p.setIconAlphaByte(30);
    EXPECT_EQ(p.iconOpaqueColor(), KSColorMake(200, 10, 20, 100));
    // A percentage above 100 would read as "no colour".
    p.setIconAlphaByte(255);
    EXPECT_EQ(p.iconAlphaByte(), 100);

    TRUserPlacemark label;
    label.setLabelColorAndAlpha(KSColorNone);
    label.setLabelAlphaByte(50);
    // A label without a colour falls back to black, where an icon falls back to white.
    EXPECT_EQ(label.labelColorAndAlpha(), KSColorMake(0, 0, 0, 50));
    EXPECT_EQ(label.labelOpaqueColor(), KSColorBlack);
    label.setLabelColorAndAlpha(KSColorNone);
    // The alpha of 7 in the argument is ignored. The label had no colour, which counts as full
    // alpha, so 100 is stored.
    label.setLabelOpaqueColor(KSColorMake(1, 2, 3, 7));
    EXPECT_EQ(label.labelColorAndAlpha(), KSColorMake(1, 2, 3, 100));
}

TEST(UserPlacemark, IndicatorAndReminder) {
    struct IndicatorCase {
        int64_t index;
        bool enable;
        int64_t after;
    } indicators[] = {{7, true, 7}, {0, true, 1}, {7, false, 0}, {100001, true, 1}, {-3, false, 0}};
    for (const IndicatorCase& c : indicators) {
        TRUserPlacemark p;
        p.setIndicatorIndex(c.index);
        p.setIndicatorEnable(c.enable);
        EXPECT_EQ(p.indicatorIndex(), c.after) << c.index;
    }
    struct RemindCase {
        int64_t range;
        bool on;
    } ranges[] = {{49, false}, {50, true}, {5000, true}, {5001, false}};
    for (const RemindCase& c : ranges) {
        TRUserPlacemark p;
        p.setRemindRangeInMeter(c.range);
        EXPECT_EQ(p.isRemindEnable(), c.on) << c.range;
        p.setRemindEnable(true);
        // Enabling keeps a valid range and replaces an invalid one with 50, so 49 and 5001 both
        // end up at 50.
        EXPECT_EQ(p.remindRangeInMeter(), c.on ? c.range : 50) << c.range;
    }
    TRUserPlacemark p;
    p.setRemindRangeInMeter(300);
    p.setRemindForLeaving(true);
    p.setRemindRepeatEnable(true);
    // The repeat setting lives in bit 64 of the display mode, beside the other display flags.
    EXPECT_EQ(p.displayMode() & 64u, 64u);
    // Switching the reminder off clears the range and the leaving flag, so the old 300 metres do
    // not come back when it is enabled again.
    p.setRemindEnable(false);
    EXPECT_EQ(p.remindRangeInMeter(), 0);
    EXPECT_FALSE(p.isRemindForLeaving());
}

TEST(UserPlacemark, FromAnotherPointItem) {
    TRUserPlacemark source({31, 121}, 1, 30);
    source.setRecordAltitude(12);
    source.setTitle("Source");
    source.setSubtitle("Sub");
    source.setIndicatorIndex(4);
    source.setRemindRangeInMeter(200);
    source.setShowOnMap(true);
    auto p = TRUserPlacemark::initWithMapAnnotation(source);
    EXPECT_EQ(p->recordCoordinate2D(), source.recordCoordinate2D());
    // Altitude and title are left behind on purpose of the copy being a new place; position,
    // subtitle, indicator, reminder range and visibility are carried over.
    EXPECT_EQ(p->recordCoordinate().altitude, TRCoordinateAltitudeNone);
    EXPECT_EQ(p->title(), std::nullopt);
    EXPECT_EQ(p->subtitle(), "Sub");
    EXPECT_EQ(p->indicatorIndex(), 4);
    EXPECT_EQ(p->remindRangeInMeter(), 200);
    EXPECT_TRUE(p->isShowOnMap());
    EXPECT_EQ(p->annotationType(), TRAnnotationTypeUserPlacemark);
}

TEST(UserPlacemark, QRCodeTexts) {
    struct Case {
        const char* text;
        bool made;
        const char* title;
        const char* subtitle;
        TRCoordinateType type;
    } cases[] = {
        {"GEO:31.2,121.5;LABEL:Home;ADR:1 Road", true, "Home", "1 Road", 0},
        {"GEO:31.2,121.5;ADR:1 Road", true, "1 Road", nullptr, 0},
        {"GEO:31.2", false, nullptr, nullptr, 0},
        {"GEO:91,121.5;LABEL:X", false, nullptr, nullptr, 0},
        {"GEO:10,20;CTYPE:7", true, nullptr, nullptr, 0},
        {"GEO:10,20;CTYPE:1", true, nullptr, nullptr, 0}, // outside China: WGS-84
        {"GEO:31.2,121.5;CTYPE:1", true, nullptr, nullptr, 1},
        // No type of the system is 2: it reads as WGS-84, as do other unknown codes.
        {"GEO:31.2,121.5;CTYPE:2", true, nullptr, nullptr, 0},
        {"GEO:31.2,121.5;CTYPE:-1", true, nullptr, nullptr, 0},
        {"GEO:31.2,121.5;CTYPE:257", true, nullptr, nullptr, 0},
        {"GEO:10,20;GEO:x,1;LABEL:Late", true, nullptr, nullptr, 0},
        {"geo:10,20", false, nullptr, nullptr, 0},
        {"GEO:10,abc", false, nullptr, nullptr, 0},
        {"GEO:10,20;noise;LABEL:", true, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        auto p = TRUserPlacemark::initWithQRCodeString(c.text);
        // An ASSERT, because a mismatch here would make the checks on the made item below
        // meaningless.
        ASSERT_EQ(p != nullptr, c.made) << c.text;
        if (!p)
            continue;
        EXPECT_EQ(p->title(), c.title ? std::optional<std::string>(c.title) : std::nullopt)
            << c.text;
        EXPECT_EQ(p->subtitle(), c.subtitle ? std::optional<std::string>(c.subtitle) : std::nullopt)
            << c.text;
        EXPECT_EQ(p->recordCoordinateType(), c.type) << c.text;
        EXPECT_EQ(p->displayMode(), 5u);
    }
    auto high = TRUserPlacemark::initWithQRCodeString("GEO:10,20,345.5");
    ASSERT_TRUE(high);
    EXPECT_EQ(high->recordCoordinate().altitude, 345.5f);
    EXPECT_EQ(high->recordCoordinate().latlng, TRLocationCoordinateMake(10, 20));
    // An altitude no float can hold is dropped, the place is kept.
    auto huge = TRUserPlacemark::initWithQRCodeString("GEO:10,20,-1e300;LABEL:Deep");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->recordCoordinate().altitude,
              TRUserPlacemark::initWithQRCodeString("GEO:10,20")->recordCoordinate().altitude);
    EXPECT_EQ(huge->title(), std::optional<std::string>("Deep"));
}

TEST(UserPlacemark, FormattedTitleAndAddress) {
    LanguageGuard english({"en"});
    TRUserPlacemark empty;
    EXPECT_EQ(empty.formattedTitleFromPlaceDetail(), std::nullopt);
    EXPECT_EQ(
        empty.formattedAddressFromPlaceDetailWithNameStateStreetZipCode(true, true, true, true),
        std::nullopt);

    TRUserPlacemark named;
    named.setStringPropertyValueForID("Cafe", TRSystemPropertyIDPlaceName);
    named.setStringPropertyValueForID("Main Street", TRSystemPropertyIDStreet);
    // The flags stand for name, state, street and zip code in that order; parts that are not set
    // leave no stray separator.
    EXPECT_EQ(
        named.formattedAddressFromPlaceDetailWithNameStateStreetZipCode(true, false, true, false),
        "Cafe, Main Street");
    // A place name wins over the street as title.
    EXPECT_EQ(named.formattedTitleFromPlaceDetail(), "Cafe");

    TRUserPlacemark full;
    full.setStringPropertyValueForID("Main Street", TRSystemPropertyIDStreet);
    full.setStringPropertyValueForID("12", TRSystemPropertyIDStreetNumber);
    full.setStringPropertyValueForID("Springfield", TRSystemPropertyIDCity);
    full.setStringPropertyValueForID("Oregon", TRSystemPropertyIDState);
    full.setStringPropertyValueForID("97000", TRSystemPropertyIDZipCode);
    // Without a name the title is built from number and street; the address uses the same number
    // without the "No." prefix.
    EXPECT_EQ(full.formattedTitleFromPlaceDetail(), "No. 12, Main Street");
    EXPECT_EQ(
        full.formattedAddressFromPlaceDetailWithNameStateStreetZipCode(true, true, true, true),
        "12 Main Street, Springfield, Oregon, 97000");
    // There is no flag for the city, so it remains when the four other parts are switched off.
    EXPECT_EQ(
        full.formattedAddressFromPlaceDetailWithNameStateStreetZipCode(false, false, false, false),
        "Springfield");
    {
        // In Chinese the order runs from large to small, state, city, street and number, with no
        // separators between the parts.
        LanguageGuard chinese({"zh-Hans"});
        EXPECT_EQ(full.formattedTitleFromPlaceDetail(), "Main StreetNo. 12");
        EXPECT_EQ(full.formattedAddressFromPlaceDetailWithNameStateStreetZipCode(false, true, true,
                                                                                 false),
                  "OregonSpringfieldMain Street12");
    }
    TRUserPlacemark zipOnly;
    zipOnly.setStringPropertyValueForID("97000", TRSystemPropertyIDZipCode);
    EXPECT_EQ(
        zipOnly.formattedAddressFromPlaceDetailWithNameStateStreetZipCode(true, true, true, true),
        "97000");
}

TEST(UserPlacemark, RegionProperty) {
    TRUserPlacemark p;
    // Until a region is set, the type is what marks it as invalid; the properties are created by
    // the first value stored.
    EXPECT_EQ(p.region().type, TRCoordinateTypeInvalid);
    TRCoordinateRegionWithType r{TRCoordinateRegionMake(1, 2, 3, 4), 1};
    p.setRegion(r);
    EXPECT_EQ(p.region(), r);
    ASSERT_NE(p.properties(), nullptr);
    // The region is stored as a blob, where four 8-byte coordinates and one byte for the type make
    // 33 bytes.
    EXPECT_EQ(p.propertyValueOfID(TRSystemPropertyIDRegion)->blobValue()->size(), 33u);
}

TEST(UserPlacemark, SnapsWithinTheSquare) {
    TRUserPlacemark p({10, 20}, 0, 30);
    TRMapPoint own = TRMapPointForCoordinate(p.coordinate());
    TRMapPoint at;
    // The snap size is the full side of the square, so 10 reaches 5 to each side. An offset of
    // exactly 5 still snaps, 6 does not, and the result is the placemark's own point rather than
    // the query.
    EXPECT_TRUE(p.findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt({own.x + 4, own.y - 5}, 10,
                                                                         0, &at));
    EXPECT_EQ(at, own);
    EXPECT_FALSE(
        p.findSnapPointForPointAtSnapSizeStandardZoomScaleSnapAt({own.x + 6, own.y}, 10, 0, &at));
}

TEST(UserPlacemark, MovedByItsHandle) {
    item_test::ProjectionGuard projection(TRMapProjectionIDWebMercator);
    auto p = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{10, 20}, 0, 30);
    p->setTitle("Spot");
    TRControlPointArray handles = p->initialControlPointsForReadOnly(false);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0]->operation(), TRControlPointOperationMove);
    EXPECT_EQ(handles[0]->title(), "Spot");
    EXPECT_EQ(handles[0]->targetItem(), p);
    // A read-only placemark still has its handle, but with no operation allowed on it.
    EXPECT_EQ(p->initialControlPointsForReadOnly(true)[0]->operation(), 0);

    // Moves just the handle; the placemark follows when the edit call reads the handle's position.
    handles[0]->pureSetRecordCoordinateRecordType({11, 21}, 0);
    int calls = 0;
    TRMapRect update;
    EXPECT_TRUE(p->editWithControlPointAtZoomScaleInArrayCompletion(
        handles[0], 1.0 / 1024, handles,
        [&](const TRControlPointArray& a, const TRControlPointArray& r,
            const TRControlPointArray& d, const TRMapRect& rect) {
            ++calls;
            // There is one handle and it is already in its new place, so no handle is reported as
            // added, refreshed or deleted.
            EXPECT_TRUE(a.empty() && r.empty() && d.empty());
            update = rect;
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p->recordCoordinate2D(), (TRCoordinate2D{{11, 21}, 0}));
    TRMapRect both = TRMapRectMakeWithMapPoints(TRMapPointForCoordinate({10, 20}),
                                                TRMapPointForCoordinate({11, 21}));
    // The area to redraw spans the old and the new position. It is widened by 60 screen points on
    // each side, converted to map points at this zoom, so that the icon is covered at both ends;
    // the width therefore grows by two margins.
    double margin = 60 * TRMapPointsPerScreenPointAtZoomScale(1.0 / 1024);
    EXPECT_NEAR(update.origin.x, both.origin.x - margin, 1e-6);
    EXPECT_NEAR(update.size.width, both.size.width + 2 * margin, 1e-6);
}

TEST(UserPlacemark, IconsTintedWithLabel) {
    // A white square as every bundle image and stored icon.
    TRSetBundleImageLoader([](std::string_view) { return solid(20); });
    TRUserPlacemark p({10, 20}, 0, 30);
    p.setIconOpaqueColor(KSColorMake(255, 0, 0, 100));
    p.setIconAlphaByte(50);
    auto icon = p.iconForMap();
    ASSERT_TRUE(icon && icon->image());
    // The untinted picture is the default icon (or, without one, the white
    // square standing in for the invalid marker), tinted red at half alpha.
    std::shared_ptr<KSImage> original = TRUserImage::defaultUserIcon()->image();
    if (!original)
        original = solid(20);
    // Repeats the expected steps on the untinted picture, so the comparison holds whichever
    // picture was the starting point.
    auto expected =
        TRImage(original, 0.5f, 0.5f).imageBlendWithColorAlpha(KSColorMake(255, 0, 0, 100), 0.5f);
    ASSERT_TRUE(expected);
    EXPECT_EQ(static_cast<const KSImage&>(*icon->image()).rgba(),
              static_cast<const KSImage&>(*expected->image()).rgba());
    // The tint itself, probed on a white square.
    auto square =
        TRImage(solid(20), 0.5f, 0.5f).imageBlendWithColorAlpha(KSColorMake(255, 0, 0, 100), 0.5f);
    const KSImage& tinted = *square->image();
    std::vector<uint8_t> rgba = tinted.rgba();
    // Four bytes per pixel at row 10, column 10: with a width of 20 pixels this is byte 840.
    size_t centre = (size_t(10) * tinted.pixelWidth() + 10) * 4;
    EXPECT_NEAR(rgba[centre + 3], 128, 3);
    // Red stays near 255 although alpha is about half, so the bytes are not premultiplied.
    EXPECT_GT(rgba[centre], 240);
    EXPECT_LT(rgba[centre + 1], 10);
    // With the label shown the canvas grows for the text (not in lists).
    p.setTitle("Label");
    p.setNeedDisplayTextOnMap(true);
    // Read without the cache, so that the changed label settings show up in the picture.
    auto labelled = p._iconForUsageUseCache(TRUserImageUsageMap, false);
    ASSERT_TRUE(labelled && labelled->image());
    EXPECT_GT(labelled->image()->height(), icon->image()->height());
    auto listed = p._iconForUsageUseCache(TRUserImageUsageList, false);
    ASSERT_TRUE(listed && listed->image());
    EXPECT_EQ(listed->image()->height(), icon->image()->height());

    // Neither icon nor label: the dummy marker; label only: the text.
    p.setNeedDisplayIconOnMap(false);
    auto text = p._iconForUsageUseCache(TRUserImageUsageMap, false);
    ASSERT_TRUE(text && text->image());
    // With the icon hidden, a preview has nothing to show and gives null, while the map still gets
    // its text.
    EXPECT_EQ(p._iconForUsageUseCache(TRUserImageUsagePreview, false), nullptr);
    p.setNeedDisplayTextOnMap(false);
    // The map needs something to place even when icon and text are both hidden.
    EXPECT_NE(p._iconForUsageUseCache(TRUserImageUsageMap, false), nullptr);
    // The loader is global, so it is removed again to keep the white square out of later tests.
    TRSetBundleImageLoader(nullptr);
}

TEST(UserPlacemark, ScaleFactorTimesIconScale) {
    TRUserPlacemark p({10, 20}, 0, 30);
    p.setIconScale(2);
    // A plain annotation at the same place supplies the zoom factor, so the test does not fix its
    // value.
    double scaled = TRMapAnnotation({10, 20}, 0, 30).scaleFactorForMapAtZoomLevel(9);
    EXPECT_DOUBLE_EQ(p.scaleFactorForMapAtZoomLevel(9), scaled * 2);
    p.setNeedScaleWithMap(false);
    // With map scaling off the zoom factor drops out and the icon scale of 2 remains.
    EXPECT_DOUBLE_EQ(p.scaleFactorForMapAtZoomLevel(9), 2);
}
