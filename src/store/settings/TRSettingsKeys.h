/*
 * Gives names to the texts under which settings are kept in user defaults, grouped by area of the
 * app. The settings accessors pass these constants to typed helpers, and a getter and its setter
 * meet on one entry by using the same constant. A key says nothing about the type or fallback of
 * its value; those are decided by the accessor. Most hold one plain value, but some name an array
 * or a dictionary, and kDirectionRouteDefaultColor is only the start of several keys. Being
 * inline, the constants can be included by many source files without clashing definitions.
 */
#pragma once

// The user-defaults keys of the settings. They are a stored format: an
// installation keeps its settings under them from run to run, so the texts
// never change (trailing blank and odd spellings included).
namespace TRSettingsKeys {

// Life cycle
inline constexpr const char* kSettingVersion = "PK_SETTING_VERSION";
inline constexpr const char* kAppRunCount = "PK_APP_RUNCOUNT";
inline constexpr const char* kAppFirstRunVersion = "PK_APP_1ST_RUN_VER";
inline constexpr const char* kAppFirstRunTime = "PK_APP_1ST_RUN_TIME";
inline constexpr const char* kAppLastRunVersion = "PK_APP_LAST_RUNVER";
inline constexpr const char* kAppLastRunTime = "PK_APP_LAST_RUNTIME";
// Close in spelling to PK_APP_1ST_RUN_TIME above, but a separate entry; the two must not be
// merged.
inline constexpr const char* kAppFirstRunTimeOfLastVersion = "PK_APP_1ST_RUN_LAST_VER_TIME";
inline constexpr const char* kAppLastVersionCount = "PK_APP_LASTVER_COUNT";
inline constexpr const char* kNextTimeRateTheApp = "PK_NEXT_TIME_RATE_THE_APP";
inline constexpr const char* kDisableAskUpdate = "PK_DISABLE_ASK_UPDATE";
inline constexpr const char* kStartupRepair = "PK_STARTUP_REPAIR";
inline constexpr const char* kStartupContinuouslyFailedTimes =
    "PK_STARTUP_CONTINUOUSLY_FAILED_TIMES";
inline constexpr const char* kCustomConfig = "PK_CUSTOM_CONFIG";

// Map, region and search
inline constexpr const char* kMapType = "PK_MAPTYPE";
inline constexpr const char* kSystemMapOption = "PK_SYSTEM_MAP_OPTION";
inline constexpr const char* kAlertedSystemMapOptionLimited = "PK_ALERTED_SYSTEM_MAP_OPTION_LIMITED";
// The region takes four entries, centre and span for each axis. The texts differ in a single
// letter, C for the centre and S for the span, so they are easy to mix up.
inline constexpr const char* kMapRegionCenterLatitude = "PK_MAPRCLAT";
inline constexpr const char* kMapRegionCenterLongitude = "PK_MAPRCLNG";
inline constexpr const char* kMapRegionSpanLatitude = "PK_MAPRSLAT";
inline constexpr const char* kMapRegionSpanLongitude = "PK_MAPRSLNG";
// Belongs to the saved region above; the coordinate type of the map has its own entry in the next
// line.
inline constexpr const char* kMapRegionCoordinateType = "PK_MAPRCTYPE";
inline constexpr const char* kMapCoordinateType = "PK_MAP_COORD_TYPE";
inline constexpr const char* kLastMapProjectionID = "PK_LAST_MAP_PROJECTION_ID";
inline constexpr const char* kSystemMapProjectionID = "PK_SYSTEM_MAP_PROJECTION_ID";
// The plus sign is part of the text.
inline constexpr const char* kEnableEPSG4326GCJ02 = "PK_ENABLE_EPSG4326+GCJ02";
// Spelled ALBUMN in the store; the constant has the usual spelling, so search for the text and not
// the name when inspecting saved settings.
inline constexpr const char* kAlbumCoordinateType = "PK_ALBUMN_COORDINATE_TYPE";
inline constexpr const char* kAssistCoordinateType = "PK_ASSIST_COORDINATE_TYPE";
inline constexpr const char* kNeverAlertChinaMapCoordinateType = "PK_NEVER_ALERT_CHINA_MAP_CTYPE";
inline constexpr const char* kDetectUseRegionType = "PK_DETECT_USE_REGION_TYPE";
inline constexpr const char* kLastDetectUseRegion = "PK_LAST_DETECT_USE_REGION";
inline constexpr const char* kGeoSearchAPI = "PK_GEO_SEARCH_API";
inline constexpr const char* kGeoSearchGoogleAPIKey = "PK_GEO_SEARCH_GOOGLE_API_KEY";
// The vCard file that stands in for the address book; empty: no contacts.
inline constexpr const char* kContactsFilePath = "PK_CONTACTS_FILE_PATH";
inline constexpr const char* kMaxSearchSuggestionCount = "PK_MAX_SEARCH_SUGGESTION_COUNT";
inline constexpr const char* kSearchRouteAvoid = "PK_SEARCH_ROUTE_AVOID";
inline constexpr const char* kSearchRouteAlternativeResults = "PK_SEARCH_ROUTE_ALTERNATIVE_RESULTS";
inline constexpr const char* kDownloadTiledMapMaxConcurrentCount =
    "PK_DOWNLOAD_TILEDMAP_MAX_CONCURRENT_COUNT";
// The texts of the download entries write TILEDMAP as one word, while the constants separate the
// words by capitals.
inline constexpr const char* kDownloadTiledMapUseWiFiOnly = "PK_DOWNLOAD_TILEDMAP_USE_WIFI_ONLY";
inline constexpr const char* kNeverAlertDownloadMapCopyright =
    "PK_NEVER_ALERT_DOWNLOADMAP_COPYRIGHT";
inline constexpr const char* kDisableAutoMapCacheClearAfterEdit =
    "PK_DISABLE_AUTO_MAP_CACHE_CLEAR_AFTER_EDIT";
inline constexpr const char* kDidDeleteAutoAddedOnlineMapSample =
    "PK_DID_DELETE_AUTOADDED_ONLINE_MAP_SAMPLE";
// This text has OFFLINEMAP in one word, the next one OFFLINE_MAP in two. Making them alike would
// lose one of the saved values.
inline constexpr const char* kOfflineMapFilePath = "PK_OFFLINEMAP_FILEPATH";
inline constexpr const char* kOfflineMapHide = "PK_OFFLINE_MAP_HIDE";

// Units, GPS and directions
inline constexpr const char* kSpeedFormat = "PK_SPEED_FORMAT";
inline constexpr const char* kAltitudeFormat = "PK_ALTITUDE_FORMAT";
inline constexpr const char* kDistanceFormat = "PK_DISTANCE_FORMAT";
inline constexpr const char* kAreaFormat = "PK_AREA_FORMAT";
inline constexpr const char* kLatlngFormat = "PK_LATLNG_FORMAT";
// The stored text is much shorter than the name, so the link between the two is visible only here.
inline constexpr const char* kRealtimeGraphTimeRange = "PK_RT_TRANGE";
// A distance in metres, and the next entry a time in seconds. Both are doubles with an atomic
// copy, like the formats above.
inline constexpr const char* kGpsTrackMinDeltaMeter = "PK_GPS_TRACK_MIN_DELTA_METER";
inline constexpr const char* kGpsTrackMinTimeInterval = "PK_GPS_TRACK_MIN_TIME_INTERVAL";
inline constexpr const char* kGpsActivityType = "PK_GPS_ACTIVITY_TYPE";
inline constexpr const char* kGpsLocatingAccuracy = "PK_GPS_LOCATING_ACCURACY";
inline constexpr const char* kGpsAutoStart = "PK_GPS_AUTO_START";
inline constexpr const char* kGpsAutoResumeTracking = "PK_GPS_AUTO_RESUME_TRACKING";
inline constexpr const char* kGpsAddLastPoint = "PK_GPS_ADD_LAST_POINT";
inline constexpr const char* kGpsStartEditWhenSave = "PK_GPS_START_EDIT_WHEN_SAVE";
// Holds a packed colour. When it reads as "no colour", the getter supplies the default track
// colour instead.
inline constexpr const char* kGpsTrackLineColor = "PK_GPS_TRACK_LINE_COLOR";
inline constexpr const char* kGpsTrackLineWidth = "PK_GPS_TRACK_LINE_WIDTH";
// Values below 0.1 do not last here: reading the setting replaces them with 0.1.
inline constexpr const char* kGpsCurrentPositionAlpha = "PK_GPS_CUR_POS_ALPHA";
inline constexpr const char* kGpsCurrentPositionColorIndex = "PK_GPS_CUR_POS_COLOR_INDEX";
inline constexpr const char* kGpsCurrentPositionSize = "PK_GPS_CUR_POS_SIZE";
inline constexpr const char* kGpsCurrentPositionScaleWithMap = "PK_GPS_CUR_POS_SCALE_WITH_MAP";
inline constexpr const char* kGpsCurrentPositionSimpleMode = "PK_GPS_CUR_POS_SIMPLEMODE";
inline constexpr const char* kNeverAlertGpsBackgroundRunning = "PK_NEVER_ALERT_GPS_BG_RUNNING";
// Followed by the slot digit 0..5.
inline constexpr const char* kDirectionRouteDefaultColor = "PK_DIRECTION_ROUTE_DEFAULT_COLOR";
// A complete key, although it begins like the colour key above; no slot digit follows.
inline constexpr const char* kDirectionRouteDefaultWidth = "PK_DIRECTION_ROUTE_DEFAULT_WIDTH";
inline constexpr const char* kDirectionRouteSpeechLanguage = "PK_DIRECTION_ROUTE_SPEECH_LANGUAGE";
// The blank before the closing quote is part of the key. Trim it and the saved mute flag is no
// longer found.
inline constexpr const char* kMuteDirectionRouteSpeech = "PK_SETKEY_MUTE_DIRECTION_ROUTE_SPEECH ";

// On-map display and editing
inline constexpr const char* kHideOnMapButtons = "PK_HIDE_ONMAPBTN";
inline constexpr const char* kAllowShowAddWaypointButton = "PK_ALLOW_SHOW_ADDWPBTN";
inline constexpr const char* kShowDashboard = "PK_SHOW_DASHBOARD";
inline constexpr const char* kDashboardHasAltitude = "PK_DASHBOARD_HAS_ALTITUDE";
// Read and written as a double, while the position in the next entry is an integer.
inline constexpr const char* kOnMapInfoPanelWidthPercent = "PK_ONMAP_INFOPANEL_WIDTH_PERCENT";
inline constexpr const char* kOnMapInfoPanelLayPosition = "PK_ONMAP_INFOPANEL_LAY_POSITION";
inline constexpr const char* kDisallowRotateAndTiltMapByGesture =
    "PK_DISALLOW_ROTATE_AND_TILT_MAP_BY_GESTURE";
// Holds the opposite of what the accessor returns: true hides the zoom buttons. Code that reads
// the entry directly must invert it.
inline constexpr const char* kMapHideZoomButton = "PK_MAP_HIDE_ZOOM_BUTTON";
inline constexpr const char* kShowMapZoomLevel = "PK_SHOW_MAP_ZOOM_LEVEL";
inline constexpr const char* kShowMapCenterIndicator = "PK_SHOW_MAP_CENTER_INDICATOR";
inline constexpr const char* kMapUseLightStatusBar = "PK_MAP_USE_LIGHT_STATUS_BAR";
inline constexpr const char* kMapZoomOutForTripleTap = "PK_MAP_ZOOM_OUT_FOR_TRIPLE_TAP";
inline constexpr const char* kOnMapPickerListMode = "PK_ON_MAP_PICKER_LIST_MODE";
inline constexpr const char* kNeverAlertTooManyItem = "PK_NEVER_ALERT_TOOMANY_ITEM";
inline constexpr const char* kEnableSnapPlaceInEdit = "PK_ENABLE_SNAP_PLACE_IN_EDIT";
// The accessor pair is setTimeWhileAddingPlace to read and setSetTimeWhileAddingPlace to write.
inline constexpr const char* kSetTimeWhileAddingPlace = "PK_SET_TIME_WHILE_ADDING_PLACE";
// 0 stands for no default icon. Reading the setting may reset it to 0 when the icon can no longer
// be found.
inline constexpr const char* kPlacemarkDefaultIconID = "PK_PLACEMARK_DEFAULT_ICONID";
// Written as a double and read as a float, as is the minimum below.
inline constexpr const char* kMaxIconScale = "PK_MAX_ICON_SCALE";
inline constexpr const char* kMinIconScale = "PK_MIN_ICON_SCALE";
// An array of item ids in which the position is the menu slot and 0 marks a free one. Entries are
// therefore zeroed, not removed.
inline constexpr const char* kCustomEditMenuItemIDs = "PK_CUSTOM_EDIT_MENU_ITEMIDS";
// Differs from the current key only in its first letter, OK instead of PK. Changing that letter
// would make both names point to the same entry.
inline constexpr const char* kOldCustomEditMenuItemIDs = "OK_CUSTOM_EDIT_MENU_ITEMIDS";
// An array of hex colour texts with the latest addition first. The SETKEY part of the text is not
// in the name.
inline constexpr const char* kRecentUsedColors = "PK_SETKEY_RECENT_USED_COLORS";
inline constexpr const char* kScreenAlwaysOn = "PK_SCREEN_ALWAYS_ON";
// The stored text reads KEYBOATD; with the spelling altered, the saved choice would be ignored.
inline constexpr const char* kExternalKeyboardShortcut = "PK_EXTERNAL_KEYBOATD_SHORTCUT";

// Markup and photos
inline constexpr const char* kMarkupLineStrokeColor = "PK_MARKUP_LINE_STROKE_COLOR";
inline constexpr const char* kMarkupLineStrokeWidth = "PK_MARKUP_LINE_STROKE_WIDTH";
inline constexpr const char* kMarkupLineAlpha = "PK_MARKUP_LINE_ALPHA";
inline constexpr const char* kMarkupLineLabelSize = "PK_MARKUP_LINE_LABEL_SIZE";
inline constexpr const char* kMarkupAreaStrokeColor = "PK_MARKUP_AREA_STROKE_COLOR";
inline constexpr const char* kMarkupAreaStrokeWidth = "PK_MARKUP_AREA_STROKE_WIDTH";
inline constexpr const char* kMarkupAreaFillColor = "PK_MARKUP_AREA_FILL_COLOR";
inline constexpr const char* kMarkupAreaAlpha = "PK_MARKUP_AREA_ALPHA";
inline constexpr const char* kMarkupTextColor = "PK_MARKUP_TEXT_COLOR";
inline constexpr const char* kMarkupTextBoxColor = "PK_MARKUP_TEXT_BOX_COLOR";
inline constexpr const char* kMarkupTextAlpha = "PK_MARKUP_TEXT_ALPHA";
inline constexpr const char* kMarkupTextSize = "PK_MARKUP_TEXT_SIZE";
inline constexpr const char* kMarkupHandDrawColor = "PK_MARKUP_HANDDRAW_COLOR";
inline constexpr const char* kMarkupHandDrawWidth = "PK_MARKUP_HANDDRAW_WIDTH";
inline constexpr const char* kPhotoQuality = "PK_PHOTO_QUALITY";
// Starts with SETKEY_ and lacks the PK_ prefix, so a search for saved settings by that prefix
// misses it.
inline constexpr const char* kPhotoSelectWhenDropToMap = "SETKEY_PHOTO_SELECT_WHEN_DROP_TO_MAP";
inline constexpr const char* kPhotoMapAlbumLocalID = "PK_PHOTO_MAP_ALBUM_LOCAL_ID";
inline constexpr const char* kPhotoMapAlbumName = "PK_PHOTO_MAP_ALBUM_NAME";

// Import
inline constexpr const char* kImportCoordinateType = "PK_IMPORT_COORDS_TYPE";
inline constexpr const char* kImportStringEncoding = "PK_IMPORT_STRING_ENCODING";
inline constexpr const char* kImportPlacemarkIconID = "PK_IMPORT_PLACEMARK_ICONID";
inline constexpr const char* kImportSyncWithGUID = "PK_IMPORT_SYNC_WITH_GUID";
inline constexpr const char* kImportIconReplaceExist = "PK_IMPORT_ICON_REPLACE_EXIST";
inline constexpr const char* kImportRemoveOriginalFile = "PK_IMPORT_REMOVE_ORIGINAL_FILE";
inline constexpr const char* kImportCSVAsType = "PK_IMPORT_CSV_AS_TYPE";
// The CAD format and Unicode escape settings exist once for import and once for export; take care
// to pick the key of the right direction.
inline constexpr const char* kImportCADCustomPropertiesFormat =
    "PK_IMPORT_CAD_CUSTOM_PROPERTIES_FORMAT";
inline constexpr const char* kImportCADCustomPropertiesUnicodeEscape =
    "PK_IMPORT_CAD_CUSTOM_PROPERTIES_UNICODE_ESCAPE";
inline constexpr const char* kImportGMLSwapCoordinatesMode = "PK_IMPORT_GML_SWAP_COORDINATES_MODE";
inline constexpr const char* kImportCRS = "PK_IMPORT_CRS";
inline constexpr const char* kImportCalibrationPointsData = "PK_IMPORT_CALIBRATION_POINTS_DATA";

// Export
inline constexpr const char* kExportCoordinateType = "PK_EXPORT_COORDS_TYPE";
inline constexpr const char* kExportFileType = "PK_EXPORT_FILE_TYPE";
inline constexpr const char* kExportWithUTCTimeZone = "PK_EXPORT_WITH_UTC_TIME_ZONE";
inline constexpr const char* kExportSeparatePlaceLonLatColumn =
    "PK_EXPORT_SEPARATE_PLACE_LON_LAT_COLUMN";
inline constexpr const char* kExportKMLKMZTrackPathWithTime =
    "PK_EXPORT_KML_KMZ_TRACKPATH_WITH_TIME";
inline constexpr const char* kExportKMZWithImageMetadata = "PK_EXPORT_KMZ_WITH_IMAGE_METADATA";
inline constexpr const char* kExportKMZReduceImageSize = "PK_EXPORT_KMZ_REDUCE_IMAGE_SIZE";
inline constexpr const char* kExportImageMaxDisplaySize = "PK_EXPORT_IMAGE_MAX_DISPLAY_SIZE";
inline constexpr const char* kExportImageLimitSize = "PK_EXPORT_IMAGE_LIMIT_SIZE";
// The text ends in QUALITYE, and that last letter is needed to find the saved value.
inline constexpr const char* kExportImageCompressionQuality =
    "PK_EXPORT_IMAGE_COMPRESSION_QUALITYE";
inline constexpr const char* kExportUseInternalFileNaming = "PK_EXPORT_USE_INTERNAL_FILE_NAMING";
inline constexpr const char* kExportImageAllowHEIC = "PK_EXPORT_IMAGE_ALLOW_HEIC";
inline constexpr const char* kExportAddEXIFInfoBannerToPhoto =
    "PK_EXPORT_ADD_EXIF_INFO_BANNER_TO_PHOTO";
inline constexpr const char* kExportWithGUID = "PK_EXPORT_WITH_GUID";
inline constexpr const char* kExportWithNotes = "PK_EXPORT_WITH_NOTES";
inline constexpr const char* kExportWithTags = "PK_EXPORT_WITH_TAGS";
inline constexpr const char* kExportWithCustomProperties = "PK_EXPORT_WITH_CUSTOM_PROPERTIES";
// Description and extended data have an entry each, so custom properties can be sent to either,
// both or neither.
inline constexpr const char* kExportCustomPropertiesToDescription =
    "PK_EXPORT_CUSTOM_PROPERTIES_TO_DESCRIPTION";
inline constexpr const char* kExportCustomPropertiesToExtendedData =
    "PK_EXPORT_CUSTOM_PROPERTIES_TO_EXTENDEDDATA";
// Only the word EVALUATED sets this text apart from the one above; the two are independent
// switches.
inline constexpr const char* kExportEvaluatedCustomPropertiesToExtendedData =
    "PK_EXPORT_EVALUATED_CUSTOM_PROPERTIES_TO_EXTENDEDDATA";
inline constexpr const char* kExportMakeArchive = "PK_EXPORT_MAKE_ARCHIVE";
inline constexpr const char* kExportTextOverlay = "PK_EXPORT_TEXTOVERLAY";
inline constexpr const char* kExportTextEncoding = "PK_EXPORT_TEXT_ENCODING";
inline constexpr const char* kExportCADReferenceFile = "PK_EXPORT_CAD_REFERENCE_FILE";
inline constexpr const char* kExportCADCustomPropertiesAppName =
    "PK_EXPORT_CAD_CUSTOM_PROPERTIES_APP_NAME";
inline constexpr const char* kExportCADCustomPropertiesFormat =
    "PK_EXPORT_CAD_CUSTOM_PROPERTIES_FORMAT";
inline constexpr const char* kExportCADCustomPropertiesUnicodeEscape =
    "PK_EXPORT_CAD_CUSTOM_PROPERTIES_UNICODE_ESCAPE";
inline constexpr const char* kExportGMLFormatType = "PK_EXPORT_GML_FORMAT_TYPE";
inline constexpr const char* kExportCRS = "PK_EXPORT_CRS";
inline constexpr const char* kExportDefaultLayerName = "PK_EXPORT_DEFAULT_LAYER_NAME";
inline constexpr const char* kExportSystemAttributeToFields =
    "PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS";

// Feature classes, bulk edit and sharing
inline constexpr const char* kLastPickedCategoryID = "PK_LAST_PICKED_CATEGORY_ID";
inline constexpr const char* kLastPickedFeatureClassID = "PK_LAST_PICKED_FEATURE_CLASS_ID";
inline constexpr const char* kFSApplyBindAsAssociated = "PK_FSAPPLY_OPT_BIND_AS_ASSOCIATED";
// The text reads REOVE, without the M, and has to stay that way to match what is saved.
inline constexpr const char* kFSApplyRemoveExistingTag = "PK_FSAPPLY_OPT_REOVE_EXISTING_TAG";
inline constexpr const char* kFSApplyApplyTitle = "PK_FSAPPLY_OPT_APPLY_TITLE";
// A dictionary that holds the current bulk-edit values and, under "Histories", the list of earlier
// settings. Replacing it as a whole would drop whichever part the writer did not copy, so the
// accessors read it, change it and write it back.
inline constexpr const char* kBulkSetPropertyValues = "PK_BULK_SET_PROPERTY_VALUES";
inline constexpr const char* kWorkingFolderID = "PK_WORKING_FOLDER_ID";
inline constexpr const char* kWirelessTransmissionSyncWithGUID =
    "PK_WIRELESS_TRANSMISSION_SYNC_WITH_GUID";
// Silences only the alert; whether the transfer syncs by GUID is decided by the entry above.
inline constexpr const char* kNeverAlertSyncWithGUID = "PK_NEVER_ALERT_SYNC_WITH_GUID";
// Holds archived bytes, so the peer id cannot be read from it as text.
inline constexpr const char* kReuseLocalPeerIDArchived = "PK_REUSE_LOCAL_PEER_ID_ARCHIVED";
// An array of texts. A single entry of another type makes the getter return no list at all.
inline constexpr const char* kMailShareAddresses = "PK_MAIL_SHARE_ADDRESSES";

} // namespace TRSettingsKeys
