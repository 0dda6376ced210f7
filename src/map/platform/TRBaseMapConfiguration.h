#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KSError;
class TRMapTiledMap;

// Where the tiles of one base-map type come from: an online URL template
// (filled and fetched through the tile stores) or an offline tile database
// file, with the credit line shown on the map.
struct TRBaseMapSource {
    std::optional<std::string> url;
    // Absolute; relative paths in the file are taken from the home folder.
    std::optional<std::string> file;
    std::string attribution;
    bool operator==(const TRBaseMapSource&) const = default;
};

// The tiled maps our platform map draws as its own base map, one per
// layer type: "roadmap" (type 0), "satellite" (1) and "hybrid" (2), read
// from the JSON file "BaseMaps.json" in the Library folder:
//
//   { "roadmap":   { "url": "https://tiles.example.org/{z}/{x}/{y}.png",
//                    "attribution": "(c) Example" },
//     "satellite": { "file": "Maps/satellite.mbtiles" } }
//
// An entry has either "url" or "file" (an entry with both takes the URL);
// entries without either, unknown keys and values of other kinds are
// passed over. A type without an entry draws the map's background alone.
//
// A home without that file takes the bundle's "BaseMaps.json": the
// standard OpenStreetMap road map, so a new user sees a map, not a grey
// background. The environment variable TERVIO_DEFAULT_BASEMAP_URL, when
// set, stands in for the URL templates of the bundle's file (tests point
// it at a loopback server), and set but empty leaves the default out (the
// test programs' homes, which must not reach the network); a home's own
// file is taken as it is.
class TRBaseMapConfiguration {
public:
    static constexpr const char* fileName = "BaseMaps.json";
    static constexpr const char* defaultURLVariable = "TERVIO_DEFAULT_BASEMAP_URL";

    // The file in the home's Library folder.
    static std::string defaultPath();
    // The bundle's file, used while the home has none; none when the bundle
    // lacks it.
    static std::optional<std::string> bundledDefaultPath();
    // What the home's maps show: the Library's file when it is there, else
    // the bundle's (with the variable's template). The error as for
    // configurationAtPath.
    static TRBaseMapConfiguration homeConfiguration(KSError* error);
    // An unreadable or missing file is an empty configuration; only a file
    // that is there and no JSON object fills the error.
    static TRBaseMapConfiguration configurationAtPath(const std::string& path, KSError* error);
    static TRBaseMapConfiguration configurationWithText(std::string_view text, KSError* error);

    // "roadmap", "satellite", "hybrid" for 0-2; none for other types.
    static std::optional<std::string> keyForLayerType(int64_t type);

    bool isEmpty() const { return sources_.empty(); }
    std::optional<TRBaseMapSource> sourceForLayerType(int64_t type) const;
    void setSourceForLayerType(int64_t type, std::optional<TRBaseMapSource> source);

    // A new tiled map for the type's source, on web Mercator (13857); none
    // without a source or when its file is no tile database we read.
    std::shared_ptr<TRMapTiledMap> newTiledMapForLayerType(int64_t type) const;
    // The tile cache of an online base map: an id far above those of stored
    // items, one per type and URL template, so that tiles fetched from a
    // source the file named before are never drawn for another.
    static uint64_t cacheIDForLayerTypeURL(int64_t type, const std::string& url);

    bool operator==(const TRBaseMapConfiguration&) const = default;

private:
    std::map<int64_t, TRBaseMapSource> sources_;
};
