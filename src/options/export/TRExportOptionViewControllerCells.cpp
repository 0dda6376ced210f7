/*
 * Builds the table of the export screen, answers taps on its rows and writes each choice back. The
 * rows come from `m_parameters`, `systemFields_` and `layerOptions()`; two static tables map a row
 * ID to a titled value row or to a switch. A tap on a value row pushes an input screen whose
 * completion stores the answer in `m_options`, usually in the settings too, and reloads the table.
 * Switches come back through `switchCellDidChange` to `changeSwitchOfID`, which finds the option
 * by switch ID, a numbering separate from the row IDs. Some switches also lay out the parameter
 * rows again or recompute the layers.
 */
#include <cmath>
#include <map>

#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSURLExtension.h"
#include "io/common/TRTextEncodings.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRGDALFormat.h"
#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRLayerMapping.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "options/export/TRExportOptionViewController.h"
#include "options/mapping/TROptionValueCell.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/media/TRStaticMediaInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "store/undo/TRStaticFileInfo.h"
#include "ui/TableView.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;

namespace {

// The titles, subtitles and prompts in the tables below are keys, not text; they go through here
// each time a cell or input screen is built, so the static tables hold no translated strings.
std::string cellsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

using Message = std::optional<std::string>;

// How one file type looks in the type row and in the type panel. The strings are literals, so the
// raw pointers stay valid for the life of the program.
struct ExportTypeRow {
    const char* title;
    // Null where `cellForExportType` works the subtitle out from the items or the statistics.
    const char* subtitle;
    const char* image;
};

// Keyed by the export type value. The map is built on first use and never changed, so references
// into it stay valid. A type without an entry gives a blank cell in `cellForExportType`.
const std::map<uint8_t, ExportTypeRow>& exportTypeRows() {
    static const std::map<uint8_t, ExportTypeRow> rows = {
        {1, {"TRZ", "Export_File_Type_Description_TRZ", "file_icon_trz"}},
        {2, {"KML", "Export_File_Type_Description_KML", "file_icon_kml"}},
        {3, {"KMZ", "Export_File_Type_Description_KMZ", "file_icon_kmz"}},
        {4, {"GPX", "Export_File_Type_Description_GPX", "file_icon_gpx"}},
        {5, {"CSV", "Export_File_Type_Description_CSV", "file_icon_csv"}},
        {6, {"TAB", "Export_File_Type_Description_TAB", "file_icon_tab"}},
        {7, {"SHP", "Export_File_Type_Description_SHP", "file_icon_shp"}},
        {8, {"GML", "Export_File_Type_Description_GML", "file_icon_gml"}},
        {9, {"GeoJSON", "Export_File_Type_Description_GeoJSON", "file_icon_json"}},
        {10, {"Export_File_Type_Original_File", nullptr, "file_icon_unknown"}},
        {11, {"Export_File_Type_Media", nullptr, "file_icon_image"}},
        {12, {"DXF", "Export_File_Type_Description_DXF", "file_icon_dxf"}},
        {13, {"Export_File_Type_File_Attachment", nullptr, "file_icon_unknown"}},
    };
    return rows;
}

// Titles of the parameter rows that show a value and open an input, keyed by row ID. The IDs must
// not overlap those of `switchRows`, because `parameterCell` looks there first and would draw a
// switch. A new entry also needs a case in `valueTextOfRow` and one in
// `tableViewDidSelectRowAtIndexPath`, or the row stays without text and ignores taps.
const std::map<uint64_t, const char*>& valueRowTitles() {
    static const std::map<uint64_t, const char*> titles = {
        {0, "Export_File_Name"},
        {1, "Export_File_Description"},
        {2, "Export_Dir_Name"},
        {3, "ImportOption_CoordinateType_TT"},
        {4, "Export_Opt_CRS_TT"},
        {5, "Export_Opt_CAD_Reference_File_TT"},
        {6, "Export_Opt_Format_TT"},
        {12, "Export_Image_Max_Display_Size_TT"},
        {17, "Export_Image_Limited_Size_TT"},
        {18, "Export_Image_Compression_Quality_TT"},
        {26, "Export_Opt_Custom_Properties_App_Name_TT"},
        {27, "Export_Opt_Custom_Properties_Format_TT"},
        {31, "Export_Opt_TextEncoding_TT"},
    };
    return titles;
}

// A switch row: its switch ID, title and subtitle, the option it shows and
// the setting the choice is written to.
struct ExportSwitchRow {
    // Unique within the table and different from 1, `kLayerSwitchID` and `kSystemFieldSwitchID`,
    // which `changeSwitchOfID` handles before it searches here.
    int64_t switchID;
    const char* title;
    const char* subtitle;
    // The key `changeSwitchOfID` writes in `m_options`. The state is read back through the
    // matching case of `switchStateOfRow`, so the two have to speak of the same option.
    const char* option;
    // Null when the choice is not remembered between exports; `changeSwitchOfID` then changes
    // `m_options` alone.
    void (TRSettingsDAO::*setting)(bool);
};

// The outer key is the row ID, the first number inside is the switch ID, and the two are easily
// confused: row 7 has switch 20, while switch 7 belongs to row 14. A new row also needs a case in
// `switchStateOfRow`, otherwise it shows as off whatever is stored.
const std::map<uint64_t, ExportSwitchRow>& switchRows() {
    using S = TRSettingsDAO;
    static const std::map<uint64_t, ExportSwitchRow> rows = {
        {7,
         {20, "Export_Opt_TextOverlay_TT", "Export_Opt_TextOverlay_MSG",
          TRExportOptionWithTextOverlay, &S::setExportTextOverlay}},
        {8,
         {2, "Export_Opt_UTC_TT", "Export_Opt_UTC_MSG", TRExportOptionUTCTimeZone,
          &S::setExportWithUTCTimeZone}},
        {9,
         {3, "Export_Opt_LatLng_Of_CSV_TT", "Export_Opt_LatLng_Of_CSV_MSG",
          TRExportOptionSeparatePlaceLonAndLatColumn, &S::setExportSeparatePlaceLonAndLatColumn}},
        {10,
         {4, "Export_TrackPath_With_Time_Title", "Export_TrackPath_With_Time_SubTitle",
          TRExportOptionTrackPathWithTime, &S::setExportTrackPathWithTimeInKMLOrKMZ}},
        {11,
         {5, "Export_Image_With_Metadata_Title", "Export_Image_With_Metadata_SubTitle",
          TRExportOptionWithImageMetadata, &S::setExportKMZWithImageMetadata}},
        {13,
         {6, "Export_Image_Use_Internal_File_Name_TT", "Export_Image_Use_Internal_File_Name_MSG",
          TRExportOptionUseInternalFileNaming, &S::setExportUseInternalFileNaming}},
        {14,
         {7, "Export_Image_Disallow_HEIC_Export_TT", "Export_Image_Disallow_HEIC_Export_MSG",
          TRExportOptionImageAllowedHEIC, &S::setAllowHEICForImageExporting}},
        {16,
         {9, "Export_Compress_Image_Title", nullptr, TRExportOptionReduceSizeOfLargeImage,
          &S::setReduceSizeOfLargeImageInKMZ}},
        {19,
         {10, "Export_Opt_Include_GUID_TT", nullptr, TRExportOptionWithGUID,
          &S::setExportWithGUID}},
        {20,
         {11, "Export_Opt_Include_Notes_TT", nullptr, TRExportOptionWithNotes,
          &S::setExportWithNotes}},
        {21,
         {12, "Export_Opt_Include_Tags_TT", nullptr, TRExportOptionWithTags,
          &S::setExportWithTags}},
        {22,
         {13, "Export_Opt_Include_Custom_PP_TT", nullptr, TRExportOptionWithCustomProperties,
          &S::setExportWithCustomProperties}},
        {23,
         {14, "Export_Opt_Description_Include_Custom_PP_TT",
          "Export_Opt_Description_Include_Custom_PP_MSG",
          TRExportOptionCustomPropertiesToDescription, &S::setExportCustomPropertiesToDescription}},
        {24,
         {15, "Export_Opt_Include_ExtendedData_TT", "Export_Opt_Include_ExtendedData_MSG",
          TRExportOptionCustomPropertiesToExtendedData,
          &S::setExportCustomPropertiesToExtendedData}},
        {25,
         {16, "Export_Opt_Include_Evaluated_Custom_PP_TT",
          "Export_Opt_Include_Evaluated_Custom_PP_MSG",
          TRExportOptionEvaluatedCustomPropertiesToExtendedData,
          &S::setExportEvaluatedCustomPropertiesToExtendedData}},
        {28,
         {21, "Export_Opt_Custom_Properties_Unicode_Escape_TT",
          "Export_Opt_Custom_Properties_Unicode_Escape_MSG",
          TRExportOptionCADCustomPropertiesUnicodeEscape,
          &S::setExportCADCustomPropertiesUnicodeEscape}},
        {29,
         {17, "Export_Opt_Make_Archive_TT", nullptr, TRExportOptionMakeArchive,
          &S::setExportMakeArchive}},
        {30,
         {18, "Export_Opt_64Bit_Archive_TT", "Export_Opt_64Bit_Archive_MSG",
          TRExportOptionArchiveUse64bit, nullptr}},
    };
    return rows;
}

// Goes from the switch ID a cell reports back to its table entry by a linear search; the first
// match wins. `*rowID` is written only on a match, so it keeps the caller's value when null is
// returned. The pointer refers into the static table and does not expire.
const ExportSwitchRow* switchRowOfSwitchID(int64_t switchID, uint64_t* rowID) {
    for (const auto& [row, entry] : switchRows())
        if (entry.switchID == switchID) {
            *rowID = row;
            return &entry;
        }
    return nullptr;
}

// The cast makes the argument match `%llu` on platforms where `uint64_t` is a different type, such
// as `unsigned long`.
std::string countText(uint64_t count) {
    return KSFormat("%llu", (unsigned long long)count);
}

// The title of the layer's geometry when the layer item tells it.
std::optional<std::string> layerGeometryTitleOfLayerItem(const std::shared_ptr<TRItem>& item) {
    // A GIS layer states its geometry directly; a feature class states it through its preferred
    // type, so each needs its own conversion to the layer geometry type that has a title.
    if (auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(item))
        return TRGDALLayer::titleOfLayerGeometryType(
            TRGDALLayer::layerGeometryTypeOfGISLayerGeometryType(layer->geoType()));
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item);
    // A feature class without a preferred type says nothing about its geometry. It falls through
    // to no title, and `layerCell` then shows the item count alone.
    if (featureClass && featureClass->preferType() != TRFeatureClassPreferTypeNone)
        return TRGDALLayer::titleOfLayerGeometryType(
            TRGDALLayer::layerGeometryTypeOfFeatureClassPreferType(featureClass->preferType()));
    return std::nullopt;
}

} // namespace

// ---- Sections ----

int64_t TRExportOptionViewController::numberOfSectionsInTableView(TableView&) {
    // The count is fixed so that the section constants always match the table's indexes; a section
    // with nothing to offer has zero rows instead of being left out.
    return 5;
}

// With exporting switched off, the sections below the first report no rows. Their data is left
// alone, so switching it on again brings back the same choices.
int64_t TRExportOptionViewController::tableViewNumberOfRowsInSection(TableView&, int64_t section) {
    switch (section) {
    case kSectionExport:
        // The switch that turns exporting off exists only where the caller allows a result without
        // an export.
        return m_canExportNone ? 1 : 0;
    case kSectionType:
        return m_noExport ? 0 : 1;
    case kSectionParameters:
        return m_noExport ? 0 : int64_t(m_parameters.size());
    case kSectionLayers:
        return m_noExport ? 0 : int64_t(layerOptions().size());
    case kSectionSystemFields:
        return m_noExport ? 0 : int64_t(systemFields_.size());
    default:
        return 0;
    }
}

std::optional<std::string>
TRExportOptionViewController::tableViewTitleForHeaderInSection(TableView& tableView,
                                                               int64_t section) {
    // An empty section is still part of the table, so its header has to be suppressed here or a
    // title would stand over nothing. The footer method does the same.
    if (tableViewNumberOfRowsInSection(tableView, section) == 0)
        return std::nullopt;
    switch (section) {
    case kSectionType:
        return cellsLocalized("Export_Section_Header_Export_Type");
    case kSectionParameters:
        return cellsLocalized("Export_Section_Header_Export_Para");
    case kSectionLayers:
        return cellsLocalized("Export_Section_Header_Export_Layer");
    case kSectionSystemFields:
        return cellsLocalized("Export_Section_Header_Export_SysField");
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
TRExportOptionViewController::tableViewTitleForFooterInSection(TableView& tableView,
                                                               int64_t section) {
    // Asks the same row count as the header, so both vanish together when exporting is switched
    // off.
    if (tableViewNumberOfRowsInSection(tableView, section) == 0)
        return std::nullopt;
    switch (section) {
    case kSectionExport:
        return m_exportFooterTitle;
    case kSectionType:
        return cellsLocalized("Export_Section_Footer_File_Type");
    case kSectionSystemFields:
        return cellsLocalized("Export_Section_Footer_Export_SysField");
    default:
        return std::nullopt;
    }
}

// ---- Cells ----

std::shared_ptr<platform::TableViewCell>
TRExportOptionViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                             IndexPath indexPath) {
    // The choice of builder depends on the section alone. The type row always shows
    // `m_selectedType`; the other sections use the row as an index into their lists, which is
    // checked before each access.
    switch (indexPath.section) {
    case kSectionExport: {
        // The caller's title counts only if it has text; an empty one is treated like a missing
        // one.
        const std::string title =
            m_exportTitle && !m_exportTitle->empty() ? *m_exportTitle : cellsLocalized("Export");
        auto cell = TRSwitchCell::cellWithTitleSubtitleIsOnDelegate(
            title, std::nullopt, !m_noExport, roleAs<TRSwitchCellDelegate>());
        // Switch ID 1 has no entry in `switchRows`; `changeSwitchOfID` tests for it first and
        // flips `m_noExport`.
        cell->setSwitchCellID(1);
        return cell;
    }
    case kSectionType: {
        auto cell = cellForExportType(m_selectedType);
        auto* simple = dynamic_cast<TRSimpleCell*>(cell.get());
        // The indicator promises a panel to choose from, so it appears under the same condition,
        // more than one valid type, that lets a tap open the panel.
        if (simple)
            simple->setEditingAccessoryViewOfType(m_validTypes.size() > 1
                                                      ? TRSimpleCellAccessoryTypeIndicator
                                                      : TRSimpleCellAccessoryTypeNone);
        return cell;
    }
    case kSectionParameters:
        // The row count and `m_parameters` can differ for a moment when the rows are laid out
        // again, so an index outside the list ends in the placeholder cell below instead of an
        // invalid access.
        if (indexPath.row >= 0 && size_t(indexPath.row) < m_parameters.size())
            return parameterCell(tableView, m_parameters[size_t(indexPath.row)]);
        break;
    case kSectionLayers:
        return layerCell(indexPath.row);
    case kSectionSystemFields:
        return systemFieldCell(indexPath.row);
    default:
        break;
    }
    // The table always gets a cell, even for an unknown section or a row out of range.
    return std::make_shared<TRSimpleCell>("export.empty");
}

// Shared by the type row and the panel of `showTypePanel`, so both describe a type alike. It
// begins with the fixed texts of the table, then replaces the subtitle, and for a single media
// file also the title, with what the items and statistics say. The caller adds accessory and
// colours.
std::shared_ptr<platform::TableViewCell>
TRExportOptionViewController::cellForExportType(uint8_t type) {
    auto cell =
        std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Subtitle, "export.type");
    auto found = exportTypeRows().find(type);
    // Reached for example with 0, the initial `m_selectedType`, which has no entry.
    if (found == exportTypeRows().end())
        return cell;
    const ExportTypeRow& row = found->second;
    std::string title = cellsLocalized(row.title);
    std::optional<std::string> subtitle;
    if (row.subtitle)
        subtitle = cellsLocalized(row.subtitle);
    // The first item stands for the whole selection here; with no items the row keeps its empty
    // subtitle.
    if (type == TRItemExportTypeOriginalFile && !m_items.empty())
        subtitle = m_items.front()->subtitleForList();
    if (type == TRItemExportTypeFileAttachments) {
        // The statistics arrive after the screen is first shown. A null pointer means they are not
        // in yet, which must read differently from a finished count of zero.
        if (!_staticFileInfo)
            subtitle = cellsLocalized("Export_File_Attachment_Counting");
        else if (_staticFileInfo->fileCount() == 0)
            subtitle = cellsLocalized("Export_No_File_Attachment");
        else
            subtitle = KSFormat("(%@)", countText(_staticFileInfo->fileCount()));
    }
    if (type == TRItemExportTypeMediaAttachments) {
        // Null until the statistics are in, just like the file count above, and tested first
        // because the branches below read its fields.
        const TRStaticMediaInfo* media = _staticMediaInfo.get();
        const std::string image = cellsLocalized("Export_Media_Image");
        const std::string video = cellsLocalized("Export_Media_Video");
        if (!media) {
            subtitle = cellsLocalized("Export_Media_Counting");
        } else if (media->imageCount && media->videoCount) {
            subtitle = KSFormat("%@ (%@)  %@ (%@)", image, countText(media->imageCount), video,
                                countText(media->videoCount));
        } else if (media->imageCount || media->videoCount) {
            // At this point exactly one of the two counts is nonzero, so testing the images is
            // enough to know which kind it is.
            const bool images = media->imageCount != 0;
            const uint64_t count = images ? media->imageCount : media->videoCount;
            // A single file is named by its kind and needs no count: 1 image and 0 videos turn the
            // title into the image title with no subtitle. With 0 images and 3 videos the title
            // stays and the subtitle becomes the video word followed by "(3)".
            if (count == 1) {
                title =
                    cellsLocalized(images ? "Export_File_Type_Image" : "Export_File_Type_Video");
                subtitle = std::nullopt;
            } else {
                subtitle = KSFormat("%@ (%@)", images ? image : video, countText(count));
            }
        } else {
            subtitle = cellsLocalized("Export_No_Media");
        }
    }
    cell->textLabel()->setText(title);
    // The detail label may be absent, so it is tested. A missing subtitle is written as empty
    // text.
    if (cell->detailTextLabel())
        cell->detailTextLabel()->setText(subtitle.value_or(""));
    cell->imageView()->setImage(KSImageNamed(row.image));
    return cell;
}

// Gives the text a value row shows, which most of the input screens also take as their initial
// value. No value means nothing is set or the ID is not a value row; `parameterCell` shows that as
// empty text, and for row 5 it also decides which accessory the cell gets.
std::optional<std::string> TRExportOptionViewController::valueTextOfRow(uint64_t rowID) const {
    switch (rowID) {
    // Rows 0 and 2 show the same result in two ways: row 0 the name that `fileName()` works out,
    // row 2 the bare name, as used for a folder.
    case 0:
        return fileName();
    case 1:
        return KSDictionary::fileDescription(m_options);
    case 2:
        return fileNameWithoutExtension_;
    case 3: {
        // The formatter takes a list of types, so a list of one is passed and its first answer, if
        // there is one, is the name.
        auto names = TRMeasurementFormatter::stringsOfCoordinateTypes(
            std::vector<int64_t>{int64_t(KSDictionary::exportCoordinateType(m_options))});
        return names && !names->empty() ? std::optional<std::string>(names->front()) : std::nullopt;
    }
    case 4:
        return KSDictionary::exportCRS(m_options);
    case 5: {
        auto path = KSDictionary::exportCADReferenceFileURL(m_options);
        if (!path)
            return std::nullopt;
        // The option holds a full path but the row has space for the name only: "/maps/base.dxf"
        // shows as "base.dxf". A path without a slash is shown whole.
        const auto slash = path->rfind('/');
        return slash == std::string::npos ? *path : path->substr(slash + 1);
    }
    case 6:
        return TRGMLFormat::titleOfFormatType(KSDictionary::exportGMLFormatType(m_options));
    case 12:
        return countText(KSDictionary::imageMaxDisplaySize(m_options));
    case 17:
        return countText(KSDictionary::imageLimitSize(m_options));
    case 18:
        // The quality is stored as a fraction and shown in percent, so 0.85 reads "85%". It is
        // rounded, not cut off, because a fraction like this has no exact binary form and its
        // product with 100 may fall just below the whole number.
        return KSFormat("%@%%", countText(uint64_t(std::lround(
                                    KSDictionary::imageCompressionQualitye(m_options) * 100))));
    case 26:
        return KSDictionary::exportCADCustomPropertiesAppName(m_options);
    case 27:
        return KSDictionary::exportCADCustomPropertiesFormat(m_options);
    case 31:
        // The table of encodings may be missing, in which case the row has no text.
        if (auto table = TRAllTextEncodings())
            return table->objectForKey(KSDictionary::exportTextEncoding(m_options));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Reads the state from `m_options`, not from the settings, so the switch shows what this export
// will use. The answer is the position of the switch, which for row 14 is the reverse of the
// stored option.
bool TRExportOptionViewController::switchStateOfRow(uint64_t rowID) const {
    auto found = switchRows().find(rowID);
    if (found == switchRows().end())
        return false;
    switch (rowID) {
    case 7:
        return KSDictionary::exportTextOverlay(m_options);
    case 8:
        return KSDictionary::exportWithUTCTimeZone(m_options);
    case 9:
        return KSDictionary::exportSeparatePlaceLonAndLatColumn(m_options);
    case 10:
        return KSDictionary::exportTrackPathWithTime(m_options);
    case 11:
        return KSDictionary::exportWithImageMetadata(m_options);
    case 13:
        return KSDictionary::useInternalFileNaming(m_options);
    case 14:
        // The row's title forbids HEIC while the option allows it: a stored true shows as off.
        // `changeSwitchOfID` reverses the value again on the way back, and both places must change
        // together.
        return !KSDictionary::allowedHEIC(m_options);
    case 16:
        return KSDictionary::reduceSizeOfLargeImage(m_options);
    case 19:
        return KSDictionary::exportWithGUID(m_options);
    case 20:
        return KSDictionary::exportWithNotes(m_options);
    case 21:
        return KSDictionary::exportWithTags(m_options);
    case 22:
        return KSDictionary::exportWithCustomProperties(m_options);
    case 23:
        return KSDictionary::exportCustomPropertiesToDescription(m_options);
    case 24:
        return KSDictionary::exportCustomPropertiesToExtendedData(m_options);
    case 25:
        return KSDictionary::exportEvaluatedCustomPropertiesToExtendedData(m_options);
    case 28:
        return KSDictionary::exportCADCustomPropertiesUnicodeEscape(m_options);
    case 29:
        return KSDictionary::exportMakeArchive(m_options);
    case 30:
        return KSDictionary::exportArchiveUse64bit(m_options);
    default:
        return false;
    }
}

// Looks the ID up among the switches first and treats anything else as a value row. Switch cells
// are made anew; value cells are reused and must therefore have each property that varies set
// again on every pass.
std::shared_ptr<platform::TableViewCell>
TRExportOptionViewController::parameterCell(TableView& tableView, uint64_t rowID) {
    auto switchRow = switchRows().find(rowID);
    if (switchRow != switchRows().end()) {
        const ExportSwitchRow& row = switchRow->second;
        std::optional<std::string> subtitle;
        // For DXF the text overlay row goes without its explanation; for the other types it keeps
        // it.
        if (row.subtitle && !(rowID == 7 && m_selectedType == TRItemExportTypeDXF))
            subtitle = cellsLocalized(row.subtitle);
        auto cell = TRSwitchCell::cellWithTitleSubtitleIsOnDelegate(
            cellsLocalized(row.title), subtitle, switchStateOfRow(rowID),
            roleAs<TRSwitchCellDelegate>());
        cell->setSwitchCellID(row.switchID);
        // The archive choice is open only when the caller can take a folder or when there is
        // exactly one attachment, which can be delivered as a file by itself. Otherwise several
        // loose files would have nowhere to go, so the switch is locked in its current state.
        if (rowID == 29)
            cell->theSwitch().setEnabled(m_canExportFolder ||
                                         fileCountOfExportingAttachment() == 1);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TROptionValueCell>(
        tableView.dequeueReusableCellWithIdentifier("export.value"));
    if (!cell)
        cell = std::make_shared<TROptionValueCell>("export.value");
    // A reused cell may come from the reference file row and still have this screen as delegate.
    // Clearing it first leaves row 5 with a chosen file as the one value row whose accessory
    // reports back.
    cell->setDelegate(nullptr);
    if (rowID == 5 && valueTextOfRow(rowID)) {
        // A chosen reference file is cleared by the button in place of the
        // edit mark.
        cell->setEditingAccessoryViewWithButtonOfImage(KSImageNamed("property_delete_link"));
        cell->setDelegate(roleAs<TRSimpleCellDelegate>());
    } else {
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    }
    // The tag carries the row ID, not the index, so `cellDidTapAccessory` can recognise the row
    // however the parameters are laid out.
    cell->setTag(int64_t(rowID));
    auto title = valueRowTitles().find(rowID);
    // An ID without a title gives an empty label here, whereas the input screens need the entry to
    // exist.
    cell->textLabel()->setText(title == valueRowTitles().end() ? std::string()
                                                               : cellsLocalized(title->second));
    cell->detailTextLabel()->setText(valueTextOfRow(rowID).value_or(""));
    return cell;
}

// Shows one layer as the file it will become. The list is fetched again on each call, so the index
// is checked against the list as it is now.
std::shared_ptr<platform::TableViewCell> TRExportOptionViewController::layerCell(int64_t row) {
    auto layers = layerOptions();
    auto cell = TRSwitchCell::cellWithReuseIdentifier("export.layer");
    if (row < 0 || size_t(row) >= layers.size())
        return cell;
    const auto& layer = layers[size_t(row)];
    // Here the tag is the index into `layerOptions()`. It returns as `row` in `changeSwitchOfID`,
    // so the table has to be reloaded whenever the list changes order or length, or a switch would
    // act on another layer.
    cell->setTag(row);
    cell->imageView()->setImage(KSImageNamed("ombtn_layer"));
    // A layer called "Roads" appears as "Roads.shp" when the main extension is "shp". Without a
    // layer item the title starts out empty.
    std::string title = layer->layerItem() ? layer->layerItem()->title().value_or("") : "";
    if (auto extension = mainFileExtension())
        title += "." + *extension;
    cell->textLabel()->setText(title);
    std::string subtitle =
        KSFormat(cellsLocalized("Item_Count_FMT"), countText(layer->subitemIDs().size()));
    // The geometry goes before the count when it is known; otherwise the count stands alone.
    if (auto geometry = layerGeometryTitleOfLayerItem(layer->layerItem()))
        subtitle = KSFormat("%@, %@", *geometry, subtitle);
    cell->detailTextLabel()->setText(subtitle);
    cell->setSwitchIDDelegateIsOn(kLayerSwitchID, roleAs<TRSwitchCellDelegate>(),
                                  layer->needExport());
    // A lone layer cannot be switched off, since that would leave nothing to write.
    cell->theSwitch().setEnabled(layers.size() > 1);
    return cell;
}

// Shows the field's own title beside the name it will have in the file. The name can be edited
// only while the field is switched on, so the text colour and the edit mark both follow the
// switch.
std::shared_ptr<platform::TableViewCell>
TRExportOptionViewController::systemFieldCell(int64_t row) {
    auto cell =
        std::make_shared<TRSwitchCell>(platform::TableViewCellStyle::Value1, "export.field");
    if (row < 0 || size_t(row) >= systemFields_.size())
        return cell;
    const uint8_t field = systemFields_[size_t(row)];
    const bool on = KSDictionary::attributeNeedExportOfSystemField(m_options, field);
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // As with the layers, the tag is the index that `changeSwitchOfID` receives as `row`, here
    // into `systemFields_`.
    cell->setTag(row);
    cell->textLabel()->setText(TRLayerMapping::titleOfSystemField(field).value_or(""));
    if (cell->detailTextLabel()) {
        cell->detailTextLabel()->setText(
            KSDictionary::attributeNameOfSystemField(m_options, field).value_or(""));
        cell->detailTextLabel()->setTextColor(on ? scheme.cellValueColor()
                                                 : scheme.cellDisabledTitleColor());
    }
    cell->setAccessoryViewType(on ? TRSwitchCellAccessoryTypeEdit : TRSwitchCellAccessoryTypeEmpty);
    cell->setSwitchIDDelegateIsOn(kSystemFieldSwitchID, roleAs<TRSwitchCellDelegate>(), on);
    cell->updateAccessoryView();
    return cell;
}

// ---- Selection ----

void TRExportOptionViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                    IndexPath indexPath) {
    // Done before the section is looked at, so the highlight also goes away on rows that do
    // nothing.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.section == kSectionType) {
        if (m_validTypes.size() > 1)
            showTypePanel();
        return;
    }
    if (indexPath.section == kSectionSystemFields) {
        if (indexPath.row >= 0 && size_t(indexPath.row) < systemFields_.size()) {
            const uint8_t field = systemFields_[size_t(indexPath.row)];
            // A field that is switched off shows no edit mark, and a tap on it does nothing to
            // match.
            if (KSDictionary::attributeNeedExportOfSystemField(m_options, field))
                pushSystemFieldNameInput(field);
        }
        return;
    }
    // Layer rows and the export row leave here too: they respond through their switches and not
    // through selection.
    if (indexPath.section != kSectionParameters || indexPath.row < 0 ||
        size_t(indexPath.row) >= m_parameters.size())
        return;
    // Sends the row ID to the input that suits its value: free text, a list, a number range or a
    // file. Switch rows share this section and end in the default case, because their change
    // arrives through `switchCellDidChange`.
    switch (m_parameters[size_t(indexPath.row)]) {
    case 0:
        pushFileNameInput(false);
        return;
    case 1:
        pushDescriptionInput();
        return;
    case 2:
        pushFileNameInput(true);
        return;
    case 12:
        pushDisplaySizeInput();
        return;
    case 3:
    case 6:
    case 31:
        pushChoiceInput(m_parameters[size_t(indexPath.row)]);
        return;
    case 4:
    case 26:
    case 27:
        pushTextOptionInput(m_parameters[size_t(indexPath.row)]);
        return;
    case 17:
    case 18:
        pushRangeInput(m_parameters[size_t(indexPath.row)]);
        return;
    case 5:
        pushReferenceFilePicker();
        return;
    default:
        return;
    }
}

// Lets the user choose one entry of a list for row 3 (coordinate type), 6 (GML format) or 31 (text
// encoding); any other ID would be treated as the encoding. `keys` and `values` run in parallel,
// so each key must be added together with its text.
void TRExportOptionViewController::pushChoiceInput(uint64_t rowID) {
    // The input screen keeps the completion, so it holds this screen weakly; a strong pointer
    // could keep the screen alive through its own child. The other inputs do the same.
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    std::vector<platform::Value> keys;
    std::vector<std::string> values;
    std::optional<std::string> prompt;
    platform::Value selected;
    if (rowID == 3) {
        values = TRMeasurementFormatter::stringsOfCoordinateTypes(std::vector<int64_t>{0, 1})
                     .value_or(std::vector<std::string>{});
        // The prompt below quotes both names by index, so without exactly two of them the input is
        // not opened.
        if (values.size() != 2)
            return;
        keys = {platform::Value(int64_t(0)), platform::Value(int64_t(1))};
        prompt = KSFormat(cellsLocalized("ImportOption_CoordinateType_MSG"), values[0], values[1]);
        selected = platform::Value(int64_t(KSDictionary::exportCoordinateType(m_options)));
    } else if (rowID == 6) {
        // The four GML formats are numbered 0 to 3 and the number itself is the key. A format
        // without a title still gets an empty text, which keeps both lists the same length.
        for (uint16_t type = 0; type < 4; ++type) {
            keys.push_back(platform::Value(int64_t(type)));
            values.push_back(TRGMLFormat::titleOfFormatType(type).value_or(""));
        }
        selected = platform::Value(int64_t(KSDictionary::exportGMLFormatType(m_options)));
    } else {
        if (auto table = TRAllTextEncodings())
            for (uint64_t key : table->allKeys()) {
                keys.push_back(platform::Value(int64_t(key)));
                values.push_back(table->objectForKey(key).value_or(""));
            }
        prompt = cellsLocalized("Export_Opt_TextEncoding_MSG");
        // The selected key is made as a 64-bit integer like the keys in the list, so that both
        // have the same form when the input marks the current choice.
        selected = platform::Value(int64_t(KSDictionary::exportTextEncoding(m_options)));
    }
    auto title = valueRowTitles().find(rowID);
    // The title is used without a test, so the row ID must be in `valueRowTitles`; 3, 6 and 31
    // are.
    auto input = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            cellsLocalized(title->second), prompt, keys, values, selected,
            [weak, rowID](const platform::Value& key, const std::string&, Message*) {
                auto self = weak.lock();
                // If the screen is gone there is nowhere to store the choice. It is still
                // accepted, since nothing is wrong with the input itself.
                if (!self)
                    return true;
                TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
                const int64_t value = key.int64Value();
                if (rowID == 3) {
                    // Each branch stores the choice twice: in `m_options` for this export and in
                    // the settings as the start of the next. The casts give both the same integer
                    // width.
                    self->m_options[TRExportOptionCoordinateType] = uint8_t(value);
                    settings.setPreferCoordinateTypeForExport(uint8_t(value));
                } else if (rowID == 6) {
                    self->m_options[TRExportOptionGMLFormatType] = uint16_t(value);
                    settings.setGmlFormatTypeForExport(uint16_t(value));
                } else {
                    self->m_options[TRExportOptionTextFileEncoding] = uint64_t(value);
                    settings.setExportTextEncoding(uint64_t(value));
                }
                self->reloadParameterRow(rowID);
                return true;
            });
    if (input)
        pushViewControllerAnimated(input, true);
}

// Free text for row 4 (CRS), 26 (application name) and 27 (property format). All three let empty
// text through to the completion, where 26 and 27 replace it with a default while the CRS is
// stored as typed.
void TRExportOptionViewController::pushTextOptionInput(uint64_t rowID) {
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    const char* prompt = rowID == 4    ? "Export_Opt_CRS_MSG"
                         : rowID == 26 ? "Export_Opt_Custom_Properties_App_Name_MSG"
                                       : "Export_Opt_Custom_Properties_Format_MSG";
    auto input = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
            cellsLocalized(valueRowTitles().at(rowID)), cellsLocalized(prompt),
            valueTextOfRow(rowID), false, std::nullopt, 0,
            [weak, rowID](const std::string& text, Message*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
                if (rowID == 4) {
                    self->m_options[TRExportOptionCRS] = text;
                    settings.setCRSForExport(text);
                } else if (rowID == 26) {
                    // Blanks at both ends are cut off. For "  GIS " the first other character is
                    // at 2 and the last at 4, so the length is 4 - 2 + 1 = 3 and "GIS" remains.
                    // Text made of blanks alone finds no first character and becomes the default
                    // name, which also keeps the subtraction from running on a missing position.
                    const auto first = text.find_first_not_of(" \t\r\n");
                    std::string name =
                        first == std::string::npos
                            ? TRCADDXFFileDAO::customPropertyDefaultAppName()
                            : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
                    self->m_options[TRExportOptionCADCustomPropertiesAppName] = name;
                    settings.setExportCADCustomPropertiesAppName(name);
                } else {
                    const auto& formats = TRCADDXFFileDAO::customPropertyBuiltInFormats();
                    // Empty text selects the first built-in format, and stays empty if there is
                    // none. Unlike the application name the format is not trimmed, so blanks typed
                    // into it are kept.
                    std::string format = text.empty() && !formats.empty() ? formats.front() : text;
                    self->m_options[TRExportOptionCADCustomPropertiesFormat] = format;
                    settings.setExportCADCustomPropertiesFormat(format);
                }
                self->reloadParameterRow(rowID);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

// One input serves two quantities: the size limit of images (row 17, from 100 to 2000) and the
// compression quality (row 18, from 0 to 100 percent). The quality is stored as a fraction, so it
// is multiplied by 100 on the way in and divided on the way out.
void TRExportOptionViewController::pushRangeInput(uint64_t rowID) {
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    const bool limit = rowID == 17;
    // Rounded so that the input starts on a whole step and shows the same number as the row.
    const double value =
        limit ? double(KSDictionary::imageLimitSize(m_options))
              : double(std::lround(KSDictionary::imageCompressionQualitye(m_options) * 100));
    auto input = TRInputRangeViewController::
        inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
            cellsLocalized(valueRowTitles().at(rowID)),
            cellsLocalized(limit ? "Export_Image_Limited_Size_MSG"
                                 : "Export_Image_Compression_Quality_MSG"),
            value, limit ? 100 : 0, limit ? 2000 : 100, 1,
            [limit](float shown) { return KSFormat(limit ? "%.0f" : "%.0f%%", double(shown)); },
            [weak, limit](double chosen, Message*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
                if (limit) {
                    // The input reports a floating value. Rounding keeps a value such as 799.9999
                    // from being cut to 799.
                    const auto size = uint32_t(std::lround(chosen));
                    self->m_options[TRExportOptionImageLimitSize] = size;
                    settings.setImageLimitSizeForExport(size);
                } else {
                    // A choice of 85 is stored as 0.85. Rounding comes before the division, so the
                    // stored fraction always stands for a whole percent.
                    const float quality = float(std::lround(chosen)) / 100.0f;
                    self->m_options[TRExportOptionImageCompressionQualitye] = quality;
                    settings.setImageCompressionQualityeForExport(quality);
                }
                self->reloadParameterRow(limit ? 17 : 18);
                return true;
            });
    if (input)
        pushViewControllerAnimated(input, true);
}

// The type and value cells place their marks in the editing accessory, so the rows have to count
// as editable. The next two methods take away the delete control and the indent that editing would
// otherwise bring.
bool TRExportOptionViewController::tableViewCanEditRowAtIndexPath(TableView&, IndexPath) {
    return true;
}

platform::TableViewCellEditingStyle
TRExportOptionViewController::tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return platform::TableViewCellEditingStyle::None;
}

bool TRExportOptionViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&,
                                                                                   IndexPath) {
    return false;
}

// Offers the valid types in a panel, drawn with the same cells as the type row, and hands the
// choice to `selectExportType`.
void TRExportOptionViewController::showTypePanel() {
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    // A copy, captured by both callbacks: the row number the panel reports then means the same
    // type that was drawn there, even if `m_validTypes` changes while the panel is open.
    const std::vector<uint8_t> types = m_validTypes;
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            cellsLocalized("Export_Choose_Type_TT"), std::nullopt, types.size(),
            [weak, types](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                auto self = weak.lock();
                // The panel needs a cell in any case, so a placeholder stands in when this screen
                // is gone or the row is out of range.
                if (!self || row >= types.size())
                    return std::make_shared<TRSimpleCell>("export.empty");
                auto cell = self->cellForExportType(types[row]);
                if (auto* simple = dynamic_cast<TRSimpleCell*>(cell.get())) {
                    const bool chosen = types[row] == self->m_selectedType;
                    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
                    // Both colours are set explicitly, and so are both accessories, so the look of
                    // a cell depends only on whether its type is the chosen one.
                    simple->textLabel()->setTextColor(chosen ? scheme.cellSelectedTitleColor()
                                                             : scheme.cellDefaultTitleColor());
                    simple->setAccessoryViewOfType(chosen ? TRSimpleCellAccessoryTypeCheckmark
                                                          : TRSimpleCellAccessoryTypeNone);
                }
                return cell;
            },
            [weak, types](uint64_t row) {
                if (auto self = weak.lock(); self && row < types.size())
                    self->selectExportType(types[row]);
            },
            [] {});
    if (panel)
        showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// Edits the name of the result, for the file row and the folder row alike. The new name goes
// through `setFileNameWithoutExtension` and not straight into the member, so that whatever depends
// on the name is handled in one place.
void TRExportOptionViewController::pushFileNameInput(bool folderName) {
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    std::string value = fileNameWithoutExtension_;
    // When a single attachment is exported as it is, the input starts from that file's own name.
    // The folder row always starts from the general name.
    if (!folderName && hasChosenSingleFileInsteadOfMakingArchive() && singleFileName_) {
        // Only the last extension is removed: "site.plan.pdf" gives "site.plan". Without a dot
        // `rfind` answers `npos` and `substr` returns the whole name.
        const auto dot = singleFileName_->rfind('.');
        value = singleFileName_->substr(0, dot);
    }
    auto input = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
            cellsLocalized("Export_File_Name"),
            cellsLocalized("Export_File_Name_Contains_Invalid_Char"), value, true, std::nullopt, 0,
            [weak](const std::string& text, Message* message) {
                // The check is static and needs no screen, so a bad name is refused with its
                // message before the weak pointer is looked at.
                if (!checkFileName(text, message))
                    return false;
                if (auto self = weak.lock())
                    self->setFileNameWithoutExtension(text);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

// The description belongs to this export alone: unlike most of the other inputs it goes into
// `m_options` and not into the settings. Empty text is accepted.
void TRExportOptionViewController::pushDescriptionInput() {
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    auto input =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            cellsLocalized("Export_File_Description"),
            cellsLocalized("Export_File_Description_SubTitle"), valueTextOfRow(1), 0,
            [weak](const std::string& text, Message*) {
                if (auto self = weak.lock()) {
                    self->m_options[TRExportOptionFileDescription] = text;
                    self->reloadParameterRow(1);
                }
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRExportOptionViewController::pushDisplaySizeInput() {
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    // Suggestions for the text field, kept as strings because they are used as its text. The order
    // has to match the descriptions below: 400 is small, 1000 medium and 1600 large. Other sizes
    // may be typed.
    const std::vector<std::string> sizes = {"400", "1000", "1600"};
    auto input = TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            cellsLocalized("Export_Image_Max_Display_Size_TT"),
            cellsLocalized("Export_Image_Max_Display_Size_MSG"), std::nullopt, 4,
            valueTextOfRow(12),
            [sizes](const std::string&) {
                return std::vector<platform::Value>(sizes.begin(), sizes.end());
            },
            [](const std::string&) {
                return std::vector<std::string>{cellsLocalized("small"), cellsLocalized("medium"),
                                                cellsLocalized("large")};
            },
            nullptr,
            [weak](const std::string& text, Message* message) {
                // The check has to come first, because `std::stoul` throws on text that does not
                // start with a number.
                if (!checkImageMaxDisplaySize(text, message))
                    return false;
                if (auto self = weak.lock())
                    self->setImageMaxDisplaySize(uint32_t(std::stoul(text)));
                return true;
            });
    pushViewControllerAnimated(input, true);
}

// Edits the name a system field gets in the written file. The empty text is a way to return to the
// default name, which is why the input does not insist on content.
void TRExportOptionViewController::pushSystemFieldNameInput(uint8_t field) {
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    auto input = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
            TRLayerMapping::titleOfSystemField(field).value_or(""), std::nullopt,
            KSDictionary::attributeNameOfSystemField(m_options, field), false, std::nullopt, 0,
            [weak, field](const std::string& text, Message*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                std::optional<std::string> name = text;
                // The default is looked up here and stored like a typed name, so `m_options` and
                // the settings receive the same value.
                if (text.empty())
                    name = TRSettingsDAO::attributeMappingDefaultNameOfSystemField(field);
                KSDictionary::setAttributeNameForSystemField(self->m_options, name, field);
                TRSettingsDAO::sharedDAO().setAttributeMappingNameForSystemField(name, field);
                if (TableView* table = self->tableView())
                    table->reloadData();
                return true;
            });
    pushViewControllerAnimated(input, true);
}

// Opens the document picker for the drawing reference; the filter lets through DXF documents only.
// The tag is set before the picker is pushed, because the callback uses it to tell which picker is
// answering.
void TRExportOptionViewController::pushReferenceFilePicker() {
    auto picker = std::make_shared<TRDocumentPickerViewController>(
        TRDocumentPickerContentTypeLocal, true,
        [](const TRDocumentItemPtr& document) {
            return document && document->type() == TRDocumentItemTypeDXF;
        },
        roleAs<TRDocumentPickerViewControllerDelegate>());
    picker->setTag(kReferenceFilePickerTag);
    pushViewControllerAnimated(picker, true);
}

void TRExportOptionViewController::documentPickerViewControllerDidPickDocument(
    TRDocumentPickerViewController& picker, const TRDocumentItemPtr& document) {
    // Another picker's answer is ignored, and a document without a URL has no path to store.
    if (picker.tag() != kReferenceFilePickerTag || !document || !document->url())
        return;
    // The drawing writer reads the reference file by its path.
    setReferenceFilePath(KSURL::path(*document->url()));
}

void TRExportOptionViewController::cellDidTapAccessory(TRSimpleCell& cell) {
    // Value rows carry their row ID as tag, and 5 is the reference file row.
    if (cell.tag() == 5)
        setReferenceFilePath(std::nullopt);
}

// The one place that changes the reference file, used for choosing and clearing, so option,
// setting and row stay in step.
void TRExportOptionViewController::setReferenceFilePath(const std::optional<std::string>& path) {
    if (path)
        m_options[TRExportOptionCADReferenceFileURL] = *path;
    else
        m_options.erase(TRExportOptionCADReferenceFileURL);
    // The setting receives the optional itself, so clearing is passed on as well and the old file
    // does not return as the start of the next export.
    TRSettingsDAO::sharedDAO().setExportCADReferenceFileURL(path);
    reloadParameterRow(5);
}

// Reloads the whole table whichever row changed, so that rows whose text or accessory follows from
// the same option are refreshed too. Before the table exists there is nothing to do.
void TRExportOptionViewController::reloadParameterRow(uint64_t rowID) {
    (void)rowID;
    if (TableView* table = tableView())
        table->reloadData();
}

// ---- Switches ----

void TRExportOptionViewController::switchCellDidChange(TRSwitchCell& cell) {
    // The tag is a row index for layer and system field switches. The other switches are
    // identified by their ID alone, and the value passed as `row` is then ignored.
    changeSwitchOfID(cell.switchCellID(), cell.isOn(), cell.tag());
}

// The single way in for switch changes. The export switch, the layers and the system fields are
// handled first, since they are not in the switch table; the rest are found there by ID, stored,
// and followed by whatever else depends on them. An unknown ID changes nothing.
void TRExportOptionViewController::changeSwitchOfID(int64_t switchID, bool on, int64_t row) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    if (switchID == 1) {
        // Affects this screen only and is not written to the settings. The reload is needed
        // because the sections below gain or lose all their rows.
        m_noExport = !on;
        if (TableView* table = tableView())
            table->reloadData();
        return;
    }
    if (switchID == kLayerSwitchID) {
        auto layers = layerOptions();
        // The choice is set on the option object itself, which relies on `layerOptions()` handing
        // out the same objects on each call. The cell already shows its new position, so only the
        // select-all button has to be updated.
        if (row >= 0 && size_t(row) < layers.size())
            layers[size_t(row)]->setNeedExport(on);
        updateSelectAllButtonStatusInSection(kSectionLayers);
        return;
    }
    if (switchID == kSystemFieldSwitchID) {
        if (row < 0 || size_t(row) >= systemFields_.size())
            return;
        const uint8_t field = systemFields_[size_t(row)];
        KSDictionary::setAttributeNeedExportForSystemField(m_options, on, field);
        settings.setAttributeMappingNeedExportForSystemField(on, field);
        // In contrast to a layer, a field row also changes its text colour and edit mark with the
        // switch, so the table is reloaded.
        if (TableView* table = tableView())
            table->reloadData();
        updateSelectAllButtonStatusInSection(kSectionSystemFields);
        return;
    }
    uint64_t rowID = 0;
    const ExportSwitchRow* entry = switchRowOfSwitchID(switchID, &rowID);
    if (!entry)
        return;
    // The HEIC row asks the opposite of what the option stores.
    const bool value = switchID == 7 ? !on : on;
    m_options[entry->option] = value;
    // The setting is a pointer to a member function of `TRSettingsDAO`; the 64-bit archive row has
    // none and is skipped.
    if (entry->setting)
        (settings.*(entry->setting))(value);
    // These are switch IDs, not row IDs: 9 is image size reduction (row 16), 15 extended data (row
    // 24), 17 the archive (row 29) and 20 the text overlay (row 7). The option is already stored
    // at this point, which matters because the rows laid out below depend on it.
    switch (switchID) {
    case 9:
    case 15:
    case 17:
        // The rows that depend on it come and go as the type lays them out.
        m_parameters = parameterRowsOfType(m_selectedType);
        if (TableView* table = tableView())
            table->reloadData();
        return;
    case 20:
        // The text overlay choice bears on the layers of the export, so their list is computed
        // again.
        startReloadGDALLayerOptions();
        return;
    default:
        return;
    }
}

// ---- Select-all ----

bool TRExportOptionViewController::showSelectAllButtonInHeaderForSection(int64_t section) {
    return section == kSectionLayers || section == kSectionSystemFields;
}

// With fewer than two rows there is nothing to select together, so the button is hidden.
bool TRExportOptionViewController::selectAllButtonHiddenInSection(int64_t section) {
    if (section == kSectionLayers)
        return layerOptions().size() < 2;
    if (section == kSectionSystemFields)
        return systemFields_.size() < 2;
    return true;
}

// The button counts as selected only when no row is off; one switched-off row is enough to turn
// the answer. An empty list answers true, but the button is hidden then.
bool TRExportOptionViewController::selectAllButtonSelectedInSection(int64_t section) {
    if (section == kSectionLayers) {
        for (const auto& layer : layerOptions())
            if (!layer->needExport())
                return false;
        return true;
    }
    if (section == kSectionSystemFields) {
        for (uint8_t field : systemFields_)
            if (!KSDictionary::attributeNeedExportOfSystemField(m_options, field))
                return false;
        return true;
    }
    return false;
}

// Applies one state to all rows of the section, then reloads the table so the switches follow, and
// last lets the button work out its state from the new values. Layer choices stay on the layer
// objects, while system fields are also written to the settings, as with a single switch.
void TRExportOptionViewController::didClickSelectAllButtonWithSelectedInSection(bool selected,
                                                                                int64_t section) {
    if (section == kSectionLayers) {
        for (const auto& layer : layerOptions())
            layer->setNeedExport(selected);
    } else if (section == kSectionSystemFields) {
        for (uint8_t field : systemFields_) {
            KSDictionary::setAttributeNeedExportForSystemField(m_options, selected, field);
            TRSettingsDAO::sharedDAO().setAttributeMappingNeedExportForSystemField(selected, field);
        }
    } else {
        return;
    }
    if (TableView* table = tableView())
        table->reloadData();
    updateSelectAllButtonStatusInSection(section);
}
