#include <gtest/gtest.h>

#include <memory>

#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

namespace {

// The helper replaces whatever the out-parameter held and answers the
// Boolean failure value.
TEST(NotAvailableErrorTest, HelperFillsAndAnswersNo) {
    KSError error = KSError("Other", 9);
    EXPECT_FALSE(TRSetNotAvailableError(&error));
    EXPECT_EQ(error, TRNotAvailableError());
    EXPECT_FALSE(TRSetNotAvailableError(nullptr));
}

// The flag that keeps the GUIDs inserted items bring is a plain setter, not
// a missing feature.
TEST(NotAvailableErrorTest, DisablingGeneratedGUIDsIsAvailable) {
    auto dao = std::make_shared<TRUserDataDAO>();
    dao->disableCreateGUIDByItemID();
    EXPECT_EQ(dao->itemGUIDFromID(10005), "");
}

} // namespace
