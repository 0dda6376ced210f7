#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "store/dao/StoreTestSupport.h"

namespace tervio::test {

// Items stored the way the add path stores them: the t_item row, then the
// class's own detail rows, inside the store's update runner.
class DetailRowsTest : public StoreTest {
protected:
    bool storeItem(const std::shared_ptr<TRItem>& item, uint64_t parentID = 1,
                   KSError* error = nullptr) {
        return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
                       item, parentID, 0, 1000, 1000, e) &&
                   item->insertDetailToUserDataDAO(dao, e);
        });
    }

    // A new item of the class with the id, filled from its detail rows.
    template <typename T> std::shared_ptr<T> readBack(uint64_t itemID, bool expectRead = true) {
        auto item = std::make_shared<T>();
        item->setItemID(itemID);
        KSError error;
        bool read = item->getDetailDataFromUserDataDAO(*dao(), &error);
        EXPECT_EQ(read, expectRead) << error.description();
        return item;
    }
};

} // namespace tervio::test
