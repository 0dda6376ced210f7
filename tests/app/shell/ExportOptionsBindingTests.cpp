/*
 * Sends one export request through the bound factory and checks the option screen that comes back.
 * The test starts with no factory and fresh settings, saves a placemark, binds the application's
 * parts and then calls the factory itself, as a share activity would. The factory, the settings
 * and the user data store are shared by the whole process, so the test clears them again at its
 * end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/shell/TROptionsBindings.h"
#include "io/export/TRExportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "options/export/TRExportOptionViewController.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "webshare/itemshare/TRItemShareScreens.h"

// The share sheet's activities reach the export option screen through the
// factory the application binds: with the request's items, name, folder
// and completion.
TEST(ExportOptionsBinding, TheShareSheetFactoryMakesTheOptionScreen) {
    // A factory bound earlier in the same process would make the unbound check below fail.
    TRSetExportOptionScreenFactory(nullptr);
    TRSettingsDAO::resetSharedDAOForTesting();
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    auto place = std::make_shared<TRUserPlacemark>();
    place->setTitle(std::string("Camp"));
    place->setRecordCoordinateRecordType(TRLocationCoordinate{46.9, 7.4}, TRCoordinateTypeReal);
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
    }));
    EXPECT_FALSE(TRExportOptionScreenFactoryBound());

    TROptionsBindAppParts();
    auto factory = TRExportOptionScreenFactoryBound();
    ASSERT_TRUE(factory);
    TRExportOptionScreenRequest request;
    request.items = {place};
    // The colon gives the file name check below something to find if it were kept.
    request.description = std::string("Camp: week 2");
    request.canExportFolder = false;
    request.directoryPath = tervio::test::testHome();
    request.messageFormat = "Exporting %@";
    bool called = false;
    // The lambda holds a reference to a local, so it must not run after the test returns.
    request.completion = [&](const std::optional<std::string>&, bool) { called = true; };
    auto screen = std::dynamic_pointer_cast<TRExportOptionViewController>(factory(request));
    ASSERT_TRUE(screen);
    // The description made a safe file name; without folders an archive is the default.
    EXPECT_EQ(screen->fileNameWithoutExtension().find(':'), std::string::npos);
    EXPECT_TRUE(KSDictionary::exportMakeArchive(screen->options()));
    EXPECT_FALSE(called);
    // Making the screen must leave the completion alone; going back is expected to call it before
    // this call returns, as no run loop is driven here.
    screen->onClickBackOperation();
    EXPECT_TRUE(called);

    TRSetExportOptionScreenFactory(nullptr);
    TRUserDataDAO::destorySharedDAO();
    TRSettingsDAO::resetSharedDAOForTesting();
}
