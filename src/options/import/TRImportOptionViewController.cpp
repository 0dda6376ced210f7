/*
 * Runs the options page for importing one file: it derives an importer kind from the file, lays
 * out the table as lists of section and row ids, and fills an options dictionary with defaults.
 * The constructor settles the kind and a first layout; viewDidLoad then settles the defaults and
 * starts background work that reads metadata, layers and, for small images, a QR code. Results
 * come back on the main queue, change m_options and lay the table out again. Because m_options
 * steers the layout and the layout steers some defaults, a change to a type or layer option must
 * be followed by reloadTableData or updateTable.
 */
#include "options/import/TRImportOptionViewController.h"

#include <algorithm>
#include <cmath>

#include "foundation/files/KSiCloud.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/qr/KSQRCodeDecoder.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSURLExtension.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/image/TRBundleResourceDAO.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/table/KSTableViewExtension.h"

using platform::IndexPath;
using platform::TableView;

namespace {

std::string importOptionLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A text shorter than the prefix simply doesn't match, since compare stops at the end of the text.
// An empty prefix matches everything, which is why isFileInCloud turns away an empty root before
// it comes here.
bool importOptionHasPrefix(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Trimmed of white space at both ends.
std::string importOptionTrimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    // Both positions are inclusive, hence the + 1: in "  12 " the first is 2 and the last 3, so
    // two characters are taken. The search from the end can't fail here, as a non-space character
    // was already found.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Empty parts are kept, so positions stay true to the text: "a;;b" gives "a", "" and "b". An empty
// text gives one empty part, not an empty list, so callers must cope with blank parts.
std::vector<std::string> importOptionSplit(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        // With no separator left, npos as the length takes the rest of the text, and that part is
        // the last.
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// "x,y": the first two components read as numbers; nil with fewer. "inf",
// "nan" or a number beyond the doubles are no point: one such value would
// make the whole calibration transform, and every imported coordinate, NaN.
std::optional<KSGPoint> importOptionPointOfPart(const std::string& part) {
    // Components after the second are ignored: "12.5, 41.9, 7" reads as the point (12.5, 41.9).
    std::vector<std::string> components = importOptionSplit(part, ',');
    if (components.size() < 2)
        return std::nullopt;
    double values[2];
    for (size_t i = 0; i < 2; ++i) {
        std::string component = importOptionTrimmed(components[i]);
        char* end = nullptr;
        values[i] = platform::cStrtod(component.c_str(), &end);
        // An end pointer still at the start means that no number was read. Text after a number is
        // tolerated, so "12abc" counts as 12.
        if (component.empty() || end == component.c_str() || !std::isfinite(values[i]))
            return std::nullopt;
    }
    return KSGPoint{values[0], values[1]};
}

// Tells whether the options already hold a region. It tests for finite numbers, not for order or
// range; isAcceptableImageRegion does that.
bool importOptionRegionIsFinite(const TRCoordinateRegion& region) {
    return std::isfinite(region.southwest.latitude) && std::isfinite(region.southwest.longitude) &&
           std::isfinite(region.northeast.latitude) && std::isfinite(region.northeast.longitude);
}

} // namespace

// ---- Creation ----

TRImportOptionViewController::TRImportOptionViewController(
    const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
    const std::optional<platform::Dictionary>& options, bool enableSetRemoveFile,
    Completion completion)
    : m_item(item), m_categoryID(categoryID), m_enableSetRemoveFile(enableSetRemoveFile),
      completionBlock(std::move(completion)) {
    setTitle(importOptionLocalized("ImportOption_Page_Title"));
    // The order of the steps below matters. The kind comes from the importer class, the tiled map
    // check needs the kind, and the layout at the end reads the kind, the options and the tiled
    // map flags. Without a file URL the class stays unset and the kind becomes None.
    if (m_item && m_item->url() && KSURL::isFileURL(*m_item->url()))
        m_importorClass = TRUserItemImportDAO::importorClassOfFileAtPath(filePath());
    m_importerKind = importerKindOfClass(m_importorClass);
    // These three importers get the icon row 15 in their layout; the other Ozi and Garmin
    // importers get row 13 alone.
    m_importerOffersIcon =
        m_importorClass && (m_importorClass->name == "TROziExplorerWaypointFileDAO" ||
                            m_importorClass->name == "TROziExplorerEventFileDAO" ||
                            m_importorClass->name == "TROziExplorerPointFileDAO");
    if (options)
        m_options = *options;
    if (m_importerKind == TRImportOptionImporterKind::TiledMap)
        classifyTiledMap(filePath());
    m_calibrationPointCoordinatesString =
        TRSettingsDAO::sharedDAO().calibrationPointsDataForImport();
    // The transform is computed afresh from the stored calibration text and replaces one that came
    // in with the options. Without stored text the pair list is empty.
    KSDictionary::setAffineTransform(
        m_options, KSGAffineTransform2DFromPointPairs(calibrationPointPairsFromString(
                       m_calibrationPointCoordinatesString.value_or(""))));
    reloadTableData();
}

TRImportOptionViewController::~TRImportOptionViewController() = default;

void TRImportOptionViewController::classifyTiledMap(const std::string& path) {
    // A file that can't be parsed, or that parses to another kind of map, fails the cast. The
    // flags then stay as they were, and the layout adds no rows of its own for the file.
    auto tiledMap = std::dynamic_pointer_cast<TRMapOfflineTiledMap>(
        TRTiledMapParser::userTiledMapFromFileAtPath(path));
    if (!tiledMap)
        return;
    m_isOfflineTileDatabase = true;
    m_tiledMapSourceTypeIsMBTiles = tiledMap->tiledMapType() == TRTiledMapTypeMBTiles;
    m_tiledMapSourceTypeIsTRTiles = tiledMap->tiledMapType() == TRTiledMapTypeTRTiles;
}

TRImportOptionImporterKind
TRImportOptionViewController::importerKindOfClass(const TRImporterClassRef& importerClass) {
    using Kind = TRImportOptionImporterKind;
    // Names are matched from the most specific to the most general: the exact table, then the Ozi
    // prefix, then the GDAL table. A GDAL importer missing from the last table still becomes
    // OtherGDAL, so it keeps its layer rows, while an unknown importer outside GDAL becomes Other
    // and gets none. A new importer with rows of its own needs an entry here and a case in
    // layoutRowsOfImporter.
    if (!importerClass)
        return Kind::None;
    const std::string& name = importerClass->name;
    static const std::map<std::string, Kind> exact = {
        {"TRTiledMapParser", Kind::TiledMap},
        {"TRImageDAO", Kind::Image},
        {"TRVideoFileDAO", Kind::Video},
        {"TRTRZFileDAO", Kind::TRZ},
        {"TRKMLParser", Kind::KML},
        {"TRKMZParser", Kind::KML},
        {"TRCSVFileDAO", Kind::CSV},
        {"TRGPXParser", Kind::GPX},
        {"TRGarminGDBFileDAO", Kind::GarminOrOzi},
        {"TRGarminMPSFileDAO", Kind::GarminOrOzi},
    };
    if (auto found = exact.find(name); found != exact.end())
        return found->second;
    if (importOptionHasPrefix(name, "TROziExplorer"))
        return Kind::GarminOrOzi;
    if (!importerClass->isGDALDAO())
        return Kind::Other;
    static const std::map<std::string, Kind> gdal = {
        {"TRMapInfoFileDAO", Kind::MapInfo},
        {"TRShapeFileDAO", Kind::ShapeFileOrGeoJSON},
        {"TRGeoJSONFileDAO", Kind::ShapeFileOrGeoJSON},
        {"TRGMLFileDAO", Kind::GML},
        {"TRCADDWGFileDAO", Kind::DWG},
        {"TRCADDXFFileDAO", Kind::DXF},
    };
    auto found = gdal.find(name);
    return found != gdal.end() ? found->second : Kind::OtherGDAL;
}

std::string TRImportOptionViewController::filePath() const {
    if (!m_item || !m_item->url())
        return {};
    return KSURL::path(*m_item->url());
}

bool TRImportOptionViewController::isFileInCloud() const {
    if (!m_item)
        return false;
    // The item's own flag decides first. The path check after it catches files that lie in the
    // iCloud folder without carrying the flag.
    if (m_item->isFromiCloud())
        return true;
    std::optional<std::string> root = KSiCloud::rootURL();
    if (!root)
        return false;
    std::string rootPath = KSURL::isFileURL(*root) ? KSURL::path(*root) : *root;
    if (rootPath.empty())
        return false;
    // The closing slash makes the prefix end at a folder boundary. Without it a root of "/a/Cloud"
    // would also claim the file "/a/Cloud2/x".
    if (rootPath.back() != '/')
        rootPath += '/';
    return importOptionHasPrefix(filePath(), rootPath);
}

bool TRImportOptionViewController::isGDALImporter() const {
    return m_importorClass && m_importorClass->isGDALDAO();
}

// ---- Class methods ----

std::vector<std::shared_ptr<KSGPointValuePair>>
TRImportOptionViewController::calibrationPointPairsFromString(const std::string& text) {
    // One pair is read from each line, with the points parted by semicolons. From "1,2;3,4", "5,6"
    // and "7,8;9,10;11,12" come two pairs, (1,2) with (3,4) and (7,8) with (9,10): the second line
    // has too few points and the third point of the last line is never read. A part that is no
    // point is skipped, so "x;1,2;3,4" still gives a pair. Reading stops at kMaxCalibrationPairs.
    std::vector<std::shared_ptr<KSGPointValuePair>> pairs;
    for (const std::string& line : importOptionSplit(text, '\n')) {
        std::vector<KSGPoint> points;
        for (const std::string& part : importOptionSplit(line, ';')) {
            if (auto point = importOptionPointOfPart(part))
                points.push_back(*point);
            if (points.size() == 2)
                break;
        }
        if (points.size() < 2)
            continue;
        pairs.push_back(KSGPointValuePair::pairOfKeyValue(KSGPointValue::valueWithData(points[0]),
                                                          KSGPointValue::valueWithData(points[1])));
        if (pairs.size() == kMaxCalibrationPairs)
            break;
    }
    return pairs;
}

bool TRImportOptionViewController::isAcceptableImageRegion(const TRCoordinateRegion& region) {
    // Latitudes must be in order, longitudes need not be: west 170 with east -170 passes, while
    // south 10 with north 5 fails. A NaN in one of the four values fails too, because comparisons
    // with NaN are false.
    const double south = region.southwest.latitude;
    const double north = region.northeast.latitude;
    const double west = region.southwest.longitude;
    const double east = region.northeast.longitude;
    // West may exceed east: the region crosses the antimeridian.
    return south >= -90 && south <= north && north <= 90 && west >= -180 && west <= 180 &&
           east >= -180 && east <= 180;
}

TRCoordinateRegionWithType TRImportOptionViewController::imageRegionOnMapOfSize(KSGSize size) {
    auto map = TRMapViewManager::mainMapViewManager();
    if (!map)
        return TRCoordinateRegionWithType{TRCoordinateRegionInvalid, TRCoordinateTypeReal};
    KSGRect rect = map->viewportInContanerView();
    // A size with a zero side has no usable proportions, so the whole viewport serves as the
    // region until the image size is known.
    if (size.width != 0 && size.height != 0)
        rect = KSGRectLayoutSizeInRect(1, size, rect);
    const TRMapHeadlessView* view = map->mapContainerView().get();
    // Each edge is read at the middle of its side. For a rect at (0, 100) that is 400 wide and 200
    // high, north is taken at (200, 100), south at (200, 300), west at (0, 200) and east at (400,
    // 200).
    const double midX = rect.origin.x + rect.size.width / 2;
    const double midY = rect.origin.y + rect.size.height / 2;
    auto at = [&](double x, double y) {
        return map->convertPointToCoordinateFromView(KSGPoint{x, y}, view);
    };
    const double north = at(midX, rect.origin.y).latitude;
    const double south = at(midX, rect.origin.y + rect.size.height).latitude;
    const double west = at(rect.origin.x, midY).longitude;
    const double east = at(rect.origin.x + rect.size.width, midY).longitude;
    return TRCoordinateRegionWithTypeMakeForProjection(map->mapProjectionID(), 0, south, west,
                                                       north, east);
}

std::shared_ptr<TRLayerMapping>
TRImportOptionViewController::layerMappingOfLayer(const TRGDALLayer& layer, bool isGeoJSON) {
    auto mapping = TRLayerMapping::mappingForImportOfLayer(layer);
    // GeoJSON without a reference system is WGS 84 by the format's rule;
    // GDAL reports that default as the plain WGS 84 text.
    if (isGeoJSON && (!layer.crs() || layer.crs()->empty() ||
                      *layer.crs() == "+proj=longlat +datum=WGS84 +no_defs"))
        mapping->setCrs(std::string("4326"));
    return mapping;
}

// ---- Layout ----

std::vector<uint64_t> TRImportOptionViewController::cellIDsOfSectionID(uint64_t sectionID) const {
    // An unknown section and a section without rows both give an empty list; sectionOfSectionID
    // tells them apart.
    auto found = m_cellIDsInSectionID.find(sectionID);
    return found == m_cellIDsInSectionID.end() ? std::vector<uint64_t>{} : found->second;
}

std::optional<int64_t> TRImportOptionViewController::sectionOfSectionID(uint64_t sectionID) const {
    for (size_t i = 0; i < m_sectionIDs.size(); ++i)
        if (m_sectionIDs[i] == sectionID)
            return int64_t(i);
    return std::nullopt;
}

std::optional<IndexPath> TRImportOptionViewController::indexPathOfCellID(uint64_t sectionID,
                                                                         uint64_t cellID) const {
    // Turns ids into table positions. If the section is the third one shown and its rows are 13,
    // 15 and 17, row id 17 gives section 2, row 2. The answer holds until the next layout, since
    // rows may come and go.
    auto section = sectionOfSectionID(sectionID);
    if (!section)
        return std::nullopt;
    std::vector<uint64_t> rows = cellIDsOfSectionID(sectionID);
    auto found = std::find(rows.begin(), rows.end(), cellID);
    if (found == rows.end())
        return std::nullopt;
    return IndexPath{*section, int64_t(found - rows.begin())};
}

void TRImportOptionViewController::appendSectionWithRows(uint64_t sectionID,
                                                         std::vector<uint64_t> rows) {
    // A section takes its place in the table the first time it is named, and later calls add rows
    // to the end of it. That lets appendCommonTail put row 26 into a section the importer has
    // already filled. An empty row list still registers the section. Nothing filters duplicates,
    // so a row id must be given once per layout, or indexPathOfCellID will find just the first.
    if (!sectionOfSectionID(sectionID))
        m_sectionIDs.push_back(sectionID);
    auto& list = m_cellIDsInSectionID[sectionID];
    list.insert(list.end(), rows.begin(), rows.end());
}

std::vector<std::shared_ptr<TRLayerMapping>> TRImportOptionViewController::layerMappings() const {
    auto configuration = KSDictionary::layersMappingConfiguration(m_options);
    return configuration ? configuration->layerMappings()
                         : std::vector<std::shared_ptr<TRLayerMapping>>{};
}

void TRImportOptionViewController::reloadTableData() {
    // Both lists are rebuilt from nothing, as the append calls below would otherwise double the
    // rows. This changes the lists but not the table, so a caller with a visible table must update
    // it as well. The importer's rows go first because the tail depends on the CSV flags they set.
    m_sectionIDs = {kSectionFile};
    m_cellIDsInSectionID.clear();
    m_cellIDsInSectionID[kSectionFile] = {0};
    const bool fileCarriesVisibility = layoutRowsOfImporter();
    appendCommonTail(fileCarriesVisibility);
}

// The importer's own sections; answers whether the file carries its own
// visibility.
bool TRImportOptionViewController::layoutRowsOfImporter() {
    using Kind = TRImportOptionImporterKind;
    // Row ids in the layers section are positions in the mapping list: three mappings give 0, 1
    // and 2. Until a mapping configuration is in m_options the section has no rows, which is why
    // applyLayersOfDetailInfos lays the table out again.
    std::vector<uint64_t> layerRows;
    for (size_t i = 0; i < layerMappings().size(); ++i)
        layerRows.push_back(i);
    switch (m_importerKind) {
    case Kind::TiledMap: {
        if (!m_isOfflineTileDatabase)
            return false;
        // TRTiles databases get no rows here, MBTiles databases get 18 and 19, and other offline
        // databases get 18 alone.
        std::vector<uint64_t> rows;
        if (!m_tiledMapSourceTypeIsTRTiles) {
            rows.push_back(18);
            if (m_tiledMapSourceTypeIsMBTiles)
                rows.push_back(19);
        }
        appendSectionWithRows(kSectionOther, rows);
        return false;
    }
    case Kind::Image: {
        appendSectionWithRows(kSectionImportAs, {1, 2, 3});
        // The chosen type decides the middle section: 0 shows a position, 1 shows a region, and 2,
        // set when a QR code is found, shows neither.
        const uint16_t type = KSDictionary::importImageAsType(m_options);
        if (type == 0)
            appendSectionWithRows(kSectionCoordinate, {7, 8, 13});
        else if (type == 1)
            appendSectionWithRows(kSectionRegion, {9, 10, 11, 12, 13});
        appendSectionWithRows(kSectionOther, {});
        return false;
    }
    case Kind::Video:
        appendSectionWithRows(kSectionCoordinate, {7, 8, 13});
        return false;
    case Kind::TRZ: {
        // The metadata may not have been read yet, in which case row 17 is left out.
        // didLoadMetadataAndDetailInfos updates the table once it has arrived.
        std::optional<platform::Dictionary> metadata =
            m_item ? m_item->fileMetadatas() : std::nullopt;
        const bool hasGUID = metadata && KSDictionary::hasGUID(*metadata);
        appendSectionWithRows(kSectionOther,
                              hasGUID ? std::vector<uint64_t>{17} : std::vector<uint64_t>{});
        return true;
    }
    case Kind::KML:
        appendSectionWithRows(kSectionOther, {13, 15, 17, 30});
        return true;
    case Kind::CSV:
        // This must come before the return, which reads the two flags it sets.
        layoutCSVRows();
        return !m_isUpdateContent && m_csvIsNewVersion;
    case Kind::GPX:
        appendSectionWithRows(kSectionOther, {13, 15});
        return false;
    case Kind::GarminOrOzi:
        appendSectionWithRows(kSectionCharset, {14});
        appendSectionWithRows(kSectionOther, m_importerOffersIcon ? std::vector<uint64_t>{13, 15}
                                                                  : std::vector<uint64_t>{13});
        return false;
    case Kind::MapInfo:
        appendSectionWithRows(kSectionCharset, {14});
        appendSectionWithRows(kSectionLayers, layerRows);
        appendSectionWithRows(kSectionOther, {20, 22, 23});
        return false;
    case Kind::ShapeFileOrGeoJSON:
        appendSectionWithRows(kSectionCharset, {14});
        appendSectionWithRows(kSectionLayers, layerRows);
        appendSectionWithRows(kSectionOther, {22, 23});
        return false;
    case Kind::GML:
        appendSectionWithRows(kSectionLayers, layerRows);
        appendSectionWithRows(kSectionOther, {21, 20, 22, 23});
        return false;
    case Kind::DWG:
        appendSectionWithRows(kSectionLayers, layerRows);
        appendSectionWithRows(kSectionOther, {20, 22, 23});
        return true;
    case Kind::DXF:
        appendSectionWithRows(kSectionLayers, layerRows);
        appendSectionWithRows(kSectionOther, {20, 22, 23, 24, 25});
        return true;
    case Kind::OtherGDAL:
        appendSectionWithRows(kSectionLayers, layerRows);
        appendSectionWithRows(kSectionOther, {22, 23});
        return false;
    case Kind::None:
    case Kind::Other:
        return false;
    }
    return false;
}

void TRImportOptionViewController::layoutCSVRows() {
    // The file is inspected again at each layout with the text encoding now in the options, so a
    // change of encoding can change the columns found and the rows offered.
    std::optional<TRCSVContentInfo> info = TRCSVFileDAO::contentInfoWithFileAtPathEncoding(
        filePath(), KSStringEncoding(KSDictionary::textFileEncoding(m_options)));
    m_isUpdateContent = info && info->isUpdate;
    m_csvIsNewVersion = info && info->isNewVersion;
    // Type 2 is tied to update content and is forced in both directions: an update file can't keep
    // type 0 or 1, and a file that is no update, or can't be read, falls back from 2 to 0.
    if (m_isUpdateContent)
        KSDictionary::setImportCSVAsType(m_options, 2);
    else if (KSDictionary::importCSVAsType(m_options) == 2)
        KSDictionary::setImportCSVAsType(m_options, 0);
    appendSectionWithRows(kSectionCharset, {14});
    if (m_isUpdateContent) {
        appendSectionWithRows(kSectionImportAs, {6});
        return;
    }
    appendSectionWithRows(kSectionImportAs, {4, 5});
    // Type 1 needs none of the rows below, and appendCommonTail leaves out its visibility section
    // too.
    if (KSDictionary::importCSVAsType(m_options) != 0)
        return;
    std::vector<uint64_t> rows = {13, 15};
    // Row 16 is offered when the file has both longitude and latitude columns and a geometry
    // column, so that there are two sources to choose from.
    if (info && info->hasLonAndLatColumn && info->hasGeometryColumn)
        rows.push_back(16);
    if (info && info->hasGUIDColumn)
        rows.push_back(17);
    appendSectionWithRows(kSectionOther, rows);
}

void TRImportOptionViewController::appendCommonTail(bool fileCarriesVisibility) {
    // The same condition guards the default in settleDefaults. Change both together, or the option
    // could be set with no row to show it.
    if (m_enableSetRemoveFile && !isFileInCloud())
        appendSectionWithRows(kSectionOther, {26});
    // CSV updates end here, with neither a visibility nor a folder section. A CSV of type 1 loses
    // the visibility section but keeps the folder.
    if (m_importerKind == TRImportOptionImporterKind::CSV && m_isUpdateContent)
        return;
    const bool csvAsTable = m_importerKind == TRImportOptionImporterKind::CSV &&
                            KSDictionary::importCSVAsType(m_options) == 1;
    if (!csvAsTable) {
        std::vector<uint64_t> rows;
        // Row 27 also acts as a mark: settleDefaults and applyLayersOfDetailInfos look for it to
        // decide whether visibility 2 may be the default.
        if (fileCarriesVisibility)
            rows.push_back(27);
        rows.push_back(28);
        rows.push_back(29);
        appendSectionWithRows(kSectionVisibility, rows);
    }
    appendSectionWithRows(kSectionFolder, {31});
}

void TRImportOptionViewController::updateTable() {
    auto dataOf = [this] {
        KSUITableView::SectionDatas datas;
        for (uint64_t sectionID : m_sectionIDs) {
            std::vector<platform::Value> rows;
            for (uint64_t row : cellIDsOfSectionID(sectionID))
                rows.push_back(platform::Value(row));
            datas.emplace_back(platform::Value(sectionID), rows);
        }
        return datas;
    };
    // The old rows must be copied before reloadTableData overwrites the lists, or there would be
    // no difference to animate. The layout is renewed even when there is no table yet.
    KSUITableView::SectionDatas oldDatas = dataOf();
    reloadTableData();
    TableView* table = tableView();
    if (!table)
        return;
    table->beginUpdates();
    KSUITableView::updateRowsByComparingDatasWithOldDatasWithRowAnimation(
        *table, dataOf(), oldDatas, platform::TableViewRowAnimation::Fade);
    table->endUpdates();
}

void TRImportOptionViewController::reloadSectionOfIDsWithRowAnimation(
    const std::vector<uint64_t>& sectionIDs, platform::TableViewRowAnimation animation) {
    TableView* table = tableView();
    if (!table)
        return;
    // Ids that aren't in the present layout are dropped, so callers may name sections that exist
    // for some types only. The positions come from the current lists, so the table must already
    // match them.
    std::vector<int64_t> sections;
    for (uint64_t sectionID : sectionIDs)
        if (auto section = sectionOfSectionID(sectionID))
            sections.push_back(*section);
    if (!sections.empty())
        table->reloadSectionsWithRowAnimation(sections, animation);
}

// ---- Defaults ----

void TRImportOptionViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    setTableViewEditingAnimated(true, false);
    settleDefaults();
}

// Later steps override earlier ones: the visibility for a large file replaces the one set just
// before. The loading starts last because it takes a copy of m_options and should see the settled
// values.
void TRImportOptionViewController::settleDefaults() {
    using Kind = TRImportOptionImporterKind;
    switch (m_importerKind) {
    case Kind::Image:
        settleImageDefaults();
        break;
    case Kind::Video: {
        TRCoordinate2D centre = viewportCentreCoordinate();
        KSDictionary::setCoordinate(m_options, centre.latlng);
        KSDictionary::setCoordinateType(m_options, centre.type);
        break;
    }
    case Kind::KML:
    case Kind::CSV:
    case Kind::GPX:
        if (m_importerKind == Kind::GPX)
            KSDictionary::setCoordinateType(m_options, TRCoordinateTypeReal);
        settlePlacemarkIcon();
        break;
    case Kind::ShapeFileOrGeoJSON:
        // Each layer's own reference system is used.
        KSDictionary::setCRS(m_options, std::string());
        break;
    default:
        break;
    }
    const uint64_t fileSize = m_item ? m_item->fileSize() : 0;
    // The flag is written even when false, so a value brought in with the options can't survive
    // for a file in the cloud or a page that doesn't offer removal. Otherwise a large file or the
    // saved setting turns it on.
    bool remove = false;
    if (m_enableSetRemoveFile && !isFileInCloud())
        remove = fileSize >= kRemoveOriginalFileMinSize ||
                 TRSettingsDAO::sharedDAO().removeOriginalFileForImport();
    KSDictionary::setRemoveOriginalFile(m_options, remove);
    std::vector<uint64_t> visibilityRows = cellIDsOfSectionID(kSectionVisibility);
    if (std::find(visibilityRows.begin(), visibilityRows.end(), 27) != visibilityRows.end() &&
        !KSDictionary::hasVisibilityData(m_options))
        KSDictionary::setVisibility(m_options, 2);
    const bool sizeMatters = m_importerKind != Kind::TiledMap && m_importerKind != Kind::Image &&
                             m_importerKind != Kind::Video && m_importerKind != Kind::TRZ;
    if (sizeMatters && fileSize > kHideItemsFileSize)
        KSDictionary::setVisibility(m_options, 0);
    asyncLoadFileMetadatasAndDetailInfos();
}

TRCoordinate2D TRImportOptionViewController::viewportCentreCoordinate() const {
    auto map = TRMapViewManager::mainMapViewManager();
    // With no map the coordinate is invalid rather than zero, which would be a real place.
    if (!map)
        return TRCoordinate2D{TRLocationCoordinateInvalid, TRCoordinateTypeReal};
    TRLocationCoordinate centre = map->viewportCenterCoordinate();
    return TRCoordinate2DMakeForProjection(map->mapProjectionID(), 0, centre.latitude,
                                           centre.longitude);
}

void TRImportOptionViewController::settleImageDefaults() {
    // A valid position in the options wins, then the one in the image's own metadata, and last the
    // centre of the map.
    if (!TRLocationCoordinateIsValid(KSDictionary::coordinate(m_options))) {
        TRCoordinate2D position{TRLocationCoordinateInvalid, TRCoordinateTypeReal};
        if (m_item && m_item->url())
            if (auto metadata = KSImageMetadataOfURLWithDateFix(*m_item->url(), nullptr))
                position.latlng = KSImageMetadataCoordinate(*metadata);
        if (!TRLocationCoordinateIsValid(position.latlng))
            position = viewportCentreCoordinate();
        KSDictionary::setCoordinate(m_options, position.latlng);
        KSDictionary::setCoordinateType(m_options, position.type);
    }
    if (!importOptionRegionIsFinite(KSDictionary::region(m_options))) {
        // Remembers that the region was made here and not given by the options, so that
        // didLoadMetadataAndDetailInfos may build it again once the image size is known.
        m_needConstructImageRange = true;
        constructImageRegion();
    }
    if (m_item && m_item->fileSize() < kQRCodeDecodeMaxFileSize)
        startQRCodeDecoding();
}

void TRImportOptionViewController::constructImageRegion() {
    // The size stays 0 by 0 when the metadata is absent or has no size entry, and
    // imageRegionOnMapOfSize then uses the full viewport.
    KSGSize size{0, 0};
    if (m_item)
        if (auto metadata = m_item->fileMetadatas())
            if (metadata->count(TRDocumentItemMetadataImageSizeKey))
                size = KSDictionary::imageSize(*metadata);
    TRCoordinateRegionWithType region = imageRegionOnMapOfSize(size);
    KSDictionary::setRegion(m_options, region.region);
    // One coordinate type serves the position and the region.
    KSDictionary::setCoordinateType(m_options, region.type);
}

void TRImportOptionViewController::startQRCodeDecoding() {
    // The path is copied and the controller held weakly, so the background block touches no
    // members and doesn't keep a closed page alive. If the page is gone by the time the payload
    // arrives, the result is dropped.
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    const std::string path = filePath();
    m_decodingQRCode = true;
    platform::DispatchQueue::global(platform::QueuePriority::High)->async([weak, path] {
        std::optional<std::string> payload;
        if (auto image = KSImageCodecDecodeFile(path, {}, nullptr))
            payload = KSQRCodeDecoder::syncDecodeImage(image);
        platform::DispatchQueue::main()->async([weak, payload] {
            if (auto self = weak.lock())
                self->didDecodeQRCode(payload);
        });
    });
}

void TRImportOptionViewController::didDecodeQRCode(const std::optional<std::string>& payload) {
    m_decodingQRCode = false;
    const uint16_t before = KSDictionary::importImageAsType(m_options);
    m_canImportImageAsQRCode = payload.has_value();
    // A code that was found switches the type to 2. Without one, a type of 2 brought in with the
    // options has nothing to import and falls back to 0; types 0 and 1 are kept.
    if (payload)
        KSDictionary::setImportImageAsType(m_options, 2);
    else if (before == 2)
        KSDictionary::setImportImageAsType(m_options, 0);
    if (KSDictionary::importImageAsType(m_options) != before) {
        updateTable();
        reloadSectionOfIDsWithRowAnimation({kSectionCoordinate, kSectionRegion, kSectionOther},
                                           platform::TableViewRowAnimation::Fade);
    }
    // This section is reloaded even when the type stays the same: its row ids don't change, but
    // whether a QR code can be imported is now known.
    reloadSectionOfIDsWithRowAnimation({kSectionImportAs}, platform::TableViewRowAnimation::None);
}

void TRImportOptionViewController::settlePlacemarkIcon() {
    const uint64_t iconID = KSDictionary::placemarkIconID(m_options);
    auto dao = TRUserDataDAO::sharedDAO();
    // An id of 0 or an icon already in the user's data needs no work. Otherwise an id below 10000
    // that names a bundle image is added to the user's data; if that isn't possible the id is
    // reset.
    if (iconID == 0 || (dao && dao->existUserImageOfID(iconID)))
        return;
    bool restored = false;
    if (dao && iconID < 10000 && TRBundleResourceDAO::sharedDAO().bundleImageOfID(iconID)) {
        KSError error;
        restored = TRUserDataDAO::updateWithBlock(&error, [iconID](TRUserDataDAO& d, KSError* e) {
            return d.addBundleImageOfID(iconID, e);
        });
        if (!restored)
            KSLogError("Can not add built-in icon %llu: %@", (unsigned long long)iconID, error);
    }
    if (restored)
        return;
    // The saved setting is cleared together with the option, or the same unusable id could be
    // offered at the next import.
    KSDictionary::setPlacemarkIconID(m_options, 0);
    TRSettingsDAO::sharedDAO().setPlacemarkIconIDForImport(0);
}

// ---- Metadata and detail infos ----

void TRImportOptionViewController::asyncLoadFileMetadatasAndDetailInfos() {
    if (!m_item || !m_item->url() || !KSURL::isFileURL(*m_item->url()))
        return;
    std::shared_ptr<TRUserItemImportDAO> importDAO =
        TRUserItemImportDAO::initWithFilePath(filePath());
    if (!importDAO)
        return;
    // The busy screen goes up after the early returns, since didLoadMetadataAndDetailInfos is what
    // takes it down and it runs only if the block below was started.
    m_loadingDetailInfos = true;
    showBusyScreenAnimated(true);
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    auto item = m_item;
    // The block works on its own copy of the options, so the main thread can go on changing
    // m_options. The item and the import DAO are held by shared pointers until the reading is
    // done.
    platform::Dictionary options = m_options;
    platform::DispatchQueue::global()->async([weak, item, importDAO, options] {
        // Stays false when the metadata was there beforehand. The layout already used it in that
        // case, and nothing needs to be redone for it.
        bool readNow = false;
        if (!item->fileMetadatas()) {
            TRUserItemImportDAO::bindDocumentItemMetadataReader();
            readNow = item->getMetadatasFromFile(nullptr);
        }
        std::optional<platform::Dictionary> infos =
            importDAO->fileDetailInfosWithOptions(options, nullptr);
        platform::DispatchQueue::main()->async([weak, readNow, infos = std::move(infos)] {
            if (auto self = weak.lock())
                self->didLoadMetadataAndDetailInfos(readNow, infos);
        });
    });
}

void TRImportOptionViewController::didLoadMetadataAndDetailInfos(
    bool metadataReadNow, std::optional<platform::Dictionary> infos) {
    m_loadingDetailInfos = false;
    hideBusyScreenAnimated(true);
    if (metadataReadNow) {
        // The first region was built without the image's size. Now that its proportions are known,
        // the region is fitted to them, unless the options supplied one.
        if (m_importerKind == TRImportOptionImporterKind::Image && m_needConstructImageRange) {
            constructImageRegion();
            reloadSectionOfIDsWithRowAnimation({kSectionRegion},
                                               platform::TableViewRowAnimation::None);
        } else if (m_importerKind == TRImportOptionImporterKind::TRZ) {
            // The package's GUID row comes with its metadata.
            updateTable();
            reloadSectionOfIDsWithRowAnimation({kSectionOther},
                                               platform::TableViewRowAnimation::None);
        }
    }
    m_fileDetailInfos = std::move(infos);
    applyLayersOfDetailInfos();
}

void TRImportOptionViewController::applyLayersOfDetailInfos() {
    // Collects one mapping per layer and the sum of the features. Values that aren't layers are
    // skipped, and missing infos leave both empty.
    std::vector<std::shared_ptr<TRLayerMapping>> mappings;
    uint64_t features = 0;
    if (m_fileDetailInfos) {
        const bool isGeoJSON = m_importorClass && m_importorClass->name == "TRGeoJSONFileDAO";
        if (auto layers = KSDictionary::layers(*m_fileDetailInfos))
            for (const platform::Value& value : *layers)
                if (auto layer = value.objectAs<TRGDALLayer>()) {
                    mappings.push_back(layerMappingOfLayer(*layer, isGeoJSON));
                    features += layer->featureCount();
                }
    }
    // With no layers found, a configuration already in the options is left as it is.
    if (!mappings.empty())
        KSDictionary::setLayersMappingConfiguration(
            m_options,
            TRLayersMappingConfiguration::configurationWithLayerMappingsAndLastConfiguration(
                mappings));
    if (!isGDALImporter())
        return;
    std::vector<uint64_t> visibilityRows = cellIDsOfSectionID(kSectionVisibility);
    const bool ownVisibility =
        std::find(visibilityRows.begin(), visibilityRows.end(), 27) != visibilityRows.end();
    // Replaces the visibility that settleDefaults chose. Above kHideItemsFeatureCount it is 0 for
    // every GDAL format; otherwise a DWG file, whose layout has row 27, gets 2 and a MapInfo file,
    // which lacks it, gets 1.
    KSDictionary::setVisibility(m_options, features > kHideItemsFeatureCount ? 0
                                           : ownVisibility                   ? 2
                                                                             : 1);
    // The layer rows are counted from the mappings stored above, so the layout has to follow them.
    // The table is then reloaded whole, without comparing old and new rows.
    reloadTableData();
    if (TableView* table = tableView())
        table->reloadData();
}

void TRImportOptionViewController::rememberLayersMappingConfiguration() const {
    // Importers outside GDAL leave the last configuration untouched, as does a GDAL import that
    // has no mappings yet. The stored one is the counterpart of the last configuration that
    // applyLayersOfDetailInfos asks for when it builds a new one.
    if (!isGDALImporter())
        return;
    if (auto configuration = KSDictionary::layersMappingConfiguration(m_options))
        TRLayersMappingConfiguration::setLastConfiguration(configuration);
}
