/*
 * Shows the detail screen of a stored well whose field values cover a date, texts, a photo and a
 * file, scrolled so that those values are at the top. The well and its class are made once, in the
 * store that the detail pictures share, and both the viewing and the editing picture use them.
 * Before each drawing the public depth value is checked and added again if it is gone. If the
 * store is not the gallery's, an empty placemark that is not stored stands in for the well and the
 * depth step is skipped.
 */
#include "app/screens/TRScreenGalleryDetailProperties.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRScreenGalleryDetail.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"

using namespace platform;

namespace {

// A small landscape photo: sky over a green field.
std::string detailPropertiesGalleryJPEG() {
    // The buffer takes four bytes per pixel, 320 * 200 * 4 = 256000 in all, row by row from the
    // top.
    const uint32_t width = 320;
    const uint32_t height = 200;
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            size_t i = (size_t(y) * width + x) * 4;
            // The integer division tilts the horizon: it adds 0 at the left edge and 19 at x =
            // 319, so the sky ends at row 100 on the left and row 119 on the right. The shades
            // below stay within a byte, the largest being the fixed 230.
            bool sky = y < height / 2 + (x * 20 / width);
            rgba[i] = uint8_t(sky ? 120 + y / 2 : 70);
            rgba[i + 1] = uint8_t(sky ? 170 + y / 4 : 140 + x / 8);
            rgba[i + 2] = uint8_t(sky ? 230 : 60);
            rgba[i + 3] = 255;
        }
    auto bytes = KSImageCodecEncodeJPEG(KSImage(width, height, std::move(rgba)), {}, 0.85f, false);
    // A failed encoding gives an empty string, not an error.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The folder is reused and a file of the same name is overwritten. The stream is a temporary that
// closes at the end of its statement, so the file is closed before its path is returned.
std::string detailPropertiesGalleryWrite(const std::string& name, const std::string& bytes) {
    std::string folder = paths::join(paths::temporary(), "tervio-screens-detail-properties");
    std::filesystem::create_directories(folder);
    std::string path = paths::join(folder, name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Only in the store the gallery made for its detail pictures.
bool detailPropertiesGalleryStoreIsOurs() {
    // Called for its effect: making the placemark opens the gallery's store if none is open yet,
    // so it has to come before the shared store is looked up. No store, or a store without a
    // database, gives false.
    TRScreenGalleryDetail::placemarkItem();
    auto dao = TRUserDataDAO::sharedDAO();
    auto path = dao && dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
    return path && path->find("tervio-screens-") != std::string::npos;
}

// Defines a field of the class and returns its ID, or 0 if the insertion did not set one.
uint64_t detailPropertiesGalleryField(TRUserDataDAO& dao, const std::string& name,
                                      TRPropertyValueType type, uint64_t classID,
                                      const DTValue* defaultValue, KSError* e) {
    uint64_t id = 0;
    dao.insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
        name, TRItemPropertyTypeUserDefine, type, std::nullopt, defaultValue, classID, nullptr, &id,
        e);
    return id;
}

// A well of the class "Wells": an empty date of the class, the well's own
// owner, photo and plan, and a public depth of its own.
std::shared_ptr<TRItem> detailPropertiesGalleryWell() {
    static const auto* item = [] {
        auto well = std::make_shared<TRUserPlacemark>();
        // Returned without title, class or fields, and kept for the run like the full well.
        if (!detailPropertiesGalleryStoreIsOurs())
            return new std::shared_ptr<TRItem>(well);
        auto wells = std::make_shared<TRUserFeatureClass>();
        wells->setTitle(std::string("Wells"));
        wells->setPreferType(TRFeatureClassPreferTypePoint);
        well->setTitle(std::string("North well"));
        well->setRecordCoordinateRecordType(TRLocationCoordinate{47.3769, 8.5417},
                                            TRCoordinateTypeReal);
        // Both files are written before the update starts, because the block imports them by path.
        // They are made just for this, as the import is told to delete its sources.
        std::string photo = detailPropertiesGalleryWrite("well.jpg", detailPropertiesGalleryJPEG());
        std::string plan = detailPropertiesGalleryWrite(
            "Well plan.pdf", "%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n");
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            // The class goes in first, since the fields and the well all refer to its ID.
            if (!dao.addItemToParentOfID(wells, TRUserCategoryIDUserRoot, e))
                return false;
            // The returned ID is dropped because this field gets no value; it is the empty one in
            // the picture.
            detailPropertiesGalleryField(dao, "Inspected", TRPropertyValueTypeDate, wells->itemID(),
                                         nullptr, e);
            uint64_t owner = detailPropertiesGalleryField(dao, "Owner", TRPropertyValueTypeText,
                                                          wells->itemID(), nullptr, e);
            uint64_t picture = detailPropertiesGalleryField(dao, "Photo", TRPropertyValueTypePhoto,
                                                            wells->itemID(), nullptr, e);
            uint64_t document = detailPropertiesGalleryField(dao, "Plan", TRPropertyValueTypeFile,
                                                             wells->itemID(), nullptr, e);
            // Set before the well is added, so that the well is stored as a member of the class.
            well->setAssociatedClassID(wells->itemID());
            if (!dao.addItemToParentOfID(well, TRUserCategoryIDUserRoot, e))
                return false;
            DTValue ownerValue = DTValue::stringValueOf("Village of Au");
            uint64_t imageID = 0;
            uint64_t fileID = 0;
            // Text, photo and file are set in turn, and the first failure ends the chain and makes
            // the block return false.
            return dao.updatePropertyOfIDWithValueForItemOfID(owner, &ownerValue, well->itemID(),
                                                              e) &&
                   dao.updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                       photo, picture, well->itemID(), true, {}, &imageID, nullptr, e) &&
                   dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                       plan, document, well->itemID(), true, {}, &fileID, nullptr, e);
        });
        // The fields were inserted straight into the store, so the class object does not have them
        // from that. It is loaded from the store first and only then given to the shared manager.
        wells->getDetailDataFromUserDataDAO(*TRUserDataDAO::sharedDAO(), nullptr);
        TRUserFeatureClassManager::sharedManager().addFeatureClass(wells);
        return new std::shared_ptr<TRItem>(well); // lives for the whole run
    }();
    return *item;
}

// The well's public depth, put back when drawn: other pictures of the
// shared store remove the public definitions they do not list.
void detailPropertiesGalleryPublicDepth(const std::shared_ptr<TRItem>& well) {
    if (!well->isInDB() || !detailPropertiesGalleryStoreIsOurs())
        return;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        // Passing false asks for more than the private properties, so a public depth is found as
        // well. If it is there, the block ends without a change, which keeps repeated drawing from
        // adding it twice. A query without a result counts as an empty list.
        for (const auto& relation :
             dao.customPropertyRelationsForItemOfIDOnlyPrivate(well->itemID(), false)
                 .value_or(TRUserDataDAO::RelationList{}))
            if (relation && relation->property() && relation->property()->name() == "Depth (m)")
                return true;
        uint64_t depth = 0;
        DTValue value = DTValue::stringValueOf("42");
        // Adding the definition fills depth, which the second step needs to store the value 42 for
        // the well.
        return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                   "Depth (m)", TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, std::nullopt,
                   &depth, e) &&
               dao.updatePropertyOfIDWithValueForItemOfID(depth, &value, well->itemID(), e);
    });
}

void detailPropertiesGalleryShow(View& root, TestDriver& driver, bool editing) {
    TRDetailScreenBindAppParts();
    // Done before the screen is created, so that the screen finds the depth among the well's
    // values.
    detailPropertiesGalleryPublicDepth(detailPropertiesGalleryWell());
    auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        detailPropertiesGalleryWell(), editing ? TRDetailOpenModeEdit : TRDetailOpenModeView,
        nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    RunLoop::drainMain();
    driver.settle();
    // The field values at the top, under the bar's inset, with a little
    // of the rows above them.
    if (auto* table = screen->tableView();
        table && table->numberOfRowsInSection(TRDetailInfoSectionCustomProperties) > 0) {
        // Needs the settled layout from above. With a row at 900 and a top inset of 64, the offset
        // is 812, which puts the row 88 below the table's top edge, 24 under the inset. Without
        // any field rows the table is not scrolled.
        Rect first = table->rectForRowAtIndexPath(
            IndexPath::indexPathForRowInSection(0, TRDetailInfoSectionCustomProperties));
        table->setContentOffset({0, first.y - table->contentInset().top - 24});
    }
    // Photo previews come back on the main queue.
    RunLoop::drainMain();
    driver.settle();
}

} // namespace

namespace TRScreenGalleryDetailProperties {

void viewing(View& root, TestDriver& driver) {
    detailPropertiesGalleryShow(root, driver, false);
}

// Opens the screen in edit mode from the start, on the same stored well.
void editing(View& root, TestDriver& driver) {
    detailPropertiesGalleryShow(root, driver, true);
}

} // namespace TRScreenGalleryDetailProperties
