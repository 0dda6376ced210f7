#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TRItem;

// The row ids of the detail screen. One id space names the information rows
// (section 5), the parameter rows (section 11), the class-relation rows
// (section 14) and the step rows of a direction route. The numbers are fixed;
// 1-3, 39, 42 and anything above 102 are never produced.
enum TRDetailCellID : int64_t {
    TRDetailCellIDLatitude = 4,
    TRDetailCellIDLongitude = 5,
    TRDetailCellIDUTM = 6,
    TRDetailCellIDMGRS = 7,
    TRDetailCellIDPlusCode = 8,
    TRDetailCellIDCoordinateType = 9,
    TRDetailCellIDRegionCoordinateType = 10,
    TRDetailCellIDFromCurrentPosition = 11,
    TRDetailCellIDWeather = 12,
    TRDetailCellIDFinishedDistance = 13,
    TRDetailCellIDLeftDistance = 14,
    TRDetailCellIDLeftDuration = 15,
    TRDetailCellIDTimestamp = 16,
    TRDetailCellIDTimeZone = 17,
    TRDetailCellIDAllowSelection = 18,
    TRDetailCellIDNeatCallout = 19,
    TRDetailCellIDTransitHeadway = 20,
    TRDetailCellIDTransitVehicleName = 21,
    TRDetailCellIDTransitLineAgency = 22,
    TRDetailCellIDAltitude = 23,
    TRDetailCellIDSpeed = 24,
    TRDetailCellIDHorizontalAccuracy = 25,
    TRDetailCellIDVerticalAccuracy = 26,
    TRDetailCellIDDistance = 27,
    TRDetailCellIDDistance2D = 28,
    TRDetailCellIDKeyPointCount = 29,
    TRDetailCellIDMinAltitude = 30,
    TRDetailCellIDMaxAltitude = 31,
    TRDetailCellIDTotalClimbUp = 32,
    TRDetailCellIDTotalClimbDown = 33,
    TRDetailCellIDStartTime = 34,
    TRDetailCellIDDuration = 35,
    TRDetailCellIDMaxSpeed = 36,
    TRDetailCellIDAvgSpeed = 37,
    TRDetailCellIDCalorie = 38,
    TRDetailCellIDDirectionDriveMode = 40,
    TRDetailCellIDDirectionStep = 41,
    TRDetailCellIDArea = 43,
    TRDetailCellIDPerimeter = 44,
    TRDetailCellIDRegionSize = 45,
    TRDetailCellIDRegionNorth = 46,
    TRDetailCellIDRegionEast = 47,
    TRDetailCellIDRegionWest = 48,
    TRDetailCellIDRegionSouth = 49,
    TRDetailCellIDCenterLatitude = 50,
    TRDetailCellIDCenterLongitude = 51,
    TRDetailCellIDRadiusNorth = 52,
    TRDetailCellIDRadiusWest = 53,
    TRDetailCellIDRadius = 54,
    TRDetailCellIDTiledMapType = 55,
    TRDetailCellIDTiledMapOffsetX = 56,
    TRDetailCellIDTiledMapOffsetY = 57,
    TRDetailCellIDTiledMapScale = 58,
    TRDetailCellIDTiledMapZOrder = 59,
    TRDetailCellIDShapeZOrder = 60,
    TRDetailCellIDVisibleTileZooms = 61,
    TRDetailCellIDTiledMapMinZoom = 62,
    TRDetailCellIDTiledMapMaxZoom = 63,
    TRDetailCellIDZoomDelta = 64,
    TRDetailCellIDMapProjection = 65,
    TRDetailCellIDShapeBounds = 66,
    TRDetailCellIDShowFromNearbyLevels = 67,
    TRDetailCellIDOfflineMode = 68,
    TRDetailCellIDValidDuration = 69,
    TRDetailCellIDFileSize = 70,
    TRDetailCellIDCacheSize = 71,
    TRDetailCellIDURL = 72,
    TRDetailCellIDInvertY = 73,
    TRDetailCellIDServerParts = 74,
    TRDetailCellIDJavaScript = 75,
    TRDetailCellIDLuaScript = 76,
    TRDetailCellIDRequestReferer = 77,
    TRDetailCellIDAuthUserName = 78,
    TRDetailCellIDAuthPassword = 79,
    TRDetailCellIDDownloadStatus = 80,
    TRDetailCellIDDownloadLevels = 81,
    TRDetailCellIDDisplayLevels = 82,
    TRDetailCellIDTextCoordinateType = 83,
    TRDetailCellIDTextTargetLatitude = 84,
    TRDetailCellIDTextTargetLongitude = 85,
    TRDetailCellIDTextBounding = 86,
    TRDetailCellIDDownloadedLength = 87,
    TRDetailCellIDDownloadProgress = 88,
    TRDetailCellIDDownloadFailedRate = 89,
    TRDetailCellIDPreferType = 90,
    // The class-relation rows of a feature class (section 14).
    TRDetailCellIDPropertyMerge = 91,
    TRDetailCellIDBuildLink = 92,
    TRDetailCellIDClearLinks = 93,
    TRDetailCellIDLayerGeometryType = 94,
    TRDetailCellIDLayerMinZoom = 95,
    TRDetailCellIDLayerMaxZoom = 96,
    TRDetailCellIDLayerZOrder = 97,
    TRDetailCellIDData = 98,
    // The parameter rows (section 11) besides 18 and 19.
    TRDetailCellIDShowOnMap = 99,
    TRDetailCellIDIndicator = 100,
    TRDetailCellIDReminder = 101,
    TRDetailCellIDWorkingFolder = 102,
};

// The string-table key of a row's title; none for ids whose row carries its
// own title (20-22), has a cell of its own (41, 91-93, 99-102) or lies
// outside the catalogue. 55 and 69 depend on the item's class: an offline
// tiled map (downloaded ones included) and an image overlay.
std::optional<std::string> TRDetailTitleKeyForCellID(int64_t cellID, const TRItem* item);
// The localised title of that key (empty default), or none.
std::optional<std::string> TRDetailTitleStringForCellID(int64_t cellID, const TRItem* item);
// Whether the row of the id offers copying of its value.
bool TRDetailSupportValueCopyForCellID(int64_t cellID);
