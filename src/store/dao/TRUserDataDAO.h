/*
 * Runs the application's item database: static runners take the shared store's recursive lock and
 * hand the store to a block, and the update forms report success and an error. Inside a block the
 * instance operations read and write rows through one SQLite connection, with attached files kept
 * beside it by the folder manager. A transaction belongs to the thread that opened it; runners
 * nested on that thread join it, and actions queued for after the commit wait for its end.
 * Sequence leases hand out ids in blocks within such a transaction.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/values/DTValue.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/store/TRItemStore.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/KSError.h"
#include "platform/Value.h"
#include "platform/graphics/GraphicsTypes.h"

// Forward declarations are enough for the pointers, references and return types of the members
// below. A caller of an operation that carries TRMapGISFeature in a vector or an optional needs
// that class's full definition as well.
class KSImage;
class KSMediaItem;
class KSSqliteDatabase;
class KSSqliteResultSet;
class TRCoordinateList;
class TRDocumentItem;
class TRItem;
class TRItemRowColumns;
struct TRHeldPlacemarkRows;
struct TRMadeShownPlacemark;
class TRMapDirectionStepAnnotation;
class TRMapGISFeature;
class TRMapGISLayer;
class TRMapImageOverlay;
class TRMapItem;
class TRMapOnlineTiledMap;
class TRMapRectangle;
class TRMapShape;
class TRMapTextOverlay;
class TRMapTiledMap;
class TRMapTrackPath;
class TRPropertyItem;
class TRPropertyRelationItem;
class TRStaticFileInfo;
class TRStaticMediaInfo;
class TRUserCategory;
class TRUserDataDirManager;
class TRUserDataTableItem;
class TRUserDirectionRoute;
class TRUserDownloadTiledMap;
class TRUserFeatureClass;
class TRUserGISLayer;
class TRUserImage;
class TRUserItemExportLayerOption;
class TRUserItemTraversal;
class TRUserShortcut;
class TRUserTag;
struct TRLegacyPropertyRecord;
struct TRLegacyRuleRecord;
struct TRStyleSetExtraParam;

// Errors of the store's own steps (the connection and the folder report
// theirs in their own domains).
inline constexpr const char* TRUserDataDAOErrorDomain = "TRUserDataDAOErrorDomain";
// A code means something only together with the domain above: errors of the connection and of the
// folder arrive under their own domains and may use the same small numbers.
enum : int64_t {
    TRUserDataDAOErrorNoStore = 1,           // no open shared store, or its connection is closed
    TRUserDataDAOErrorCannotOpen = 2,        // the database file cannot be opened
    TRUserDataDAOErrorFolderTransaction = 3, // the attached-file folder refused its transaction
    TRUserDataDAOErrorNewerDataModel = 4,    // the file's data model is newer than this program's
    // With A holding B and B holding C, moving A under C would give the parent chain A, C, B, A,
    // and a walk towards the root would not end.
    TRUserDataDAOErrorMoveBelowItself = 5,   // an item moved under itself or one of its descendants
    // Ids are unsigned 64-bit numbers here, while SQLite stores integers as signed 64-bit values,
    // so a row id cannot pass 9223372036854775807.
    TRUserDataDAOErrorSequenceExhausted = 6, // an id sequence has no larger id left to hand out
};

// The item store: one SQLite file with every item, style, property, tag,
// link and image row, and beside it the attached-file folder. The class is
// declared here once; each family of operations lives in its own source
// file (TRUserDataDAO<Family>.cpp). Instance operations expect to run inside
// one of the static runners, which hold the store's recursive lock.
class TRUserDataDAO : public TRItemStore, public std::enable_shared_from_this<TRUserDataDAO> {
public:
    // Callbacks of the runners. The store handed in is the shared store at
    // the moment of the call; a query keeps what it reads in its captures.
    using QueryBlock = std::function<void(TRUserDataDAO& dao)>;
    using AccessBlock = std::function<void(TRUserDataDAO& dao)>;
    using AccessErrorBlock = std::function<bool(TRUserDataDAO& dao, KSError* error)>;
    using UpdateBlock = std::function<bool(TRUserDataDAO& dao, KSError* error)>;
    using UpdateQuitBlock =
        std::function<bool(TRUserDataDAO& dao, KSQuitFlag* quit, KSError* error)>;
    // Asks the caller to show a notice (title, message).
    using AlertBlock = std::function<void(const std::string& title, const std::string& message)>;
    // Table name -> index specifications, each the columns of one index.
    using IndexSpecifications = std::map<std::string, std::vector<std::vector<std::string>>>;
    using ItemList = std::vector<std::shared_ptr<TRItem>>;
    using FeatureClassList = std::vector<std::shared_ptr<TRUserFeatureClass>>;
    using RelationList = std::vector<std::shared_ptr<TRPropertyRelationItem>>;
    // Item type ids (or subtypes) a query is restricted to; empty for all.
    using TypeSet = platform::IndexSet;
    // A child's id and item type.
    using IDAndType = std::pair<uint64_t, uint32_t>;
    // Source id -> target id.
    using IDMap = std::map<uint64_t, uint64_t>;
    // Key and values of the bulk update: a field name or a property id; no
    // value (nil; the null object for a property id), a text, a list of tag
    // texts or a property value.
    using BulkKey = std::variant<std::string, uint64_t>;
    using BulkValue = std::variant<std::monostate, std::string, std::vector<std::string>,
                                   std::shared_ptr<TRPropertyRelationItem>>;

    // SQLite open flags of the stores.
    static constexpr int32_t kOpenFlagsShared = 0x10002; // read-write, full mutex
    // 0x8000 is SQLite's no-mutex bit and 0x2 its read-write bit. Such a connection does not lock
    // itself, so two threads must not use it at once; the shared form sets 0x10000 instead, and
    // SQLite then serialises the calls.
    static constexpr int32_t kOpenFlagsPackage = 0x8002; // read-write, no mutex
    // Without a mutex bit the connection takes SQLite's default threading mode. None of the four
    // constants holds 0x4, the create bit, so a path without a file fails to open instead of
    // giving a new, empty database.
    static constexpr int32_t kOpenFlagsReadWrite = 2;
    // SQLite refuses writes through such a connection, those of the upgrade steps included, so a
    // file of an older data model cannot be brought forward through it.
    static constexpr int32_t kOpenFlagsReadOnly = 1;

    // ---- Paths, initialisers, shared store ----

    // Clears the flags and the depth count; the factories open the file.
    TRUserDataDAO();
    // Members go in reverse of their declaration: the lease, the queued actions and the lock
    // first, then the folder manager, and the connection last.
    ~TRUserDataDAO() override;
    // A copy would share the connection and the folder manager but have a lock, a transaction
    // thread and a lease of its own, so two objects could write through one connection without
    // excluding each other.
    TRUserDataDAO(const TRUserDataDAO&) = delete;
    TRUserDataDAO& operator=(const TRUserDataDAO&) = delete;

    // The folders and file of the shared store below the Library folder.
    static std::string libraryFolderPath();
    // The paths are static, so they can be asked for before buildSharedDAO has opened anything.
    static std::string databaseFilePath();
    static std::string extendFolderPath();

    // Null when the file cannot be opened (logged). Without a folder path
    // the store has no attached-file folder.
    static std::shared_ptr<TRUserDataDAO>
    initWithDBFilePathExtendFilePathFlags(const std::string& dbFilePath,
                                          const std::optional<std::string>& extendFilePath,
                                          int32_t flags);
    // The factories answer shared pointers because the class derives from enable_shared_from_this:
    // asking a store for a pointer to itself throws unless a shared pointer already owns it.
    static std::shared_ptr<TRUserDataDAO>
    initWithDatabaseLibraryFullPathFlags(const std::string& libraryPath, int32_t flags);
    static std::shared_ptr<TRUserDataDAO> initWithTRZDatabaseFilePathFlags(const std::string& path,
                                                                           int32_t flags);
    static std::shared_ptr<TRUserDataDAO>
    initWithTRZBlankDatabaseFilePathFlags(const std::string& path, int32_t flags);
    // Only the database is named here and no folder for attached files, so test dirManager()
    // before using it on such a store.
    static std::shared_ptr<TRUserDataDAO> initWithOnlyDatabaseFilePathFlags(const std::string& path,
                                                                            int32_t flags);

    // Has to succeed before the runners have a store to hand out; until then
    // TRUserDataDAOErrorNoStore is the error that fits.
    static bool buildSharedDAO(KSError* error);
    // A pointer taken earlier from sharedDAO keeps the object alive past this call, though its
    // connection may be closed. Ask for the store anew, or use a runner, instead of holding one
    // for long.
    static void destorySharedDAO();
    // Test support only: asked after the database committed and before the
    // folder commits; answering true stops there as a crash would (the
    // folder keeps its journal, the commit answers NO).
    static void setCommitInterruptionForTesting(std::function<bool()> hook);
    // The returned copy counts as an owner for as long as it lives. Operations called on it
    // directly do not get the lock that a runner takes, so put lockForAccess and unlockForAccess
    // around them.
    static std::shared_ptr<TRUserDataDAO> sharedDAO();

    // ---- Runners ----

    static void queryWithBlock(const QueryBlock& block);
    // For queryWithBlock there is also a member of the item store interface. A lambda taking
    // TRItemStore& fits that one and the static form alike, which makes the call ambiguous; a
    // parameter of type TRUserDataDAO& picks the static one.
    static void queryWithLockBlock(bool lock, const QueryBlock& block);
    // Gives back neither a result nor an error. A block that can fail belongs in the overload
    // below, where both reach the caller.
    static void accessWithBlock(const AccessBlock& block);
    // AccessErrorBlock and UpdateBlock are the same function type, so the compiler accepts a block
    // meant for one runner in the other. The choice between access and update rests on the
    // runner's name alone.
    static bool accessWithBlock(KSError* error, const AccessErrorBlock& block);
    // A block may call runners again on its own thread: the lock is recursive, and a nested runner
    // joins the transaction already open there. Its changes then become permanent only when the
    // outer transaction commits.
    static bool updateWithBlock(KSError* error, const UpdateBlock& block);
    static bool updateInTransactionWithBlock(bool inTransaction, KSError* error,
                                             const UpdateBlock& block);
    // The flag is handed on as a mutable pointer, so the block itself can raise it. The long
    // operations further down take it as a const pointer and can only look at it.
    static bool updateWithQuitBlock(KSQuitFlag* quit, KSError* error, const UpdateQuitBlock& block);
    static bool updateInTransactionWithQuitBlock(bool inTransaction, KSQuitFlag* quit,
                                                 KSError* error, const UpdateQuitBlock& block);
    // The runner above for an import from the item database at `sourcePath`:
    // when the runner begins a transaction of its own and that database is
    // of the current data model, it is attached read-only to the store's
    // connection as kAttachedImportSourceName for the transaction, so rows
    // can be copied by set. Inside an outer transaction nothing is attached.
    static bool updateInTransactionWithAttachedImportSourceQuitBlock(
        const std::string& sourcePath, bool inTransaction, KSQuitFlag* quit, KSError* error,
        const UpdateQuitBlock& block);
    // SQL in such a block reads the source as import_source.t_item. SQLite looks a bare table name
    // up in the store's own database before the attached ones, so without the prefix a statement
    // reads the store itself. Nothing is attached inside an outer transaction, and the block has
    // to be ready for that case.
    static constexpr const char* kAttachedImportSourceName = "import_source";

    // ---- Lock, transaction, state ----

    void lockForAccess();
    // Call it once for each lockForAccess and on the same thread. A recursive mutex becomes free
    // for others only after as many unlocks as locks, and unlocking it from another thread is
    // undefined.
    void unlockForAccess();
    // The depth count kept beside the lock leaves transactions out, so a NO here does not prove
    // that no transaction is open; inTransaction() is the question for that.
    bool isLocked() const;
    // A successful begin needs a commit or a rollback on the same thread, because the transaction
    // holds the recursive lock until it ends and writers on other threads wait for it.
    bool beginTransaction();
    // The database commits first and the folder second. If the work stops between the two, the
    // answer is NO although the rows are already in the file, so NO does not in itself mean that
    // the rows were undone.
    bool commit();
    // Actions queued with performAfterCommit do not run on this path. State in memory that was
    // changed directly during the transaction is not restored by it, which is the reason to queue
    // such changes.
    bool rollback();
    // Runs the action once the open transaction of this thread has
    // committed, and never when it rolls back; at once without one. For
    // effects outside the store (settings, caches) of changes in it.
    void performAfterCommit(std::function<void()> action);

    // This is a reference to the member, so copy the pointer to keep the connection beyond the
    // store's life. Statements run on it directly still need the lock and belong inside a runner.
    const std::shared_ptr<KSSqliteDatabase>& sqliteDB() const { return m_sqliteDB; }
    const std::shared_ptr<TRUserDataDirManager>& dirManager() const { return m_dirManager; }
    // Tells that a transaction is open on this store, not that the calling thread opened it;
    // holdsTransactionOnThisThread answers the latter. Without the lock the value may be out of
    // date right after the read.
    bool inTransaction() const { return inTransaction_.load(); }
    bool updating() const { return updating_.load(); }
    bool ready() const { return ready_.load(); }
    bool diskImageIsMalformed() const;

    // ---- Data-model version ----

    // Empty when the file holds no version (logged).
    std::string currentVersion();
    bool needVersionUpdate();
    // The upgrade steps at the end of the class lead to later versions only. A file newer than the
    // program cannot be brought down to it, and TRUserDataDAOErrorNewerDataModel stands for that
    // case.
    bool versionUpdateWithTransactionOnProgressAlertBlock(const KSProgressBlock& progress,
                                                          const AlertBlock& alertBlock,
                                                          KSError* error);

    // ---- Item store interface ----
    // The three reads (icon, item, parent) belong to the item reads, which
    // come later; the query and the lock are the core's.

    void queryWithBlock(const std::function<void(TRItemStore& store)>& block) override;
    // Overrides tie this class to TRItemStore: code that knows only the interface reaches them by
    // virtual dispatch, and a changed signature has to change there too or the build stops.
    uint64_t iconIDOfItemID(uint64_t itemID) override;
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t itemID,
                                                                   KSError* error) override;
    uint64_t parentIDOfItemID(uint64_t itemID) override;
    // The class has one recursive mutex and no shared reader lock, so readers on two threads take
    // turns as well. Keep the locked stretch short and release it on the same thread, early
    // returns included.
    void lockForRead() override;
    void unlockForRead() override;
    // A long walk of reads (an export) groups them into read transactions:
    // each statement outside one takes and drops the file lock and checks
    // the file for changes. The store's lock is held from begin to end, so
    // writers wait for one group at most; keep groups to a few hundred items.
    // The begin answers NO (and holds nothing) when no group could start,
    // for example inside a transaction; the reads then go on without.
    bool beginReadGroup();
    // Call it only after beginReadGroup answered YES, and on the same thread, since a refused
    // begin holds nothing to release. A walk of 10000 items in groups of 500 makes 20 such pairs,
    // with a gap for writers after each.
    void endReadGroup();

    // ---- Schema, indexes, sequences, order indexes, GUIDs ----

    bool initializeTableStructureAndData(KSError* error);
    // The order of the columns matters: an index over (type, key) serves a search by type alone,
    // but is of little use for one by key alone.
    bool createIndexWithTableNameIndexColumnsUnique(const std::string& tableName,
                                                    const std::vector<std::string>& indexColumns,
                                                    bool unique, KSError* error);
    // One Boolean covers all indexes of the call, so unique and plain indexes need separate calls.
    // An entry of t_image with {{type}, {key, type}} asks for two indexes, the second over two
    // columns.
    bool createIndexOfTableWithIndexesUnique(const IndexSpecifications& indexes, bool unique);
    // Reading reserves nothing, so two reads in a row can give the same value. An id that a row
    // will take comes from nextSequenceOfID, a reserved block or a lease.
    uint64_t sequenceOfID(uint32_t sequenceID);
    // Move a sequence upward only: a value below ids already in use would have later calls hand
    // those ids out a second time.
    bool setSequenceOfID(uint64_t sequence, uint32_t sequenceID, KSError* error);
    // 0 (with the error) when the next value could not be stored, or when
    // the sequence has reached the largest id a row can hold.
    uint64_t nextSequenceOfID(uint32_t sequenceID, KSError* error = nullptr);
    // The first of `count` consecutive values, the sequence left at the
    // value after the last (as `count` calls of nextSequenceOfID would);
    // 0 (with the error) as there, or when the block would pass the largest id.
    uint64_t reserveSequenceBlockOfID(uint32_t sequenceID, uint64_t count, KSError* error);
    // For a long run of adds in one transaction: the sequence's ids come from
    // blocks held here, one read and write of its row per block instead of
    // per id, in the same order. endSequenceLease stores the next free value
    // (as the adds one by one would have left it); a lease dropped instead
    // leaves its block's end stored, so ids are skipped but never reused.
    void beginSequenceLeaseOfID(uint32_t sequenceID);
    // Takes a lease's unused ids back. If the block was 41 to 50 and 41 to 43 went out, the stored
    // value was 51 and becomes 44, as if three ids had been drawn one by one.
    bool endSequenceLease(KSError* error);
    // For the same block this leaves 51 stored, and 44 to 50 stay unused. Gaps in the ids are
    // therefore normal, and no code may take the sequence for a count of rows.
    void dropSequenceLease();
    // The item inserts read order index 0 as a request to append, so 0 cannot be passed to them as
    // a real position.
    int64_t maxOrderIndexOfCategoryID(uint64_t parentID);
    int64_t maxTagOrderIndexOfItemID(uint64_t itemID);
    // SQLite binds values but not identifiers, so a table name becomes part of the statement text,
    // here and in changeOrderOfTableFromIDToID, and has to be one of the schema's own names.
    int64_t maxOrderIndexOfTable(const std::string& tableName);
    bool changeOrderOfTableFromIDToID(const std::string& tableName, uint64_t fromID, uint64_t toID,
                                      KSError* error);
    // Empty when the item gets no GUID (stored as NULL).
    std::string itemGUIDFromID(uint64_t itemID);
    bool setUniqueDeviceID(const std::optional<std::string>& deviceID, KSError* error);

    // ---- Rows to items and item row inserts ----

    std::shared_ptr<TRItem> itemFromRecordSet(KSSqliteResultSet& rs);
    // Suits a single row. For several rows of one set the overload below finds the columns only
    // once, and for long lists itemsWithBatchedDetailFromRecordSet also saves the statements per
    // item.
    std::shared_ptr<TRItem> itemFromRecordSetWithDetail(KSSqliteResultSet& rs, bool detail);
    // The same with the row's columns found once for all rows of `rs`.
    std::shared_ptr<TRItem> itemFromRecordSetWithDetail(KSSqliteResultSet& rs, bool detail,
                                                        TRItemRowColumns& columns);
    // Sees each mapped item while its row is current.
    using RowVisitor =
        std::function<void(KSSqliteResultSet& rs, const std::shared_ptr<TRItem>& item)>;
    // The rows of `rs` (all columns of t_item) mapped with their detail, the
    // same items as mapping each row with detail, read in batches: a page of
    // placemarks' place rows by one statement, each parent once, each
    // distinct style decoded once.
    ItemList itemsWithBatchedDetailFromRecordSet(KSSqliteResultSet& rs,
                                                 const RowVisitor& visit = nullptr);
    // Placemarks of rows the caller has just written and holds, the same
    // items the batched read of those rows gives (none has a time zone
    // value), in the order given; the placemarks the caller made already of
    // such rows are finished and taken in among them by id (both lists in
    // id order).
    ItemList
    placemarksWithBatchedDetailFromHeldRows(const std::vector<const TRHeldPlacemarkRows*>& rows,
                                            const std::vector<TRMadeShownPlacemark>* made = nullptr);
    // Order index 0 appends; an item with id 0 receives its id.
    bool insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
        const std::shared_ptr<TRItem>& item, uint64_t parentID, int64_t orderIndex,
        double insertDate, double updateDate, KSError* error);
    // The signature has no parent, order index or dates, unlike the track, route and step inserts
    // below; the item's main data has an insert of its own above. Do both in one transaction, so
    // that a failure cannot leave half an item.
    bool insertShape(const std::shared_ptr<TRMapShape>& shape, KSError* error);
    bool insertTrackPathToParentOfIDOrderIndexInsertDateUpdateDate(
        const std::shared_ptr<TRMapTrackPath>& track, uint64_t parentID, int64_t orderIndex,
        double insertDate, double updateDate, KSError* error);
    bool insertDirectionRouteToParentOfIDOrderIndexInsertDateUpdateDate(
        const std::shared_ptr<TRUserDirectionRoute>& route, uint64_t parentID, int64_t orderIndex,
        double insertDate, double updateDate, KSError* error);
    // A step hangs on its route, so insert the route first and pass the id it has afterwards: an
    // item that comes with id 0 receives its id only during the insert.
    bool insertDirectionStepToDirectionRouteOfIDOrderIndexInsertDateUpdateDate(
        const std::shared_ptr<TRMapDirectionStepAnnotation>& step, uint64_t routeID,
        int64_t orderIndex, double insertDate, double updateDate, KSError* error);
    bool insertTiledMapCreateZOrder(const std::shared_ptr<TRMapTiledMap>& tiledMap,
                                    bool createZOrder, KSError* error);

    // ---- Image, file and style rows ----

    bool insertUserImageWithSHA1(const std::shared_ptr<TRUserImage>& image,
                                 const std::optional<std::string>& sha1, KSError* error);
    bool insertUserImageWithMetadataSaveFormatCompressionQuality(
        const std::shared_ptr<TRUserImage>& image, const platform::Dictionary& metadata,
        int32_t saveFormat, float compressionQuality, KSError* error);
    bool deleteImageOfID(uint64_t imageID, KSError* error);
    bool deleteImagesOfIDs(const platform::IndexSet& imageIDs, KSError* error);
    bool deleteImageOfIDOfPropertyID(uint64_t imageID, uint64_t propertyID, KSError* error);
    // The ids are grouped by property: {12: {3, 4}} names images 3 and 4 as values of property 12.
    // The item deletion further down fills a map of this same type, so what it gathers can be
    // passed straight on.
    bool deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit(
        const std::map<uint64_t, platform::IndexSet>& imageIDsOfPropertyIDs, const KSQuitFlag* quit,
        KSError* error);
    bool deleteFileOfID(uint64_t fileID, KSError* error);
    bool deleteFilesOfIDs(const platform::IndexSet& fileIDs, KSError* error);
    // Nothing when the item has no style rows.
    std::optional<TRStyleDictionary> featureStyleValuesOfItemID(uint64_t itemID);
    // An empty dictionary has no rows to write, and featureStyleValuesOfItemID then answers
    // nothing, not an empty dictionary. Callers have to treat the two alike.
    bool insertStyleValuesOfItemID(const TRStyleDictionary& values, uint64_t itemID,
                                   KSError* error);
    platform::IndexSet itemIDsUsedIconOfID(uint64_t imageID);
    platform::IndexSet itemIDsOfFeatureClassID(uint64_t featureClassID);
    bool updateItemDateOfID(uint64_t itemID, KSError* error);
    // Several updates of one item can pass false for the date and leave it to the last of them, or
    // to updateItemDateOfID, so that the date is written once.
    bool updateTableOfItemIDWithValuesUpdateItemDate(const std::string& tableName, uint64_t itemID,
                                                     const platform::Dictionary& values,
                                                     bool updateItemDate, KSError* error);
    bool updateItemOfIDProperties(uint64_t itemID, const std::map<uint64_t, DTValue>& properties,
                                  KSError* error);

    // ---- Property definitions and values ----

    // Property lists handed along so later lookups of the same run find the
    // public properties created on the way.
    using PropertyList = std::vector<std::shared_ptr<TRPropertyItem>>;

    // The pieces of the name follow the parameters in their order: name, type, value type,
    // options, default value, class, list of public properties, id. The other long names can be
    // read the same way. Class id 0 is what propertyItem reads from a row that names no class.
    bool
    insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
        const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
        const std::optional<std::vector<std::string>>& optionalValues, const DTValue* defaultValue,
        uint64_t featureClassID, PropertyList* allPublicCustomProperties, uint64_t* idTo,
        KSError* error);
    bool deleteProperty(const std::shared_ptr<TRPropertyItem>& property, KSError* error);
    bool existPropertyOfIDForItemID(uint64_t propertyID, uint64_t itemID);
    // The optional keeps a value that is not there apart from a value of zero bytes.
    std::optional<std::vector<uint8_t>> valueBlobOfPropertyIDItemID(uint64_t propertyID,
                                                                    uint64_t itemID);
    std::optional<std::string> queryStringValueOfPropertyIDItemID(uint64_t propertyID,
                                                                  uint64_t itemID);
    // A stored value equal to the default looks the same as none. Where the difference matters,
    // ask existPropertyOfIDForItemID first or pass a default that the property cannot hold.
    int32_t queryInt32ValueOfPropertyIDItemIDDefaultValue(uint64_t propertyID, uint64_t itemID,
                                                          int32_t defaultValue);
    double queryDoubleValueOfPropertyIDItemIDDefaultValue(uint64_t propertyID, uint64_t itemID,
                                                          double defaultValue);
    uint64_t queryImageIDOfPropertyIDItemID(uint64_t propertyID, uint64_t itemID);
    uint64_t queryFileIDOfPropertyIDItemID(uint64_t propertyID, uint64_t itemID);
    bool deleteSystemPropertyOfIDForItemID(uint64_t propertyID, uint64_t itemID, KSError* error);
    platform::IndexSet allImageIDsOfPhotoPropertyID(uint64_t propertyID);
    platform::IndexSet allFileIDsOfFilePropertyID(uint64_t propertyID);
    bool removePropertyOfIDFromItemOfID(uint64_t propertyID, uint64_t itemID, KSError* error);
    // Takes the whole definition, so the property's type is at hand without another read; the form
    // above knows the id alone.
    bool removePropertyFromItemOfID(const std::shared_ptr<TRPropertyItem>& property,
                                    uint64_t itemID, KSError* error);
    std::shared_ptr<TRPropertyRelationItem>
    customPropertyRelationOfIDForItemOfID(uint64_t propertyID, uint64_t itemID);
    bool clearAllPrivateCustomPropertiesForItemOfID(uint64_t itemID, KSError* error);
    bool changeAllPrivateCustomPropertiesToPublicForItemOfIDAllPublicCustomProperties(
        uint64_t itemID, PropertyList& allPublicCustomProperties, KSError* error);
    bool associatePrivateCustomPropertiesOfFeatureClassToItemOfIDAllPublicCustomProperties(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t itemID,
        PropertyList& allPublicCustomProperties, KSError* error);
    // The same with the public definitions read from the store on first need
    // (nullopt until then) and kept for the caller's next items: an item that
    // holds no value of another class's property never needs them, and no
    // definition changes before that need.
    bool associatePrivateCustomPropertiesOfFeatureClassToItemOfIDPublicPropertiesOnDemand(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t itemID,
        std::optional<PropertyList>& publicProperties, KSError* error);
    bool removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(
        const PropertyList& privateProperties, PropertyList& allPublicCustomProperties,
        const KSQuitFlag* quit, KSError* error);
    bool updatePropertyOfIDWithValueForItemOfID(uint64_t propertyID, const DTValue* value,
                                                uint64_t itemID, KSError* error);
    bool addImageWithFileLinkOfImageIDAddedImageIDTo(uint64_t imageID, uint64_t* addedImageIDTo,
                                                     KSError* error);

    // ======== The operation families. Those not built yet (their stubs are
    // the TRUserDataDAOUnavailable*.cpp files) answer their documented
    // failure value and the "not available" error. ========

    // ---- Item reads ----

    uint64_t originItemIDOfShortcutItemID(uint64_t itemID);
    uint32_t itemTypeOfID(uint64_t itemID);
    bool isPlaceOfItemID(uint64_t itemID);
    std::optional<double> insertDateOfItemID(uint64_t itemID);
    bool isVisibleOfItemID(uint64_t itemID);
    uint64_t itemIDOfGUID(const std::optional<std::string>& guid) override;
    // An item that gets no GUID has NULL in its row, so an empty answer is regular and no sign
    // that the item is gone. existItemOfID is the question for that.
    std::optional<std::string> itemGUIDOfID(uint64_t itemID) override;
    std::optional<std::string> labelTextOfItemID(uint64_t itemID) override;
    uint64_t featureClassIDOfItemID(uint64_t itemID);
    uint32_t displayModeOfItemIDDefaultValue(uint64_t itemID, uint32_t defaultValue);
    std::optional<std::string> noteOfItemID(uint64_t itemID) override;
    // -100000 when the place has no altitude.
    double altitudeOfPlaceID(uint64_t placeID);
    double timestampOfPlaceID(uint64_t placeID);
    bool existItemOfID(uint64_t itemID);
    bool existItemGUID(const std::optional<std::string>& guid);
    uint64_t subitemCountOfItemID(uint64_t itemID);
    uint64_t countOfItemsForType(uint32_t itemType);
    // Annotation types are 8-bit numbers and separate from the 32-bit item types of the count
    // above. An item type passed here by mistake compiles and loses its upper bits, so 0x105 would
    // count type 5.
    uint64_t countOfPlaceForType(uint8_t annotationType);
    std::shared_ptr<TRItem> itemOfIDWithDetail(uint64_t itemID, bool detail,
                                               KSError* error) override;
    std::shared_ptr<TRItem> itemOfGUIDWithDetail(const std::optional<std::string>& guid,
                                                 bool detail, KSError* error) override;
    // The extra parameter (zoom, drawn coordinates) may be null.
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleAppliedExtraParam(
        uint64_t itemID, const TRStyleSetExtraParam* extraParam, KSError* error);
    std::shared_ptr<TRItem> latestItemOfNameAndTypeWithDetail(const std::string& name,
                                                              uint32_t itemType, bool detail);
    std::shared_ptr<TRItem> latestItemOfNameAndTypeSubtypeWithDetail(const std::string& name,
                                                                     uint32_t itemType,
                                                                     uint32_t subtype, bool detail);
    // Completes an item that was read without detail. It works on the object handed in, so other
    // holders of the same pointer see the change too, and nothing but success comes back.
    bool getDetailDataOfItem(const std::shared_ptr<TRItem>& item, KSError* error);
    // An optional list has two empty answers, nothing at all and a list without items. Test it
    // before use, since dereferencing an empty optional is undefined.
    std::optional<ItemList> getAllVisibleItemsOnProgress(const KSProgressBlock& progress);
    ItemList itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
        const std::string& keyword, uint64_t limitedCount, uint32_t limitedType, bool withDropPin,
        bool sortByTitle);
    FeatureClassList allFeatureClasses();
    std::optional<std::vector<uint64_t>> subItemIDsOfID(uint64_t itemID);
    // An empty type set means every type. A filter that has shrunk to nothing must therefore skip
    // the call, or it would get all children instead of none.
    platform::IndexSet subitemIDsOfItemIDShouldBeTypes(uint64_t itemID, const TypeSet& types);
    uint64_t subitemCountOfItemIDShouldBeTypesButNotBeTypes(uint64_t itemID, const TypeSet& types,
                                                            const TypeSet& notTypes);
    std::optional<std::vector<IDAndType>> subitemsIDAndTypeOfIDShouldBeTypes(uint64_t itemID,
                                                                             const TypeSet& types);
    std::optional<ItemList>
    subitemsOfItemIDShouldBeTypesWithDetail(uint64_t itemID, const TypeSet& types, bool detail);
    // The children as above, of every type, with the media ids their rows
    // hold by item id (children without one left out): a list that shows
    // each child's media needs no read per child.
    std::optional<ItemList>
    subitemsOfItemIDWithDetailMediaIDs(uint64_t itemID, bool detail,
                                       std::unordered_map<uint64_t, uint64_t>& mediaIDs);
    // One item type goes with several subtypes here, so children of two item types need two calls.
    std::optional<ItemList> subitemsOfItemIDShouldBeTypeAndSubtypesWithDetail(
        uint64_t itemID, uint32_t itemType, const platform::IndexSet& subtypes, bool detail);
    ItemList allDropPins();
    ItemList allSearchResults();
    std::shared_ptr<TRItem> parentOfItemID(uint64_t itemID);
    std::shared_ptr<TRItem> parentOfItemIDWithDetail(uint64_t itemID, bool detail);
    // A walk along parent ids ends because the moves refuse to put an item below itself. Code that
    // writes parent ids in another way has to keep that rule.
    ItemList parentsOfItemID(uint64_t itemID);
    ItemList parentsOfItemIDWithDetailMustBeType(uint64_t itemID, bool detail, uint32_t itemType);
    bool itemBelongsToBuildInDataWithID(uint64_t itemID);
    // The result is a list of pairs and not a map, because the order of the entries belongs to the
    // answer: an indent level makes sense only beside the entries before it.
    std::vector<std::pair<std::shared_ptr<TRUserCategory>, int64_t>>
    getAllCategoriesWithIndentLevel();
    std::vector<std::pair<std::shared_ptr<TRUserCategory>, ItemList>>
    getAllCategoriesWithItemsOfTypeAndSubtypes(uint32_t itemType,
                                               const std::optional<platform::IndexSet>& subtypes);
    // Static, so it answers from the type number alone and needs neither an open store nor the
    // lock.
    static bool itemTypeMayHaveSubitems(uint32_t itemType);
    static platform::IndexSet itemTypesMayHaveSubitems();
    // The bounds are single UTF-16 units, so a character above U+FFFF cannot serve as one.
    std::optional<std::string>
    nextLabelTextCharacterForAnnotationTypeFromCharToChar(uint8_t annotationType, char16_t fromChar,
                                                          char16_t toChar);
    std::optional<std::string> nextLabelTextCharacterForAnnotationTypeFromIntegerToInteger(
        uint8_t annotationType, int64_t fromInteger, int64_t toInteger);
    bool divideShapeAtPointOfIndexToItems(const std::shared_ptr<TRMapShape>& shape,
                                          uint64_t pointIndex, ItemList* items, KSError* error);

    // ---- Adding items ----

    bool addItemToParentOfID(const std::shared_ptr<TRItem>& item, uint64_t parentID,
                             KSError* error);
    // A suggestion reserves nothing. Two callers that both ask before either adds its item can get
    // the same title.
    std::string suggestedTitleOfNewItemWithPrefix(const std::optional<std::string>& prefix);
    bool addMapItemToGISLayer(const std::shared_ptr<TRMapItem>& item,
                              const std::shared_ptr<TRUserGISLayer>& layer, KSError* error);
    bool addImageOverlayWithHrefToCategoryOfID(const std::shared_ptr<TRMapImageOverlay>& overlay,
                                               const std::optional<std::string>& href,
                                               uint64_t categoryID, KSError* error);
    bool
    addDataTableItemWithFieldNamesToParentOfID(const std::shared_ptr<TRUserDataTableItem>& item,
                                               const std::vector<std::string>& fieldNames,
                                               uint64_t parentID, KSError* error);
    // The id sets are outputs for the caller's lists and map: deleted items, deleted feature
    // classes, deleted items that were shown, and changed items. If the surrounding transaction
    // rolls back, they describe changes that did not last and have to be thrown away.
    bool
    addDataTableItemWithFieldNamesReplaceItemOfIDDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddTo(
        const std::shared_ptr<TRUserDataTableItem>& item,
        const std::vector<std::string>& fieldNames, uint64_t replacedItemID,
        platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedFeatureClassIDs,
        platform::IndexSet* deletedAndShownItemIDs, platform::IndexSet* changedItemIDs,
        KSError* error);

    // ---- Item field updates and encoded styles ----

    bool updateItemOfIDGUID(uint64_t itemID, const std::optional<std::string>& guid,
                            KSError* error);
    // Answers success or failure only. After a NO, lastDBErrorCode and lastDBErrorMessage say
    // more, as long as no other statement has run on the connection since.
    bool updateItemOfIDName(uint64_t itemID, const std::optional<std::string>& name);
    bool updateItemOfIDDescription(uint64_t itemID, const std::optional<std::string>& description);
    bool updateItemOfIDSubtype(uint64_t itemID, uint32_t subtype);
    bool updateItemOfIDNameDescription(uint64_t itemID, const std::optional<std::string>& name,
                                       const std::optional<std::string>& description);
    bool updateItemOfIDLabelText(uint64_t itemID, const std::optional<std::string>& labelText);
    // The moves refuse a parent that is the item itself or lies below it
    // (TRUserDataDAOErrorMoveBelowItself): its subtree would leave the tree
    // and its parent ids would run in a circle.
    bool updateItemOfIDNameDescriptionParentCategoryID(
        uint64_t itemID, const std::optional<std::string>& name,
        const std::optional<std::string>& description, uint64_t parentCategoryID,
        KSError* error = nullptr);
    // With the default error pointer the reason for a refusal is lost. To tell a circular move
    // from a failed write, pass a KSError and look for code 5 in TRUserDataDAOErrorDomain.
    bool updateItemOfIDParentCategoryID(uint64_t itemID, uint64_t parentCategoryID,
                                        KSError* error = nullptr);
    bool updateItemOfIDIconID(uint64_t itemID, uint64_t iconID, KSError* error);
    // Colour and alpha share one 32-bit number and are replaced together. To change only the
    // alpha, start from the present value and keep its colour bits.
    bool updateItemOfIDIconColorAndAlpha(uint64_t itemID, uint32_t iconColorAndAlpha);
    bool updateItemOfIDMediaID(uint64_t itemID, uint64_t mediaID, KSError* error);
    // Replaces the whole display mode. The bulk update over root items takes a mask instead and
    // can switch single bits of many places.
    bool updateItemOfIDDisplayMode(uint64_t itemID, uint32_t displayMode);
    bool updateItemOfIDIndicatorIndex(uint64_t itemID, int64_t indicatorIndex);
    bool updateItemOfIDRemindDistance(uint64_t itemID, int64_t remindDistance);
    // The type comes first and the id second, the reverse of the updates around it. Swapped
    // arguments still compile, with the id cut down to 32 bits.
    bool changeItemTypeOfCategoryID(uint32_t itemType, uint64_t categoryID);
    bool updateShowOnMapOfItem(bool showOnMap, const std::shared_ptr<TRItem>& item, KSError* error);
    // The four typed forms have readers of the same kinds above: queryInt32Value,
    // queryDoubleValue, queryStringValue and valueBlob. Write and read a property through the same
    // kind, or the reader has to convert what it finds.
    bool updateSystemPropertyOfIDWithInt32ValueForItemOfID(uint64_t propertyID, int32_t value,
                                                           uint64_t itemID, KSError* error);
    bool updateSystemPropertyOfIDWithDoubleValueForItemOfID(uint64_t propertyID, double value,
                                                            uint64_t itemID, KSError* error);
    bool updateSystemPropertyOfIDWithStringValueForItemOfID(uint64_t propertyID,
                                                            const std::optional<std::string>& value,
                                                            uint64_t itemID, KSError* error);
    bool updateSystemPropertyOfIDWithDataValueForItemOfID(
        uint64_t propertyID, const std::optional<std::vector<uint8_t>>& value, uint64_t itemID,
        KSError* error);
    bool updateItemOfIDNote(uint64_t itemID, const std::optional<std::string>& note);
    // Region and coordinate type go in together, because the numbers of a region name a place only
    // within their coordinate type.
    bool updateItemOfIDRegionType(uint64_t itemID, const TRCoordinateRegion& region,
                                  TRCoordinateType coordinateType);
    bool updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
        uint64_t itemID, const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        TRStyleDictionary* styleChangedByValues, KSError* error);
    // altitudeOfPlaceID answers -100000 for a place without an altitude, so a stored altitude of
    // exactly that number would read back as none.
    bool updatePlaceOfIDAltitude(uint64_t placeID, double altitude);
    // An item just inserted carries its date already: `updateItemDate` false
    // leaves it as the insert wrote it.
    bool updatePlaceOfIDTimestamp(uint64_t placeID, double timestamp, bool updateItemDate = true);
    bool updatePlaceOfIDIconScale(uint64_t placeID, double iconScale);
    bool updatePlaceOfIDIconRotate(uint64_t placeID, double iconRotate);
    bool updatePlaceOfIDLabelColorAndAlpha(uint64_t placeID, uint32_t labelColorAndAlpha);
    bool updatePlaceOfIDLabelScale(uint64_t placeID, double labelScale);
    bool updatePlaceOfIDNameLabelTextIconIDAnnotationTypeDisplayModeParentCategoryID(
        uint64_t placeID, const std::optional<std::string>& name,
        const std::optional<std::string>& labelText, uint64_t iconID, uint8_t annotationType,
        uint32_t displayMode, uint64_t parentCategoryID, KSError* error = nullptr);
    bool updateDownloadStatusOfTiledMapID(int32_t status, uint64_t tiledMapID, KSError* error);
    bool getEncodedStylesOfItem(const std::shared_ptr<TRItem>& item, KSError* error);
    std::optional<TRStyleDictionary> encodedStylesOfItemID(uint64_t itemID);
    // Takes the whole set of styles of an item. For a single style
    // updateEncodedStyleWithValueForItemOfID needs only its id and value, so the caller does not
    // have to read the others first.
    bool updateEncodedStylesForItemOfID(const TRStyleDictionary& styles, uint64_t itemID);
    bool updateEncodedStylesForItem(const std::shared_ptr<TRItem>& item);
    bool updateEncodedStyleWithValueForItemOfID(TRFeatureStyleID styleID,
                                                const platform::Value& value, uint64_t itemID);
    // Gives two answers: the return value tells whether the call worked, `changed` whether the
    // style became different. A YES with `changed` at NO leaves nothing to redraw.
    bool checkAndSaveEncodedStyleOfIDWithValueForItemChanged(TRFeatureStyleID styleID,
                                                             const platform::Value& value,
                                                             const std::shared_ptr<TRItem>& item,
                                                             bool* changed);

    // ---- Attached media and files ----

    uint64_t mediaIDOfItemID(uint64_t itemID);
    std::shared_ptr<KSMediaItem> mediaOfItemID(uint64_t itemID);
    std::shared_ptr<KSMediaItem> mediaOfImageID(uint64_t imageID);
    std::optional<std::string>
    jsonForMediasOfPlacesWithSameParentIDCurrentItemID(uint64_t parentID, uint64_t currentItemID);
    std::vector<std::shared_ptr<KSMediaItem>> mediasOfPlacesWithSameParentID(uint64_t parentID);
    std::shared_ptr<TRDocumentItem> documentItemOfFileID(uint64_t fileID);
    // The file lives in the attached-file folder, whose changes run in a transaction beside the
    // database's. Read it freely, but replace or remove it through the operations here, so that
    // row and file stay together.
    std::optional<std::string> filePathOfFileID(uint64_t fileID);
    std::optional<std::string> nameWithExtensionOfFileID(uint64_t fileID) override;
    // With deleteSource the caller gives the file away and must not count on the path after a
    // success. The new id comes back through the pointer, as the return value tells only success.
    bool addFileWithPathDeleteSourceOnProgressFileIDToQuit(const std::string& path,
                                                           bool deleteSource,
                                                           const KSProgressBlock& progress,
                                                           uint64_t* fileIDTo,
                                                           const KSQuitFlag* quit, KSError* error);
    bool updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
        const std::string& path, uint64_t propertyID, uint64_t itemID, bool deleteSource,
        const KSProgressBlock& progress, uint64_t* fileIDTo, const KSQuitFlag* quit,
        KSError* error);
    bool removeFileOfPropertyIDForItemOfID(uint64_t propertyID, uint64_t itemID, KSError* error);
    bool updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
        const std::string& path, uint64_t propertyID, uint64_t itemID, bool deleteSource,
        const KSProgressBlock& progress, uint64_t* imageIDTo, const KSQuitFlag* quit,
        KSError* error);
    bool removeMeidaOfPropertyIDForItemOfID(uint64_t propertyID, uint64_t itemID, KSError* error);
    bool updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
        uint64_t itemID, const std::string& path, bool deleteSource,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool updateItemOfIDMeidaWithContentOfFileHrefDeleteSourceOnProgressQuit(
        uint64_t itemID, const std::string& path, const std::optional<std::string>& href,
        bool deleteSource, const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool
    updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(const std::shared_ptr<TRItem>& item,
                                                              bool* updated, KSError* error);

    // ---- Bulk value updates and place moves ----

    // The key is "GUID", "NAME", "DESCRIPTION", "TAG" or a property id;
    // values map those keys (and "MEDIA") to the values to set.
    bool updateItemsWithKeyValueAndValuesItemIDsAddToShowOnMapItemsAddTo(
        const BulkKey& key, const BulkValue& value, const std::map<BulkKey, BulkValue>& values,
        platform::IndexSet* itemIDs, ItemList* showOnMapItems, KSError* error);
    // Has no place to report items that change along with this one. A caller that must redraw
    // those takes the form below, which collects their ids and the ones shown on the map.
    bool updatePlaceOfIDCoordinate(uint64_t placeID, const TRCoordinate3D& coordinate,
                                   KSError* error);
    bool updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
        uint64_t placeID, const TRCoordinate3D& coordinate, platform::IndexSet* relatedItemIDs,
        ItemList* relatedShowOnMapItems, KSError* error);

    // ---- Feature-class update, application and update by GUID ----

    bool
    updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t categoryID,
        const std::map<std::string, std::shared_ptr<TRDocumentItem>>& propertyDocumentItems,
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool updateItemOfGUIDWithItemDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
        const std::string& guid, const std::shared_ptr<TRItem>& item,
        platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedAndShownItemIDs,
        KSError* error);
    // The bulk update over root items further down takes the same three switches for binding,
    // original tags and title, so a change in the meaning of one concerns both.
    bool
    updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
        uint64_t itemID, const std::shared_ptr<TRUserFeatureClass>& featureClass, bool binding,
        bool removeOriginalTags, bool applyTitle, const KSProgressBlock& progress, bool* changed,
        TRStyleDictionary* styleChangedByValues, const KSQuitFlag* quit, KSError* error);
    bool
    updateAllAssociatedItemsOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSProgressBlock& progress,
        const KSQuitFlag* quit, KSError* error);

    // ---- Deleting items ----

    bool
    deleteItemOfIDItemTypeWillBeUpdatedAllPublicCustomPropertiesShowOnMapHasShortcutPropertyIDAndImageIDsDictPropertyFileIDsDeletedItemIDsAddTo(
        uint64_t itemID, uint32_t itemType, bool willBeUpdated,
        PropertyList& allPublicCustomProperties, bool* showOnMap, bool* hasShortcut,
        std::map<uint64_t, platform::IndexSet>* propertyIDAndImageIDs,
        platform::IndexSet* propertyFileIDs, platform::IndexSet* deletedItemIDs, KSError* error);
    bool clearItemBaseDataOfID(uint64_t itemID, KSError* error);
    // The const pointer marks willBeUpdatedItemIDs as an input; the mutable sets beside it are
    // filled by the call. A raised quit flag can end the run with part of the selection already
    // gone, so run it in a transaction that can be rolled back.
    bool
    deleteItemsWithTraversalOnProgressWillBeUpdatedItemIDsDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, const KSProgressBlock& progress,
        const platform::IndexSet* willBeUpdatedItemIDs, platform::IndexSet* deletedItemIDs,
        platform::IndexSet* deletedFeatureClassIDs, platform::IndexSet* deletedAndShownItemIDs,
        const KSQuitFlag* quit, KSError* error);

    // ---- Recents and database health ----

    void addRecentStringOfType(const std::string& text, uint8_t type);
    void addRecentSearchPlaceString(const std::string& text);
    void addRecentSearchUserItemString(const std::string& text);
    // Recent texts are list items (titled with the text) appended to the array.
    void addRecentStringsMatchKeywordTypeToArray(const std::optional<std::string>& keyword,
                                                 uint8_t type, ItemList* array);
    ItemList suggestionsForSearchPlacesMatchKeyword(const std::string& keyword);
    // Matching placemarks first, then recent texts.
    ItemList suggestionsForSearchRouteMatchKeyword(const std::string& keyword);
    ItemList recentsForSearchUserItemMatchKeyword(const std::string& keyword);
    // The type is part of what names a recent text: the same words may be kept under two types,
    // and removing one leaves the other.
    bool removeRecentSearchStringOfType(const std::string& text, uint8_t type, KSError* error);
    bool removeRecentSearchPlaceString(const std::string& text, KSError* error);
    bool removeRecentSearchUserItemString(const std::string& text, KSError* error);
    // The dates written here are what allRecentAccessedItems has to go by, so an item opened
    // without this call does not count as recently used.
    bool updateAccessDateOfItem(const std::shared_ptr<TRItem>& item, KSError* error);
    ItemList allRecentAccessedItems();
    // SQLite notices a damaged page only when a statement reads it, so a store can open and answer
    // many queries before the damage shows.
    bool checkDiskImageIsMalformed(KSError* error);
    bool isCompatibleVersion();
    bool isValidAsRepaired();
    // SQLite refuses VACUUM inside a transaction, so call it with none open on the connection. It
    // rebuilds the file through a temporary copy and can need free disk space of up to twice the
    // file's size.
    bool vacuum(KSError* error);
    // Code and message belong to the latest call on the connection. Read them under the same lock
    // as the failed operation, or a statement of another thread may have replaced them.
    int32_t lastDBErrorCode();
    std::string lastDBErrorMessage();
    static bool databaseHasGUIDWithVersion(const std::string& version);
    // There is no counterpart that switches back, so the choice holds for the rest of the store's
    // life. Use it on a store whose inserts must keep the GUIDs they bring.
    void disableCreateGUIDByItemID();

    // ---- Shapes, text overlays, hiding ----

    uint32_t lineColorOfShapeID(uint64_t shapeID);
    uint32_t fillColorOfShapeID(uint64_t shapeID);
    double lineWidthOfShapeID(uint64_t shapeID);
    bool updateShapeOfIDWithLineColor(uint64_t shapeID, uint32_t lineColor, KSError* error);
    bool updateShapeOfIDWithFillColor(uint64_t shapeID, uint32_t fillColor, KSError* error);
    bool updateShapeOfIDWithLineWidth(uint64_t shapeID, double lineWidth, KSError* error);
    // Writes what the shape object carries, so change the object first and call this afterwards.
    // The forms by id above take the value itself and know nothing of a shape object in memory.
    bool updateCoordinatesOfShape(const std::shared_ptr<TRMapShape>& shape);
    bool updateCoordinatesTypeOfShape(const std::shared_ptr<TRMapShape>& shape);
    // Use this form when both change. Two separate calls would leave the new coordinates under the
    // old type for a while, and a reader between them would place the shape wrongly.
    bool updateCoordinatesAndCoordinateTypeOfShape(const std::shared_ptr<TRMapShape>& shape);
    bool updateLineColorOfShape(const std::shared_ptr<TRMapShape>& shape);
    bool updateLineWidthOfShape(const std::shared_ptr<TRMapShape>& shape);
    bool updateFillColorOfShape(const std::shared_ptr<TRMapShape>& shape);
    bool updateZOrderOfShape(const std::shared_ptr<TRMapShape>& shape);
    std::shared_ptr<TRCoordinateList>
    coordinateListOfShapeIDCloseSubPath(uint64_t shapeID, bool closeSubPath) override;
    bool updateColumnOfTextOverlay(uint32_t column,
                                   const std::shared_ptr<TRMapTextOverlay>& overlay);
    bool updateTextOverlayWithValueObjectFeatureClassStyleIDChanged(
        const std::shared_ptr<TRMapTextOverlay>& overlay, const platform::Value& value,
        TRFeatureStyleID styleID, bool* changed);
    std::optional<platform::IndexSet>
    textOverlayIDsReferredItemOfIDs(const platform::IndexSet& itemIDs);
    bool hideAllItems(KSError* error);

    // ---- Custom properties ----

    std::shared_ptr<TRPropertyItem> propertyItemOfID(uint64_t propertyID);
    // The list is a snapshot: definitions added later do not appear in it. That is why operations
    // that create public properties on the way take such a list by reference and keep it current.
    std::optional<PropertyList> allPublicCustomProperties();
    std::optional<PropertyList>
    customPropertyItemsMatchesKeyword(const std::optional<std::string>& keyword);
    std::optional<PropertyList> customArrayPropertyItems();
    // Name, type, value type and class together identify a property. The same name with another
    // value type is another property with an id of its own.
    uint64_t propertyIDOfNameTypeValueTypeFeatureClassID(const std::optional<std::string>& name,
                                                         int32_t propertyType, int32_t valueType,
                                                         uint64_t featureClassID);
    bool addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
        const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
        const std::optional<std::vector<std::string>>& options, uint64_t* idTo, KSError* error);
    // Looks for a property of this name, type and value type before it adds one, so a repeated
    // import does not pile up equal definitions. Options cannot be passed; the plain add above
    // takes them.
    bool addOrReusePublicPropertyWithNameTypeValueTypeIdTo(const std::optional<std::string>& name,
                                                           int32_t propertyType, int32_t valueType,
                                                           uint64_t* idTo, KSError* error);
    // A private property belongs to one feature class, so a match counts only within
    // featureClassID. Two classes can each have a property of the same name.
    bool addOrReusePrivatePropertyWithNameTypeValueTypeBelongsToFeatureClassOfIDIdTo(
        const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
        uint64_t featureClassID, uint64_t* idTo, KSError* error);
    bool updatePropertyOrderIndexForID(int64_t orderIndex, uint64_t propertyID, KSError* error);
    bool updatePublicProperty(const std::shared_ptr<TRPropertyItem>& property, KSError* error);
    bool removePublicProperty(const std::shared_ptr<TRPropertyItem>& property, KSError* error);
    bool changePublicPropertiesOrderFromIDToID(uint64_t fromID, uint64_t toID, KSError* error);
    // Worth asking before a public property is removed or cleared, as it tells how many items
    // would lose a value.
    uint64_t countOfItemsHaveValueOfPropertyID(uint64_t propertyID);
    // Clears the values and leaves the definition in place; removePublicProperty is the call that
    // gives up the definition too.
    bool clearValueOfPublicProperty(const std::shared_ptr<TRPropertyItem>& property,
                                    KSError* error);
    bool
    clearValueOfPrivatePropertyOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRUserFeatureClass>& featureClass, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSProgressBlock& progress,
        const KSQuitFlag* quit, KSError* error);
    platform::IndexSet publicCustomPropertyIDsForItemOfID(uint64_t itemID);
    PropertyList customPropertiesOfItemIDExpectedValueType(uint64_t itemID, int32_t valueType);
    std::optional<RelationList>
    customPropertyRelationsForItemOfIDAtIndexOnlyPrivate(uint64_t itemID, int64_t index,
                                                         bool onlyPrivate);
    std::optional<RelationList>
    customPropertyRelationsForItemOfIDOnlyPrivate(uint64_t itemID, bool onlyPrivate) override;
    std::optional<RelationList> customPropertyRelationsForItemOfIDAtIndex(uint64_t itemID,
                                                                          int64_t index);
    uint64_t
    firstPublicPropertyIDWithOrderIndexLargerThanPropertyOfIDForItemOfID(uint64_t propertyID,
                                                                         uint64_t itemID);
    DTValue customPropertyValueForItemOfIDPropertyID(uint64_t itemID, uint64_t propertyID);
    // Look values up with find: operator[] on the returned map would add an empty value for an id
    // that is not in it.
    std::optional<std::map<uint64_t, DTValue>> customPropertyIDValueDictForItemOfIDPropertyIDs(
        uint64_t itemID, const std::optional<platform::IndexSet>& propertyIDs);
    // A map holds one value per name and sorts by name. Two properties of the same name cannot
    // both appear, and the order of the properties is lost; use the relations where either
    // matters.
    std::optional<std::map<std::string, DTValue>>
    customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
        uint64_t itemID, const std::optional<std::set<std::string>>& names,
        const std::optional<RelationList>& relations, bool evaluateScript) override;
    std::optional<std::map<std::string, DTValue>>
    propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
        uint64_t itemID, const std::optional<std::set<std::string>>& names,
        const std::optional<RelationList>& relations, bool evaluateScript);
    std::map<std::string, DTValue>
    customPropertyNameValueDictForItemOfIDOnlyPrivate(uint64_t itemID, bool onlyPrivate);
    std::shared_ptr<TRPropertyRelationItem>
    customPropertyRelationOfNameExpectedValueTypeForItemID(const std::optional<std::string>& name,
                                                           int32_t valueType, uint64_t itemID);
    // Lets a caller find out whether scripts are involved at all before asking for values with
    // evaluateScript.
    bool hasJavascriptPropertyForItemOfIDMatchedNames(uint64_t itemID,
                                                      const std::set<std::string>& names);
    // Array values are kept as one comma-joined text, as TRPropertyArrayTexts.h describes. Split
    // by the functions there, an empty text still gives a list with one empty element.
    std::vector<std::pair<std::shared_ptr<TRPropertyItem>, std::vector<std::string>>>
    customArrayPropertiesForItemOfID(uint64_t itemID);
    bool addOrReplacePublicPropertyWithNameTypeValueTypeForItemIDValueIdTo(
        const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
        uint64_t itemID, const DTValue* value, uint64_t* idTo, KSError* error);
    bool removePropertyFromItemStyleChangedByValues(const std::shared_ptr<TRPropertyItem>& property,
                                                    const std::shared_ptr<TRItem>& item,
                                                    TRStyleDictionary* styleChangedByValues,
                                                    KSError* error);
    // Name -> value, in the order given.
    bool addPublicCustomPropertiesForItemOfID(
        const std::vector<std::pair<std::string, DTValue>>& properties, uint64_t itemID,
        KSError* error);
    // 86400 when the item has no offset.
    int32_t timeZoneOffsetForItemOfID(uint64_t itemID);
    // Do not store 86400: timeZoneOffsetForItemOfID answers that number for an item without an
    // offset, and the two would read alike. An offset of 0 is a real value and differs from none;
    // deleteTimeZoneOffsetForItemOfID removes it.
    bool insertOrUpdateTimeZoneOffsetForItemOfID(int32_t offset, uint64_t itemID, KSError* error);
    bool deleteTimeZoneOffsetForItemOfID(uint64_t itemID, KSError* error);

    // ---- User images and custom icons ----

    bool addUserImage(const std::shared_ptr<TRUserImage>& image, KSError* error);
    bool addUserImageWithImageData(const std::shared_ptr<TRUserImage>& image,
                                   const std::optional<std::vector<uint8_t>>& data, KSError* error);
    bool addUserImageWithFilePathDeleteSourceOnProgressQuit(
        const std::shared_ptr<TRUserImage>& image, const std::string& path, bool deleteSource,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool addBundleImageOfID(uint64_t imageID, KSError* error);
    bool updateUserImage(const std::shared_ptr<TRUserImage>& image, KSError* error);
    // The id stays the same, so items that refer to this image show the new picture as well.
    // countOfItemsUsingImageID tells how many there are.
    bool updateUserImageOfIDWithDataFileType(uint64_t imageID, const std::vector<uint8_t>& data,
                                             const std::optional<std::string>& fileType,
                                             KSError* error);
    bool updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(
        uint64_t imageID, const std::string& path, bool deleteSource,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool updateBundleImageOfID(uint64_t imageID, KSError* error);
    bool updateImageOfCustomIconWithFilePath(const std::shared_ptr<TRUserImage>& icon,
                                             const std::string& path, KSError* error);
    // userImage reads a NULL and an empty markup column alike as not marked up, so passing nothing
    // or passing no bytes makes no difference to a record read back.
    bool updateUserImageOfIDWithMarkupData(uint64_t imageID,
                                           const std::optional<std::vector<uint8_t>>& markup,
                                           KSError* error);
    bool updateURLOfUserImage(const std::shared_ptr<TRUserImage>& image);
    // userImage reads the two positions together with their two units, and a position means
    // nothing without its unit. Set all four on the icon before this call.
    bool updateHotspotOfCustomIcon(const std::shared_ptr<TRUserImage>& icon, KSError* error);
    bool deleteCustomIcon(const std::shared_ptr<TRUserImage>& icon, KSError* error);
    std::optional<std::vector<uint8_t>> markupDataForImageOfID(uint64_t imageID, KSError* error);
    std::shared_ptr<TRUserImage> userImageOfID(uint64_t imageID);
    // Eight bits are enough here: userImage likewise keeps only the low byte of the type column.
    uint8_t userImageTypeOfID(uint64_t imageID);
    std::optional<std::string> userImageKeyOfID(uint64_t imageID);
    std::optional<std::string> imageOriginalFileTypeOfID(uint64_t imageID) override;
    // A picture saved in another format than it arrived in has two types. The present one fits the
    // stored file, the original one tells how it came.
    std::optional<std::string> imagePresentFileTypeOfID(uint64_t imageID);
    // A record read by userImage carries no bitmap; this call fetches the picture itself from the
    // image's file.
    std::shared_ptr<KSImage> imageFromFileWithID(uint64_t imageID);
    bool existUserImageOfID(uint64_t imageID);
    // The row is in the database and the file in the folder, so one can exist without the other.
    // Ask this before opening the file, even when existUserImageOfID has answered YES.
    bool existUserImageFileOfID(uint64_t imageID);
    bool existImageOfURLEqualsToImageAtPathImageIDTo(const std::string& url,
                                                     const std::optional<std::string>& path,
                                                     uint64_t* imageIDTo);
    bool existImageOfURLImageIDTo(const std::string& url, uint64_t* imageIDTo);
    uint64_t countOfItemsUsingImageID(uint64_t imageID);
    uint64_t userImageFileSizeOfImageID(uint64_t imageID);
    std::optional<std::string> userImageFilePathOfImageID(uint64_t imageID) override;
    std::vector<std::shared_ptr<TRUserImage>> allUserImagesOfTypeLoadData(uint8_t imageType,
                                                                          bool loadData);
    bool imageContentOfIDIsEqualToImageOfID(uint64_t imageID, uint64_t otherImageID);

    // ---- Tiled-map and GIS-layer records ----

    std::vector<std::shared_ptr<TRMapTiledMap>> allTiledMapsWithVisibleOnly(bool visibleOnly);
    std::vector<std::shared_ptr<TRMapOnlineTiledMap>> allOnlineTiledMaps();
    std::shared_ptr<TRUserDownloadTiledMap> downloadingMapInProgress();
    std::shared_ptr<TRMapTiledMap> firstVisibleTiledMapWithValidProjection();
    // The tiled-map updates put the value first and the item id last. Most values are plain
    // numbers that convert to and from an id, so a swapped pair compiles.
    bool updateTileMapTypeOfItemID(uint16_t type, uint64_t itemID);
    bool updateTileMapZOrderOfItemID(int32_t zOrder, uint64_t itemID);
    bool updateTileMapBoundingRegionCoordinateTypeOfItemID(const TRCoordinateRegion& region,
                                                           TRCoordinateType coordinateType,
                                                           uint64_t itemID);
    bool updateTileMapOffsetXOffsetYOfItemID(int32_t offsetX, int32_t offsetY, uint64_t itemID);
    bool updateTileMapProjectionIDOfItemID(uint32_t projectionID, uint64_t itemID);
    bool updateTileMapScaleOfItemID(double scale, uint64_t itemID);
    bool updateTileMapAlphaOfItemID(double alpha, uint64_t itemID);
    // Minimum and maximum are written one at a time. Going from levels 3 to 8 to levels 10 to 15,
    // the minimum first would leave 10 to 8 in the row for a moment, so write the maximum first or
    // do both in one transaction.
    bool updateTileMapMinZoomLevelOfItemID(int32_t zoomLevel, uint64_t itemID);
    bool updateTileMapMaxZoomLevelOfItemID(int32_t zoomLevel, uint64_t itemID);
    bool updateTileMapZoomDeltaOfItemID(int32_t zoomDelta, uint64_t itemID);
    bool updateTileMapBackgroundColorOfItemID(uint32_t color, uint64_t itemID);
    bool updateTileMapValidDurationOfItemID(int32_t validDuration, uint64_t itemID);
    bool updateTileMapURLPatternOfItemID(const std::optional<std::string>& urlPattern,
                                         uint64_t itemID);
    bool updateTileMapInvertYOfItemID(bool invertY, uint64_t itemID);
    // serverPartsForColumn splits the column's text at each comma and removes no escape, so a part
    // must not contain a comma: "a,b" would come back as two parts. It also reads an empty text as
    // one empty part, and only NULL as no list.
    bool
    updateTileMapServerPartsOfItemID(const std::optional<std::vector<std::string>>& serverParts,
                                     uint64_t itemID);
    bool updateTileMapScriptOfItemID(const std::optional<std::string>& script, uint64_t itemID);
    bool updateTileMapRotationOfItemID(float rotation, uint64_t itemID);
    // Takes the layer as a plain pointer, so the caller keeps the layer alive during the call. The
    // features are made for the projection named here, and a list made for one projection cannot
    // serve another.
    uint64_t addAllFeaturesOfGISLayerToArrayForProjectionID(const TRMapGISLayer* layer,
                                                            std::vector<TRMapGISFeature>& features,
                                                            uint32_t projectionID);
    std::optional<TRMapGISFeature>
    featureOfItemIDGeoTypeProjectionID(uint64_t itemID, uint8_t geoType, uint32_t projectionID);
    // The call names a single geometry type and a single feature class for the layer, while a
    // category may hold a mix. The items concerned and those shown are collected separately, so
    // the caller can update its lists and the map.
    bool
    convertCategoryAsGeometryTypeWithFeatureClassIDToGISLayerOnProgressWithSubitemIDsAddToShownSubitemIDsAddToShowOnMapQuit(
        const std::shared_ptr<TRUserCategory>& category, uint8_t geometryType,
        uint64_t featureClassID, const KSProgressBlock& progress, platform::IndexSet* subitemIDs,
        platform::IndexSet* shownSubitemIDs, bool* showOnMap, const KSQuitFlag* quit,
        KSError* error);
    bool convertGISLayerToCategoryOnProgressShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserGISLayer>& layer, const KSProgressBlock& progress,
        platform::IndexSet* shownItemIDs, const KSQuitFlag* quit, KSError* error);
    bool updateGISLayerMinZoomOfItemID(int32_t minZoom, uint64_t layerID);
    bool updateGISLayerMaxZoomOfItemID(int32_t maxZoom, uint64_t layerID);
    bool updateGISLayerZOrderOfItemID(int32_t zOrder, uint64_t layerID);

    // ---- Tags ----

    bool addTagIdTo(const std::optional<std::string>& name, uint64_t* idTo, KSError* error);
    uint64_t tagIDOfTagNamed(const std::optional<std::string>& name);
    std::vector<std::string> allTagNamesMatchKeyword(const std::optional<std::string>& keyword);
    std::vector<std::shared_ptr<TRUserTag>> allTagsWithDetail(bool detail);
    std::vector<std::string> allTagNamesOfItemID(uint64_t itemID);
    uint64_t countOfItemsWithTagID(uint64_t tagID);
    std::optional<ItemList> itemsWithTagIDSortByTitle(uint64_t tagID, bool sortByTitle);
    bool hasTagOfIDForItem(uint64_t tagID, const std::shared_ptr<TRItem>& item);
    // Items get and lose tags by name, while hasTagOfIDForItem and the counts work by id;
    // tagIDOfTagNamed leads from one to the other.
    bool addTagToItem(const std::optional<std::string>& name, const std::shared_ptr<TRItem>& item,
                      KSError* error);
    bool removeTagFromItem(const std::optional<std::string>& name,
                           const std::shared_ptr<TRItem>& item, KSError* error);
    // Concerns the tag as a whole, not one item's use of it, which removeTagFromItem takes away.
    // countOfItemsWithTagID tells beforehand how many items are affected.
    bool removeTagOfID(uint64_t tagID);
    bool changeTagsOrderFromIDToID(uint64_t fromID, uint64_t toID, KSError* error);

    // ---- Feature-class association, property merge and link building ----

    bool associateItemWithFeatureClassStyleChangedByValues(
        const std::shared_ptr<TRItem>& item,
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        TRStyleDictionary* styleChangedByValues, KSError* error);
    // The same for an item just added by an import, without reading it back:
    // `item` is the one written (with its detail), and its row holds values
    // only of the class's own fields in `heldPropertyIDs`. Added with the
    // class's id as its associated class, its row is not written again.
    bool associateNewItemWithFeatureClassHoldingPropertyIDsStyleChangedByValues(
        const std::shared_ptr<TRItem>& item,
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::set<uint64_t>& heldPropertyIDs, TRStyleDictionary* styleChangedByValues,
        KSError* error);
    bool removeFeatureClassOfItem(const std::shared_ptr<TRItem>& item, KSError* error);
    // The two properties act as the sides of a join: an item of the class and one of the target
    // class belong together where their values agree. The added relations and the number of
    // matched items come back beside the changed ids.
    bool
    featureClassMergePropertiesOfTargetFeatureClassWithPropertyAndTargetPropertyNamePrefixOnProgressAddedPropertyRelationsAddToMatchedItemCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, const PropertyList& properties,
        const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass,
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRPropertyItem>& targetProperty,
        const std::optional<std::string>& namePrefix, const KSProgressBlock& progress,
        RelationList* addedPropertyRelations, uint64_t* matchedItemCount,
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSQuitFlag* quit, KSError* error);
    // A link is a directed pair. With item 7 of the class matched to item 9 of the target class it
    // runs from 7 to 9, or from 9 to 7 when reverseLinkDirection is set.
    bool
    buildLinkRelationshipOfTypeFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyClearLinksToTargetReverseLinkDirectionOnProgressLinkCountQuit(
        uint32_t linkType, const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass,
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRPropertyItem>& targetProperty, bool clearLinksToTarget,
        bool reverseLinkDirection, const KSProgressBlock& progress, uint64_t* linkCount,
        const KSQuitFlag* quit, KSError* error);
    // The counts are kept per link type, so a caller can show which types there are before
    // clearLinkRelationshipsOfTypeFromFeatureClassLinkCountQuit removes one of them.
    std::map<uint32_t, uint64_t> linkTypeWithCountInfosOfItemsAssociatedFeatureClass(
        const std::shared_ptr<TRUserFeatureClass>& featureClass);
    bool clearLinkRelationshipsOfTypeFromFeatureClassLinkCountQuit(
        uint32_t linkType, const std::shared_ptr<TRUserFeatureClass>& featureClass,
        uint64_t* linkCount, const KSQuitFlag* quit, KSError* error);
    // Item id -> the values of the named properties, in the order of the names.
    std::optional<std::map<uint64_t, std::vector<DTValue>>>
    itemIDAndValuesOfCustomPropertyNamesAssociatedFeatureClassAndCustomPropertyConditionsMustBeVisibleOnProgressQuit(
        const std::vector<std::string>& names,
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::map<std::string, std::set<std::string>>& conditions, bool mustBeVisible,
        const KSProgressBlock& progress, const KSQuitFlag* quit) override;

    // ---- Feature-class relationships and related lists ----

    // Receives a source and a target item id; answers YES to go on.
    using RelationshipProcessBlock = std::function<bool(
        uint64_t sourceItemID, uint64_t targetItemID, bool* stop, KSError* error)>;
    // The general form of the merge and the link building above: the caller's block decides what
    // is done with a matched pair. The block gets ids and no items, so it has to read whatever
    // else it needs itself.
    bool
    processRelationshipFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyOnProcessOnProgressMatchedCountChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass,
        const std::shared_ptr<TRUserFeatureClass>& targetFeatureClass,
        const std::shared_ptr<TRPropertyItem>& property,
        const std::shared_ptr<TRPropertyItem>& targetProperty,
        const RelationshipProcessBlock& process, const KSProgressBlock& progress,
        uint64_t* matchedCount, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSQuitFlag* quit, KSError* error);
    FeatureClassList
    relatedFeatureClassesWithTraversal(const std::shared_ptr<TRUserItemTraversal>& traversal);
    FeatureClassList
    featureClassesWithTraversal(const std::shared_ptr<TRUserItemTraversal>& traversal);
    FeatureClassList featureClassesFromRootItems(const ItemList& rootItems);
    PropertyList relatedPublicCustomPropertiesWithTraversal(
        const std::shared_ptr<TRUserItemTraversal>& traversal);

    // ---- Item traversal walks ----

    // Item id, item type, whether it is a container; YES goes on (or, for
    // the exist walk, means found).
    using TraversalItemBlock =
        std::function<bool(uint64_t itemID, uint32_t itemType, bool isContainer)>;
    using TraversalContainerBlock = std::function<bool(uint64_t containerID)>;
    // The start and end blocks bracket the content of a container, so a caller that needs the
    // current path can push on the one and pop on the other.
    bool
    traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerStartBlockContainerEndBlockQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, bool onlyInCategory,
        const TraversalItemBlock& rootItemBlock, const TraversalContainerBlock& containerStartBlock,
        const TraversalContainerBlock& containerEndBlock, const KSQuitFlag* quit);
    bool traverseItemsFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        const std::shared_ptr<TRUserItemTraversal>& traversal, bool onlyInCategory,
        const TraversalItemBlock& rootItemBlock, const TraversalContainerBlock& containerBlock);
    // The block's YES means found here, not go on. A block written for the walks above, which
    // answers YES to continue, would report a hit at its first item.
    bool existItemFromTraversalOnlyInCategoryOnRootItemBlockContainerBlock(
        const std::shared_ptr<TRUserItemTraversal>& traversal, bool onlyInCategory,
        const TraversalItemBlock& rootItemBlock, const TraversalContainerBlock& containerBlock);

    // ---- Links ----

    bool addReferenceLinkForItemOfIDReferItemOfID(uint64_t itemID, uint64_t referItemID,
                                                  KSError* error);
    bool removeReferenceLinksForItemOfID(uint64_t itemID, KSError* error);
    // Puts the new reference in the place of earlier ones, which a plain add does not promise.
    // referenceLinkedItemForItemOfID answers a single item, so an item should not be left with two
    // references.
    bool resetReferenceLinkForItemOfIDReferItemOfID(uint64_t itemID, uint64_t referItemID,
                                                    KSError* error);
    std::shared_ptr<TRItem> referenceLinkedItemForItemOfID(uint64_t itemID) override;
    // Looks from the other end: referenceLinkedItemForItemOfID tells what an item refers to, this
    // call which items refer to it.
    std::optional<platform::IndexSet> itemIDsReferenceToItemOfID(uint64_t itemID);
    bool addLinkWithTypeFromItemOfIDToItemOfID(uint32_t linkType, uint64_t fromItemID,
                                               uint64_t toItemID, KSError* error);
    // The links of the pairs (from, to), in their order, with the ids single
    // adds would give them; the sequence is read and stored once. Run it
    // inside the caller's transaction: a refused insert leaves the block taken.
    using LinkPairList = std::vector<std::pair<uint64_t, uint64_t>>;
    // With a block that starts at 41, the pairs (1, 2) and (1, 3) become links 41 and 42. If the
    // second insert is refused the sequence already stands at 43, and the caller's rollback is
    // what puts it back.
    bool addLinksWithTypeFromItemIDsToItemIDs(uint32_t linkType, const LinkPairList& pairs,
                                              KSError* error);
    void getLinksWithTypeOfItemIDFromItemsToToItemsToWithDetail(uint32_t linkType, uint64_t itemID,
                                                                ItemList* fromItems,
                                                                ItemList* toItems,
                                                                bool detail) override;
    // GUIDs, unlike ids, can be compared between two databases. The package import further down
    // takes its links as lists of GUIDs for the same reason.
    void getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(uint32_t linkType, uint64_t itemID,
                                                              std::vector<std::string>* fromGUIDs,
                                                              std::vector<std::string>* toGUIDs);
    bool removeLinkFromItemToItemWithTypeChangedItemIDsAddTo(
        const std::shared_ptr<TRItem>& fromItem, const std::shared_ptr<TRItem>& toItem,
        uint32_t linkType, platform::IndexSet* changedItemIDs, KSError* error);
    bool removeFromLinksWithTypeOfItemID(uint32_t linkType, uint64_t itemID, KSError* error);
    bool removeToLinksWithTypeOfItemID(uint32_t linkType, uint64_t itemID, KSError* error);
    bool reverseLinksWithTypeOfItemID(uint32_t linkType, uint64_t itemID, KSError* error);
    std::vector<std::shared_ptr<TRCoordinateList>>
    coordinateListsOfLinkPathFromItemToItem(const std::shared_ptr<TRItem>& fromItem,
                                            const std::shared_ptr<TRItem>& toItem);
    // Concerns paths of two links: from the item to one of the first class, and from there to one
    // of the second. Direct links to the second class are not what it asks for.
    uint64_t countOfNormalLinksFromItemOfIDThruItemWithFeatureClassGUIDToItemWithFeatureClassGUID(
        uint64_t itemID, const std::string& thruFeatureClassGUID,
        const std::string& toFeatureClassGUID);

    // ---- Traversals, bulk operations and statistics ----

    // Item id, item type, stop flag.
    using RootItemsVisitBlock = std::function<void(uint64_t itemID, uint32_t itemType, bool* stop)>;
    // Called per visited item: whether it is one of the root items, its id
    // and type, the id of the item actually changed (preset to the item's;
    // a shortcut names its origin), changed and ignored (the operation does
    // not apply to its kind), error; answers NO to stop with failure.
    using ItemUpdateBlock =
        std::function<bool(bool isRootItem, uint64_t itemID, uint32_t itemType,
                           uint64_t* changedItemID, bool* changed, bool* ignored, KSError* error)>;
    // includeContainer decides whether the containers met on the way count too. A total used for
    // progress fits a later walk only if that walk treats types and containers the same way.
    uint64_t itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(const ItemList& rootItems,
                                                                     const TypeSet& types,
                                                                     bool includeContainer,
                                                                     const KSQuitFlag* quit);
    // These blocks return nothing and end the walk through `stop`, whereas the traversal blocks
    // further up do so by their return value.
    void traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
        const ItemList& rootItems, const TypeSet& types, const RootItemsVisitBlock& startBlock,
        const RootItemsVisitBlock& endBlock, const KSQuitFlag* quit);
    std::vector<std::shared_ptr<TRMapItem>>
    mapItemsFromRootItemsFilterTypes(const ItemList& rootItems, const TypeSet& filterTypes);
    // Places, lines and polygons of the selection.
    std::vector<std::shared_ptr<TRMapItem>>
    allAnalysisMapItemsFromRootItems(const ItemList& rootItems);
    // The general walk for changes to a selection: the block changes one item and reports through
    // its pointers, and the ids are sorted into changed, not changed, and changed and shown. For
    // shortcut 12 of item 5 the block sets the changed id to 5, so 5 is reported and not 12.
    bool
    updateItemsFromRootItemsBlockOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList& rootItems, const ItemUpdateBlock& block, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* notChangedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSQuitFlag* quit, KSError* error);
    bool
    updateItemsFromRootItemsUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedItemIDsAddToNotChangedItemIDsAddToChangedAndShownItemIDsAddToStyleChangedByValuesQuit(
        const ItemList& rootItems, const std::shared_ptr<TRUserFeatureClass>& featureClass,
        bool binding, bool removeOriginalTags, bool applyTitle, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* notChangedItemIDs,
        platform::IndexSet* changedAndShownItemIDs,
        std::map<uint64_t, TRStyleDictionary>* styleChangedByValues, const KSQuitFlag* quit,
        KSError* error);
    // Needs no separate set for changed items that are shown: showOnMap already tells the state
    // that the changed ones now have.
    bool updateItemsFromRootItemsShowOnMapOnProgressChangedItemIDsAddToNotChangedItemIDsAddToQuit(
        const ItemList& rootItems, bool showOnMap, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* notChangedItemIDs,
        const KSQuitFlag* quit, KSError* error);
    // The mask picks bits and `enable` sets or clears them, while the other bits stay. Mode 5 with
    // mask 2 enabled becomes 7; mode 5 with mask 4 disabled becomes 1.
    bool
    updatePlacesFromRootItemsDisplayModeMaskEnableOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList& rootItems, uint32_t displayModeMask, bool enable,
        const KSProgressBlock& progress, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSQuitFlag* quit, KSError* error);
    bool
    updatePlacesFromRootItemsIconIDOnProgressChangedItemIDsAddToChangedAndShownItemIDsAddToQuit(
        const ItemList& rootItems, uint64_t iconID, const KSProgressBlock& progress,
        platform::IndexSet* changedItemIDs, platform::IndexSet* changedAndShownItemIDs,
        const KSQuitFlag* quit, KSError* error);
    // Deleting can also alter items that stay, so their ids are collected in a set of changed
    // items beside those of the deleted ones.
    bool
    deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
        const ItemList& rootItems, const KSProgressBlock& progress,
        platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedFeatureClassIDs,
        platform::IndexSet* deletedAndShownItemIDs, platform::IndexSet* changedItemIDs,
        const KSQuitFlag* quit, KSError* error);
    // Reports nothing about what went along with the item. When lists or the map have to be
    // refreshed, use the form above with a list of one item.
    bool deleteItem(const std::shared_ptr<TRItem>& item, KSError* error);
    bool bulkSetValueFormattedStringToPropertyNamedForItemIDsSetCountChangedItemIDsAddTo(
        const std::optional<std::string>& formattedString, const std::string& propertyName,
        const platform::IndexSet& itemIDs, uint64_t* setCount, platform::IndexSet* changedItemIDs,
        KSError* error);
    bool clearSearchResultWithItemTypeDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
        uint32_t itemType, platform::IndexSet* deletedItemIDs,
        platform::IndexSet* deletedAndShownItemIDs, KSError* error);
    bool clearSearchPlaceResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
        platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedAndShownItemIDs,
        KSError* error);
    bool clearSearchDirectionResultWithDeletedItemIDsAddToDeletedAndShownItemIDsAddTo(
        platform::IndexSet* deletedItemIDs, platform::IndexSet* deletedAndShownItemIDs,
        KSError* error);
    bool hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory(const TypeSet& types,
                                                               const ItemList& rootItems,
                                                               bool onlyInCategory);
    bool hasTrackPathWithTimeFromRootItems(const ItemList& rootItems);
    bool hasItemAssociatedFeatureClassFromRootItems(const ItemList& rootItems);
    bool hasLinkOfTypeFromRootItems(uint32_t linkType, const ItemList& rootItems);
    bool hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(
        const ItemList& rootItems, bool includePhotoCustomPropertyValue);
    // To learn only whether there is an attachment, ask
    // hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue above. A total needs a visit
    // to the whole selection, which is why this call takes a quit flag.
    std::shared_ptr<TRStaticMediaInfo>
    staticMediaAttachmentFromRootItemsOnlyCountQuit(const ItemList& rootItems, bool onlyCount,
                                                    const KSQuitFlag* quit);
    bool hasFileAttachmentFromRootItems(const ItemList& rootItems);
    std::shared_ptr<TRStaticFileInfo>
    staticFileAttachmentFromRootItemsOnlyCountQuit(const ItemList& rootItems, bool onlyCount,
                                                   const KSQuitFlag* quit);
    PropertyList relatedCustomPropertiesFromRootItems(const ItemList& rootItems);
    TypeSet typesOfItemsFromRootItems(const ItemList& rootItems);
    TypeSet typesOfItemsInCategory(const std::shared_ptr<TRItem>& category);
    platform::IndexSet featureClassIDsOfItemsInCategoryOfID(uint64_t categoryID);

    // ---- Export layer options ----

    std::vector<std::shared_ptr<TRUserItemExportLayerOption>>
    gdalLayerOptionsFromRootItemsForExportTypeExportTextOverlayExportWithCustomProperties(
        const ItemList& rootItems, int32_t exportType, bool exportTextOverlay,
        bool exportWithCustomProperties);

    // ---- Move, copy and order ----

    bool moveItemsToCategoryOfID(const ItemList& items, uint64_t categoryID, KSError* error);
    bool moveItemsToGISLayer(const ItemList& items, const std::shared_ptr<TRUserGISLayer>& layer,
                             KSError* error);
    // Copies are new items with ids of their own. The caller learns of them through the three
    // lists: the copied root items, the feature classes and the items to show on the map.
    bool
    copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
        const ItemList& rootItems, uint64_t categoryID, const KSProgressBlock& progress,
        ItemList* appendedRootItems, FeatureClassList* featureClasses, ItemList* showOnMapItems,
        const KSQuitFlag* quit, KSError* error);
    bool
    cloneLinkOnShortcutsToCategoryOfIDOnProgressRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
        const std::vector<std::shared_ptr<TRUserShortcut>>& shortcuts, uint64_t categoryID,
        const KSProgressBlock& progress, ItemList* rootItems, FeatureClassList* featureClasses,
        ItemList* showOnMapItems, const KSQuitFlag* quit, KSError* error);
    bool changeItemsOrderOfCategoryOfIDFromIDToID(uint64_t categoryID, uint64_t fromID,
                                                  uint64_t toID, KSError* error);
    // Says outright on which side of the other item the moved one lands. In the order A, B, C, D,
    // inserting A before D gives B, C, A, D; the form below, inserting A after D, gives B, C, D,
    // A.
    bool changeItemsOrderOfCategoryOfIDInsertIDBeforeID(uint64_t categoryID, uint64_t insertID,
                                                        uint64_t beforeID, KSError* error);
    bool changeItemsOrderOfCategoryOfIDInsertIDAfterID(uint64_t categoryID, uint64_t insertID,
                                                       uint64_t afterID, KSError* error);

    // ---- Package export and import ----

    // Absolute path of a source file and the relative path it takes beside
    // the package; answers success.
    using ExportRelativeFileBlock = std::function<bool(
        const std::string& path, const std::string& relativePath, KSError* error)>;
    // Relative path of a file in the package's folder; answers success.
    using ImportRelativeFileBlock =
        std::function<bool(const std::string& relativePath, KSError* error)>;
    // Files that belong beside the package are handed to onRelativeFile, and putting them at the
    // relative path is the caller's part. A block that answers YES without doing so leaves a
    // package whose relative paths lead nowhere.
    bool exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
        const ItemList& rootItems, const std::string& path, const KSProgressBlock& progress,
        const ExportRelativeFileBlock& onRelativeFile, std::shared_ptr<TRUserImage>* rootIconTo,
        const KSQuitFlag* quit, KSError* error);
    // syncWithGUID lets incoming items meet present ones by their GUID instead of being added a
    // second time. Without it a package imported twice is there twice.
    bool
    importItemsWithDBFilePathToCategoryOfIDSyncWithGUIDVisibilityOnRelativeFileOnProgressResultsAddToQuit(
        const std::string& path, uint64_t categoryID, bool syncWithGUID, uint16_t visibility,
        const ImportRelativeFileBlock& onRelativeFile, const KSProgressBlock& progress,
        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error);
    // Takes a source that is already open, where the call above takes a path. Links and class
    // values come back in maps because a link can be written only when both ends exist, and the
    // other end may arrive later in the run.
    bool
    importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
        const std::shared_ptr<TRUserDataDAO>& sourceDAO, bool syncWithGUID,
        uint64_t defaultPlacemarkIconID,
        std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>>* itemIDWithFeatureClass,
        std::map<uint64_t, RelationList>* itemIDWithFeatureClassPropertyRelations,
        std::map<uint64_t, std::vector<std::string>>* itemIDWithLinkFromItemGUIDs,
        std::map<uint64_t, std::vector<std::string>>* itemIDWithLinkToItemGUIDs,
        uint64_t categoryID, uint16_t visibility, const KSProgressBlock& progress,
        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error);
    // The ids belong to two databases: row 5 of the source goes in as row 17 here when idValue is
    // 5 and idNewValue is 17. Keeping 5 could hit an unrelated row of this store.
    bool importRowOfTableFromDAOIdColumnIdValueIdNewValue(const std::string& tableName,
                                                          TRUserDataDAO& sourceDAO,
                                                          const std::string& idColumn,
                                                          uint64_t idValue, uint64_t idNewValue,
                                                          KSError* error);
    // For tables that hold several rows under one id. The rows that match idValue go over together
    // under the same new id.
    bool importRowsOfTableFromDAOIdColumnIdValueIdNewValue(const std::string& tableName,
                                                           TRUserDataDAO& sourceDAO,
                                                           const std::string& idColumn,
                                                           uint64_t idValue, uint64_t idNewValue,
                                                           KSError* error);
    // Pass the same imageIDs map throughout an import. Once source image 5 is stored as 17,
    // another item using image 5 finds 17 in the map, and the picture is not copied again.
    bool
    importImageOfIDFromDAOCurrentMaxImageIDImageIDDictionaryTargetImageIDToReplaceExistOnRelativeFileOnImportRelativeFileChangedIconIDsAddToNeedDownloadHrefQuit(
        uint64_t imageID, TRUserDataDAO& sourceDAO, uint64_t* currentMaxImageID, IDMap& imageIDs,
        uint64_t* targetImageIDTo, bool replaceExist, const ExportRelativeFileBlock& onRelativeFile,
        const ImportRelativeFileBlock& onImportRelativeFile, platform::IndexSet* changedIconIDs,
        std::optional<std::string>* needDownloadHref, const KSQuitFlag* quit, KSError* error);
    // The current maximum is passed by pointer and carried from call to call, like the map.
    // Starting a call again from an old maximum could give two files the same id.
    bool
    importFileOfIDFromDAOCurrentMaxFileIDFileIDDictionaryTargetFileIDToOnRelativeFileOnImportRelativeFileQuit(
        uint64_t fileID, TRUserDataDAO& sourceDAO, uint64_t* currentMaxFileID, IDMap& fileIDs,
        uint64_t* targetFileIDTo, const ExportRelativeFileBlock& onRelativeFile,
        const ImportRelativeFileBlock& onImportRelativeFile, const KSQuitFlag* quit,
        KSError* error);
    // The id maps (source id -> target id) are filled as rows are copied;
    // a null map is replaced by an empty one of the call's own.
    bool
    importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, TRUserDataDAO& sourceDAO,
        uint64_t categoryID, bool syncWithGUID, uint16_t visibility, bool replaceExistIcon,
        const KSProgressBlock& progress, const ExportRelativeFileBlock& onRelativeFile,
        const ImportRelativeFileBlock& onImportRelativeFile,
        const std::map<uint64_t, std::shared_ptr<TRItem>>* guidMatchedItems, IDMap* relativeItemIDs,
        IDMap* relativeIconIDs, IDMap* relativeImageIDs, IDMap* relativeFileIDs,
        IDMap* relativeTagIDs, IDMap* relativePropertyIDs, IDMap* relativeLinkIDs,
        platform::Dictionary* results, std::shared_ptr<TRUserImage>* rootIconTo,
        const KSQuitFlag* quit, KSError* error);
    // The short form, without GUID matching and id maps. Afterwards the caller cannot tell which
    // source id became which target id, so a run that needs this takes the form above.
    bool
    importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
        const std::shared_ptr<TRUserItemTraversal>& traversal, TRUserDataDAO& sourceDAO,
        uint64_t categoryID, uint16_t visibility, bool replaceExistIcon,
        const KSProgressBlock& progress, const ExportRelativeFileBlock& onRelativeFile,
        platform::Dictionary* results, std::shared_ptr<TRUserImage>* rootIconTo,
        const KSQuitFlag* quit, KSError* error);

    // ---- File copy-out and analysis queries ----

    // Absolute path and the path relative to the work folder; answers
    // whether to go on.
    using CopiedFileBlock = std::function<bool(const std::string& path,
                                               const std::string& relativePath, KSError* error)>;
    using MediaItemBlock =
        std::function<bool(const std::shared_ptr<KSMediaItem>& media, KSError* error)>;
    bool copyItemFileOfIDToPathOnProgressQuit(uint64_t itemID, const std::string& path,
                                              const KSProgressBlock& progress,
                                              const KSQuitFlag* quit, KSError* error);
    // The expected name is a wish: a picture saved anew can need another extension or suffix. Use
    // the name that comes back through fileNameTo, and `resaved` to learn whether the file still
    // is the plain copy.
    bool
    copyImageFileOfIDToDirAtPathWithExpectedNameLimitedSizeCompressionQualityOnProgressFileNameToAllowedHEICAddExifInfoBannerSuffixIfAlteredResavedQuit(
        uint64_t imageID, const std::string& dirPath, const std::string& expectedName,
        const platform::Size& limitedSize, float compressionQuality,
        const KSProgressBlock& progress, std::string* fileNameTo, bool allowedHEIC,
        bool addExifInfoBanner, bool suffixIfAltered, bool* resaved, const KSQuitFlag* quit,
        KSError* error);
    // filesCount comes from the caller and serves as the total for the progress. The static media
    // call above can supply it, if both run over the same root items.
    bool
    copyImageFilesOfItemsFromRootItemsFilesCountWithLimitedSizeAllowedHEICAddExifInfoBannerUseInternalFileNameSuffixIfAlteredCompressionQualityOnImageFilePathOnProgressQuit(
        const ItemList& rootItems, uint64_t filesCount, const platform::Size& limitedSize,
        bool allowedHEIC, bool addExifInfoBanner, bool useInternalFileName, bool suffixIfAltered,
        float compressionQuality, const CopiedFileBlock& onImageFilePath,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool enumerateImageFilesOfItemsFromRootItemsFilesCountBlockOnProgressQuit(
        const ItemList& rootItems, uint64_t filesCount, const MediaItemBlock& block,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    bool copyFileAttachmentsOfItemsFromRootItemsFilesCountOnFilePathOnProgressQuit(
        const ItemList& rootItems, uint64_t filesCount, const CopiedFileBlock& onFilePath,
        const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error);
    std::optional<std::vector<std::shared_ptr<TRMapItem>>>
    allMapItemsContainedInRegionMustBeVisibleFilterTypes(const TRCoordinateRegionWithType& region,
                                                         bool mustBeVisible,
                                                         const TypeSet& filterTypes);
    std::optional<std::vector<std::shared_ptr<TRMapItem>>>
    allAnalysisMapItemsContainedInRectangleMustBeVisible(
        const std::shared_ptr<TRMapRectangle>& rectangle, bool mustBeVisible);
    bool hasProjectBoundaryOfFeatureClassUnderRootItems(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, const ItemList& rootItems);

    // ---- Expression search ----

    std::optional<ItemList> itemsMatchedExpressionLimitedCountLimitedTypeOrderByTitle(
        const std::string& expression, uint64_t limitedCount, uint32_t limitedType,
        bool orderByTitle);

    // ---- Data-model upgrade ----

    bool versionUpdateWithTransactionForImportOnProgressAlertBlock(bool forImport,
                                                                   const KSProgressBlock& progress,
                                                                   const AlertBlock& alertBlock,
                                                                   KSError* error);
    bool needVersionUpdateFromV1();
    bool version1UpdateWithTransactionOnProgress(const KSProgressBlock& progress, KSError* error);
    // Leads from 2.5 past 2.6 in one go, while the step below begins at 2.6, so a file takes the
    // one that fits the version it holds.
    bool versionUpdateFrom2_5To2_6_1ForImportOnProgress(bool forImport,
                                                        const KSProgressBlock& progress,
                                                        KSError* error);
    bool versionUpdateFrom2_6To2_6_1OnProgress(const KSProgressBlock& progress, KSError* error);
    // The steps are named after the version they lead to, and a later one can rely on the tables
    // as the earlier ones left them. Put a new step behind the last and leave finished ones as
    // they are, since old files still run through them.
    bool versionUpdateTo2_6_1_1OnProgress(const KSProgressBlock& progress, KSError* error);
    bool versionUpdateTo2_6_1_2ForImport(bool forImport, KSError* error);
    bool versionUpdateTo2_6_4OnProgress(const KSProgressBlock& progress, KSError* error);
    bool versionUpdateTo2_6_4_2(KSError* error);
    bool versionUpdateTo2_6_5OnProgress(const KSProgressBlock& progress, KSError* error);
    bool versionUpdateTo2_6_7ForImportOnProgress(bool forImport, const KSProgressBlock& progress,
                                                 KSError* error);
    bool versionUpdateTo2_6_8(KSError* error);
    bool versionUpdateTo2_6_10(KSError* error);
    bool versionUpdateTo2_6_12(KSError* error);
    bool versionUpdateTo2_7(KSError* error);
    bool versionUpdateTo2_8(KSError* error);
    bool versionUpdateTo2_8_14(KSError* error);
    // Steps of the 2.6.1 conversion; the last Boolean only marks that
    // variant. Style values here are style id -> stored text.
    using LegacyStyleTexts = std::map<uint32_t, std::string>;
    uint8_t featureClassPreferTypeOfItemTypeForVersion_2_6(uint32_t itemType, bool forVersion_2_6);
    std::string aNewFeatureClassTitleBaseOnTitlePreferTypeForVersion_2_6(
        const std::string& baseTitle, uint8_t preferType, bool forVersion_2_6);
    LegacyStyleTexts styleValuesOfItemIDForVersion_2_6(uint64_t itemID, bool forVersion_2_6);
    bool insertStyleValuesPreferTypeToItemOfIDForVersion_2_6(const LegacyStyleTexts& styleValues,
                                                             uint8_t preferType, uint64_t itemID,
                                                             KSError* error, bool forVersion_2_6);
    // The class id is chosen by the caller and not drawn here. newPropertyIDDict receives the new
    // property id for each old one converted, so that values stored under the old ids can be
    // pointed at the new definitions.
    bool
    insertNewFeatureClassWithIDBaseTitleSubtitlePreferTypeNotesDataCustomPropertyDatasTagIDNumbersStyleValuesRulesParentItemIDOrderIndexNewPropertyIDDictForVersion_2_6(
        uint64_t featureClassID, const std::string& baseTitle,
        const std::optional<std::string>& subtitle, uint8_t preferType,
        const std::optional<std::vector<uint8_t>>& notesData,
        const std::vector<TRLegacyPropertyRecord>& customPropertyDatas,
        const std::vector<uint64_t>& tagIDNumbers, const LegacyStyleTexts& styleValues,
        const std::vector<TRLegacyRuleRecord>& rules, uint64_t parentItemID, int64_t orderIndex,
        IDMap* newPropertyIDDict, KSError* error, bool forVersion_2_6);

private:
    // The transaction steps with their errors; the public forms drop them.
    bool beginTransactionWithError(KSError* error);
    bool commitWithError(KSError* error);
    // The flag, the owner thread and the lock taken at the begin have to be given back together,
    // whichever way the transaction ends. A flag left set would make the store look busy, and a
    // lock left held would stop other threads for good.
    void endTransaction();
    // A default-constructed thread id equals that of no running thread, so before the first
    // transaction a comparison with transactionThread_ fails on every thread, as it should.
    bool holdsTransactionOnThisThread() const;

    std::shared_ptr<KSSqliteDatabase> m_sqliteDB;
    // Null for a store opened without an attached-file folder.
    std::shared_ptr<TRUserDataDirManager> m_dirManager;
    // Inserted items keep the GUID they bring.
    bool m_disableCreateGUIDByItemID = false;
    // Atomic because inTransaction() may be asked by threads that do not hold the lock.
    std::atomic<bool> inTransaction_{false};
    // Never set by the store.
    std::atomic<bool> updating_{false};
    std::atomic<bool> ready_{false};
    // Recursive because a block that runs under the lock may call a runner or lockForAccess again
    // on its thread. With a plain mutex the thread would wait for itself.
    std::recursive_mutex sqliteDBLock_;
    // Depth of lockForAccess only; transactions take the lock uncounted.
    std::atomic<int32_t> recursiveLockedCount_{0};
    // The thread whose transaction is open; runners on it join that transaction.
    std::atomic<std::thread::id> transactionThread_{};
    // Touched only by the thread holding the transaction.
    std::vector<std::function<void()>> afterCommitActions_;
    // The ids of a lease: next to hand out, end of the block stored ahead
    // (0 before the first block). Touched only by the transaction's thread.
    struct SequenceLease {
        uint32_t sequenceID = 0;
        // Ids are left while `next` is below `end`. Both begin at 0, so the first request finds
        // none and fetches a block; with 44 and 51 there are seven left, 44 to 50.
        uint64_t next = 0;
        uint64_t end = 0;
    };
    // Empty while no lease is open. There is room for one only, so end or drop a lease before
    // beginning one on another sequence.
    std::optional<SequenceLease> m_sequenceLease;
};
