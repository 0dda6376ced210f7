#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Color.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/settings/TRBulkEditPropertySetting.h"


class TRItem;

// Projection ids the map can show.
inline constexpr uint32_t TRSettingsProjectionWebMercator = 13857;

// The program's user settings, one user-defaults key each ("PK_..." keys).
// A missing key reads as the zero value of its kind; every other default is
// written by the version ladder that the initialiser climbs. Nine settings
// read for every formatted value, GPS fix or search are cached: their
// getters read the cache, which only their setters and the start update.
class TRSettingsDAO {
public:
    // The process-wide instance, made on first use and never destroyed.
    static TRSettingsDAO& sharedDAO();
    // Test support only: forgets the shared instance, so the next
    // sharedDAO() builds a new one over the current home's user defaults
    // (the ladder and the launch bookkeeping run again). The old instance
    // stays alive for references still held.
    static void resetSharedDAOForTesting();

    TRSettingsDAO(const TRSettingsDAO&) = delete;
    TRSettingsDAO& operator=(const TRSettingsDAO&) = delete;

    // ---- Store and life cycle ----

    // Writes the user defaults to disk now.
    bool synchronize();
    int64_t version() const;
    // Also synchronizes.
    void setVersion(int64_t version);
    void initializFastAccessSettings();
    std::string debugDescription() const;
    bool* currentSettingXMLIsImportedByUser() const { return currentSettingXMLIsImportedByUser_; }
    void setCurrentSettingXMLIsImportedByUser(bool* flag) {
        currentSettingXMLIsImportedByUser_ = flag;
    }
    std::optional<std::string> latestCustomConfigSHA1_deprecated() const;
    // Runs once per start when the program's version differs from the last run's.
    void handleAppVersionUpdate() {}
    // Copies the sample files into a Documents folder that holds no file of
    // the user's.
    void addSampleFileIfNecessary();
    // Whether a rung of the ladder ran in this start.
    bool didRunLadderRung() const { return didRunLadderRung_; }

    int64_t appLaunchTimes() const;
    void setAppLaunchTimes(int64_t times);
    std::optional<std::string> appLanuchFirstVersion() const;
    void setAppLanuchFirstVersion(const std::optional<std::string>& version);
    std::optional<double> appLanuchFirstTime() const;
    void setAppLanuchFirstTime(std::optional<double> time);
    std::optional<std::string> appLanuchLatestVersion() const;
    void setAppLanuchLatestVersion(const std::optional<std::string>& version);
    std::optional<double> appLanuchLatestTime() const;
    void setAppLanuchLatestTime(std::optional<double> time);
    std::optional<double> appLanuchFirstTimeOfLastVersion() const;
    void setAppLanuchFirstTimeOfLastVersion(std::optional<double> time);
    int64_t appLaunchTimesOfLatestVersion() const;
    void setAppLaunchTimesOfLatestVersion(int64_t times);
    bool disableAskForUpdate() const;
    void setDisableAskForUpdate(bool disable);
    bool startupNeedRepair() const;
    void setStartupNeedRepair(bool need);
    uint32_t startupContinuouslyFailedTimes() const;
    void setStartupContinuouslyFailedTimes(uint32_t times);

    // Rate the app: seconds since 1970; -1.0 never, 0.0 done.
    double nextAlertTimestampForRateTheApp() const;
    void setNextAlertTimestampForRateTheApp(double timestamp);
    bool shouldShowAlertForRateTheAppNow() const;
    bool neverAlertForRateTheApp() const;
    void setNextAlertTimestampForNever();
    void setNextAlertTimestampForDone();
    void setNextAlertTimestampForDaysLater(int64_t days);

    // ---- Map, region and search ----

    int64_t mapType() const;
    void setMapType(int64_t type);
    uint32_t mapOption() const;
    void setMapOption(uint32_t option);
    bool hasAlertedMapOptionLimitation() const;
    void setHasAlertedMapOptionLimitation(bool alerted);
    TRCoordinateRegion mapRegion() const;
    // Refuses (and logs) a region that is not well-formed.
    void setMapRegion(const TRCoordinateRegion& region);
    uint8_t mapRegionCoordinateType() const;
    void setMapRegionCoordinateType(uint8_t type);
    // A stored invalid type (100) is rewritten as 0.
    uint8_t mapCoordinateType();
    void setMapCoordinateType(uint8_t type);
    // Only 2, 3, 13857 and 14326 are kept; anything else becomes 13857.
    uint32_t lastMapProjectionID();
    void setLastMapProjectionID(uint32_t projectionID);
    uint32_t systemMapProjectionID() const;
    void setSystemMapProjectionID(uint32_t projectionID);
    bool enableEPSGG4326_GCJ02() const;
    void setEnableEPSGG4326_GCJ02(bool enable);
    uint8_t albumCoordinateType() const;
    void setAlbumCoordinateType(uint8_t type);
    int64_t assistCoordinateType() const;
    void setAssistCoordinateType(int64_t type);
    bool neverAlertForRealCoordinateTypeInChina() const;
    void setNeverAlertForRealCoordinateTypeInChina(bool never);
    // 0 detect from the location, 1 always mainland China, others never.
    int64_t useRegionDetectType() const;
    void setUseRegionDetectType(int64_t type);
    // 0 unknown, 1 inside mainland China, 2 outside (cached).
    int64_t lastUseRegion() const { return lastUseRegion_fast_.load(std::memory_order_relaxed); }
    void setLastUseRegion(int64_t region);
    bool isUsingInChina() const;
    bool lastLocationIsInChina() const;
    int64_t searchAPI() const;
    void setSearchAPI(int64_t api);
    std::optional<std::string> googleSearchAPIKey() const;
    void setGoogleSearchAPIKey(const std::optional<std::string>& key);
    bool hasValidGoogleSearchAPIKey() const;
    std::optional<std::string> coveredGoogleSearchAPIKey() const;
    // The vCard file read as the contacts (no address book here); empty or
    // nil: no contacts.
    std::optional<std::string> contactsFilePath() const;
    void setContactsFilePath(const std::optional<std::string>& path);
    static std::string nameOfSearchAPI(int64_t index);
    static std::string googleMapAPIURLPrefix();
    static std::string googleMapURLPrefix();
    uint32_t maxSearchSuggestionCount() const {
        return maxSearchSuggestionCount_fast_.load(std::memory_order_relaxed);
    }
    void setMaxSearchSuggestionCount(uint32_t count);
    int64_t searchRouteAvoidCondition() const;
    void setSearchRouteAvoidCondition(int64_t condition);
    bool searchRouteHasAlternativeResults() const;
    void setSearchRouteHasAlternativeResults(bool has);
    int64_t downloadTiledMapMaxConcurrentCount() const;
    void setDownloadTiledMapMaxConcurrentCount(int64_t count);
    bool downloadTiledMapUseWiFiOnly() const;
    void setDownloadTiledMapUseWiFiOnly(bool wifiOnly);
    bool neverAlertForDownloadMapCopyright() const;
    void setNeverAlertForDownloadMapCopyright(bool never);
    bool disableAutoClearOnlinemapCacheAfterEdit() const;
    void setDisableAutoClearOnlinemapCacheAfterEdit(bool disable);
    bool didDeleteAutoAddedOnlineMapSample() const;
    void setDidDeleteAutoAddedOnlineMapSample(bool did);
    // Read by the update of version-1 data only.
    std::optional<std::string> offlineMapFilePath() const;
    bool isOfflinMapOverlayHidden() const;

    // ---- Units, GPS and directions ----

    int8_t speedFormat() const { return speedFormat_fast_.load(std::memory_order_relaxed); }
    void setSpeedFormat(int8_t format);
    int8_t altitudeFormat() const { return altitudeFormat_fast_.load(std::memory_order_relaxed); }
    void setAltitudeFormat(int8_t format);
    int8_t distanceFormat() const { return distanceFormat_fast_.load(std::memory_order_relaxed); }
    void setDistanceFormat(int8_t format);
    int8_t areaFormat() const { return areaFormat_fast_.load(std::memory_order_relaxed); }
    void setAreaFormat(int8_t format);
    int8_t latlngFormat() const { return latlngFormat_fast_.load(std::memory_order_relaxed); }
    void setLatlngFormat(int8_t format);
    double realtimeGraphTimeRange() const;
    void setRealtimeGraphTimeRange(double seconds);
    double gpsTrackMinDistanceToRecord() const {
        return gpsTrackMinDistanceToRecord_fast_.load(std::memory_order_relaxed);
    }
    void setGpsTrackMinDistanceToRecord(double metres);
    double gpsTrackMinTimeToRecord() const {
        return gpsTrackMinTimeToRecord_fast_.load(std::memory_order_relaxed);
    }
    void setGpsTrackMinTimeToRecord(double seconds);
    int64_t gpsActivityType() const;
    void setGpsActivityType(int64_t type);
    double gpsAccuracy() const;
    void setGpsAccuracy(double accuracy);
    bool gpsAutoStart() const;
    void setGpsAutoStart(bool start);
    bool gpsAutoResumeTracking() const;
    void setGpsAutoResumeTracking(bool resume);
    bool gpsAddLastPoint() const;
    void setGpsAddLastPoint(bool add);
    bool gpsStartEditingAfterSave() const;
    void setGpsStartEditingAfterSave(bool start);
    // 0x50FF7400 when nothing usable is stored.
    KSColor gpsDefaultTrackLineColor() const;
    // Refuses (and logs) the no-colour value.
    void setGpsDefaultTrackLineColor(KSColor color);
    float gpsDefaultTrackLineWidth() const;
    void setGpsDefaultTrackLineWidth(float width);
    // At least 0.1; a smaller stored value is rewritten.
    float gpsCurrentPositionMaxAlpha();
    void setGpsCurrentPositionMaxAlpha(float alpha);
    int32_t gpsCurrentPositionColorIndex() const;
    void setGpsCurrentPositionColorIndex(int32_t index);
    int64_t gpsCurrentPositionSize() const;
    void setGpsCurrentPositionSize(int64_t size);
    bool gpsCurrentPositionScaleWithMap() const;
    void setGpsCurrentPositionScaleWithMap(bool scale);
    bool gpsCurrentPositionSimpleModeEnabled() const;
    void setGpsCurrentPositionSimpleModeEnabled(bool enabled);
    bool neverAlertForGPSBackgroundRunning() const;
    void setNeverAlertForGPSBackgroundRunning(bool never);
    // Six slots: route n uses slot n mod 6, in the getter and the setter.
    KSColor directionRouteColorOfIndex(uint64_t index) const;
    void setDirectionRouteColorOfIndex(KSColor color, uint64_t index);
    float directionRouteDefaultWidth() const;
    void setDirectionRouteDefaultWidth(float width);
    int64_t directionRouteSpeechLanguage() const;
    void setDirectionRouteSpeechLanguage(int64_t language);
    bool muteDirectionRouteSpeech() const;
    void setMuteDirectionRouteSpeech(bool mute);

    // ---- On-map display and editing ----

    bool areOnMapButtonsHidden() const;
    void setAreOnMapButtonsHidden(bool hidden);
    bool allowShowOnMapAddWaypointButton() const;
    void setAllowShowOnMapAddWaypointButton(bool allow);
    bool areOnMapDashboardVisible() const;
    void setAreOnMapDashboardVisible(bool visible);
    bool areOnMapDashboardContainsAltitude() const;
    void setAreOnMapDashboardContainsAltitude(bool contains);
    double onmapInfoPanelDefaultWidthPercentage() const;
    void setOnmapInfoPanelDefaultWidthPercentage(double percentage);
    int32_t onmapInfoPanelDefaultPosition() const;
    void setOnmapInfoPanelDefaultPosition(int32_t position);
    bool disallowRotateAndTiltMapByGesture() const;
    void setDisallowRotateAndTiltMapByGesture(bool disallow);
    // Stored inverted under "PK_MAP_HIDE_ZOOM_BUTTON".
    bool showZoomButtonOnMap() const;
    void setShowZoomButtonOnMap(bool show);
    bool enableZoomLevelOnMap() const;
    void setEnableZoomLevelOnMap(bool enable);
    bool enableCenterIndicatorOnMap() const;
    void setEnableCenterIndicatorOnMap(bool enable);
    bool enableLightStyleForStatusBarOnMap() const;
    void setEnableLightStyleForStatusBarOnMap(bool enable);
    bool mapZoomOutForTripleTap() const;
    void setMapZoomOutForTripleTap(bool zoomOut);
    int64_t onMapItemPickerListMode() const;
    void setOnMapItemPickerListMode(int64_t mode);
    bool neverAlertForShowTooManyItem() const;
    void setNeverAlertForShowTooManyItem(bool never);
    bool enableSnapToPlaceWhenEditing() const;
    void setEnableSnapToPlaceWhenEditing(bool enable);
    bool setTimeWhileAddingPlace() const;
    void setSetTimeWhileAddingPlace(bool set);
    float maxIconScale() const;
    void setMaxIconScale(float scale);
    float minIconScale() const;
    void setMinIconScale(float scale);
    bool screenAlwaysOn() const;
    void setScreenAlwaysOn(bool on);
    bool enableExternalKeyboardControl() const;
    void setEnableExternalKeyboardControl(bool enable);
    // Checked against the item store on reading: an id that names no image
    // (and no built-in icon the store can take in) is cleared and reads 0.
    uint64_t placemarkDefaultIconID();
    void setPlacemarkDefaultIconID(uint64_t iconID);
    // The six slots of the custom edit menu (item ids, 0 for an empty slot).
    // Six entries, null for an empty slot; slots naming a deleted item are
    // cleared on the way.
    std::vector<std::shared_ptr<TRItem>> allCustomEditMenuItems();
    bool setCustomEditMenuItemAtIndexWithItemID(uint64_t slot, uint64_t itemID);
    bool resetCustomEditMenuItemWithItemID(uint64_t itemID);
    // The same for many items at once: the setting is read and written once.
    bool resetCustomEditMenuItemsWithItemIDs(const platform::IndexSet& itemIDs);
    // Recently entered colours as KML colour texts, newest first.
    std::optional<platform::Array> recentInputColors() const;
    uint64_t recentInputColorCount() const;
    static uint64_t maxRecentInputColorCount() { return 10; }
    KSColor recentInputColorAtIndex(uint64_t index) const;
    void addRecentInputColor(KSColor color);

    // ---- Markup and photos ----

    std::optional<platform::Color> colorForKey(const std::string& key) const;
    // nil, or a colour that cannot be archived, removes the key.
    void setColorForKey(const std::optional<platform::Color>& color, const std::string& key);
    std::optional<platform::Color> markupLineStrokeColor() const;
    void setMarkupLineStrokeColor(const std::optional<platform::Color>& color);
    double markupLineStrokeWidth() const;
    void setMarkupLineStrokeWidth(double width);
    double markupLineAlpha() const;
    void setMarkupLineAlpha(double alpha);
    double markupLineLabelSize() const;
    void setMarkupLineLabelSize(double size);
    std::optional<platform::Color> markupAreaStrokeColor() const;
    void setMarkupAreaStrokeColor(const std::optional<platform::Color>& color);
    double markupAreaStrokeWidth() const;
    void setMarkupAreaStrokeWidth(double width);
    std::optional<platform::Color> markupAreaFillColor() const;
    void setMarkupAreaFillColor(const std::optional<platform::Color>& color);
    double markupAreaAlpha() const;
    void setMarkupAreaAlpha(double alpha);
    std::optional<platform::Color> markupTextColor() const;
    void setMarkupTextColor(const std::optional<platform::Color>& color);
    std::optional<platform::Color> markupTextFillColor() const;
    void setMarkupTextFillColor(const std::optional<platform::Color>& color);
    double markupTextAlpha() const;
    void setMarkupTextAlpha(double alpha);
    double markupTextSize() const;
    void setMarkupTextSize(double size);
    std::optional<platform::Color> markupHandDrawLineColor() const;
    void setMarkupHandDrawLineColor(const std::optional<platform::Color>& color);
    double markupHandDrawLineWidth() const;
    void setMarkupHandDrawLineWidth(double width);
    uint16_t photoQuality() const;
    void setPhotoQuality(uint16_t quality);
    bool needSelectPhotoAfterAddedToMap() const;
    void setNeedSelectPhotoAfterAddedToMap(bool need);
    std::optional<std::string> mediaGroupLocalID() const;
    void setMediaGroupLocalID(const std::optional<std::string>& localID);
    std::optional<std::string> mediaGroupName() const;
    void setMediaGroupName(const std::optional<std::string>& name);

    // ---- Import ----

    uint8_t preferCoordinateTypeForImport() const;
    void setPreferCoordinateTypeForImport(uint8_t type);
    // The platform's string-encoding numbers (KSStringEncoding).
    uint64_t stringEncodingForImport() const;
    void setStringEncodingForImport(uint64_t encoding);
    uint64_t placemarkIconIDForImport() const;
    void setPlacemarkIconIDForImport(uint64_t iconID);
    bool syncWithGUIDForImport() const;
    void setSyncWithGUIDForImport(bool sync);
    bool iconImportedReplaceExist() const;
    void setIconImportedReplaceExist(bool replace);
    bool removeOriginalFileForImport() const;
    void setRemoveOriginalFileForImport(bool remove);
    uint16_t importCSVAsType() const;
    void setImportCSVAsType(uint16_t type);
    std::optional<std::string> importCADCustomPropertiesFormat() const;
    void setImportCADCustomPropertiesFormat(const std::optional<std::string>& format);
    bool importCADCustomPropertiesUnicodeEscape() const;
    void setImportCADCustomPropertiesUnicodeEscape(bool escape);
    uint16_t gmlSwapCoordinatesModeForImport() const;
    void setGmlSwapCoordinatesModeForImport(uint16_t mode);
    std::optional<std::string> crsForImport() const;
    void setCrsForImport(const std::optional<std::string>& crs);
    std::optional<std::string> calibrationPointsDataForImport() const;
    void setCalibrationPointsDataForImport(const std::optional<std::string>& data);

    // ---- Export ----

    uint8_t preferCoordinateTypeForExport() const;
    void setPreferCoordinateTypeForExport(uint8_t type);
    int64_t exportFileType() const;
    void setExportFileType(int64_t type);
    bool exportWithUTCTimeZone() const;
    void setExportWithUTCTimeZone(bool utc);
    bool exportSeparatePlaceLonAndLatColumn() const;
    void setExportSeparatePlaceLonAndLatColumn(bool separate);
    bool exportTrackPathWithTimeInKMLOrKMZ() const;
    void setExportTrackPathWithTimeInKMLOrKMZ(bool withTime);
    bool exportKMZWithImageMetadata() const;
    void setExportKMZWithImageMetadata(bool withMetadata);
    bool reduceSizeOfLargeImageInKMZ() const;
    void setReduceSizeOfLargeImageInKMZ(bool reduce);
    uint32_t imageMaxDisplaySizeForExport() const;
    void setImageMaxDisplaySizeForExport(uint32_t size);
    uint32_t imageLimitSizeForExport() const;
    void setImageLimitSizeForExport(uint32_t size);
    float imageCompressionQualityeForExport() const;
    void setImageCompressionQualityeForExport(float quality);
    bool exportUseInternalFileNaming() const;
    void setExportUseInternalFileNaming(bool internal);
    bool allowHEICForImageExporting() const;
    void setAllowHEICForImageExporting(bool allow);
    bool addEXIFInfoBannerToExportedPhoto() const;
    void setAddEXIFInfoBannerToExportedPhoto(bool add);
    bool exportWithGUID() const;
    void setExportWithGUID(bool with);
    bool exportWithNotes() const;
    void setExportWithNotes(bool with);
    bool exportWithTags() const;
    void setExportWithTags(bool with);
    bool exportWithCustomProperties() const;
    void setExportWithCustomProperties(bool with);
    bool exportCustomPropertiesToDescription() const;
    void setExportCustomPropertiesToDescription(bool to);
    bool exportCustomPropertiesToExtendedData() const;
    void setExportCustomPropertiesToExtendedData(bool to);
    bool exportEvaluatedCustomPropertiesToExtendedData() const;
    void setExportEvaluatedCustomPropertiesToExtendedData(bool to);
    bool exportMakeArchive() const;
    void setExportMakeArchive(bool make);
    bool exportTextOverlay() const;
    void setExportTextOverlay(bool exportTextOverlay);
    // The platform's string-encoding numbers (KSStringEncoding).
    uint64_t exportTextEncoding() const;
    void setExportTextEncoding(uint64_t encoding);
    // A file path. Inside Documents (or the cloud container's Documents) it
    // is stored relative to a placeholder, so it survives a moved container;
    // only such paths read back.
    std::optional<std::string> exportCADReferenceFileURL() const;
    void setExportCADReferenceFileURL(const std::optional<std::string>& path);
    std::optional<std::string> exportCADCustomPropertiesAppName() const;
    void setExportCADCustomPropertiesAppName(const std::optional<std::string>& name);
    std::optional<std::string> exportCADCustomPropertiesFormat() const;
    void setExportCADCustomPropertiesFormat(const std::optional<std::string>& format);
    bool exportCADCustomPropertiesUnicodeEscape() const;
    void setExportCADCustomPropertiesUnicodeEscape(bool escape);
    uint16_t gmlFormatTypeForExport() const;
    void setGmlFormatTypeForExport(uint16_t type);
    std::optional<std::string> CRSForExport() const;
    void setCRSForExport(const std::optional<std::string>& crs);
    std::optional<std::string> defaultLayerNameForExport() const;
    void setDefaultLayerNameForExport(const std::optional<std::string>& name);
    // System fields 0..9 exported as attribute fields: (export flag, name).
    static std::optional<std::string> attributeMappingDefaultNameOfSystemField(uint64_t fieldID);
    std::map<uint64_t, std::pair<bool, std::string>> attributeMappingInfosOfSystemFields() const;
    void setAttributeMappingNeedExportForSystemField(bool needExport, uint64_t fieldID);
    void setAttributeMappingNameForSystemField(const std::optional<std::string>& name,
                                               uint64_t fieldID);

    // ---- Feature classes, bulk edit and sharing ----

    uint64_t lastPickedCategoryID() const;
    void setLastPickedCategoryID(uint64_t categoryID);
    uint64_t lastPickedFeatureClassID() const;
    void setLastPickedFeatureClassID(uint64_t featureClassID);
    bool featureClassApplyOpt_bindAsAssociated() const;
    void setFeatureClassApplyOpt_bindAsAssociated(bool bind);
    bool featureClassApplyOpt_removeExistingTags() const;
    void setFeatureClassApplyOpt_removeExistingTags(bool remove);
    bool featureClassApplyOpt_applyTitle() const;
    void setFeatureClassApplyOpt_applyTitle(bool apply);
    uint64_t workingFolderID() const;
    void setWorkingFolderID(uint64_t folderID);
    bool wirelessTransmissionSyncWithGUID() const;
    void setWirelessTransmissionSyncWithGUID(bool sync);
    bool neverAlertForSyncWithGUID() const;
    void setNeverAlertForSyncWithGUID(bool never);
    // Archived peer identifier; the setter synchronizes at once.
    std::optional<std::string> reusableLocalPeerID() const;
    void setReusableLocalPeerID(const std::optional<std::string>& peerID);
    // nil unless the stored array holds only texts.
    std::optional<std::vector<std::string>> mailShareAddresses() const;
    void setMailShareAddresses(const std::optional<std::vector<std::string>>& addresses);
    TRBulkEditPropertySetting bulkEditPropertySetting() const;
    void setBulkEditPropertySetting(const TRBulkEditPropertySetting& setting);
    std::optional<std::vector<TRBulkEditPropertySetting>> bulkEditPropertySettingHistories() const;
    void addBulkEditPropertySettingToHistories(const TRBulkEditPropertySetting& setting);
    void removeBulkEditPropertySettingFromHistoriesAtIndex(uint64_t index);

private:
    TRSettingsDAO();

    // The ladder of defaults on "PK_SETTING_VERSION"; answers whether a rung ran.
    bool runDefaultsLadder();
    void recordLaunch(bool ladderRan);

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // Typed access by kind; a missing or wrongly typed value is the zero value.
    static bool flagForKey(const std::string& key);
    static void setFlagForKey(bool value, const std::string& key);
    static int64_t integerForKey(const std::string& key);
    static void setIntegerForKey(int64_t value, const std::string& key);
    static double doubleForKey(const std::string& key);
    static void setDoubleForKey(double value, const std::string& key);
    static float floatForKey(const std::string& key);
    static void setFloatForKey(float value, const std::string& key);
    static std::optional<std::string> textForKey(const std::string& key);
    static void setTextForKey(const std::optional<std::string>& value, const std::string& key);
    static bool yesNoFlagForKey(const std::string& key);
    static void setYesNoFlagForKey(bool value, const std::string& key);
    static std::optional<double> dateForKey(const std::string& key);
    static void setDateForKey(std::optional<double> value, const std::string& key);
    static KSColor packedColorForKey(const std::string& key);
    static void setPackedColorForKey(KSColor color, const std::string& key);
    static void removeKey(const std::string& key);

    std::atomic<int8_t> speedFormat_fast_{0};
    std::atomic<int8_t> altitudeFormat_fast_{0};
    std::atomic<int8_t> distanceFormat_fast_{0};
    std::atomic<int8_t> areaFormat_fast_{0};
    std::atomic<int8_t> latlngFormat_fast_{0};
    std::atomic<double> gpsTrackMinDistanceToRecord_fast_{0};
    std::atomic<double> gpsTrackMinTimeToRecord_fast_{0};
    std::atomic<uint32_t> maxSearchSuggestionCount_fast_{0};
    std::atomic<int64_t> lastUseRegion_fast_{0};
    // A caller's flag, kept in memory only; not owned.
    bool* currentSettingXMLIsImportedByUser_ = nullptr;
    bool didRunLadderRung_ = false;

    friend struct TRSettingsLadderRung;
};
