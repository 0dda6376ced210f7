// Turning a category into a GIS layer and back, and the layer's zoom range
// and drawing order, which are system properties of the layer item. Kept
// with the GIS layers since the store does not link the map library.

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Clock.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

namespace {

// The block may be empty, so it is tested before the call.
void reportDone(const KSProgressBlock& progress) {
    if (progress)
        progress(1.0f);
}

} // namespace

// ---- Category to layer

bool TRUserDataDAO::
    convertCategoryAsGeometryTypeWithFeatureClassIDToGISLayerOnProgressWithSubitemIDsAddToShownSubitemIDsAddToShowOnMapQuit(
        const std::shared_ptr<TRUserCategory>& category, uint8_t geometryType,
        uint64_t featureClassID, const KSProgressBlock& progress, platform::IndexSet* subitemIDs,
        platform::IndexSet* shownSubitemIDs, bool* showOnMap, const KSQuitFlag* quit,
        KSError* error) {
    // The category is converted in place: its row keeps its id, so the children's parent_id stays
    // valid. This method begins no transaction itself; undoing earlier updates after a false
    // return is up to the caller.
    if (!KSExpect(category && category->itemID() != 0))
        return false;
    uint64_t categoryID = category->itemID();
    platform::IndexSet children = subitemIDsOfItemIDShouldBeTypes(categoryID, {});
    platform::IndexSet shownChildren;
    // Must be read before the updates below, which switch off the flag of each child and so erase
    // the only record of which ones were shown.
    auto rs = m_sqliteDB->executeQuery("SELECT id FROM t_item WHERE parent_id = ? AND "
                                       "show_on_map = 1",
                                       categoryID);
    if (rs)
        shownChildren = rs->getIndexesThenClose();
    // 0 is not a valid item id, and leaving it in would upset the size comparison below.
    shownChildren.erase(0);
    if (subitemIDs)
        subitemIDs->insert(children.begin(), children.end());
    if (shownSubitemIDs)
        shownSubitemIDs->insert(shownChildren.begin(), shownChildren.end());
    // Decided on this category's children alone: the out-sets may hold ids
    // of earlier conversions.
    bool shown = !shownChildren.empty() && shownChildren.size() == children.size();
    // With 3 children of which 3 are shown the layer starts visible; with 2 of 3 shown, or with no
    // children, it starts hidden.
    if (showOnMap)
        *showOnMap = shown;

    // Taken once so that the layer and its members get the same update date.
    double now = platform::wallSeconds();
    if (!TRUserDataDAOQueries::update(*m_sqliteDB, error,
                                      "UPDATE t_item SET type = ?, subtype = ?, show_on_map = ?, "
                                      "update_date = ? WHERE id = ?",
                                      uint64_t(TRItemTypeGISLayer), geometryType, shown, now,
                                      categoryID))
        return false;
    // The layer draws its members: their own flags are off.
    if (!TRUserDataDAOQueries::update(
            *m_sqliteDB, error,
            "UPDATE t_item SET show_on_map = ?, update_date = ? WHERE parent_id = ?", false, now,
            categoryID))
        return false;

    // Stays true when no class is found for the id, so a category can become a layer without a
    // feature class.
    bool ok = true;
    // The first flag asks for binding, which ties the layer item to the class. applyClassToMembers
    // passes false there when converting back.
    if (std::shared_ptr<TRUserFeatureClass> featureClass =
            TRUserFeatureClassManager::sharedManager().featureClassOfID(featureClassID))
        ok =
            updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                categoryID, featureClass, true, false, false, progress, nullptr, nullptr, quit,
                error);
    // A quit returns false although the updates above have run, and this method sets no error for
    // it. A caller tells a quit from a failure by its own flag.
    if (KSQuitRequested(quit) || !ok)
        return false;
    // Needed for the case without a feature class, where nothing else has reported progress.
    reportDone(progress);
    return true;
}

// ---- Layer to category

namespace {

// The members keep the look the layer's class gave them but are no longer
// tied to it.
bool applyClassToMembers(TRUserDataDAO& dao,
                         const std::shared_ptr<TRUserFeatureClass>& featureClass,
                         const platform::IndexSet& memberIDs, const KSProgressBlock& progress,
                         const KSQuitFlag* quit, KSError* error) {
    // Progress is counted in whole members: with 4 members, each one done is a quarter of the
    // total.
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(memberIDs.size(), progress);
    for (uint64_t memberID : memberIDs) {
        if (KSQuitRequested(quit))
            return false;
        // The member update gets an empty progress block and no quit flag. The counter reports for
        // the whole run, and quitting is looked at only between members, so no member is
        // interrupted halfway.
        if (!dao.updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                memberID, featureClass, false, false, false, {}, nullptr, nullptr, nullptr, error))
            return false;
        if (counter)
            counter->increase();
    }
    return true;
}

} // namespace

bool TRUserDataDAO::convertGISLayerToCategoryOnProgressShownItemIDsAddToQuit(
    const std::shared_ptr<TRUserGISLayer>& layer, const KSProgressBlock& progress,
    platform::IndexSet* shownItemIDs, const KSQuitFlag* quit, KSError* error) {
    if (!KSExpect(layer && layer->itemID() != 0))
        return false;
    // The id is read once here; the layer object itself is not changed by this method, only the
    // stored rows are.
    uint64_t layerID = layer->itemID();
    // The result is not looked at and no error is passed on, so the conversion goes on whatever
    // this step returns.
    clearAllPrivateCustomPropertiesForItemOfID(layerID, nullptr);

    // Unset means the ids have not been read yet, which differs from a layer read and found empty.
    // They are read here for the class step, or later when the members are to be shown.
    std::optional<platform::IndexSet> memberIDs;
    if (uint64_t classID = layer->associatedClassID(); classID != 0) {
        std::shared_ptr<TRUserFeatureClass> featureClass =
            TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
        // A class id without a class does not stop the conversion; the members are then left as
        // they are.
        if (KSExpect(featureClass)) {
            memberIDs = subitemIDsOfItemIDShouldBeTypes(layerID, {});
            if (!applyClassToMembers(*this, featureClass, *memberIDs, progress, quit, error))
                return false;
        }
    }
    if (KSQuitRequested(quit))
        return false;

    // These are the properties written by the three update methods at the end of the file. A new
    // layer-only property has to be added here as well, or it would remain on the category.
    for (uint64_t propertyID : {TRSystemPropertyIDLayerZOrder, TRSystemPropertyIDLayerMinimumZoom,
                                TRSystemPropertyIDLayerMaximumZoom})
        if (!removePropertyOfIDFromItemOfID(propertyID, layerID, error))
            return false;
    if (!TRUserDataDAOQueries::update(*m_sqliteDB, error,
                                      "UPDATE t_item SET type = ?, subtype = NULL, "
                                      "feature_class_id = NULL, show_on_map = NULL, "
                                      "update_date = ? WHERE id = ?",
                                      uint64_t(TRItemTypeCategory), platform::wallSeconds(),
                                      layerID))
        return false;

    // Without a set to report them in, the members stay hidden: a caller
    // that shows nothing must find nothing newly shown.
    if (shownItemIDs && layer->isShowOnMap()) {
        // The layer's visibility passes to its members. It is read from the layer object because
        // the stored flag has just been set to NULL.
        if (!TRUserDataDAOQueries::update(*m_sqliteDB, error,
                                          "UPDATE t_item SET show_on_map = 1 WHERE parent_id = ?",
                                          layerID))
            return false;
        if (!memberIDs)
            memberIDs = subitemIDsOfItemIDShouldBeTypes(layerID, {});
        shownItemIDs->insert(memberIDs->begin(), memberIDs->end());
    }
    // As in the other direction, a quit this late returns false with the rows already converted.
    if (KSQuitRequested(quit))
        return false;
    reportDone(progress);
    return true;
}

// ---- Zoom range and drawing order

namespace {

// The item's date is touched only after the value was stored, as && stops at the first failure.
// Errors are not passed on; the callers get just the bool.
bool updateLayerProperty(TRUserDataDAO& dao, TRSystemPropertyID propertyID, int32_t value,
                         uint64_t layerID) {
    return dao.updateSystemPropertyOfIDWithInt32ValueForItemOfID(propertyID, value, layerID,
                                                                 nullptr) &&
           dao.updateItemDateOfID(layerID, nullptr);
}

} // namespace

// The value is stored as given and is not compared with the stored maximum.
bool TRUserDataDAO::updateGISLayerMinZoomOfItemID(int32_t minZoom, uint64_t layerID) {
    return updateLayerProperty(*this, TRSystemPropertyIDLayerMinimumZoom, minZoom, layerID);
}

bool TRUserDataDAO::updateGISLayerMaxZoomOfItemID(int32_t maxZoom, uint64_t layerID) {
    return updateLayerProperty(*this, TRSystemPropertyIDLayerMaximumZoom, maxZoom, layerID);
}

// The drawing order is a system property of the layer, separate from the order_idx that
// moveItemsToGISLayer gives to the members.
bool TRUserDataDAO::updateGISLayerZOrderOfItemID(int32_t zOrder, uint64_t layerID) {
    return updateLayerProperty(*this, TRSystemPropertyIDLayerZOrder, zOrder, layerID);
}
