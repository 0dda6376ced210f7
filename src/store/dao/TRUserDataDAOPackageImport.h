#pragma once

// The working state of one item import from a source store into a target
// store (the same store when items are duplicated). Private to the store:
// the import's two source files share it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/collections/KSTreeTraversal.h"
#include "foundation/runtime/KSPopulatedMemory.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "model/document/TRUserItemImportOptions.h"
#include "store/dao/TRDetailRowCopier.h"
#include "store/dao/TRGUIDHashSet.h"
#include "store/dao/TRHeldItemRows.h"
#include "store/dao/TRItemRowReader.h"
#include "store/dao/TRUserDataDAO.h"

class TRPropertyRelationItem;
struct sqlite3_stmt;

// The columns of t_item in the current data model, in the order of the
// import's kept insert.
inline constexpr std::array<const char*, 22> kItemColumns = {
    "id",       "guid",        "parent_id",    "order_idx",        "shortcut_id",     "type",
    "name",     "short_name",  "description",  "feature_class_id", "icon_id",         "icon_color",
    "image_id", "show_on_map", "display_mode", "indicator_index",  "remind_distance", "subtype",
    "style",    "insert_date", "update_date",  "access_date"};
// The columns an import sets itself, in the order of their new values.
inline constexpr std::array<const char*, 9> kSetItemColumns = {
    "id",      "guid",     "parent_id",   "order_idx",       "shortcut_id",
    "icon_id", "image_id", "show_on_map", "feature_class_id"};

// A place row `p` of a placemark on the earth: a latitude and a longitude
// that are numbers within range, or none. A placemark of the source whose
// place row fails it is skipped and counted, whichever way its rows are
// copied. A placemark without a position (a NULL, or the invalid coordinate
// -180, -180 the store writes for one) is the store's own and stays.
inline constexpr const char* kPlaceOnTheEarth =
    "(p.latitude IS NULL OR (typeof(p.latitude) IN ('integer', 'real') AND p.latitude BETWEEN "
    "-90 AND 90)) AND (p.longitude IS NULL OR (typeof(p.longitude) IN ('integer', 'real') AND "
    "p.longitude BETWEEN -180 AND 180)) OR (typeof(p.latitude) IN ('integer', 'real') AND "
    "p.latitude = -180 AND typeof(p.longitude) IN ('integer', 'real') AND p.longitude = -180)";

// The source row of the item an import is at: the kept reader standing on
// it (a source of the current layout), or the row as a dictionary.
struct TRImportSourceRow {
    const TRItemRowReader* reader = nullptr;
    platform::Dictionary dictionary;

    // NULL for a column the row lacks.
    platform::Value operator[](const char* column) const;
};

class TRItemImportSession {
public:
    using IDMap = TRUserDataDAO::IDMap;
    using GUIDMatches = std::map<uint64_t, std::shared_ptr<TRItem>>;
    // Many thousands at once in a large import: their pages are taken
    // together.
    using HeldRowList = std::vector<TRHeldPlacemarkRows, KSPopulatedAllocator<TRHeldPlacemarkRows>>;

    // The seven id maps, never null (the caller's or the session's own).
    struct Maps {
        IDMap* items;
        IDMap* icons;
        IDMap* images;
        IDMap* files;
        IDMap* tags;
        IDMap* properties;
        IDMap* links;
    };

    struct Arguments {
        std::shared_ptr<TRUserItemTraversal> traversal;
        uint64_t categoryID = 0;
        bool syncWithGUID = false;
        uint16_t visibility = 1;
        bool replaceExistIcon = false;
        KSProgressBlock progress;
        TRUserDataDAO::ExportRelativeFileBlock onRelativeFile;
        TRUserDataDAO::ImportRelativeFileBlock onImportRelativeFile;
        const GUIDMatches* guidMatchedItems = nullptr;
        platform::Dictionary* results = nullptr;
        std::shared_ptr<TRUserImage>* rootIconTo = nullptr;
        const KSQuitFlag* quit = nullptr;
        // A pass pulling in shortcut targets for another pass.
        bool nestedPass = false;
        // Copying inside one store: items from this id on were made by the
        // copy itself (0 until the first pass sets it).
        uint64_t firstCopiedItemID = 0;
    };

    TRItemImportSession(TRUserDataDAO& target, TRUserDataDAO& source, Arguments arguments,
                        Maps maps, KSError* error);

    bool run();

    // ---- Feature classes and public properties (the classes' source file) ----

    bool importFeatureClasses();
    bool importPublicProperties();

private:
    // Feature classes.
    std::shared_ptr<TRUserFeatureClass> copyOfFeatureClass(const TRUserFeatureClass& source,
                                                           bool* ok);
    bool translateStyleValues(const TRStyleDictionary& source, TRStyleDictionary& copy);
    std::shared_ptr<TRPropertyRelationItem> copyOfRelation(const TRPropertyRelationItem& relation);
    bool mergeIntoExistingClass(const TRUserFeatureClass& source,
                                const std::shared_ptr<TRUserFeatureClass>& copy,
                                const std::shared_ptr<TRUserFeatureClass>& existing);
    bool addFeatureClass(const TRUserFeatureClass& source,
                         const std::shared_ptr<TRUserFeatureClass>& copy);
    void mapRelations(const TRUserFeatureClass& source, const TRUserFeatureClass& copy);
    bool takeRuleGUIDs(const TRUserFeatureClass& source, const TRUserFeatureClass& copy);

    // Images, icons and files that rows name.
    bool importImage(uint64_t sourceImageID, uint64_t* targetImageID);
    bool importImageWithError(uint64_t sourceImageID, uint64_t* targetImageID, KSError* error);
    bool importIcon(uint64_t sourceIconID, uint64_t* targetIconID);
    bool importFileWithError(uint64_t sourceFileID, uint64_t* targetFileID, KSError* error);
    // An attachment a value names: a failure leaves no row behind and
    // answers 0, so the value is written empty instead of naming a row of
    // the source.
    uint64_t importValueAttachment(bool isFile, uint64_t sourceID);
    void noteHrefToDownload(uint64_t targetImageID, const std::optional<std::string>& href);

    // The walk.
    bool selectionIsATree();
    bool parentChainEnds(uint64_t itemID);
    bool readCurrentMaxima();
    bool journalNewImageFiles();
    bool importNode(const std::vector<KSTreeNode>& ancestors,
                    const std::vector<uint64_t>& childIndexes, const TRUserItemTraversal& node);
    bool placeFeatureClass(uint64_t sourceID, const TRImportSourceRow& row);
    bool chooseTarget(uint64_t sourceID, uint32_t itemType, bool isRoot, uint64_t sourceParentID,
                      uint64_t position, const TRImportSourceRow& row, uint64_t* targetID,
                      std::optional<std::string>* guid, uint64_t* parentID, int64_t* orderIndex,
                      bool* existing);
    bool takeOverMatchedItem(uint64_t sourceID, uint64_t matchedID, uint32_t itemType, bool isRoot,
                             uint64_t sourceParentID, const TRImportSourceRow& row,
                             uint64_t* parentID, int64_t* orderIndex);
    bool insertItemRow(uint64_t sourceID, uint32_t itemType, bool isRoot, uint32_t sourceParentType,
                       TRImportSourceRow row, uint64_t targetID,
                       const std::optional<std::string>& guid, uint64_t parentID,
                       int64_t orderIndex, bool* deferProgress);
    bool importDetailRows(uint64_t sourceID, uint32_t itemType, uint64_t targetID);
    // Item and place rows of new items copied by set from the attached source.
    bool sourceAttached();
    bool placeRowsCopyBySet();
    bool itemRowsCopyBySet();
    bool deferItemRow(uint64_t sourceID, std::span<const platform::Value> set);
    bool writeDeferredItemRows();
    // Writes what still waits (when the walk went well) and drops the tables.
    bool endItemRowsCopy(bool walked);
    // Values of the waiting items go with their rows when their property
    // is one the copy by set may take (valuePropertyCopiesBySet).
    bool valueRowsCopyBySet();
    bool valuePropertyCopiesBySet(uint64_t sourcePropertyID, uint64_t* targetPropertyID);
    // A GUID of a row still waiting: the rows are written before the target
    // is asked about it, so that it answers as it would row by row.
    bool writeDeferredItemRowsHolding(const std::string& guid);
    bool copyDeferredPlaceRows();
    bool preparePlaceIDMap();
    // Placemarks of a container copied by set (TRUserDataDAOPackageLeafSets):
    // whether the import may, and for one container whether it did.
    bool leafRowsCopyBySet();
    bool mayCopyLeavesOf(const TRUserItemTraversal& container) const;
    bool copyLeavesBySet(const std::vector<KSTreeNode>& ancestors,
                         const TRUserItemTraversal& container, bool* copied);
    // A placemark of such a container that names a picture, icon or feature
    // class (none: no such reference; 0 kept as the walk keeps it).
    struct LeafReference {
        uint64_t sourceID = 0;
        std::optional<uint64_t> imageID;
        std::optional<uint64_t> iconID;
        std::optional<uint64_t> featureClassID;
    };
    bool leavesEligible(uint64_t containerID, bool showFromSource,
                        std::vector<LeafReference>* named, uint64_t* children);
    bool sourceHoldsDuplicateGUIDs();
    bool mapLeafReferences(const std::vector<LeafReference>& named, bool isRoot);
    // `show`: 0 no visibility, 1 the source's, 2 the import's.
    bool insertLeafRowsSkipping(uint64_t containerID, uint64_t parentID, int64_t baseOrder,
                                int show, uint64_t* taken);
    bool insertLeafRowsInOrder(uint64_t containerID, uint64_t parentID, int64_t baseOrder,
                               int64_t lastRow, int show, uint64_t* taken);
    bool takeLeafRows(int64_t firstRow, uint64_t taken, bool isRoot, uint64_t parentID,
                      bool showHeld, const std::shared_ptr<KSPopulatedBlock>& block);
    bool holdDeferredPlaceRows();
    // The detail rows of the pairs (source id, target id) and of those
    // already in the temporary map of ids, in one INSERT ... SELECT through
    // the map, which stays for the caller; fails as the walk does when a
    // source row is missing (fewer rows than expected).
    bool copyDetailRowsBySet(const char* table, const char* map,
                             const std::vector<std::pair<uint64_t, uint64_t>>& pairs,
                             uint64_t expected);
    bool prepareIDMap(const char* map);
    bool shapeRowsCopyBySet();
    bool copyDeferredShapeRows();
    // The held rows of the shown placemarks waiting in heldPending_, read in
    // one pass over the rows the copy by set has just written.
    bool holdWrittenPlacemarkRows();
    // The GUID the target would make for a new item's id, when it holds no
    // item of that GUID (known without asking it); none when it must be asked.
    std::optional<std::string> storeMadeGUIDWithoutLookUp(uint64_t targetID);
    bool readStoreMadeGUIDs(uint64_t firstID);
    bool importItemDataFile(uint64_t sourceID, uint64_t targetID);
    bool importPropertyValues(uint64_t sourceID, uint64_t targetID);
    bool importPropertyValuesThroughReader(uint64_t sourceID, uint64_t targetID);
    bool targetPropertyOfValue(uint64_t sourceID, uint64_t* propertyID,
                               TRPropertyValueType* valueType);
    platform::Value targetValue(platform::Value value, TRPropertyValueType valueType);
    TRPropertyValueType valueTypeOfProperty(TRUserDataDAO& dao, uint64_t propertyID);
    bool importTags(uint64_t sourceID, uint64_t targetID);
    bool targetTagOfSourceTag(uint64_t sourceTagID, uint64_t* targetTagID, bool* skip);
    bool fixShortcutsWaitingFor(uint64_t sourceID, uint64_t targetID);
    void handBackRootIcon(uint64_t sourceIconID, uint64_t targetIconID);

    // After the walk.
    bool importLinks();
    bool writeSequences();
    bool importShortcutTargets();
    bool importShortcutTargetsPass(const std::vector<uint64_t>& targetIDs);
    void forgetDeletedShortcut(uint64_t shortcutID);
    bool shortcutReachesAnItem(uint64_t sourceID);
    bool collectShownItems();
    bool readShownItemsBack(const std::vector<uint64_t>& ids, TRUserDataDAO::ItemList* items);
    // A time zone value for a held placemark: it is read back instead.
    void forgetHeldRowsOfZone(uint64_t targetID, uint64_t propertyID);
    bool collectAppendedRoots();

    bool quitRequested() const { return KSQuitRequested(args_.quit); }
    void advance() {
        if (counter_)
            counter_->increase();
    }
    std::optional<std::string> freshGUIDForID(uint64_t targetID);
    std::optional<std::string> guidForNewItem(uint64_t targetID,
                                              const std::optional<std::string>& sourceGUID);

    TRUserDataDAO& target_;
    TRUserDataDAO& source_;
    KSSqliteDatabase& tdb_;
    KSSqliteDatabase& sdb_;
    Arguments args_;
    Maps maps_;
    KSError* error_;
    bool sameStore_;
    bool intoSharedStore_;

    // A copy, so that items deleted on the way are no longer matched.
    std::optional<GUIDMatches> guidMatches_;

    std::shared_ptr<platform::IndexSet> deletedItemIDs_;
    std::shared_ptr<platform::IndexSet> updatedItemIDs_;
    std::shared_ptr<platform::IndexSet> hideFromMapItemIDs_;
    std::shared_ptr<TRImportItemList> showOnMapItems_;
    std::shared_ptr<TRImportItemList> appendedRootItems_;
    std::shared_ptr<TRImageInfosNeedDownload> imageInfosNeedDownload_;
    std::shared_ptr<platform::IndexSet> changedIconIDs_;

    std::shared_ptr<KSProgressCounter> counter_;

    uint64_t maxItemID_ = 0;
    uint64_t maxImageID_ = 0;
    uint64_t maxFileID_ = 0;
    uint64_t maxTagID_ = 0;
    uint64_t maxLinkID_ = 0;
    int64_t maxTagOrder_ = 0;
    // Added to every non-negative order of an imported tiled map: the
    // target's top order (0 when it has no map of a non-negative order).
    int64_t zorderShift_ = 0;
    // Whether the target has such a map, whose order an imported map must
    // not share.
    bool hasTopZOrder_ = false;
    uint64_t propertySequence_ = 0;

    std::map<uint64_t, int64_t> baseOrder_;
    std::set<uint64_t> shown_;
    // Shown placemarks' rows as written, in id order: made into the shown
    // items without reading the rows back.
    HeldRowList heldShown_;
    // Shown placemarks of containers copied by set, made as their rows were
    // read, in id order: finished with the held ones.
    std::vector<TRMadeShownPlacemark> madeShown_;
    // Target items matched by GUID so far.
    std::set<uint64_t> takenOver_;
    std::set<uint64_t> handledClasses_;
    // Source items whose parent chain is known to end.
    std::set<uint64_t> soundAncestors_;
    // New shortcut id -> the source id of its target.
    std::map<uint64_t, uint64_t> shortcutFixups_;
    // Waiting shortcuts a later pass handed over (not in the counter's total).
    std::set<uint64_t> uncountedFixups_;
    std::vector<uint64_t> appendedRoots_;
    bool singleRoot_ = false;
    bool rootIconHandedBack_ = false;
    bool sourceHasValues_ = true;
    bool sourceHasTags_ = true;
    // Whether any source item has a GUID (asked when first needed).
    std::optional<bool> sourceHasGUIDs_;
    // Detail rows between two stores, through statements kept for the walk.
    std::optional<TRDetailRowCopier> detailCopier_;
    // Item rows between two stores, read through a statement kept for the walk.
    std::optional<TRItemRowReader> itemReader_;
    std::optional<TRItemRowReader> valueReader_;
    // The source database is attached to the target's connection: the
    // walk leaves the place rows of new placemarks to one INSERT ... SELECT
    // over the pairs of ids it gathers (source, target), after the walk.
    bool placesBySet_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> deferredPlaces_;
    // Pairs the copy by set of whole containers put into that table itself.
    uint64_t setPlaces_ = 0;
    bool placeIDMapReady_ = false;
    // Placemarks of a container go by set when every one of them allows it
    // (a GUID of its own that no other row holds, no shortcut, tag or value
    // the walk must write): their ids, orders and references are those the
    // walk gives them.
    bool leavesBySet_ = false;
    // GUIDs two or more rows of the source hold (the second would take
    // another GUID): their placemarks are walked.
    std::unordered_set<std::string> duplicateGUIDs_;
    // The id map held nothing when the session began: no placemark of the
    // walk is mapped before the walk meets it.
    bool itemsMapStartedEmpty_ = false;
    // Placemarks of the source whose place lies off the earth (a latitude
    // or longitude out of range, or no number at all): the walk skips them,
    // as every other importer skips such places, and counts them.
    bool readPlacesOffTheEarth();
    std::unordered_set<uint64_t> placesOffTheEarth_;
    uint64_t skippedPlaces_ = 0;
    // Points of the source's lines, polygons and tracks off the earth: the
    // shapes are copied without them, by set (the copy's SELECT filters each
    // blob) or row by row (the row written is mended), and they are counted.
    bool keepShapePointsOnTheEarth(uint64_t targetID);
    uint64_t skippedShapePoints_ = 0;
    // New item rows likewise: each waits in a temporary table with the
    // values the import sets, until the walk ends or something would look at
    // the target's item rows; then they go in one INSERT ... SELECT.
    bool itemsBySet_ = false;
    size_t deferredItemCount_ = 0;
    // Values by set: the source properties whose values go by set, and
    // whether the source holds values of any other (those go row by row).
    bool valuesBySet_ = false;
    std::set<uint64_t> valuePropertiesBySet_;
    bool valuesOutsideSet_ = false;
    // The item the walk is at waits in the table of rows.
    bool itemDeferred_ = false;
    // The insert into the table of waiting rows, prepared for the walk.
    sqlite3_stmt* itemRowInsert_ = nullptr;
    // A write of the waiting rows failed where no result says so (choosing
    // a GUID): the walk stops at the item.
    bool itemRowsFailed_ = false;
    // The GUIDs of the rows the import wrote or holds waiting, by their
    // hash; and those of the source's GUIDs the target held when the walk
    // began. A GUID in neither is asked of no one: the target cannot hold
    // it. One that only shares a hash is asked, which costs time only.
    TRGUIDHashSet importedGUIDs_;
    std::optional<std::unordered_set<size_t>> targetHeldGUIDs_;
    // An item's GUID is looked up a few times in a row: its hash is kept.
    size_t hashOfGUID(const std::string& guid) {
        if (guid != lastHashedGUID_) {
            lastHashedGUID_ = guid;
            lastGUIDHash_ = std::hash<std::string_view>()(guid);
        }
        return lastGUIDHash_;
    }
    std::string lastHashedGUID_;
    size_t lastGUIDHash_ = std::hash<std::string_view>()(std::string_view());
    // A GUID a waiting row may hold.
    bool deferredGUID(const std::string& guid) {
        return deferredItemCount_ != 0 && importedGUIDs_.contains(hashOfGUID(guid));
    }
    // Whether the target may hold the GUID (always, when not known).
    bool targetMayHoldGUID(const std::string& guid) {
        return targetMayHoldGUIDOfHash(hashOfGUID(guid));
    }
    bool targetMayHoldGUIDOfHash(size_t hash) const {
        return !targetHeldGUIDs_ || targetHeldGUIDs_->count(hash) ||
               importedGUIDs_.contains(hash);
    }
    bool readTargetHeldGUIDs();
    // The largest id of the target's items: a row the import writes takes
    // a larger one. Until one is written, the target's GUIDs are those it
    // held when they were read.
    uint64_t lastTargetItemID() {
        return tdb_.queryUnsignedIntegerWithDefaultValueSql(
            UINT64_MAX, "SELECT ifnull(max(id), 0) FROM main.t_item");
    }
    uint64_t heldGUIDsLastItemID_ = 0;
    // Held shown placemarks whose place row comes with that copy.
    std::vector<uint64_t> heldAwaitingPlace_;
    // Item and place rows both by set: the shown placemarks' rows are held
    // after the copy, from what it wrote, rather than taken from each
    // item's row as the walk reads it. Their ids wait here, in id order.
    bool heldBySet_ = false;
    std::vector<uint64_t> heldPending_;
    // The last rowid of the table of waiting item rows already written.
    uint64_t itemRowsWritten_ = 0;
    // Shape rows (lines, polygons, tracks...) likewise by set after the walk.
    bool shapesBySet_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> deferredShapes_;
    // The GUIDs the target makes itself for new ids ("D<device>L<id>"):
    // those it held when first needed, for the ids this import may give out,
    // read at once. A GUID neither held then nor written by the import since
    // is free, and the target is not asked about it per item.
    enum class StoreGUIDs { Unread, Read, Unusable };
    StoreGUIDs storeGUIDs_ = StoreGUIDs::Unread;
    std::string storeGUIDPrefix_;
    uint64_t storeGUIDsFirstID_ = 0;
    uint64_t storeGUIDsLastID_ = 0;
    std::unordered_set<std::string> storeGUIDsHeld_;
    // Value types of the property definitions read so far.
    std::map<uint64_t, TRPropertyValueType> sourceValueTypes_;
    std::map<uint64_t, TRPropertyValueType> targetValueTypes_;
};
