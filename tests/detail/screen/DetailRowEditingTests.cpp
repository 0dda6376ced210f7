// Delete controls, add rows and reorder handles of the detail screen's edit
// mode, on real stores: which rows get which control, what a delete, an add
// or a move does to the lists and the store, and that a refused write leaves
// the lists as the store has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "detail/properties/PropertyScreensSupport.h"
#include "detail/properties/TRInputPropertyViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Paths.h"
#include "support/HeldSharedStore.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

namespace {

using platform::IndexPath;
using property_screens_test::localized;
using property_screens_test::PropertyScreenTest;
using Style = platform::TableViewCellEditingStyle;

// A class "Trees" with the field "Depth", a public property "Note", and the
// placemark "Oak" of the class holding a value of each.
class DetailRowEditingTest : public PropertyScreenTest {
protected:
    void SetUp() override {
        PropertyScreenTest::SetUp();
        trees = std::make_shared<TRUserFeatureClass>();
        trees->setTitle(std::string("Trees"));
        trees->setPreferType(TRFeatureClassPreferTypePoint);
        add(trees, TRUserCategoryIDUserRoot);
        TRUserFeatureClassManager::sharedManager().addFeatureClass(trees);
        update([&](TRUserDataDAO& d, KSError* e) {
            return d
                .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    "Depth", TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, std::nullopt,
                    nullptr, trees->itemID(), nullptr, &depthID, e);
        });
        ASSERT_TRUE(trees->getDetailDataFromUserDataDAO(*TRUserDataDAO::sharedDAO(), nullptr));
        noteID = addPublicProperty("Note", TRPropertyValueTypeText)->propertyID();
        oak = placemark("Oak", trees->itemID());
        setValue(oak->itemID(), depthID, DTValue::stringValueOf("3 m"));
        setValue(oak->itemID(), noteID, DTValue::stringValueOf("old"));
    }
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        detail.reset();
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropertyScreenTest::TearDown();
    }

    static void update(const std::function<bool(TRUserDataDAO&, KSError*)>& block) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    template <typename T> static std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parent) {
        update(
            [&](TRUserDataDAO& d, KSError* e) { return d.addItemToParentOfID(item, parent, e); });
        return item;
    }
    static std::shared_ptr<TRUserPlacemark> placemark(const std::string& title,
                                                      uint64_t classID = 0,
                                                      uint64_t parent = TRUserCategoryIDUserRoot) {
        auto item = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        item->setTitle(title);
        item->setAssociatedClassID(classID);
        return add(item, parent);
    }
    static void setValue(uint64_t itemID, uint64_t propertyID, const DTValue& value) {
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, e);
        });
    }
    static void link(const std::shared_ptr<TRItem>& from, const std::shared_ptr<TRItem>& to) {
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addLinkWithTypeFromItemOfIDToItemOfID(TRItemLinkTypeLogical, from->itemID(),
                                                           to->itemID(), e);
        });
    }
    static std::shared_ptr<TRItem> reread(uint64_t itemID) {
        std::shared_ptr<TRItem> item;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& d) { item = d.itemOfIDWithDetail(itemID, true, nullptr); });
        return item;
    }

    // The screen on a stack, in edit mode.
    TRDetailInfoViewController& edit(const std::shared_ptr<TRItem>& item,
                                     const std::shared_ptr<TRItem>& parent = nullptr) {
        // A new rule opens editing, as the class screen opens it; any other
        // item gets the footer's Edit.
        const bool newRule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(item) != nullptr;
        detail = TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
            item, parent, newRule ? TRDetailOpenModeNewItem : TRDetailOpenModeView, nullptr);
        pushOnStack(detail);
        if (!newRule)
            detail->onClickKeyOperation();
        driver->advance(1);
        EXPECT_TRUE(table().isEditing());
        return *detail;
    }
    platform::TableView& table() { return *detail->tableView(); }
    Style style(int64_t section, int64_t row) {
        return detail->tableViewEditingStyleForRowAtIndexPath(table(), {section, row});
    }
    bool movable(int64_t section, int64_t row) {
        return detail->tableViewCanMoveRowAtIndexPath(table(), {section, row});
    }
    IndexPath rowOf(const std::string& name) const {
        const auto& list = *detail->customProperties();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->property()->name() == name)
                return {TRDetailInfoSectionCustomProperties, int64_t(i)};
        ADD_FAILURE() << "no row " << name;
        return {TRDetailInfoSectionCustomProperties, 0};
    }
    std::vector<std::string> propertyNames() const {
        std::vector<std::string> names;
        for (const auto& relation :
             detail->customProperties().value_or(TRDetailInfoViewController::RelationList{}))
            names.push_back(relation->property()->name());
        return names;
    }
    void commit(Style kind, IndexPath indexPath) {
        detail->tableViewCommitEditingStyleForRowAtIndexPath(table(), kind, indexPath);
        driver->advance(1);
    }
    static std::string shownAlertTitle() {
        const auto& shown = KSPopAlertController::currentVisibleAlerts();
        return shown.size() == 1 ? (*shown.begin())->alertTitle().value_or("") : "(none)";
    }

    std::shared_ptr<TRUserFeatureClass> trees;
    std::shared_ptr<TRUserPlacemark> oak;
    uint64_t depthID = 0;
    uint64_t noteID = 0;
    std::shared_ptr<TRDetailInfoViewController> detail;
};

// A field the item's class defines has no delete control and no handle on
// the item, both on the class; a public value has both; the add row inserts;
// the GUID row has nothing, a link row a delete control; the class can be
// unbound unless the item sits under a GIS layer; nothing outside edit mode.
TEST_F(DetailRowEditingTest, ControlsFollowWhoOwnsTheRow) {
    auto ash = placemark("Ash");
    link(oak, ash);
    edit(oak);
    const int64_t relations = int64_t(detail->customProperties()->size());
    struct Case {
        const char* what;
        IndexPath row;
        Style style;
        bool movable;
    };
    const std::vector<Case> onItem = {
        {"class field", rowOf("Depth"), Style::None, false},
        {"public value", rowOf("Note"), Style::Delete, true},
        {"add row", {TRDetailInfoSectionCustomProperties, relations}, Style::Insert, false},
        {"GUID", {TRDetailInfoSectionLinks, 0}, Style::None, false},
        {"link", {TRDetailInfoSectionLinks, 1}, Style::Delete, false},
        {"class", {TRDetailInfoSectionAssociatedFeatureClass, 0}, Style::Delete, false},
        {"sub-items of a placemark", {TRDetailInfoSectionSubItems, 0}, Style::None, false},
    };
    for (const auto& c : onItem) {
        EXPECT_EQ(style(c.row.section, c.row.row), c.style) << c.what;
        EXPECT_EQ(movable(c.row.section, c.row.row), c.movable) << c.what;
    }
    // A control never covers the row's content; rows without one stay put.
    EXPECT_TRUE(detail->tableViewShouldIndentWhileEditingRowAtIndexPath(table(), rowOf("Note")));
    EXPECT_FALSE(detail->tableViewShouldIndentWhileEditingRowAtIndexPath(table(), rowOf("Depth")));

    detail->setEditingAnimated(false, false);
    driver->advance(1);
    EXPECT_EQ(style(TRDetailInfoSectionLinks, 1), Style::None);
    EXPECT_EQ(style(rowOf("Note").section, rowOf("Note").row), Style::None);

    edit(trees);
    EXPECT_EQ(style(rowOf("Depth").section, rowOf("Depth").row), Style::Delete);
    EXPECT_TRUE(movable(rowOf("Depth").section, rowOf("Depth").row));

    auto layer = std::make_shared<TRMapGISLayer>();
    edit(oak, layer);
    EXPECT_EQ(style(TRDetailInfoSectionAssociatedFeatureClass, 0), Style::None);
}

// Deleting link row n removes link n - 1 in the store and the list, and
// posts an edit of the changed items for a reload on the map; the GUID row
// deletes nothing.
TEST_F(DetailRowEditingTest, DeletingLinkRowRemovesThePreviousLink) {
    auto ash = placemark("Ash");
    auto elm = placemark("Elm");
    link(oak, ash);
    link(elm, oak);
    edit(oak);
    ASSERT_EQ(detail->linkInfos().size(), 2u);
    auto kept = detail->linkInfos()[0]->item();
    auto removed = detail->linkInfos()[1]->item();
    std::vector<platform::Notification> posts;
    platform::NotificationCenter::defaultCenter().addObserver(
        TRItemEditNotification, nullptr,
        [&](const platform::Notification& n) { posts.push_back(n); }, this);

    commit(Style::Delete, {TRDetailInfoSectionLinks, 0});
    EXPECT_EQ(detail->linkInfos().size(), 2u);
    EXPECT_TRUE(posts.empty());

    // Refused by the store: the link stays and the error is shown.
    refuse("DELETE", "t_link");
    commit(Style::Delete, {TRDetailInfoSectionLinks, 2});
    EXPECT_EQ(detail->linkInfos().size(), 2u);
    EXPECT_EQ(shownAlertTitle(), localized("Common_Error_TT"));
    EXPECT_TRUE(posts.empty());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    exec("DROP TRIGGER refuse_DELETE_t_link");

    commit(Style::Delete, {TRDetailInfoSectionLinks, 2});
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    ASSERT_EQ(detail->linkInfos().size(), 1u);
    EXPECT_EQ(detail->linkInfos()[0]->item()->itemID(), kept->itemID());
    EXPECT_EQ(table().numberOfRowsInSection(TRDetailInfoSectionLinks), 2);
    EXPECT_EQ(
        countOf(KSFormat("SELECT COUNT(*) FROM t_link WHERE from_item_id = %llu OR to_item_id = "
                         "%llu",
                         removed->itemID(), removed->itemID())),
        0u);
    EXPECT_EQ(
        countOf(KSFormat("SELECT COUNT(*) FROM t_link WHERE from_item_id = %llu OR to_item_id = "
                         "%llu",
                         kept->itemID(), kept->itemID())),
        1u);
    ASSERT_EQ(posts.size(), 1u);
    auto ids = posts[0].userInfo.at(TRNotificationKeyItemIDs).indexSet();
    EXPECT_EQ(ids, (platform::IndexSet{oak->itemID(), removed->itemID()}));
    EXPECT_EQ(posts[0].userInfo.at(TRNotificationKeyMapOperation).int64Value(),
              int64_t(TROnMapOperationReload));
}

// Unbinding the class: refused by the store, the row, the class and the
// item's link to it stay and the error is shown; taken, all three go.
TEST_F(DetailRowEditingTest, UnbindingFollowsTheStore) {
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        if (refused)
            refuse("UPDATE", "t_item");
        edit(oak);
        commit(Style::Delete, {TRDetailInfoSectionAssociatedFeatureClass, 0});
        auto stored = std::dynamic_pointer_cast<TRUserPlacemark>(reread(oak->itemID()));
        ASSERT_NE(stored, nullptr);
        if (refused) {
            EXPECT_EQ(shownAlertTitle(), localized("Common_Error_TT"));
            EXPECT_NE(detail->associatedFeatureClass(), nullptr);
            EXPECT_EQ(oak->associatedClassID(), trees->itemID());
            EXPECT_EQ(stored->associatedClassID(), trees->itemID());
            EXPECT_EQ(table().numberOfRowsInSection(TRDetailInfoSectionAssociatedFeatureClass), 1);
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
            exec("DROP TRIGGER refuse_UPDATE_t_item");
        } else {
            EXPECT_EQ(shownAlertTitle(), "(none)");
            EXPECT_EQ(detail->associatedFeatureClass(), nullptr);
            EXPECT_EQ(oak->associatedClassID(), 0u);
            EXPECT_EQ(stored->associatedClassID(), 0u);
        }
    }
}

// Removing a property value: refused, the row and the stored value stay and
// the error is shown; taken, both go.
TEST_F(DetailRowEditingTest, RemovingAValueFollowsTheStore) {
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        if (refused)
            refuse("DELETE", "t_property_lkp");
        edit(oak);
        const auto before = propertyNames();
        commit(Style::Delete, rowOf("Note"));
        const DTValue stored = tervio::test::heldSharedStore()->customPropertyValueForItemOfIDPropertyID(
            oak->itemID(), noteID);
        if (refused) {
            EXPECT_EQ(shownAlertTitle(), localized("Common_Error_TT"));
            EXPECT_EQ(propertyNames(), before);
            EXPECT_FALSE(stored.isNull());
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
            exec("DROP TRIGGER refuse_DELETE_t_property_lkp");
        } else {
            auto names = propertyNames();
            EXPECT_EQ(std::count(names.begin(), names.end(), "Note"), 0);
            EXPECT_EQ(names.size(), before.size() - 1);
            EXPECT_TRUE(stored.isNull());
        }
        EXPECT_EQ(table().numberOfRowsInSection(TRDetailInfoSectionCustomProperties),
                  int64_t(detail->customProperties()->size()) + 1);
    }
}

// Moving public values of an item: refused by the store, the list keeps the
// stored order; taken, list and store take the new order. A class's rules
// move in memory only, with the apply at Done pending.
TEST_F(DetailRowEditingTest, ReorderingFollowsTheStore) {
    const uint64_t kindID = addPublicProperty("Kind", TRPropertyValueTypeText)->propertyID();
    setValue(oak->itemID(), kindID, DTValue::stringValueOf("broadleaf"));
    auto order = [&] {
        std::vector<std::string> names;
        for (const auto& name : propertyNames())
            if (name != "Depth")
                names.push_back(name);
        return names;
    };
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        edit(oak);
        const auto before = order();
        ASSERT_EQ(before, (std::vector<std::string>{"Note", "Kind"}));
        if (refused)
            refuse("UPDATE", "t_property");
        auto from = rowOf("Note");
        auto to = rowOf("Kind");
        table().moveRowAtIndexPathToIndexPath(from, to);
        detail->tableViewMoveRowAtIndexPathToIndexPath(table(), from, to);
        driver->advance(1);
        if (refused) {
            EXPECT_EQ(order(), before);
            exec("DROP TRIGGER refuse_UPDATE_t_property");
        } else {
            EXPECT_EQ(order(), (std::vector<std::string>{"Kind", "Note"}));
            edit(oak);
            EXPECT_EQ(order(), (std::vector<std::string>{"Kind", "Note"})) << "as stored";
        }
    }

    for (const char* title : {"Young", "Old"}) {
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle(std::string(title));
        trees->rules().push_back(rule);
    }
    edit(trees);
    EXPECT_TRUE(movable(TRDetailInfoSectionSubItems, 1));
    EXPECT_FALSE(movable(TRDetailInfoSectionSubItems, 2)) << "the add row";
    table().moveRowAtIndexPathToIndexPath({TRDetailInfoSectionSubItems, 0},
                                          {TRDetailInfoSectionSubItems, 1});
    detail->tableViewMoveRowAtIndexPathToIndexPath(table(), {TRDetailInfoSectionSubItems, 0},
                                                   {TRDetailInfoSectionSubItems, 1});
    EXPECT_EQ(trees->rules()[0]->title(), std::optional<std::string>("Old"));
    EXPECT_EQ((*detail->subitems())[0], trees->rules()[0]);
    EXPECT_TRUE(detail->needToApplyFeatureClassWhileDone());
}

// The add row of the properties: an item opens the property input without
// the properties it has; a class offers the value types in a panel. Deleting
// a rule's style values empties its dictionary in memory, the apply pending.
TEST_F(DetailRowEditingTest, AddRowsAndStyleValues) {
    edit(oak);
    const int64_t addRow = int64_t(detail->customProperties()->size());
    commit(Style::Insert, {TRDetailInfoSectionCustomProperties, addRow});
    auto input = std::dynamic_pointer_cast<TRInputPropertyViewController>(topScreen());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->excludedPropertyIDs(), std::optional(platform::IndexSet{depthID, noteID}));

    edit(trees);
    commit(Style::Insert,
           {TRDetailInfoSectionCustomProperties, int64_t(detail->customProperties()->size())});
    std::shared_ptr<TRSimpleTablePanelController> panel;
    for (const auto& child : detail->childViewControllers())
        if (auto found = std::dynamic_pointer_cast<TRSimpleTablePanelController>(child))
            panel = found;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->title(), localized("PropertyDetail_PickValueType_Panel_TT"));

    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setTitle(std::string("Deep"));
    rule->styleValues()[TRFeatureStyleIDPlaceIcon] = platform::Value(uint64_t(7));
    rule->styleValues()[TRFeatureStyleIDPlaceLabelDisplay] = platform::Value(false);
    trees->rules().push_back(rule);
    edit(rule, trees);
    EXPECT_EQ(style(TRDetailInfoSectionStyles, 1), Style::Delete);
    EXPECT_EQ(style(TRDetailInfoSectionStyles, 2), Style::Insert);
    // The add row asks the class's picker, without the styles already set.
    const auto bound = TRDetailStyleEditingBindingBound();
    auto binding = bound;
    uint64_t askedType = 0;
    std::vector<uint32_t> excluded;
    binding.makeStyleIDPicker = [&](uint64_t preferType, const std::vector<uint32_t>& ids,
                                    auto) -> std::shared_ptr<platform::ViewController> {
        askedType = preferType;
        excluded = ids;
        return nullptr;
    };
    TRDetailSetStyleEditingBinding(binding);
    commit(Style::Insert, {TRDetailInfoSectionStyles, 2});
    TRDetailSetStyleEditingBinding(bound);
    EXPECT_EQ(askedType, uint64_t(TRFeatureClassPreferTypePoint));
    EXPECT_EQ(excluded, (std::vector<uint32_t>{TRFeatureStyleIDPlaceIcon,
                                               TRFeatureStyleIDPlaceLabelDisplay}));
    commit(Style::Delete, {TRDetailInfoSectionStyles, 1});
    ASSERT_EQ(rule->styleValues().size(), 1u);
    EXPECT_EQ(rule->styleValues().begin()->first, TRFeatureStyleIDPlaceIcon);
    commit(Style::Delete, {TRDetailInfoSectionStyles, 0});
    EXPECT_TRUE(rule->styleValues().empty());
    EXPECT_TRUE(detail->needToApplyFeatureClassWhileDone());
}

// The photo of an item goes from the store and the photo row; the title,
// notes, text, tags and closing rows are never selected, the rest are.
TEST_F(DetailRowEditingTest, PhotoDeleteAndSelectableRows) {
    const std::string folder = platform::paths::home() + "/sources";
    std::filesystem::create_directories(folder);
    const std::string hex = "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309"
                            "290000001049444154789c63f8dfc000470cc471007ea217f15da16005000000"
                            "0049454e44ae426082";
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::ofstream(folder + "/oak.png", std::ios::binary) << bytes;
    update([&](TRUserDataDAO& d, KSError* e) {
        return d.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
            oak->itemID(), folder + "/oak.png", false, {}, nullptr, e);
    });
    const std::string imageOf =
        KSFormat("SELECT COUNT(*) FROM t_item WHERE id = %llu AND image_id > 0", oak->itemID());
    ASSERT_EQ(countOf(imageOf), 1u);
    edit(oak);
    ASSERT_TRUE(detail->hasImage());
    EXPECT_EQ(style(TRDetailInfoSectionImage, 0), Style::Delete);
    commit(Style::Delete, {TRDetailInfoSectionImage, 0});
    EXPECT_EQ(countOf(imageOf), 0u);
    EXPECT_FALSE(detail->hasImage());
    EXPECT_EQ(style(TRDetailInfoSectionImage, 0), Style::None);

    for (int64_t section = 0; section < TRDetailInfoSectionCount; ++section) {
        const bool never =
            section == TRDetailInfoSectionTitle || section == TRDetailInfoSectionNotes ||
            section == TRDetailInfoSectionTextContent || section == TRDetailInfoSectionTags ||
            section == TRDetailInfoSectionBottom;
        const IndexPath row{section, 0};
        EXPECT_EQ(detail->tableViewWillSelectRowAtIndexPath(table(), row),
                  never ? std::nullopt : std::optional(row))
            << "section " << section << " while editing";
    }
}

// The fields of a data table move in its file; a row out of range or an
// item that is no data table moves nothing.
TEST_F(DetailRowEditingTest, FieldsOfADataTableMove) {
    auto sheet = std::make_shared<TRUserDataTableItem>();
    sheet->setTitle(std::string("Counts"));
    const std::string path = platform::paths::home() + "/counts.sdb";
    std::ofstream(path).close();
    KSError error;
    ASSERT_TRUE(sheet->initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(
        path, {"a", "b", "c"}, &error))
        << error.description();
    add(sheet, TRUserCategoryIDUserRoot);
    // Moves come from the table's reorder handles, in its editing state.
    detail = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        sheet, TRDetailOpenModeView, nullptr);
    pushOnStack(detail);
    detail->setEditingAnimated(true, false);
    const IndexPath first{TRDetailInfoSectionFields, 0};
    EXPECT_TRUE(movable(TRDetailInfoSectionFields, 0));
    detail->tableViewMoveRowAtIndexPathToIndexPath(table(), first, {TRDetailInfoSectionFields, 2});
    EXPECT_EQ(sheet->fieldNames(), (std::vector<std::string>{"b", "c", "a"}));
    detail->tableViewMoveRowAtIndexPathToIndexPath(table(), first, {TRDetailInfoSectionFields, 3});
    EXPECT_EQ(sheet->fieldNames(), (std::vector<std::string>{"b", "c", "a"}));

    edit(oak);
    detail->tableViewMoveRowAtIndexPathToIndexPath(table(), first, {TRDetailInfoSectionFields, 1});
    EXPECT_EQ(sheet->fieldNames(), (std::vector<std::string>{"b", "c", "a"}));
}

// Rules are numbered by their count: the first is "Condition 1"; after
// deleting rule 1 of 2 the next is "Condition 2" again. Each add opens the
// rule's screen; nothing is stored before Done.
TEST_F(DetailRowEditingTest, NewRulesAreNumberedByTheirCount) {
    edit(trees);
    auto ruleTitles = [&] {
        std::vector<std::string> titles;
        for (const auto& rule : trees->rules())
            titles.push_back(rule->title().value_or(""));
        return titles;
    };
    auto addRule = [&] {
        const int64_t row = int64_t(detail->subitems()->size());
        ASSERT_EQ(style(TRDetailInfoSectionSubItems, row), Style::Insert);
        commit(Style::Insert, {TRDetailInfoSectionSubItems, row});
        auto top = std::dynamic_pointer_cast<TRDetailInfoViewController>(
            detail->navigationController()->topViewController());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->item(), trees->rules().back());
        EXPECT_EQ(top->parentItem(), trees);
        detail->navigationController()->popViewControllerAnimated(false);
        driver->advance(1);
    };
    const std::string word = localized("Condition");
    addRule();
    EXPECT_EQ(ruleTitles(), std::vector<std::string>{word + " 1"});
    addRule();
    EXPECT_EQ(style(TRDetailInfoSectionSubItems, 0), Style::Delete);
    commit(Style::Delete, {TRDetailInfoSectionSubItems, 0});
    addRule();
    EXPECT_EQ(ruleTitles(), (std::vector<std::string>{word + " 2", word + " 2"}));
    EXPECT_EQ(detail->subitems()->size(), 2u);
    EXPECT_TRUE(detail->needToApplyFeatureClassWhileDone());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE name LIKE 'Condition%'"), 0u);
}

} // namespace
