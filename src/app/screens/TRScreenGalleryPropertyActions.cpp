/*
 * Shows the panel that sets a property on many items at once, its saved settings and the action
 * sheet of an attached file. Unlike plain view pictures these need a real store, so
 * propertyActionsFixture makes one on first use and fills it with classes, placemarks, a file and
 * settings. The later pictures reuse that data. Each picture asks for the fixture before it makes
 * a screen, because the panel reads properties and settings from the store. The panel loads part
 * of its data in the background, so propertyActionsShowPanel waits for it before a caller changes
 * or taps anything.
 */
#include "app/screens/TRScreenGalleryPropertyActions.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "app/shell/TRPropertyActionsBindings.h"
#include "detail/properties/TRBulkSetPropertyValuesPanelViewController.h"
#include "detail/properties/TRPropertyValueActions.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

using namespace platform;

namespace {

const Color kPropertyActionsInk{0.13, 0.13, 0.15, 1};

// The fixture: two feature classes, placemarks of both with a depth and an
// owner, two saved settings and an attached file, made once in a store
// and a home of the gallery's own (settings the panel saves stay there).
struct PropertyActionsFixture {
    // Stays false when the home or the store can't be used. The other fields then keep their
    // defaults, and the panel is shown with no items.
    bool ready = false;
    uint64_t oaksID = 0;
    std::vector<std::shared_ptr<TRItem>> items;
    // Empty when the store has no path for the attached file.
    std::optional<std::string> fileURL;
};

// Looks the property up by name and type and adds it only when the answer is 0, which stands for
// not found. Calling it twice with the same name thus gives the same ID and no duplicate.
uint64_t propertyActionsAddProperty(const std::string& name, TRPropertyValueType valueType) {
    uint64_t propertyID = 0;
    // Other pictures of the same store may have made it already.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        propertyID = dao.propertyIDOfNameTypeValueTypeFeatureClassID(
            name, TRItemPropertyTypeUserDefine, valueType, 0);
    });
    if (propertyID != 0)
        return propertyID;
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
            name, TRItemPropertyTypeUserDefine, valueType, std::nullopt, &propertyID, e);
    });
    return propertyID;
}

// Stores the class and then also tells the shared manager about it. No ID is set here, so the ID
// is read only after the class has been added.
uint64_t propertyActionsAddClass(const std::string& title) {
    auto made = std::make_shared<TRUserFeatureClass>();
    made->setTitle(title);
    made->setPreferType(TRFeatureClassPreferTypePoint);
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(made, TRUserCategoryIDUserRoot, e);
    });
    TRUserFeatureClassManager::sharedManager().addFeatureClass(made);
    return made->itemID();
}

// The block runs on the first call only and later calls return the same object, so nothing is
// added twice. It leaves early, with an unready fixture, before the first write when the home or
// the store is not its own.
const PropertyActionsFixture& propertyActionsFixture() {
    static const PropertyActionsFixture* fixture = [] {
        auto* made = new PropertyActionsFixture();
        // Kept for the rest of the process: the panels may save settings
        // while a person uses the window, and they belong in this home, not
        // the person's.
        static auto* home = new TRScreenGalleryTemporaryHome("tervio-screens-propertyactions-");
        // Checked before the store is touched: without the temporary home a new store would be
        // built somewhere else.
        if (!home->ready())
            return static_cast<const PropertyActionsFixture*>(made);
        if (auto dao = TRUserDataDAO::sharedDAO()) {
            // A store opened before is written only when the gallery made it.
            std::optional<std::string> path =
                dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
            // The path must carry the prefix of the gallery's homes. A store with another path, or
            // with none, is left as it is.
            if (!path || path->find("tervio-screens-") == std::string::npos)
                return static_cast<const PropertyActionsFixture*>(made);
        } else {
            TRMapRegisterTiledMapItemClasses();
            if (!TRUserDataDAO::buildSharedDAO(nullptr))
                return static_cast<const PropertyActionsFixture*>(made);
        }
        uint64_t depth = propertyActionsAddProperty("Depth", TRPropertyValueTypeNumber);
        uint64_t owner = propertyActionsAddProperty("Owner", TRPropertyValueTypeText);
        uint64_t survey = propertyActionsAddProperty("Survey", TRPropertyValueTypeFile);
        made->oaksID = propertyActionsAddClass("Oaks");
        uint64_t wellsID = propertyActionsAddClass("Wells");
        // The depths are text here and become number values below. Class 0 means no class, so the
        // list also holds an item that belongs to neither.
        struct Row {
            const char* title;
            uint64_t classID;
            const char* depth;
        } rows[] = {{"Old oak", made->oaksID, "2"},   {"Oak by the gate", made->oaksID, "5"},
                    {"Twin oaks", made->oaksID, "9"}, {"Well 14", wellsID, "12"},
                    {"Well 15", wellsID, "3"},        {"Pond outflow", 0, "1"}};
        for (const auto& row : rows) {
            auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{51.5, -0.12},
                                                           TRCoordinateTypeReal,
                                                           TRAnnotationTypeUserPlacemark);
            place->setTitle(std::string(row.title));
            place->setAssociatedClassID(row.classID);
            DTValue depthValue = DTValue::numberStringValueOf(row.depth);
            DTValue ownerValue = DTValue::stringValueOf("Parish council");
            // The placemark has to be added first, because the two values are stored under its
            // item ID. The chain stops at the first step that fails and passes that failure on.
            TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e) &&
                       dao.updatePropertyOfIDWithValueForItemOfID(depth, &depthValue,
                                                                  place->itemID(), e) &&
                       dao.updatePropertyOfIDWithValueForItemOfID(owner, &ownerValue,
                                                                  place->itemID(), e);
            });
            made->items.push_back(place);
        }
        // An attached survey sheet of the first oak.
        std::string source = paths::join(paths::temporary(), "survey-sheet.csv");
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before the store reads it.
        std::ofstream(source) << "tree,girth\nOld oak,4.2\n";
        uint64_t fileID = 0;
        // Attached to the first item, "Old oak", under the file property. The ID of the stored
        // file comes back through fileID.
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                source, survey, made->items.front()->itemID(), true, {}, &fileID, nullptr, e);
        });
        // The URL is made from the path in the store and not from the source, which the call above
        // was asked to delete.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            if (auto path = dao.filePathOfFileID(fileID))
                made->fileURL = KSURL::fileURLWithPath(*path);
        });
        // Set before the settings are looked at, because the data is complete even when the next
        // test leaves early.
        made->ready = true;
        auto& settings = TRSettingsDAO::sharedDAO();
        // Settings that are already there are kept and none are added. No history at all counts
        // the same as an empty one.
        if (!settings.bulkEditPropertySettingHistories()
                 .value_or(std::vector<TRBulkEditPropertySetting>{})
                 .empty())
            return static_cast<const PropertyActionsFixture*>(made);
        // The filter picks "Oak by the gate" with depth 5 and "Twin oaks" with 9, both owned by
        // "Parish council"; "Old oak" with 2 falls outside.
        settings.addBulkEditPropertySettingToHistories(TRBulkEditPropertySetting(
            "Deep oaks", made->oaksID, "[Depth] > 3 and [Owner] != \"Estate\"", "Owner", "Estate"));
        // Of the two wells only "Well 15" with depth 3 is below 5; "Well 14" has 12.
        settings.addBulkEditPropertySettingToHistories(
            TRBulkEditPropertySetting("Shallow wells", wellsID, "[Depth] < 5", "Depth", "5"));
        // The barest setting: no name, no class, no filter and an empty value, to show how the
        // list presents one without a name.
        settings.addBulkEditPropertySettingToHistories(
            TRBulkEditPropertySetting(std::nullopt, 0, "", "Owner", ""));
        return static_cast<const PropertyActionsFixture*>(made);
    }();
    return *fixture;
}

// Brings up the list screen, opens the panel over it and returns the panel once its properties are
// there, or after 5 seconds at most. The callers go on to work with its bulk view.
std::shared_ptr<TRBulkSetPropertyValuesPanelViewController>
propertyActionsShowPanel(View& root, TestDriver& driver) {
    const auto& fixture = propertyActionsFixture();
    auto host = TRScreenGallerySetup::fieldNotesScreen(
        {"Old oak", "Oak by the gate", "Twin oaks", "Well 14", "Well 15", "Pond outflow"},
        kPropertyActionsInk);
    TRScreenGallerySetup::showScreen(root, driver, host);
    auto panel = std::make_shared<TRBulkSetPropertyValuesPanelViewController>(fixture.items);
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(1);
    // The public properties arrive from a background read.
    RunLoop::runMainUntil(
        [&] { return panel->bulkView() && panel->bulkView()->hasLoadedPublicProperties(); }, 5);
    // The properties may have arrived after the last layout, so the screen has to settle once
    // more.
    driver.settle();
    return panel;
}

// Opens the list of saved settings from the bulk view and, when details are wanted, taps the
// footer of that list.
void propertyActionsShowLoadPanel(View& root, TestDriver& driver, bool details) {
    auto panel = propertyActionsShowPanel(root, driver);
    panel->bulkView()->showLoadSettingPanel();
    driver.advance(1);
    if (!details)
        return;
    // The list of settings is found by its type among the panel's children, as nothing returns it
    // directly. If no child matches, or it has no footer, there is no tap and the picture shows
    // the plain list.
    for (const auto& child : panel->childViewControllers())
        if (auto loader = std::dynamic_pointer_cast<TRSimpleTablePanelController>(child))
            if (auto footer = loader->panelFooterView()) {
                // The middle of the footer is worked out in its own coordinates and then
                // converted, as the driver taps on the window: a footer of 374 by 44 gives (187,
                // 22) before the conversion.
                driver.tap(footer->convertPointToView(
                    Point{footer->bounds().width / 2, footer->bounds().height / 2}, nullptr));
                driver.advance(1);
            }
}

} // namespace

namespace TRScreenGalleryPropertyActions {

void bulkPanel(View& root, TestDriver& driver) {
    auto panel = propertyActionsShowPanel(root, driver);
    // What a first use shows: nothing typed yet.
    panel->bulkView()->setSetting(std::make_shared<TRBulkEditPropertySetting>());
    driver.settle();
}

// The filter takes in two of the three oaks, those with depths 5 and 9, and leaves out the one
// with 2. The setting is put in only after the panel has loaded, and it has no name because it was
// not saved.
void bulkPanelFilled(View& root, TestDriver& driver) {
    auto panel = propertyActionsShowPanel(root, driver);
    panel->bulkView()->setSetting(std::make_shared<TRBulkEditPropertySetting>(
        std::nullopt, propertyActionsFixture().oaksID, "[Depth] > 3", "Owner", "Woodland trust"));
    driver.settle();
}

void bulkSettingsLoad(View& root, TestDriver& driver) {
    propertyActionsShowLoadPanel(root, driver, false);
}

void bulkSettingsLoadDetails(View& root, TestDriver& driver) {
    propertyActionsShowLoadPanel(root, driver, true);
}

void attachmentSheet(View& root, TestDriver& driver) {
    const auto& fixture = propertyActionsFixture();
    auto host = TRScreenGallerySetup::fieldNotesScreen(
        {"Old oak", "Survey: survey-sheet.csv", "Owner: Parish council"}, kPropertyActionsInk);
    TRScreenGallerySetup::showScreen(root, driver, host);
    // Bound before the sheet is presented, so that the parts of the app it calls on are in place
    // by then.
    TRPropertyActionsBindAppParts();
    // One more entry beside the sheet's own actions, with its title from the app's strings.
    // Choosing it does nothing.
    auto extra = KSPopAlertAction::actionWithTitleHandler(
        platform::Bundle::main()->localizedStringForKeyValueTable(
            "DocumentEdit_Act_TT_Import_From_File", "", ""),
        [] {});
    TRPresentAttachmentFileActions(fixture.fileURL, std::string("Old oak survey.csv"), true, extra,
                                   nullptr, host);
    // The sheet appears over time, so the clock is moved on before the picture is taken.
    driver.advance(1);
}

} // namespace TRScreenGalleryPropertyActions
