/*
 * Edits how one layer of an imported file is mapped: its options, feature class, system fields and
 * attributes, in four fixed table sections. The constructor picks the mapping and derives from its
 * geometry which option and system field rows exist. Cells read from m_layerMapping, and switches,
 * pickers and the text input write straight back to it, then reload the affected rows; there is no
 * separate save step. Switch cells carry their section in the tag and their option kind or
 * attribute row in the switch ID, and switchCellDidChange relies on both.
 */
#include "options/mapping/TRLayerMappingEditingViewController.h"
#include "options/mapping/TROptionValueCell.h"

#include "browser/cells/TRItemCell.h"
#include "browser/tree/TRItemPickerPanelController.h"
#include "detail/input/TRInputTextViewController.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "io/gdal/TRGDALLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;

namespace {

// Each identifier stands for one cell set-up. Cells prepared differently must not share one, since
// a reused cell keeps the class, alignment and accessories it was given earlier.
constexpr const char* kMappingValueCellID = "mapping.value";
constexpr const char* kMappingSwitchCellID = "mapping.switch";
constexpr const char* kMappingClassCellID = "mapping.class";
constexpr const char* kMappingNoClassCellID = "mapping.noclass";
constexpr const char* kMappingFieldCellID = "mapping.field";
constexpr const char* kMappingAttrCellID = "mapping.attr";
constexpr const char* kMappingPickCellID = "mapping.pick";

std::string mappingLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A result of 0 from the conversion means the geometry has no GIS layer counterpart; the
// constructor then leaves out the GIS layer switch.
bool mappingHasGISLayerType(uint32_t geometryType) {
    return TRGDALLayer::gisLayerGeometryTypeFromGeometryType(geometryType) != 0;
}

} // namespace

TRLayerMappingEditingViewController::TRLayerMappingEditingViewController(
    int64_t index, const std::shared_ptr<TRLayersMappingConfiguration>& configuration)
    : m_configuration(configuration) {
    // The index is checked for sign before the cast, because a negative value would turn into a
    // huge size_t. An index equal to the count is refused too: with two layers only 0 and 1 are
    // accepted.
    if (configuration && index >= 0 && size_t(index) < configuration->layerMappings().size())
        m_layerMapping = configuration->layerMappings()[size_t(index)];
    // Falls back to an empty mapping without a name, so the rest of the controller can use
    // m_layerMapping without a null check.
    if (!KSExpect(m_layerMapping != nullptr))
        m_layerMapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass("", 0, nullptr);
    setTitle(KSFormat(mappingLocalized("LayerMapping_VC_Title_FMT"), m_layerMapping->layerName()));
    // Only point layers offer the scale and icon rotation fields, giving six rows; other
    // geometries get four. The order of this list is the order of the rows.
    if (m_layerMapping->geometryType() == TRGDALLayerGeometryTypePoint)
        m_systemFields = {
            TRLayerMappingSystemFieldGUID,       TRLayerMappingSystemFieldTitle,
            TRLayerMappingSystemFieldNotes,      TRLayerMappingSystemFieldScale,
            TRLayerMappingSystemFieldIconRotate, TRLayerMappingSystemFieldLableExpression};
    else
        m_systemFields = {TRLayerMappingSystemFieldGUID, TRLayerMappingSystemFieldTitle,
                          TRLayerMappingSystemFieldNotes, TRLayerMappingSystemFieldLableExpression};
    // Rows are added only where they apply, so the position of an option varies. Without a CRS the
    // folder switch is row 0, with one it is row 1; use rowOfOptionKind instead of fixed numbers.
    if (m_layerMapping->canHaveCRS())
        m_options.push_back(kOptionCRS);
    m_options.push_back(kOptionImportAsFolder);
    if (mappingHasGISLayerType(m_layerMapping->geometryType()))
        m_options.push_back(kOptionImportAsGISLayer);
}

// Returns the localization key, not the text; tableViewTitleForHeaderInSection translates it. An
// unknown section gives nullopt and so no header.
std::optional<std::string>
TRLayerMappingEditingViewController::headerKeyOfSection(int64_t section) {
    switch (section) {
    case kOptionsSection:
        return "LayerMapping_Section_Header_Options";
    case kFeatureClassSection:
        return "LayerMapping_Section_Header_FeatureClass";
    case kSystemFieldSection:
        return "LayerMapping_Section_Header_SysField";
    case kAttributesSection:
        return "LayerMapping_Section_Header_Attributes";
    default:
        return std::nullopt;
    }
}

void TRLayerMappingEditingViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // The table is put into editing mode from the start, without animation, because the rows carry
    // their edit marks as editing accessories and the feature class row offers its delete control
    // there.
    setTableViewEditingAnimated(true, false);
}

// ---- Table ----

int64_t TRLayerMappingEditingViewController::numberOfSectionsInTableView(TableView&) {
    // The count stays fixed even when a section has no rows, because the section constants are
    // used directly as table positions.
    return 4;
}

int64_t TRLayerMappingEditingViewController::tableViewNumberOfRowsInSection(TableView&,
                                                                            int64_t section) {
    const bool hasAttributes = !m_layerMapping->attributeMappings().empty();
    switch (section) {
    case kOptionsSection:
        return int64_t(m_options.size());
    case kFeatureClassSection:
        return 1;
    case kSystemFieldSection:
        // Without attributes there is nothing to assign to a system field, so these rows are left
        // out as well.
        return hasAttributes ? int64_t(m_systemFields.size()) : 0;
    case kAttributesSection:
        return int64_t(m_layerMapping->attributeMappings().size());
    default:
        return 0;
    }
}

std::optional<std::string>
TRLayerMappingEditingViewController::tableViewTitleForHeaderInSection(TableView&, int64_t section) {
    auto key = headerKeyOfSection(section);
    return key ? std::optional<std::string>(mappingLocalized(*key)) : std::nullopt;
}

// The row lookups use at(), so a row beyond the lists throws instead of reading past the end.
// Sections other than the first three are treated as the attributes section.
std::shared_ptr<platform::TableViewCell>
TRLayerMappingEditingViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                    IndexPath indexPath) {
    switch (indexPath.section) {
    case kOptionsSection:
        return optionCellOfKind(tableView, m_options.at(size_t(indexPath.row)));
    case kFeatureClassSection:
        return featureClassCell(tableView);
    case kSystemFieldSection:
        return systemFieldCell(tableView, m_systemFields.at(size_t(indexPath.row)));
    default:
        return attributeCell(tableView, indexPath.row);
    }
}

// Builds a value cell for the CRS and a switch cell for the other two kinds; kinds other than the
// CRS and the folder are treated as the GIS layer switch.
std::shared_ptr<platform::TableViewCell>
TRLayerMappingEditingViewController::optionCellOfKind(TableView& tableView, uint8_t kind) {
    if (kind == kOptionCRS) {
        auto cell = std::dynamic_pointer_cast<TROptionValueCell>(
            tableView.dequeueReusableCellWithIdentifier(kMappingValueCellID));
        if (!cell) {
            cell = std::make_shared<TROptionValueCell>(kMappingValueCellID);
            cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        }
        cell->textLabel()->setText(mappingLocalized("LayerMapping_Layer_CRS_TT"));
        cell->detailTextLabel()->setText(m_layerMapping->crs().value_or(""));
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(
        tableView.dequeueReusableCellWithIdentifier(kMappingSwitchCellID));
    if (!cell)
        cell = TRSwitchCell::cellWithReuseIdentifier(kMappingSwitchCellID);
    const bool folder = kind == kOptionImportAsFolder;
    cell->textLabel()->setText(mappingLocalized(folder ? "LayerMapping_Layer_Import_As_Folder"
                                                       : "LayerMapping_Layer_Import_As_GISLayer"));
    cell->detailTextLabel()->setText("");
    // The tag names the section and the switch ID the option kind. switchCellDidChange needs both,
    // since attribute switches use the same delegate with row numbers as their IDs.
    cell->setTag(kOptionsSection);
    cell->setSwitchIDDelegateIsOn(kind, roleAs<TRSwitchCellDelegate>(),
                                  folder ? m_layerMapping->importAsFolder()
                                         : m_layerMapping->importAsGISLayer());
    return cell;
}

// Tells three states apart: no class object shows a centred notice, a class with a nonzero item ID
// is shown as the saved item, and a class with item ID 0 stands for one still to be created.
std::shared_ptr<platform::TableViewCell>
TRLayerMappingEditingViewController::featureClassCell(TableView& tableView) {
    const auto& featureClass = m_layerMapping->featureClass();
    if (!featureClass) {
        // The notice has its own identifier, so its centred, light text does not turn up in a
        // reused item cell.
        auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
            tableView.dequeueReusableCellWithIdentifier(kMappingNoClassCellID));
        if (!cell)
            cell = std::make_shared<TRSimpleCell>(kMappingNoClassCellID);
        cell->textLabel()->setText(
            mappingLocalized("Detail_FeatureClass_No_Associated_FeatureClass"));
        cell->textLabel()->setTextAlignment(platform::TextAlignment::Center);
        cell->textLabel()->setTextColor(
            TRUIResourceManager::currentScheme().commonTextLightColor());
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TRItemCell>(
        tableView.dequeueReusableCellWithIdentifier(kMappingClassCellID));
    if (!cell)
        cell = std::make_shared<TRItemCell>(kMappingClassCellID, nullptr);
    if (featureClass->itemID() != 0) {
        cell->setItem(featureClass);
        // After the item, which picks the accessory of its kind.
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        return cell;
    }
    // The class the import makes from the layer: shown under the layer's name.
    auto shown = std::make_shared<TRUserFeatureClass>();
    // This object is only for display. The mapping keeps its own class object, whose item ID of 0
    // marks it as not yet saved.
    shown->setTitle(m_layerMapping->layerName());
    shown->setPreferType(
        TRGDALLayer::featureClassPreferTypeFromGeometryType(m_layerMapping->geometryType()));
    cell->setItemWithStaticIcon(shown, KSImageNamed("list_icon_featureclass_new"));
    // Set after the item for the same reason as in the branch for saved classes.
    cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    // The description replaces the detail text, so it has to follow the call that sets the item.
    if (cell->detailTextLabel())
        cell->detailTextLabel()->setText(mappingLocalized("Detail_FeatureClass_Auto_Create_Desc"));
    return cell;
}

// Builds a new cell each time with the field's title and the name of the attribute assigned to it;
// without an assignment the value is nullopt.
std::shared_ptr<platform::TableViewCell>
TRLayerMappingEditingViewController::systemFieldCell(TableView& tableView,
                                                     TRLayerMappingSystemField field) {
    (void)tableView;
    std::optional<std::string> value;
    if (auto attribute = m_layerMapping->attributeMappingForSystemField(field))
        value = attribute->attrName();
    auto cell = std::make_shared<TRValueDeletableCell>(
        TRLayerMapping::titleOfSystemField(field).value_or(""), value,
        roleAs<TRValueDeletableCellDelegate>(), kMappingFieldCellID);
    // The field itself is the tag, not its row number, so the button handlers can turn the tag
    // straight back into a field.
    cell->setTag(field);
    return cell;
}

// An attribute row has a switch telling whether the attribute becomes a custom property. The row
// number is the switch ID and indexes attributeMappings() when the switch changes.
std::shared_ptr<platform::TableViewCell>
TRLayerMappingEditingViewController::attributeCell(TableView& tableView, int64_t row) {
    auto cell = std::dynamic_pointer_cast<TRSwitchCell>(
        tableView.dequeueReusableCellWithIdentifier(kMappingAttrCellID));
    if (!cell)
        cell = std::make_shared<TRSwitchCell>(platform::TableViewCellStyle::Default,
                                              kMappingAttrCellID);
    const auto& attribute = m_layerMapping->attributeMappings().at(size_t(row));
    cell->textLabel()->setText(attribute->attrName());
    cell->setTag(kAttributesSection);
    cell->setSwitchIDDelegateIsOn(row, roleAs<TRSwitchCellDelegate>(),
                                  attribute->mapToCustomProperty());
    return cell;
}

// Only the CRS row, the feature class row and the system field rows open something. The folder and
// GIS layer rows and the attributes are changed through their switches, so a tap on them goes no
// further than the base class.
void TRLayerMappingEditingViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                           IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    TRBasicTableViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
    if (indexPath.section == kOptionsSection && m_options.at(size_t(indexPath.row)) == kOptionCRS)
        showCRSInput();
    else if (indexPath.section == kFeatureClassSection)
        showFeatureClassPicker();
    else if (indexPath.section == kSystemFieldSection)
        showAttributePickerForSystemField(m_systemFields.at(size_t(indexPath.row)));
}

// Editing is limited to a feature class row with a saved class, as that is the one assignment the
// delete control can remove. The editing style, indent and commit methods test the same condition
// and should change together with it.
bool TRLayerMappingEditingViewController::tableViewCanEditRowAtIndexPath(TableView&,
                                                                         IndexPath indexPath) {
    return indexPath.section == kFeatureClassSection && hasSavedFeatureClass();
}

platform::TableViewCellEditingStyle
TRLayerMappingEditingViewController::tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                            IndexPath indexPath) {
    if (indexPath.section == kFeatureClassSection && hasSavedFeatureClass())
        return platform::TableViewCellEditingStyle::Delete;
    return platform::TableViewCellEditingStyle::None;
}

bool TRLayerMappingEditingViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(
    TableView&, IndexPath indexPath) {
    return indexPath.section == kFeatureClassSection && hasSavedFeatureClass();
}

void TRLayerMappingEditingViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    TableView& tableView, platform::TableViewCellEditingStyle style, IndexPath indexPath) {
    (void)tableView;
    // The condition is checked again before anything is changed, so a commit for another row or
    // style does nothing.
    if (style != platform::TableViewCellEditingStyle::Delete ||
        indexPath.section != kFeatureClassSection || !hasSavedFeatureClass())
        return;
    // The import then makes a class from the layer.
    m_layerMapping->setFeatureClass(std::make_shared<TRUserFeatureClass>());
    // The row stays in place and is redrawn, not removed: the section still has its single row,
    // which now shows the new class object. Passing null instead would have shown the notice that
    // no class is associated.
    reloadRowsAtIndexPaths({IndexPath{kFeatureClassSection, 0}});
}

// ---- Select-all ----

bool TRLayerMappingEditingViewController::showSelectAllButtonInHeaderForSection(int64_t section) {
    return section == kAttributesSection;
}

bool TRLayerMappingEditingViewController::selectAllButtonHiddenInSection(int64_t section) {
    // The button belongs to the attributes section, yet stays hidden there while the list is
    // empty.
    return section != kAttributesSection || m_layerMapping->attributeMappings().empty();
}

// The button counts as selected only if each attribute is mapped. An empty list gives true, but
// the button is hidden in that case.
bool TRLayerMappingEditingViewController::selectAllButtonSelectedInSection(int64_t section) {
    if (section != kAttributesSection)
        return false;
    for (const auto& attribute : m_layerMapping->attributeMappings())
        if (!attribute->mapToCustomProperty())
            return false;
    return true;
}

void TRLayerMappingEditingViewController::didClickSelectAllButtonWithSelectedInSection(
    bool selected, int64_t section) {
    if (section != kAttributesSection)
        return;
    std::vector<IndexPath> changed;
    const auto& attributes = m_layerMapping->attributeMappings();
    for (size_t i = 0; i < attributes.size(); ++i) {
        // Attributes already in the wanted state are skipped, so only rows that change are
        // reloaded. With the states on, off, on, selecting all changes and reloads just row 1; if
        // nothing differs, the list of paths stays empty and no reload happens.
        if (attributes[i]->mapToCustomProperty() == selected)
            continue;
        attributes[i]->setMapToCustomProperty(selected);
        changed.push_back(IndexPath{kAttributesSection, int64_t(i)});
    }
    reloadRowsAtIndexPaths(changed);
    // Follows the changes to the attributes, because the button's state is worked out from them.
    updateSelectAllButtonStatusInSection(kAttributesSection);
}

// ---- Cells ----

void TRLayerMappingEditingViewController::switchCellDidChange(TRSwitchCell& cell) {
    // Called for option and attribute switches alike; the cell's tag tells which section it
    // belongs to, and other tags are ignored.
    const bool on = cell.isOn();
    if (cell.tag() == kAttributesSection) {
        const auto& attributes = m_layerMapping->attributeMappings();
        const int64_t index = cell.switchCellID();
        if (index >= 0 && size_t(index) < attributes.size())
            attributes[size_t(index)]->setMapToCustomProperty(on);
        // One switch can complete or break the state in which every attribute is mapped, so the
        // header button is refreshed each time.
        updateSelectAllButtonStatusInSection(kAttributesSection);
        return;
    }
    if (cell.tag() != kOptionsSection)
        return;
    const auto kind = uint8_t(cell.switchCellID());
    if (kind == kOptionImportAsFolder)
        m_layerMapping->setImportAsFolder(on);
    else if (kind == kOptionImportAsGISLayer)
        m_layerMapping->setImportAsGISLayer(on);
    else
        return;
    // The two exclude each other; both may be off.
    if (on)
        setOptionSwitchOfKindOn(
            kind == kOptionImportAsFolder ? kOptionImportAsGISLayer : kOptionImportAsFolder, false);
}

// Changes an option from code and keeps switch and mapping in step. If folder is turned on while
// the GIS layer switch is on, this call turns that switch off, which calls switchCellDidChange
// again; there the mapping is updated, and as the value is off, the chain ends. An option without
// a row is left unchanged.
void TRLayerMappingEditingViewController::setOptionSwitchOfKindOn(uint8_t kind, bool on) {
    auto row = rowOfOptionKind(kind);
    if (!row)
        return;
    auto* table = tableView();
    auto cell = table ? std::dynamic_pointer_cast<TRSwitchCell>(
                            table->cellForRowAtIndexPath(IndexPath{kOptionsSection, *row}))
                      : nullptr;
    if (cell && cell->isOn() != on) {
        // Reported like a user's change, so the mapping follows.
        cell->setOnAnimatedTellDelegate(on, true, true);
        return;
    }
    // Reached when there is no cell to switch or it already shows the wanted value. No change is
    // reported then, so the mapping has to be set here.
    if (kind == kOptionImportAsFolder)
        m_layerMapping->setImportAsFolder(on);
    else
        m_layerMapping->setImportAsGISLayer(on);
}

// The value button opens the same picker as a tap on the row.
void TRLayerMappingEditingViewController::valueDeletableCellDidClickValueButton(
    TRValueDeletableCell& cell) {
    showAttributePickerForSystemField(TRLayerMappingSystemField(cell.tag()));
}

void TRLayerMappingEditingViewController::valueDeletableCellDidClickDeleteButton(
    TRValueDeletableCell& cell) {
    const auto field = TRLayerMappingSystemField(cell.tag());
    // A null attribute clears the assignment of this field; the reloaded row then shows no value.
    m_layerMapping->setAttributeMappingForSystemField(nullptr, field);
    for (size_t i = 0; i < m_systemFields.size(); ++i)
        if (m_systemFields[i] == field)
            reloadRowsAtIndexPaths({IndexPath{kSystemFieldSection, int64_t(i)}});
}

// ---- Actions ----

void TRLayerMappingEditingViewController::showCRSInput() {
    // Held weakly, because the input controller keeps the handler and may outlive this one.
    std::weak_ptr<TRLayerMappingEditingViewController> weak =
        selfAs<TRLayerMappingEditingViewController>();
    auto input =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            mappingLocalized("LayerMapping_Layer_CRS_TT"),
            mappingLocalized("LayerMapping_Layer_CRS_MSG"), m_layerMapping->crs(), 0,
            [weak](const std::string& text, std::optional<std::string>*) {
                auto self = weak.lock();
                if (!self)
                    return true;
                // Stores the text as entered, with no check of its format here, then looks up the
                // CRS row by its kind, since the option rows vary from layer to layer.
                self->m_layerMapping->setCrs(text);
                if (auto row = self->rowOfOptionKind(kOptionCRS))
                    self->reloadRowsAtIndexPaths({IndexPath{kOptionsSection, *row}});
                return true;
            });
    pushViewControllerBackTitleAnimated(input, mappingLocalized("LayerMapping_VC_Title"), true);
}

// Passes the picker a single subtype, derived from the layer's geometry by the same conversion
// that featureClassCell uses for a class still to be created, and hands over the current class.
void TRLayerMappingEditingViewController::showFeatureClassPicker() {
    std::weak_ptr<TRLayerMappingEditingViewController> weak =
        selfAs<TRLayerMappingEditingViewController>();
    platform::IndexSet subtypes;
    subtypes.insert(
        TRGDALLayer::featureClassPreferTypeFromGeometryType(m_layerMapping->geometryType()));
    auto panel = std::make_shared<TRItemPickerPanelController>(
        mappingLocalized("FeatureClassPicker_TT"),
        mappingLocalized("FeatureClass_Choose2Associated_Layer_Tips"), TRItemTypeFeatureClass,
        subtypes, m_layerMapping->featureClass(),
        [weak](const std::shared_ptr<TRItem>& item) {
            if (auto self = weak.lock())
                self->didPickFeatureClassItem(item);
        },
        nullptr);
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// Accepts only a feature class. The cast also yields null for a null item; either case is reported
// as a failed expectation, and the mapping keeps its class.
void TRLayerMappingEditingViewController::didPickFeatureClassItem(
    const std::shared_ptr<TRItem>& item) {
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item);
    if (!featureClass) {
        ks_detail::expectationFailed("[item isKindOfClass:[TRUserFeatureClass class]]",
                                     __PRETTY_FUNCTION__, "TRLayerMappingEditingViewController",
                                     __LINE__);
        return;
    }
    m_layerMapping->setFeatureClass(featureClass);
    // The ID is also kept in the settings as the last picked feature class, so a choice made here
    // reaches beyond this layer.
    TRSettingsDAO::sharedDAO().setLastPickedFeatureClassID(featureClass->itemID());
    reloadRowsAtIndexPaths({IndexPath{kFeatureClassSection, 0}});
}

// Lists the layer's attributes in a panel and marks the one currently assigned to the field. Both
// a tapped row and the value button lead here.
void TRLayerMappingEditingViewController::showAttributePickerForSystemField(
    TRLayerMappingSystemField field) {
    std::weak_ptr<TRLayerMappingEditingViewController> weak =
        selfAs<TRLayerMappingEditingViewController>();
    // The cell block holds the mapping itself, so the panel can still build its rows if this
    // controller goes away. The selection block holds the controller weakly, and a choice made
    // after that has no effect.
    auto mapping = m_layerMapping;
    const std::string unknown = mappingLocalized("Unknown");
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            mappingLocalized("LayerMapping_Pick_Attr_TT"),
            mappingLocalized("LayerMapping_Pick_Attr_Footer"), mapping->attributeMappings().size(),
            [mapping, field, unknown](uint64_t row) -> std::shared_ptr<platform::TableViewCell> {
                const auto& attribute = mapping->attributeMappings().at(size_t(row));
                auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Value1,
                                                           kMappingPickCellID);
                cell->textLabel()->setText(attribute->attrName());
                std::string type =
                    TRPropertyItem::stringForValueType(TRPropertyValueType(attribute->valueType()));
                // A type that reads as "Unknown" tells the user nothing, so its text is left
                // blank. The comparison works on localized text, so both sides must come from the
                // same translation.
                cell->detailTextLabel()->setText(type == unknown ? std::string() : type);
                // Compares the mapping objects, not their names, so two attributes with equal
                // names are not both checked.
                const bool assigned = mapping->attributeMappingForSystemField(field) == attribute;
                cell->setAccessoryViewOfType(assigned ? TRSimpleCellAccessoryTypeCheckmark
                                                      : TRSimpleCellAccessoryTypeSpacer);
                return cell;
            },
            [weak, field](uint64_t row) {
                if (auto self = weak.lock())
                    self->assignAttributeAtIndexToSystemField(row, field);
            },
            nullptr);
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRLayerMappingEditingViewController::assignAttributeAtIndexToSystemField(
    uint64_t index, TRLayerMappingSystemField field) {
    // The list is read again when the choice arrives, so the index is checked against its current
    // size; an index out of range changes nothing.
    const auto& attributes = m_layerMapping->attributeMappings();
    if (!KSExpect(index < attributes.size()))
        return;
    m_layerMapping->setAttributeMappingForSystemField(attributes[size_t(index)], field);
    // Only the row of this field is reloaded. Its position is searched for because the field list
    // depends on the geometry.
    for (size_t i = 0; i < m_systemFields.size(); ++i)
        if (m_systemFields[i] == field)
            reloadRowsAtIndexPaths({IndexPath{kSystemFieldSection, int64_t(i)}});
}

// ---- Helpers ----

void TRLayerMappingEditingViewController::reloadRowsAtIndexPaths(
    const std::vector<IndexPath>& paths) {
    // Does nothing without a table view or with an empty list, so callers can pass whatever they
    // have collected. The mapping is already updated by then, and a table loaded later reads the
    // new values.
    if (auto* table = tableView(); table && !paths.empty())
        table->reloadRowsAtIndexPathsWithRowAnimation(paths, platform::TableViewRowAnimation::None);
}

// Finds the table row of an option. With folder and GIS layer only, the GIS layer is row 1; with a
// CRS in front it is row 2. An option this layer does not offer gives nullopt.
std::optional<int64_t> TRLayerMappingEditingViewController::rowOfOptionKind(uint8_t kind) const {
    for (size_t i = 0; i < m_options.size(); ++i)
        if (m_options[i] == kind)
            return int64_t(i);
    return std::nullopt;
}

// False both for a missing class and for one with item ID 0, which the import has yet to create.
// In these cases there is no saved class to remove, so the row offers no delete control.
bool TRLayerMappingEditingViewController::hasSavedFeatureClass() const {
    return m_layerMapping->featureClass() && m_layerMapping->featureClass()->itemID() != 0;
}
