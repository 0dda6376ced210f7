#pragma once

#include <memory>
#include <mutex>

#include "model/item/TRUserNonMapItem.h"
#include "store/datatable/TRDataTableDAO.h"

// An attached SQLite table: the item forwards to the access object of its
// table file and answers nothing (nil, 0, NO) until a file is set.
class TRUserDataTableItem : public TRUserNonMapItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // A new table on an empty file in place of any previous one; NO (and no
    // table) when it cannot be made.
    bool initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(
        const std::string& path, const std::vector<std::string>& fieldNames, KSError* error);
    // Drops the previous table and opens the file's; NO when it cannot.
    bool initializeDatabaseFromFileAtPath(const std::string& path, KSError* error);
    std::shared_ptr<TRDataTableDAO> dataTableDAO() const;

    std::vector<std::string> fieldNames() const;
    uint64_t dataCount() const;
    bool addValues(const TRDataTableDAO::RowValues& values, KSError* error);
    bool addValuesByBlock(const TRDataTableDAO::AddValuesBlock& block, KSError* error);
    std::vector<std::string> valuesAtIndex(uint64_t index);
    std::shared_ptr<TRDataTableDAO::Rows>
    valuesOfFieldNamesForCondition(const TRDataTableDAO::FieldNames& fieldNames,
                                   const TRDataTableDAO::Conditions& conditions);
    std::shared_ptr<TRDataTableDAO::Rows>
    valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
        const TRDataTableDAO::FieldNames& fieldNames, const TRDataTableDAO::Conditions& conditions,
        const std::string& sortFieldName, const TRDataTableDAO::SortKeyBlock& keyBlock);
    std::vector<std::string> valuesOfFieldNamesForID(const TRDataTableDAO::FieldNames& fieldNames,
                                                     int64_t rowID);
    bool renameFieldOfNameWithName(const std::string& oldName, const std::string& newName,
                                   KSError* error);
    bool moveFieldAtIndexToIndex(uint64_t fromIndex, uint64_t toIndex, KSError* error);

    std::shared_ptr<KSImage> defaultIconImageForList() const override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<TRDataTableDAO> dao_;
};
