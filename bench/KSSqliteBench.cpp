// KSSqliteDatabase against the same work written directly on the SQLite C
// API, on real database files: inserting N five-column rows in one
// transaction, reading them all back, and selecting each row by its key in
// a shuffled order. The C side, the anchor, prepares each statement once
// and resets it between rows, as a careful C programmer would.
//
// The connection runs in two configurations: "cached" keeps its prepared
// statement (the statement cache), "uncached" is the connection as its
// users configure it, preparing every statement afresh.
//
// The sides run interleaved, one run each per round, and the ratios printed
// at the end are those of the medians over the rounds (5 unless
// TERVIO_BENCH_ROUNDS says otherwise). The row count is the program's
// argument --rows=N (100000 by default).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"
#include <sqlite3.h>

#include "foundation/sqlite/KSSqliteDatabase.h"

namespace {

const char* const kCreate = "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL, "
                            "count INTEGER, data BLOB)";
const char* const kInsert = "INSERT INTO t VALUES(?, ?, ?, ?, ?)";
const char* const kSelectAll = "SELECT id, name, value, count, data FROM t";
const char* const kSelectByKey = "SELECT id, name, value, count, data FROM t WHERE id = ?";

int gRows = 100'000;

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
        v.reserve(size_t(gRows));
        for (int i = 0; i < gRows; ++i)
            v.push_back({i + 1, "placemark " + std::to_string(i), i * 0.25, i % 97,
                         platform::Bytes(16, uint8_t(i))});
        return v;
    }();
    return all;
}

// Every key once, in an order that defeats any locality of the B-tree.
const std::vector<int64_t>& shuffledKeys() {
    static const std::vector<int64_t> keys = [] {
        std::vector<int64_t> v(static_cast<size_t>(gRows));
        for (int i = 0; i < gRows; ++i)
            v[size_t(i)] = i + 1;
        std::shuffle(v.begin(), v.end(), std::mt19937_64(7));
        return v;
    }();
    return keys;
}

int64_t expectedIdSum() {
    return int64_t(gRows) * (gRows + 1) / 2;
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

// A file holding all rows, written once before the first round.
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

// What a reader does with a row: every column read into its own type.
struct Sum {
    int64_t ids = 0, counts = 0, textBytes = 0, blobBytes = 0;
    double values = 0;
};

void addRow(Sum& sum, KSSqliteResultSet& rs) {
    sum.ids += rs.int64ForColumnIndex(0);
    sum.textBytes += int64_t(rs.stringForColumnIndex(1)->size());
    sum.values += rs.doubleForColumnIndex(2);
    sum.counts += rs.integerForColumnIndex(3);
    sum.blobBytes += int64_t(rs.dataNoCopyForColumnIndex(4)->size());
}

void addRow(Sum& sum, sqlite3_stmt* statement) {
    sum.ids += sqlite3_column_int64(statement, 0);
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    sum.textBytes += int64_t(std::string(text, size_t(sqlite3_column_bytes(statement, 1))).size());
    sum.values += sqlite3_column_double(statement, 2);
    sum.counts += sqlite3_column_int64(statement, 3);
    sqlite3_column_blob(statement, 4);
    sum.blobBytes += sqlite3_column_bytes(statement, 4);
}

void checkSum(benchmark::State& state, const Sum& sum) {
    benchmark::DoNotOptimize(sum);
    if (sum.ids != expectedIdSum())
        state.SkipWithError("rows differ");
}

// ---- Insert ----

void insertKS(benchmark::State& state, bool cached) {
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

void insertC(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = freshFile("c.sdb");
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        state.ResumeTiming();
        bool ok = sqlite3_exec(db, "BEGIN EXCLUSIVE TRANSACTION;", nullptr, nullptr, nullptr) ==
                  SQLITE_OK;
        sqlite3_stmt* statement = nullptr;
        ok = sqlite3_prepare_v2(db, kInsert, -1, &statement, nullptr) == SQLITE_OK && ok;
        for (const auto& r : rows()) {
            sqlite3_bind_int64(statement, 1, r.id);
            sqlite3_bind_text64(statement, 2, r.name.data(), r.name.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
            sqlite3_bind_double(statement, 3, r.value);
            sqlite3_bind_int64(statement, 4, r.count);
            sqlite3_bind_blob64(statement, 5, r.data.data(), r.data.size(), SQLITE_TRANSIENT);
            ok = sqlite3_step(statement) == SQLITE_DONE && ok;
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        ok = sqlite3_exec(db, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        if (!ok)
            state.SkipWithError("insert failed");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// ---- Read every row ----

void readAllKS(benchmark::State& state) {
    KSSqliteDatabase db(filledFile());
    db.open();
    for (auto _ : state) {
        Sum sum;
        auto rs = db.executeQuery(kSelectAll);
        while (rs && rs->next())
            addRow(sum, *rs);
        checkSum(state, sum);
    }
}

void readAllC(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(filledFile().c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, kSelectAll, -1, &statement, nullptr);
    for (auto _ : state) {
        Sum sum;
        while (sqlite3_step(statement) == SQLITE_ROW)
            addRow(sum, statement);
        sqlite3_reset(statement);
        checkSum(state, sum);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// ---- Select each row by its key ----

void selectByKeyKS(benchmark::State& state, bool cached) {
    KSSqliteDatabase db(filledFile());
    db.open();
    db.setShouldCacheStatements(cached);
    for (auto _ : state) {
        Sum sum;
        for (int64_t key : shuffledKeys()) {
            auto rs = db.executeQuery(kSelectByKey, key);
            if (rs && rs->next())
                addRow(sum, *rs);
            if (rs)
                rs->close();
        }
        checkSum(state, sum);
    }
}

void selectByKeyC(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(filledFile().c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, kSelectByKey, -1, &statement, nullptr);
    for (auto _ : state) {
        Sum sum;
        for (int64_t key : shuffledKeys()) {
            sqlite3_bind_int64(statement, 1, key);
            if (sqlite3_step(statement) == SQLITE_ROW)
                addRow(sum, statement);
            sqlite3_reset(statement);
        }
        checkSum(state, sum);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Takes --rows=N out of the arguments before Google Benchmark reads them.
void takeRowsArgument(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0) {
            gRows = std::max(1, std::atoi(argv[i] + 7));
            continue;
        }
        argv[kept++] = argv[i];
    }
    *argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    takeRowsArgument(&argc, argv);
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    // Made before the first round, so that no round times making them.
    rows();
    shuffledKeys();
    filledFile();

    const std::vector<BenchSide> sides = {
        {"insert/C", insertC},
        {"insert/KS cached", [](benchmark::State& s) { insertKS(s, true); }},
        {"insert/KS uncached", [](benchmark::State& s) { insertKS(s, false); }},
        {"read all/C", readAllC},
        {"read all/KS", readAllKS},
        {"select by key/C", selectByKeyC},
        {"select by key/KS cached", [](benchmark::State& s) { selectByKeyKS(s, true); }},
        {"select by key/KS uncached", [](benchmark::State& s) { selectByKeyKS(s, false); }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    std::printf("\n%d rows: KSSqliteDatabase time / SQLite C API time, the C side preparing "
                "once (medians of %d rounds, ms)\n",
                gRows, rounds);
    const std::pair<const char*, const char*> pairs[] = {
        {"insert/KS cached", "insert/C"},
        {"insert/KS uncached", "insert/C"},
        {"read all/KS", "read all/C"},
        {"select by key/KS cached", "select by key/C"},
        {"select by key/KS uncached", "select by key/C"},
    };
    for (const auto& [ks, c] : pairs) {
        auto a = medians.find(ks), b = medians.find(c);
        if (a == medians.end() || b == medians.end() || !(b->second > 0))
            continue;
        std::printf("  %-26s %9.2f   %-16s %9.2f   ratio %.2fx\n", ks, a->second, c, b->second,
                    a->second / b->second);
    }
    std::filesystem::remove_all(folder());
    benchmark::Shutdown();
    return 0;
}
