// On-map display and editing settings.
#include "store/settings/TRSettingsDAO.h"

#include <algorithm>

#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRItem.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsKeys.h"

using namespace TRSettingsKeys;
using platform::Array;
using platform::Value;

namespace {

// Fixes both the length of the list allCustomEditMenuItems returns and the length
// setCustomEditMenuItemAtIndexWithItemID pads the stored array to, so valid slots of a freshly
// padded array are 0 to 5.
constexpr uint64_t kCustomEditMenuSlotCount = 6;
// Ids below this one name the built-in icons.
constexpr uint64_t kBuiltInIconIDLimit = 10000;

} // namespace

// The plain pairs below hand one key to a typed helper. Getter and setter must name the same key,
// or a saved value would not be read back.
bool TRSettingsDAO::areOnMapButtonsHidden() const {
    return flagForKey(kHideOnMapButtons);
}
void TRSettingsDAO::setAreOnMapButtonsHidden(bool hidden) {
    setFlagForKey(hidden, kHideOnMapButtons);
}
bool TRSettingsDAO::allowShowOnMapAddWaypointButton() const {
    return flagForKey(kAllowShowAddWaypointButton);
}
void TRSettingsDAO::setAllowShowOnMapAddWaypointButton(bool allow) {
    setFlagForKey(allow, kAllowShowAddWaypointButton);
}
bool TRSettingsDAO::areOnMapDashboardVisible() const {
    return flagForKey(kShowDashboard);
}
void TRSettingsDAO::setAreOnMapDashboardVisible(bool visible) {
    setFlagForKey(visible, kShowDashboard);
}
bool TRSettingsDAO::areOnMapDashboardContainsAltitude() const {
    return flagForKey(kDashboardHasAltitude);
}
void TRSettingsDAO::setAreOnMapDashboardContainsAltitude(bool contains) {
    setFlagForKey(contains, kDashboardHasAltitude);
}
double TRSettingsDAO::onmapInfoPanelDefaultWidthPercentage() const {
    return doubleForKey(kOnMapInfoPanelWidthPercent);
}
void TRSettingsDAO::setOnmapInfoPanelDefaultWidthPercentage(double percentage) {
    setDoubleForKey(percentage, kOnMapInfoPanelWidthPercent);
}
// Settings integers are read as 64-bit values and narrowed here. The setter accepts only int32_t,
// so a position written through it survives the narrowing.
int32_t TRSettingsDAO::onmapInfoPanelDefaultPosition() const {
    return static_cast<int32_t>(integerForKey(kOnMapInfoPanelLayPosition));
}
void TRSettingsDAO::setOnmapInfoPanelDefaultPosition(int32_t position) {
    setIntegerForKey(position, kOnMapInfoPanelLayPosition);
}
bool TRSettingsDAO::disallowRotateAndTiltMapByGesture() const {
    return flagForKey(kDisallowRotateAndTiltMapByGesture);
}
void TRSettingsDAO::setDisallowRotateAndTiltMapByGesture(bool disallow) {
    setFlagForKey(disallow, kDisallowRotateAndTiltMapByGesture);
}
// Stored inverted, so a missing key shows the buttons.
bool TRSettingsDAO::showZoomButtonOnMap() const {
    return !flagForKey(kMapHideZoomButton);
}
void TRSettingsDAO::setShowZoomButtonOnMap(bool show) {
    setFlagForKey(!show, kMapHideZoomButton);
}
// Unlike the zoom buttons above, this flag is stored as it is, so true in the store means the
// level is enabled.
bool TRSettingsDAO::enableZoomLevelOnMap() const {
    return flagForKey(kShowMapZoomLevel);
}
void TRSettingsDAO::setEnableZoomLevelOnMap(bool enable) {
    setFlagForKey(enable, kShowMapZoomLevel);
}
bool TRSettingsDAO::enableCenterIndicatorOnMap() const {
    return flagForKey(kShowMapCenterIndicator);
}
void TRSettingsDAO::setEnableCenterIndicatorOnMap(bool enable) {
    setFlagForKey(enable, kShowMapCenterIndicator);
}
bool TRSettingsDAO::enableLightStyleForStatusBarOnMap() const {
    return flagForKey(kMapUseLightStatusBar);
}
void TRSettingsDAO::setEnableLightStyleForStatusBarOnMap(bool enable) {
    setFlagForKey(enable, kMapUseLightStatusBar);
}
bool TRSettingsDAO::mapZoomOutForTripleTap() const {
    return flagForKey(kMapZoomOutForTripleTap);
}
void TRSettingsDAO::setMapZoomOutForTripleTap(bool zoomOut) {
    setFlagForKey(zoomOut, kMapZoomOutForTripleTap);
}
int64_t TRSettingsDAO::onMapItemPickerListMode() const {
    return integerForKey(kOnMapPickerListMode);
}
void TRSettingsDAO::setOnMapItemPickerListMode(int64_t mode) {
    setIntegerForKey(mode, kOnMapPickerListMode);
}
bool TRSettingsDAO::neverAlertForShowTooManyItem() const {
    return flagForKey(kNeverAlertTooManyItem);
}
void TRSettingsDAO::setNeverAlertForShowTooManyItem(bool never) {
    setFlagForKey(never, kNeverAlertTooManyItem);
}
bool TRSettingsDAO::enableSnapToPlaceWhenEditing() const {
    return flagForKey(kEnableSnapPlaceInEdit);
}
void TRSettingsDAO::setEnableSnapToPlaceWhenEditing(bool enable) {
    setFlagForKey(enable, kEnableSnapPlaceInEdit);
}
// This is the getter: the leading "set" belongs to the name of the setting. It takes no argument
// and changes nothing; the writer is setSetTimeWhileAddingPlace.
bool TRSettingsDAO::setTimeWhileAddingPlace() const {
    return flagForKey(kSetTimeWhileAddingPlace);
}
void TRSettingsDAO::setSetTimeWhileAddingPlace(bool set) {
    setFlagForKey(set, kSetTimeWhileAddingPlace);
}
// The icon scales are single-precision settings stored as doubles.
float TRSettingsDAO::maxIconScale() const {
    return floatForKey(kMaxIconScale);
}
// Widening a float to double is exact, so the scale loses no precision on its way into the store.
void TRSettingsDAO::setMaxIconScale(float scale) {
    setDoubleForKey(scale, kMaxIconScale);
}
float TRSettingsDAO::minIconScale() const {
    return floatForKey(kMinIconScale);
}
void TRSettingsDAO::setMinIconScale(float scale) {
    setDoubleForKey(scale, kMinIconScale);
}
bool TRSettingsDAO::screenAlwaysOn() const {
    return flagForKey(kScreenAlwaysOn);
}
void TRSettingsDAO::setScreenAlwaysOn(bool on) {
    setFlagForKey(on, kScreenAlwaysOn);
}
bool TRSettingsDAO::enableExternalKeyboardControl() const {
    return flagForKey(kExternalKeyboardShortcut);
}
void TRSettingsDAO::setEnableExternalKeyboardControl(bool enable) {
    setFlagForKey(enable, kExternalKeyboardShortcut);
}

// ---- Default placemark icon ----

uint64_t TRSettingsDAO::placemarkDefaultIconID() {
    // Zero means that no default icon is chosen, so it returns before any store is queried.
    auto iconID = static_cast<uint64_t>(integerForKey(kPlacemarkDefaultIconID));
    if (iconID == 0)
        return 0;
    // Without an open store nothing can be checked; the setting is kept for
    // when it is open again.
    bool checked = false;
    bool exists = false;
    // The block reports through captured locals. The flag checked tells "the icon is absent" from
    // "the block never ran"; without it, a closed store would look like a missing icon and the
    // setting would be wiped below.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        checked = true;
        exists = dao.existUserImageOfID(iconID);
    });
    if (!checked)
        return 0;
    if (exists)
        return iconID;
    // An icon absent from the user's store can still be recovered if it is built in. The tests run
    // from cheap to costly: the id must be below 10000 (9999 passes, 10000 does not), the bundle
    // must have the image, and only then is it added to the store. The id is returned only if that
    // update succeeds.
    if (iconID < kBuiltInIconIDLimit && TRBundleResourceDAO::sharedDAO().bundleImageOfID(iconID) &&
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
            return dao.addBundleImageOfID(iconID, error);
        }))
        return iconID;
    // Neither the store nor the bundle could supply the icon, so the stale id is cleared and the
    // next call stops at the zero test.
    setPlacemarkDefaultIconID(0);
    return 0;
}
// No check is made that the icon exists; that happens on reading, in placemarkDefaultIconID.
// Passing 0 clears the choice.
void TRSettingsDAO::setPlacemarkDefaultIconID(uint64_t iconID) {
    setIntegerForKey(static_cast<int64_t>(iconID), kPlacemarkDefaultIconID);
}

// ---- Custom edit menu ----

std::vector<std::shared_ptr<TRItem>> TRSettingsDAO::allCustomEditMenuItems() {
    // The result has six entries whatever is stored, and a null pointer marks an empty slot, so
    // callers must test each entry before using it.
    std::vector<std::shared_ptr<TRItem>> items(kCustomEditMenuSlotCount);
    auto ids = defaults().arrayForKey(kCustomEditMenuItemIDs);
    if (!ids)
        return items;
    bool cleared = false;
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        // Both bounds are needed: a stored array of four ids leaves slots 4 and 5 null, and
        // entries past the sixth are ignored.
        for (uint64_t slot = 0; slot < kCustomEditMenuSlotCount && slot < ids->size(); ++slot) {
            Value& id = (*ids)[slot];
            // An entry that is not a number counts as an empty slot, and is left in the array as
            // it was.
            uint64_t itemID = id.isNumber() ? id.uint64Value() : 0;
            if (itemID == 0)
                continue;
            // Existence is tested apart from loading, so an id is cleared only when the item is
            // gone, not because loading its detail gave nothing.
            if (dao.existItemOfID(itemID))
                items[slot] = dao.itemOfIDWithDetail(itemID, true, nullptr);
            else {
                // The id is zeroed in place rather than erased. Erasing would move later items
                // down: with 7, 8, 9 stored and 8 deleted, the array must become 7, 0, 9 so that 9
                // keeps slot 2.
                id = Value(uint64_t(0));
                cleared = true;
            }
        }
    });
    // Writes back only if an id was cleared. If the block did not run, cleared is still false and
    // the stored menu stays untouched.
    if (cleared)
        defaults().setArray(kCustomEditMenuItemIDs, std::move(*ids));
    return items;
}

// Passing item id 0 empties the slot. The item is not looked up here; an id without an item is
// dropped later by allCustomEditMenuItems.
bool TRSettingsDAO::setCustomEditMenuItemAtIndexWithItemID(uint64_t slot, uint64_t itemID) {
    Array ids = defaults().arrayForKey(kCustomEditMenuItemIDs).value_or(Array{});
    // Padding comes before the bounds test so that a slot can be set in a short or absent array:
    // setting slot 4 with nothing stored gives 0, 0, 0, 0, id, 0.
    while (ids.size() < kCustomEditMenuSlotCount)
        ids.push_back(Value(uint64_t(0)));
    // Returns before anything is saved, so a rejected slot leaves the stored array without the
    // padding too.
    if (slot >= ids.size())
        return false;
    ids[slot] = Value(itemID);
    defaults().setArray(kCustomEditMenuItemIDs, std::move(ids));
    return true;
}

// Clears each slot that holds the item, since one item may sit in several. Returns true only if a
// slot changed, which lets the caller skip a needless refresh.
bool TRSettingsDAO::resetCustomEditMenuItemWithItemID(uint64_t itemID) {
    // Zero marks an empty slot; without this test it would match the free slots and report a
    // change where there is none.
    if (itemID == 0)
        return false;
    auto ids = defaults().arrayForKey(kCustomEditMenuItemIDs);
    if (!ids || ids->empty())
        return false;
    bool changed = false;
    for (Value& id : *ids) {
        if (id.isNumber() && id.uint64Value() == itemID) {
            id = Value(uint64_t(0));
            changed = true;
        }
    }
    if (changed)
        defaults().setArray(kCustomEditMenuItemIDs, std::move(ids));
    return changed;
}

// Batch form of the reset above: one pass and at most one write for the whole set, instead of a
// read and a write for each id.
bool TRSettingsDAO::resetCustomEditMenuItemsWithItemIDs(const platform::IndexSet& itemIDs) {
    if (itemIDs.empty())
        return false;
    auto ids = defaults().arrayForKey(kCustomEditMenuItemIDs);
    if (!ids || ids->empty())
        return false;
    bool changed = false;
    for (Value& id : *ids) {
        // The set may itself contain 0, so empty slots are excluded here rather than by an early
        // return.
        if (id.isNumber() && id.uint64Value() != 0 && itemIDs.count(id.uint64Value())) {
            id = Value(uint64_t(0));
            changed = true;
        }
    }
    if (changed)
        defaults().setArray(kCustomEditMenuItemIDs, std::move(ids));
    return changed;
}

// ---- Recent colours ----

std::optional<Array> TRSettingsDAO::recentInputColors() const {
    return defaults().arrayForKey(kRecentUsedColors);
}
// A missing list counts as zero colours, the same as an empty one.
uint64_t TRSettingsDAO::recentInputColorCount() const {
    auto colors = recentInputColors();
    return colors ? colors->size() : 0;
}
// An absent list, an index past the end and an entry that is not text all give KSColorNone, so
// callers need no bounds test of their own.
KSColor TRSettingsDAO::recentInputColorAtIndex(uint64_t index) const {
    auto colors = recentInputColors();
    if (!colors || index >= colors->size() || !(*colors)[index].isString())
        return KSColorNone;
    return KSColorFromHexString((*colors)[index].string());
}
void TRSettingsDAO::addRecentInputColor(KSColor color) {
    // A colour that has no hex text cannot be stored, and the list stays as it is.
    auto text = KSColorKMLHexString(color);
    if (!text)
        return;
    Array colors = recentInputColors().value_or(Array{});
    // Duplicates are found by comparing the stored text. A colour already listed keeps its place;
    // it does not move to the front.
    if (std::find(colors.begin(), colors.end(), Value(*text)) != colors.end())
        return;
    // New colours go in front, so index 0 is the latest addition and the cut below removes the
    // earliest ones.
    colors.insert(colors.begin(), Value(*text));
    if (colors.size() > maxRecentInputColorCount())
        colors.resize(maxRecentInputColorCount());
    defaults().setArray(kRecentUsedColors, std::move(colors));
}
