#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/xml/KSXMLElementData.h"

class TRImage;
class TRMapItem;
class TRUserDataDAO;
class TRKMLPathPolicy;

// Applies one KML Style element to one item, by the item's class, most
// specific first: polygons (fill colour, fill and outline), then every
// shape (line colour and width), then annotations (icon; for placemarks
// colours, heading, scales and which of icon and label show); other items
// take nothing. Kept here so the item model knows nothing of KML.
//
// folderPath: relative icon hrefs are resolved against it, and only image
// files the path policy allows are read (null: the folder itself is the
// only root); any other href that is no URL is stored as an image without
// data, as a missing file is. A nil style changes nothing. addToDB: images
// (and, for items that have an id, their values) are written to the store.
// imageInfosNeedDownload receives image id -> href of remote icons stored
// without data; existIconIDForHref caches the icon of each href for one
// parse. Both may be null.
void TRKMLSetStylesFromElementDataFolderPathAddToDBUserDataDAOImageInfosNeedDownloadExistIconIDForHref(
    TRMapItem& item, const KSXMLElementDataRef& style, const std::optional<std::string>& folderPath,
    bool addToDB, const std::shared_ptr<TRUserDataDAO>& userDataDAO,
    std::map<uint64_t, std::string>* imageInfosNeedDownload,
    std::map<std::string, uint64_t>* existIconIDForHref, const TRKMLPathPolicy* pathPolicy);

// Reads a KML hotSpot element (x, y, xunits, yunits) into the image.
void TRKMLSetHotspotWithElementData(TRImage& image, const KSXMLElementDataRef& hotSpot);
