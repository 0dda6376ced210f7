#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/gdal/TRLayerMapping.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRItem;

// How one layer of a GIS file is imported: as a folder or a GIS layer,
// with which CRS, into which feature class, which source fields become
// custom properties and which fill the item's system fields. The editor
// changes the shared mapping in place: there is no save or cancel, the
// import option screen reads the configuration when it is left. Main
// thread only; made with std::make_shared.
class TRLayerMappingEditingViewController : public TRBasicTableViewController,
                                            public TRSwitchCellDelegate,
                                            public TRValueDeletableCellDelegate {
public:
    // Sections.
    static constexpr int64_t kOptionsSection = 0;
    static constexpr int64_t kFeatureClassSection = 1;
    static constexpr int64_t kSystemFieldSection = 2;
    static constexpr int64_t kAttributesSection = 3;
    // Row kinds of the options section.
    static constexpr uint8_t kOptionCRS = 0;
    static constexpr uint8_t kOptionImportAsFolder = 1;
    static constexpr uint8_t kOptionImportAsGISLayer = 2;

    TRLayerMappingEditingViewController(
        int64_t index, const std::shared_ptr<TRLayersMappingConfiguration>& configuration);
    static std::shared_ptr<TRLayerMappingEditingViewController>
    initWithLayerMappingAtIndexInConfiguration(
        int64_t index, const std::shared_ptr<TRLayersMappingConfiguration>& configuration) {
        return std::make_shared<TRLayerMappingEditingViewController>(index, configuration);
    }

    const std::shared_ptr<TRLayerMapping>& layerMapping() const { return m_layerMapping; }
    const std::vector<uint8_t>& options() const { return m_options; }
    const std::vector<TRLayerMappingSystemField>& systemFields() const { return m_systemFields; }

    // The section's header key, or nil.
    static std::optional<std::string> headerKeyOfSection(int64_t section);

    void viewDidLoad() override;

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                      platform::TableViewCellEditingStyle style,
                                                      platform::IndexPath indexPath) override;

    // --- Select-all of the attributes.
    bool showSelectAllButtonInHeaderForSection(int64_t section) override;
    bool selectAllButtonHiddenInSection(int64_t section) override;
    bool selectAllButtonSelectedInSection(int64_t section) override;
    void didClickSelectAllButtonWithSelectedInSection(bool selected, int64_t section) override;

    // --- Cells.
    void switchCellDidChange(TRSwitchCell& cell) override;
    void valueDeletableCellDidClickValueButton(TRValueDeletableCell& cell) override;
    void valueDeletableCellDidClickDeleteButton(TRValueDeletableCell& cell) override;

    // The feature-class picker's choice: a feature class becomes the
    // mapping's (and the last picked one); anything else is logged and
    // ignored.
    void didPickFeatureClassItem(const std::shared_ptr<TRItem>& item);
    // Assigns the attribute at the index to the system field (a picked row
    // of the attribute panel).
    void assignAttributeAtIndexToSystemField(uint64_t index, TRLayerMappingSystemField field);

    std::string className() const override { return "TRLayerMappingEditingViewController"; }

private:
    // This screen as one of the roles it hands to its cells (not retained
    // by them).
    template <typename T> std::shared_ptr<T> roleAs() {
        auto self = sharedResponder();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(this)) : nullptr;
    }
    std::shared_ptr<platform::TableViewCell> optionCellOfKind(platform::TableView& tableView,
                                                              uint8_t kind);
    std::shared_ptr<platform::TableViewCell> featureClassCell(platform::TableView& tableView);
    std::shared_ptr<platform::TableViewCell> systemFieldCell(platform::TableView& tableView,
                                                             TRLayerMappingSystemField field);
    std::shared_ptr<platform::TableViewCell> attributeCell(platform::TableView& tableView,
                                                           int64_t row);
    void showCRSInput();
    void showFeatureClassPicker();
    void showAttributePickerForSystemField(TRLayerMappingSystemField field);
    void setOptionSwitchOfKindOn(uint8_t kind, bool on);
    void reloadRowsAtIndexPaths(const std::vector<platform::IndexPath>& paths);
    std::optional<int64_t> rowOfOptionKind(uint8_t kind) const;
    bool hasSavedFeatureClass() const;

    std::shared_ptr<TRLayerMapping> m_layerMapping;
    std::shared_ptr<TRLayersMappingConfiguration> m_configuration;
    std::vector<uint8_t> m_options;
    std::vector<TRLayerMappingSystemField> m_systemFields;
};
