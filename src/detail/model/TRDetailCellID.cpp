/*
 * Maps a detail row's id to its title and to whether its value can be copied. A title lookup first
 * settles the two ids whose wording depends on the item's class, then scans a constant table, and
 * the localising function runs that same lookup before asking the main bundle for the text. The
 * copy rule is a separate list of id ranges that does not consult the table, so a new row id has
 * to be considered in both places. Nothing here keeps state.
 */
#include "detail/model/TRDetailCellID.h"

#include <array>
#include <utility>

#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Bundle.h"

namespace {

// Title keys of the rows with one fixed key; 55 and 69 are decided by class.
constexpr std::array<std::pair<int64_t, const char*>, 86> kDetailCellTitleKeys = {{
    {4, "Detail_Title_Latitude"},
    {5, "Detail_Title_Longitude"},
    {6, "AssistCType_UTM_TT"},
    {7, "AssistCType_MGRS_TT"},
    {8, "AssistCType_PlusCode_TT"},
    {9, "Detail_Title_CoordsType"},
    {10, "Detail_Title_TiledMap_RegionCoordinateType"},
    {11, "Detail_Title_From_CurPos"},
    {12, "Detail_Title_Weather"},
    {13, "Detail_Title_Finished_Distance"},
    {14, "Detail_Title_Left_Distance"},
    {15, "Detail_Title_Left_Duration"},
    {16, "Detail_Title_Timestamp"},
    {17, "Detail_Title_TimeZone"},
    {18, "Detail_Title_AllowSelection"},
    {19, "FeatureClass_StyleTT_NeatCallout"},
    {23, "Detail_Title_Altitude"},
    {24, "Detail_Title_Speed"},
    {25, "Detail_Title_HorizontalAccuracy"},
    {26, "Detail_Title_VerticalAccuracy"},
    {27, "Detail_Title_Distance"},
    {28, "Detail_Title_Distance2D"},
    {29, "Detail_Title_KeyPointCount"},
    {30, "Detail_Title_MinAltitude"},
    {31, "Detail_Title_MaxAltitude"},
    {32, "Detail_Title_TotalClimbUp"},
    {33, "Detail_Title_TotalClimbDown"},
    {34, "Detail_Title_StartTime"},
    {35, "Detail_Title_Duration"},
    {36, "Detail_Title_MaxSpeed"},
    {37, "Detail_Title_AvgSpeed"},
    {38, "Detail_Title_Calorie"},
    {40, "Detail_Title_DirectionDriveMode"},
    {43, "Detail_Title_Area"},
    {44, "Detail_Title_Perimeter"},
    {45, "Detail_Title_RegionSize"},
    {46, "Detail_Title_RegionN"},
    {47, "Detail_Title_RegionE"},
    {48, "Detail_Title_RegionW"},
    {49, "Detail_Title_RegionS"},
    {50, "Detail_Title_CenterLatitude"},
    {51, "Detail_Title_CenterLongitude"},
    {52, "Detail_Title_RegionRadiusNorth"},
    {53, "Detail_Title_RegionRadiusWest"},
    {54, "Detail_Title_Radius"},
    {56, "Detail_Title_TiledMap_OffsetX"},
    {57, "Detail_Title_TiledMap_OffsetY"},
    {58, "Detail_Title_TiledMap_Scale"},
    {59, "Detail_Title_TiledMap_ZOrder"},
    {60, "Detail_Title_Shape_ZOrder"},
    {61, "Detail_Title_TiledMap_VisibleTileZooms"},
    {62, "Detail_Title_TiledMap_MinZoom"},
    {63, "Detail_Title_TiledMap_MaxZoom"},
    {64, "Detail_Title_TiledMap_ZoomDelta"},
    {65, "Detail_Title_TiledMap_MapProjection"},
    {66, "Detail_Title_TiledMap_ShapeBounds"},
    {67, "Detail_Title_TiledMap_ShowFromNearbyLevels"},
    {68, "Detail_Title_TiledMap_OfflineMode"},
    {70, "Detail_Title_TiledMap_FileSize"},
    {71, "Detail_Title_TiledMap_CacheSize"},
    {72, "Detail_Title_TiledMap_URL"},
    {73, "Detail_Title_TiledMap_InvertY"},
    {74, "Detail_Title_TiledMap_ServerParts"},
    {75, "Detail_Title_TiledMap_JavaScripts"},
    {76, "Detail_Title_TiledMap_LuaScripts"},
    {77, "Detail_Title_TiledMap_RequestReferer"},
    {78, "Detail_Title_TiledMap_AuthUserName"},
    {79, "Detail_Title_TiledMap_AuthPassword"},
    {80, "Detail_Title_TiledMap_DownloadStatus"},
    {81, "Detail_Title_TiledMap_DownloadLevels"},
    {82, "Detail_Title_TiledMap_DisplayLevels"},
    {83, "Detail_Title_CoordsType"},
    {84, "Detail_Title_Text_TargetLat"},
    {85, "Detail_Title_Text_TargetLng"},
    {86, "Detail_Title_Text_Bounding"},
    {87, "Detail_Title_TiledMap_DownloadedLength"},
    {88, "Detail_Title_TiledMap_DownloadProgress"},
    {89, "Detail_Title_TiledMap_DownloadFailedRate"},
    {90, "FeatureClass_PreferType_TT"},
    {94, "Detail_Edit_GISLayer_GeoType_TT"},
    {95, "Detail_Edit_GISLayer_MinZoom_TT"},
    {96, "Detail_Edit_GISLayer_MaxZoom_TT"},
    {97, "Detail_Edit_GISLayer_ZOrder_TT"},
    {98, "Data"},
    {55, nullptr},
    {69, nullptr},
}};

} // namespace

// The item matters only for ids 55 and 69. It may be null: dynamic_cast on a null pointer gives
// null, so those two ids then take their general key.
std::optional<std::string> TRDetailTitleKeyForCellID(int64_t cellID, const TRItem* item) {
    // This has to come before the table scan, because the table holds only a null key for 55 and
    // the scan would end with no title.
    if (cellID == TRDetailCellIDTiledMapType) {
        // A downloaded map is an offline map, so it reads as a file format.
        if (dynamic_cast<const TRMapOfflineTiledMap*>(item))
            return std::string("Detail_Title_TiledMap_FormatType");
        return std::string("Detail_Title_TiledMap_Type");
    }
    // Same arrangement as for 55: an image overlay has its own wording for 69, and every other
    // item, or none, gets the tiled map wording.
    if (cellID == TRDetailCellIDValidDuration) {
        if (dynamic_cast<const TRMapImageOverlay*>(item))
            return std::string("Detail_Edit_TiledMap_Image_ValidDuration_TT");
        return std::string("Detail_Title_TiledMap_ValidDuration");
    }
    // A linear scan, so the order of the entries is free and 55 and 69 can sit at the end. The
    // declared array size must keep up with the list: too small does not compile, too large leaves
    // trailing entries with id 0 and a null key.
    for (const auto& [id, key] : kDetailCellTitleKeys) {
        // The null test keeps a placeholder entry from reaching the std::string constructor, which
        // must not be given a null pointer. Id 24 yields Detail_Title_Speed, while 41 matches
        // nothing and falls through to no key.
        if (id == cellID && key)
            return std::string(key);
    }
    return std::nullopt;
}

// Keeps "no title" apart from an empty title: an id without a key returns nullopt and the bundle
// is not asked at all.
std::optional<std::string> TRDetailTitleStringForCellID(int64_t cellID, const TRItem* item) {
    auto key = TRDetailTitleKeyForCellID(cellID, item);
    if (!key)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(*key, "", "");
}

// Decides by id alone, whatever the item or the row's current value. The ranges are inclusive, and
// the gaps are deliberate parts of the rule: 60 and 62 can be copied but 61 between them cannot,
// and 94 and 98 fall just outside the range 95 to 97.
bool TRDetailSupportValueCopyForCellID(int64_t id) {
    return (id >= 4 && id <= 8) || id == 11 || (id >= 13 && id <= 17) || (id >= 20 && id <= 39) ||
           (id >= 43 && id <= 54) || (id >= 56 && id <= 60) || id == 62 || id == 63 || id == 72 ||
           id == 74 || (id >= 77 && id <= 79) || id == 84 || id == 85 || (id >= 95 && id <= 97);
}
