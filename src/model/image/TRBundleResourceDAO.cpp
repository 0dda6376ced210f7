/*
 * Builds the tables of built-in icons in code and answers lookups by id or by published URL. The
 * constructor fills both tables once: the standard icons are numbered by their position in the
 * name lists, while the markers carry explicit ids. Lookups return a row or its id, and imageOfRow
 * turns a row into a new image record, reading the picture from the bundle on request. The tables
 * are the only shared state and are not changed after construction.
 */
#include "model/image/TRBundleResourceDAO.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "foundation/image/KSImageCodec.h"
#include "model/item/TRUserImage.h"
#include "platform/Bundle.h"
#include "store/settings/TRAppInfo.h"

namespace {

// The default markers are published on our own web host (the server of
// links.json), the standard icons under the public host of the KML icon
// set, so icon links written by other programs are recognised.
constexpr const char* kMarkerURLPath = "/apps/tervio/marker/";
// Ends in a slash because standardRow appends the group name directly; the folder below ends in
// one for the file name.
constexpr const char* kStandardURLPrefix = "http://maps.google.com/mapfiles/kml/";
constexpr const char* kStandardFolder = "GooglePins/";

// Position fixes the id: makeStandardTable counts from 1 through this list, the paddles and the
// two shape lists. Inserting or moving a name shifts the ids after it, while the ids written out
// in shapesRow and the hot spot lists stay behind. The array size must match the names too, since
// missing entries would be null pointers, from which no string can be built.
constexpr std::array<const char*, 8> kPushpins = {"ylw-pushpin",   "blue-pushpin", "grn-pushpin",
                                                  "ltblu-pushpin", "pink-pushpin", "purple-pushpin",
                                                  "red-pushpin",   "wht-pushpin"};

// Ids 82 to 97: 8 pushpins and 73 paddles come before, so arrow-reverse is 82 and arrow is 83, the
// two that shapesRow gives pixel hot spots.
constexpr std::array<const char*, 16> kShapeMarks = {"arrow-reverse",
                                                     "arrow",
                                                     "track",
                                                     "donut",
                                                     "forbidden",
                                                     "info-i",
                                                     "polygon",
                                                     "open-diamond",
                                                     "square",
                                                     "star",
                                                     "target",
                                                     "triangle",
                                                     "cross-hairs",
                                                     "placemark_square",
                                                     "placemark_circle",
                                                     "shaded_dot"};

// Ids 98 to 167. dining is 98, so man and woman fall on 102 and 103, which shapesRow centres like
// most marks.
constexpr std::array<const char*, 70> kShapeSymbols = {"dining",
                                                       "coffee",
                                                       "bars",
                                                       "snack_bar",
                                                       "man",
                                                       "woman",
                                                       "wheel_chair_accessible",
                                                       "parking_lot",
                                                       "cabs",
                                                       "bus",
                                                       "truck",
                                                       "rail",
                                                       "airports",
                                                       "ferry",
                                                       "heliport",
                                                       "subway",
                                                       "tram",
                                                       "info",
                                                       "info_circle",
                                                       "flag",
                                                       "rainy",
                                                       "water",
                                                       "snowflake_simple",
                                                       "marina",
                                                       "fishing",
                                                       "sailing",
                                                       "swimming",
                                                       "ski",
                                                       "parks",
                                                       "campfire",
                                                       "picnic",
                                                       "campground",
                                                       "ranger_station",
                                                       "toilets",
                                                       "poi",
                                                       "hiker",
                                                       "cycling",
                                                       "motorcycling",
                                                       "horsebackriding",
                                                       "play",
                                                       "golf",
                                                       "trail",
                                                       "shopping",
                                                       "movies",
                                                       "convenience",
                                                       "grocery",
                                                       "arts",
                                                       "homegardenbusiness",
                                                       "electronics",
                                                       "mechanic",
                                                       "gas_stations",
                                                       "realestate",
                                                       "salon",
                                                       "dollar",
                                                       "euro",
                                                       "yen",
                                                       "firedept",
                                                       "hospitals",
                                                       "lodging",
                                                       "phone",
                                                       "caution",
                                                       "earthquake",
                                                       "falling_rocks",
                                                       "post_office",
                                                       "police",
                                                       "sunny",
                                                       "partly_cloudy",
                                                       "volcano",
                                                       "camera",
                                                       "webcam"};

// Symbols whose hot spot lies a tenth of the height above the bottom edge, for example 101,
// snack_bar. The list is consulted only for ids above 97, and before the next one, so an id in
// both would get 0.1.
constexpr std::array<uint64_t, 23> kShapesHotspotY01 = {101, 105, 111, 118, 120, 123, 126, 131,
                                                        132, 134, 135, 136, 137, 139, 143, 148,
                                                        151, 152, 153, 156, 158, 163, 164};
// The same at a fifth of the height, for example 99, coffee.
constexpr std::array<uint64_t, 12> kShapesHotspotY02 = {99,  108, 112, 124, 125, 128,
                                                        129, 144, 155, 161, 166, 167};

// The paddle file names of ids 9-81: letters, numbers, then the coloured
// marks (yellow, red and purple have no blank one).
std::vector<std::string> paddleNames() {
    // 26 letters and 10 numbers give 36 names. Five colours with 5 marks and three with 4 give 37
    // more, 73 in all, which is why the ids run from 9 to 81 and the shapes start at 82.
    std::vector<std::string> names;
    for (char c = 'A'; c <= 'Z'; ++c)
        names.emplace_back(1, c);
    for (int n = 1; n <= 10; ++n)
        names.push_back(std::to_string(n));
    const std::array<const char*, 5> allMarks = {"-blank", "-diamond", "-circle", "-square",
                                                 "-stars"};
    const std::array<std::pair<const char*, bool>, 8> colours = {{{"blu", true},
                                                                  {"grn", true},
                                                                  {"ltblu", true},
                                                                  {"pink", true},
                                                                  {"ylw", false},
                                                                  {"wht", true},
                                                                  {"red", false},
                                                                  {"purple", false}}};
    // Index 0 is the blank mark, so starting at 1 skips it; "-blank" must stay first in allMarks.
    for (const auto& [colour, hasBlank] : colours)
        for (size_t m = hasBlank ? 0 : 1; m < allMarks.size(); ++m)
            names.push_back(std::string(colour) + allMarks[m]);
    return names;
}

// Derives both the URL and the bundle path from one file name. The group appears only in the URL:
// id 9 is published as paddle/A.png below the prefix but lies in the bundle as GooglePins/A.png.
// File names must therefore differ across groups. One unit serves both axes.
TRBundleIconData standardRow(uint64_t iconID, const char* group, const std::string& name, float x,
                             float y, TRImageHotspotUnit unit) {
    std::string file = name + ".png";
    return TRBundleIconData{iconID,
                            std::string(kStandardURLPrefix) + group + "/" + file,
                            kStandardFolder + file,
                            x,
                            y,
                            unit,
                            unit};
}

template <size_t N> bool listed(const std::array<uint64_t, N>& ids, uint64_t iconID) {
    return std::find(ids.begin(), ids.end(), iconID) != ids.end();
}

// Picks the hot spot by id, special cases first: 82 and 83 also satisfy the <= 97 test and must be
// caught before it. Marks 84 to 97 and symbols 102 and 103 are centred. The other symbols sit at
// half the width and at 0.1, 0.2 or 0 of the height, so 98 gets y 0, 99 gets 0.2 and 101 gets 0.1.
TRBundleIconData shapesRow(uint64_t iconID, const std::string& name) {
    if (iconID == 82)
        return standardRow(iconID, "shapes", name, 54, 42, TRImageHotspotUnitPixels);
    if (iconID == 83)
        return standardRow(iconID, "shapes", name, 32, 1, TRImageHotspotUnitPixels);
    if (iconID <= 97 || iconID == 102 || iconID == 103)
        return standardRow(iconID, "shapes", name, 0.5f, 0.5f, TRImageHotspotUnitFraction);
    float y = listed(kShapesHotspotY01, iconID)   ? 0.1f
              : listed(kShapesHotspotY02, iconID) ? 0.2f
                                                  : 0.0f;
    return standardRow(iconID, "shapes", name, 0.5f, y, TRImageHotspotUnitFraction);
}

std::vector<TRBundleIconData> makeStandardTable() {
    std::vector<TRBundleIconData> rows;
    // One counter runs through all four loops, so their order is part of the numbering: 1 to 8, 9
    // to 81, 82 to 97, 98 to 167. Starting at 1 keeps 0 free as the "no icon" answer of
    // bundleImageIDOfURL.
    uint64_t iconID = 1;
    for (const char* name : kPushpins)
        rows.push_back(standardRow(iconID++, "pushpin", name, 20, 2, TRImageHotspotUnitPixels));
    for (const std::string& name : paddleNames())
        rows.push_back(standardRow(iconID++, "paddle", name, 32, 1, TRImageHotspotUnitPixels));
    for (const char* name : kShapeMarks)
        rows.push_back(shapesRow(iconID++, name));
    for (const char* name : kShapeSymbols)
        rows.push_back(shapesRow(iconID++, name));
    return rows;
}

// The server address is read when the table is built and becomes part of the URL that
// bundleImageIDOfURL compares, so a later change of address would not reach these rows. Unlike the
// standard icons, the resource path has no sub-folder.
TRBundleIconData markerRow(uint64_t iconID, const char* file) {
    return TRBundleIconData{iconID,
                            TRServerBaseURL() + kMarkerURLPath + file,
                            file,
                            0.5f,
                            0.5f,
                            TRImageHotspotUnitFraction,
                            TRImageHotspotUnitFraction};
}

// The markers' ids do not follow the numbers in their file names.
std::vector<TRBundleIconData> makeMarkerTable() {
    return {markerRow(300, "marker_default_point2@2x.png"),
            markerRow(301, "marker_default_point1@2x.png"),
            markerRow(302, "marker_default_point3@2x.png")};
}

// "@2x" files are drawn at twice the density.
std::shared_ptr<KSImage> readBundlePicture(const std::string& path) {
    // No error is collected; a null image skips the scaling and is returned as it is.
    std::shared_ptr<KSImage> image = KSImageCodecDecodeFile(path, KSImageDecodeOptions{}, nullptr);
    std::string stem = std::filesystem::path(path).stem().string();
    if (image && stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0)
        image = image->imageWithScaleOrientation(2.0, KSImageOrientationUp);
    return image;
}

std::string pathExtension(const std::string& url) {
    size_t slash = url.find_last_of('/');
    size_t dot = url.find_last_of('.');
    // A dot before the last slash belongs to the host or a folder, not to the file name: "a/b.c/d"
    // has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return url.substr(dot + 1);
}

} // namespace

TRBundleResourceDAO::TRBundleResourceDAO()
    : markers_(makeMarkerTable()), standard_(makeStandardTable()) {}

// Created on first use, which the language makes thread-safe for a local static, and not destroyed
// at exit, so row pointers taken from it stay valid for the whole run.
TRBundleResourceDAO& TRBundleResourceDAO::sharedDAO() {
    static auto* dao = new TRBundleResourceDAO();
    return *dao;
}

std::optional<std::string>
TRBundleResourceDAO::bundleImagePathFromResourcePath(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    // The path already carries its extension, so the type is passed empty.
    return platform::Bundle::main()->pathForResourceOfType(path, "");
}

// Scans the rows one by one. The pointer leads into the table itself, so callers must not free it.
// Ids do not overlap between the tables (1 to 167 and 300 to 302), so the search order does not
// affect the answer.
const TRBundleIconData* TRBundleResourceDAO::pBundleIconDataOfID(uint64_t iconID) const {
    for (const auto* table : {&standard_, &markers_})
        for (const TRBundleIconData& row : *table)
            if (row.iconID == iconID)
                return &row;
    return nullptr;
}

uint64_t TRBundleResourceDAO::bundleImageIDOfURL(const std::optional<std::string>& url) const {
    if (!url || url->empty())
        return 0;
    // The whole string must match: another scheme, different letter case or an added query gives
    // 0.
    for (const auto* table : {&standard_, &markers_})
        for (const TRBundleIconData& row : *table)
            if (row.referenceURL == *url)
                return row.iconID;
    return 0;
}

std::optional<std::string> TRBundleResourceDAO::bundleImagePathOfID(uint64_t iconID) const {
    const TRBundleIconData* row = pBundleIconDataOfID(iconID);
    if (!row)
        return std::nullopt;
    return bundleImagePathFromResourcePath(row->resourcePath);
}

// Each call makes a new record and reads the picture again; nothing is cached here.
std::shared_ptr<TRUserImage> TRBundleResourceDAO::bundleImageOfID(uint64_t iconID) const {
    const TRBundleIconData* row = pBundleIconDataOfID(iconID);
    return row ? imageOfRow(*row, true) : nullptr;
}

std::vector<std::shared_ptr<TRUserImage>>
TRBundleResourceDAO::allBundleImagesWithLoadData(bool loadData) const {
    std::vector<std::shared_ptr<TRUserImage>> images;
    images.reserve(markers_.size() + standard_.size());
    // Markers come first here, the reverse of the order used by the lookups.
    for (const auto* table : {&markers_, &standard_})
        for (const TRBundleIconData& row : *table) {
            images.push_back(imageOfRow(row, loadData));
            // imageOfRow does not set this flag itself, so records from bundleImageOfID do not get
            // this explicit reset.
            images.back()->setProcessed(false);
        }
    return images;
}

std::shared_ptr<TRUserImage> TRBundleResourceDAO::imageOfRow(const TRBundleIconData& row,
                                                             bool loadData) const {
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeBundleIcon);
    image->setImageID(row.iconID);
    image->setHotspotX(row.hotspotX);
    image->setHotspotY(row.hotspotY);
    image->setHotspotXUnit(row.hotspotXUnit);
    image->setHotspotYUnit(row.hotspotYUnit);
    image->setHref(row.referenceURL);
    // The type comes from the published URL, not from the bundle path; for every row in the tables
    // it is "png".
    image->setOriginalFileType(pathExtension(row.referenceURL));
    // Without a bundle path the record still has its id, link and hot spot but gets no picture, so
    // callers must allow for a missing one.
    if (loadData)
        if (std::optional<std::string> path = bundleImagePathFromResourcePath(row.resourcePath))
            image->setImage(readBundlePicture(*path));
    return image;
}
