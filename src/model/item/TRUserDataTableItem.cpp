/*
 * Puts one replaceable table access object behind an item. The two initialisers build the object
 * and store it in dao_ under the mutex; the other table calls take their own shared pointer
 * through dataTableDAO() and work on it with the mutex released. A swap during such a call
 * therefore leaves it on the old table, which the pointer keeps alive. Without a table, reads give
 * an empty, zero or null result and changes give false.
 */
#include "model/item/TRUserDataTableItem.h"

#include "model/item/TRBundleImages.h"

const TRItemClass& TRUserDataTableItem::classObject() {
    static const TRItemClass cls{"TRUserDataTableItem", &TRUserNonMapItem::classObject(),
                                 &TRItemClassMake<TRUserDataTableItem>};
    return cls;
}

bool TRUserDataTableItem::initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(
    const std::string& path, const std::vector<std::string>& fieldNames, KSError* error) {
    // The new table is made before the lock is taken, so readers are not held up and see the
    // previous table until the swap. A failed attempt stores null, so the item loses its previous
    // table then too.
    std::shared_ptr<TRDataTableDAO> dao =
        TRDataTableDAO::initWithEmptyFilePathAndFieldNames(path, fieldNames, error);
    std::lock_guard<std::mutex> lock(mutex_);
    dao_ = dao;
    return dao != nullptr;
}

bool TRUserDataTableItem::initializeDatabaseFromFileAtPath(const std::string& path,
                                                           KSError* error) {
    {
        // Lets go of the old table before the file is opened, unlike the method above. Until the
        // second lock below, callers find no table, though a call already running may still hold
        // the old one.
        std::lock_guard<std::mutex> lock(mutex_);
        dao_.reset();
    }
    std::shared_ptr<TRDataTableDAO> dao = TRDataTableDAO::initWithFilePath(path, error);
    std::lock_guard<std::mutex> lock(mutex_);
    dao_ = dao;
    return dao != nullptr;
}

std::shared_ptr<TRDataTableDAO> TRUserDataTableItem::dataTableDAO() const {
    // Guards the pointer only, not the work done through it. std::mutex is not recursive, so this
    // must not be called while mutex_ is held.
    std::lock_guard<std::mutex> lock(mutex_);
    return dao_;
}

std::vector<std::string> TRUserDataTableItem::fieldNames() const {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    return dao ? dao->fieldNames() : std::vector<std::string>{};
}

uint64_t TRUserDataTableItem::dataCount() const {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    return dao ? dao->dataCount() : 0;
}

bool TRUserDataTableItem::addValues(const TRDataTableDAO::RowValues& values, KSError* error) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    // Without a table the result is false and error is left as it was, so callers must go by the
    // result.
    return dao && dao->addValues(values, error);
}

bool TRUserDataTableItem::addValuesByBlock(const TRDataTableDAO::AddValuesBlock& block,
                                           KSError* error) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    // The block does not run without a table. mutex_ is free while it runs, so calling
    // dataTableDAO() from inside it does not lock the mutex twice.
    return dao && dao->addValuesByBlock(block, error);
}

std::vector<std::string> TRUserDataTableItem::valuesAtIndex(uint64_t index) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    return dao ? dao->valuesAtIndex(index) : std::vector<std::string>{};
}

std::shared_ptr<TRDataTableDAO::Rows>
TRUserDataTableItem::valuesOfFieldNamesForCondition(const TRDataTableDAO::FieldNames& fieldNames,
                                                    const TRDataTableDAO::Conditions& conditions) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    // Null when no table is set, so callers must test the pointer before reading rows.
    return dao ? dao->valuesOfFieldNamesForCondition(fieldNames, conditions) : nullptr;
}

std::shared_ptr<TRDataTableDAO::Rows>
TRUserDataTableItem::valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
    const TRDataTableDAO::FieldNames& fieldNames, const TRDataTableDAO::Conditions& conditions,
    const std::string& sortFieldName, const TRDataTableDAO::SortKeyBlock& keyBlock) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    return dao ? dao->valuesOfFieldNamesForConditionSortedByFieldOfNameUsingComparingBlock(
                     fieldNames, conditions, sortFieldName, keyBlock)
               : nullptr;
}

std::vector<std::string>
TRUserDataTableItem::valuesOfFieldNamesForID(const TRDataTableDAO::FieldNames& fieldNames,
                                             int64_t rowID) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    return dao ? dao->valuesOfFieldNamesForID(fieldNames, rowID) : std::vector<std::string>{};
}

bool TRUserDataTableItem::renameFieldOfNameWithName(const std::string& oldName,
                                                    const std::string& newName, KSError* error) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    return dao && dao->renameFieldOfNameWithName(oldName, newName, error);
}

bool TRUserDataTableItem::moveFieldAtIndexToIndex(uint64_t fromIndex, uint64_t toIndex,
                                                  KSError* error) {
    std::shared_ptr<TRDataTableDAO> dao = dataTableDAO();
    return dao && dao->moveFieldAtIndexToIndex(fromIndex, toIndex, error);
}

std::shared_ptr<KSImage> TRUserDataTableItem::defaultIconImageForList() const {
    return TRBundleImageNamed("icon_table_item");
}
