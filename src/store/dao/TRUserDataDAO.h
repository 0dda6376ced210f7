#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/values/DTValue.h"
#include "model/store/TRItemStore.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/KSError.h"
#include "platform/Value.h"

class KSSqliteDatabase;
class KSSqliteResultSet;
class TRItem;
class TRMapShape;
class TRMapTiledMap;
class TRMapTrackPath;
class TRMapDirectionStepAnnotation;
class TRPropertyItem;
class TRPropertyRelationItem;
class TRUserDataDirManager;
class TRUserDirectionRoute;
class TRUserFeatureClass;
class TRUserImage;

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
    using UpdateQuitBlock = std::function<bool(TRUserDataDAO& dao, KSQuitFlag* quit, KSError* error)>;
    // Asks the caller to show a notice (title, message).
    using AlertBlock = std::function<void(const std::string& title, const std::string& message)>;
    // Table name -> index specifications, each the columns of one index.
    using IndexSpecifications = std::map<std::string, std::vector<std::vector<std::string>>>;

    // SQLite open flags of the stores.
    static constexpr int32_t kOpenFlagsShared = 0x10002;  // read-write, full mutex
    static constexpr int32_t kOpenFlagsPackage = 0x8002;  // read-write, no mutex
    static constexpr int32_t kOpenFlagsReadWrite = 2;
    static constexpr int32_t kOpenFlagsReadOnly = 1;

    // ---- Paths, initialisers, shared store ----

    // Clears the flags and the depth count; the factories open the file.
    TRUserDataDAO();
    ~TRUserDataDAO() override;
    TRUserDataDAO(const TRUserDataDAO&) = delete;
    TRUserDataDAO& operator=(const TRUserDataDAO&) = delete;

    // The folders and file of the shared store below the Library folder.
    static std::string libraryFolderPath();
    static std::string databaseFilePath();
    static std::string extendFolderPath();

    // Null when the file cannot be opened (logged). An empty folder path
    // makes a store without an attached-file folder.
    static std::shared_ptr<TRUserDataDAO>
    initWithDBFilePathExtendFilePathFlags(const std::string& dbFilePath,
                                          const std::optional<std::string>& extendFilePath,
                                          int32_t flags);
    static std::shared_ptr<TRUserDataDAO>
    initWithDatabaseLibraryFullPathFlags(const std::string& libraryPath, int32_t flags);
    static std::shared_ptr<TRUserDataDAO> initWithTRZDatabaseFilePathFlags(const std::string& path,
                                                                           int32_t flags);
    static std::shared_ptr<TRUserDataDAO>
    initWithTRZBlankDatabaseFilePathFlags(const std::string& path, int32_t flags);
    static std::shared_ptr<TRUserDataDAO> initWithOnlyDatabaseFilePathFlags(const std::string& path,
                                                                            int32_t flags);

    static bool buildSharedDAO(KSError* error);
    static void destorySharedDAO();
    static std::shared_ptr<TRUserDataDAO> sharedDAO();

    // ---- Runners ----

    static void queryWithBlock(const QueryBlock& block);
    static void queryWithLockBlock(bool lock, const QueryBlock& block);
    static void accessWithBlock(const AccessBlock& block);
    static bool accessWithBlock(KSError* error, const AccessErrorBlock& block);
    static bool updateWithBlock(KSError* error, const UpdateBlock& block);
    static bool updateInTransactionWithBlock(bool inTransaction, KSError* error,
                                             const UpdateBlock& block);
    static bool updateWithQuitBlock(KSQuitFlag* quit, KSError* error, const UpdateQuitBlock& block);
    static bool updateInTransactionWithQuitBlock(bool inTransaction, KSQuitFlag* quit,
                                                 KSError* error, const UpdateQuitBlock& block);

    // ---- Lock, transaction, state ----

    void lockForAccess();
    void unlockForAccess();
    bool isLocked() const;
    bool beginTransaction();
    bool commit();
    bool rollback();

    const std::shared_ptr<KSSqliteDatabase>& sqliteDB() const { return m_sqliteDB; }
    const std::shared_ptr<TRUserDataDirManager>& dirManager() const { return m_dirManager; }
    bool inTransaction() const { return inTransaction_.load(); }
    bool updating() const { return updating_.load(); }
    bool ready() const { return ready_.load(); }
    bool diskImageIsMalformed() const;

    // ---- Data-model version ----

    // Empty when the file holds no version (logged).
    std::string currentVersion();
    bool needVersionUpdate();
    bool versionUpdateWithTransactionOnProgress(const KSProgressBlock& progress,
                                                const AlertBlock& alertBlock, KSError* error);

    // ---- Item store interface ----

    void queryWithBlock(const std::function<void(TRItemStore& store)>& block) override;
    uint64_t iconIDOfItemID(uint64_t itemID) override;
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t itemID,
                                                                   KSError* error) override;
    void lockForRead() override;
    void unlockForRead() override;

    // ---- Schema, indexes, sequences, order indexes, GUIDs ----

    bool initializeTableStructureAndData(KSError* error);
    bool createIndexWithTableNameIndexColumnsUnique(const std::string& tableName,
                                                    const std::vector<std::string>& indexColumns,
                                                    bool unique, KSError* error);
    bool createIndexOfTableWithIndexesUnique(const IndexSpecifications& indexes, bool unique);
    uint64_t sequenceOfID(uint32_t sequenceID);
    bool setSequenceOfID(uint64_t sequence, uint32_t sequenceID, KSError* error);
    // 0 (with the error) when the next value could not be stored.
    uint64_t nextSequenceOfID(uint32_t sequenceID, KSError* error = nullptr);
    int64_t maxOrderIndexOfCategoryID(uint64_t parentID);
    int64_t maxTagOrderIndexOfItemID(uint64_t itemID);
    int64_t maxOrderIndexOfTable(const std::string& tableName);
    bool changeOrderOfTableFromIDToID(const std::string& tableName, uint64_t fromID, uint64_t toID,
                                      KSError* error);
    // Empty when the item gets no GUID (stored as NULL).
    std::string itemGUIDFromID(uint64_t itemID);
    bool setUniqueDeviceID(const std::optional<std::string>& deviceID, KSError* error);

    // ---- Rows to items and item row inserts ----

    std::shared_ptr<TRItem> itemFromRecordSet(KSSqliteResultSet& rs);
    std::shared_ptr<TRItem> itemFromRecordSetWithDetail(KSSqliteResultSet& rs, bool detail);
    // Order index 0 appends; an item with id 0 receives its id.
    bool insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
        const std::shared_ptr<TRItem>& item, uint64_t parentID, int64_t orderIndex,
        double insertDate, double updateDate, KSError* error);
    bool insertShape(const std::shared_ptr<TRMapShape>& shape, KSError* error);
    bool insertTrackPathToParentOfIDOrderIndexInsertDateUpdateDate(
        const std::shared_ptr<TRMapTrackPath>& track, uint64_t parentID, int64_t orderIndex,
        double insertDate, double updateDate, KSError* error);
    bool insertDirectionRouteToParentOfIDOrderIndexInsertDateUpdateDate(
        const std::shared_ptr<TRUserDirectionRoute>& route, uint64_t parentID, int64_t orderIndex,
        double insertDate, double updateDate, KSError* error);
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
    bool deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit(
        const std::map<uint64_t, platform::IndexSet>& imageIDsOfPropertyIDs,
        const KSQuitFlag* quit, KSError* error);
    bool deleteFileOfID(uint64_t fileID, KSError* error);
    bool deleteFilesOfIDs(const platform::IndexSet& fileIDs, KSError* error);
    // Nothing when the item has no style rows.
    std::optional<TRStyleDictionary> featureStyleValuesOfItemID(uint64_t itemID);
    bool insertStyleValuesOfItemID(const TRStyleDictionary& values, uint64_t itemID,
                                   KSError* error);
    platform::IndexSet itemIDsUsedIconOfID(uint64_t imageID);
    platform::IndexSet itemIDsOfFeatureClassID(uint64_t featureClassID);
    bool updateItemDateOfID(uint64_t itemID, KSError* error);
    bool updateTableOfItemIDWithValuesUpdateItemDate(const std::string& tableName, uint64_t itemID,
                                                     const platform::Dictionary& values,
                                                     bool updateItemDate, KSError* error);
    bool updateItemOfIDProperties(uint64_t itemID, const std::map<uint64_t, DTValue>& properties,
                                  KSError* error);

    // ---- Property definitions and values ----

    // Property lists handed along so later lookups of the same run find the
    // public properties created on the way.
    using PropertyList = std::vector<std::shared_ptr<TRPropertyItem>>;

    bool insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
        const std::optional<std::string>& name, int32_t propertyType, int32_t valueType,
        const std::optional<std::vector<std::string>>& optionalValues, const DTValue* defaultValue,
        uint64_t featureClassID, PropertyList* allPublicCustomProperties, uint64_t* idTo,
        KSError* error);
    bool deleteProperty(const std::shared_ptr<TRPropertyItem>& property, KSError* error);
    bool existPropertyOfIDForItemID(uint64_t propertyID, uint64_t itemID);
    std::optional<std::vector<uint8_t>> valueBlobOfPropertyIDItemID(uint64_t propertyID,
                                                                    uint64_t itemID);
    std::optional<std::string> queryStringValueOfPropertyIDItemID(uint64_t propertyID,
                                                                  uint64_t itemID);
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
    bool removePropertyFromItemOfID(const std::shared_ptr<TRPropertyItem>& property,
                                    uint64_t itemID, KSError* error);
    std::shared_ptr<TRPropertyRelationItem> customPropertyRelationOfIDForItemOfID(uint64_t propertyID,
                                                                                  uint64_t itemID);
    bool clearAllPrivateCustomPropertiesForItemOfID(uint64_t itemID, KSError* error);
    bool changeAllPrivateCustomPropertiesToPublicForItemOfIDAllPublicCustomProperties(
        uint64_t itemID, PropertyList& allPublicCustomProperties, KSError* error);
    bool associatePrivateCustomPropertiesOfFeatureClassToItemOfIDAllPublicCustomProperties(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, uint64_t itemID,
        PropertyList& allPublicCustomProperties, KSError* error);
    bool removePrivateCustomPropertiesAllPublicCustomPropertiesQuit(
        const PropertyList& privateProperties, PropertyList& allPublicCustomProperties,
        const KSQuitFlag* quit, KSError* error);
    bool updatePropertyOfIDWithValueForItemOfID(uint64_t propertyID, const DTValue* value,
                                                uint64_t itemID, KSError* error);
    bool addImageWithFileLinkOfImageIDAddedImageIDTo(uint64_t imageID, uint64_t* addedImageIDTo,
                                                     KSError* error);

private:
    std::shared_ptr<KSSqliteDatabase> m_sqliteDB;
    // Null for a store opened without an attached-file folder.
    std::shared_ptr<TRUserDataDirManager> m_dirManager;
    // Inserted items keep the GUID they bring.
    bool m_disableCreateGUIDByItemID = false;
    std::atomic<bool> inTransaction_{false};
    // Never set by the store.
    std::atomic<bool> updating_{false};
    std::atomic<bool> ready_{false};
    std::recursive_mutex sqliteDBLock_;
    // Depth of lockForAccess only; transactions take the lock uncounted.
    std::atomic<int32_t> recursiveLockedCount_{0};
};
