// Item database files: writing a selection into a new database file, reading
// a database file back into a category, and reading another open store with
// the extra per-item work an importer collected. The row copying itself is
// the cross-store copy engine's; this family decides what goes where.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringSearch.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/document/TRUserItemImportSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "store/traversal/TRUserItemTraversal.h"

namespace {

constexpr uint64_t kUserRootCategoryID = 1;
constexpr uint16_t kMergeKeepsSourceVisibility = 2;
constexpr uint32_t kPhysicalLinkType = 1;
constexpr int32_t kOpenFlagCreate = 0x4;
constexpr uint32_t kPlacemarkItemType = 2;

using GUIDMatchedItems = std::map<uint64_t, std::shared_ptr<TRItem>>;

KSError cannotOpenError(const std::string& path) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRUserDataDAOErrorDomain, TRUserDataDAOErrorCannotOpen,
        KSFormat("Item database could not open at path:%@", path), std::nullopt);
}

KSError upgradeFailedError() {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainUserItemImport, TRUserItemImportErrorContent, std::nullopt, std::nullopt);
}

// The walk reads a package's items lazily and takes a read that fails for
// no items: an item table that cannot be read must fail the import rather
// than let it end as success with nothing. Every row is read once here, so
// a damaged table is found too.
bool itemTableIsReadable(TRUserDataDAO& source, KSError* error) {
    KSSqliteDatabase& db = *source.sqliteDB();
    KSError failure;
    auto rs = TRUserDataDAOQueries::query(db, &failure,
                                          "SELECT count(id), count(parent_id), count(type) FROM "
                                          "t_item NOT INDEXED");
    bool readable = rs && rs->next();
    if (rs)
        rs->close();
    if (readable)
        return true;
    KSLogError("Item table of the package database can not be read: %@", db.lastErrorMessage());
    KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                          TRErrorDomainUserItemImport, TRUserItemImportErrorContent, std::nullopt,
                          db.lastErrorMessage()));
    return false;
}

KSError newerDataModelError() {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainUserItemImport, TRUserItemImportErrorContent, std::nullopt,
        platform::Bundle::main()->localizedStringForKeyValueTable(
            "Import_Failed_Version_NewerThanNow_MSG", std::nullopt));
}

// The engine reads what it merges from the store by the matched id, so the
// match carries the id alone rather than a read item.
std::shared_ptr<TRItem> matchedStoreItem(uint64_t storeID) {
    auto item = std::make_shared<TRItem>();
    item->setItemID(storeID);
    return item;
}

// Pairs every row of the source that carries a GUID with the store item of
// the same GUID. Rows without a GUID are passed over and reading goes on:
// stopping there would let every later item be duplicated instead of
// synchronised.
bool matchItemsByGUID(TRUserDataDAO& store, TRUserDataDAO& source, platform::Dictionary* results,
                      GUIDMatchedItems* matched, KSError* error) {
    auto rs = TRUserDataDAOQueries::query(*source.sqliteDB(), error,
                                          "SELECT id, guid FROM t_item ORDER BY rowid");
    if (!rs)
        return false;
    std::shared_ptr<platform::IndexSet> updated =
        results ? KSDictionary::updatedItemIDs(*results) : nullptr;
    while (rs->next()) {
        std::optional<std::string> guid = rs->stringForColumnIndex(1);
        if (!guid || guid->empty())
            continue;
        uint64_t storeID = store.itemIDOfGUID(guid);
        if (storeID == 0)
            continue;
        uint64_t sourceID = rs->unsignedIntegerForColumnIndex(0);
        if (sourceID == 0) {
            KSLogError("GUID %@ matched store item %lu from a row of id 0", *guid, storeID);
            continue;
        }
        (*matched)[sourceID] = matchedStoreItem(storeID);
        if (updated)
            updated->insert(storeID);
    }
    // A read that broke off would leave later items unmatched: they would be
    // imported as duplicates instead of updating what the store holds.
    if (source.sqliteDB()->hadError()) {
        if (error)
            *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                KSSqliteDatabaseErrorDomain, source.sqliteDB()->lastErrorCode(),
                source.sqliteDB()->lastErrorMessage(), std::nullopt);
        rs->close();
        return false;
    }
    rs->close();
    return true;
}

namespace fs = std::filesystem;

// Whether the path lies in the folder or below it; both are canonical.
bool isInsideFolder(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
           folder.end();
}

// The folders of the program's own data: a value must never take a file from
// there (the item database itself, another item's attachment).
std::vector<fs::path> ownDataFolders(const TRUserDataDAO& store) {
    std::vector<std::string> folders{TRUserDataDAO::libraryFolderPath()};
    if (store.sqliteDB() && store.sqliteDB()->databasePath())
        folders.push_back(fs::path(*store.sqliteDB()->databasePath()).parent_path().string());
    if (store.dirManager())
        folders.push_back(store.dirManager()->dirPath());
    std::vector<fs::path> canonical;
    for (const std::string& folder : folders) {
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(folder, ec);
        // A trailing separator would count as one more name to match.
        if (!resolved.has_filename())
            resolved = resolved.parent_path();
        if (!ec && !resolved.empty())
            canonical.push_back(resolved);
    }
    return canonical;
}

// Whether a file or photo value may be attached from the file it names. The
// text comes from a file being imported, so it may name anything: only an
// absolute path without parent steps to a regular file is taken, a link only
// when it stays in its own folder, and never a file of the program's own data.
bool isAttachableFile(const std::optional<std::string>& text, const TRUserDataDAO& store) {
    if (!text || text->empty() || text->find('\0') != std::string::npos)
        return false;
    fs::path path(*text);
    if (!path.is_absolute())
        return false;
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(target, ec))
        return false;
    fs::path folder = fs::canonical(path.parent_path(), ec);
    if (ec || !isInsideFolder(target, folder)) {
        KSLogError("Value file %@ leads out of its folder", *text);
        return false;
    }
    for (const fs::path& own : ownDataFolders(store)) {
        if (isInsideFolder(target, own)) {
            KSLogError("Value file %@ is part of the program's own data", *text);
            return false;
        }
    }
    return true;
}

} // namespace

bool TRUserDataDAO::exportItemsFromRootItemsToFileAtPathOnProgressOnRelativeFileRootIconToQuit(
    const ItemList& rootItems, const std::string& path, const KSProgressBlock& progress,
    const ExportRelativeFileBlock& onRelativeFile, std::shared_ptr<TRUserImage>* rootIconTo,
    const KSQuitFlag* quit, KSError* error) {
    if (rootItems.empty() || !onRelativeFile)
        return false;
    // The package flags alone cannot create a file, and this one is new.
    std::shared_ptr<TRUserDataDAO> target =
        initWithTRZDatabaseFilePathFlags(path, kOpenFlagsPackage | kOpenFlagCreate);
    if (!target) {
        KSSetError(error, cannotOpenError(path));
        return false;
    }
    if (!target->beginTransactionWithError(error))
        return false;
    if (!target->initializeTableStructureAndData(error)) {
        target->rollback();
        return false;
    }

    // The caller copies from an absolute path of this store's folder; a
    // path the engine gives relative to that folder is resolved first.
    ExportRelativeFileBlock copyFile = [this, &onRelativeFile](const std::string& sourcePath,
                                                               const std::string& targetPath,
                                                               KSError* copyError) {
        if (std::filesystem::path(sourcePath).is_absolute())
            return onRelativeFile(sourcePath, targetPath, copyError);
        std::optional<std::string> absolute =
            m_dirManager ? m_dirManager->pathOfRelativePath(sourcePath) : std::nullopt;
        if (!absolute) {
            KSSetError(copyError,
                       KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                           TRUserDataDAOErrorDomain, TRUserDataDAOErrorCannotOpen,
                           KSFormat("No attached file at %@", sourcePath), std::nullopt));
            return false;
        }
        return onRelativeFile(*absolute, targetPath, copyError);
    };
    auto traversal =
        TRUserItemTraversal::traversalWithSubItemsInUserDataDAO(rootItems, shared_from_this());
    bool imported =
        target
            ->importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
                traversal, *this, kUserRootCategoryID, kMergeKeepsSourceVisibility, false, progress,
                copyFile, nullptr, rootIconTo, quit, error);
    if (imported && !KSQuitRequested(quit))
        return target->commitWithError(error);
    target->rollback();
    return false;
}

namespace {

// An import walks its private source store statement by statement: one read
// transaction over all of it spares each statement taking and dropping the
// file's lock and looking for a hot journal (a system call or three per
// statement, which a busy machine stretches most).
class SourceReadTransaction {
public:
    explicit SourceReadTransaction(TRUserDataDAO& source) : db_(*source.sqliteDB()) {
        reading_ = !db_.inTransaction() && db_.beginDeferredTransaction();
    }
    // Ended by a commit: a write the import made to its source stays, as it
    // did when each statement committed by itself.
    ~SourceReadTransaction() {
        if (reading_ && !db_.commit()) {
            KSLogError("The import source's read could not be ended: %@", db_.lastErrorMessage());
            db_.rollback();
        }
    }
    SourceReadTransaction(const SourceReadTransaction&) = delete;
    SourceReadTransaction& operator=(const SourceReadTransaction&) = delete;

private:
    KSSqliteDatabase& db_;
    bool reading_ = false;
};

} // namespace

bool TRUserDataDAO::
    importItemsWithDBFilePathToCategoryOfIDSyncWithGUIDVisibilityOnRelativeFileOnProgressResultsAddToQuit(
        const std::string& path, uint64_t categoryID, bool syncWithGUID, uint16_t visibility,
        const ImportRelativeFileBlock& onRelativeFile, const KSProgressBlock& progress,
        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error) {
    std::shared_ptr<TRUserDataDAO> source =
        initWithTRZDatabaseFilePathFlags(path, kOpenFlagsPackage);
    if (!source) {
        KSSetError(error, cannotOpenError(path));
        return false;
    }
    // A newer data model is refused before anything of the file is read or
    // changed.
    std::string version = source->currentVersion();
    if (!version.empty() && KSString::isBelowVersion(TRCurrentDataModelVersion, version)) {
        KSSetError(error, newerDataModelError());
        return false;
    }
    if (version.empty() || KSString::isBelowVersion(version, TRCurrentDataModelVersion)) {
        KSError upgradeError;
        if (!source->versionUpdateWithTransactionForImportOnProgressAlertBlock(true, {}, {},
                                                                               &upgradeError)) {
            // Some rungs fail without an error of their own; the caller must
            // still learn that the package's data cannot be taken.
            KSSetError(error, upgradeError.domain().empty() ? upgradeFailedError() : upgradeError);
            return false;
        }
    }

    if (!itemTableIsReadable(*source, error))
        return false;

    SourceReadTransaction reading(*source);

    // Matches only serve a synchronising import: without it every item is
    // added anew and nothing stored is updated.
    GUIDMatchedItems matched;
    if (syncWithGUID && databaseHasGUIDWithVersion(version) &&
        !matchItemsByGUID(*this, *source, results, &matched, error))
        return false;

    bool replaceExistIcon = TRSettingsDAO::sharedDAO().iconImportedReplaceExist();
    return importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
        TRUserItemTraversal::traversalUnderUserRootInUserDataDAO(source), *source, categoryID,
        syncWithGUID, visibility, replaceExistIcon, progress, {}, onRelativeFile,
        matched.empty() ? nullptr : &matched, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, results, nullptr, quit, error);
}

namespace {

// The work an importer collected per source item, applied to the new items.
struct ImportedItemWork {
    TRUserDataDAO& store;
    const TRUserDataDAO::IDMap& itemIDs;
    platform::Dictionary* results;
    const KSQuitFlag* quit;

    uint64_t newIDOf(uint64_t sourceID) const {
        auto found = itemIDs.find(sourceID);
        return found == itemIDs.end() ? 0 : found->second;
    }

    void applyStyleValuesInMemory(const TRStyleDictionary& styleValues, uint64_t itemID) const {
        if (results && !styleValues.empty())
            KSDictionary::applyFeatureStyleValuesToImportResultsInMemoryWithItemID(
                *results, styleValues, itemID);
    }

    bool applyDefaultIcon(const std::vector<uint64_t>& sourcePlaceIDs, uint64_t iconID,
                          KSError* error) const {
        std::shared_ptr<TRImportItemList> shown =
            results ? KSDictionary::showOnMapItems(*results) : nullptr;
        for (uint64_t sourceID : sourcePlaceIDs) {
            uint64_t itemID = newIDOf(sourceID);
            if (itemID == 0)
                continue;
            if (shown) {
                for (const std::shared_ptr<TRItem>& item : *shown) {
                    if (item && item->itemID() == itemID)
                        if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item))
                            place->setMapIconID(iconID);
                }
            }
            if (!store.updateItemOfIDIconID(itemID, iconID, error))
                return false;
        }
        return true;
    }

    bool bindFeatureClasses(
        const std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>>& featureClasses,
        KSError* error) const {
        for (const auto& [sourceID, featureClass] : featureClasses) {
            uint64_t itemID = newIDOf(sourceID);
            if (itemID == 0 || !featureClass)
                continue;
            bool changed = false;
            TRStyleDictionary styleValues;
            if (!store
                     .updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                         itemID, featureClass, true, false, false, {}, &changed, &styleValues, quit,
                         error))
                return false;
            applyStyleValuesInMemory(styleValues, itemID);
        }
        return true;
    }

    // A file or photo value names a file on disk; a value naming nothing
    // that can be attached ends empty rather than failing the import.
    bool writeAttachedValue(const TRPropertyRelationItem& relation, uint64_t itemID,
                            KSError* error) const {
        uint64_t propertyID = relation.property()->propertyID();
        std::optional<std::string> path = relation.value().stringValue();
        if (isAttachableFile(path, store)) {
            KSError attachError;
            bool attached =
                relation.property()->valueType() == TRPropertyValueTypeFile
                    ? store
                          .updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                              *path, propertyID, itemID, false, {}, nullptr, quit, &attachError)
                    : store
                          .updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                              *path, propertyID, itemID, false, {}, nullptr, quit, &attachError);
            if (attached)
                return true;
            if (KSQuitRequested(quit)) {
                KSSetError(error, attachError);
                return false;
            }
            KSLogError("Value file %@ of property %lu could not be attached to item %lu: %@", *path,
                       propertyID, itemID, attachError.description());
        }
        return store.updatePropertyOfIDWithValueForItemOfID(propertyID, nullptr, itemID, error);
    }

    bool writePropertyValues(
        const std::map<uint64_t, TRUserDataDAO::RelationList>& relationsOfItems,
        const std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>>* featureClasses,
        KSError* error) const {
        for (const auto& [sourceID, relations] : relationsOfItems) {
            uint64_t itemID = newIDOf(sourceID);
            if (itemID == 0)
                continue;
            std::shared_ptr<TRUserFeatureClass> featureClass;
            if (featureClasses) {
                auto found = featureClasses->find(sourceID);
                if (found != featureClasses->end())
                    featureClass = found->second;
            }
            for (const std::shared_ptr<TRPropertyRelationItem>& relation : relations) {
                if (!relation || !KSExpect(relation->property()))
                    continue;
                TRPropertyValueType valueType = relation->property()->valueType();
                if (valueType == TRPropertyValueTypeFile || valueType == TRPropertyValueTypePhoto) {
                    if (!writeAttachedValue(*relation, itemID, error))
                        return false;
                    continue;
                }
                TRStyleDictionary styleValues;
                if (!store.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
                        itemID, relation, featureClass, &styleValues, error))
                    return false;
                applyStyleValuesInMemory(styleValues, itemID);
            }
        }
        return true;
    }

    // Links by GUID: a GUID that names no stored item is passed over.
    bool addLinks(const std::map<uint64_t, std::vector<std::string>>& guidsOfItems, bool toItem,
                  KSError* error) const {
        for (const auto& [sourceID, guids] : guidsOfItems) {
            uint64_t itemID = newIDOf(sourceID);
            if (itemID == 0)
                continue;
            for (const std::string& guid : guids) {
                uint64_t otherID = store.itemIDOfGUID(guid);
                if (otherID == 0)
                    continue;
                uint64_t fromID = toItem ? otherID : itemID;
                uint64_t toID = toItem ? itemID : otherID;
                if (!store.addLinkWithTypeFromItemOfIDToItemOfID(kPhysicalLinkType, fromID, toID,
                                                                 error))
                    return false;
            }
        }
        return true;
    }
};

// The source's places that have no icon of their own.
std::optional<std::vector<uint64_t>> placesWithoutIcon(TRUserDataDAO& source, KSError* error) {
    auto rs = TRUserDataDAOQueries::query(
        *source.sqliteDB(), error,
        "SELECT id FROM t_item WHERE type = ? AND (icon_id IS NULL OR icon_id = ?)",
        kPlacemarkItemType, 0);
    if (!rs)
        return std::nullopt;
    std::vector<uint64_t> ids;
    while (rs->next())
        ids.push_back(rs->unsignedIntegerForColumnIndex(0));
    rs->close();
    return ids;
}

} // namespace

bool TRUserDataDAO::
    importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
        const std::shared_ptr<TRUserDataDAO>& sourceDAO, bool syncWithGUID,
        uint64_t defaultPlacemarkIconID,
        std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>>* itemIDWithFeatureClass,
        std::map<uint64_t, RelationList>* itemIDWithFeatureClassPropertyRelations,
        std::map<uint64_t, std::vector<std::string>>* itemIDWithLinkFromItemGUIDs,
        std::map<uint64_t, std::vector<std::string>>* itemIDWithLinkToItemGUIDs,
        uint64_t categoryID, uint16_t visibility, const KSProgressBlock& progress,
        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error) {
    if (!KSExpect(sourceDAO))
        return false;
    SourceReadTransaction reading(*sourceDAO);
    std::vector<uint64_t> sourcePlaces;
    if (defaultPlacemarkIconID != 0) {
        std::optional<std::vector<uint64_t>> places = placesWithoutIcon(*sourceDAO, error);
        if (!places)
            return false;
        sourcePlaces = std::move(*places);
    }
    GUIDMatchedItems matched;
    if (syncWithGUID && !matchItemsByGUID(*this, *sourceDAO, results, &matched, error))
        return false;

    IDMap itemIDs;
    bool replaceExistIcon = TRSettingsDAO::sharedDAO().iconImportedReplaceExist();
    if (!importItemsWithTraversalFromDAOToCategoryOfIDSyncWithGUIDVisibilityReplaceExistIconOnProgressOnRelativeFileOnImportRelativeFileGUIDMatchedItemIDsRelativeItemIDsToDictionaryRelativeIconIDsToDictionaryRelativeImageIDsToDictionaryRelativeFileIDsToDictionaryRelativeTagIDsToDictionaryRelativePropertyIDsToDictionaryRelativeLinkIDsToDictionaryResultsAddToRootIconToQuit(
            TRUserItemTraversal::traversalUnderUserRootInUserDataDAO(sourceDAO), *sourceDAO,
            categoryID, syncWithGUID, visibility, replaceExistIcon, progress, {}, {},
            matched.empty() ? nullptr : &matched, &itemIDs, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, results, nullptr, quit, error))
        return false;

    ImportedItemWork work{*this, itemIDs, results, quit};
    return (defaultPlacemarkIconID == 0 ||
            work.applyDefaultIcon(sourcePlaces, defaultPlacemarkIconID, error)) &&
           (!itemIDWithFeatureClass || work.bindFeatureClasses(*itemIDWithFeatureClass, error)) &&
           (!itemIDWithFeatureClassPropertyRelations ||
            work.writePropertyValues(*itemIDWithFeatureClassPropertyRelations,
                                     itemIDWithFeatureClass, error)) &&
           (!itemIDWithLinkFromItemGUIDs ||
            work.addLinks(*itemIDWithLinkFromItemGUIDs, true, error)) &&
           (!itemIDWithLinkToItemGUIDs || work.addLinks(*itemIDWithLinkToItemGUIDs, false, error));
}
