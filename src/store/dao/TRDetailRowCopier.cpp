// Detail rows copied between two stores through kept statements.

#include "store/dao/TRDetailRowCopier.h"

#include <cstring>

#include <sqlite3.h>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteSupport.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

constexpr const char* kDetailIDColumn = "item_id";

} // namespace

TRDetailRowCopier::TRDetailRowCopier(KSSqliteDatabase& source, KSSqliteDatabase& target)
    : source_(source), target_(target) {}

TRDetailRowCopier::~TRDetailRowCopier() {
    // Entries whose statement could not be prepared hold null here, which sqlite3_finalize accepts
    // and ignores.
    for (auto& [name, table] : tables_)
        sqlite3_finalize(table.select);
}

// Prepares a table's select and insert text on first use and keeps both under its name. The
// returned pointer stays good while other tables are added, because a std::map does not move its
// nodes.
TRDetailRowCopier::Table* TRDetailRowCopier::tableNamed(const std::string& name) {
    auto found = tables_.find(name);
    // A kept entry without a statement records an earlier failure, so a table that cannot be used
    // is not prepared again for each row.
    if (found != tables_.end())
        return found->second.select ? &found->second : nullptr;
    Table& table = tables_[name];
    if (!source_.sqliteHandle())
        return nullptr;
    std::string select = "SELECT * FROM " + ks_sqlite::quotedIdentifier(name) + " WHERE " +
                         ks_sqlite::quotedIdentifier(kDetailIDColumn) + " = ?";
    if (sqlite3_prepare_v2(source_.sqliteHandle(), select.c_str(), -1, &table.select, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(table.select);
        table.select = nullptr;
        return nullptr;
    }
    std::string columns;
    std::string marks;
    // The insert names the columns in the order the select returns them, so result column i
    // belongs to parameter i + 1. For columns item_id and type the marks become "?,?".
    int count = sqlite3_column_count(table.select);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(table.select, i);
        if (!column || !column[0]) {
            sqlite3_finalize(table.select);
            table.select = nullptr;
            return nullptr;
        }
        // SQLite column names ignore case, so a column spelled ITEM_ID is taken as the id too.
        if (sqlite3_stricmp(column, kDetailIDColumn) == 0)
            table.idColumn = i;
        columns += (i ? "," : "") + ks_sqlite::quotedIdentifier(column);
        marks += i ? ",?" : "?";
    }
    // Without an id column there is no place to put the new id, so the table is left to the
    // caller's generic copy.
    if (table.idColumn < 0) {
        sqlite3_finalize(table.select);
        table.select = nullptr;
        return nullptr;
    }
    table.insert = "INSERT INTO " + ks_sqlite::quotedIdentifier(name) + "(" + columns +
                   ") VALUES(" + marks + ")";
    return &table;
}

TRDetailRowCopier::Result TRDetailRowCopier::copyRow(const std::string& name, uint64_t sourceID,
                                                     uint64_t targetID, KSError* error,
                                                     const ColumnSeen& seen) {
    Table* table = tableNamed(name);
    if (!table)
        return Result::NotCopied;
    sqlite3_stmt* select = table->select;
    sqlite3_bind_int64(select, 1, int64_t(sourceID));
    Result result = Result::NotCopied;
    // One row is stepped to and copied. A step that ends in an error is treated like a missing
    // row: both answer NotCopied, and the error is not filled.
    if (sqlite3_step(select) == SQLITE_ROW) {
        TRRowStatement insert(target_, table->insert, error);
        if (!insert) {
            result = Result::Failed;
        } else {
            int count = sqlite3_column_count(select);
            for (int i = 0; i < count; ++i) {
                // Result columns count from 0 and parameters from 1, hence i + 1. The id is the
                // one value replaced.
                if (i == table->idColumn)
                    insert.bindUInt64(i + 1, targetID);
                else
                    insert.bindColumnValue(i + 1, sqlite3_column_value(select, i));
            }
            result = insert.step(error) ? Result::Copied : Result::Failed;
            // The callback runs after the insert has succeeded, so it hears nothing of a row that
            // was not written. The values belong to the select and end with the reset below; a
            // callback must copy what it wants to keep.
            if (result == Result::Copied && seen)
                for (int i = 0; i < count; ++i)
                    if (i != table->idColumn)
                        seen(sqlite3_column_name(select, i), sqlite3_column_value(select, i));
        }
    }
    // Resetting ends the read on the source and makes the kept statement ready to be bound for the
    // next row.
    sqlite3_reset(select);
    sqlite3_clear_bindings(select);
    return result;
}
