#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"

namespace tervio::test {

// The shared store with the error log installed, a user category to save
// into and the rows read back through python3's sqlite3.
class SaveMapTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        KSSetupApplicationErrorLog(std::string("errors.log"));
        category_ = addCategory("Saved");
    }
    void TearDown() override {
        KSFileLog::setApplicationErrorLog(nullptr);
        StoreTest::TearDown();
    }

    uint64_t addCategory(const std::string& title) {
        auto category = std::make_shared<TRUserCategory>();
        category->setTitle(title);
        store(category, TRUserCategoryIDUserRoot);
        return category->itemID();
    }
    // Adds the item as the store's own callers do; answers its id.
    uint64_t store(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        })) << error.description();
        return item->itemID();
    }
    // The item as a fresh read of the store gives it.
    std::shared_ptr<TRItem> reread(uint64_t itemID) {
        std::shared_ptr<TRItem> item;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { item = dao.itemOfIDWithDetail(itemID, true, nullptr); });
        return item;
    }

    // What python3's sqlite3 prints for one row of the query (None for NULL).
    std::string row(const std::string& sql) {
        return pythonOverStore("print(sqlite3.connect(path).execute(\"" + sql + "\").fetchone())");
    }
    // The place's time; 0 for none.
    double placeTime(uint64_t itemID) {
        auto rs = db()->executeQuery("SELECT time FROM t_place WHERE item_id = ?", itemID);
        double time = 0;
        if (rs && rs->next())
            time = rs->doubleForColumnIndexDefaultValue(0, 0);
        if (rs)
            rs->close();
        return time;
    }
    uint64_t itemRowCount() { return countOf("SELECT COUNT(*) FROM t_item"); }
    uint64_t itemSequence() { return countOf("SELECT sequence FROM t_sequence WHERE id = 1"); }

    std::string errorLog() const {
        auto content = KSApplicationErrorLogContent();
        return content ? std::string(content->begin(), content->end()) : std::string();
    }
    bool logged(const std::string& text) const {
        return errorLog().find(text) != std::string::npos;
    }

    uint64_t category_ = 0;
};

inline std::string localizedText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// A list of the points (latitude, longitude) without altitudes or times.
inline std::shared_ptr<TRCoordinateList> pointList(std::vector<TRLocationCoordinate> points,
                                                   uint8_t geometryType) {
    return std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal, geometryType,
                                              uint32_t(points.size()));
}

} // namespace tervio::test
