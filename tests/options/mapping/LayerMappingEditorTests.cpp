// The layer-mapping editor over mappings of real store feature classes:
// its rows by layer kind, the folder and GIS-layer switches, the feature
// class row, system fields, and the export layer records' equality.

#include "foundation/log/KSFileLog.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "io/gdal/TRGDALLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "options/import/ImportOptionsTestSupport.h"
#include "options/mapping/TRLayerMappingEditingViewController.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/cells/TRValueCells.h"

using namespace import_options_test;

namespace {

using Editor = TRLayerMappingEditingViewController;

// The inherited set-up provides a fresh store and a navigation, and the editor is pushed there
// directly, without the import screen. A test calls show() first, because the cell helpers read
// the editor it leaves behind. Tests keep their own pointer to the mapping, so they can check a
// tap both on the table and in the mapping's flags.
class LayerMappingEditorTest : public ImportOptionsTest {
protected:
    // A mapping of a layer with the fields (all custom properties).
    static std::shared_ptr<TRLayerMapping> mappingOf(uint32_t geometryType, bool canHaveCRS,
                                                     const std::vector<std::string>& fields) {
        // No feature class is given here, so a test that needs a stored one sets it before show().
        // The layer name matters too: FeatureClassRow expects "parcels" as the title of the class
        // made from the layer.
        auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(
            "parcels", geometryType, nullptr);
        mapping->setCanHaveCRS(canHaveCRS);
        // The order of the names is the order of the attribute mappings, so an index or row used
        // in a test counts along this list: with NAME, DEPTH, NOTE, index 2 is NOTE.
        for (const std::string& name : fields)
            mapping->addAttributesMapping(
                TRAttributeMapping::mappingForAttributeNameValueType(name, 1));
        return mapping;
    }
    // Puts the mapping alone in a new configuration, which is why the editor is opened at index 0.
    // Each call replaces both the configuration and the editor of the fixture.
    std::shared_ptr<Editor> show(const std::shared_ptr<TRLayerMapping>& mapping) {
        configuration = TRLayersMappingConfiguration::initWithLayerMappings({mapping});
        editor = Editor::initWithLayerMappingAtIndexInConfiguration(0, configuration);
        root->pushViewControllerAnimated(editor, false);
        driver->advance(0.5);
        return editor;
    }
    // Scrolls the row to the middle and lets the table settle before asking for its cell, so the
    // row is on screen for a tap. Call it again after a change to read the cell now shown.
    std::shared_ptr<platform::TableViewCell> editorCell(int64_t section, int64_t row) {
        auto* table = editor->tableView();
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath{section, row}, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        return table->cellForRowAtIndexPath(platform::IndexPath{section, row});
    }
    // The row of an option is its position in options(), not its kind: for a layer offering {1,
    // 2}, kind 2 is in row 1. The result is null when the kind is not offered or its cell is no
    // switch cell.
    std::shared_ptr<TRSwitchCell> optionSwitch(uint8_t kind) {
        const auto& kinds = editor->options();
        auto found = std::find(kinds.begin(), kinds.end(), kind);
        // Without this check a missing kind would give a row one past the last option.
        if (found == kinds.end())
            return nullptr;
        return std::dynamic_pointer_cast<TRSwitchCell>(
            editorCell(Editor::kOptionsSection, found - kinds.begin()));
    }
    // Taps the middle of the switch itself, not of the row. The cell has to be on screen, which
    // editorCell sees to.
    void tapSwitch(TRSwitchCell& cell) {
        driver->tap(middleOf(cell.theSwitch()));
        driver->advance(0.5);
    }
    // Saves the class under the user root, which gives it an ID other than 0. The tests tell a
    // stored class from one made for the layer by that ID.
    std::shared_ptr<TRUserFeatureClass> storedFeatureClass(const std::string& title,
                                                           uint32_t preferType) {
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle(title);
        featureClass->setPreferType(TRFeatureClassPreferType(preferType));
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(featureClass, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        EXPECT_NE(featureClass->itemID(), 0u);
        return featureClass;
    }

    std::shared_ptr<TRLayersMappingConfiguration> configuration;
    std::shared_ptr<Editor> editor;
};

// A field without a title becomes "?" instead of being dropped, so title i still belongs to field
// i.
std::vector<std::string> editorFieldTitles(const std::vector<TRLayerMappingSystemField>& fields) {
    std::vector<std::string> titles;
    for (TRLayerMappingSystemField field : fields)
        titles.push_back(TRLayerMapping::titleOfSystemField(field).value_or("?"));
    return titles;
}

} // namespace

// The rows by kind of layer: a point layer offers six system fields, lines
// and polygons four; a text layer has no GIS-layer row, a layer without a
// CRS no CRS row; without attributes no system-field rows, no select-all.
TEST_F(LayerMappingEditorTest, RowsByKindOfLayer) {
    struct Case {
        uint32_t geometryType;
        bool canHaveCRS;
        std::vector<std::string> fields;
        std::vector<TRLayerMappingSystemField> systemFields;
        std::vector<uint8_t> options;
        // Kept apart from the size of systemFields, because a layer without attributes still
        // reports its six fields while the table shows 0 rows for them.
        int64_t systemFieldRows;
    };
    const std::vector<TRLayerMappingSystemField> six = {0, 1, 2, 3, 4, 5};
    // Fields 3 and 4 are left out for layers that are not points; 4 is the icon rotation, as the
    // title check at the end shows.
    const std::vector<TRLayerMappingSystemField> four = {0, 1, 2, 5};
    // The option lists show which kind depends on what: 0 is gone for the polygon layer, which can
    // have no CRS, and 2 is gone for the text layer, which cannot become a GIS layer.
    const Case cases[] = {
        {TRGDALLayerGeometryTypePoint, true, {"NAME", "H"}, six, {0, 1, 2}, 6},
        {TRGDALLayerGeometryTypeLine, true, {"NAME"}, four, {0, 1, 2}, 4},
        {TRGDALLayerGeometryTypePolygon, false, {"NAME"}, four, {1, 2}, 4},
        {TRGDALLayerGeometryTypeText, true, {"NAME"}, four, {0, 1}, 4},
        {TRGDALLayerGeometryTypePoint, true, {}, six, {0, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        // The number of fields tells the two point cases apart in a failure message: 2 in the
        // first, 0 in the last.
        SCOPED_TRACE(testing::Message() << c.geometryType << " " << c.fields.size());
        show(mappingOf(c.geometryType, c.canHaveCRS, c.fields));
        EXPECT_EQ(editor->systemFields(), c.systemFields);
        EXPECT_EQ(editor->options(), c.options);
        auto* table = editor->tableView();
        // The sections stay at four even in the last case, where both the system fields and the
        // attributes have no rows.
        EXPECT_EQ(table->numberOfSections(), 4);
        EXPECT_EQ(table->numberOfRowsInSection(Editor::kSystemFieldSection), c.systemFieldRows);
        EXPECT_EQ(table->numberOfRowsInSection(Editor::kAttributesSection),
                  int64_t(c.fields.size()));
        EXPECT_EQ(editor->selectAllButtonHiddenInSection(Editor::kAttributesSection),
                  c.fields.empty());
        // With no rows there is no first cell to read, so the title is checked only where the
        // section is filled.
        if (c.systemFieldRows) {
            auto cell = std::dynamic_pointer_cast<TRValueDeletableCell>(
                editorCell(Editor::kSystemFieldSection, 0));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->title(), localized("LayerMapping_SysField_GUID_TT"));
        }
        // Leaves the navigation as it was before the case, so the next editor is not stacked on
        // this one.
        editor->popViewControllerAnimated(false);
        driver->advance(0.5);
    }
    EXPECT_EQ(editorFieldTitles(six).size(), 6u);
    EXPECT_EQ(editorFieldTitles(six)[4], localized("LayerMapping_SysField_IconRotate_TT"));
}

// Folder and GIS layer exclude each other; either may be turned off alone,
// leaving both off.
TEST_F(LayerMappingEditorTest, FolderAndGISLayerSwitchesExcludeEachOther) {
    auto mapping = mappingOf(TRGDALLayerGeometryTypeLine, true, {"NAME"});
    // The taps below toggle, so their results depend on this starting state: GIS layer on, folder
    // off.
    ASSERT_TRUE(mapping->importAsGISLayer());
    ASSERT_FALSE(mapping->importAsFolder());
    show(mapping);
    auto folder = optionSwitch(Editor::kOptionImportAsFolder);
    auto gisLayer = optionSwitch(Editor::kOptionImportAsGISLayer);
    ASSERT_TRUE(folder && gisLayer);
    // Written as folder/GIS layer, the three taps go from off/on to on/off, then off/on, then
    // off/off.
    tapSwitch(*folder);
    EXPECT_TRUE(mapping->importAsFolder());
    EXPECT_FALSE(mapping->importAsGISLayer());
    // The switch is fetched again because the earlier pointer may belong to a cell the table no
    // longer shows.
    EXPECT_FALSE(optionSwitch(Editor::kOptionImportAsGISLayer)->isOn());
    tapSwitch(*optionSwitch(Editor::kOptionImportAsGISLayer));
    EXPECT_TRUE(mapping->importAsGISLayer());
    EXPECT_FALSE(mapping->importAsFolder());
    EXPECT_FALSE(optionSwitch(Editor::kOptionImportAsFolder)->isOn());
    // The exclusion works only when a switch is turned on; turning this one off does not bring the
    // folder back.
    tapSwitch(*optionSwitch(Editor::kOptionImportAsGISLayer));
    EXPECT_FALSE(mapping->importAsGISLayer());
    EXPECT_FALSE(mapping->importAsFolder());
}

// A saved feature class shows itself and can be deleted, which turns the
// row into the new class made from the layer; a picked item that is no
// feature class is logged and ignored.
TEST_F(LayerMappingEditorTest, FeatureClassRow) {
    const uint32_t preferType = TRGDALLayer::featureClassPreferTypeFromGeometryType(1);
    auto saved = storedFeatureClass("Wells", preferType);
    auto mapping = mappingOf(TRGDALLayerGeometryTypePoint, true, {"NAME"});
    mapping->setFeatureClass(saved);
    show(mapping);
    auto* table = editor->tableView();
    const platform::IndexPath classRow{Editor::kFeatureClassSection, 0};
    EXPECT_EQ(editor->tableViewEditingStyleForRowAtIndexPath(*table, classRow),
              platform::TableViewCellEditingStyle::Delete);
    EXPECT_EQ(editorCell(1, 0)->textLabel()->text(), "Wells");

    // Calls the table's commit method directly in place of a swipe, then settles so the row is
    // current before it is read.
    editor->tableViewCommitEditingStyleForRowAtIndexPath(
        *table, platform::TableViewCellEditingStyle::Delete, classRow);
    driver->settle();
    // Deleting does not leave the mapping without a class: it gets an unsaved one, with ID 0 and
    // the layer's name, and that one can no longer be deleted.
    ASSERT_TRUE(mapping->featureClass());
    EXPECT_EQ(mapping->featureClass()->itemID(), 0u);
    EXPECT_EQ(editorCell(1, 0)->textLabel()->text(), "parcels");
    EXPECT_EQ(editorCell(1, 0)->detailTextLabel()->text(),
              localized("Detail_FeatureClass_Auto_Create_Desc"));
    EXPECT_EQ(editor->tableViewEditingStyleForRowAtIndexPath(*table, classRow),
              platform::TableViewCellEditingStyle::None);

    // Picking: a category is refused with the log line, a class is taken.
    auto log = std::make_shared<KSFileLog>(tervio::test::testHome() + "/picks.log");
    // The log has to be in place before the pick, since the refusal is checked by reading this
    // file back.
    KSFileLog::setApplicationErrorLog(log);
    editor->didPickFeatureClassItem(std::make_shared<TRUserCategory>());
    EXPECT_EQ(mapping->featureClass()->itemID(), 0u);
    const std::string logged = tervio::test::readFile(tervio::test::testHome() + "/picks.log");
    EXPECT_NE(
        logged.find("Not meet expectation! ([item isKindOfClass:[TRUserFeatureClass class]])"),
        std::string::npos)
        << logged;
    EXPECT_NE(logged.find("file TRLayerMappingEditingViewController"), std::string::npos);
    // The mapping takes the very object that was picked, and its ID is stored in the settings as
    // the last one picked.
    editor->didPickFeatureClassItem(saved);
    EXPECT_EQ(mapping->featureClass(), saved);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().lastPickedFeatureClassID(), saved->itemID());
}

// System fields take an attribute from the panel and lose it by the
// delete button; attribute switches and select-all set the custom
// property flags.
TEST_F(LayerMappingEditorTest, SystemFieldsAndAttributes) {
    auto mapping = mappingOf(TRGDALLayerGeometryTypePoint, false, {"NAME", "DEPTH", "NOTE"});
    show(mapping);
    // The first argument is the attribute's index, here NOTE, and the second the field that
    // receives it.
    editor->assignAttributeAtIndexToSystemField(2, TRLayerMappingSystemFieldNotes);
    auto notes = std::dynamic_pointer_cast<TRValueDeletableCell>(editorCell(2, 2));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->value(), std::optional<std::string>("NOTE"));
    // The handler gets only the cell, so the editor has to find the field from it. The mapping and
    // a freshly fetched cell are both checked afterwards.
    editor->valueDeletableCellDidClickDeleteButton(*notes);
    driver->settle();
    EXPECT_FALSE(mapping->attributeMappingForSystemField(TRLayerMappingSystemFieldNotes));
    EXPECT_EQ(std::dynamic_pointer_cast<TRValueDeletableCell>(editorCell(2, 2))->value(),
              std::nullopt);

    // The attributes all start as custom properties, so select-all starts selected; switching off
    // DEPTH alone is enough to clear it.
    EXPECT_TRUE(editor->selectAllButtonSelectedInSection(Editor::kAttributesSection));
    auto depth = std::dynamic_pointer_cast<TRSwitchCell>(editorCell(3, 1));
    ASSERT_TRUE(depth);
    tapSwitch(*depth);
    EXPECT_FALSE(mapping->attributeMappings()[1]->mapToCustomProperty());
    EXPECT_FALSE(editor->selectAllButtonSelectedInSection(Editor::kAttributesSection));
    editor->didClickSelectAllButtonWithSelectedInSection(true, Editor::kAttributesSection);
    for (const auto& attribute : mapping->attributeMappings())
        EXPECT_TRUE(attribute->mapToCustomProperty());
    editor->didClickSelectAllButtonWithSelectedInSection(false, Editor::kAttributesSection);
    EXPECT_FALSE(std::dynamic_pointer_cast<TRSwitchCell>(editorCell(3, 0))->isOn());
}

// Export layer records are the same layer when their layer items have the
// same id and prefer type; a saved and an unsaved class never are.
TEST_F(LayerMappingEditorTest, ExportLayerOptionsEquality) {
    auto wells = storedFeatureClass("Wells", 1);
    // A separate object without a title: it still equals the stored class, so neither the object's
    // identity nor its title counts.
    auto again = std::make_shared<TRUserFeatureClass>();
    again->setItemID(wells->itemID());
    again->setPreferType(1);
    auto unsaved = std::make_shared<TRUserFeatureClass>();
    unsaved->setPreferType(1);
    auto otherType = std::make_shared<TRUserFeatureClass>();
    otherType->setItemID(wells->itemID());
    otherType->setPreferType(2);
    auto option = [](std::shared_ptr<TRItem> item) {
        return std::make_shared<TRUserItemExportLayerOption>(std::move(item));
    };
    // The comparator returns 0 for the same layer and otherwise an order: a saved class comes
    // before an unsaved one, giving -1 one way and 1 the other.
    const auto equal = TRUserItemExportLayerOption::equalComparator();
    EXPECT_EQ(equal(option(wells), option(again)), 0);
    EXPECT_EQ(equal(option(wells), option(unsaved)), -1);
    EXPECT_EQ(equal(option(unsaved), option(wells)), 1);
    // Only the difference is checked here, not which prefer type comes first.
    EXPECT_NE(equal(option(wells), option(otherType)), 0);
    // An ID of 0 does not by itself make records differ: two records of the same unsaved class are
    // equal.
    EXPECT_EQ(equal(option(unsaved), option(unsaved)), 0);
}
