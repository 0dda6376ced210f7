/*
 * Supplies the table of the import options screen: its sections, headers, footers and cells, and
 * which rows can be selected. A table position becomes a section ID through m_sectionIDs and then
 * a cell ID through cellIDsOfSectionID; cellOfID then picks the builder for that ID. The builders
 * read m_options, m_item, m_categoryID and the layer mappings at the moment of the call, so a cell
 * has to be rebuilt to show a later change. Switch row 16 stores its value through its own
 * callback, while the other switches report to the controller as their delegate.
 */
#include <cmath>

#include "browser/cells/TRItemCell.h"
#include "documents/picker/TRDocumentItemCell.h"
#include "io/common/TRTextEncodings.h"
#include "io/gdal/TRGDALFormat.h"
#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRLayerMapping.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserImage.h"
#include "options/import/TRImportOptionViewController.h"
#include "options/mapping/TROptionValueCell.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/icons/TRIconSelectionCell.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;

namespace {

std::string importCellsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A check row: its tag (the value it stands for) and title.
struct ImportCheckRow {
    // Cell IDs are unique across all option rows, not just the check rows, because cellOfID tries
    // the row tables one after another and the first match decides the kind of cell.
    uint64_t cellID;
    // Compared with the stored option to decide the checkmark. Tags repeat between groups: cells
    // 1, 4 and 29 all have tag 0, so a tag alone does not identify a row.
    int64_t tag;
    const char* title;
};

// Three groups of alternatives: IDs 1 to 3 for images, 4 to 6 for CSV and 27 to 29 for visibility.
// checkRowIsSelected tells the groups apart by ID range, and it would compare a new row with an ID
// above 6 with the visibility option.
const ImportCheckRow kImportCheckRows[] = {
    {1, 0, "Import_Image_As_Image"},
    {2, 1, "Import_Image_As_Tiled_Map"},
    {3, 2, "Import_Image_As_QR_Code"},
    {4, 0, "Import_CSV_As_Common_Items"},
    {5, 1, "Import_CSV_As_Data_Table"},
    {6, 2, "Import_CSV_As_Update"},
    {27, 2, "ImportOption_Visibility_Original"},
    {28, 1, "ImportOption_Visibility_Show"},
    {29, 0, "ImportOption_Visibility_Hide"},
};

// Returns null for an ID that is not a check row. cellOfID uses this as its test for the row kind;
// checkCell dereferences the result directly, so it must be called only with an ID from the table.
const ImportCheckRow* importCheckRowOf(uint64_t cellID) {
    for (const auto& row : kImportCheckRows)
        if (row.cellID == cellID)
            return &row;
    return nullptr;
}

// A switch row: its title and subtitle keys (no subtitle: null).
struct ImportSwitchRow {
    uint64_t cellID;
    const char* title;
    const char* subtitle;
};

// Row 16 is absent because switchCell builds it separately with its own callback. A new entry here
// also needs a case in switchCell that reads its option; without one it would show the value of
// ignoreCommonError.
const ImportSwitchRow kImportSwitchRows[] = {
    {17, "ImportOption_SyncWithGUID_TT", "ImportOption_SyncWithGUID_MSG"},
    {19, "Other_Set_Ignore_OfflineMap_Original_Bounding_TT", nullptr},
    {23, "ImportOption_Ignore_Invalid_Coordinate_TT", "ImportOption_Ignore_Invalid_Coordinate_MSG"},
    {25, "ImportOption_Custom_Properties_Unicode_Escape_TT",
     "ImportOption_Custom_Properties_Unicode_Escape_MSG"},
    {26, "ImportOption_Delete_Original_File_TT", "ImportOption_Delete_Original_File_MSG"},
    {30, "ImportOption_IgnoreCommonError_TT", nullptr},
};

// Doubles as the test for value rows: cellOfID sends an ID found here to valueCell. A new entry
// also needs a case in valueTextOfCellID, or its detail text stays empty.
const std::map<uint64_t, const char*>& importValueRowTitles() {
    // Built on first use and never deleted, so the map stays valid for code that runs while the
    // program shuts down.
    static const auto* titles = new std::map<uint64_t, const char*>{
        {7, "Detail_Title_Latitude"},
        {8, "Detail_Title_Longitude"},
        {9, "Detail_Title_RegionN"},
        {10, "Detail_Title_RegionE"},
        {11, "Detail_Title_RegionS"},
        {12, "Detail_Title_RegionW"},
        {13, "ImportOption_CoordinateType_TT"},
        {14, "ImportOption_TextEncoding_TT"},
        {18, "ImportOption_Projection_Short_TT"},
        {20, "ImportOption_CRS_TT"},
        {21, "ImportOption_GML_SwapCoordinates_TT"},
        {22, "ImportOption_Calibration_Points_TT"},
        {24, "ImportOption_Custom_Properties_Format_TT"},
    };
    return *titles;
}

// Reads the setting on every call, so a changed coordinate format takes effect the next time a
// cell is built.
TRCoordinateFormat importCellsCoordinateFormat() {
    return TRCoordinateFormat(TRSettingsDAO::sharedDAO().latlngFormat());
}

// The longitude of 0 only fills the struct, since the formatter is asked for the latitude part
// alone. A value it cannot format becomes the localized "N/A".
std::string importCellsLatitudeText(double latitude) {
    return TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
               TRLocationCoordinate{latitude, 0}, importCellsCoordinateFormat(), true)
        .value_or(importCellsLocalized("N/A"));
}

// Mirror of the latitude helper, with 0 as the unused latitude.
std::string importCellsLongitudeText(double longitude) {
    return TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
               TRLocationCoordinate{0, longitude}, importCellsCoordinateFormat(), true)
        .value_or(importCellsLocalized("N/A"));
}

} // namespace

// ---- Sections ----

int64_t TRImportOptionViewController::numberOfSectionsInTableView(TableView&) {
    return int64_t(m_sectionIDs.size());
}

int64_t TRImportOptionViewController::tableViewNumberOfRowsInSection(TableView&, int64_t section) {
    if (section < 0 || size_t(section) >= m_sectionIDs.size())
        return 0;
    // The list of cell IDs is fetched anew on each call; the cell and selection methods use the
    // same list, so row counts and row contents agree.
    return int64_t(cellIDsOfSectionID(m_sectionIDs[size_t(section)]).size());
}

std::optional<std::string>
TRImportOptionViewController::tableViewTitleForHeaderInSection(TableView&, int64_t section) {
    if (section < 0 || size_t(section) >= m_sectionIDs.size())
        return std::nullopt;
    const uint64_t sectionID = m_sectionIDs[size_t(section)];
    // A section without rows shows nothing at all.
    if (cellIDsOfSectionID(sectionID).empty())
        return std::nullopt;
    // Section IDs without a case, such as that of the file row, end in the default branch and get
    // no title.
    switch (sectionID) {
    case kSectionImportAs:
        return importCellsLocalized("ImportOption_Section_ImportAs");
    case kSectionCoordinate:
        return importCellsLocalized("ImportOption_Section_Coordinate");
    case kSectionRegion:
        return importCellsLocalized("ImportOption_Section_Region");
    case kSectionCharset:
        return importCellsLocalized("ImportOption_Section_Charset");
    case kSectionOther:
        // Right after the file row the options need no heading.
        if (section == 1)
            return std::nullopt;
        return importCellsLocalized("ImportOption_Section_OtherOption");
    case kSectionVisibility:
        return importCellsLocalized("ImportOption_Section_Visibility");
    case kSectionLayers:
        return importCellsLocalized("ImportOption_Section_LayersMapping");
    case kSectionFolder:
        return importCellsLocalized("ImportOption_Section_Folder");
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
TRImportOptionViewController::tableViewTitleForFooterInSection(TableView&, int64_t section) {
    // The bounds are tested first because && stops at the first false operand; the vector is not
    // indexed with a bad section.
    if (section >= 0 && size_t(section) < m_sectionIDs.size() &&
        m_sectionIDs[size_t(section)] == kSectionLayers)
        return importCellsLocalized("ImportOption_Section_Footer_LayersMapping");
    return std::nullopt;
}

double TRImportOptionViewController::tableViewHeightForFooterInSection(TableView& tableView,
                                                                       int64_t section) {
    double height =
        TRBasicTableViewController::tableViewHeightForFooterInSection(tableView, section);
    // Sets the first section a little apart from the options: with a row height of 50 its footer
    // grows by 10.
    if (section == 0)
        height += tableView.rowHeight() / 5;
    return height;
}

bool TRImportOptionViewController::tableViewShowSperatorLineInHeaderOfSection(TableView&,
                                                                              int64_t section) {
    return section != 0;
}

// ---- Cells ----

std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                             IndexPath indexPath) {
    // A position outside the lists gets a plain empty cell, so the table receives a cell object
    // for a stale index path too.
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_sectionIDs.size())
        return std::make_shared<TRSimpleCell>("import.empty");
    const uint64_t sectionID = m_sectionIDs[size_t(indexPath.section)];
    // Kept in a local so that the bounds check and the lookup below work on the same list.
    const std::vector<uint64_t> rows = cellIDsOfSectionID(sectionID);
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size())
        return std::make_shared<TRSimpleCell>("import.empty");
    return cellOfID(tableView, sectionID, rows[size_t(indexPath.row)]);
}

// The order of the tests matters. In the layers section cellID is an index into the layer
// mappings, not an option ID, so that section must be handled first: layer 0 would otherwise get
// the file cell and layer 3 the QR code row.
std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::cellOfID(TableView& tableView, uint64_t sectionID, uint64_t cellID) {
    if (sectionID == kSectionLayers)
        return layerCell(tableView, cellID);
    if (cellID == 0)
        return fileCell(tableView);
    if (importCheckRowOf(cellID))
        return checkCell(tableView, cellID);
    if (importValueRowTitles().count(cellID))
        return valueCell(tableView, cellID);
    if (cellID == 15)
        return iconCell(tableView);
    if (cellID == 31)
        return folderCell(tableView);
    // Whatever no earlier test claimed ends here; switchCell answers an ID it does not know with
    // an empty cell.
    return switchCell(tableView, cellID);
}

// Sets both states in full, colour and mark, because a reused cell may still carry the look of the
// row it showed before.
void TRImportOptionViewController::setCheckmarkStyleForCell(bool selected, TRSimpleCell& cell) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    cell.textLabel()->setTextColor(selected ? scheme.cellSelectedTitleColor()
                                            : scheme.cellDefaultTitleColor());
    // The same mark goes to the normal and the editing accessory, so the checkmark does not depend
    // on whether the table is in editing mode.
    const int32_t mark =
        selected ? TRSimpleCellAccessoryTypeCheckmark : TRSimpleCellAccessoryTypeZeroSpacer;
    cell.setAccessoryViewOfType(mark);
    cell.setEditingAccessoryViewOfType(mark);
    if (cell.detailTextLabel())
        cell.detailTextLabel()->setTextColor(scheme.cellSubtitleColor());
}

// Picks the option by ID range and compares its value with the row's tag. Cell 5 has tag 1, so it
// is checked when importCSVAsType gives 1; cell 28 also has tag 1 but is compared with the
// visibility.
bool TRImportOptionViewController::checkRowIsSelected(uint64_t cellID) const {
    const ImportCheckRow* row = importCheckRowOf(cellID);
    if (!row)
        return false;
    // The QR code row stays unchecked while QR import is unavailable, even if the stored image
    // type is 2.
    if (cellID <= 3)
        return (cellID != 3 || m_canImportImageAsQRCode) &&
               KSDictionary::importImageAsType(m_options) == row->tag;
    if (cellID <= 6)
        return KSDictionary::importCSVAsType(m_options) == row->tag;
    return KSDictionary::visibility(m_options) == row->tag;
}

// Expects an ID that importCheckRowOf knows, which cellOfID has tested before calling.
std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::checkCell(TableView& tableView, uint64_t cellID) {
    const ImportCheckRow* row = importCheckRowOf(cellID);
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        tableView.dequeueReusableCellWithIdentifier("import.check"));
    if (!cell)
        cell =
            std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle, "import.check");
    cell->setTag(row->tag);
    cell->textLabel()->setText(importCellsLocalized(row->title));
    cell->detailTextLabel()->setText("");
    // Must run before the disabled colours are set, since it writes both label colours itself and
    // would overwrite them. It also clears those colours from a reused cell.
    setCheckmarkStyleForCell(checkRowIsSelected(cellID), *cell);
    if (cellID == 3 && !m_canImportImageAsQRCode) {
        const platform::Color& disabled =
            TRUIResourceManager::currentScheme().cellDisabledTitleColor();
        cell->textLabel()->setTextColor(disabled);
        cell->detailTextLabel()->setTextColor(disabled);
    }
    // Matches tableViewWillSelectRowAtIndexPath, which refuses the same rows. Keep the two
    // conditions in step, or a row would highlight without reacting, or react without
    // highlighting. Row 6 can still show a checkmark although it cannot be tapped.
    const bool selectable = cellID != 6 && (cellID != 3 || m_canImportImageAsQRCode);
    cell->setSelectionStyle(selectable ? platform::TableViewCellSelectionStyle::Default
                                       : platform::TableViewCellSelectionStyle::None);
    return cell;
}

// Returns the detail text of a value row, or nullopt for an ID without a case, which valueCell
// shows as empty text. The coordinate and region are read up front, whichever row is asked for.
std::optional<std::string> TRImportOptionViewController::valueTextOfCellID(uint64_t cellID) const {
    const std::string na = importCellsLocalized("N/A");
    const TRLocationCoordinate coordinate = KSDictionary::coordinate(m_options);
    const TRCoordinateRegion region = KSDictionary::region(m_options);
    // The region counts as a whole: if one of its four bounds is infinite or NaN, all four rows
    // show "N/A" rather than a partly usable box.
    const bool regionFinite =
        std::isfinite(region.southwest.latitude) && std::isfinite(region.southwest.longitude) &&
        std::isfinite(region.northeast.latitude) && std::isfinite(region.northeast.longitude);
    switch (cellID) {
    case 7:
        return TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                   coordinate, importCellsCoordinateFormat(), true)
            .value_or(na);
    case 8:
        return TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                   coordinate, importCellsCoordinateFormat(), true)
            .value_or(na);
    case 9:
        return regionFinite ? importCellsLatitudeText(region.northeast.latitude) : na;
    case 10:
        return regionFinite ? importCellsLongitudeText(region.northeast.longitude) : na;
    case 11:
        return regionFinite ? importCellsLatitudeText(region.southwest.latitude) : na;
    case 12:
        return regionFinite ? importCellsLongitudeText(region.southwest.longitude) : na;
    case 13:
        return TRMeasurementFormatter::stringFromCoordinateType(
            KSDictionary::coordinateType(m_options));
    case 14: {
        const uint64_t encoding = KSDictionary::rawTextFileEncoding(m_options);
        // Encoding 0 means automatic detection. A value missing from the encoding table is shown
        // as its decimal number, so 1234 would read "1234" instead of leaving the row blank.
        if (encoding == 0)
            return importCellsLocalized("ImportOption_Encoding_AutoDetect");
        auto table = TRAllTextEncodings();
        std::optional<std::string> name;
        if (table)
            name = table->objectForKey(encoding);
        return name ? *name : KSFormat("%llu", (unsigned long long)encoding);
    }
    case 18:
        return TRMeasurementFormatter::stringFromMapProjectionID(
            KSDictionary::mapProjectionID(m_options));
    case 20:
        return KSDictionary::crs(m_options).value_or("");
    case 21:
        return TRGMLFormat::titleOfSwapCoordinatesMode(
                   KSDictionary::gmlSwapCoordinatesMode(m_options))
            .value_or("");
    case 22: {
        // The count comes from parsing the stored string, so it gives the number of point pairs
        // the parser accepts. A missing string is parsed as an empty one, and a count of 0 reads
        // "None".
        const size_t count =
            calibrationPointPairsFromString(m_calibrationPointCoordinatesString.value_or(""))
                .size();
        if (count == 0)
            return importCellsLocalized("None");
        return KSFormat(importCellsLocalized("ImportOption_Calibration_Points_Count_FMT"),
                        (unsigned long)count);
    }
    case 24:
        return KSDictionary::importCADCustomPropertiesFormat(m_options).value_or("");
    default:
        return std::nullopt;
    }
}

std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::valueCell(TableView& tableView, uint64_t cellID) {
    auto cell = std::dynamic_pointer_cast<TROptionValueCell>(
        tableView.dequeueReusableCellWithIdentifier("import.value"));
    // The edit accessory is the same for every value row, so it is set once on creation and
    // survives reuse; the tag and both texts are set again each time.
    if (!cell) {
        cell = std::make_shared<TROptionValueCell>("import.value");
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    }
    cell->setTag(int64_t(cellID));
    // at() throws for an unknown ID; cellOfID has checked that the ID is in the map.
    cell->textLabel()->setText(importCellsLocalized(importValueRowTitles().at(cellID)));
    cell->detailTextLabel()->setText(valueTextOfCellID(cellID).value_or(""));
    return cell;
}

// Makes a new cell for each call instead of reusing one, which is why the table view goes unused.
std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::switchCell(TableView& tableView, uint64_t cellID) {
    (void)tableView;
    if (cellID == 16) {
        // The cell holds the callback, so the callback holds the controller only weakly; a strong
        // pointer could keep the controller alive through its own cell. If the controller is gone,
        // the change is dropped.
        std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
        return TRSwitchCell::cellWithTitleSubtitleIsOnOnDidChange(
            importCellsLocalized("ImportOption_CSV_CoordinateFromLatLng_TT"),
            importCellsLocalized("ImportOption_CSV_CoordinateFromLatLng_MSG"),
            KSDictionary::importPlaceWithLonAndLatColumn(m_options),
            [weak](TRSwitchCell&, bool isOn, bool*) {
                if (auto self = weak.lock())
                    KSDictionary::setImportPlaceWithLonAndLatColumn(self->m_options, isOn);
            });
    }
    const ImportSwitchRow* row = nullptr;
    for (const auto& candidate : kImportSwitchRows)
        if (candidate.cellID == cellID)
            row = &candidate;
    // An ID from neither this table nor the special case above has no title to show and gets the
    // empty cell.
    if (!row)
        return std::make_shared<TRSimpleCell>("import.empty");
    bool on = false;
    switch (cellID) {
    case 17:
        on = KSDictionary::syncWithGUID(m_options);
        break;
    case 19:
        on = KSDictionary::ignoreOriginalBounding(m_options);
        break;
    case 23:
        on = KSDictionary::ignoreItemWithCoordinateError(m_options);
        break;
    case 25:
        on = KSDictionary::importCADCustomPropertiesUnicodeEscape(m_options);
        break;
    case 26:
        on = KSDictionary::removeOriginalFile(m_options);
        break;
    // Only row 30 arrives here, as the table lookup has already turned away IDs without an entry.
    default:
        on = KSDictionary::ignoreCommonError(m_options);
        break;
    }
    std::optional<std::string> subtitle;
    if (row->subtitle)
        subtitle = importCellsLocalized(row->subtitle);
    auto cell = TRSwitchCell::cellWithTitleSubtitleIsOnDelegate(
        importCellsLocalized(row->title), subtitle, on, roleAs<TRSwitchCellDelegate>());
    // All these rows share one delegate, so the ID on the cell is what tells it which option was
    // switched.
    cell->setSwitchCellID(int64_t(cellID));
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::fileCell(TableView& tableView) {
    auto cell = std::dynamic_pointer_cast<TRDocumentItemCell>(
        tableView.dequeueReusableCellWithIdentifier("import.file"));
    if (!cell) {
        cell = std::make_shared<TRDocumentItemCell>(platform::TableViewCellStyle::Subtitle,
                                                    "import.file");
        // Look and selection style hold for the life of the cell, so they are set only on
        // creation; the item is set on every call.
        cell->setBackgroundStyle(TRTableViewCellBackgroundStyleClear);
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    }
    cell->setItem(m_item);
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::iconCell(TableView& tableView) {
    auto cell = std::dynamic_pointer_cast<TRIconSelectionCell>(
        tableView.dequeueReusableCellWithIdentifier("import.icon"));
    if (!cell) {
        cell = std::make_shared<TRIconSelectionCell>(platform::TableViewCellStyle::Subtitle,
                                                     "import.icon");
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    }
    cell->textLabel()->setText(importCellsLocalized("ImportOption_DefaultIcon_TT"));
    const uint64_t iconID = KSDictionary::placemarkIconID(m_options);
    // Icon ID 0 stands for the default user icon. For other IDs the image is looked up, and if
    // none is found the cell gets a null image.
    std::shared_ptr<TRUserImage> icon =
        iconID == 0 ? TRUserImage::defaultUserIcon()
                    : TRUserImage::imageWithIDForUsageUseCache(iconID, 2, false);
    cell->setIcon(icon ? icon->image() : nullptr);
    return cell;
}

std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::folderCell(TableView& tableView) {
    auto cell = std::dynamic_pointer_cast<TRItemCell>(
        tableView.dequeueReusableCellWithIdentifier("import.folder"));
    if (!cell)
        cell = std::make_shared<TRItemCell>("import.folder", nullptr);
    std::shared_ptr<TRItem> category;
    // The lambda fills the local variable by reference and the next statement uses it, so this
    // relies on queryWithBlock running the lambda before it returns.
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { category = dao.itemOfIDWithDetail(m_categoryID, false, nullptr); });
    cell->setItem(category);
    // After the item, which picks the accessory of its kind.
    cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    return cell;
}

// Here index is the position in layerMappings(), passed on by cellOfID as the cell ID.
std::shared_ptr<platform::TableViewCell>
TRImportOptionViewController::layerCell(TableView& tableView, uint64_t index) {
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(
        tableView.dequeueReusableCellWithIdentifier("import.layer"));
    if (!cell) {
        cell = TRSwitchCell::cellWithReuseIdentifier("import.layer");
        cell->setAccessoryViewType(TRSwitchCellAccessoryTypeIndicator);
    }
    std::vector<std::shared_ptr<TRLayerMapping>> mappings = layerMappings();
    // If the mappings no longer reach this index, the cell is returned as it is, without new
    // content.
    if (index >= mappings.size())
        return cell;
    const auto& mapping = mappings[index];
    // The tag carries the layer index, because the switch ID below is the same for all layers and
    // cannot tell them apart.
    cell->setTag(int64_t(index));
    cell->textLabel()->setText(mapping->layerName());
    cell->detailTextLabel()->setText(KSFormat(
        "%@, %@", TRGDALLayer::titleOfLayerGeometryType(mapping->geometryType()).value_or(""),
        KSFormat(importCellsLocalized("Item_Count_FMT"),
                 KSFormat("%llu", (unsigned long long)mapping->featureCount()))));
    // The switch shows the reverse of the stored flag: on means the layer is imported, that is,
    // not ignored.
    cell->setSwitchIDDelegateIsOn(kLayerSwitchID, roleAs<TRSwitchCellDelegate>(),
                                  !mapping->ignore());
    // With a single layer the switch is locked, so the only layer cannot be switched by hand.
    cell->theSwitch().setEnabled(mappings.size() != 1);
    cell->updateAccessoryView();
    return cell;
}

// ---- Selection and editing ----

std::optional<IndexPath>
TRImportOptionViewController::tableViewWillSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_sectionIDs.size())
        return std::nullopt;
    const uint64_t sectionID = m_sectionIDs[size_t(indexPath.section)];
    // Rows of this section are layer indexes, so the option IDs tested below must not be applied
    // to them: layers 0 and 6 would be refused as if they were the file row and cell 6.
    if (sectionID == kSectionLayers)
        return indexPath;
    const std::vector<uint64_t> rows = cellIDsOfSectionID(sectionID);
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size())
        return std::nullopt;
    const uint64_t cellID = rows[size_t(indexPath.row)];
    // Refuses the file row, the CSV update row, and the QR code row while QR import is
    // unavailable.
    if (cellID == 0 || cellID == 6 || (cellID == 3 && !m_canImportImageAsQRCode))
        return std::nullopt;
    return indexPath;
}

// Each row may take part in editing mode, while the two methods below rule out a delete control
// and an indent.
bool TRImportOptionViewController::tableViewCanEditRowAtIndexPath(TableView&, IndexPath) {
    return true;
}

platform::TableViewCellEditingStyle
TRImportOptionViewController::tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return platform::TableViewCellEditingStyle::None;
}

bool TRImportOptionViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&,
                                                                                   IndexPath) {
    return false;
}
