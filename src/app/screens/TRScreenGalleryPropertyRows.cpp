/*
 * Draws two pictures of custom-property rows: a detail screen in edit mode with one row's
 * accessory menu open, and three file cells placed straight on the root view. The menu picture
 * needs stored rows, so a placemark, its feature class and two fields are written to the user
 * database once and kept for the whole run. That write happens only when the database path carries
 * the gallery's folder mark; otherwise the placemark stays bare. The file cells are built from
 * in-memory items and small files written to a temporary folder.
 */
#include "app/screens/TRScreenGalleryPropertyRows.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/screens/TRScreenGalleryDetail.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/cells/TRFilePropertyRelationCell.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/Label.h"
#include "ui/TableView.h"

using namespace platform;

namespace {

// True only when a shared DAO, its database and a path all exist and the path contains the
// gallery's folder mark. Anything missing counts as false, which keeps the caller from writing.
bool propertyRowsGalleryStoreIsOurs() {
    TRScreenGalleryDetail::placemarkItem();
    auto dao = TRUserDataDAO::sharedDAO();
    auto path = dao && dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
    return path && path->find("tervio-screens-") != std::string::npos;
}

// A hydrant of the class "Hydrants", painted yellow where the class says
// red, with a note of its own class field left empty.
std::shared_ptr<TRItem> propertyRowsGalleryHydrant() {
    // The lambda runs on the first call only, so later calls get the same placemark and nothing is
    // inserted twice. An early bare result is kept for the run as well.
    static const auto* item = [] {
        auto hydrant = std::make_shared<TRUserPlacemark>();
        if (!propertyRowsGalleryStoreIsOurs())
            return new std::shared_ptr<TRItem>(hydrant);
        auto hydrants = std::make_shared<TRUserFeatureClass>();
        hydrants->setTitle(std::string("Hydrants"));
        hydrants->setPreferType(TRFeatureClassPreferTypePoint);
        hydrant->setTitle(std::string("Hydrant 12"));
        hydrant->setRecordCoordinateRecordType(TRLocationCoordinate{48.137, 11.575},
                                               TRCoordinateTypeReal);
        // The order matters, as later steps use IDs from earlier ones: the class, its two
        // properties, the placemark, then the placemark's value for Colour. The first failing call
        // returns false and skips the rest.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            if (!dao.addItemToParentOfID(hydrants, TRUserCategoryIDUserRoot, e))
                return false;
            DTValue red = DTValue::stringValueOf("red");
            uint64_t colour = 0;
            uint64_t note = 0;
            if (!dao.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    "Colour", TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, std::nullopt,
                    &red, hydrants->itemID(), nullptr, &colour, e) ||
                !dao.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    "Note", TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, std::nullopt,
                    nullptr, hydrants->itemID(), nullptr, &note, e))
                return false;
            // Set before the placemark is added, so the link to the class is already on the object
            // when the DAO receives it.
            hydrant->setAssociatedClassID(hydrants->itemID());
            if (!dao.addItemToParentOfID(hydrant, TRUserCategoryIDUserRoot, e))
                return false;
            DTValue yellow = DTValue::stringValueOf("yellow");
            return dao.updatePropertyOfIDWithValueForItemOfID(colour, &yellow, hydrant->itemID(),
                                                              e);
        });
        // The properties were inserted by class ID, not through this object, so its details are
        // read back before the manager gets it.
        hydrants->getDetailDataFromUserDataDAO(*TRUserDataDAO::sharedDAO(), nullptr);
        TRUserFeatureClassManager::sharedManager().addFeatureClass(hydrants);
        return new std::shared_ptr<TRItem>(hydrant); // lives for the whole run
    }();
    return *item;
}

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before the path is returned. An existing file of that name is overwritten.
std::string propertyRowsGalleryFile(const std::string& name, const std::string& bytes) {
    std::string folder = paths::join(paths::temporary(), "tervio-screens-property-rows");
    std::filesystem::create_directories(folder);
    std::string path = paths::join(folder, name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

namespace TRScreenGalleryPropertyRows {

void accessoryMenu(View& root, TestDriver& driver) {
    TRDetailScreenBindAppParts();
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        propertyRowsGalleryHydrant(), TRDetailOpenModeEdit, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    RunLoop::drainMain();
    driver.settle();
    auto* table = screen->tableView();
    // Without a table or custom properties there is no row to open a menu on, and the picture
    // stays as the plain screen.
    if (!table || !screen->customProperties() || screen->customProperties()->empty())
        return;
    IndexPath first = IndexPath::indexPathForRowInSection(0, TRDetailInfoSectionCustomProperties);
    // The cell is fetched only after an unanimated scroll and a settled layout. A null cell, or
    // one of another type, ends the picture without a menu.
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(first, TableViewScrollPosition::Middle,
                                                          false);
    driver.settle();
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(table->cellForRowAtIndexPath(first));
    if (!cell)
        return;
    screen->cellDidTapAccessory(*cell);
    // The menu's appearance runs to its end, so no animation record keeps
    // the menu alive after the picture.
    driver.advance(1.0);
    driver.settle();
}

void fileCells(View& root, TestDriver& driver) {
    root.setBackgroundColor(Color{0.94, 0.94, 0.96, 1});
    struct Row {
        const char* name;
        const char* file;
        uint64_t featureClassID;
    };
    const Row rows[] = {
        {"Plan", "Site plan.pdf", 0},
        {"Inspection report", "Inspection report of the northern well, spring.txt", 4},
        {"Sheet", nullptr, 0},
    };
    // Cells are 44 high on a step of 45, with tops at 100, 145 and 190, so a one-point line of the
    // root's colour shows between them.
    double y = 100;
    for (const Row& r : rows) {
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
            1, TRItemPropertyTypeUserDefine, TRPropertyValueTypeFile, r.name, r.featureClassID);
        auto relation = TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr);
        std::shared_ptr<TRDocumentItem> document;
        if (r.file)
            document = TRDocumentItem::itemWithFileURL(
                KSURL::fileURLWithPath(propertyRowsGalleryFile(r.file, "file\n")));
        auto cell = std::make_shared<TRFilePropertyRelationCell>("file", nullptr);
        cell->setFrame(Rect{0, y, root.bounds().width, 44});
        cell->setBackgroundColor(Color::whiteColor());
        root.addSubview(cell);
        cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
            relation, document, true, false);
        y += 45;
    }
    // The metadata comes back on the main queue.
    for (int i = 0; i < 20; ++i) {
        // The condition never comes true, so each pass ends only at its 0.02 limit: 20 passes wait
        // about 0.4 seconds in all, with a settle after each for whatever has arrived.
        RunLoop::runMainUntil([] { return false; }, 0.02);
        driver.settle();
    }
}

} // namespace TRScreenGalleryPropertyRows
