/*
 * Asks the seam for an import option screen twice, before and after the application binds its
 * maker. The first call must give null, the second a screen that carries the category, options and
 * remove-file flag passed in. The maker is shared by the whole process, so the test empties it at
 * both ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/shell/TROptionsBindings.h"
#include "browser/screen/TRImportOptionScreenSeam.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "options/import/TRImportOptionViewController.h"
#include "support/TestHome.h"

// The screens below the option screen reach it through the seam once the
// application has bound it: with the given options and folder, and the
// caller's completion.
TEST(ImportOptionsBinding, TheSeamMakesTheOptionScreen) {
    TRSetImportOptionScreenMaker({});
    const std::string path =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/in/photo.kml",
                                             "<kml xmlns=\"http://www.opengis.net/kml/2.2\"/>");
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
    ASSERT_TRUE(item);
    // An unbound seam answers null, so its callers have to check the result.
    EXPECT_EQ(TRMakeImportOptionScreen(item, 1, std::nullopt, false, nullptr), nullptr);

    TROptionsBindAppParts();
    platform::Dictionary options;
    KSDictionary::setVisibility(options, 0);
    bool called = false;
    auto made = TRMakeImportOptionScreen(
        item, 42, options, true,
        [&](uint64_t, const platform::Dictionary&, bool) { called = true; });
    auto screen = std::dynamic_pointer_cast<TRImportOptionViewController>(made);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->categoryID(), 42u);
    EXPECT_TRUE(screen->enableSetRemoveFile());
    EXPECT_EQ(KSDictionary::visibility(screen->options()), 0);
    // The call names no parser; the screen picks one itself, here for photo.kml with a bare kml
    // root.
    EXPECT_EQ(screen->importorClass()->name, "TRKMLParser");
    // Making the screen must not yet answer the caller.
    EXPECT_FALSE(called);
    TRSetImportOptionScreenMaker({});
}
