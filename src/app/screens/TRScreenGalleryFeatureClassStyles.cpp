/*
 * Opens the detail screen in edit mode on a point feature class with a set of base styles, then
 * scrolls until the last style row is at the bottom. The class is built once and kept for the run.
 * It is written only when the open store's path carries the gallery's mark; otherwise the same
 * object is shown from memory alone. The detail and style-editing parts are bound before the
 * screen is created.
 */
#include "app/screens/TRScreenGalleryFeatureClassStyles.h"

#include <memory>
#include <optional>
#include <string>

#include "app/screens/TRScreenGalleryDetail.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "app/shell/TRStyleEditingBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"

using platform::TestDriver;
using platform::Value;
using platform::View;

namespace {

// Written only into a store the gallery made (its path carries the mark).
bool featureClassStylesStoreIsOurs() {
    // False when there is no shared store, no open database or no path, so a missing store counts
    // as not ours.
    auto dao = TRUserDataDAO::sharedDAO();
    std::optional<std::string> path =
        dao && dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
    return path && path->find("tervio-screens-") != std::string::npos;
}

std::shared_ptr<TRUserFeatureClass> featureClassStylesItem() {
    static const auto* item = [] {
        // The detail pictures' store opens with their first item.
        TRScreenGalleryDetail::featureClassItem();
        auto pits = std::make_shared<TRUserFeatureClass>();
        pits->setTitle(std::string("Survey pits"));
        pits->setPreferType(TRFeatureClassPreferTypePoint);
        // A reference into the class, so the assignments below change its styles directly.
        auto& styles = pits->baseStyleValues();
        styles[TRFeatureStyleIDPlaceIconDisplay] = Value(true);
        styles[TRFeatureStyleIDPlaceIconColor] = Value(uint32_t(KSColorMake(214, 64, 32, 100)));
        styles[TRFeatureStyleIDPlaceLabelText] = Value(std::string());
        styles[TRFeatureStyleIDPlaceScale] = Value(1.5f);
        styles[TRFeatureStyleIDPlaceRotate] = Value(1.5708f);
        styles[TRFeatureStyleIDLineLabelColor] = Value(uint32_t(KSColorMake(20, 90, 200, 40)));
        styles[TRFeatureStyleIDShapeStrokeColor] = Value(uint32_t(KSColorNone));
        styles[TRFeatureStyleIDShapeStrokeMode] = Value(uint32_t(2));
        if (featureClassStylesStoreIsOurs())
            // The styles are written as the class's own update writes them.
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                // Adding comes first and the update runs only if it succeeded, because the update
                // works on a class that is already stored. Both share one update block.
                return dao.addItemToParentOfID(pits, TRUserCategoryIDUserRoot, e) &&
                       dao.updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                           pits, TRUserCategoryIDUserRoot, {}, nullptr, nullptr, {}, nullptr, e);
            });
        return new std::shared_ptr<TRUserFeatureClass>(pits); // lives for the whole run
    }();
    return *item;
}

} // namespace

namespace TRScreenGalleryFeatureClassStyles {

void editing(View& root, TestDriver& driver) {
    TRDetailScreenBindAppParts();
    TRStyleEditingBindAppParts();
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        featureClassStylesItem(), TRDetailOpenModeEdit, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    platform::RunLoop::drainMain();
    driver.settle();
    // The add row low in the middle brings the style rows above it into view.
    auto table = screen->tableView();
    // Rows count from 0, so with 9 rows the add row is row 8. A missing table or an empty section
    // both give -1, which skips the scroll.
    int64_t addRow = table ? table->numberOfRowsInSection(TRDetailInfoSectionStyles) - 1 : -1;
    if (addRow >= 0)
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            {TRDetailInfoSectionStyles, addRow}, platform::TableViewScrollPosition::Bottom, false);
    // Settles once more, so the picture is taken after the scroll has been laid out.
    driver.settle();
}

} // namespace TRScreenGalleryFeatureClassStyles
