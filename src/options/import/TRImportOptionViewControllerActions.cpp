/*
 * Turns taps, switches and the answers of pushed input screens into entries of m_options, and
 * finally hands those entries and the chosen folder to the completion. A tap runs from the table
 * through selectCellOfID to a setter or an input screen, whose callback writes the option, may
 * save it to the import settings, and reloads the row concerned. Callbacks hold this screen weakly
 * and change nothing once it is gone. Continue only stores a block and pops the screen;
 * viewDidDisappear runs that block after the pop, while the back operation reports cancellation
 * directly.
 */
#include <algorithm>

#include "browser/tree/TRCategoryPickerPanelController.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRegionViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "foundation/text/KSStringNumbers.h"
#include "io/common/TRTextEncodings.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRGDALFormat.h"
#include "io/gdal/TRLayerMapping.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "options/import/TRImportOptionViewController.h"
#include "options/mapping/TRLayerMappingEditingViewController.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/icons/TRChooseIconViewController.h"
#include "ui/TableView.h"

using platform::IndexPath;
using platform::TableView;

namespace {

std::string importActionsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

using ImportActionsMessage = std::optional<std::string>;

} // namespace

// ---- Row selection ----

void TRImportOptionViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                    IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    TRBasicTableViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
    // The index path counts positions among the sections now shown, while the actions go by
    // section and row IDs. Both positions are checked before use, so a path that no longer fits
    // the layout does nothing.
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_sectionIDs.size())
        return;
    const uint64_t sectionID = m_sectionIDs[size_t(indexPath.section)];
    std::vector<uint64_t> rows = cellIDsOfSectionID(sectionID);
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size())
        return;
    // The position is translated here, so selectCellOfID never sees it. If a section shows the IDs
    // 18, 20 and 22, a tap on its second row passes 20.
    selectCellOfID(sectionID, rows[size_t(indexPath.row)]);
}

// Runs the action of a row by its ID. Outside the layers section the row ID alone decides, so a
// row keeps its action in whichever section the layout puts it.
void TRImportOptionViewController::selectCellOfID(uint64_t sectionID, uint64_t cellID) {
    // In the layers section the row ID is the index of a layer and overlaps the IDs below. This
    // test has to come first, or a tap on layer 4 would change the CSV type.
    if (sectionID == kSectionLayers) {
        openLayerMappingAtIndex(cellID);
        return;
    }
    switch (cellID) {
    case 1:
    case 2:
    case 3:
        // Row 3 stands for image type 2 and is dead while the image cannot be imported as a QR
        // code.
        if (cellID == 3 && !m_canImportImageAsQRCode)
            return;
        // Rows 1 to 3 stand for the types 0 to 2. Tapping the type already chosen is skipped here,
        // because the setter itself doesn't compare and would lay out the table and reload four
        // sections again.
        if (KSDictionary::importImageAsType(m_options) != cellID - 1)
            setImportImageAsType(uint16_t(cellID - 1));
        return;
    case 4:
    case 5:
        // Row 4 gives type 0 and row 5 type 1. The setter ignores a type that is already set.
        setImportCSVAsType(uint16_t(cellID - 4));
        return;
    case 7:
    case 8:
        pushCoordinateInput(cellID == 7);
        return;
    // The four region rows share one input screen, since a region is checked and stored as a
    // whole.
    case 9:
    case 10:
    case 11:
    case 12:
        pushRegionInput();
        return;
    case 13:
        pushCoordinateTypeInput();
        return;
    case 14:
        pushEncodingInput();
        return;
    case 15:
        pushIconChooser();
        return;
    case 18:
        pushProjectionInput();
        return;
    case 20:
        pushCRSInput();
        return;
    case 21:
        pushGMLSwapInput();
        return;
    case 22:
        pushCalibrationInput();
        return;
    case 24:
        pushCADFormatInput();
        return;
    case 27:
    case 28:
    case 29:
        // The rows run against the values: 27 gives 2, 28 gives 1 and 29 gives 0. Changing the
        // order of these IDs would change the stored visibility.
        setVisibility(uint16_t(29 - cellID));
        return;
    case 31:
        showCategoryPicker();
        return;
    // Rows driven by a switch, such as 17 or 26, have no tap action; their changes arrive through
    // switchCellDidChange.
    default:
        return;
    }
}

// Opens the mapping editor for one layer. Nothing opens when the options hold no configuration,
// when the index is past its end, or when the layer is switched off and so marked as ignored.
void TRImportOptionViewController::openLayerMappingAtIndex(uint64_t index) {
    auto configuration = KSDictionary::layersMappingConfiguration(m_options);
    if (!configuration || index >= configuration->layerMappings().size() ||
        configuration->layerMappings()[index]->ignore())
        return;
    pushViewControllerAnimated(
        TRLayerMappingEditingViewController::initWithLayerMappingAtIndexInConfiguration(
            int64_t(index), configuration),
        true);
}

// ---- Choices ----

void TRImportOptionViewController::setImportImageAsType(uint16_t type) {
    // Stores the type for this import without saving it to the settings, unlike the CSV type. The
    // choice reaches beyond its own section, so the coordinate, region and other sections are
    // reloaded with it.
    KSDictionary::setImportImageAsType(m_options, type);
    updateTable();
    reloadSectionOfIDsWithRowAnimation(
        {kSectionImportAs, kSectionCoordinate, kSectionRegion, kSectionOther},
        platform::TableViewRowAnimation::Fade);
}

void TRImportOptionViewController::setImportCSVAsType(uint16_t type) {
    // The early return spares a settings write and a new layout when the chosen row is tapped
    // again.
    if (KSDictionary::importCSVAsType(m_options) == type)
        return;
    KSDictionary::setImportCSVAsType(m_options, type);
    TRSettingsDAO::sharedDAO().setImportCSVAsType(type);
    updateTable();
    refreshCheckmarksOfSection(kSectionImportAs);
}

void TRImportOptionViewController::setVisibility(uint16_t visibility) {
    KSDictionary::setVisibility(m_options, visibility);
    refreshCheckmarksOfSection(kSectionVisibility);
}

// Moves the checkmark by reloading the whole section, because both the row that loses it and the
// row that gains it must be redrawn.
void TRImportOptionViewController::refreshCheckmarksOfSection(uint64_t sectionID) {
    reloadSectionOfIDsWithRowAnimation({sectionID}, platform::TableViewRowAnimation::None);
}

// Checks a region before it touches any state. On refusal the stored region stays as it was, and
// the message is filled in only if the caller passed a place for it.
bool TRImportOptionViewController::setImageRegion(const TRCoordinateRegion& region,
                                                  std::optional<std::string>* message) {
    if (!isAcceptableImageRegion(region)) {
        if (message)
            *message = importActionsLocalized("InputRegion_Error_Region");
        return false;
    }
    KSDictionary::setRegion(m_options, region);
    // A region that was taken counts as settled, so the flag asking for one to be constructed is
    // cleared. This must stay behind the check above, so that a refused region leaves the flag
    // alone.
    m_needConstructImageRange = false;
    reloadSectionOfIDsWithRowAnimation({kSectionRegion}, platform::TableViewRowAnimation::None);
    return true;
}

void TRImportOptionViewController::setMapProjectionID(uint32_t projection) {
    KSDictionary::setMapProjectionID(m_options, projection);
    // These three IDs count as web projections. The fourth one offered by pushProjectionInput,
    // 14326, does not.
    const bool webProjection = projection == 2 || projection == 3 || projection == 13857;
    // Choosing 14326 for an MBTiles file turns on ignoring of the stored bounds and redraws row 19
    // to show it. The step goes one way: returning to 13857 leaves the switch on until the user
    // turns it off.
    if (m_tiledMapSourceTypeIsMBTiles && !webProjection &&
        !KSDictionary::ignoreOriginalBounding(m_options)) {
        // The bounds an MBTiles file stores are in web mercator degrees.
        KSDictionary::setIgnoreOriginalBounding(m_options, true);
        reloadCellOfID(kSectionOther, 19);
    }
    reloadCellOfID(kSectionOther, 18);
}

void TRImportOptionViewController::setCalibrationPointCoordinatesString(const std::string& text) {
    // The text is kept as typed, for the row and for the next edit, and is saved to the settings.
    // The options receive only the transform fitted to the point pairs, of which the parser takes
    // at most three.
    m_calibrationPointCoordinatesString = text;
    TRSettingsDAO::sharedDAO().setCalibrationPointsDataForImport(text);
    KSDictionary::setAffineTransform(
        m_options, KSGAffineTransform2DFromPointPairs(calibrationPointPairsFromString(text)));
    reloadCellOfID(kSectionOther, 22);
}

void TRImportOptionViewController::setCategoryID(uint64_t categoryID) {
    // Zero is not accepted as a folder; the one chosen before stays.
    if (categoryID == 0)
        return;
    m_categoryID = categoryID;
    reloadCellOfID(kSectionFolder, 31);
}

// Redraws one row if it is shown. A missing table or a row outside the current layout is passed
// over, so callers may name several sections for a row that sits in just one of them.
void TRImportOptionViewController::reloadCellOfID(uint64_t sectionID, uint64_t cellID) {
    auto path = indexPathOfCellID(sectionID, cellID);
    if (TableView* table = tableView(); table && path)
        table->reloadRowsAtIndexPathsWithRowAnimation({*path},
                                                      platform::TableViewRowAnimation::None);
}

// ---- Input screens ----

void TRImportOptionViewController::pushCoordinateInput(bool latitude) {
    // One screen serves both values: latitude picks the texts, the row (7 or 8) and the parser.
    // The callback keeps a weak pointer, so the input screen does not prolong the life of this
    // one.
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    auto input =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            importActionsLocalized(latitude ? "Detail_Edit_Latitude_TT"
                                            : "Detail_Edit_Longitude_TT"),
            importActionsLocalized(latitude ? "Detail_Edit_Latitude_MSG"
                                            : "Detail_Edit_Longitude_MSG"),
            valueTextOfCellID(latitude ? 7 : 8), 2,
            [weak, latitude](const std::string& text, ImportActionsMessage* message) {
                bool invalid = false;
                const double value = latitude ? KSString::latitudeValue(text, &invalid)
                                              : KSString::longitudeValue(text, &invalid);
                // Text that does not parse is refused with a message before the options are
                // touched.
                if (invalid) {
                    if (message)
                        *message =
                            importActionsLocalized(latitude ? "Detail_Edit_Latitude_Invalid"
                                                            : "Detail_Edit_Longitude_Invalid");
                    return false;
                }
                auto self = weak.lock();
                if (!self)
                    return true;
                // The coordinate is read when the answer arrives, not when the screen opens, and
                // just one half is replaced. Editing the latitude therefore keeps the longitude as
                // it stands at that moment.
                TRLocationCoordinate coordinate = KSDictionary::coordinate(self->m_options);
                if (latitude)
                    coordinate.latitude = value;
                else
                    coordinate.longitude = value;
                KSDictionary::setCoordinate(self->m_options, coordinate);
                self->reloadCellOfID(kSectionCoordinate, latitude ? 7 : 8);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushRegionInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    auto input =
        TRInputRegionViewController::inputViewControllerWithTitleSubTitleInitRegionCompletion(
            importActionsLocalized("TiledMap_Import_ImageRegion_TT"),
            importActionsLocalized("TiledMap_Import_ImageRegion_MSG"),
            KSDictionary::region(m_options),
            [weak](const TRCoordinateRegion& region, ImportActionsMessage* message) {
                auto self = weak.lock();
                if (!self)
                    return true;
                // The check and the refusal text come from setImageRegion, so a region entered
                // here meets the same rule as one set by any other caller.
                return self->setImageRegion(region, message);
            });
    pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushCoordinateTypeInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    std::vector<std::string> names =
        TRMeasurementFormatter::stringsOfCoordinateTypes(std::vector<int64_t>{0, 1})
            .value_or(std::vector<std::string>{});
    // The keys 0 and 1 are matched with the names by position, and the message text uses both
    // names. With any other number of names the screen is not opened.
    if (names.size() != 2)
        return;
    const bool gpx = m_importerKind == TRImportOptionImporterKind::GPX;
    auto input = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            importActionsLocalized("ImportOption_CoordinateType_TT"),
            KSFormat(importActionsLocalized("ImportOption_CoordinateType_MSG"), names[0], names[1]),
            {platform::Value(int64_t(0)), platform::Value(int64_t(1))}, names,
            platform::Value(int64_t(KSDictionary::coordinateType(m_options))),
            [weak, gpx](const platform::Value& key, const std::string&, ImportActionsMessage*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                const auto type = TRCoordinateType(key.int64Value());
                KSDictionary::setCoordinateType(self->m_options, type);
                // A GPX file is WGS 84 by its format; its choice is not remembered.
                if (!gpx)
                    TRSettingsDAO::sharedDAO().setPreferCoordinateTypeForImport(uint8_t(type));
                // The layout may place row 13 in any of these three sections. reloadCellOfID skips
                // those that do not show it.
                for (uint64_t sectionID : {kSectionCoordinate, kSectionRegion, kSectionOther})
                    self->reloadCellOfID(sectionID, 13);
                return true;
            });
    if (input)
        pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushEncodingInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    std::vector<platform::Value> keys;
    std::vector<std::string> values;
    // Key 0 is offered for detection only with the shapefile importer, ahead of the table's
    // encodings. Keys and values are parallel lists, so every key needs its title pushed in the
    // same step.
    if (m_importorClass && m_importorClass->name == "TRShapeFileDAO") {
        keys.push_back(platform::Value(uint64_t(0)));
        values.push_back(importActionsLocalized("ImportOption_Encoding_AutoDetect"));
    }
    if (auto table = TRAllTextEncodings()) {
        for (uint64_t key : table->allKeys()) {
            keys.push_back(platform::Value(key));
            values.push_back(table->objectForKey(key).value_or(""));
        }
    }
    auto input = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            importActionsLocalized("ImportOption_TextEncoding_TT"),
            importActionsLocalized("ImportOption_TextEncoding_MSG"), keys, values,
            platform::Value(uint64_t(KSDictionary::rawTextFileEncoding(m_options))),
            [weak](const platform::Value& key, const std::string&, ImportActionsMessage*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                // The encoding must be in the options before the file is read again below, because
                // that call takes no argument and can learn of the choice only from the state of
                // this screen.
                KSDictionary::setTextFileEncoding(self->m_options, key.uint64Value());
                TRSettingsDAO::sharedDAO().setStringEncodingForImport(key.uint64Value());
                self->reloadCellOfID(kSectionCharset, 14);
                self->asyncLoadFileMetadatasAndDetailInfos();
                return true;
            });
    if (input)
        pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushIconChooser() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    auto chooser = TRChooseIconViewController::controllerWithPreviousIconID(
        KSDictionary::placemarkIconID(m_options), true,
        [weak](const std::shared_ptr<TRUserImage>& icon) {
            auto self = weak.lock();
            // A callback without an icon leaves the previous choice in place.
            if (!self || !icon)
                return;
            KSDictionary::setPlacemarkIconID(self->m_options, icon->imageID());
            TRSettingsDAO::sharedDAO().setPlacemarkIconIDForImport(icon->imageID());
            // Row 15 can stand in either of these sections, depending on the layout.
            for (uint64_t sectionID : {kSectionOther, kSectionCoordinate})
                self->reloadCellOfID(sectionID, 15);
        });
    pushViewControllerAnimated(chooser, true);
}

void TRImportOptionViewController::pushProjectionInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    std::vector<platform::Value> keys;
    std::vector<std::string> values;
    // The list order is the order on screen, while the answer comes back as a key. Reordering the
    // list is harmless, but a new ID must also be sorted into web or not web in
    // setMapProjectionID.
    for (uint32_t projection : {13857u, 2u, 3u, 14326u}) {
        keys.push_back(platform::Value(projection));
        values.push_back(TRMeasurementFormatter::stringFromMapProjectionID(projection));
    }
    auto input = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            importActionsLocalized("ImportOption_Projection_TT"),
            importActionsLocalized("ImportOption_Projection_MSG"), keys, values,
            platform::Value(uint32_t(KSDictionary::mapProjectionID(m_options))),
            [weak](const platform::Value& key, const std::string&, ImportActionsMessage*) {
                if (auto self = weak.lock())
                    self->setMapProjectionID(uint32_t(key.uint64Value()));
                return true;
            });
    if (input)
        pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushCRSInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    auto input =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            importActionsLocalized("ImportOption_CRS_TT"),
            importActionsLocalized("ImportOption_CRS_MSG"), KSDictionary::crs(m_options), 0,
            [weak](const std::string& text, ImportActionsMessage*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                // The text is stored as typed, with no check here, and saved so that it can serve
                // as a default later.
                KSDictionary::setCRS(self->m_options, text);
                TRSettingsDAO::sharedDAO().setCrsForImport(text);
                self->reloadCellOfID(kSectionOther, 20);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushGMLSwapInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    std::vector<platform::Value> keys;
    std::vector<std::string> values;
    // The modes are listed from 2 down to 0. The answer carries the mode itself and not its
    // position, so the first entry stores 2.
    for (uint16_t mode : {uint16_t(2), uint16_t(1), uint16_t(0)}) {
        keys.push_back(platform::Value(mode));
        values.push_back(TRGMLFormat::titleOfSwapCoordinatesMode(mode).value_or(""));
    }
    auto input = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            importActionsLocalized("ImportOption_GML_SwapCoordinates_TT"),
            importActionsLocalized("ImportOption_GML_SwapCoordinates_MSG"), keys, values,
            platform::Value(KSDictionary::gmlSwapCoordinatesMode(m_options)),
            [weak](const platform::Value& key, const std::string&, ImportActionsMessage*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                const auto mode = uint16_t(key.uint64Value());
                KSDictionary::setGMLSwapCoordinatesMode(self->m_options, mode);
                TRSettingsDAO::sharedDAO().setGmlSwapCoordinatesModeForImport(mode);
                self->reloadCellOfID(kSectionOther, 21);
                return true;
            });
    if (input)
        pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushCalibrationInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    auto input = TRInputMultilineViewController::
        inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
            importActionsLocalized("ImportOption_Calibration_Points_TT"),
            importActionsLocalized("ImportOption_Calibration_Points_MSG"),
            m_calibrationPointCoordinatesString, TRInputContentTypePlain, true,
            [weak](const std::string& text, ImportActionsMessage&) {
                // Any text is accepted here; parsing and fitting happen in
                // setCalibrationPointCoordinatesString.
                if (auto self = weak.lock())
                    self->setCalibrationPointCoordinatesString(text);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::pushCADFormatInput() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    auto input = TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            importActionsLocalized("ImportOption_Custom_Properties_Format_TT"),
            importActionsLocalized("ImportOption_Custom_Properties_Format_MSG"), std::nullopt, 0,
            KSDictionary::importCADCustomPropertiesFormat(m_options),
            [](const std::string&) {
                // The choices and their descriptions come from the same list and so match by
                // position. Neither depends on the text typed so far.
                std::vector<platform::Value> options;
                for (const std::string& format : TRCADDXFFileDAO::customPropertyBuiltInFormats())
                    options.push_back(platform::Value(format));
                return options;
            },
            [](const std::string&) { return TRCADDXFFileDAO::customPropertyBuiltInFormats(); },
            nullptr,
            [weak](const std::string& text, ImportActionsMessage*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                // An unchanged format ends here, which avoids reading the file again. A format
                // that was never set compares equal to an empty text.
                if (text ==
                    KSDictionary::importCADCustomPropertiesFormat(self->m_options).value_or(""))
                    return true;
                KSDictionary::setImportCADCustomPropertiesFormat(self->m_options, text);
                TRSettingsDAO::sharedDAO().setImportCADCustomPropertiesFormat(text);
                self->reloadCellOfID(kSectionOther, 24);
                self->asyncLoadFileMetadatasAndDetailInfos();
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRImportOptionViewController::showCategoryPicker() {
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    std::shared_ptr<TRUserCategory> current;
    // The local variable is filled through a reference and used right after the call, so the query
    // block has to finish before queryWithBlock returns. An item that is not a category leaves it
    // null.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        current = std::dynamic_pointer_cast<TRUserCategory>(
            dao.itemOfIDWithDetail(m_categoryID, false, nullptr));
    });
    auto picker = TRCategoryPickerPanelController::
        pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
            current, {}, importActionsLocalized("Detail_Operation_PickCategoryInfo"),
            [weak](const std::shared_ptr<TRUserCategory>& category) {
                // A selection without a category changes nothing.
                if (auto self = weak.lock(); self && category)
                    self->setCategoryID(category->itemID());
            },
            nullptr);
    showChildViewControllerAnimatedCompletion(picker, true, nullptr);
}

// ---- Switches and select-all ----

void TRImportOptionViewController::switchCellDidChange(TRSwitchCell& cell) {
    // Writes the new state of a switch into the options. Switches 17, 25 and 26 are also saved to
    // the settings, whereas 19, 23 and 30 hold for this import alone.
    const bool on = cell.isOn();
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    switch (cell.switchCellID()) {
    case 17:
        KSDictionary::setSyncWithGUID(m_options, on);
        settings.setSyncWithGUIDForImport(on);
        return;
    case 19:
        KSDictionary::setIgnoreOriginalBounding(m_options, on);
        return;
    case 23:
        KSDictionary::setIgnoreItemWithCoordinateError(m_options, on);
        return;
    case 25:
        KSDictionary::setImportCADCustomPropertiesUnicodeEscape(m_options, on);
        settings.setImportCADCustomPropertiesUnicodeEscape(on);
        return;
    case 26:
        KSDictionary::setRemoveOriginalFile(m_options, on);
        settings.setRemoveOriginalFileForImport(on);
        return;
    case 30:
        KSDictionary::setIgnoreCommonError(m_options, on);
        return;
    case kLayerSwitchID: {
        // The cell's tag is the index of the layer, and a switch that is on means the layer is not
        // ignored. The vector is a copy, but its pointers lead to the same mappings, so the change
        // reaches them.
        std::vector<std::shared_ptr<TRLayerMapping>> mappings = layerMappings();
        if (cell.tag() >= 0 && size_t(cell.tag()) < mappings.size())
            mappings[size_t(cell.tag())]->setIgnore(!on);
        // One layer can decide whether all are selected, so the header button is refreshed after
        // each change.
        if (auto section = sectionOfSectionID(kSectionLayers))
            updateSelectAllButtonStatusInSection(*section);
        return;
    }
    default:
        return;
    }
}

bool TRImportOptionViewController::showSelectAllButtonInHeaderForSection(int64_t section) {
    return section >= 0 && size_t(section) < m_sectionIDs.size() &&
           m_sectionIDs[size_t(section)] == kSectionLayers;
}

bool TRImportOptionViewController::selectAllButtonHiddenInSection(int64_t section) {
    // With fewer than two layers the button would do no more than the layer's own switch, so it
    // stays hidden.
    return !showSelectAllButtonInHeaderForSection(section) || layerMappings().size() < 2;
}

bool TRImportOptionViewController::selectAllButtonSelectedInSection(int64_t section) {
    if (!showSelectAllButtonInHeaderForSection(section))
        return false;
    // A single ignored layer is enough to show the button as not selected. An empty list answers
    // true, which is not seen because the button is hidden then.
    for (const auto& mapping : layerMappings())
        if (mapping->ignore())
            return false;
    return true;
}

void TRImportOptionViewController::didClickSelectAllButtonWithSelectedInSection(bool selected,
                                                                                int64_t section) {
    if (!showSelectAllButtonInHeaderForSection(section))
        return;
    std::vector<IndexPath> changed;
    std::vector<std::shared_ptr<TRLayerMapping>> mappings = layerMappings();
    for (size_t i = 0; i < mappings.size(); ++i) {
        // Layers already in the wanted state are left out of the reload. When selecting all, a
        // layer with ignore false is skipped, and one with ignore true is set to false and its row
        // is noted.
        if (mappings[i]->ignore() == !selected)
            continue;
        mappings[i]->setIgnore(!selected);
        changed.push_back(IndexPath{section, int64_t(i)});
    }
    if (TableView* table = tableView(); table && !changed.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(changed,
                                                      platform::TableViewRowAnimation::None);
    updateSelectAllButtonStatusInSection(section);
}

// ---- Completion ----

std::optional<std::string> TRImportOptionViewController::titleForKeyOperationButton() const {
    return importActionsLocalized("Continue");
}

void TRImportOptionViewController::onClickKeyOperation() {
    // Without a completion the button does nothing at all; the screen is not even popped.
    if (!completionBlock)
        return;
    rememberLayersMappingConfiguration();
    std::weak_ptr<TRImportOptionViewController> weak = selfAs<TRImportOptionViewController>();
    // The block is only stored here. It reads the folder and the options when it runs, so it
    // passes on their state at that time, and it does nothing if the screen no longer exists.
    blockForPopOut = [weak] {
        if (auto self = weak.lock())
            self->completionBlock(self->m_categoryID, self->m_options, false);
    };
    popViewControllerAnimated(true);
}

void TRImportOptionViewController::viewDidDisappear(bool animated) {
    TRBasicTableViewController::viewDidDisappear(animated);
    // The view also disappears when an input screen is pushed on top of it. Only removal from the
    // parent after Continue may go on, or opening an input screen could start the import.
    if (!isMovingFromParentViewController() || !blockForPopOut)
        return;
    // The import starts only once the screen has gone.
    auto block = std::move(blockForPopOut);
    // A moved-from std::function has no specified content, so it is emptied explicitly. Doing this
    // before the call keeps the block from running a second time.
    blockForPopOut = nullptr;
    block();
}

// Leaves without importing. The layer mappings are remembered as with Continue, but the completion
// is called at once with cancelled set to true, without waiting for the screen to disappear.
void TRImportOptionViewController::onClickBackOperation() {
    TRBasicTableViewController::onClickBackOperation();
    rememberLayersMappingConfiguration();
    if (completionBlock)
        completionBlock(m_categoryID, m_options, true);
}
