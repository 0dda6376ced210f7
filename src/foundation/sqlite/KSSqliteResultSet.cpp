/*
 * Walks a SQLite statement row by row and turns the current row's columns into numbers, strings,
 * bytes, colours or dictionaries. A set is entered in its connection's openResultSets_ when it
 * gets a connection; next() then steps the statement, and the readers fetch from it until the next
 * step or close(). Reads by name first become an index through columnIndexForName, and a failed
 * lookup gives an index that the range checks refuse. End of rows, step errors, the collectors and
 * the destructor all come to close(), which drops both statement and connection.
 */
#include "foundation/sqlite/KSSqliteResultSet.h"

#include <algorithm>
#include <cstring>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"

KSSqliteResultSet::KSSqliteResultSet(std::shared_ptr<KSSqliteStatement> statement,
                                     KSSqliteDatabase* parentDB)
    : statement_(std::move(statement)) {
    setParentDB(parentDB);
}

KSSqliteResultSet::~KSSqliteResultSet() {
    // Tells the connection that this set is gone; otherwise openResultSets_ could keep a pointer
    // to a destroyed object.
    close();
}

std::shared_ptr<KSSqliteResultSet> KSSqliteResultSet::resultSetWithStatementUsingParentDatabase(
    std::shared_ptr<KSSqliteStatement> statement, KSSqliteDatabase* parentDB) {
    return std::make_shared<KSSqliteResultSet>(std::move(statement), parentDB);
}

void KSSqliteResultSet::setStatement(std::shared_ptr<KSSqliteStatement> statement) {
    statement_ = std::move(statement);
    // The name table and the row's column count describe the old statement. Kept, they could map
    // names to the wrong columns and let indexes pass that the new statement lacks.
    columnIndexes_.reset();
    rowColumnCount_ = -1;
}

void KSSqliteResultSet::setParentDB(KSSqliteDatabase* parentDB) {
    // The old connection must be told while the pointer to it is still here. Passing null detaches
    // the set but leaves its statement in place.
    if (parentDB_)
        parentDB_->resultSetDidClose(this);
    parentDB_ = parentDB;
    if (parentDB_)
        parentDB_->openResultSets_.insert(this);
}

sqlite3_stmt* KSSqliteResultSet::handle() const {
    return statement_ ? statement_->statement() : nullptr;
}

int32_t KSSqliteResultSet::currentColumnCount() const {
    sqlite3_stmt* statement = handle();
    if (!statement)
        return 0;
    // On a row, the count taken by next() answers; the -1 before the first step falls through to
    // SQLite's own count.
    return rowColumnCount_ >= 0 ? rowColumnCount_ : sqlite3_column_count(statement);
}

std::string KSSqliteResultSet::description() const {
    return KSFormat("<KSSqliteResultSet: %p>", static_cast<const void*>(this));
}

// ---- Life and stepping ----

bool KSSqliteResultSet::next() {
    if (parentDB_)
        parentDB_->checkUse(query_);
    sqlite3_stmt* statement = handle();
    std::string message;
    int rc;
    if (!statement) {
        // Stepping nothing is SQLite's misuse answer; the set is closed.
        rc = SQLITE_MISUSE;
        message = parentDB_ ? parentDB_->lastErrorMessage() : sqlite3_errstr(rc);
        KSLogError("Error calling sqlite3_step (%d: %s) rs", rc, message);
        close();
        return false;
    }
    bool gaveUp = false;
    int32_t limit = parentDB_ ? parentDB_->busyRetryTimeout() : 0;
    // A busy database is tried again within the connection's limit, which is 0 without a
    // connection. gaveUp sends an exhausted wait to its own branch before rc is looked at.
    rc = ks_sqlite::retryWhileBusy(limit, &gaveUp, [&] { return sqlite3_step(statement); });
    if (gaveUp) {
        KSLogError("%s:%d Database busy (%@)", __func__, __LINE__,
                   parentDB_ ? parentDB_->databasePath() : std::nullopt);
        KSLogError("Database busy");
        close();
        return false;
    }
    if (rc == SQLITE_ROW) {
        // Taken anew for each row, because sqlite3_step may prepare the statement again after a
        // schema change, and a SELECT * may then have another number of columns.
        rowColumnCount_ = sqlite3_column_count(statement);
        return true;
    }
    if (rc == SQLITE_DONE) {
        // The statement is let go as soon as the rows run out. A further next() would find none
        // and take the misuse branch above, so a loop should stop at the first false.
        close();
        return false;
    }
    // Fetched before close(), which resets the statement and sets parentDB_ to null.
    message = parentDB_ ? parentDB_->lastErrorMessage() : sqlite3_errstr(rc);
    if (rc == SQLITE_ERROR || rc == SQLITE_MISUSE)
        KSLogError("Error calling sqlite3_step (%d: %s) rs", rc, message);
    else
        KSLogError("Unknown error calling sqlite3_step (%d: %s) rs", rc, message);
    close();
    return false;
}

void KSSqliteResultSet::close() {
    if (parentDB_)
        parentDB_->checkUse(query_);
    rowColumnCount_ = -1;
    if (statement_) {
        // This reset acts on the statement object, the next one gives up this set's share of it.
        // The order matters, since the pointer is empty afterwards.
        statement_->reset();
        statement_.reset();
    }
    if (parentDB_) {
        // parentDB_ is cleared after this call, so a repeated close() notifies nobody.
        // columnIndexes_ survives, but without a statement the range checks count 0 columns and
        // refuse any index it gives.
        parentDB_->resultSetDidClose(this);
        parentDB_ = nullptr;
    }
}

void KSSqliteResultSet::detachFromDatabase() {
    // The connection is closing: an uncached statement must be finalized now,
    // even when someone else still holds the statement object.
    if (statement_)
        statement_->close();
    close();
}

// The answer belongs to the connection, not to this set, so work on another statement of the same
// connection can change it. After close() it is false.
bool KSSqliteResultSet::hasAnotherRow() const {
    return parentDB_ && parentDB_->lastErrorCode() == SQLITE_ROW;
}

std::optional<std::string> KSSqliteResultSet::debugDescription() {
    int32_t count = columnCount();
    if (count < 1)
        return std::nullopt;
    std::string out = "{\n";
    for (int32_t i = 0; i < count; ++i) {
        platform::Value value = objectAtIndexedSubscript(i);
        std::string text = value.isNull()     ? std::string("(null)")
                           : value.isString() ? "\"" + value.string() + "\""
                                              : value.description();
        out += KSFormat("    \"%@\" = %@\n", columnNameForIndex(uint32_t(i)), text);
    }
    return out + "}";
}

// ---- Columns ----

int32_t KSSqliteResultSet::columnCount() {
    // SQLite answers 0 for a null statement, so a closed set counts as having no columns and is
    // logged as such.
    int32_t count = sqlite3_column_count(handle());
    if (!KSSqliteExpect(count > 0, "columnCount > 0"))
        return 0;
    return count;
}

bool KSSqliteResultSet::inRange(uint32_t columnIdx, const char* expectation) {
    int32_t count = currentColumnCount();
    // The unsigned comparison also refuses KSSqliteColumnNotFound: with 3 columns, index 2 passes,
    // while 3 and 4294967295 fail.
    bool ok = columnIdx < uint32_t(count > 0 ? count : 0);
    if (!ok) {
        columnCount(); // logs an empty result as such
        KSSqliteExpect(false, expectation);
    }
    return ok;
}

int KSSqliteResultSet::columnTypeOfIndex(uint32_t columnIdx) {
    // Unlike the readers, this passes the index on unchecked, so the caller must supply one below
    // columnCount().
    return sqlite3_column_type(handle(), int(columnIdx));
}

std::optional<std::string> KSSqliteResultSet::columnNameForIndex(uint32_t columnIdx) {
    if (!inRange(columnIdx, "columnIdx < [self columnCount]"))
        return std::nullopt;
    const char* cstring = sqlite3_column_name(handle(), int(columnIdx));
    if (!KSSqliteExpect(cstring, "cstring"))
        return std::nullopt;
    if (!KSSqliteExpect(std::strlen(cstring) > 0, "strlen(cstring) > 0"))
        return std::nullopt;
    return std::string(cstring);
}

// A statement runs again and again (cached, or in a loop): a table without
// faults is kept on it, so the next result sets skip the lowering. A table
// with a nameless or repeated column is made again each time, logging again.
std::shared_ptr<const KSSqliteColumnIndexTable>
KSSqliteResultSet::makeColumnIndexes(int32_t count) {
    auto table = std::make_shared<KSSqliteColumnIndexTable>();
    table->reserve(size_t(count));
    bool faultless = true;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(handle(), i);
        if (!KSSqliteExpect(name, "columnName") ||
            !KSSqliteExpect(name[0] != 0, "columnName.length")) {
            faultless = false;
            continue;
        }
        // The first column of a name wins, since emplace leaves an existing entry alone. For
        // columns id, name, ID the table holds id at 0 and name at 1; the third is logged and the
        // table is not kept.
        auto inserted = table->emplace(ks_sqlite::lowercase(name), uint32_t(i));
        if (!KSSqliteExpect(inserted.second, "![m_columnIndexs objectForKey:columnName]"))
            faultless = false;
    }
    if (faultless)
        statement_->keepColumnIndexes(table, count);
    return table;
}

uint32_t KSSqliteResultSet::columnIndexForName(const std::string& columnName) {
    if (!KSSqliteExpect(!columnName.empty(), "columnName && columnName.length"))
        return KSSqliteColumnNotFound;
    if (!columnIndexes_) {
        // A closed set stops here with a count of 0, before statement_ is dereferenced below.
        int32_t count = columnCount();
        if (count == 0)
            return KSSqliteColumnNotFound;
        columnIndexes_ = statement_->keptColumnIndexes(count);
        if (!columnIndexes_)
            columnIndexes_ = makeColumnIndexes(count);
    }
    // Callers nearly always name columns in lower case already: look those
    // up as given, without building a lowered copy per read.
    bool hasUpper = std::any_of(columnName.begin(), columnName.end(),
                                [](char c) { return c >= 'A' && c <= 'Z'; });
    std::string lower = hasUpper ? ks_sqlite::lowercase(columnName) : std::string();
    // UserID is sought as userid. Both choices are existing strings, so the conditional refers to
    // one of them without a copy.
    auto it = columnIndexes_->find(hasUpper ? lower : columnName);
    if (it != columnIndexes_->end())
        return it->second;
    if (!hasUpper)
        lower = columnName;
    KSSqliteExpect(false, "number");
    KSLogError("Could not find the column named '%@' in rs[%@].", lower, description());
    return KSSqliteColumnNotFound;
}

bool KSSqliteResultSet::containsColumn(const std::string& columnName) {
    if (!KSSqliteExpect(!columnName.empty(), "columnName && columnName.length"))
        return false;
    // Scans the statement's names instead of the index table, so a missing name is answered
    // without the log of a failed lookup.
    int32_t count = columnCount();
    std::string lower = ks_sqlite::lowercase(columnName);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(handle(), i);
        if (name && ks_sqlite::lowercase(name) == lower)
            return true;
    }
    return false;
}

// A column that cannot be found counts as NULL: an index out of range answers true, and so does
// columnIsNull for an unknown name.
bool KSSqliteResultSet::columnIndexIsNull(uint32_t columnIdx) {
    if (!inRange(columnIdx, "columnIdx < [self columnCount]"))
        return true;
    return sqlite3_column_type(handle(), int(columnIdx)) == SQLITE_NULL;
}

bool KSSqliteResultSet::columnIsNull(const std::string& columnName) {
    return columnIndexIsNull(columnIndexForName(columnName));
}

// ---- Typed readers ----

int64_t KSSqliteResultSet::readInteger64(uint32_t columnIdx, int64_t defaultValue) {
    if (!inRange(columnIdx, "columnIdx < [self columnCount]"))
        return defaultValue;
    ks_sqlite::ColumnValue value(handle(), int(columnIdx));
    switch (value.type()) {
    case SQLITE_INTEGER:
        return value.int64();
    case SQLITE_NULL:
        return defaultValue;
    case SQLITE_FLOAT:
        // The default is not used for a REAL: 3.9 reads as 3 and -3.9 as -3.
        KSSqliteExpect(false, "columnType == SQLITE_INTEGER");
        // SQLite converts a REAL by truncation toward zero, saturating at the
        // ends of the range instead of overflowing.
        return value.int64();
    default:
        // Text is not parsed, so a text column holding 42 still gives the default.
        KSSqliteExpect(false, "columnType == SQLITE_INTEGER");
        return defaultValue;
    }
}

// The low 32 bits of the 64-bit reading, as SQLite's own 32-bit accessor
// answers them.
int32_t KSSqliteResultSet::readInteger32(uint32_t columnIdx, int32_t defaultValue) {
    // A stored 4294967297 reads as 1. A negative default survives the trip: -1 widens to 64 set
    // bits, whose low 32 bits are -1 again.
    return int32_t(uint32_t(uint64_t(readInteger64(columnIdx, defaultValue))));
}

int32_t KSSqliteResultSet::int32ForColumnIndexDefaultValue(uint32_t columnIdx,
                                                           int32_t defaultValue) {
    return readInteger32(columnIdx, defaultValue);
}

int64_t KSSqliteResultSet::int64ForColumnIndexDefaultValue(uint32_t columnIdx,
                                                           int64_t defaultValue) {
    return readInteger64(columnIdx, defaultValue);
}

int32_t KSSqliteResultSet::intForColumnIndexDefaultValue(uint32_t columnIdx, int32_t defaultValue) {
    return readInteger32(columnIdx, defaultValue);
}

uint32_t KSSqliteResultSet::uintForColumnIndexDefaultValue(uint32_t columnIdx,
                                                           uint32_t defaultValue) {
    return uint32_t(uint64_t(readInteger64(columnIdx, int64_t(defaultValue))));
}

uint64_t KSSqliteResultSet::unsignedIntegerForColumnIndexDefaultValue(uint32_t columnIdx,
                                                                      uint64_t defaultValue) {
    // Defaults above the signed range travel as negative numbers and return with the same bits:
    // 18446744073709551615 passes through as -1.
    return uint64_t(readInteger64(columnIdx, int64_t(defaultValue)));
}

bool KSSqliteResultSet::boolForColumnIndexDefaultValue(uint32_t columnIdx, bool defaultValue) {
    // True when the low 32 bits are not zero, so 2 and -1 are true; a REAL 0.5 is first truncated
    // to 0 and gives false.
    return readInteger32(columnIdx, defaultValue ? 1 : 0) != 0;
}

double KSSqliteResultSet::doubleForColumnIndexDefaultValue(uint32_t columnIdx,
                                                           double defaultValue) {
    if (!inRange(columnIdx, "columnIdx < [self columnCount]"))
        return defaultValue;
    ks_sqlite::ColumnValue value(handle(), int(columnIdx));
    switch (value.type()) {
    case SQLITE_INTEGER:
        return double(value.int64());
    case SQLITE_FLOAT:
        return value.real();
    default:
        return defaultValue;
    }
}

KSColor KSSqliteResultSet::colorForColumnIndex(uint32_t columnIdx) {
    sqlite3_stmt* statement = handle();
    // An index out of range skips the NULL test and goes on to readInteger32, which logs it and
    // answers the default.
    int32_t count = sqlite3_column_count(statement);
    if (columnIdx < uint32_t(count > 0 ? count : 0) &&
        sqlite3_column_type(statement, int(columnIdx)) == SQLITE_NULL)
        return KSColorNone;
    return KSColor(readInteger32(columnIdx, int32_t(KSColorNone)));
}

// ---- Object readers ----

// The statement when the index lies within its columns; otherwise nothing,
// with the object readers' failed expectation.
sqlite3_stmt* KSSqliteResultSet::objectColumn(int64_t columnIdx) {
    sqlite3_stmt* statement = handle();
    if (!statement)
        return nullptr;
    // The index is 64 bits wide, so KSSqliteColumnNotFound arrives as 4294967295 instead of
    // turning into -1.
    if (columnIdx < 0 || columnIdx >= currentColumnCount()) {
        columnCount();
        KSSqliteExpect(false, "columnIdx_64 < [self columnCount]");
        return nullptr;
    }
    return statement;
}

platform::Value KSSqliteResultSet::objectAtIndexedSubscript(int64_t columnIdx) {
    sqlite3_stmt* statement = objectColumn(columnIdx);
    if (!statement)
        return platform::Value();
    ks_sqlite::ColumnValue value(statement, int(columnIdx));
    switch (value.type()) {
    case SQLITE_INTEGER:
        return platform::Value(value.int64());
    case SQLITE_FLOAT:
        return platform::Value(value.real());
    case SQLITE_TEXT: {
        const char* text = value.text();
        if (!text)
            return platform::Value();
        // The byte count sets the length, so text with embedded zeros stays whole. It is asked
        // after text(), because fetching text may convert the value and change its size.
        return platform::Value(std::string(text, value.bytes()));
    }
    case SQLITE_BLOB: {
        auto bytes = static_cast<const uint8_t*>(value.blob());
        size_t length = value.bytes();
        // SQLite gives a null pointer for a blob of length 0; it becomes empty bytes here and so
        // stays distinct from NULL.
        return platform::Value(bytes ? platform::Bytes(bytes, bytes + length) : platform::Bytes());
    }
    case SQLITE_NULL:
        return platform::Value();
    default:
        KSSqliteExpect(false, "FALSE");
        return platform::Value();
    }
}

platform::Value KSSqliteResultSet::objectForKeyedSubscript(const std::string& name) {
    return objectAtIndexedSubscript(columnIndexForName(name));
}

platform::Value KSSqliteResultSet::numberForColumnIndex(uint32_t columnIdx) {
    platform::Value value = objectAtIndexedSubscript(columnIdx);
    if (value.isNull() || KSSqliteExpect(value.isNumber(), "[value isKindOfClass:NSNumber.class]"))
        return value;
    return platform::Value();
}

std::optional<std::string> KSSqliteResultSet::stringForColumnIndex(uint32_t columnIdx) {
    // Read in place: the text is copied once, not through a value object.
    sqlite3_stmt* statement = objectColumn(columnIdx);
    if (!statement)
        return std::nullopt;
    ks_sqlite::ColumnValue value(statement, int(columnIdx));
    int type = value.type();
    // NULL is tested first, so the expectation and its log are reached only by a value that is
    // present.
    if (type == SQLITE_NULL ||
        !KSSqliteExpect(type == SQLITE_TEXT, "[value isKindOfClass:NSString.class]"))
        return std::nullopt;
    const char* text = value.text();
    if (!text)
        return std::nullopt;
    return std::string(text, value.bytes());
}

std::optional<std::span<const uint8_t>>
KSSqliteResultSet::dataNoCopyForColumnIndex(uint32_t columnIdx) {
    sqlite3_stmt* statement = objectColumn(columnIdx);
    if (!statement)
        return std::nullopt;
    ks_sqlite::ColumnValue value(statement, int(columnIdx));
    int type = value.type();
    if (type == SQLITE_NULL ||
        !KSSqliteExpect(type == SQLITE_BLOB, "[value isKindOfClass:NSData.class]"))
        return std::nullopt;
    auto bytes = static_cast<const uint8_t*>(value.blob());
    size_t length = value.bytes();
    // An empty blob answers an empty span, not nothing, so callers can tell it from NULL.
    return std::span<const uint8_t>(bytes, bytes ? length : 0);
}

std::optional<platform::Bytes> KSSqliteResultSet::dataForColumnIndex(uint32_t columnIdx) {
    auto bytes = dataNoCopyForColumnIndex(columnIdx);
    if (!bytes)
        return std::nullopt;
    return platform::Bytes(bytes->begin(), bytes->end());
}

std::optional<double> KSSqliteResultSet::dateForColumnIndex(uint32_t columnIdx) {
    platform::Value number = numberForColumnIndex(columnIdx);
    // Text dates are not parsed: numberForColumnIndex logs them and answers null.
    if (!number.isNumber())
        return std::nullopt;
    return number.doubleValue();
}

// ---- Collectors ----

std::set<uint64_t> KSSqliteResultSet::getIndexesThenClose() {
    std::set<uint64_t> indexes;
    if (KSSqliteExpect(sqlite3_column_count(handle()) == 1, "[self columnCount] == 1")) {
        // Rows 5, NULL, 3, 5 give 3 and 5, sorted and without repeats. A failed step ends the loop
        // as the last row does, so the values read so far are returned.
        while (next())
            if (!columnIndexIsNull(0))
                indexes.insert(unsignedIntegerForColumnIndex(0));
    }
    // next() has already closed the set if the loop ran; this call covers a result refused for its
    // column count.
    close();
    return indexes;
}

std::vector<uint64_t> KSSqliteResultSet::getUnsignedIntegersThenClose() {
    std::vector<uint64_t> numbers;
    if (KSSqliteExpect(sqlite3_column_count(handle()) == 1, "[self columnCount] == 1")) {
        // Rows 5, NULL, 3, 5 give 5, 3, 5 here, in step order with repeats.
        while (next())
            if (!columnIndexIsNull(0))
                numbers.push_back(unsignedIntegerForColumnIndex(0));
    }
    close();
    return numbers;
}

void KSSqliteResultSet::fillRow(platform::Dictionary& row) {
    int32_t count = sqlite3_column_count(handle());
    for (int32_t i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(handle(), i);
        if (!KSSqliteExpect(name && name[0], "columnName"))
            continue;
        // The first column of a name wins, and an entry already in row is kept too. Names are
        // stored in their own case, not lowered as in the index table.
        if (!KSSqliteExpect(!row.contains(name), "![values objectForKey:columnName]"))
            continue;
        row.emplace(name, objectAtIndexedSubscript(i));
    }
}

platform::Dictionary KSSqliteResultSet::getValuesThenClose() {
    platform::Dictionary row;
    // next() must have answered true before this; after a false the statement is gone and the
    // dictionary stays empty.
    if (columnCount() > 0)
        fillRow(row);
    close();
    return row;
}

std::optional<platform::Dictionary> KSSqliteResultSet::values() {
    if (columnCount() == 0)
        return std::nullopt;
    platform::Dictionary row;
    fillRow(row);
    return row;
}

void KSSqliteResultSet::kvcMagic(platform::Dictionary& dictionary) {
    int32_t count = sqlite3_column_count(handle());
    for (int32_t i = 0; i < count; ++i) {
        // A blob's text is its bytes; reading them as text would turn the
        // column into text for every later reader of this row.
        bool blob = sqlite3_column_type(handle(), i) == SQLITE_BLOB;
        auto text = blob ? static_cast<const char*>(sqlite3_column_blob(handle(), i))
                         : reinterpret_cast<const char*>(sqlite3_column_text(handle(), i));
        // Skips NULL columns and also blobs of length 0, since SQLite gives a null pointer for
        // both.
        if (!text)
            continue;
        // The length is asked after the text has been fetched, because the conversion sets it: the
        // integer 42 becomes 2 bytes.
        std::string value(text, size_t(sqlite3_column_bytes(handle(), i)));
        const char* name = sqlite3_column_name(handle(), i);
        if (!KSSqliteExpect(name && name[0], "columnName"))
            continue;
        // Assignment replaces an entry of the same name, so the last of two like-named columns
        // wins here, where fillRow keeps the first.
        dictionary[name] = platform::Value(std::move(value));
    }
}
