#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/image/TRImage.h"

class TRUserImage;

// One built-in icon: its id, the URL it is published under (compared
// exactly), the PNG's path in the bundle and its hot spot, y measured from
// the bottom edge.
struct TRBundleIconData {
    uint64_t iconID = 0;
    std::string referenceURL;
    std::string resourcePath;
    float hotspotX = 0.5f;
    float hotspotY = 0.5f;
    TRImageHotspotUnit hotspotXUnit = TRImageHotspotUnitFraction;
    TRImageHotspotUnit hotspotYUnit = TRImageHotspotUnitFraction;
};

// The read-only catalogue of the 170 icons carried in the bundle: the three
// default markers (300-302) and the standard KML icon set (1-167). Their ids
// lie below the store's first image id, so an icon id names a built-in icon
// exactly when a row has it. No state beyond the constant tables: any
// thread may ask.
class TRBundleResourceDAO {
public:
    static TRBundleResourceDAO& sharedDAO();

    // The bundle's path of a resource path (with its sub-folder); nil when
    // the bundle lacks the file.
    static std::optional<std::string> bundleImagePathFromResourcePath(const std::string& path);

    // The row of an id (standard table first, then the markers); none for
    // an id without a row.
    const TRBundleIconData* pBundleIconDataOfID(uint64_t iconID) const;
    // The id of the first row whose reference URL equals the text, 0 for
    // nil, empty or unknown texts.
    uint64_t bundleImageIDOfURL(const std::optional<std::string>& url) const;
    std::optional<std::string> bundleImagePathOfID(uint64_t iconID) const;
    // A new record of type 1 with the row's hot spot, link and file type and
    // its picture read from the bundle (none when the file is missing); nil
    // for an id without a row.
    std::shared_ptr<TRUserImage> bundleImageOfID(uint64_t iconID) const;
    // All 170 records, markers 300, 301, 302 first, then 1 to 167, each not
    // processed; pictures are read only when asked.
    std::vector<std::shared_ptr<TRUserImage>> allBundleImagesWithLoadData(bool loadData) const;

    // The two tables in their order: 3 default markers, 167 standard icons.
    const std::vector<TRBundleIconData>& defaultMarkerTable() const { return markers_; }
    const std::vector<TRBundleIconData>& standardTable() const { return standard_; }

private:
    TRBundleResourceDAO();

    std::shared_ptr<TRUserImage> imageOfRow(const TRBundleIconData& row, bool loadData) const;

    std::vector<TRBundleIconData> markers_;
    std::vector<TRBundleIconData> standard_;
};
