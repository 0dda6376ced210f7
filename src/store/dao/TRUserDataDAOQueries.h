#pragma once

#include <array>
#include <memory>
#include <optional>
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

} // namespace TRUserDataDAOQueries
