// The layers of a GIS export, planned from the selection before the option
// screen shows them: one per GIS layer, one per feature class met and, for
// items without a class, one shared layer or one per geometry, as the
// writer's traits allow. Each carries its item ids in list order and the
// custom properties that become its fields.
//
// The writer's traits come from the export front's registry, which lives in
// the io library; this source is built alone so that only programs that
// plan exports (and so link the writers) take it in.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALLayer.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

using LayerOptionRef = std::shared_ptr<TRUserItemExportLayerOption>;
using LayerOptionList = std::vector<LayerOptionRef>;

// Compared with the value type of a class's property to decide whether its relation keeps its
// value.
constexpr int32_t kExportLayersValueTypeScript = 30;

// What the planner needs to know about a writer. The defaults also serve when no GIS writer is
// found: layers are then split by geometry, and both class and private fields are allowed.
struct ExportLayerWriterTraits {
    bool multiGeometry = false;
    bool ownDefn = false;
    bool arbitraryFields = true;
};

ExportLayerWriterTraits exportLayerTraitsOfType(int32_t exportType) {
    ExportLayerWriterTraits traits;
    auto writer = std::dynamic_pointer_cast<TRGDALDAO>(
        TRUserItemExportDAO::daoClassOfExportType(static_cast<TRItemExportType>(exportType)));
    // A wrong export type is logged and planned with the defaults, so the caller still gets a list
    // and no error.
    if (!writer) {
        KSLogError("The writer of export type %d is no GIS writer", exportType);
        return traits;
    }
    traits.multiGeometry = writer->format().layerSupportMultiGeometryTypes();
    traits.ownDefn = writer->format().featureHasItsOwnDefn();
    traits.arbitraryFields = writer->format().supportArbitraryFieldCreation();
    return traits;
}

// Used when an unclassified layer is made and again when finish() shortens its title, so both
// places show the same word.
std::string exportLayersLocalizedOther() {
    return platform::Bundle::main()->localizedStringForKeyValueTable("Other", std::nullopt);
}

bool exportLayersHasProperty(const TRUserItemExportLayerOption& option, uint64_t propertyID) {
    for (const auto& relation : option.propertyRelations())
        if (relation && relation->property() && relation->property()->propertyID() == propertyID)
            return true;
    return false;
}

// A field of a layer needs only the property's definition. The value belongs to a single item, so
// it is left null.
std::shared_ptr<TRPropertyRelationItem>
exportLayersRelationWithoutValue(const std::shared_ptr<TRPropertyItem>& property) {
    return TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr);
}

// A class's fields: the value stays only where it is the script that
// computes the property.
void exportLayersAddClassRelations(TRUserItemExportLayerOption& option,
                                   const TRUserFeatureClass& featureClass) {
    for (const auto& relation : featureClass.customPropertyRelations()) {
        if (!relation || !relation->property())
            continue;
        // A script relation is built from the class's relation and so keeps its value, while the
        // others are made afresh from the property alone.
        bool script = relation->property()->valueType() == kExportLayersValueTypeScript;
        option.propertyRelations().push_back(
            script ? TRPropertyRelationItem::relationWithRelation(relation.get())
                   : exportLayersRelationWithoutValue(relation->property()));
    }
}

bool exportLayersIsOtherOption(const TRUserItemExportLayerOption& option) {
    const auto& item = option.layerItem();
    return item && item->itemID() == 0 && dynamic_cast<const TRUserFeatureClass*>(item.get());
}

// Makes the text for an SQL IN list, because one bound argument can stand for only one value.
// Types 3 and 8 give "3,8", and an empty set gives an empty text. Only numbers are written, so
// nothing needs quoting.
std::string exportLayersTypeList(const platform::IndexSet& types) {
    std::string text;
    for (uint64_t type : types)
        text += KSFormat(text.empty() ? "%llu" : ",%llu", (unsigned long long)type);
    return text;
}

} // namespace

// The planner of one call: the traits, the type sets and the options made.
class TRUserDataDAOExportLayerPlanner {
public:
    // Settles the type sets and field switches once, so that the planning methods only read them.
    TRUserDataDAOExportLayerPlanner(TRUserDataDAO& dao, KSSqliteDatabase& db, int32_t exportType,
                                    bool exportTextOverlay, bool exportWithCustomProperties)
        : dao_(dao), db_(db), traits_(exportLayerTraitsOfType(exportType)) {
        // An export type without a list of exportable types gets an empty set, which makes every
        // later call plan nothing.
        rootTypes_ = TRExportableItemTypesOfExportType(static_cast<TRItemExportType>(exportType))
                         .value_or(platform::IndexSet{});
        // This has to come before the copy below, so that text overlays vanish from both sets and
        // from the SQL list built from them.
        if (!exportTextOverlay)
            rootTypes_.erase(TRItemTypeTextOverlay);
        containerTypes_ = rootTypes_;
        // GIS layers inside a container become layers of their own, so they must not be picked up
        // by the queries for ordinary items as well.
        containerTypes_.erase(TRItemTypeGISLayer);
        containerTypeList_ = exportLayersTypeList(containerTypes_);
        // Class fields need a writer that can create fields and a caller who wants them. Private
        // properties also need a writer whose features do not have their own definition: with all
        // three traits or wishes true, class fields are added and private ones are not.
        fieldsOn_ = traits_.arbitraryFields && exportWithCustomProperties;
        privateFieldsOn_ = fieldsOn_ && !traits_.ownDefn;
    }

    void planRootItem(const std::shared_ptr<TRItem>& item, uint64_t itemID, uint32_t itemType);
    void planContainer(uint64_t containerID);
    // Comes after the last planning call, since it sorts the options and gives them their final
    // titles.
    LayerOptionList finish();

private:
    void addGISLayerOfID(uint64_t layerID);
    LayerOptionRef featureClassOption(uint64_t featureClassID);
    LayerOptionRef otherOption(uint32_t itemType);
    void addPrivateProperties(TRUserItemExportLayerOption& option, const std::string& sql,
                              const std::vector<platform::Value>& arguments);
    std::vector<uint64_t> ids(const std::string& sql,
                              const std::vector<platform::Value>& arguments);

    TRUserDataDAO& dao_;
    KSSqliteDatabase& db_;
    ExportLayerWriterTraits traits_;
    platform::IndexSet rootTypes_;
    platform::IndexSet containerTypes_;
    std::string containerTypeList_;
    bool fieldsOn_ = false;
    bool privateFieldsOn_ = false;
    // Kept in the order the options were made. The lookups search it, so items met under different
    // containers end up in the same option.
    LayerOptionList options_;
};

// Reads the first column of each row in the query's order; it serves for item ids, class ids and
// types alike. A query that fails gives an empty list, the same as one without rows. The result is
// closed before returning, so callers can run further queries while they loop over the list.
std::vector<uint64_t>
TRUserDataDAOExportLayerPlanner::ids(const std::string& sql,
                                     const std::vector<platform::Value>& arguments) {
    KSSqliteArguments list(arguments);
    auto rs = db_.executeQueryWithArgumentsOrVAList(sql, nullptr, &list, nullptr);
    std::vector<uint64_t> found;
    while (rs && rs->next())
        found.push_back(rs->unsignedIntegerForColumnIndex(0));
    if (rs)
        rs->close();
    return found;
}

// The query has to return whole t_property rows, as the property is built from them. An option can
// be fed by many items and containers, so a property already present is skipped by its id: two
// root items that both use property 40 give one field.
void TRUserDataDAOExportLayerPlanner::addPrivateProperties(
    TRUserItemExportLayerOption& option, const std::string& sql,
    const std::vector<platform::Value>& arguments) {
    KSSqliteArguments list(arguments);
    auto rs = db_.executeQueryWithArgumentsOrVAList(sql, nullptr, &list, nullptr);
    std::vector<std::shared_ptr<TRPropertyItem>> properties;
    while (rs && rs->next())
        if (auto property = KSSqliteResultSetExt::propertyItem(*rs))
            properties.push_back(property);
    if (rs)
        rs->close();
    // The check runs again after each addition, so a property repeated within one result is also
    // added only once.
    for (const auto& property : properties)
        if (!exportLayersHasProperty(option, property->propertyID()))
            option.propertyRelations().push_back(exportLayersRelationWithoutValue(property));
}

// A GIS layer always gets an option of its own and is never merged with another. Its children are
// listed whatever their class, and it stays in the plan even when it has none.
void TRUserDataDAOExportLayerPlanner::addGISLayerOfID(uint64_t layerID) {
    auto item = dao_.itemOfIDWithDetail(layerID, true, nullptr);
    auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(item);
    if (!layer) {
        KSLogError("Item %llu of type 70 is no GIS layer", (unsigned long long)layerID);
        return;
    }
    auto option = std::make_shared<TRUserItemExportLayerOption>(layer);
    option->subitemIDs() = dao_.subItemIDsOfID(layerID).value_or(std::vector<uint64_t>{});
    // The associated class supplies the first fields. When that class cannot be found, the layer
    // is still exported, only without them.
    if (fieldsOn_ && layer->associatedClassID() != 0) {
        auto featureClass =
            TRUserFeatureClassManager::sharedManager().featureClassOfID(layer->associatedClassID());
        if (featureClass)
            exportLayersAddClassRelations(*option, *featureClass);
        else
            KSLogError("The feature class %llu of GIS layer %llu is missing",
                       (unsigned long long)layer->associatedClassID(), (unsigned long long)layerID);
    }
    if (privateFieldsOn_) {
        // Appended as they come: a child's private property may share a name
        // with a class field but is a property of its own.
        std::vector<platform::Value> arguments{platform::Value(layerID),
                                               platform::Value(int64_t(0))};
        KSSqliteArguments list(arguments);
        // A property outside any class can have NULL or 0 as its class id, so both are asked for.
        // DISTINCT keeps a property used by several children from becoming several fields.
        auto rs = db_.executeQueryWithArgumentsOrVAList(
            "SELECT DISTINCT t_property.* FROM t_property, t_property_lkp, t_item WHERE "
            "t_item.parent_id = ? AND t_property_lkp.item_id = t_item.id AND t_property.id = "
            "t_property_lkp.property_id AND (t_property.feature_class_id = ? OR "
            "t_property.feature_class_id IS NULL)",
            nullptr, &list, nullptr);
        while (rs && rs->next())
            if (auto property = KSSqliteResultSetExt::propertyItem(*rs))
                option->propertyRelations().push_back(exportLayersRelationWithoutValue(property));
        if (rs)
            rs->close();
    }
    options_.push_back(option);
}

// Finds the option of a class or makes it on first use. The id must not be 0, since the search
// would then match an option for items without a class. The cast keeps the search to class
// options.
LayerOptionRef TRUserDataDAOExportLayerPlanner::featureClassOption(uint64_t featureClassID) {
    for (const auto& option : options_)
        if (option->layerItem() && option->layerItem()->itemID() == featureClassID &&
            dynamic_cast<const TRUserFeatureClass*>(option->layerItem().get()))
            return option;
    auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(featureClassID);
    // A null answer means that the items of this class are skipped; both callers check for it
    // before they add ids.
    if (!featureClass) {
        KSLogError("Items of the unknown feature class %llu are left out of the export",
                   (unsigned long long)featureClassID);
        return nullptr;
    }
    // A stand-in of the class (id, title, prefer type): the option's title is
    // made unique below, which must not rename the class the whole program
    // shares.
    auto standIn = std::make_shared<TRUserFeatureClass>();
    standIn->setItemID(featureClass->itemID());
    standIn->setTitle(featureClass->title());
    standIn->setPreferType(featureClass->preferType());
    auto option = std::make_shared<TRUserItemExportLayerOption>(standIn);
    if (fieldsOn_)
        exportLayersAddClassRelations(*option, *featureClass);
    options_.push_back(option);
    return option;
}

// Finds or makes the option for items without a class, and never answers null. The prefer type is
// the key of the search, so item types with the same geometry share one option.
LayerOptionRef TRUserDataDAOExportLayerPlanner::otherOption(uint32_t itemType) {
    TRGDALLayerGeometryType geometry = TRGDALLayer::layerGeometryTypeOfItemType(itemType);
    // A writer that can mix geometries gets 0 for every type, so all unclassified items meet in
    // one option and the item type passed in no longer matters.
    uint32_t preferType =
        traits_.multiGeometry ? 0 : TRGDALLayer::featureClassPreferTypeFromGeometryType(geometry);
    for (const auto& option : options_) {
        if (!exportLayersIsOtherOption(*option))
            continue;
        // The test above has already proved that the layer item is a feature class, so the static
        // cast holds.
        auto featureClass = std::static_pointer_cast<TRUserFeatureClass>(option->layerItem());
        if (featureClass->preferType() == preferType)
            return option;
    }
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setPreferType(static_cast<TRFeatureClassPreferType>(preferType));
    std::string title = exportLayersLocalizedOther();
    // The suffix tells the geometry layers apart, as in "Other_" followed by the suffix. It is
    // dropped in finish() if only one such layer was made.
    if (!traits_.multiGeometry)
        title += "_" + TRGDALLayer::layerNameSuffixOfGeometryType(geometry).value_or("");
    featureClass->setTitle(title);
    auto option = std::make_shared<TRUserItemExportLayerOption>(featureClass);
    options_.push_back(option);
    return option;
}

// Plans one item of the selection itself. Ids are appended in the order of the calls, so the order
// of the root items is kept within each layer.
void TRUserDataDAOExportLayerPlanner::planRootItem(const std::shared_ptr<TRItem>& item,
                                                   uint64_t itemID, uint32_t itemType) {
    // A GIS layer returns here in either case: when the export type does not allow it, it must not
    // fall through and be treated as an ordinary item.
    if (itemType == TRItemTypeGISLayer) {
        if (rootTypes_.count(TRItemTypeGISLayer))
            addGISLayerOfID(itemID);
        return;
    }
    if (!rootTypes_.count(itemType))
        return;
    uint64_t classID = TRAssociatedClassIDOfItem(item.get());
    auto option = classID != 0 ? featureClassOption(classID) : otherOption(itemType);
    // Only an unknown feature class gives null here, and it has been logged already.
    if (!option)
        return;
    option->subitemIDs().push_back(itemID);
    if (privateFieldsOn_)
        addPrivateProperties(
            *option,
            "SELECT t_property.* FROM t_property, t_property_lkp WHERE t_property_lkp.item_id = ? "
            "AND t_property.id = t_property_lkp.property_id AND (t_property.feature_class_id = ? "
            "OR t_property.feature_class_id IS NULL)",
            {platform::Value(itemID), platform::Value(int64_t(0))});
}

// Plans the direct children of one container: first its GIS layers, then the items of each class,
// and last the items without a class. It works with queries by parent id and so does not load the
// items.
void TRUserDataDAOExportLayerPlanner::planContainer(uint64_t containerID) {
    if (rootTypes_.count(TRItemTypeGISLayer))
        for (uint64_t layerID :
             ids("SELECT id FROM t_item WHERE parent_id = ? AND type = ? ORDER BY order_idx",
                 {platform::Value(containerID), platform::Value(int64_t(TRItemTypeGISLayer))}))
            addGISLayerOfID(layerID);
    if (containerTypes_.empty())
        return;

    bool hasUnclassified = false;
    // IFNULL turns a missing class into 0 before DISTINCT applies, so children with the class ids
    // NULL, 0 and 12 give just 0 and 12.
    for (uint64_t classID : ids("SELECT DISTINCT IFNULL(feature_class_id, 0) FROM t_item WHERE "
                                "parent_id = ? AND type IN (" +
                                    containerTypeList_ + ")",
                                {platform::Value(containerID)})) {
        // Only noted here. The unclassified items need other conditions in their queries and may
        // be split by geometry, so they follow after the loop.
        if (classID == 0) {
            hasUnclassified = true;
            continue;
        }
        auto option = featureClassOption(classID);
        if (!option)
            continue;
        auto found = ids("SELECT id FROM t_item WHERE parent_id = ? AND feature_class_id = ? AND "
                         "type IN (" +
                             containerTypeList_ + ") ORDER BY order_idx",
                         {platform::Value(containerID), platform::Value(classID)});
        // Appended rather than assigned, because the option may already hold ids from root items
        // or an earlier container. List order therefore holds within each container's block.
        option->subitemIDs().insert(option->subitemIDs().end(), found.begin(), found.end());
        // Limited to the children of this class, so a private property used only by items of
        // another class does not become a field of this layer.
        if (privateFieldsOn_)
            addPrivateProperties(
                *option,
                "SELECT DISTINCT t_property.* FROM t_property, t_property_lkp, t_item WHERE "
                "t_item.parent_id = ? AND t_item.feature_class_id = ? AND t_item.type IN(" +
                    containerTypeList_ +
                    ") AND t_property_lkp.item_id = t_item.id AND t_property.id = "
                    "t_property_lkp.property_id AND (t_property.feature_class_id = ? OR "
                    "t_property.feature_class_id IS NULL)",
                {platform::Value(containerID), platform::Value(classID),
                 platform::Value(int64_t(0))});
    }
    if (!hasUnclassified)
        return;

    // One query over all types keeps items of different geometry in their common list order, which
    // asking type by type would lose.
    if (traits_.multiGeometry) {
        // The 0 is only a placeholder, since the item type has no effect on the option when
        // geometries may be mixed.
        auto option = otherOption(0);
        auto found = ids("SELECT id FROM t_item WHERE parent_id = ? AND (feature_class_id IS NULL "
                         "OR feature_class_id = ?) AND type IN (" +
                             containerTypeList_ + ") ORDER BY order_idx",
                         {platform::Value(containerID), platform::Value(int64_t(0))});
        option->subitemIDs().insert(option->subitemIDs().end(), found.begin(), found.end());
        if (privateFieldsOn_)
            addPrivateProperties(
                *option,
                "SELECT DISTINCT t_property.* FROM t_property, t_property_lkp, t_item WHERE "
                "t_item.parent_id = ? AND (t_item.feature_class_id IS NULL OR "
                "t_item.feature_class_id = ?) AND t_item.type IN(" +
                    containerTypeList_ +
                    ") AND t_property_lkp.item_id = t_item.id AND t_property.id = "
                    "t_property_lkp.property_id AND (t_property.feature_class_id = ? OR "
                    "t_property.feature_class_id IS NULL)",
                {platform::Value(containerID), platform::Value(int64_t(0)),
                 platform::Value(int64_t(0))});
        return;
    }
    // Asks only for the types that occur, so no empty geometry layer is made. Two types of the
    // same geometry lead to the same option: the ids of one follow those of the other, and list
    // order holds only within each type.
    for (uint64_t type : ids("SELECT DISTINCT type FROM t_item WHERE parent_id = ? AND "
                             "(feature_class_id IS NULL OR feature_class_id = ?) AND type IN (" +
                                 containerTypeList_ + ")",
                             {platform::Value(containerID), platform::Value(int64_t(0))})) {
        auto option = otherOption(static_cast<uint32_t>(type));
        auto found =
            ids("SELECT id FROM t_item WHERE parent_id = ? AND (feature_class_id IS NULL "
                "OR feature_class_id = ?) AND type = ? ORDER BY order_idx",
                {platform::Value(containerID), platform::Value(int64_t(0)), platform::Value(type)});
        option->subitemIDs().insert(option->subitemIDs().end(), found.begin(), found.end());
        // Run once per type. When two types share the option, a property found for both is still
        // added once, because properties already present are skipped.
        if (privateFieldsOn_)
            addPrivateProperties(
                *option,
                "SELECT DISTINCT t_property.* FROM t_property, t_property_lkp, t_item WHERE "
                "t_item.parent_id = ? AND (t_item.feature_class_id IS NULL OR "
                "t_item.feature_class_id = ?) AND t_item.type = ? AND t_property_lkp.item_id = "
                "t_item.id AND t_property.id = t_property_lkp.property_id AND "
                "(t_property.feature_class_id = ? OR t_property.feature_class_id IS NULL)",
                {platform::Value(containerID), platform::Value(int64_t(0)), platform::Value(type),
                 platform::Value(int64_t(0))});
    }
}

// Gives the options their final titles and order. The steps depend on each other: the "Other"
// title is settled before the sort, and titles are numbered after it, so the numbers follow the
// order in which the layers are listed.
LayerOptionList TRUserDataDAOExportLayerPlanner::finish() {
    if (!traits_.multiGeometry) {
        LayerOptionRef lone;
        size_t count = 0;
        for (const auto& option : options_)
            if (exportLayersIsOtherOption(*option)) {
                lone = option;
                ++count;
            }
        // A single unclassified layer needs no geometry suffix, so it becomes plain "Other". With
        // two or more the suffixes stay, as they are what tells the layers apart.
        if (count == 1)
            lone->layerItem()->setTitle(exportLayersLocalizedOther());
    }
    auto comparator = TRUserItemExportLayerOption::comparator();
    // The comparator answers a number, negative when the first option comes earlier. The sort is
    // stable, so options that compare equal keep the order in which they were planned.
    std::stable_sort(
        options_.begin(), options_.end(),
        [&](const LayerOptionRef& a, const LayerOptionRef& b) { return comparator(a, b) < 0; });
    std::vector<std::string> titles;
    for (const auto& option : options_) {
        std::string base = option->layerItem()->titleForList();
        std::string title = base;
        // The first holder of a title keeps it and later ones get the lowest free number from 2
        // up: three layers called "Roads" become "Roads", "Roads(2)" and "Roads(3)". Checking
        // against the finished titles also catches a layer that was already called "Roads(2)".
        for (int number = 2; std::find(titles.begin(), titles.end(), title) != titles.end();
             ++number)
            title = base + KSFormat("(%d)", number);
        // Written even when no number was added, so that the stored title is the one compared
        // here, which comes from titleForList().
        option->layerItem()->setTitle(title);
        titles.push_back(title);
    }
    return options_;
}

std::vector<std::shared_ptr<TRUserItemExportLayerOption>> TRUserDataDAO::
    gdalLayerOptionsFromRootItemsForExportTypeExportTextOverlayExportWithCustomProperties(
        const ItemList& rootItems, int32_t exportType, bool exportTextOverlay,
        bool exportWithCustomProperties) {
    TRUserDataDAOExportLayerPlanner planner(*this, *m_sqliteDB, exportType, exportTextOverlay,
                                            exportWithCustomProperties);
    // The traversal shares ownership of this DAO, so the DAO must itself be held by a shared
    // pointer when this is called. Both callbacks answer true whatever the planner did, so an item
    // it leaves out does not show in their result.
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this()),
        true,
        [&](uint64_t itemID, uint32_t itemType, bool) {
            // The callback gives only an id and a type, while the planner needs the item to find
            // its class, so the item is looked up among the roots. Null entries in the list are
            // skipped.
            std::shared_ptr<TRItem> item;
            for (const auto& root : rootItems)
                if (root && root->itemID() == itemID)
                    item = root;
            planner.planRootItem(item, itemID, itemType);
            return true;
        },
        [&](uint64_t containerID) {
            planner.planContainer(containerID);
            return true;
        });
    // Called only when the traversal has ended, because titles can be made unique only when every
    // layer is known.
    return planner.finish();
}
