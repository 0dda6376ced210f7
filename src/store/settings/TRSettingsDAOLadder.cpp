// The ladder of defaults on "PK_SETTING_VERSION". Each rung writes the
// defaults of the settings one program version introduced and migrates or
// removes older keys; a fresh installation climbs every rung, an older one
// only those above its version, so the user's own choices survive.
#include "store/settings/TRSettingsDAO.h"

#include <span>

#include "foundation/text/KSStringEncoding.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsKeys.h"
#include "store/settings/TRSettingsSystemFields.h"

using namespace TRSettingsKeys;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// What every rung may ask, fixed at the start of the climb.
struct TRSettingsLadderContext {
    bool zh = false;          // the first preferred language is Simplified Chinese
    // Stays fixed while the stored version rises with every rung, so a rung can still tell a fresh
    // installation (0) from an older one. It is read after unversioned installations were stamped,
    // so those show 100 here.
    int64_t entryVersion = 0; // the settings version the climb started from
    // One reading of the clock for the whole climb, so the launch times written by different rungs
    // are equal.
    double now = 0;
};

// Equals the target of the first rung. An installation stamped with it skips that rung and starts
// with the one below 200.
constexpr int64_t kFirstVersionedSettings = 100;

// The program's default application name and first built-in pattern of
// custom properties in DXF texts.
constexpr const char* kDXFDefaultApplicationName = "Tervio";
// Yields "${name}=${value}": the two markers are put in as literal text, to be replaced when a
// property is written or read.
std::string dxfDefaultCustomPropertiesFormat() {
    return KSFormat("%@=%@", "${name}", "${value}");
}

// Only the first language counts, and it is matched by prefix: "zh-Hans-CN" qualifies,
// "zh-Hant-TW" does not, and neither does an empty list.
bool firstPreferredLanguageIsSimplifiedChinese() {
    auto languages = platform::preferredLanguages();
    return !languages.empty() && languages.front().starts_with("zh-Hans");
}

// Picks the region the map shows on a fresh installation. Coordinates are given latitude first,
// then longitude.
TRCoordinateRegion defaultMapRegion(bool zh) {
    if (zh)
        return TRCoordinateRegionMakeWithCenterAndSpan(TRLocationCoordinateMake(33.5, 100.0), 16.5,
                                                       33.0);
    return TRCoordinateRegionMakeWithCenterAndSpan(
        TRLocationCoordinateMake(28.77915712138168, -94.0860368694468), 93.5510742477444,
        77.00971485091601);
}

// An old entry of "PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS": a text (the field
// name, exported when not empty) or a dictionary of "Export" and "Name".
Value systemFieldEntryFromOld(const Value& old, const char* defaultName) {
    bool needExport = false;
    std::string name;
    if (old.isString()) {
        name = old.string();
        needExport = !name.empty();
    } else if (old.isDictionary() && old["Export"].isNumber()) {
        needExport = old["Export"].boolValue();
        if (old["Name"].isString())
            name = old["Name"].string();
    }
    // Filling in the default name leaves the flag as it was, so an old dictionary with "Export"
    // true and no name stays exported, now under the default name. Without this the reader would
    // see an empty name and report the field as not exported.
    if (name.empty())
        name = defaultName;
    return Value(Dictionary{{"Export", Value(needExport)}, {"Name", Value(name)}});
}

} // namespace

// One step of the ladder: which versions it applies to, what it does, and the version stored
// afterwards. In the table each target lies beyond the rung's own condition, so a rung that has
// finished does not apply again on the next start.
struct TRSettingsLadderRung {
    // The two forms differ at the bound itself: at version 2105 a rung "Below 2105" is passed
    // over, while "AtMost 2105" still runs.
    enum class Condition { Below, AtMost };
    using Action = void (*)(TRSettingsDAO&, const TRSettingsLadderContext&);

    Condition condition;
    int64_t bound;
    Action action;
    // Stored even when the action does nothing, so an empty rung still moves the version forward.
    int64_t target;

    bool appliesTo(int64_t version) const {
        return condition == Condition::Below ? version < bound : version <= bound;
    }

    static std::span<const TRSettingsLadderRung> rungs();
};

// Holds the rungs in climbing order, with rising targets. The order matters, since later rungs
// rely on or override what earlier ones wrote. A new rung belongs at the end with a target above
// the last one; placed lower, it would be passed over by installations that are already beyond it.
// The table is static, so the returned span stays valid.
std::span<const TRSettingsLadderRung> TRSettingsLadderRung::rungs() {
    using C = Condition;
    using D = TRSettingsDAO;
    using X = TRSettingsLadderContext;
    static const TRSettingsLadderRung kRungs[] = {
        {C::Below, 100,
         [](D& s, const X& x) {
             // Writing the count here also marks the installation as used, which is why
             // runDefaultsLadder looks at the count before any rung has run.
             s.setAppLaunchTimes(1);
             s.setMapRegion(defaultMapRegion(x.zh));
             s.setMapRegionCoordinateType(TRCoordinateTypeReal);
             s.setGpsTrackMinDistanceToRecord(10.0);
         },
         100},
        {C::Below, 200,
         [](D& s, const X& x) {
             // A threshold the user chose before is kept.
             if (D::doubleForKey(kGpsTrackMinDeltaMeter) == 0)
                 s.setGpsTrackMinDistanceToRecord(10.0);
             s.setSpeedFormat(2);
             s.setAltitudeFormat(1);
             s.setDistanceFormat(1);
             s.setAreaFormat(1);
             s.setLatlngFormat(1);
             s.setRealtimeGraphTimeRange(240.0);
             s.setMaxIconScale(5.0f);
             s.setMinIconScale(0.1f);
             s.setPreferCoordinateTypeForImport(0);
             s.setPreferCoordinateTypeForExport(0);
             s.setGpsAutoStart(false);
             s.setEnableZoomLevelOnMap(false);
             s.setGpsAccuracy(TRLocationAccuracyBest);
             s.setGpsTrackMinTimeToRecord(1.0);
             s.setAlbumCoordinateType(0);
             s.setSearchRouteAvoidCondition(0);
             s.setSearchRouteHasAlternativeResults(true);
             s.setMaxSearchSuggestionCount(15);
             s.setNeverAlertForRealCoordinateTypeInChina(false);
             s.setNeverAlertForGPSBackgroundRunning(false);
             s.setEnableEPSGG4326_GCJ02(false);
             s.setSearchAPI(1);
             // The old offset switches matter only to an installation that had settings before the
             // climb. They must be read before the removals below, or the choice they hold would
             // be lost.
             bool oldOffset = x.entryVersion != 0 && (D::flagForKey("PK_ENABLE_OFFSET") ||
                                                      D::flagForKey("PK_ENABLE_OFFSET_SATELLITE"));
             // The condition covers both reasons together. Starting from version 100 with
             // "PK_ENABLE_OFFSET" on gives GCJ02 in any language; a fresh installation gives GCJ02
             // only for Simplified Chinese.
             s.setMapCoordinateType(x.zh || oldOffset ? TRCoordinateTypeGCJ02
                                                      : TRCoordinateTypeReal);
             s.setIconImportedReplaceExist(true);
             D::removeKey("PK_ENABLE_PHOTO_OFFSET");
             D::removeKey("PK_ENABLE_OFFSET");
             D::removeKey("PK_ENABLE_OFFSET_SATELLITE");
         },
         200},
        {C::Below, 201,
         [](D& s, const X&) {
             s.setDisableAskForUpdate(false);
             s.setMediaGroupName(std::string());
             s.setExportTrackPathWithTimeInKMLOrKMZ(true);
             s.setReduceSizeOfLargeImageInKMZ(false);
             s.addSampleFileIfNecessary();
         },
         201},
        {C::AtMost, 201,
         [](D& s, const X&) {
             s.setMailShareAddresses(std::nullopt);
             // Needs the signed type of the setting; exportFileType returns the -1 as it is.
             s.setExportFileType(-1);
             s.setGpsAutoResumeTracking(false);
         },
         202},
        {C::Below, 2105,
         [](D& s, const X& x) {
             s.setStringEncodingForImport(KSUTF8StringEncoding);
             s.setPlacemarkIconIDForImport(0);
             s.setDownloadTiledMapMaxConcurrentCount(2);
             s.setDownloadTiledMapUseWiFiOnly(true);
             s.setAreOnMapButtonsHidden(false);
             D::removeKey("PK_HIDE_MOMBTN");
             s.setLastMapProjectionID(TRSettingsProjectionWebMercator);
             s.setSystemMapProjectionID(0);
             s.setOnMapItemPickerListMode(2);
             s.setUseRegionDetectType(0);
             // The setter skips a value equal to the cached one: start from
             // the other value so the key is written in any case.
             int64_t region = x.zh ? 1 : 0;
             // For Simplified Chinese the cache is set to 0 and the setter then gets 1; otherwise
             // it is set to 1 and the setter gets 0.
             s.lastUseRegion_fast_.store(region == 0 ? 1 : 0);
             s.setLastUseRegion(region);
             s.setNeverAlertForDownloadMapCopyright(false);
             D::removeKey("PK_WEBAPI");
             D::removeKey("PK_INCN");
         },
         2105},
        {C::AtMost, 2105, [](D& s, const X&) { s.setGpsAddLastPoint(true); }, 2106},
        {C::AtMost, 2107,
         [](D& s, const X&) {
             s.setGpsDefaultTrackLineWidth(0.0f);
             s.setGpsDefaultTrackLineColor(KSColorMake(0, 116, 255, 80));
         },
         2108},
        {C::Below, 2121,
         [](D& s, const X& x) {
             // Read once, so the first and the latest version start out the same. An older
             // installation also gets the present version as its first one, since it reaches this
             // rung with its earlier versions unrecorded here.
             auto version = TRAppInfo::appVersionString();
             s.setAppLanuchFirstTime(x.now);
             s.setAppLanuchFirstVersion(version);
             s.setAppLanuchLatestTime(x.now);
             s.setAppLanuchLatestVersion(version);
             s.setAppLaunchTimesOfLatestVersion(0);
             s.setNextAlertTimestampForDaysLater(7);
             D::removeKey("PK_DISABLE_ASK_REVIEW");
         },
         2121},
        {C::AtMost, 2121, [](D& s, const X&) { s.setGpsCurrentPositionMaxAlpha(1.0f); }, 2122},
        {C::Below, 2200,
         [](D& s, const X&) {
             // Moves the menu items to their new key, if there are any, before the old key is
             // removed. Without an old list the new key is left as it is.
             if (auto old = D::defaults().arrayForKey(kOldCustomEditMenuItemIDs))
                 D::defaults().setArray(kCustomEditMenuItemIDs, std::move(old));
             D::removeKey(kOldCustomEditMenuItemIDs);
             s.setDirectionRouteDefaultWidth(0.0f);
             s.setDisallowRotateAndTiltMapByGesture(false);
             s.setEnableSnapToPlaceWhenEditing(false);
             s.setExportWithUTCTimeZone(false);
             s.setExportWithTags(false);
             s.setExportWithCustomProperties(false);
         },
         2200},
        {C::AtMost, 2200,
         [](D& s, const X&) {
             s.setDisableAutoClearOnlinemapCacheAfterEdit(false);
             s.setExportMakeArchive(false);
             s.setExportKMZWithImageMetadata(false);
             s.setExportCustomPropertiesToDescription(true);
         },
         2201},
        {C::AtMost, 2299,
         [](D& s, const X&) {
             s.setLastPickedFeatureClassID(0);
             s.setFeatureClassApplyOpt_bindAsAssociated(false);
             s.setFeatureClassApplyOpt_removeExistingTags(false);
         },
         2300},
        {C::Below, 2400,
         [](D& s, const X&) {
             s.setExportWithGUID(false);
             s.setSyncWithGUIDForImport(false);
             s.setWirelessTransmissionSyncWithGUID(false);
             s.setNeverAlertForSyncWithGUID(false);
         },
         2400},
        {C::Below, 2401, [](D& s, const X&) { s.setWorkingFolderID(1); }, 2401},
        {C::Below, 2402,
         [](D& s, const X&) {
             using platform::Color;
             s.setMarkupLineStrokeColor(Color::whiteColor());
             s.setMarkupLineStrokeWidth(-1.0);
             s.setMarkupLineAlpha(1.0);
             s.setMarkupAreaStrokeColor(Color::whiteColor());
             s.setMarkupAreaStrokeWidth(-1.0);
             // The divisors are floating point on purpose: with integers, 72 / 255 and 171 / 255
             // would both be 0 instead of about 0.28 and 0.67.
             s.setMarkupAreaFillColor(Color::colorWithRGBA(72 / 255.0, 171 / 255.0, 1.0, 0.43));
             s.setMarkupAreaAlpha(1.0);
             s.setMarkupTextColor(Color::whiteColor());
             s.setMarkupTextFillColor(Color::clearColor());
             s.setMarkupTextAlpha(1.0);
             s.setMarkupTextSize(60.0);
         },
         2402},
        {C::Below, 2403, [](D& s, const X&) { s.setReusableLocalPeerID(std::nullopt); }, 2403},
        {C::Below, 2404, [](D& s, const X&) { s.setExportTextOverlay(true); }, 2404},
        {C::Below, 2405, [](D& s, const X&) { s.setCRSForExport(std::string()); }, 2405},
        {C::Below, 2406, [](D& s, const X&) { s.setDefaultLayerNameForExport(std::string()); },
         2406},
        {C::Below, 2407, [](D& s, const X&) { s.setSetTimeWhileAddingPlace(true); }, 2407},
        {C::AtMost, 2407, [](D& s, const X&) { s.setAssistCoordinateType(0); }, 2408},
        {C::AtMost, 2409, [](D& s, const X& x) { s.setAppLanuchFirstTimeOfLastVersion(x.now); },
         2410},
        {C::Below, 2460,
         [](D& s, const X&) {
             s.setImageLimitSizeForExport(1024);
             s.setImageCompressionQualityeForExport(0.9f);
         },
         2460},
        {C::AtMost, 2460,
         [](D& s, const X&) {
             s.setExportEvaluatedCustomPropertiesToExtendedData(true);
             D::removeKey("PK_IMPORT_DEFAULT_CRS");
         },
         2461},
        {C::Below, 2470,
         [](D& s, const X&) {
             s.setMediaGroupLocalID(std::string());
             D::removeKey("PK_PHOTO_MAP_ALBUM_URL");
         },
         2470},
        {C::AtMost, 2470, [](D& s, const X&) { s.setNeverAlertForShowTooManyItem(false); }, 2471},
        {C::Below, 2501, [](D& s, const X&) { s.setDirectionRouteSpeechLanguage(0); }, 2501},
        {C::AtMost, 2501,
         [](D& s, const X&) {
             s.setGmlSwapCoordinatesModeForImport(2);
             s.setGmlFormatTypeForExport(1);
             D::removeKey("PK_IMPORT_LAYER_AS_FOLDER");
         },
         2502},
        {C::AtMost, 2599,
         [](D& s, const X&) {
             D::removeKey("PK_FSAPPLY_OPT_APPLY_NOTES");
             D::removeKey("PK_FSAPPLY_OPT_KEEP_EXISTING_PP_VALUE");
             D::removeKey("PK_FSAPPLY_OPT_REOVE_EXISTING_PP");
             s.setExportWithNotes(false);
         },
         2600},
        {C::AtMost, 2609, [](D& s, const X&) { s.setAreOnMapDashboardVisible(false); }, 2610},
        {C::AtMost, 2616,
         [](D& s, const X& x) {
             // The only export default that depends on the language. A climb from 2616 or lower
             // sets it, replacing an earlier value.
             s.setExportTextEncoding(x.zh ? KSGB18030StringEncoding : KSUTF8StringEncoding);
         },
         2617},
        {C::Below, 2640,
         [](D& s, const X&) {
             s.setExportSeparatePlaceLonAndLatColumn(false);
             s.setPhotoQuality(0);
         },
         2640},
        {C::AtMost, 2640, [](D&, const X&) {}, 2641},
        {C::AtMost, 2679, [](D&, const X&) {}, 2680},
        {C::Below, 2700,
         [](D& s, const X&) {
             // The label size comes later than the other markup defaults, which rung 2402 wrote,
             // so installations between the two get only this one.
             s.setMarkupLineLabelSize(30.0);
             s.setAreOnMapDashboardContainsAltitude(true);
         },
         2700},
        {C::Below, 2701, [](D&, const X&) { D::removeKey(kCustomConfig); }, 2701},
        {C::Below, 2702,
         [](D& s, const X&) {
             s.setGpsCurrentPositionColorIndex(0);
             s.setNeedSelectPhotoAfterAddedToMap(false);
         },
         2702},
        {C::Below, 2703,
         [](D&, const X&) { D::removeKey("PK_LAST_DEFAULT_BUSINESS_SETTING_XML_SHA"); }, 2703},
        {C::Below, 2704, [](D& s, const X&) { s.setAllowShowOnMapAddWaypointButton(false); },
         2704},
        {C::Below, 2705, [](D& s, const X&) { s.setGpsCurrentPositionSimpleModeEnabled(false); },
         2705},
        {C::Below, 2706,
         [](D& s, const X&) {
             s.setMuteDirectionRouteSpeech(false);
             s.setEnableExternalKeyboardControl(false);
         },
         2706},
        {C::Below, 2707, [](D& s, const X&) { s.setAllowHEICForImageExporting(false); }, 2707},
        {C::Below, 2708,
         [](D& s, const X&) {
             // Takes a copy of the old dictionary, or an empty one if none is stored, so the
             // values stay usable after the key has been removed.
             Dictionary old =
                 D::defaults().dictionaryForKey(kBulkSetPropertyValues).value_or(Dictionary{});
             // Gives nullopt for a key that is missing or holds something other than a text, so a
             // damaged entry carries over as "not set" and does not stop the climb.
             auto text = [&](const char* key) -> std::optional<std::string> {
                 auto it = old.find(key);
                 if (it == old.end() || !it->second.isString())
                     return std::nullopt;
                 return it->second.string();
             };
             auto name = text("Name"), value = text("Value");
             // Comes after both texts were read. The old name and value then live on in the new
             // setting, while its other parts start empty or at 0.
             D::removeKey(kBulkSetPropertyValues);
             s.setBulkEditPropertySetting(
                 TRBulkEditPropertySetting(std::nullopt, 0, std::nullopt, name, value));
         },
         2708},
        {C::Below, 2709, [](D& s, const X&) { s.setExportCADReferenceFileURL(std::nullopt); },
         2709},
        {C::Below, 2710, [](D& s, const X&) { s.setAddEXIFInfoBannerToExportedPhoto(false); },
         2710},
        {C::Below, 2711,
         [](D& s, const X&) {
             s.setGpsCurrentPositionSize(0);
             s.setGpsCurrentPositionScaleWithMap(true);
         },
         2711},
        {C::Below, 2712,
         [](D& s, const X&) {
             // Without a stored dictionary nothing is written, and reading the fields yields their
             // default names with export off.
             if (auto old = D::defaults().dictionaryForKey(kExportSystemAttributeToFields)) {
                 Dictionary rewritten;
                 // Walks the table of fields and not the old dictionary, so every known field gets
                 // an entry and keys that the table does not know are dropped.
                 for (const auto& field : kTRSettingsSystemFields) {
                     auto it = old->find(field.entryKey);
                     // A field absent from the old dictionary passes an empty value on, which
                     // turns into the default name with export off.
                     Value entry = it == old->end() ? Value() : it->second;
                     rewritten[field.entryKey] =
                         systemFieldEntryFromOld(entry, field.defaultName);
                 }
                 D::defaults().setDictionary(kExportSystemAttributeToFields, std::move(rewritten));
             }
             // Export and import start with the same pattern, so both sides of the "=" have the
             // same meaning in each direction.
             s.setExportCADCustomPropertiesAppName(std::string(kDXFDefaultApplicationName));
             s.setExportCADCustomPropertiesFormat(dxfDefaultCustomPropertiesFormat());
             s.setImportCADCustomPropertiesFormat(dxfDefaultCustomPropertiesFormat());
         },
         2712},
        {C::AtMost, 2712,
         [](D& s, const X&) {
             s.setOnmapInfoPanelDefaultWidthPercentage(0.0);
             s.setOnmapInfoPanelDefaultPosition(0);
         },
         2713},
        {C::AtMost, 2729, [](D& s, const X&) { s.setExportCustomPropertiesToExtendedData(true); },
         2730},
        {C::AtMost, 2739, [](D& s, const X&) { s.setExportUseInternalFileNaming(true); }, 2740},
        {C::AtMost, 2799, [](D& s, const X&) { s.setEnableCenterIndicatorOnMap(false); }, 2800},
        {C::AtMost, 2802,
         [](D&, const X&) {
             // A leading empty slot was added to the custom edit menu.
             auto ids = D::defaults().arrayForKey(kCustomEditMenuItemIDs);
             // No slot is added to a missing or empty menu list, so such a list stays as it was.
             if (!ids || ids->empty())
                 return;
             // The list [5, 7] becomes [0, 5, 7]. Running this twice would add a second 0; the
             // version stored after the rung prevents that.
             ids->insert(ids->begin(), Value(uint64_t(0)));
             D::defaults().setArray(kCustomEditMenuItemIDs, std::move(ids));
         },
         2803},
        {C::AtMost, 2830,
         [](D& s, const X&) {
             // Overrides the false written by rung 2704. A climb from below 2704 passes through
             // both values and ends with true, which depends on this rung coming later.
             s.setAllowShowOnMapAddWaypointButton(true);
             s.setImageMaxDisplaySizeForExport(400);
             s.setMapZoomOutForTripleTap(true);
             s.setLastPickedCategoryID(0);
             // Rung 200 writes the same value, but installations already past it may hold another
             // one, and this resets them too.
             s.setSearchAPI(1);
         },
         2831},
        {C::AtMost, 2839, [](D& s, const X&) { s.setGoogleSearchAPIKey(std::string()); }, 2840},
        {C::Below, 2851, [](D& s, const X&) { s.setGpsActivityType(1); }, 2851},
        {C::Below, 2852,
         [](D& s, const X&) {
             // The type is read once and decides a single branch, so an old 0 becomes 1 and is not
             // then carried on to 2.
             int64_t type = s.mapType();
             // Old type 1 becomes 2 and old type 0 becomes 1, both with option 1. Any other type
             // keeps its number and gets option 0. Since the new numbers overlap the old ones, a
             // second run would shift them again.
             if (type == 1) {
                 s.setMapType(2);
                 s.setMapOption(1);
             } else if (type == 0) {
                 s.setMapType(1);
                 s.setMapOption(1);
             } else {
                 s.setMapOption(0);
             }
             s.setHasAlertedMapOptionLimitation(false);
         },
         2852},
        {C::Below, 2853,
         [](D& s, const X&) {
             D::removeKey("PK_DID_ADD_ONLINE_MAP_SAMPLE");
             s.setDidDeleteAutoAddedOnlineMapSample(false);
         },
         2853},
        {C::Below, 2854, [](D& s, const X&) { s.setEnableLightStyleForStatusBarOnMap(false); },
         2854},
        {C::AtMost, 2854, [](D& s, const X&) { s.setGpsStartEditingAfterSave(false); }, 2855},
    };
    return kRungs;
}

// Brings the stored settings up to the newest version by running every rung that applies, in table
// order, and reports whether any did. Fresh installations start at 0 and climb them all. One that
// stands at 2640 passes over the rung below 2640, enters at "AtMost 2640" and goes on to 2855,
// where no rung applies and the result is false.
bool TRSettingsDAO::runDefaultsLadder() {
    // Installations from before versioned settings have a run count.
    if (version() == 0 && appLaunchTimes() > 0)
        setIntegerForKey(kFirstVersionedSettings, kSettingVersion);
    TRSettingsLadderContext context;
    context.zh = firstPreferredLanguageIsSimplifiedChinese();
    // Must follow the stamping above, so that an unversioned older installation counts as 100 and
    // its old offset switches are still honoured.
    context.entryVersion = version();
    context.now = platform::wallSeconds();
    bool ran = false;
    for (const TRSettingsLadderRung& rung : TRSettingsLadderRung::rungs()) {
        // The version is read again for each rung because the one before has just raised it; a
        // value saved before the loop would test later rungs against the starting version.
        if (!rung.appliesTo(version()))
            continue;
        // The action comes before the new version is stored, so the version never claims a rung
        // whose settings are not yet written.
        rung.action(*this, context);
        // Written to disk once after the climb (the launch bookkeeping
        // synchronizes when a rung ran): the file holds the settings of
        // before or after the whole climb, and an interrupted start climbs
        // again from the version on disk.
        setIntegerForKey(rung.target, kSettingVersion);
        ran = true;
    }
    return ran;
}
