/*
 * Shows three feature-class screens, apply, link builder and property merge, over two sample
 * classes and two placemarks. The sample is built on first use and kept in a static, after a check
 * that the shared store is one the gallery made. Each class is written to the store, read back and
 * registered with the class manager, and the screens work with the copy that was read back. The
 * entry points test the hydrant class and return without showing anything when it is null. Choices
 * on the screens are made through their own setters and pick callbacks, in the order field, other
 * class, other field.
 */
#include "app/screens/TRScreenGalleryFeatureClassScreens.h"

#include <memory>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/values/DTValue.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/featureclass/TRFeatureClassApplyViewController.h"
#include "style/featureclass/TRFeatureClassLinkRelationshipBuildViewController.h"
#include "style/featureclass/TRFeatureClassPropertyMergeViewController.h"

using namespace platform;

namespace {

// The store prefix below begins with this mark, so a path that contains the prefix also passes the
// search for the mark.
constexpr const char* kClassScreensStoreMark = "tervio-screens-";
constexpr const char* kClassScreensStorePrefix = "tervio-screens-classes-";

// The sample store: made once in a fresh temporary home (or the store
// another picture of the gallery made), never a person's own.
bool classScreensStoreIsOurs() {
    // Decided once per run. Later calls get the same answer even if the shared store has changed
    // since.
    static bool ours = [] {
        // A shared store that is already open is never replaced: it is accepted if its path
        // contains the mark, and refused if it has no path or another one.
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            return path && path->find(kClassScreensStoreMark) != std::string::npos;
        }
        TRScreenGalleryTemporaryHome home(kClassScreensStorePrefix);
        if (!home.ready())
            return false;
        // The tiled-map item classes are registered before the store is built, so they are known
        // by the time it opens.
        TRMapRegisterTiledMapItemClasses();
        return TRUserDataDAO::buildSharedDAO(nullptr);
    }();
    return ours;
}

// Works in four steps: add the bare class, attach its fields, write them with the class update,
// then read the class back. The result is null if the read finds nothing or an item of another
// type.
std::shared_ptr<TRUserFeatureClass> classScreensClass(const std::string& title,
                                                      const std::vector<std::string>& fields) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setTitle(title);
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    // A red icon: applying the class changes how its items look.
    featureClass->baseStyleValues() = {{TRFeatureStyleIDPlaceIconDisplay, Value(true)},
                                       {TRFeatureStyleIDPlaceIcon, Value(uint64_t(5))}};
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(featureClass, TRUserCategoryIDUserRoot, e);
    });
    // The fields are attached to the in-memory class after it was added, so it is the update below
    // that carries them to the store. Each is a user-defined text property with ID 0 and no value.
    for (const std::string& name : fields)
        featureClass->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(
                TRPropertyItem::itemWithIDPropertyTypeValueTypeName(0, TRItemPropertyTypeUserDefine,
                                                                    TRPropertyValueTypeText, name),
                nullptr));
    platform::IndexSet changed, shown;
    TRUserDataDAO::updateWithQuitBlock(
        nullptr, nullptr, [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
            // Category ID 0 and an empty document list are passed. The two index sets only receive
            // the changed and shown IDs, and nothing here reads them afterwards.
            return dao
                .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    featureClass, 0, {}, &changed, &shown, {}, q, e);
        });
    std::shared_ptr<TRUserFeatureClass> stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // Read by ID with detail, so callers get the class as the store holds it instead of the
        // object built above.
        stored = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao.itemOfIDWithDetail(featureClass->itemID(), true, nullptr));
    });
    // Only a class that was really read back is registered with the manager.
    if (stored)
        TRUserFeatureClassManager::sharedManager().addFeatureClass(stored);
    return stored;
}

std::shared_ptr<TRUserPlacemark> classScreensPlace(const std::string& title, double lat,
                                                   double lon) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{lat, lon}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(title);
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
    });
    return place;
}

// Stays empty, with null classes and no places, when the store isn't the gallery's.
struct ClassScreensSample {
    std::shared_ptr<TRUserFeatureClass> hydrant;
    std::shared_ptr<TRUserFeatureClass> valve;
    std::vector<std::shared_ptr<TRItem>> places;
};

const ClassScreensSample& classScreensSample() {
    // Built once, so opening several pictures in a run doesn't add the classes and places again.
    static const ClassScreensSample sample = [] {
        ClassScreensSample made;
        if (!classScreensStoreIsOurs())
            return made;
        made.hydrant = classScreensClass("Hydrant", {"Code", "Zone", "Pressure"});
        made.valve = classScreensClass("Valve", {"Ref", "Size", "Owner"});
        made.places = {classScreensPlace("Mill Lane 4", 51.501, -0.121),
                       classScreensPlace("Mill Lane 9", 51.502, -0.122)};
        return made;
    }();
    return sample;
}

std::shared_ptr<TRPropertyItem> classScreensField(const TRUserFeatureClass& featureClass,
                                                  size_t index) {
    const auto& relations = featureClass.customPropertyRelations();
    // An index past the last field gives null. With three fields, 0 to 2 are valid and 3 gives
    // null.
    return index < relations.size() ? relations[index]->property() : nullptr;
}

void classScreensShow(View& root, TestDriver& driver,
                      const std::shared_ptr<TRBasicViewController>& screen) {
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // Work queued on the main loop by showing the screen runs first, then the driver settles what
    // that work changed.
    RunLoop::drainMain();
    driver.settle();
}

} // namespace

namespace TRScreenGalleryFeatureClassScreens {

void apply(View& root, TestDriver& driver) {
    const auto& sample = classScreensSample();
    if (!sample.hydrant)
        return;
    // The settings are stored before the controller is made further down, so the choices are in
    // place when it starts.
    auto& settings = TRSettingsDAO::sharedDAO();
    settings.setLastPickedFeatureClassID(sample.hydrant->itemID());
    settings.setFeatureClassApplyOpt_removeExistingTags(false);
    settings.setFeatureClassApplyOpt_bindAsAssociated(true);
    settings.setFeatureClassApplyOpt_applyTitle(false);
    // In a window the apply button really runs: what it changed is told.
    static const int observerOwner = 0;
    auto& center = NotificationCenter::defaultCenter();
    // Removing the earlier observer first keeps one registration when this picture is opened
    // again; otherwise a single change would be reported twice.
    center.removeObserversOfOwner(&observerOwner);
    center.addObserver(
        TRItemEditNotification, nullptr,
        [](const Notification& n) {
            size_t count = 0;
            // A notification without item IDs is still reported, with a count of 0.
            auto ids = n.userInfo.find(TRNotificationKeyItemIDs);
            if (ids != n.userInfo.end())
                count = ids->second.indexSet().size();
            TRScreenGallery::report(KSFormat("applied: %d items changed", int(count)));
        },
        &observerOwner);
    classScreensShow(root, driver,
                     TRFeatureClassApplyViewController::controllerWithItems(sample.places));
}

void linkBuilder(View& root, TestDriver& driver) {
    const auto& sample = classScreensSample();
    if (!sample.hydrant)
        return;
    auto screen =
        TRFeatureClassLinkRelationshipBuildViewController::initWithFeatureClass(sample.hydrant);
    // Index 0 is the first name given when the class was made, so "Code" of the hydrant class is
    // paired with "Ref" of the valve class.
    screen->setOwnProperty(classScreensField(*sample.hydrant, 0));
    // The other class is picked before its field is set, since the field belongs to that class.
    screen->didPickTargetFeatureClassItem(sample.valve);
    screen->setTargetProperty(classScreensField(*sample.valve, 0));
    classScreensShow(root, driver, screen);
}

void merge(View& root, TestDriver& driver) {
    const auto& sample = classScreensSample();
    if (!sample.hydrant)
        return;
    auto screen = TRFeatureClassPropertyMergeViewController::initWithFeatureClass(sample.hydrant);
    screen->setOwnProperty(classScreensField(*sample.hydrant, 0));
    screen->didPickTargetFeatureClassItem(sample.valve);
    screen->setTargetProperty(classScreensField(*sample.valve, 0));
    // The rows are selected before the screen is shown, so it already opens with its properties
    // chosen.
    screen->didClickSelectAllButtonWithSelectedInSection(
        true, TRFeatureClassPropertyMergeViewController::kPropertySection);
    classScreensShow(root, driver, screen);
    // The button's state is worked out again once the screen is up, and the settle after it lets
    // the change reach the picture.
    screen->updateSelectAllButtonStatusInSection(
        TRFeatureClassPropertyMergeViewController::kPropertySection);
    driver.settle();
}

} // namespace TRScreenGalleryFeatureClassScreens
