/*
 * Shows the property chooser, and the property definition screen for a new property, for a stored
 * one in view mode and for one with options. The pictures first settle which store is in use,
 * because definitions are looked up there by name and type, then build a controller and hand it to
 * one shared show step. Whether the store may be written to is decided once per run. If it may
 * not, definitions stay in memory and the screens are shown all the same.
 */
#include "app/screens/TRScreenGalleryPropertyScreens.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "detail/properties/TRInputPropertyViewController.h"
#include "detail/properties/TRPropertyDetailViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"

using namespace platform;

namespace {

// Stores the gallery makes itself live in temporary folders named so.
constexpr const char* kPropertyGalleryStoreMark = "tervio-screens-";
// Contains the mark above, so a store whose path carries this prefix also passes the path test.
constexpr const char* kPropertyGalleryStorePrefix = "tervio-screens-properties-";

// The pictures' definitions live in a store the gallery made in a fresh
// temporary home, never in a person's own; a store the gallery's other
// pictures made is shared.
bool propertyGalleryStoreIsOurs() {
    // Decided on the first call and kept, a failure included. A shared DAO that already exists is
    // never replaced: its path either carries the mark or the answer is false.
    static bool ours = [] {
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kPropertyGalleryStoreMark) != std::string::npos;
        }
        // A local of the lambda, so it is still alive while the store is built and ends once the
        // result is known.
        TRScreenGalleryTemporaryHome home(kPropertyGalleryStorePrefix);
        if (!home.ready())
            return false;
        // As the detail pictures do, so that they can share this store.
        TRMapRegisterTiledMapItemClasses();
        return TRUserDataDAO::buildSharedDAO(nullptr);
    }();
    return ours;
}

// The stored public definition of that name and type, added once.
std::shared_ptr<TRPropertyItem>
propertyGalleryDefinition(const std::string& name, TRPropertyValueType valueType,
                          std::optional<std::vector<std::string>> options = std::nullopt) {
    // The object is filled in before the store is checked, so a caller gets a usable name, type
    // and options even when nothing may be stored.
    auto property = TRPropertyItem::defaultPropertyWithName(name);
    property->setValueType(valueType);
    property->setOptionalValues(options);
    if (!propertyGalleryStoreIsOurs())
        return property;
    uint64_t propertyID = 0;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        propertyID = dao.propertyIDOfNameTypeValueTypeFeatureClassID(
            name, TRItemPropertyTypeUserDefine, valueType, 0);
    });
    // Zero means the lookup found nothing. Options are written only on this first add; for a
    // definition already stored, only the returned object carries the options passed in.
    if (propertyID == 0)
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                name, TRItemPropertyTypeUserDefine, valueType, options, &propertyID, e);
        });
    property->setPropertyID(propertyID);
    return property;
}

// Work the screen has queued on the main queue runs first, so the settle that follows takes in its
// results.
void propertyGalleryShow(View& root, TestDriver& driver,
                         const std::shared_ptr<TRBasicViewController>& screen) {
    TRScreenGallerySetup::showScreen(root, driver, screen);
    RunLoop::drainMain();
    driver.settle();
}

} // namespace

namespace TRScreenGalleryPropertyScreens {

void chooser(View& root, TestDriver& driver) {
    // Four of the five calls are made only for the rows they store. Colour's ID is kept because it
    // goes into the excluded set.
    propertyGalleryDefinition("Depth", TRPropertyValueTypeNumber);
    auto colour = propertyGalleryDefinition("Colour", TRPropertyValueTypeText);
    propertyGalleryDefinition("Inspected", TRPropertyValueTypeBool);
    propertyGalleryDefinition("Survey date", TRPropertyValueTypeDate);
    propertyGalleryDefinition("Site photo", TRPropertyValueTypePhoto);
    auto screen = TRInputPropertyViewController::
        controllerWithExcludedPropertyIDsCompletionBlockPropertyDidEditBlockPropertyDidDeleteBlock(
            platform::IndexSet{colour->propertyID()}, nullptr, nullptr, nullptr);
    propertyGalleryShow(root, driver, screen);
}

void definitionNew(View& root, TestDriver& driver) {
    // Called for its effect, the result being dropped: the store is set up before the controller
    // is made. The null property asks for a new definition.
    propertyGalleryStoreIsOurs();
    auto screen =
        TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(nullptr, nullptr);
    propertyGalleryShow(root, driver, screen);
}

void definitionView(View& root, TestDriver& driver) {
    auto property = propertyGalleryDefinition("Condition", TRPropertyValueTypeText,
                                              std::vector<std::string>{"Good", "Fair", "Poor"});
    auto screen =
        TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(property, nullptr);
    // Set before the screen is shown. The options picture leaves this call out and so keeps the
    // controller's initial mode.
    screen->setViewModeWithEditable(true);
    propertyGalleryShow(root, driver, screen);
}

void definitionOptions(View& root, TestDriver& driver) {
    auto property = propertyGalleryDefinition("Tree species", TRPropertyValueTypeText,
                                              std::vector<std::string>{"Oak", "Ash", "Beech"});
    auto screen =
        TRPropertyDetailViewController::viewControllerWithPublicPropertyDelegate(property, nullptr);
    propertyGalleryShow(root, driver, screen);
}

} // namespace TRScreenGalleryPropertyScreens
