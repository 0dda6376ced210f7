#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Statements of the image, file, style and property rows that report their
// failure through the caller's error (the connection's variadic forms pass
// none).
namespace TRUserDataDAOQueries {

template <typename... Args>
bool update(KSSqliteDatabase& db, KSError* error, std::string_view sql, const Args&... args) {
    std::array<platform::Value, sizeof...(Args)> list{platform::Value(args)...};
    KSSqliteArguments arguments(list);
    return db.executeUpdateWithArgumentsOrVAList(sql, nullptr, &arguments, error);
}

template <typename... Args>
std::shared_ptr<KSSqliteResultSet> query(KSSqliteDatabase& db, KSError* error, std::string_view sql,
                                         const Args&... args) {
    std::array<platform::Value, sizeof...(Args)> list{platform::Value(args)...};
    KSSqliteArguments arguments(list);
    return db.executeQueryWithArgumentsOrVAList(sql, nullptr, &arguments, error);
}

// Whether the query gives a row; nothing (with the error) when it could not
// be run to an answer. Reference checks use it: a failed check must never
// read as "no reference", which would delete a file still in use.
std::optional<bool> queryHasRow(KSSqliteDatabase& db, KSError* error,
                                const std::shared_ptr<KSSqliteResultSet>& resultSet);

template <typename... Args>
std::optional<bool> exists(KSSqliteDatabase& db, KSError* error, std::string_view sql,
                           const Args&... args) {
    return queryHasRow(db, error, query(db, error, sql, args...));
}

// Whether an item may be moved under a parent: false (with the error of
// code TRUserDataDAOErrorMoveBelowItself) when the parent is the item
// itself or lies below it, or (with the connection's error) when the
// parents cannot be read.
bool canMoveItemUnderParent(KSSqliteDatabase& db, uint64_t itemID, uint64_t parentID,
                            KSError* error);

// "?,?,?" for a list of values bound one by one.
inline std::string placeholders(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += i ? ",?" : "?";
    return text;
}

// Ids (or types) written into a statement's IN list: "1,2,3".
template <typename Ids> std::string joinedIDs(const Ids& ids) {
    std::string text;
    for (uint64_t id : ids) {
        if (!text.empty())
            text += ",";
        text += std::to_string(id);
    }
    return text;
}

} // namespace TRUserDataDAOQueries
