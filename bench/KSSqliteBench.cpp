// 100,000 inserts of a five-column row in one transaction, and the same rows
// read back, through KSSqliteDatabase and through the same loops written
// directly on the SQLite C API, on a real database file. After the usual
// table it prints each KSSqliteDatabase time beside its C API twin and their
// ratio.
//
// Pairs: "cached" lets the connection keep its prepared statement (what the
// statement cache is for) against a C loop that prepares once and resets;
// "uncached" is the connection as its users configure it, preparing every
// statement afresh, against a C loop that does the same.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"
#include <sqlite3.h>

#include "foundation/sqlite/KSSqliteDatabase.h"

namespace {

constexpr int kRows = 100'000;
const char* const kCreate = "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL, "
                            "count INTEGER, data BLOB)";
const char* const kInsert = "INSERT INTO t VALUES(?, ?, ?, ?, ?)";
const char* const kSelect = "SELECT id, name, value, count, data FROM t";

struct Row {
    int64_t id;
    std::string name;
    double value;
    int64_t count;
    platform::Bytes data;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> all = [] {
        std::vector<Row> v;
        v.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            v.push_back({i + 1, "placemark " + std::to_string(i), i * 0.25, i % 97,
                         platform::Bytes(16, uint8_t(i))});
        return v;
    }();
    return all;
}

std::string folder() {
    static const std::string path = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/ks-sqlite-XXXXXX";
        if (!mkdtemp(base.data()))
            std::abort();
        return base;
    }();
    return path;
}

// A new database file with the empty table.
std::string freshFile(const char* name) {
    std::string file = folder() + "/" + name;
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
}

// A file holding all rows, written once, for the read benchmarks.
const std::string& filledFile() {
    static const std::string file = [] {
        std::string f = freshFile("filled.sdb");
        KSSqliteDatabase db(f);
        db.open();
        db.setShouldCacheStatements(true);
        db.beginTransaction();
        for (const auto& r : rows())
            db.executeUpdate(kInsert, r.id, r.name, r.value, r.count, r.data);
        db.commit();
        return f;
    }();
    return file;
}

void BM_InsertKS(benchmark::State& state, bool cached) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = freshFile("ks.sdb");
        KSSqliteDatabase db(file);
        db.open();
        db.setShouldCacheStatements(cached);
        state.ResumeTiming();
        bool ok = db.beginTransaction();
        for (const auto& r : rows())
            ok = db.executeUpdate(kInsert, r.id, r.name, r.value, r.count, r.data) && ok;
        ok = db.commit() && ok;
        if (!ok)
            state.SkipWithError("insert failed");
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
}

void bindRow(sqlite3_stmt* statement, const Row& r) {
    sqlite3_bind_int64(statement, 1, r.id);
    sqlite3_bind_text64(statement, 2, r.name.data(), r.name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_bind_double(statement, 3, r.value);
    sqlite3_bind_int64(statement, 4, r.count);
    sqlite3_bind_blob64(statement, 5, r.data.data(), r.data.size(), SQLITE_TRANSIENT);
}

void BM_InsertC(benchmark::State& state, bool cached) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = freshFile("c.sdb");
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        state.ResumeTiming();
        bool ok = sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr) ==
                  SQLITE_OK;
        sqlite3_stmt* statement = nullptr;
        if (cached)
            sqlite3_prepare_v2(db, kInsert, -1, &statement, nullptr);
        for (const auto& r : rows()) {
            if (!cached)
                sqlite3_prepare_v2(db, kInsert, -1, &statement, nullptr);
            bindRow(statement, r);
            ok = sqlite3_step(statement) == SQLITE_DONE && ok;
            if (cached)
                sqlite3_reset(statement);
            else
                sqlite3_finalize(statement);
        }
        if (cached)
            sqlite3_finalize(statement);
        ok = sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        if (!ok)
            state.SkipWithError("insert failed");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// What a reader does with a row: every column read into its own type.
struct Sum {
    int64_t ids = 0, counts = 0, textBytes = 0, blobBytes = 0;
    double values = 0;
};

void BM_ReadKS(benchmark::State& state) {
    KSSqliteDatabase db(filledFile());
    db.open();
    for (auto _ : state) {
        Sum sum;
        auto rs = db.executeQuery(kSelect);
        while (rs && rs->next()) {
            sum.ids += rs->int64ForColumnIndex(0);
            sum.textBytes += int64_t(rs->stringForColumnIndex(1)->size());
            sum.values += rs->doubleForColumnIndex(2);
            sum.counts += rs->integerForColumnIndex(3);
            sum.blobBytes += int64_t(rs->dataNoCopyForColumnIndex(4)->size());
        }
        benchmark::DoNotOptimize(sum);
        if (sum.ids != int64_t(kRows) * (kRows + 1) / 2)
            state.SkipWithError("rows differ");
    }
}

void BM_ReadC(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(filledFile().c_str(), &db);
    for (auto _ : state) {
        Sum sum;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, kSelect, -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sum.ids += sqlite3_column_int64(statement, 0);
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            sum.textBytes +=
                int64_t(std::string(text, size_t(sqlite3_column_bytes(statement, 1))).size());
            sum.values += sqlite3_column_double(statement, 2);
            sum.counts += sqlite3_column_int64(statement, 3);
            sqlite3_column_blob(statement, 4);
            sum.blobBytes += sqlite3_column_bytes(statement, 4);
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(sum);
        if (sum.ids != int64_t(kRows) * (kRows + 1) / 2)
            state.SkipWithError("rows differ");
    }
    sqlite3_close(db);
}

BENCHMARK_CAPTURE(BM_InsertKS, cached, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsertC, cached, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsertKS, uncached, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsertC, uncached, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadC)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_InsertKS/cached", "BM_InsertC/cached"},
        {"BM_InsertKS/uncached", "BM_InsertC/uncached"},
        {"BM_ReadKS", "BM_ReadC"}};
    std::printf("\n%d rows: KSSqliteDatabase vs the SQLite C API (ms)\n", kRows);
    for (const auto& [ks, c] : pairs) {
        auto a = reporter.times.find(ks), b = reporter.times.find(c);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0)
            continue;
        std::printf("  %-22s %9.2f   %-20s %9.2f   ratio %.2fx\n", ks, a->second, c, b->second,
                    a->second / b->second);
    }
    std::filesystem::remove_all(folder());
    benchmark::Shutdown();
    return 0;
}
