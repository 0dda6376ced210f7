#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/values/DTValue.h"
#include "platform/KSError.h"

class TRCoordinateList;
class TRItem;
class TRPropertyRelationItem;
class TRUserFeatureClass;

// What items ask of the item database. The store core implements it and
// registers its shared instance when it opens the database; until then
// there is no store, and the static helpers answer "none" (null, 0) without
// taking a lock.
class TRItemStore {
public:
    virtual ~TRItemStore() = default;

    // The shared store, or null when none is open.
    static std::shared_ptr<TRItemStore> sharedDAO();
    // Installs (or, with null, removes) the shared store.
    static void setSharedDAO(std::shared_ptr<TRItemStore> store);

    // Runs the callback under the store's lock; the callback keeps what it
    // reads in its captures.
    virtual void queryWithBlock(const std::function<void(TRItemStore& store)>& block) = 0;
    // The image id of the item's icon; 0 when it has none.
    virtual uint64_t iconIDOfItemID(uint64_t itemID) = 0;
    // The stored item with its detail rows and, for an item of a GIS layer,
    // the layer's style applied; null on failure.
    virtual std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t itemID,
                                                                           KSError* error) = 0;
    // The id of the item's parent; 0 when the item is not stored.
    virtual uint64_t parentIDOfItemID(uint64_t itemID) {
        (void)itemID;
        return 0;
    }
    // The stored coordinates of a shape, its sub-paths closed when asked;
    // null when the shape has none.
    virtual std::shared_ptr<TRCoordinateList>
    coordinateListOfShapeIDCloseSubPath(uint64_t shapeID, bool closeSubPath) {
        (void)shapeID;
        (void)closeSubPath;
        return nullptr;
    }
    // The item's custom property values by name, limited to the names when
    // given; nothing when they cannot be read.
    virtual std::optional<std::map<std::string, DTValue>>
    customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
        uint64_t itemID, const std::optional<std::set<std::string>>& names,
        const std::optional<std::vector<std::shared_ptr<TRPropertyRelationItem>>>& relations,
        bool evaluateScript) {
        (void)itemID;
        (void)names;
        (void)relations;
        (void)evaluateScript;
        return std::nullopt;
    }
    // The item's GUID; nothing when it has none or is not stored.
    virtual std::optional<std::string> itemGUIDOfID(uint64_t itemID) {
        (void)itemID;
        return std::nullopt;
    }
    // The item's stored label text; nothing when it has none.
    virtual std::optional<std::string> labelTextOfItemID(uint64_t itemID) {
        (void)itemID;
        return std::nullopt;
    }
    // The stored item, with its detail rows when asked; null on failure.
    virtual std::shared_ptr<TRItem> itemOfIDWithDetail(uint64_t itemID, bool detail,
                                                       KSError* error) {
        (void)itemID;
        (void)detail;
        (void)error;
        return nullptr;
    }
    // The item a text overlay is linked to; null when it has none.
    virtual std::shared_ptr<TRItem> referenceLinkedItemForItemOfID(uint64_t itemID) {
        (void)itemID;
        return nullptr;
    }
    // ---- Reads of feature scripts, note pages and share texts ----
    // The item's custom property relations (only its class's private ones
    // when asked); nothing when they cannot be read.
    virtual std::optional<std::vector<std::shared_ptr<TRPropertyRelationItem>>>
    customPropertyRelationsForItemOfIDOnlyPrivate(uint64_t itemID, bool onlyPrivate) {
        (void)itemID;
        (void)onlyPrivate;
        return std::nullopt;
    }
    virtual std::optional<std::string> noteOfItemID(uint64_t itemID) {
        (void)itemID;
        return std::nullopt;
    }
    virtual uint64_t itemIDOfGUID(const std::optional<std::string>& guid) {
        (void)guid;
        return 0;
    }
    virtual std::shared_ptr<TRItem> itemOfGUIDWithDetail(const std::optional<std::string>& guid,
                                                         bool detail, KSError* error) {
        (void)guid;
        (void)detail;
        (void)error;
        return nullptr;
    }
    // The items linked to the item (from) and those it links to (to).
    virtual void getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(
        uint32_t linkType, uint64_t itemID, std::vector<std::shared_ptr<TRItem>>* fromItems,
        std::vector<std::shared_ptr<TRItem>>* toItems, bool detail) {
        (void)linkType;
        (void)itemID;
        (void)fromItems;
        (void)toItems;
        (void)detail;
    }
    virtual std::optional<std::string> nameWithExtensionOfFileID(uint64_t fileID) {
        (void)fileID;
        return std::nullopt;
    }
    // The file type the image was stored with, and the stored file.
    virtual std::optional<std::string> imageOriginalFileTypeOfID(uint64_t imageID) {
        (void)imageID;
        return std::nullopt;
    }
    virtual std::optional<std::string> userImageFilePathOfImageID(uint64_t imageID) {
        (void)imageID;
        return std::nullopt;
    }
    // Members of the class whose named properties meet the conditions.
    virtual std::optional<std::map<uint64_t, std::vector<DTValue>>>
    itemIDAndValuesOfCustomPropertyNamesAssociatedFeatureClassAndCustomPropertyConditionsMustBeVisibleOnProgressQuit(
        const std::vector<std::string>& names,
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::map<std::string, std::set<std::string>>& conditions, bool mustBeVisible,
        const KSProgressBlock& progress, const KSQuitFlag* quit) {
        (void)names;
        (void)featureClass;
        (void)conditions;
        (void)mustBeVisible;
        (void)progress;
        (void)quit;
        return std::nullopt;
    }
    // The store's recursive lock, for model classes that read it directly.
    virtual void lockForRead() = 0;
    virtual void unlockForRead() = 0;

    // The shared store's answers between lockForRead and unlockForRead; the
    // "none" answers when no store is open.
    static uint64_t sharedIconIDOfItemID(uint64_t itemID);
    static uint64_t sharedParentIDOfItemID(uint64_t itemID);
    static std::shared_ptr<TRItem> sharedItemOfIDWithDetailAndLayerStyleApplied(uint64_t itemID,
                                                                                KSError* error);
};

// Holds the shared store's read lock for a scope; does nothing without a store.
class TRItemStoreReadLock {
public:
    explicit TRItemStoreReadLock(std::shared_ptr<TRItemStore> store) : store_(std::move(store)) {
        if (store_)
            store_->lockForRead();
    }
    ~TRItemStoreReadLock() {
        if (store_)
            store_->unlockForRead();
    }
    TRItemStoreReadLock(const TRItemStoreReadLock&) = delete;
    TRItemStoreReadLock& operator=(const TRItemStoreReadLock&) = delete;

private:
    std::shared_ptr<TRItemStore> store_;
};
