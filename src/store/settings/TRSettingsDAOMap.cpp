// Map, region and search settings.
#include "store/settings/TRSettingsDAO.h"

#include <iterator>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "platform/Bundle.h"
#include "store/settings/TRSettingsKeys.h"

using namespace TRSettingsKeys;

namespace {

// The projections the map can be shown in; any other stored id is repaired.
bool isKnownMapProjectionID(uint32_t projectionID) {
    // A lookup against a fixed list of four ids. Any other number fails, including 0, and both the
    // reading and the writing side of the last projection rely on this test, so a new projection
    // has to be added here before it can be stored.
    return projectionID == 2 || projectionID == 3 || projectionID == 13857 ||
           projectionID == 14326;
}

// Keys of at least this many characters are masked for display.
constexpr size_t kMaskedKeyMinLength = 11;
// Characters kept at each end of a masked key. The two ends take 10 characters together, so the
// minimum length of 11 guarantees that they never overlap and that at least one character is
// hidden.
constexpr size_t kMaskedKeyVisibleLength = 5;

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

// The stored number is returned as it is, with no range check, so callers have to cope with any
// value that was saved.
int64_t TRSettingsDAO::mapType() const {
    return integerForKey(kMapType);
}
void TRSettingsDAO::setMapType(int64_t type) {
    setIntegerForKey(type, kMapType);
}
// Narrowed to 32 bits on the way out. Whatever setMapOption wrote came from a 32-bit value, so it
// survives the round trip.
uint32_t TRSettingsDAO::mapOption() const {
    return static_cast<uint32_t>(integerForKey(kSystemMapOption));
}
void TRSettingsDAO::setMapOption(uint32_t option) {
    setIntegerForKey(option, kSystemMapOption);
}
bool TRSettingsDAO::hasAlertedMapOptionLimitation() const {
    return flagForKey(kAlertedSystemMapOptionLimited);
}
void TRSettingsDAO::setHasAlertedMapOptionLimitation(bool alerted) {
    setFlagForKey(alerted, kAlertedSystemMapOptionLimited);
}

// The region is rebuilt from a stored centre and span, not from stored corners. Nothing is
// validated here, because setMapRegion refuses bad regions before they are saved.
TRCoordinateRegion TRSettingsDAO::mapRegion() const {
    TRLocationCoordinate centre = TRLocationCoordinateMake(doubleForKey(kMapRegionCenterLatitude),
                                                           doubleForKey(kMapRegionCenterLongitude));
    return TRCoordinateRegionMakeWithCenterAndSpan(centre, doubleForKey(kMapRegionSpanLatitude),
                                                   doubleForKey(kMapRegionSpanLongitude));
}

// Takes a region given by its corners and saves it as centre plus span, the form mapRegion reads
// back. A rejected region leaves the previously stored one untouched.
void TRSettingsDAO::setMapRegion(const TRCoordinateRegion& region) {
    // Its centre of an ill-formed region would be the invalid coordinate,
    // which reads back as no region at all.
    if (!TRCoordinateRegionIsFinite(region) || !TRCoordinateRegionIsWellFormed(region)) {
        KSLogError("Invalid region failed set for map region, south:%lf west:%lf north:%lf "
                   "east:%lf",
                   region.southwest.latitude, region.southwest.longitude,
                   region.northeast.latitude, region.northeast.longitude);
        return;
    }
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
    TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(region);
    // The four numbers describe one region and only make sense together, so writing starts only
    // after both checks have passed.
    setDoubleForKey(centre.latitude, kMapRegionCenterLatitude);
    setDoubleForKey(centre.longitude, kMapRegionCenterLongitude);
    setDoubleForKey(span.latitudeDelta, kMapRegionSpanLatitude);
    setDoubleForKey(span.longitudeDelta, kMapRegionSpanLongitude);
}

// Kept apart from the region itself. setMapRegion does not write it, so a caller whose region
// changes coordinate type has to store both.
uint8_t TRSettingsDAO::mapRegionCoordinateType() const {
    return static_cast<uint8_t>(integerForKey(kMapRegionCoordinateType));
}
void TRSettingsDAO::setMapRegionCoordinateType(uint8_t type) {
    setIntegerForKey(type, kMapRegionCoordinateType);
}

// Reading can also write, which is why this getter is not const. A stored invalid type is replaced
// by the real type and saved; any other value is returned unchecked.
uint8_t TRSettingsDAO::mapCoordinateType() {
    auto type = static_cast<uint8_t>(integerForKey(kMapCoordinateType));
    // The test runs on the value after narrowing to 8 bits, so a stored 256 would be judged as 0.
    if (type == TRCoordinateTypeInvalid) {
        setMapCoordinateType(TRCoordinateTypeReal);
        return TRCoordinateTypeReal;
    }
    return type;
}
void TRSettingsDAO::setMapCoordinateType(uint8_t type) {
    setIntegerForKey(type, kMapCoordinateType);
}

// Repairs on read, like mapCoordinateType, but against the list of known ids. A stored 4326 is not
// in that list, so the Web Mercator id is saved in its place and returned.
uint32_t TRSettingsDAO::lastMapProjectionID() {
    auto projectionID = static_cast<uint32_t>(integerForKey(kLastMapProjectionID));
    if (!isKnownMapProjectionID(projectionID)) {
        setLastMapProjectionID(TRSettingsProjectionWebMercator);
        return TRSettingsProjectionWebMercator;
    }
    return projectionID;
}
void TRSettingsDAO::setLastMapProjectionID(uint32_t projectionID) {
    // An unknown id is replaced, not refused: passing 5 stores the Web Mercator id and overwrites
    // the earlier choice.
    if (!isKnownMapProjectionID(projectionID))
        projectionID = TRSettingsProjectionWebMercator;
    setIntegerForKey(projectionID, kLastMapProjectionID);
}
// Unlike the last projection, this id is neither checked against the known list nor repaired, in
// either direction.
uint32_t TRSettingsDAO::systemMapProjectionID() const {
    return static_cast<uint32_t>(integerForKey(kSystemMapProjectionID));
}
void TRSettingsDAO::setSystemMapProjectionID(uint32_t projectionID) {
    setIntegerForKey(projectionID, kSystemMapProjectionID);
}
bool TRSettingsDAO::enableEPSGG4326_GCJ02() const {
    return flagForKey(kEnableEPSG4326GCJ02);
}
void TRSettingsDAO::setEnableEPSGG4326_GCJ02(bool enable) {
    setFlagForKey(enable, kEnableEPSG4326GCJ02);
}
uint8_t TRSettingsDAO::albumCoordinateType() const {
    return static_cast<uint8_t>(integerForKey(kAlbumCoordinateType));
}
void TRSettingsDAO::setAlbumCoordinateType(uint8_t type) {
    setIntegerForKey(type, kAlbumCoordinateType);
}
// Handled at full width, while the album type above is cut to 8 bits.
int64_t TRSettingsDAO::assistCoordinateType() const {
    return integerForKey(kAssistCoordinateType);
}
void TRSettingsDAO::setAssistCoordinateType(int64_t type) {
    setIntegerForKey(type, kAssistCoordinateType);
}
bool TRSettingsDAO::neverAlertForRealCoordinateTypeInChina() const {
    return flagForKey(kNeverAlertChinaMapCoordinateType);
}
void TRSettingsDAO::setNeverAlertForRealCoordinateTypeInChina(bool never) {
    setFlagForKey(never, kNeverAlertChinaMapCoordinateType);
}

// ---- Use region ----

int64_t TRSettingsDAO::useRegionDetectType() const {
    return integerForKey(kDetectUseRegionType);
}
void TRSettingsDAO::setUseRegionDetectType(int64_t type) {
    setIntegerForKey(type, kDetectUseRegionType);
}
// Keeps an in-memory copy beside the setting and skips the settings write when the region has not
// changed. Code that changes the stored value by another route must update the copy too, or this
// comparison would drop a needed write.
void TRSettingsDAO::setLastUseRegion(int64_t region) {
    if (region == lastUseRegion_fast_.load(std::memory_order_relaxed))
        return;
    // Relaxed ordering is enough for a number that stands alone, since it publishes no other data
    // to the reading thread.
    lastUseRegion_fast_.store(region, std::memory_order_relaxed);
    setIntegerForKey(region, kLastDetectUseRegion);
}
// The detect type decides whether location matters. With 0 the answer follows the last region, so
// a last region of 1 gives true; with 1 it is true wherever the device is; with 2 or any other
// value it is false.
bool TRSettingsDAO::isUsingInChina() const {
    switch (useRegionDetectType()) {
    case 0:
        return lastLocationIsInChina();
    case 1:
        return true;
    default:
        return false;
    }
}
bool TRSettingsDAO::lastLocationIsInChina() const {
    return lastUseRegion() == 1;
}

// ---- Search ----

int64_t TRSettingsDAO::searchAPI() const {
    // Any number can come back. nameOfSearchAPI accepts such a value and answers with the unknown
    // text when it is out of range.
    return integerForKey(kGeoSearchAPI);
}
void TRSettingsDAO::setSearchAPI(int64_t api) {
    setIntegerForKey(api, kGeoSearchAPI);
}
std::optional<std::string> TRSettingsDAO::googleSearchAPIKey() const {
    return textForKey(kGeoSearchGoogleAPIKey);
}
void TRSettingsDAO::setGoogleSearchAPIKey(const std::optional<std::string>& key) {
    setTextForKey(key, kGeoSearchGoogleAPIKey);
}
// Valid means present and not empty; the key's format is not examined.
bool TRSettingsDAO::hasValidGoogleSearchAPIKey() const {
    auto key = googleSearchAPIKey();
    return key && !key->empty();
}
// Gives a form of the key for display. A 12-character key ABCDEFGHIJKL becomes ABCDE...HIJKL, a
// key of 10 characters or fewer comes back whole, and a missing key stays missing.
std::optional<std::string> TRSettingsDAO::coveredGoogleSearchAPIKey() const {
    auto key = googleSearchAPIKey();
    if (!key)
        return std::nullopt;
    // Length is counted in UTF-16 units, not bytes, so a character that takes three bytes in UTF-8
    // still counts as one.
    std::u16string units = KSString::utf16(*key);
    if (units.size() < kMaskedKeyMinLength)
        return key;
    std::string head = KSString::fromUTF16(units.substr(0, kMaskedKeyVisibleLength));
    // For 12 units the tail starts at 7. The length check above keeps this unsigned subtraction
    // from wrapping.
    std::string tail = KSString::fromUTF16(units.substr(units.size() - kMaskedKeyVisibleLength));
    return KSFormat("%@...%@", head, tail);
}
std::optional<std::string> TRSettingsDAO::contactsFilePath() const {
    return textForKey(kContactsFilePath);
}
void TRSettingsDAO::setContactsFilePath(const std::optional<std::string>& path) {
    setTextForKey(path, kContactsFilePath);
}
std::string TRSettingsDAO::nameOfSearchAPI(int64_t index) {
    // The position in this array is the index callers pass, so reordering the entries would change
    // the meaning of existing numbers; new names belong at the end.
    static const char* const kNames[] = {
        "Other_Set_Search_API_Opt_Google", "Other_Set_Search_API_Opt_Apple",
        "Other_Set_Search_API_Opt_Baidu", "Other_Set_Search_API_Opt_AutoNav"};
    // Indexes 0 to 3 pass; -1 and 4 both give the unknown text. The size is cast to a signed type
    // so that both sides of the comparison have the same signedness.
    if (index < 0 || index >= int64_t(std::size(kNames)))
        return localized("Unknown");
    return localized(kNames[index]);
}
// Has no trailing slash, so whoever appends a path must supply one.
std::string TRSettingsDAO::googleMapAPIURLPrefix() {
    return "https://maps.googleapis.com/maps/api";
}
std::string TRSettingsDAO::googleMapURLPrefix() {
    return "https://www.google.com/maps";
}
// Updates the in-memory copy and the setting together on every call, without the unchanged check
// that setLastUseRegion makes.
void TRSettingsDAO::setMaxSearchSuggestionCount(uint32_t count) {
    maxSearchSuggestionCount_fast_.store(count, std::memory_order_relaxed);
    setIntegerForKey(count, kMaxSearchSuggestionCount);
}
int64_t TRSettingsDAO::searchRouteAvoidCondition() const {
    return integerForKey(kSearchRouteAvoid);
}
void TRSettingsDAO::setSearchRouteAvoidCondition(int64_t condition) {
    setIntegerForKey(condition, kSearchRouteAvoid);
}
bool TRSettingsDAO::searchRouteHasAlternativeResults() const {
    return flagForKey(kSearchRouteAlternativeResults);
}
void TRSettingsDAO::setSearchRouteHasAlternativeResults(bool has) {
    setFlagForKey(has, kSearchRouteAlternativeResults);
}

// ---- Tile downloads and caches ----

int64_t TRSettingsDAO::downloadTiledMapMaxConcurrentCount() const {
    return integerForKey(kDownloadTiledMapMaxConcurrentCount);
}
void TRSettingsDAO::setDownloadTiledMapMaxConcurrentCount(int64_t count) {
    setIntegerForKey(count, kDownloadTiledMapMaxConcurrentCount);
}
bool TRSettingsDAO::downloadTiledMapUseWiFiOnly() const {
    return flagForKey(kDownloadTiledMapUseWiFiOnly);
}
void TRSettingsDAO::setDownloadTiledMapUseWiFiOnly(bool wifiOnly) {
    setFlagForKey(wifiOnly, kDownloadTiledMapUseWiFiOnly);
}
bool TRSettingsDAO::neverAlertForDownloadMapCopyright() const {
    return flagForKey(kNeverAlertDownloadMapCopyright);
}
void TRSettingsDAO::setNeverAlertForDownloadMapCopyright(bool never) {
    setFlagForKey(never, kNeverAlertDownloadMapCopyright);
}
// The flag is negative: true means the automatic clearing is off.
bool TRSettingsDAO::disableAutoClearOnlinemapCacheAfterEdit() const {
    return flagForKey(kDisableAutoMapCacheClearAfterEdit);
}
void TRSettingsDAO::setDisableAutoClearOnlinemapCacheAfterEdit(bool disable) {
    setFlagForKey(disable, kDisableAutoMapCacheClearAfterEdit);
}
bool TRSettingsDAO::didDeleteAutoAddedOnlineMapSample() const {
    return flagForKey(kDidDeleteAutoAddedOnlineMapSample);
}
void TRSettingsDAO::setDidDeleteAutoAddedOnlineMapSample(bool did) {
    setFlagForKey(did, kDidDeleteAutoAddedOnlineMapSample);
}
std::optional<std::string> TRSettingsDAO::offlineMapFilePath() const {
    return textForKey(kOfflineMapFilePath);
}
// Stored as text, unlike the other switches here. Only the exact text YES hides the overlay; a
// missing value, or yes in lower case, gives false.
bool TRSettingsDAO::isOfflinMapOverlayHidden() const {
    return textForKey(kOfflineMapHide) == "YES";
}
