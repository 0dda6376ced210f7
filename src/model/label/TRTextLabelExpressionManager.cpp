/*
 * Works out the text shown for a map item: it compiles a label expression, gathers the variables
 * it names from the item, a coordinate list and the store, and evaluates it. The request methods
 * end in one that tries a shared cache first and evaluates on a miss. Change notifications raise a
 * generation count and then remove cached texts, so a text evaluated across a change is returned
 * but not kept. Store reads happen under the store's read lock, unless the caller says it already
 * holds the lock.
 */
#include "model/label/TRTextLabelExpressionManager.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/values/DTValue.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/image/TRCacheManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapShape.h"
#include "model/store/TRDataChangeNotifications.h"
#include "model/store/TRItemStore.h"

namespace {

std::mutex& formatterMutex() {
    // Never freed, like the slot below, so a label still being worked out at exit does not meet a
    // destroyed mutex.
    static auto* m = new std::mutex;
    return *m;
}
TRTextLabelExpressionManager::CoordinateFormatter& formatterSlot() {
    static auto* slot = new TRTextLabelExpressionManager::CoordinateFormatter;
    return *slot;
}
// Hands out a copy, so the formatter runs after the mutex is released and may be replaced
// meanwhile.
TRTextLabelExpressionManager::CoordinateFormatter coordinateFormatter() {
    std::lock_guard<std::mutex> lock(formatterMutex());
    return formatterSlot();
}

// Runs the reads with the shared store under its read lock, unless the
// caller holds the store's lock; with null when no store is open.
template <typename Reads> auto withStore(bool isWriteLocked, const Reads& reads) {
    // Holding the shared pointer keeps the store alive until the reads are done.
    std::shared_ptr<TRItemStore> store = TRItemStore::sharedDAO();
    if (!store || isWriteLocked)
        return reads(store.get());
    TRItemStoreReadLock lock(store);
    return reads(store.get());
}

std::optional<std::string> titleOf(const std::shared_ptr<const TRItem>& item) {
    return item ? item->title() : std::nullopt;
}

uint64_t featureClassIDOf(const TRTextLabelParams& params) {
    // A class id given by the caller wins even when it is 0; the item is asked only when none was
    // given.
    return params.featureClassID ? *params.featureClassID
                                 : TRAssociatedClassIDOfItem(params.item.get());
}

// What the referred variables need read from the store.
struct Needs {
    // Each flag widens what is read under the store's lock, so it is set only for names the
    // expression really uses.
    bool guid = false;
    bool item = false;
    bool detail = false;
    std::set<std::string> propertyNames;
};

// Sorts the names by where their values come from. For ":lat" and "Owner" the item is needed with
// its detail, and "Owner" goes to the custom properties.
Needs needsOfNames(const std::set<std::string>& names, bool hasCoordinateList) {
    // Never destroyed: labels are worked out off the main thread up to exit.
    static const auto& itemNames = *new std::set<std::string>{":name", ":description"};
    static const auto& detailNames =
        *new std::set<std::string>{":lat", ":lon", ":flat", ":flon", ":altitude"};
    static const auto& measureNames = *new std::set<std::string>{"meters", ":meters", ":sqmeters"};
    Needs needs;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        if (name == ":guid") {
            needs.guid = true;
        } else if (itemNames.count(name)) {
            needs.item = true;
        } else if (detailNames.count(name)) {
            needs.item = needs.detail = true;
        } else if (measureNames.count(name)) {
            // A coordinate list supplies the length and area itself, so the item need not be
            // loaded for them.
            if (!hasCoordinateList)
                needs.item = needs.detail = true;
        } else {
            // Whatever is not built in counts as a custom property name, including an unknown name
            // with a leading colon.
            needs.propertyNames.insert(name);
        }
    }
    return needs;
}

// Id 0 and an unknown class both give no relations, and the property read then receives none.
std::optional<TRUserFeatureClass::Relations> relationsOfFeatureClass(uint64_t featureClassID) {
    if (featureClassID == 0)
        return std::nullopt;
    std::shared_ptr<TRUserFeatureClass> featureClass =
        TRUserFeatureClassManager::sharedManager().featureClassOfID(featureClassID);
    if (!featureClass)
        return std::nullopt;
    return featureClass->customPropertyRelations();
}

// Carries the values out of the store's lock, so that the variables can be built and the
// expression evaluated after it is released.
struct StoreReads {
    std::optional<std::string> guid;
    std::shared_ptr<const TRItem> item;
    std::optional<std::map<std::string, DTValue>> propertyValues;
};

// A length or area that is negative or not a number counts as none.
void setMeasure(DTExpressionVariables& variables, const char* name, std::optional<double> value) {
    // A comparison with NaN is false, so this one test covers both cases. The variable is then
    // left unset, not set to null.
    if (value && *value >= 0)
        variables[name] = DTValue::doubleValueOf(*value);
}

void setPointVariables(DTExpressionVariables& variables, const std::set<std::string>& names,
                       const TRMapAnnotation& point) {
    TRLocationCoordinate coordinate = point.coordinate();
    if (names.count(":lat"))
        variables[":lat"] = DTValue::doubleValueOf(coordinate.latitude);
    if (names.count(":lon"))
        variables[":lon"] = DTValue::doubleValueOf(coordinate.longitude);
    if (names.count(":flat") || names.count(":flon")) {
        // One copy serves both texts, so latitude and longitude come from the same formatter even
        // if it is replaced in between. Without a formatter both stay unset.
        TRTextLabelExpressionManager::CoordinateFormatter format = coordinateFormatter();
        if (format && names.count(":flat")) {
            if (auto text = format(coordinate, true))
                variables[":flat"] = DTValue::stringValueOf(*text);
        }
        if (format && names.count(":flon")) {
            if (auto text = format(coordinate, false))
                variables[":flon"] = DTValue::stringValueOf(*text);
        }
    }
    if (names.count(":altitude")) {
        float altitude = point.recordCoordinate().altitude;
        // A missing altitude becomes an empty text, so the marker value for none does not show up
        // as a number in the label.
        variables[":altitude"] = altitude == TRCoordinateAltitudeNone
                                     ? DTValue::stringValueOf(std::string_view(""))
                                     : DTValue::doubleValueOf(altitude);
    }
}

void setMeasureVariables(DTExpressionVariables& variables, const std::set<std::string>& names,
                         const TRItem* item, const TRCoordinateList* list) {
    // The cast gives null for a missing item and for one that is not a shape. With no list either,
    // the measures stay unset.
    const auto* shape = dynamic_cast<const TRMapShape*>(item);
    if (names.count("meters") || names.count(":meters")) {
        std::optional<double> length;
        // The list takes precedence over the shape, so a line being drawn is measured as it is now
        // and not as the item has it.
        if (list)
            length = list->distanceInMeters();
        else if (shape)
            length = shape->distanceInMeters();
        // The length goes by two names, and each is set only if the expression refers to it.
        for (const char* name : {"meters", ":meters"})
            if (names.count(name))
                setMeasure(variables, name, length);
    }
    if (names.count(":sqmeters")) {
        std::optional<double> area;
        if (list)
            area = list->polygonAreaInSquareMeters();
        else if (shape)
            area = shape->areaInSquarMeters();
        setMeasure(variables, ":sqmeters", area);
    }
}

DTExpressionVariables variablesOf(const std::set<std::string>& names, const StoreReads& reads,
                                  const TRCoordinateList* list) {
    DTExpressionVariables variables;
    // Custom values go in first, so a built-in value of the same name would replace them.
    if (reads.propertyValues)
        for (const auto& [name, value] : *reads.propertyValues)
            variables[name] = value;
    // A guid that was asked for but not found is set to null, whereas a name or description
    // without an item stays unset.
    if (names.count(":guid"))
        variables[":guid"] =
            reads.guid ? DTValue::stringValueOf(*reads.guid) : DTValue::nullValue();
    const TRItem* item = reads.item.get();
    if (item && names.count(":name"))
        variables[":name"] = DTValue::stringValueOf(item->title());
    if (item && names.count(":description"))
        variables[":description"] = DTValue::stringValueOf(item->subtitle());
    if (const auto* point = dynamic_cast<const TRMapAnnotation*>(item))
        setPointVariables(variables, names, *point);
    setMeasureVariables(variables, names, item, list);
    return variables;
}

} // namespace

// ---- Instance

std::shared_ptr<TRTextLabelExpressionManager> TRTextLabelExpressionManager::sharedManager() {
    // The local static is made once even when threads race for it. It is never freed, so the
    // shared manager lives until exit. setSharedManager runs while the static is still being
    // initialised and must not call back into sharedManager().
    static auto* manager = new std::shared_ptr<TRTextLabelExpressionManager>([] {
        auto made = std::make_shared<TRTextLabelExpressionManager>();
        TRItemLabelProvider::setSharedManager(made);
        return made;
    }());
    return *manager;
}

TRTextLabelExpressionManager::TRTextLabelExpressionManager() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // These three report changes to particular items or classes and share the handler that removes
    // only the labels concerned; a full restore below clears them all.
    for (const char* name :
         {TRItemEditNotification, TRItemDeleteNotification, TRItemOnMapControlEditNotification}) {
        observers_.push_back(center.addObserver(
            name, nullptr,
            [this](const platform::Notification& notification) {
                handleSingleChangeForNotificate(notification);
            },
            this));
    }
    observers_.push_back(center.addObserver(
        TRDidRestoreAllDataNotification, nullptr,
        [this](const platform::Notification& notification) {
            handleBulkChangeForNotificate(notification);
        },
        this));
}

TRTextLabelExpressionManager::~TRTextLabelExpressionManager() {
    // The callbacks hold a plain pointer to this object, so each must be removed before it goes,
    // or a later notification would reach a dead manager.
    for (platform::NotificationCenter::Token token : observers_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void TRTextLabelExpressionManager::setCoordinateFormatter(CoordinateFormatter formatter) {
    std::lock_guard<std::mutex> lock(formatterMutex());
    formatterSlot() = std::move(formatter);
}

// ---- Requests

std::optional<std::string>
TRTextLabelExpressionManager::onMapLabelForItemUseCache(const TRItem& item, bool useCache) {
    std::shared_ptr<const TRItem> held = item.weak_from_this().lock();
    // An item no shared pointer owns lives for this call: refer to it
    // without owning it.
    if (!held)
        held = std::shared_ptr<const TRItem>(std::shared_ptr<const TRItem>(), &item);
    return onMapLabelForItemUseCache(held, useCache);
}

std::optional<std::string>
TRTextLabelExpressionManager::onMapLabelForItemUseCache(const std::shared_ptr<const TRItem>& item,
                                                        bool useCache) {
    if (!item)
        return std::nullopt;
    // The expression stays unset, which tells the evaluation to find the item's own label text.
    TRTextLabelParams params;
    params.item = item;
    return onMapLabelForItemOfIDParamsUseCache(item->itemID(), params, useCache);
}

std::optional<std::string>
TRTextLabelExpressionManager::onMapLabelForItemIDFeatureClassIDExpressionUseCache(
    uint64_t itemID, uint64_t featureClassID, const std::optional<std::string>& expression,
    bool useCache) {
    // An empty expression gives no label here; there is no item whose title could stand in.
    if (itemID == 0 || !expression || expression->empty())
        return std::nullopt;
    TRTextLabelParams params;
    params.expression = expression;
    // With only an id at hand the class cannot be taken from an item, yet it is needed for the
    // property relations and as the cache tag.
    params.featureClassID = featureClassID;
    return onMapLabelForItemOfIDParamsUseCache(itemID, params, useCache);
}

std::optional<std::string> TRTextLabelExpressionManager::
    onMapLabelForPolyShapeIDFeatureClassIDExpressionCoordinateListUseCache(
        uint64_t itemID, uint64_t featureClassID, const std::optional<std::string>& expression,
        const std::shared_ptr<const TRCoordinateList>& coordinateList, bool useCache) {
    // Without a list this is a plain expression request, which may use the cache.
    if (!coordinateList)
        return onMapLabelForItemIDFeatureClassIDExpressionUseCache(itemID, featureClassID,
                                                                   expression, useCache);
    if (itemID == 0 || !expression || expression->empty())
        return std::nullopt;
    TRTextLabelParams params;
    params.expression = expression;
    params.coordinateList = coordinateList;
    params.featureClassID = featureClassID;
    return onMapLabelForItemOfIDParamsUseCache(itemID, params, useCache);
}

std::optional<std::string> TRTextLabelExpressionManager::onMapLabelForItemOfIDParamsUseCache(
    uint64_t itemID, const TRTextLabelParams& params, bool useCache) {
    if (itemID == 0)
        return std::nullopt;
    // A list being drawn changes with every edit: its text is never kept.
    if (!useCache || params.coordinateList)
        return evaluatedLabelOfItemIDParamsIsWriteLocked(itemID, params, false);
    TRTextLabelCache& cache = TRCacheManager::sharedCacheForTextExpressionOnMap();
    // The expression is part of the key, so one item can keep several texts side by side, one for
    // each expression and one for its own label.
    TRTextLabelCacheKey key{itemID, params.expression};
    // The class id is stored as the tag, so that a change to a class can remove the labels of all
    // its items at once.
    int64_t tag = int64_t(featureClassIDOf(params));
    // The empty maker turns this into a plain lookup: a miss adds nothing.
    if (std::shared_ptr<std::string> cached =
            cache.objectForKeyAddIfNotExistWithObjectTag(key, {}, tag))
        return *cached;
    // Evaluated under the store's lock and outside the cache's, so that no
    // thread ever waits for the store while holding the cache.
    uint64_t generation = generation_.load();
    std::optional<std::string> text =
        evaluatedLabelOfItemIDParamsIsWriteLocked(itemID, params, false);
    // A missing text is not cached, so the next request evaluates again.
    if (!text)
        return std::nullopt;
    auto made = std::make_shared<std::string>(*text);
    // Another thread may have stored a text for this key in the meantime; that one is then
    // returned in place of ours.
    std::shared_ptr<std::string> kept = cache.objectForKeyAddIfNotExistWithObjectTag(
        key,
        [&](bool) {
            // If the generation was 7 at the start and an edit made it 8, the maker gives null:
            // this caller still gets its text, but the cache does not keep it.
            return generation_.load() == generation ? made : std::shared_ptr<std::string>();
        },
        tag);
    return kept ? *kept : *text;
}

// ---- Evaluation

std::optional<std::string> TRTextLabelExpressionManager::evaluatedLabelOfItemIDParamsIsWriteLocked(
    uint64_t itemID, const TRTextLabelParams& params, bool isWriteLocked) {
    // A given expression comes first. Without one the text comes from the overlay itself or from
    // the store's label text for the item, and with neither expression nor item there is no label.
    std::optional<std::string> text = params.expression;
    std::shared_ptr<const TRItem> item = params.item;
    uint64_t targetID = itemID;
    if (!text && !item)
        return std::nullopt;
    if (!text) {
        // An overlay's own text serves as the expression, and its variables may refer to a linked
        // item.
        if (const auto* overlay = dynamic_cast<const TRUserTextOverlay*>(item.get())) {
            text = overlay->text();
            uint64_t overlayID = overlay->itemID();
            std::shared_ptr<TRItem> linked = withStore(
                isWriteLocked, [overlayID](TRItemStore* store) -> std::shared_ptr<TRItem> {
                    return store ? store->referenceLinkedItemForItemOfID(overlayID) : nullptr;
                });
            // The item and the target id must change together, so that the name, guid and custom
            // properties all come from the linked item.
            if (linked) {
                item = linked;
                targetID = linked->itemID();
            }
        } else {
            uint64_t ownID = item->itemID();
            text =
                withStore(isWriteLocked, [ownID](TRItemStore* store) -> std::optional<std::string> {
                    return store ? store->labelTextOfItemID(ownID) : std::nullopt;
                });
        }
        // The item is set on this path, and may be the linked one by now, so an empty overlay
        // shows the title of the item it is linked to.
        if (!text || text->empty())
            return titleOf(item);
    }
    // The class is worked out after the switch to a linked item, so that its class decides the
    // relations unless the caller gave one.
    TRTextLabelParams resolved = params;
    resolved.item = item;
    uint64_t featureClassID = featureClassIDOf(resolved);

    std::shared_ptr<DTExpression> expression = DTExpression::expressionWithStringGramma(
        *text, DTExpressionComplexConditionGramma::sharedGramma());
    if (!expression)
        return titleOf(item);
    // Text that does not compile is shown as it was written when there is an item; a request with
    // an id alone gets no label.
    if (expression->lastCompileError())
        return item ? text : std::nullopt;
    std::set<std::string> names =
        expression->allReferredVariableNames().value_or(std::set<std::string>());
    // An expression without variables needs nothing from the store, so it is evaluated without
    // taking the lock.
    if (names.empty())
        return expression->evaluateTextWithVariables({});

    Needs needs = needsOfNames(names, params.coordinateList != nullptr);
    // Fetched before the read lock below is taken, and only when custom properties are referred
    // to.
    std::optional<TRUserFeatureClass::Relations> relations;
    if (!needs.propertyNames.empty())
        relations = relationsOfFeatureClass(featureClassID);
    // All reads share one lock, so the guid, item and property values belong to the same state of
    // the store.
    StoreReads reads = withStore(isWriteLocked, [&](TRItemStore* store) {
        StoreReads read;
        // An item that was passed in is used as it stands. It is kept even with no store open, so
        // its name and coordinate still resolve.
        read.item = item;
        if (!store)
            return read;
        if (needs.guid)
            read.guid = store->itemGUIDOfID(targetID);
        // Loads the item only when the request came with an id alone, and its detail only for
        // coordinates, altitude or measures.
        if (!read.item && needs.item)
            read.item = store->itemOfIDWithDetail(targetID, needs.detail, nullptr);
        if (!needs.propertyNames.empty())
            read.propertyValues =
                store
                    ->customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
                        targetID, needs.propertyNames, relations, true);
        return read;
    });
    DTExpressionVariables variables = variablesOf(names, reads, params.coordinateList.get());
    return expression->evaluateTextWithVariables(variables);
}

// ---- Cache

void TRTextLabelExpressionManager::invalidateEvaluationsInFlight() {
    // A running evaluation holds the old number, so its comparison fails when it tries to store
    // its text.
    generation_.fetch_add(1);
}

void TRTextLabelExpressionManager::clearAllCaches() {
    // The count goes up before the removal. The other way round, an old text could be stored
    // between the two steps and stay.
    invalidateEvaluationsInFlight();
    TRCacheManager::sharedCacheForTextExpressionOnMap().removeAllObjects();
}

void TRTextLabelExpressionManager::clearCacheForItemOfID(uint64_t itemID) {
    clearCacheForItemOfIDs(platform::IndexSet{itemID});
}

void TRTextLabelExpressionManager::clearCacheForItemOfIDs(const platform::IndexSet& itemIDs) {
    // This holds back running evaluations of other items too; their texts are still returned, just
    // not cached.
    invalidateEvaluationsInFlight();
    TRCacheManager::sharedCacheForTextExpressionOnMap().removeObjectForIntegerKeys(itemIDs);
}

void TRTextLabelExpressionManager::handleSingleChangeForNotificate(
    const platform::Notification& notification) {
    // Even with nothing cached, a text being evaluated now may predate the
    // change.
    invalidateEvaluationsInFlight();
    TRTextLabelCache& cache = TRCacheManager::sharedCacheForTextExpressionOnMap();
    if (cache.cachedCount() == 0)
        return;
    std::shared_ptr<TRItem> item = TRNotificationItem(notification, TRNotificationKeyItem);
    bool isFeatureClass = dynamic_cast<const TRUserFeatureClass*>(item.get()) != nullptr;
    // A set of ids takes precedence over the single item: with ids 3 and 4 given, only their
    // labels are removed, even if an item is present.
    auto itemIDs = notification.userInfo.find(TRNotificationKeyItemIDs);
    if (itemIDs != notification.userInfo.end() && itemIDs->second.isIndexSet())
        cache.removeObjectForIntegerKeys(itemIDs->second.indexSet());
    else if (item && !isFeatureClass && item->itemID() != 0)
        cache.removeObjectForIntegerKeys(platform::IndexSet{item->itemID()});
    // A class id is not a label key. The labels made under class 12 carry the tag 12, so a change
    // to that class removes them by tag, whether or not ids were given.
    if (isFeatureClass && item->itemID() != 0)
        cache.removeObjectsForTag(int64_t(item->itemID()));
}

void TRTextLabelExpressionManager::handleBulkChangeForNotificate(
    const platform::Notification& notification) {
    (void)notification;
    // A restore can replace any item, so no label is kept and the notification is not read.
    clearAllCaches();
}
