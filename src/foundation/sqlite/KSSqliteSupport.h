#pragma once

// Helpers shared by the SQLite layer's sources; not part of its interface.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include <sqlite3.h>

#include "foundation/log/KSFileLog.h"

// A soft assertion that logs the given condition text (the wording callers
// and logs know) rather than the C++ expression.
#define KSSqliteExpect(condition, text)                                                            \
    ((condition)                                                                                   \
         ? true                                                                                    \
         : (ks_detail::expectationFailed(text, __PRETTY_FUNCTION__, __FILE__, __LINE__), false))

namespace ks_sqlite {

// How long a busy database is retried when the connection sets no retry
// count of its own (busyRetryTimeout 0): SQLite answering "busy" for longer
// than this means another connection holds its lock for good, and waiting
// on would hang the caller.
inline constexpr double kBusyRetryTimeLimit = 2.0;

// Calls `call` until it answers something other than SQLITE_BUSY, sleeping
// 20 microseconds between attempts. A positive limit allows that many
// retries plus one (the call gives up on the limit+2-th busy answer in a
// row); 0 retries for at most kBusyRetryTimeLimit seconds. `gaveUp` tells
// whether the last answer was still busy.
template <typename Call> int retryWhileBusy(int32_t limit, bool* gaveUp, Call&& call) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> start; // taken at the first busy answer only
    int32_t counter = 0;
    for (;;) {
        int rc = call();
        if (rc != SQLITE_BUSY) {
            *gaveUp = false;
            return rc;
        }
        if (!start)
            start = Clock::now();
        usleep(20);
        bool giveUp;
        if (limit == 0)
            giveUp =
                std::chrono::duration<double>(Clock::now() - *start).count() > kBusyRetryTimeLimit;
        else
            giveUp = counter++ > limit;
        if (giveUp) {
            *gaveUp = true;
            return rc;
        }
    }
}

// A text of the common library's string table ("ksstring" in the resource
// bundle "libKSResources"); the key itself when the table lacks it.
std::string localizedString(const std::string& key);

// Unicode lower case, as column names are matched.
std::string lowercase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A table or column name as it may stand in SQL: a plain name (letters,
// digits and underscores, not starting with a digit, not an SQL keyword)
// and a dotted name of plain parts stay as they are; any other name is put
// in double quotes with its own double quotes doubled, so no name can change
// the statement it is put in.
std::string quotedIdentifier(std::string_view name);

// One column of the current row, fetched once (one pass through the
// connection's mutex) and then read through the value interface, instead of
// one locked sqlite3_column_* call for the type and another for the content.
// A result set is read by one thread at a time, the one its connection's
// owner lets use the connection, so the value needs no lock while it is read.
class ColumnValue {
public:
    ColumnValue(sqlite3_stmt* statement, int column)
        : value_(sqlite3_column_value(statement, column)) {}

    int type() const { return sqlite3_value_type(value_); }
    int64_t int64() const { return sqlite3_value_int64(value_); }
    double real() const { return sqlite3_value_double(value_); }
    const char* text() const { return reinterpret_cast<const char*>(sqlite3_value_text(value_)); }
    const void* blob() const { return sqlite3_value_blob(value_); }
    // Call after text() or blob(): the length of what they answered.
    size_t bytes() const { return size_t(sqlite3_value_bytes(value_)); }

private:
    sqlite3_value* value_;
};

} // namespace ks_sqlite
