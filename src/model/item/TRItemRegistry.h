#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "model/item/TRItemClass.h"

// The item types: the values of t_item.type in every item database and
// package.
using TRItemType = uint64_t;
inline constexpr TRItemType TRItemTypeCategory = 1;
inline constexpr TRItemType TRItemTypePlacemark = 2;
inline constexpr TRItemType TRItemTypePolyline = 3;
inline constexpr TRItemType TRItemTypePolygon = 4;
inline constexpr TRItemType TRItemTypeRegion = 5;
inline constexpr TRItemType TRItemTypeMultiPolyline = 6;
inline constexpr TRItemType TRItemTypeTrackPath = 10;
inline constexpr TRItemType TRItemTypeEllipse = 12;
inline constexpr TRItemType TRItemTypeCircle = 13;
inline constexpr TRItemType TRItemTypeDirectionRoute = 20;
inline constexpr TRItemType TRItemTypeDirectionSegment = 21;
inline constexpr TRItemType TRItemTypeDirectionStep = 22;
inline constexpr TRItemType TRItemTypeImageOverlay = 30;
inline constexpr TRItemType TRItemTypeOfflineTiledMap = 40;
inline constexpr TRItemType TRItemTypeOnlineTiledMap = 41;
inline constexpr TRItemType TRItemTypeMultiLayerTiledMap = 42;
inline constexpr TRItemType TRItemTypeDownloadTiledMap = 50;
inline constexpr TRItemType TRItemTypeTextOverlay = 60;
inline constexpr TRItemType TRItemTypeGISLayer = 70;
inline constexpr TRItemType TRItemTypeScreenshot = 101;
inline constexpr TRItemType TRItemTypeShortcut = 1001;
inline constexpr TRItemType TRItemTypeFeatureClass = 2001;
inline constexpr TRItemType TRItemTypeFeatureClassRule = 2002;
inline constexpr TRItemType TRItemTypeDataItem = 10000;
inline constexpr TRItemType TRItemTypeDataTableItem = 10001;

// Kinds of links between items (t_link.type).
using TRItemLinkType = uint8_t;
inline constexpr TRItemLinkType TRItemLinkTypePhysical = 1;
inline constexpr TRItemLinkType TRItemLinkTypeReference = 2;
inline constexpr TRItemLinkType TRItemLinkTypeSnap = 3;
inline constexpr TRItemLinkType TRItemLinkTypeLogical = 4;

using TRItemTypeSet = std::set<uint64_t>;

// Classes join the registry as they are built: each registers its class
// object under its type id once, at launch or from the registry's own
// start-up list. Ids outside the table and ids already taken are refused
// (logged, NO).
bool TRItemRegisterClassOfType(TRItemType typeID, const TRItemClass& cls);

// The class of a type; null for ids outside the table and for classes not
// registered yet.
const TRItemClass* TRItemClassOfType(TRItemType typeID);
// The first id (ascending) whose class is exactly the class, else the first
// whose class the class descends from; 0 when neither.
TRItemType TRItemTypeOfClass(const TRItemClass& cls);

// The 25 ids of the table.
const TRItemTypeSet& TRAllItemTypes();

// The answers of the table; they are stored formats and so do not wait for
// the classes to be registered.
bool TRItemTypeIsCategory(TRItemType typeID);
const TRItemTypeSet& TRCategoryItemTypes();
// Items that exist only inside another item; every id outside the table but
// 0 counts as one.
bool TRItemTypeIsSubordinate(TRItemType typeID);
const TRItemTypeSet& TRSubordinateItemTypes();
bool TRUserItemTypeSupportShowOnMap(TRItemType typeID);
// The area shapes; every id outside the table but 0 counts as one.
bool TRItemTypeIsAreaShape(TRItemType typeID);
// Categories and GIS layers.
bool TRItemTypeMayHaveSubitems(TRItemType typeID);
const TRItemTypeSet& TRItemTypesMayHaveSubitems();

// The localized name of link types 1-4; nil for other numbers.
std::optional<std::string> TRLocalizedNameOfLinkType(uint64_t linkType);
