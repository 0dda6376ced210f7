/*
 * Writes imported GIS features into the user database and records in the import results what was
 * added, replaced or shown. TRGDALRunImportInTransaction sets up the transaction and runs the
 * import body inside it. For a layer, containerOf makes the GIS layer or folder that its features
 * go into, if one is wanted; storeFeature then stores each feature's items there, through
 * storeItem. A feature whose GUID is already stored replaces that item instead of adding one. A
 * failed step returns false at once and leaves the undoing to the transaction.
 */
#include "io/gdal/TRGDALImportStore.h"

#include <cstdlib>
#include <numbers>

#include "foundation/runtime/KSTypeCachedCast.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRLayerMapping.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserCategory.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/CNumbers.h"
#include "store/dao/TRItemIDLease.h"
#include "store/dao/TRUserDataDAO.h"

// Returns false in every case, so that a failing step can return this call directly. An error that
// is already set is kept, being closer to the cause; otherwise one is made from the database's
// last error, so call it before running anything else on the dao.
bool TRGDALImportStoreFailed(TRUserDataDAO& dao, KSError* error) {
    if (error && !*error)
        *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            "KSSqliteDatabaseError", dao.lastDBErrorCode(), dao.lastDBErrorMessage(), std::nullopt);
    return false;
}

// GUID, title, notes and label take the text as it comes, and an absent text clears them. Scale
// and rotation keep their earlier value when the text is absent or empty. Other fields are
// ignored.
void TRGDALImportValues::setSystemField(TRLayerMappingSystemField field,
                                        const std::optional<std::string>& text) {
    switch (field) {
    case TRLayerMappingSystemFieldGUID:
        guid = text;
        break;
    case TRLayerMappingSystemFieldTitle:
        title = text;
        break;
    case TRLayerMappingSystemFieldNotes:
        notes = text;
        break;
    case TRLayerMappingSystemFieldScale:
        if (text && !text->empty())
            scale = platform::cStrtod(text->c_str(), nullptr);
        break;
    case TRLayerMappingSystemFieldIconRotate:
        if (text && !text->empty())
            rotation = platform::cStrtod(text->c_str(), nullptr) * std::numbers::pi / 180;
        break;
    case TRLayerMappingSystemFieldLableExpression:
        labelText = text;
        break;
    default:
        break;
    }
}

// Does nothing when the results carry no list of root items.
void TRGDALImportStore::appendRoot(const std::shared_ptr<TRItem>& item) {
    if (auto list = KSDictionary::appendedRootItems(results_))
        list->push_back(item);
}

void TRGDALImportStore::showOnMap(const std::shared_ptr<TRItem>& item) {
    // Looked up once: most features add to it.
    if (!shownItems_)
        shownItems_ = KSDictionary::showOnMapItems(results_);
    if (*shownItems_)
        (*shownItems_)->push_back(item);
}

// Puts the item in the place of the stored one with this GUID. The ids of items deleted or taken
// off the map on the way are collected in the results, and the item's own id is noted as updated
// once the database call has succeeded.
bool TRGDALImportStore::replaceItemOfGUID(const std::string& guid,
                                          const std::shared_ptr<TRItem>& item, KSError* error) {
    if (!dao_.updateItemOfGUIDWithItemDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
            guid, item, KSDictionary::deletedItemIDs(results_).get(),
            KSDictionary::hideFromMapItemIDs(results_).get(), error))
        return TRGDALImportStoreFailed(dao_, error);
    if (auto updated = KSDictionary::updatedItemIDs(results_))
        updated->insert(item->itemID());
    return true;
}

// Answers true with the container left as it was when the mapping asks for neither a layer nor a
// folder; storeFeature then puts the items straight into the target category.
bool TRGDALImportStore::containerOf(const TRLayerMapping& mapping, bool shown,
                                    std::shared_ptr<TRItem>* container, KSError* error) {
    uint32_t gisType = TRGDALLayer::gisLayerGeometryTypeFromGeometryType(mapping.geometryType());
    // A layer no GIS layer can hold (text, data, unknown) goes into a
    // folder even when asked to become a GIS layer.
    if (mapping.importAsGISLayer() && gisType != 0) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(mapping.layerName());
        // Set before the layer is added, so that the stored row already carries it.
        layer->setShowOnMap(shown);
        layer->setGeoType(static_cast<TRMapGISLayerGeometryType>(gisType));
        if (!dao_.addItemToParentOfID(layer, categoryID_, error))
            return TRGDALImportStoreFailed(dao_, error);
        // The class is bound to the layer as a whole; storeItem does not bind the features inside
        // a GIS layer one by one.
        if (const auto& featureClass = mapping.featureClass()) {
            TRStyleDictionary styles;
            if (!dao_.associateItemWithFeatureClassStyleChangedByValues(layer, featureClass,
                                                                        &styles, error))
                return TRGDALImportStoreFailed(dao_, error);
            layer->setAssociatedClassID(featureClass->itemID());
        }
        appendRoot(layer);
        if (shown)
            showOnMap(layer);
        *container = layer;
        return true;
    }
    // The second test catches a requested GIS layer whose geometry type came out as 0 above.
    if (mapping.importAsFolder() || mapping.importAsGISLayer()) {
        auto folder = std::make_shared<TRUserCategory>();
        folder->setTitle(mapping.layerName());
        if (!dao_.addItemToParentOfID(folder, categoryID_, error))
            return TRGDALImportStoreFailed(dao_, error);
        appendRoot(folder);
        *container = folder;
    }
    return true;
}

// A feature with several parts gets a folder of its own, titled like the feature, unless it goes
// into a GIS layer, where the parts are added directly. With no items no folder is made. For
// example, a three-part feature outside a GIS layer gives one folder with three items, all four
// with the same title.
bool TRGDALImportStore::storeFeature(const TRLayerMapping& mapping,
                                     const std::shared_ptr<TRItem>& container,
                                     const TRGDALImportValues& values,
                                     const std::vector<std::shared_ptr<TRItem>>& items, bool multi,
                                     bool shown, KSError* error) {
    bool gisLayer = KSTypeCachedPointerCast<TRUserGISLayer>(container) != nullptr;
    std::shared_ptr<TRItem> multiCategory;
    if (multi && !gisLayer && !items.empty()) {
        auto category = std::make_shared<TRUserCategory>();
        category->setTitle(values.title);
        // The folder carries the GUID for the whole feature. The parts can not share it, as each
        // would then replace the one before.
        bool guid = values.guid && !values.guid->empty();
        if (guid && dao_.existItemGUID(values.guid)) {
            if (!replaceItemOfGUID(*values.guid, category, error))
                return false;
        } else {
            uint64_t parentID = container ? container->itemID() : categoryID_;
            if (!dao_.addItemToParentOfID(category, parentID, error))
                return TRGDALImportStoreFailed(dao_, error);
            if (guid && !dao_.updateItemOfIDGUID(category->itemID(), values.guid, error))
                return TRGDALImportStoreFailed(dao_, error);
            // A folder inside a container is reached through that container, so only one without a
            // container is a root item.
            if (!container)
                appendRoot(category);
        }
        multiCategory = category;
    }
    for (const auto& item : items)
        if (!storeItem(mapping, container, multiCategory, values, item, shown, error))
            return false;
    return true;
}

// The order matters: the item is added or replaced first, because the later steps address it by
// its id. Notes and label follow, then the class binding and the property values, whose order
// depends on valuesFirst.
bool TRGDALImportStore::storeItem(const TRLayerMapping& mapping,
                                  const std::shared_ptr<TRItem>& container,
                                  const std::shared_ptr<TRItem>& multiCategory,
                                  const TRGDALImportValues& values,
                                  const std::shared_ptr<TRItem>& item, bool shown, KSError* error) {
    auto gisLayer = KSTypeCachedPointerCast<TRUserGISLayer>(container);
    item->setTitle(values.title);
    // Features of a GIS layer are not listed one by one: containerOf has already listed the layer
    // when it is to be shown.
    if (!gisLayer && shown) {
        if (auto support = KSTypeCachedPointerCast<TRShowOnMapSupportItem>(item)) {
            support->setShowOnMap(true);
            showOnMap(item);
        }
    }
    // Within a multi-part folder the GUID belongs to the folder, so a part is always added as new.
    bool guid = !multiCategory && values.guid && !values.guid->empty();
    bool replaced = guid && dao_.existItemGUID(values.guid);
    const auto& featureClass = mapping.featureClass();
    auto classified = KSTypeCachedPointerCast<TRClassifiedItem>(item);
    // True only outside a GIS layer, for an item kind that accepts the class's preferred type.
    bool binds = !gisLayer && featureClass && classified &&
                 classified->canBeAssociatedWithClassType(featureClass->preferType());
    // A new item whose values all belong to a class without rules takes its
    // values first and is bound as the item in hand: the binding then writes
    // defaults only for the fields the feature leaves empty instead of
    // writing every default to overwrite it, and reads nothing back. Its row
    // is written with the class's id.
    bool valuesFirst = binds && !replaced && featureClass->rules().empty() &&
                       valuesBelongToClass(values, featureClass->itemID());
    if (valuesFirst)
        classified->setAssociatedClassID(featureClass->itemID());
    if (replaced) {
        if (!replaceItemOfGUID(*values.guid, item, error))
            return false;
        // Without a container no move is needed, and the replaced item stays where the stored one
        // was.
        bool moved = true;
        if (gisLayer)
            moved = dao_.moveItemsToGISLayer({item}, gisLayer, error);
        else if (container)
            moved = dao_.moveItemsToCategoryOfID({item}, container->itemID(), error);
        if (!moved)
            return TRGDALImportStoreFailed(dao_, error);
    } else {
        auto mapItem = KSTypeCachedPointerCast<TRMapItem>(item);
        bool added = false;
        if (gisLayer && mapItem)
            added = dao_.addMapItemToGISLayer(mapItem, gisLayer, error);
        else if (gisLayer)
            added = true; // only map items join a GIS layer
        else
            added = dao_.addItemToParentOfID(item,
                                             multiCategory
                                                 ? multiCategory->itemID()
                                                 : (container ? container->itemID() : categoryID_),
                                             error);
        if (!added)
            return TRGDALImportStoreFailed(dao_, error);
        // Such an item was not stored and has no row to update, so the GUID, notes and values are
        // skipped while the import goes on.
        if (gisLayer && !mapItem)
            return true;
        if (guid && !dao_.updateItemOfIDGUID(item->itemID(), values.guid, error))
            return TRGDALImportStoreFailed(dao_, error);
        if (!container && !multiCategory)
            appendRoot(item);
    }
    // Read only now, after the item has been stored or has replaced another.
    uint64_t itemID = item->itemID();
    // An empty text writes nothing. These two updates take no error argument, so the failure is
    // picked up from the dao.
    if (values.notes && !values.notes->empty() && !dao_.updateItemOfIDNote(itemID, values.notes))
        return TRGDALImportStoreFailed(dao_, error);
    if (values.labelText && !values.labelText->empty() &&
        !dao_.updateItemOfIDLabelText(itemID, values.labelText))
        return TRGDALImportStoreFailed(dao_, error);
    // Has to come before the binding below, which is told through heldPropertyIDs which fields are
    // already filled.
    if (valuesFirst && !writeValues(values, featureClass, itemID, error))
        return false;
    if (binds) {
        TRStyleDictionary styles;
        bool bound =
            valuesFirst
                ? dao_.associateNewItemWithFeatureClassHoldingPropertyIDsStyleChangedByValues(
                      item, featureClass, heldPropertyIDs(values), &styles, error)
                : dao_.associateItemWithFeatureClassStyleChangedByValues(item, featureClass,
                                                                         &styles, error);
        if (!bound)
            return TRGDALImportStoreFailed(dao_, error);
        classified->setAssociatedClassID(featureClass->itemID());
        // The binding can change style values in the database; the same changes are applied to the
        // items held in the results.
        KSDictionary::applyFeatureStyleValuesToImportResultsInMemoryWithItemID(results_, styles,
                                                                               itemID);
    }
    // With valuesFirst the values are already written and must not be written again. Otherwise
    // they come after the binding, so that they overwrite the defaults it wrote.
    return valuesFirst || writeValues(values, featureClass, itemID, error);
}

// True for a feature without values, which then gets every default from the binding. For class 7,
// values of classes 7 and 7 pass, while 7 and 9 do not, and neither does a relation without a
// property.
bool TRGDALImportStore::valuesBelongToClass(const TRGDALImportValues& values, uint64_t classID) {
    for (const auto& relation : values.relations)
        if (!relation || !relation->property() || relation->property()->featureClassID() != classID)
            return false;
    return true;
}

// Uses relation and property without a null test, so it may only be called after
// valuesBelongToClass has answered true.
std::set<uint64_t> TRGDALImportStore::heldPropertyIDs(const TRGDALImportValues& values) {
    std::set<uint64_t> held;
    for (const auto& relation : values.relations)
        held.insert(relation->property()->propertyID());
    return held;
}

// Stops at the first value that fails; those written before it are left for the transaction to
// undo. The class is null when the mapping has none.
bool TRGDALImportStore::writeValues(const TRGDALImportValues& values,
                                    const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                    uint64_t itemID, KSError* error) {
    for (const auto& relation : values.relations) {
        // A fresh dictionary for each value, so that style changes of one property are not applied
        // again with the next.
        TRStyleDictionary styles;
        if (!dao_.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
                itemID, relation, featureClass, &styles, error))
            return TRGDALImportStoreFailed(dao_, error);
        if (!styles.empty())
            KSDictionary::applyFeatureStyleValuesToImportResultsInMemoryWithItemID(results_, styles,
                                                                                   itemID);
    }
    return true;
}

// Runs the body with a dao inside the runner and answers whether everything succeeded. The body
// must add each feature class it creates to newFeatureClasses, or that class keeps its stored id
// after a rollback.
bool TRGDALRunImportInTransaction(
    bool inTransaction, const KSQuitFlag* quit, KSError* error,
    const std::function<bool(TRUserDataDAO& dao, KSQuitFlag* quit, KSError* error,
                             std::vector<std::shared_ptr<TRUserFeatureClass>>* newFeatureClasses)>&
        body) {
    // Lives outside the block because it is needed after the runner has rolled back.
    std::vector<std::shared_ptr<TRUserFeatureClass>> newFeatureClasses;
    // The GIS layers an import makes are stored items of their own type.
    TRMapRegisterDownloadAndGISLayerItemClasses();
    // The runner rolls back on failure and when the quit flag is set, and
    // then answers NO: a cancelled import stored nothing, so nothing may be
    // announced as imported.
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // Every feature runs the same few statements: they stay prepared
            // for the whole import and are finalised before it commits.
            TRCSVStatementsScope keptStatements(*dao.sqliteDB());
            // Declared after the statement scope and so destroyed before it. The lease is ended
            // only when the body succeeded, and a failure to end it fails the whole import.
            TRItemIDLease itemIDs(dao);
            return body(dao, runnerQuit, runnerError, &newFeatureClasses) &&
                   itemIDs.end(runnerError);
        });
    if (!ok && inTransaction) {
        // Rolled back: the classes this import made are no stored classes.
        for (const auto& featureClass : newFeatureClasses) {
            // Others may still hold these shared objects, and an id kept here would point to a row
            // that is gone. Without inTransaction the classes are left as they are, even on
            // failure.
            featureClass->setItemID(0);
            featureClass->customPropertyRelations().clear();
        }
    }
    return ok;
}
