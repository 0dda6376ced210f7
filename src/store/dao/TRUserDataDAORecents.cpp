// Recent search texts, opened items and the health checks of the file.

#include <map>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRRecentItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Item GUIDs came with this data model.
constexpr const char* kFirstGUIDDataModelVersion = "2.4";

constexpr uint8_t kRecentTypeSearchPlace = 1;
constexpr uint8_t kRecentTypeSearchUserItem = 4;
// Texts kept per type, and the length of the opened-items list.
constexpr int32_t kRecentLimit = 20;

// The store's recursive lock for one scope. The connection serialises single
// statements only; its own state (open result sets, last error) and a
// find-then-write need the store's lock when callers come from several
// threads without a runner.
class AccessScope {
public:
    explicit AccessScope(TRUserDataDAO& dao) : dao_(dao) { dao_.lockForAccess(); }
    ~AccessScope() { dao_.unlockForAccess(); }
    AccessScope(const AccessScope&) = delete;
    AccessScope& operator=(const AccessScope&) = delete;

private:
    TRUserDataDAO& dao_;
};

bool hasConnection(const std::shared_ptr<KSSqliteDatabase>& db) {
    return db && db->sqliteHandle();
}

std::optional<int64_t> recentRowOfText(KSSqliteDatabase& db, const std::string& text,
                                       uint8_t type) {
    auto rs = db.executeQuery("SELECT rowid FROM t_recent WHERE type = ? AND upper(content) = "
                              "upper(?)",
                              int32_t(type), text);
    std::optional<int64_t> rowID;
    if (rs && rs->next())
        rowID = rs->int64ForColumnIndex(0);
    if (rs)
        rs->close();
    return rowID;
}

// Keeps the newest texts of the type.
void trimRecents(KSSqliteDatabase& db, uint8_t type) {
    db.executeUpdate("DELETE FROM t_recent WHERE type = ? AND rowid not in (SELECT rowid FROM "
                     "t_recent WHERE type = ? ORDER BY update_date DESC LIMIT ?)",
                     int32_t(type), int32_t(type), kRecentLimit);
}

} // namespace

// ---- Recent texts ----

void TRUserDataDAO::addRecentStringOfType(const std::string& text, uint8_t type) {
    std::string trimmed =
        KSString::stringByTrimmingCharactersInSet(text, KSCharacterSet::whitespaceCharacterSet());
    if (trimmed.empty() || !hasConnection(m_sqliteDB))
        return;
    // Held across the look-up and the write: two threads adding the same
    // text would otherwise both miss it and both insert.
    AccessScope scope(*this);
    KSSqliteDatabase& db = *m_sqliteDB;
    double now = platform::wallSeconds();
    if (auto rowID = recentRowOfText(db, trimmed, type)) {
        // The text keeps its place but takes the letter case just typed.
        db.executeUpdate("UPDATE t_recent SET content = ?, update_date = ? WHERE rowid = ?",
                         trimmed, now, *rowID);
        return;
    }
    if (db.executeUpdate("INSERT INTO t_recent(content, type, update_date) VALUES (?, ?, ?)",
                         trimmed, int32_t(type), now))
        trimRecents(db, type);
}

void TRUserDataDAO::addRecentSearchPlaceString(const std::string& text) {
    addRecentStringOfType(text, kRecentTypeSearchPlace);
}

void TRUserDataDAO::addRecentSearchUserItemString(const std::string& text) {
    addRecentStringOfType(text, kRecentTypeSearchUserItem);
}

void TRUserDataDAO::addRecentStringsMatchKeywordTypeToArray(
    const std::optional<std::string>& keyword, uint8_t type, ItemList* array) {
    if (!array || !hasConnection(m_sqliteDB))
        return;
    std::string sql =
        KSFormat("SELECT content, update_date FROM t_recent WHERE type = %d", int32_t(type));
    bool filtered = keyword && !keyword->empty();
    if (filtered)
        sql += " AND content like ?";
    sql += KSFormat(" ORDER BY update_date DESC LIMIT %d", kRecentLimit);

    AccessScope scope(*this);
    auto rs = filtered ? m_sqliteDB->executeQuery(sql, KSFormat("%%%@%%", *keyword))
                       : m_sqliteDB->executeQuery(sql);
    while (rs && rs->next()) {
        std::string content = rs->stringForColumnIndex(0).value_or("");
        // The text being typed is no suggestion of itself.
        if (content.empty() || (keyword && content == *keyword))
            continue;
        array->push_back(TRRecentItem::recentItemForStringDate(content, rs->dateForColumnIndex(1)));
    }
    if (rs)
        rs->close();
}

TRUserDataDAO::ItemList
TRUserDataDAO::suggestionsForSearchPlacesMatchKeyword(const std::string& keyword) {
    ItemList items;
    addRecentStringsMatchKeywordTypeToArray(keyword, kRecentTypeSearchPlace, &items);
    return items;
}

TRUserDataDAO::ItemList
TRUserDataDAO::suggestionsForSearchRouteMatchKeyword(const std::string& keyword) {
    ItemList items;
    if (!hasConnection(m_sqliteDB))
        return items;
    uint32_t count = TRSettingsDAO::sharedDAO().maxSearchSuggestionCount();
    AccessScope scope(*this);
    if (!keyword.empty())
        items = itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
            keyword, count, TRItemTypePlacemark, true, true);
    // Places come first; recent texts only fill a list the places leave
    // short (no limit means the places alone).
    if (count == 0 || items.size() >= count)
        return items;
    addRecentStringsMatchKeywordTypeToArray(keyword, kRecentTypeSearchPlace, &items);
    return items;
}

TRUserDataDAO::ItemList
TRUserDataDAO::recentsForSearchUserItemMatchKeyword(const std::string& keyword) {
    ItemList items;
    addRecentStringsMatchKeywordTypeToArray(keyword, kRecentTypeSearchUserItem, &items);
    return items;
}

// The statement's outcome; the error is left as it was.
bool TRUserDataDAO::removeRecentSearchStringOfType(const std::string& text, uint8_t type,
                                                   KSError*) {
    if (!hasConnection(m_sqliteDB))
        return false;
    AccessScope scope(*this);
    return m_sqliteDB->executeUpdate("DELETE FROM t_recent WHERE type = ? AND content = ?",
                                     int32_t(type), text);
}

bool TRUserDataDAO::removeRecentSearchPlaceString(const std::string& text, KSError* error) {
    return removeRecentSearchStringOfType(text, kRecentTypeSearchPlace, error);
}

bool TRUserDataDAO::removeRecentSearchUserItemString(const std::string& text, KSError* error) {
    return removeRecentSearchStringOfType(text, kRecentTypeSearchUserItem, error);
}

// ---- Opened items ----

bool TRUserDataDAO::updateAccessDateOfItem(const std::shared_ptr<TRItem>& item, KSError* error) {
    if (!KSExpect(item) || !hasConnection(m_sqliteDB))
        return false;
    AccessScope scope(*this);
    return TRUserDataDAOQueries::update(*m_sqliteDB, error,
                                        "UPDATE t_item SET access_date = ? WHERE id = ?",
                                        platform::wallSeconds(), item->itemID());
}

TRUserDataDAO::ItemList TRUserDataDAO::allRecentAccessedItems() {
    ItemList items;
    if (!hasConnection(m_sqliteDB))
        return items;
    AccessScope scope(*this);
    // Never-opened rows (NULL) sort after every opened one.
    auto rs = m_sqliteDB->executeQuery(
        KSFormat("SELECT * FROM t_item ORDER BY access_date DESC LIMIT %d", kRecentLimit));
    while (rs && rs->next()) {
        std::shared_ptr<TRItem> item = itemFromRecordSetWithDetail(*rs, false);
        if (!KSExpect(item))
            continue;
        items.push_back(std::move(item));
    }
    if (rs)
        rs->close();
    return items;
}

// ---- Health ----

bool TRUserDataDAO::checkDiskImageIsMalformed(KSError* error) {
    // The connection's own check, the one the shared build runs.
    return m_sqliteDB && m_sqliteDB->checkDiskImageIsMalformedWithError(error);
}

bool TRUserDataDAO::isCompatibleVersion() {
    if (!hasConnection(m_sqliteDB))
        return false;
    std::string version = currentVersion();
    if (version.empty()) {
        ks_detail::expectationFailed("currentVersion", __PRETTY_FUNCTION__, __FILE__, __LINE__);
        KSLogError("Can not read version info from db file");
        return false;
    }
    // Older models are brought forward by the upgrade; a newer one holds
    // what this program cannot read.
    if (KSString::isBelowVersion(TRCurrentDataModelVersion, version)) {
        KSLogError("Load DB with verion %@ newer than %@", version,
                   std::string(TRCurrentDataModelVersion));
        return false;
    }
    return true;
}

bool TRUserDataDAO::isValidAsRepaired() {
    if (!hasConnection(m_sqliteDB))
        return false;
    std::map<std::string, std::vector<std::string>> tables{
        {"t_sequence", {"id", "sequence"}},
        {"t_item", {"id", "guid", "parent_id"}},
    };
    return m_sqliteDB->containsTablesWithColumns(tables) && isCompatibleVersion();
}

bool TRUserDataDAO::vacuum(KSError* error) {
    if (!hasConnection(m_sqliteDB)) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              TRUserDataDAOErrorDomain, TRUserDataDAOErrorNoStore,
                              "The item database is not open.", std::nullopt));
        return false;
    }
    // Waits for a runner in progress: VACUUM cannot run inside a transaction.
    AccessScope scope(*this);
    return m_sqliteDB->vacuumWithError(error);
}

int32_t TRUserDataDAO::lastDBErrorCode() {
    return m_sqliteDB ? int32_t(m_sqliteDB->lastErrorCode()) : 0;
}

std::string TRUserDataDAO::lastDBErrorMessage() {
    return m_sqliteDB ? m_sqliteDB->lastErrorMessage() : std::string();
}

bool TRUserDataDAO::databaseHasGUIDWithVersion(const std::string& version) {
    return !KSString::isBelowVersion(version, kFirstGUIDDataModelVersion);
}

void TRUserDataDAO::disableCreateGUIDByItemID() {
    m_disableCreateGUIDByItemID = true;
}
