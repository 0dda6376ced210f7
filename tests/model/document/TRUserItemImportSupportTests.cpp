/*
 * Checks how import errors are built from codes and how an importer behaves when it leaves the
 * optional detail query to its base class. Errors are compared with the texts in the main bundle,
 * so the string table must be available when the tests run. A minimal importer stands in for a
 * real reader and fails on request with one of those errors.
 */
#include <string>

#include <gtest/gtest.h>

#include "model/document/TRUserItemImportSupport.h"
#include "platform/Bundle.h"

namespace {

TEST(TRUserItemImportError, CodesAndTexts) {
    struct Case {
        int64_t code;
        const char* key; // nullptr: no description
    };
    const Case cases[] = {
        {0, "Import_Error_Unknown"}, {1, nullptr},
        {2, "Import_Error_Connect"}, {3, "Import_Error_Parse"},
        {4, "Import_Error_Content"}, {5, nullptr},
    };
    for (const auto& c : cases) {
        KSError error = TRUserItemImportError::errorWithCode(c.code);
        // Even code 0 must make an error that tests true, so being set does not depend on the
        // code.
        EXPECT_TRUE(error) << c.code;
        EXPECT_EQ(error.domain(), "TRErrorDomainUserItemImport");
        EXPECT_EQ(error.code(), c.code);
        // The info is dereferenced below, so the test stops here if it is absent.
        ASSERT_TRUE(error.userInfo()) << c.code;
        EXPECT_FALSE(error.localizedFailureReason()) << c.code;
        const auto& info = *error.userInfo();
        // Codes 1 and 5 still carry an info dictionary; just the description entry is left out.
        if (!c.key) {
            EXPECT_EQ(info.count(KSLocalizedDescriptionKey), 0u) << c.code;
            continue;
        }
        ASSERT_EQ(info.count(KSLocalizedDescriptionKey), 1u) << c.code;
        std::string text = info.at(KSLocalizedDescriptionKey).string();
        // The string table has a text for the key.
        EXPECT_NE(text, c.key);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text, platform::Bundle::main()->localizedStringForKeyValueTable(c.key, "?"));
    }
}

// A reader that knows nothing of layers answers none for them.
class PlainFileImporter : public TRUserItemImportFromFileSupport {
public:
    bool isSupportedProgress() const override { return false; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t, const platform::Dictionary&, bool, const KSProgressBlock&, platform::Dictionary*,
        const KSQuitFlag*, KSError* error) override {
        // Failure is told twice, by the false result and by the error, and the caller below relies
        // on both.
        KSSetError(error, TRUserItemImportError::errorWithCode(4));
        return false;
    }
    std::optional<platform::Dictionary> fileMetadatas(KSError*) override {
        return platform::Dictionary{};
    }
};

TEST(TRUserItemImportSupport, DetailInfosAreOptional) {
    PlainFileImporter importer;
    KSError error;
    // The importer does not override this query, so the base answer is tested: no infos, and no
    // error either.
    EXPECT_FALSE(importer.fileDetailInfosWithOptions({}, &error));
    EXPECT_FALSE(error);
    KSQuitFlag quit{false};
    EXPECT_FALSE(importer.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        1, {}, true, nullptr, nullptr, &quit, &error));
    EXPECT_EQ(error.code(), 4);
}

} // namespace
