// Data-table files arrive in packages and backups from other devices. The
// bytes are opened as a table file and every reader runs over it; the file
// must come out of the reading exactly as it went in. Then the table is
// changed (a row added, a field renamed and moved), which must not crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "store/datatable/TRDataTableDAO.h"

using namespace tervio::fuzz;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

Value textKey(const std::string& text) {
    return text.empty() ? Value() : Value(text);
}

void read(TRDataTableDAO& table) {
    auto names = table.fieldNames();
    table.dataCount();
    for (uint64_t index : {uint64_t(0), uint64_t(1), uint64_t(1000), UINT64_MAX})
        table.valuesAtIndex(index);
    table.valuesOfFieldNamesForCondition(std::nullopt, std::nullopt);
    table.valuesOfFieldNamesForID(std::nullopt, 1);
    if (names.empty())
        return;
    const std::string& first = names.front();
    const std::string& last = names.back();
    table.valuesOfFieldNamesForCondition(std::vector<std::string>{last},
                                         Dictionary{{first, Value("a")}});
    table.valuesOfFieldNamesForConditionOrders(
        std::nullopt, Dictionary{{last, Value(Array{Value("a"), Value()})}},
        Value(Array{Value(first), Value(Array{Value(last), Value(1)})}));
    table.valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        std::vector<std::string>{first}, std::nullopt, last, textKey);
    table.valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        std::nullopt, std::nullopt, first, nullptr);
    table.valuesOfFieldNamesForID(std::vector<std::string>{last, "?"}, 2);
}

void change(TRDataTableDAO& table) {
    auto names = table.fieldNames();
    TRDataTableDAO::RowValues row;
    for (const auto& name : names)
        row[name] = "v";
    table.addValues(row, nullptr);
    if (names.empty())
        return;
    table.renameFieldOfNameWithName(names.front(), "renamed", nullptr);
    table.moveFieldAtIndexToIndex(0, names.size() - 1, nullptr);
    table.moveFieldAtIndexToIndex(names.size() - 1, 0, nullptr);
    read(table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string folder = freshFolder();
    std::string path = folder + "/table.sqlite";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string before = readWholeFile(path);
    {
        auto table = TRDataTableDAO::initWithFilePath(path, nullptr);
        if (table)
            read(*table);
    }
    FUZZ_CHECK(readWholeFile(path) == before);
    {
        auto table = TRDataTableDAO::initWithFilePath(path, nullptr);
        if (table)
            change(*table);
    }
    removeTree(folder);
    return 0;
}
