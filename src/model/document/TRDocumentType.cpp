#include "model/document/TRDocumentType.h"

#include <array>

#include "foundation/text/KSStringCore.h"

namespace {

constexpr TRDocumentType kLastDocumentType = TRDocumentItemTypeCustomSettings;

// The image and video lists are kept as joined texts and split when asked for.
constexpr const char* kImageExtensions =
    "tiff.tif.jpg.jpeg.gif.png.bmp.bmpf.ico.cur.xbm.heic.heif.pic.pntg.qtif.icns.tgs.sgi.exr.fpx";
constexpr const char* kVideoExtensions = "mov.avi.mpg.mpeg.mp4.3gp.rm.wm.wmv.wmp.flv.mkv.m4v";

std::vector<std::string> splitOnDots(const std::string& joined) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t dot = joined.find('.', start);
        if (dot == std::string::npos)
            dot = joined.size();
        out.push_back(joined.substr(start, dot - start));
        start = dot + 1;
    }
    return out;
}

using ExtensionTable = std::array<std::optional<std::vector<std::string>>, kLastDocumentType + 1>;

ExtensionTable makeExtensionTable() {
    ExtensionTable t;
    t[TRDocumentItemTypeSqliteMap] = {{"sqlitedb", "mbtiles", "trtiles", "sqlite", "nmap"}};
    t[TRDocumentItemTypeOnlineMap] = {{"xml", "js", "lua"}};
    t[TRDocumentItemTypeImage] = splitOnDots(kImageExtensions);
    t[TRDocumentItemTypeVideo] = splitOnDots(kVideoExtensions);
    t[TRDocumentItemTypeTRZ] = {{"trz"}};
    t[TRDocumentItemTypeKML] = {{"kml"}};
    t[TRDocumentItemTypeKMZ] = {{"kmz"}};
    t[TRDocumentItemTypeGPX] = {{"gpx"}};
    t[TRDocumentItemTypeCSV] = {{"csv"}};
    t[TRDocumentItemTypeGDB] = {{"gdb"}};
    t[TRDocumentItemTypeMPS] = {{"mps"}};
    t[TRDocumentItemTypeTAB] = {{"tab"}};
    t[TRDocumentItemTypeSHP] = {{"shp"}};
    t[TRDocumentItemTypeDXF] = {{"dxf"}};
    t[TRDocumentItemTypeGML] = {{"gml"}};
    t[TRDocumentItemTypeGeoJSON] = {{"geojson", "json"}};
    t[TRDocumentItemTypeZIP] = {{"zip"}};
    t[TRDocumentItemTypeGZ] = {{"gz", "tgz"}};
    t[TRDocumentItemTypeOziExplorerWaypoint] = {{"wpt"}};
    t[TRDocumentItemTypeOziExplorerEvent] = {{"evt"}};
    t[TRDocumentItemTypeOziExplorerTrack] = {{"plt"}};
    t[TRDocumentItemTypeOziExplorerPoint] = {{"pnt"}};
    t[TRDocumentItemTypeOziExplorerRoute] = {{"rte"}};
    t[TRDocumentItemTypeTervioRestore] = {{"trr"}};
    return t;
}

ExtensionTable makeCompanionTable() {
    ExtensionTable t;
    t[TRDocumentItemTypeUnknown] = {{"gfs"}};
    t[TRDocumentItemTypeTAB] = {{"dat", "id", "map"}};
    t[TRDocumentItemTypeSHP] = {{"dbf", "prj", "sbn", "sbx", "shp.xml", "shx"}};
    t[TRDocumentItemTypeGML] = {{"gfs"}};
    t[TRDocumentItemTypeGZ] = {{"gz.properties", "gfs"}};
    return t;
}

// Made once, thread-safe, then only read; never destroyed, since imports
// still at work as the process exits read them.
const ExtensionTable& extensionTable() {
    static const auto* table = new ExtensionTable(makeExtensionTable());
    return *table;
}

const ExtensionTable& companionTable() {
    static const auto* table = new ExtensionTable(makeCompanionTable());
    return *table;
}

} // namespace

const std::set<TRDocumentType>& TRAllDocumentTypes() {
    static const auto* types = new std::set<TRDocumentType>([] {
        std::set<TRDocumentType> all;
        for (TRDocumentType t = TRDocumentItemTypeFolder; t <= kLastDocumentType; ++t)
            all.insert(t);
        return all;
    }());
    return *types;
}

TRDocumentType TRDocumentTypeOfFileAtPath(const std::optional<std::string>& path) {
    if (!path)
        return TRDocumentItemTypeUnknown;
    std::string name = KSString::lastPathComponent(*path);
    std::string extension = KSString::lowercaseString(KSString::pathExtension(name));
    if (extension.empty())
        return TRDocumentItemTypeUnknown;
    // Before the "xml" of tile source definitions.
    if (name.ends_with("settings.xml"))
        return TRDocumentItemTypeCustomSettings;
    const ExtensionTable& table = extensionTable();
    for (TRDocumentType type : TRAllDocumentTypes()) {
        const auto& extensions = table[type];
        if (!extensions)
            continue;
        for (const auto& e : *extensions)
            if (e == extension)
                return type;
    }
    return TRDocumentItemTypeUnknown;
}

std::optional<std::vector<std::string>> TRFileExtensionsOfDocumentType(TRDocumentType type) {
    if (type > kLastDocumentType)
        return std::nullopt;
    return extensionTable()[type];
}

std::optional<std::vector<std::string>>
TRCompanionFileExtensionsOfDocumentType(TRDocumentType type) {
    if (type > kLastDocumentType)
        return std::nullopt;
    return companionTable()[type];
}
