/*
 * Builds pictures of a selected item's info rows from items made in memory, without a store. Each
 * picture makes an empty card with overlayInfoPanel, fills it row by row through the small helpers
 * and ends with overlayInfoFit. That last call is what gives the card its height, so a row filled
 * after it would not be measured. The helpers share nothing but the panel they are handed and the
 * row IDs, which name the place of a row in the container.
 */
#include "app/screens/TRScreenGalleryOverlayInfo.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/TRBelongsToInfoView.h"
#include "app/overlay/TRCoordinateInfoView.h"
#include "app/overlay/TRItemTitleInfoView.h"
#include "app/overlay/TRPhotoInfoView.h"
#include "app/overlay/TRPropertyInfoView.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "store/format/TRMeasurementFormatter.h"
#include "uikit/info/TRDummyInfoView.h"
#include "uikit/info/TRInfoViewContainer.h"
#include "uikit/scheme/TRUIResourceManager.h"

using namespace platform;

namespace {

// The card starts at x 8 and so ends at x 382, which leaves the same 8 points on the right of a
// screen 390 points wide.
constexpr double kOverlayInfoPanelWidth = 374;
// Row IDs of the overlay's item rows.
constexpr int64_t kOverlayInfoTitleRow = 2;
constexpr int64_t kOverlayInfoSummaryRow = 4;
constexpr int64_t kOverlayInfoCoordinateRow = 5;
constexpr int64_t kOverlayInfoPhotoRow = 7;
constexpr int64_t kOverlayInfoBelongsRow = 9;
constexpr int64_t kOverlayInfoFooterRow = 11;

// The placemark and the photo point stand here, and the track starts here.
const TRLocationCoordinate kOverlayInfoPlace{46.5512, 7.9822};

// The main screen's part while editing: the icon opens the style.
class OverlayInfoEditingOwner : public TRItemTitleInfoViewDelegate {
public:
    // Nothing to do on a height change: the helpers pass false for height detection and
    // overlayInfoFit measures all rows once at the end.
    void infoViewDidChangeHeight(TRInfoView&) override {}
    void titleInfoViewDidTap(TRItemTitleInfoView&) override {}
    bool titleInfoViewEnableTapIcon(TRItemTitleInfoView&) override { return true; }
    bool titleInfoViewShowIconBorderAndTitle(TRItemTitleInfoView&) override { return true; }
    void titleInfoViewDidTapIcon(TRItemTitleInfoView&) override {}
};

// The rows of the overlay in a white card over a map-coloured ground.
struct OverlayInfoPanel {
    // The rows are a subview of the card, so their frame is given in the card's coordinates.
    std::shared_ptr<View> card;
    std::shared_ptr<TRInfoViewContainer> rows;
};

// Adds the ground and then the card to the root, in that order, so that the card lies on top. The
// card has height 0 until overlayInfoFit has measured the rows.
OverlayInfoPanel overlayInfoPanel(View& root, bool editing = false) {
    // Rows keep their owner weakly: the editing owner lives with the process.
    static const auto* editingOwner =
        new std::shared_ptr<OverlayInfoEditingOwner>(std::make_shared<OverlayInfoEditingOwner>());
    auto map = std::make_shared<View>(root.bounds());
    map->setBackgroundColor(Color::rgb(222, 232, 214));
    root.addSubview(map);
    OverlayInfoPanel panel;
    panel.card = std::make_shared<View>(Rect{8, 60, kOverlayInfoPanelWidth, 0});
    panel.card->setBackgroundColor(Color{1, 1, 1, 1});
    panel.card->setCornerRadius(12);
    root.addSubview(panel.card);
    // Without editing the container gets a null owner, so the answers of OverlayInfoEditingOwner
    // about the icon apply to the placemark picture alone.
    panel.rows = std::make_shared<TRInfoViewContainer>(
        editing ? std::shared_ptr<TRInfoViewDelagete>(*editingOwner) : nullptr);
    panel.card->addSubview(panel.rows);
    return panel;
}

// Must be the last step of a picture. It measures the rows at the card's width and makes the card
// 12 points taller than they are: rows of 300 points give a card of 312, with the rows from 12
// down to its bottom edge.
void overlayInfoFit(const OverlayInfoPanel& panel, TestDriver& driver) {
    // Added before measuring, so that the footer's height is part of the sum.
    panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(kOverlayInfoFooterRow, true);
    double height = panel.rows->contentSizeThatFits(Size{kOverlayInfoPanelWidth, 800}).height;
    panel.card->setFrame(Rect{8, 60, kOverlayInfoPanelWidth, height + 12});
    panel.rows->setFrame(Rect{0, 12, kOverlayInfoPanelWidth, height});
    panel.rows->layoutIfNeeded();
    driver.settle();
}

// The title row as the overlay fills it: list texts and list icon.
void overlayInfoTitle(const OverlayInfoPanel& panel, const TRItem& item) {
    auto title = panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRItemTitleInfoView>(
        kOverlayInfoTitleRow, true);
    // The texts and the icon are read from the item at this moment, so the item has to be complete
    // before the row is filled. There is no header text.
    title->setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
        std::nullopt, TRUIResourceManager::currentScheme().largeTextFont(), item.titleForList(),
        item.subtitleForList(), item.iconImageForList(), false);
}

// Takes values that are already formatted as text and puts each in the cell of its ID, in the
// order of the list.
std::shared_ptr<TRPropertyInfoView>
overlayInfoSummary(const OverlayInfoPanel& panel,
                   const std::vector<std::pair<uint64_t, std::string>>& values) {
    auto summary = panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRPropertyInfoView>(
        kOverlayInfoSummaryRow, true);
    for (const auto& [cellID, value] : values)
        summary->amendPropertyCellOfIDValueForceInsert(cellID, value, false);
    return summary;
}

void overlayInfoCoordinate(const OverlayInfoPanel& panel, const TRCoordinate3D& coordinate,
                           int64_t assistType) {
    panel.rows
        ->addOrFindInfoViewOfIDWithClassReorder<TRCoordinateInfoView>(kOverlayInfoCoordinateRow,
                                                                      true)
        ->setCoordinateAndAssistType(coordinate, assistType);
}

// The class may be null: the track and the photo point have a folder but no class.
void overlayInfoBelongsTo(const OverlayInfoPanel& panel, const std::shared_ptr<TRItem>& parent,
                          const std::shared_ptr<TRUserFeatureClass>& featureClass, bool editing) {
    panel.rows
        ->addOrFindInfoViewOfIDWithClassReorder<TRBelongsToInfoView>(kOverlayInfoBelongsRow, true)
        ->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
            parent, featureClass, editing, true, false);
}

// The folder lives in memory only. Its ID is set by hand because no store gives it one.
std::shared_ptr<TRUserCategory> overlayInfoFolder(uint64_t itemID, const std::string& title) {
    auto folder = std::make_shared<TRUserCategory>();
    folder->setItemID(itemID);
    folder->setTitle(title);
    return folder;
}

// Both pictures that use this get the same item ID, which does not clash because each item is made
// for its own picture and is not stored.
std::shared_ptr<TRUserPlacemark> overlayInfoPlacemark(const std::string& title,
                                                      const std::string& subtitle) {
    auto place = std::make_shared<TRUserPlacemark>();
    place->setItemID(20417);
    place->setTitle(title);
    place->setSubtitle(subtitle);
    place->setRecordCoordinateRecordType(kOverlayInfoPlace, TRCoordinateTypeReal);
    return place;
}

// A photo of a valley at dusk: sky fading to the horizon, a ridge and a
// green floor, 640 by 480 pixels.
std::shared_ptr<KSImage> overlayInfoValleyPhoto() {
    const uint32_t w = 640, h = 480;
    // Four bytes a pixel, 1,228,800 in all. The width is widened to size_t first, so the product
    // is not formed in 32 bits.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The two waves move the ridge by at most 85 around 250, so it stays between 165 and
            // 335. With the 40 rows below it, the floor begins at 375 at the latest, and each
            // column shows sky, ridge and floor.
            double ridge = 250 + 60 * std::sin(x / 90.0) + 25 * std::sin(x / 23.0);
            double t = double(y) / h;
            uint8_t r, g, b;
            if (y < ridge) {
                // The factor t runs from 0 to just under 1, which keeps these sums inside 0 to 255
                // and the casts to a byte defined. The top row is (250, 170, 120); at y 240, where
                // t is 0.5, the sky is (190, 190, 180).
                r = uint8_t(250 - 120 * t);
                g = uint8_t(170 + 40 * t);
                b = uint8_t(120 + 120 * t);
            } else if (y < ridge + 40) {
                r = 70, g = 80, b = 96;
            } else {
                // The same t goes on below the ridge, so the green gets lighter downwards: at y
                // 360 it is 0.75 and the floor is (82, 150, 60), fractions cut off.
                r = uint8_t(60 + 30 * t), g = uint8_t(120 + 40 * t), b = 60;
            }
            // Pixels lie row by row from the top, in the order red, green, blue, alpha, with alpha
            // full.
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return std::make_shared<KSImage>(w, h, std::move(rgba), 2.0);
}

} // namespace

namespace TRScreenGalleryOverlayInfo {

void placemark(View& root, TestDriver& driver) {
    // While editing: the icon is the style button and the coordinate shows.
    auto panel = overlayInfoPanel(root, true);
    auto place = overlayInfoPlacemark("Alp hut Grindel", "Open from June to September");
    overlayInfoTitle(panel, *place);
    // The formatters take plain metres: an altitude of 1985 and a distance of 1250.
    overlayInfoSummary(panel,
                       {{4, TRStringFromAltitude(1985)}, {17, TRStringFromDistance(true, 1250)}});
    overlayInfoCoordinate(panel, place->recordCoordinate(), 0);
    auto shelters = std::make_shared<TRUserFeatureClass>();
    shelters->setItemID(30002);
    shelters->setTitle(std::string("Shelters"));
    overlayInfoBelongsTo(panel, overlayInfoFolder(10021, "Huts of the Bernese Oberland"), shelters,
                         true);
    overlayInfoFit(panel, driver);
}

void track(View& root, TestDriver& driver) {
    auto panel = overlayInfoPanel(root);
    // An hour and a half uphill to the pass, a point every 50 m.
    std::vector<TRLocationCoordinate> points;
    std::vector<float> altitudes;
    std::vector<double> times;
    // 91 points make 90 gaps: 90 times 50 m is 4500 m, 90 times 60 s is 5400 s, and the altitude
    // climbs from 1620 to 1998 m. The direction is in radians, 0.6 being about 34 degrees east of
    // north.
    for (int i = 0; i <= 90; ++i) {
        points.push_back(TRCoordinateAtDistanceAndAzimuth(kOverlayInfoPlace, 0.6, 50.0 * i));
        altitudes.push_back(float(1620 + 4.2 * i));
        times.push_back(1781600000 + 60.0 * i);
    }
    auto walk = std::make_shared<TRUserTrackPath>();
    walk->setItemID(40007);
    walk->setTitle(std::string("Walk to the Grosse Scheidegg"));
    walk->setSubtitle(std::string("14 Jun 2026, 09:12"));
    // One count is passed for all three arrays, so points, altitudes and times must have the same
    // length. The loop adds one entry to each on every turn.
    walk->setCoordinateListStartTimeEndTime(
        TRCoordinateList::
            init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(),
                TRCoordinateListGeometryLine, uint32_t(points.size())),
        times.front(), times.back());
    overlayInfoTitle(panel, *walk);
    // The values come from the track itself, so they agree with each other: about 4500 m in 5400 s
    // gives 0.83 m/s, or 3 km/h. The climb is last minus first altitude, 378 m, which is right
    // only because the altitudes never fall; for the same reason the descent is 0.
    overlayInfoSummary(panel, {{17, TRStringFromDistance(true, walk->distanceInMeters())},
                               {27, TRStringFromDuration(times.back() - times.front())},
                               {24, TRStringFromAltitude(altitudes.back() - altitudes.front())},
                               {25, TRStringFromAltitude(0)},
                               {26, TRStringFromSpeed(walk->distanceInMeters() /
                                                      (times.back() - times.front()))}});
    overlayInfoBelongsTo(panel, overlayInfoFolder(10033, "Tracks 2026"), nullptr, false);
    overlayInfoFit(panel, driver);
}

void photo(View& root, TestDriver& driver) {
    auto panel = overlayInfoPanel(root);
    auto place = overlayInfoPlacemark("IMG_2041", "14 Jun 2026, 19:48");
    // Set before the title row is filled, because that row takes its texts and icon from the item
    // at that moment.
    place->setPhotoModeOn(true);
    overlayInfoTitle(panel, *place);
    panel.rows->addOrFindInfoViewOfIDWithClassReorder<TRPhotoInfoView>(kOverlayInfoPhotoRow, true)
        ->setImageWithExifMetadataDetectHeightChange(overlayInfoValleyPhoto(), {}, false);
    // Editing is switched on for this row alone; the panel itself was made without the editing
    // owner.
    overlayInfoBelongsTo(panel, overlayInfoFolder(10040, "Field photos"), nullptr, true);
    overlayInfoFit(panel, driver);
}

} // namespace TRScreenGalleryOverlayInfo
