#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/collections/KSOrderedDictionary.h"
#include "platform/KSError.h"
#include "platform/Value.h"

class KSSqliteDatabase;
class KSSqliteResultSet;

// The rows of a data table in a SQLite file of their own. Every value is
// text; fields are addressed by name and "t_field" maps each name to a
// column of "t_field_data" that never changes once made, so renaming or
// moving a field touches only "t_field". One connection per table; callers
// use a table from one thread at a time.
class TRDataTableDAO {
public:
    // Field name -> text of one row to add.
    using RowValues = std::map<std::string, std::string>;
    // Adds one row; true when it was inserted.
    using AddRowBlock = std::function<bool(const RowValues& values)>;
    // Adds rows through the add-row callback; true commits them.
    using AddValuesBlock = std::function<bool(const AddRowBlock& addRow, KSError* error)>;
    // The sort key of a row's value; a null value is a missing key.
    using SortKeyBlock = std::function<platform::Value(const std::string& value)>;
    // Row id -> the row's texts in the order of the asked fields.
    using Rows = KSMutableOrderedDictionary<int64_t, std::vector<std::string>>;
    using FieldNames = std::optional<std::vector<std::string>>;
    using Conditions = std::optional<platform::Dictionary>;

    // A table made in an existing empty file with the fields in this order;
    // nothing without field names, when the file cannot be opened (logged)
    // or when a field cannot be stored (the error is filled).
    static std::shared_ptr<TRDataTableDAO>
    initWithEmptyFilePathAndFieldNames(const std::string& path,
                                       const std::vector<std::string>& fieldNames, KSError* error);
    // The table of an existing file; nothing when it cannot be opened or
    // holds views or triggers, which no table file of ours has.
    static std::shared_ptr<TRDataTableDAO> initWithFilePath(const std::string& path,
                                                            KSError* error);

    ~TRDataTableDAO();
    TRDataTableDAO(const TRDataTableDAO&) = delete;
    TRDataTableDAO& operator=(const TRDataTableDAO&) = delete;

    std::vector<std::string> fieldNames() const;
    uint64_t dataCount() const { return dataCount_; }

    // Adding rows, all in one transaction; names that are no field are
    // skipped. NO (rolled back) when the callback answers NO.
    bool addValues(const RowValues& values, KSError* error);
    bool addValuesByBlock(const AddValuesBlock& block, KSError* error);

    // The texts of the row at a 0-based position in id order, in field
    // order; empty when there is no such row.
    std::vector<std::string> valuesAtIndex(uint64_t index);

    // Rows matching the conditions (field name -> text, array of texts for
    // a choice, null for a missing value), by id. No field names asks for
    // every field. Nothing when a condition names no field.
    std::shared_ptr<Rows> valuesOfFieldNamesForCondition(const FieldNames& fieldNames,
                                                         const Conditions& conditions);
    // The same in an order: nothing (id), a field name, a pair [field name,
    // number] as the store's order builder reads it, or an array of those.
    // A name that is no field orders by id.
    std::shared_ptr<Rows> valuesOfFieldNamesForConditionOrders(const FieldNames& fieldNames,
                                                               const Conditions& conditions,
                                                               const platform::Value& orders);
    // Sorted by one field: by id when the name is empty, by the field's
    // text without a callback, else by the keys the callback makes of the
    // field's values (texts naturally and locale-aware, numbers by value,
    // numbers before texts; rows without a key last).
    std::shared_ptr<Rows> valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        const FieldNames& fieldNames, const Conditions& conditions,
        const std::string& sortFieldName, const SortKeyBlock& keyBlock);

    // One row's texts for the asked fields (every field when none); empty
    // texts when there is no such row.
    std::vector<std::string> valuesOfFieldNamesForID(const FieldNames& fieldNames, int64_t rowID);

    // NO without error when the old name is no field or the new name is
    // another field's name.
    bool renameFieldOfNameWithName(const std::string& oldName, const std::string& newName,
                                   KSError* error);
    // Moves a field between 0-based positions (the target counted after the
    // field is taken out); NO for a position that is no field.
    bool moveFieldAtIndexToIndex(uint64_t fromIndex, uint64_t toIndex, KSError* error);

private:
    explicit TRDataTableDAO(std::shared_ptr<KSSqliteDatabase> db);
    static std::shared_ptr<KSSqliteDatabase> openDatabase(const std::string& path);
    bool createTables(const std::vector<std::string>& fieldNames, KSError* error);
    bool holdsOnlyTables();
    void readFields();
    std::optional<std::string> columnOfField(const std::string& fieldName) const;
    bool addRow(const RowValues& values, uint64_t& added);
    std::optional<platform::Dictionary> conditionsOfColumns(const Conditions& conditions) const;
    platform::Value orderOfColumns(const platform::Value& orders) const;
    std::optional<platform::Value> orderTermOfColumns(const platform::Value& order) const;
    std::vector<std::string> askedNames(const FieldNames& fieldNames) const;
    bool coversEveryField(const std::vector<std::string>& names) const;
    std::shared_ptr<Rows> rowsOfQuery(const std::shared_ptr<KSSqliteResultSet>& rs,
                                      const std::vector<std::string>& names) const;
    void fillRowValues(const std::shared_ptr<KSSqliteResultSet>& rs,
                       const std::vector<std::string>& names, std::vector<std::string>& values,
                       int64_t* rowID) const;
    bool updateOrderIndexes(int64_t o1, int64_t o2, KSError* error);

    std::shared_ptr<KSSqliteDatabase> db_;
    // Field name -> column name, in field order.
    KSMutableOrderedDictionary<std::string, std::string> fieldNameAndColumnNameDict_;
    uint64_t dataCount_ = 0;
};
