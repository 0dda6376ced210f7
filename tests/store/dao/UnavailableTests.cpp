#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "foundation/values/DTValue.h"
#include "model/store/TRItemStore.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOErrors.h"

namespace {

// One operation of a family that is not in this build yet: it runs the
// operation with the given error out-parameter and answers whether the
// result was the documented failure value.
struct UnavailableCase {
    const char* family;
    std::function<bool(TRUserDataDAO& dao, KSError* error)> answersFailure;
    // Whether the operation takes an error out-parameter at all.
    bool takesError = true;
};

const UnavailableCase kCases[] = {
    {"data-model upgrade",
     [](TRUserDataDAO& dao, KSError* error) {
         return !dao.versionUpdateWithTransactionForImportOnProgressAlertBlock(false, {}, {},
                                                                               error);
     }},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UnavailableCase& c, std::ostream* os) {
    *os << c.family;
}

class UnavailableTest : public ::testing::TestWithParam<UnavailableCase> {
protected:
    // The stubs touch no connection, so a store that opened no file does.
    std::shared_ptr<TRUserDataDAO> dao_ = std::make_shared<TRUserDataDAO>();
};

TEST_P(UnavailableTest, AnswersFailureValueWithNotAvailableError) {
    const UnavailableCase& c = GetParam();
    KSError error;
    EXPECT_TRUE(c.answersFailure(*dao_, &error)) << c.family;
    if (c.takesError) {
        ASSERT_TRUE(error) << c.family;
        EXPECT_EQ(error.domain(), "TRErrorDomainNotAvailable");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.localizedDescription(), "not available");
    } else {
        EXPECT_FALSE(error) << c.family;
    }
}

TEST_P(UnavailableTest, AcceptsNoErrorOutParameter) {
    const UnavailableCase& c = GetParam();
    EXPECT_TRUE(c.answersFailure(*dao_, nullptr)) << c.family;
}

INSTANTIATE_TEST_SUITE_P(Families, UnavailableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UnavailableCase>& info) {
                             std::string name;
                             for (const char* p = info.param.family; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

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
