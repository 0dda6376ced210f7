#include "app/screens/TRScreenGalleryPublicProperties.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryStore.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "detail/properties/TRPublicPropertiesViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace platform;

namespace {

struct PublicGalleryDefinition {
    const char* name;
    TRPropertyValueType valueType;
};

// The listed definitions, in their stored order.
const PublicGalleryDefinition kPublicGalleryDefinitions[] = {
    {"Site photo", TRPropertyValueTypePhoto}, {"Depth", TRPropertyValueTypeNumber},
    {"Survey date", TRPropertyValueTypeDate}, {"Tree species", TRPropertyValueTypeText},
    {"Inspected", TRPropertyValueTypeBool},   {"Plot 2", TRPropertyValueTypeInteger},
    {"Plot 10", TRPropertyValueTypeInteger},  {"Permit", TRPropertyValueTypeFile},
};

// The definitions live in a store the gallery made in a fresh temporary
// home, never in a person's own; a store the gallery's other pictures made
// is shared.
bool publicGalleryStoreIsOurs() {
    static const bool ours = TRScreenGalleryStoreIsOurs("tervio-screens-public-properties-");
    return ours;
}

bool publicGalleryListsDefinition(const TRPropertyItem& property, bool withDefinitions) {
    if (!withDefinitions)
        return false;
    return std::any_of(std::begin(kPublicGalleryDefinitions), std::end(kPublicGalleryDefinitions),
                       [&](const PublicGalleryDefinition& d) {
                           return property.name() == d.name && property.valueType() == d.valueType;
                       });
}

// Public definitions are process-wide in the shared store: the ones the
// other pictures left go (they add theirs again when drawn), the listed
// ones are added once and put in their order.
void publicGalleryPrepareStore(bool withDefinitions) {
    if (!publicGalleryStoreIsOurs())
        return;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        for (const auto& property :
             dao.allPublicCustomProperties().value_or(TRUserDataDAO::PropertyList()))
            if (!publicGalleryListsDefinition(*property, withDefinitions) &&
                !dao.removePublicProperty(property, e))
                return false;
        if (!withDefinitions)
            return true;
        int64_t orderIndex = 0;
        for (const auto& d : kPublicGalleryDefinitions) {
            uint64_t propertyID = dao.propertyIDOfNameTypeValueTypeFeatureClassID(
                std::string(d.name), TRItemPropertyTypeUserDefine, d.valueType, 0);
            if (propertyID == 0 && !dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                                       std::string(d.name), TRItemPropertyTypeUserDefine,
                                       d.valueType, std::nullopt, &propertyID, e))
                return false;
            // Definitions the other pictures added first keep no place of
            // their own: the list is always in this order.
            if (!dao.updatePropertyOrderIndexForID(orderIndex++, propertyID, e))
                return false;
        }
        return true;
    });
}

// The screen as a person uses it in a window: "public properties editing"
// once the rows have settled into editing, and after each move the stored
// order of the definitions, as "public properties stored: A|B|...".
class PublicPropertiesGalleryScreen : public TRPublicPropertiesViewController {
public:
    void didSelectToolView(TRToolView& toolView) override {
        TRPublicPropertiesViewController::didSelectToolView(toolView);
        if (!tableView() || !tableView()->isEditing())
            return;
        // The main queue's delayed calls outlive the gallery's test clock.
        DispatchQueue::main()->after(0.5,
                                     [] { TRScreenGallery::report("public properties editing"); });
    }
    void tableViewMoveRowAtIndexPathToIndexPath(TableView& tableView, IndexPath from,
                                                IndexPath to) override {
        TRPublicPropertiesViewController::tableViewMoveRowAtIndexPathToIndexPath(tableView, from,
                                                                                 to);
        std::string names;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            for (const auto& property :
                 dao.allPublicCustomProperties().value_or(TRUserDataDAO::PropertyList()))
                names += (names.empty() ? "" : "|") + property->name();
        });
        TRScreenGallery::report("public properties stored: " + names);
    }
};

// Shown at the root of a stack in the picture's window, so that a tap on a
// row or a picked value type opens the definition screen there.
std::shared_ptr<TRPublicPropertiesViewController> publicGalleryShow(View& root, TestDriver& driver,
                                                                    bool withDefinitions) {
    publicGalleryPrepareStore(withDefinitions);
    std::shared_ptr<TRPublicPropertiesViewController> screen =
        std::make_shared<PublicPropertiesGalleryScreen>();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(screen);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    RunLoop::drainMain();
    driver.settle();
    return screen;
}

} // namespace

namespace TRScreenGalleryPublicProperties {

void empty(View& root, TestDriver& driver) {
    publicGalleryShow(root, driver, false);
}

void listed(View& root, TestDriver& driver) {
    publicGalleryShow(root, driver, true);
}

void editing(View& root, TestDriver& driver) {
    auto screen = publicGalleryShow(root, driver, true);
    if (!screen->footerView())
        return;
    auto tools = screen->footerView()->toolContainer();
    if (auto edit = tools ? tools->subviewOfIDAs<TRToolView>(
                                TRPublicPropertiesViewController::kEditToolViewID)
                          : nullptr)
        screen->didSelectToolView(*edit);
    driver.settle();
    driver.advance(0.5);
}

} // namespace TRScreenGalleryPublicProperties
