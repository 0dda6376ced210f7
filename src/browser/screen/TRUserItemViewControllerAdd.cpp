// The item browser's add menu: new container items in the receiving folder,
// and data brought in from a nearby device, a QR code, the photo library and
// the documents.

#include <algorithm>

#include "browser/screen/TRBrowserScreenSeams.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "foundation/values/KSColor.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRDocumentType.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/document/TRUserItemImportSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

// Detail open mode of a newly created item.
constexpr int32_t kAddDetailOpenNew = 5;
// Subtitle of a new item: the medium date without time.
constexpr int8_t kAddSubtitleDateFormat = 4;
// Set on each online map created from the menu, whichever source kind was picked.
constexpr uint16_t kAddOnlineMapProjection = 13857;
constexpr int32_t kAddOnlineMapValidDuration = 7776000;
// Import visibility: 0 hidden, 2 as the file says.
constexpr uint16_t kAddVisibilityHidden = 0;
constexpr uint16_t kAddVisibilityAsFile = 2;
// The scanned-text importer's code for a text it does not recognise.
constexpr int64_t kAddGeoTextNotRecognized = 4;

std::string addLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Each hook in the binding may be empty, so the callers below test the one they need before
// calling it. An empty hook makes the menu action end early or fall back to a default.
const TRBrowserScreenBinding& addBinding() {
    return TRBrowserScreenBindingBound();
}

// Both members point at string literals. The title is a localization key and is looked up only
// when the menu is built.
struct AddMenuEntry {
    const char* titleKey;
    const char* iconName;
};

// Rows are paired by index with createActions in onClickAddDataButton, and the loop there runs to
// the size of this array. A row added, removed or moved here needs the same change there, or a row
// runs the wrong action or the loop reads past the actions.
constexpr AddMenuEntry kAddCreateEntries[] = {
    {"MyMap_Add_New_Category", "featureicon_addfolder"},
    {"MyMap_Add_New_FeatureClass", "featureicon_featureclass_add"},
    {"MyMap_Add_New_GISLayer", "featureicon_layer"},
    {"MyMap_Connect_OnlineMap", "featureicon_onlinemap"},
};
// Paired by index with importActions in the same way as the create rows above.
constexpr AddMenuEntry kAddImportEntries[] = {
    {"Wireless_Receive_TT", "featureicon_wireless"},
    {"MyMap_Add_From_QRCode", "featureicon_qrcode"},
    {"MyMap_Add_From_Album", "featureicon_album"},
    {"MyMap_Add_From_File", "featureicon_file"},
};

// The text is generic, so callers that hold a KSError write it to the log before calling this.
void showAddError(platform::ViewController* screen) {
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        addLocalized("Common_Error_TT"), addLocalized("Common_Error_MSG"), screen);
}

} // namespace

// --- The menu -------------------------------------------------------------------

void TRUserItemViewController::onClickAddButton(TRToolView& toolView) {
    onClickAddDataButton(toolView);
}

// Builds the menu afresh on each tap from the two entry tables and their matching actions, then
// opens it at the tapped button. Nothing is created here; the chosen row's handler calls one of
// the select methods below.
void TRUserItemViewController::onClickAddDataButton(TRToolView& toolView) {
    auto root = view();
    // The tag root list gets no add menu. The root view is needed as well, because the menu is
    // placed in its coordinates.
    if (isTagRootList() || !root)
        return;
    // Captured by the rows that open a second sheet, so the button view is still alive when that
    // sheet needs something to attach to. shared_from_this requires the tool view to be owned by a
    // shared_ptr already.
    auto anchor = std::static_pointer_cast<platform::View>(toolView.shared_from_this());
    // The handlers hold the screen weakly and lock it when they run, so an open menu does not keep
    // the screen alive and a late tap on a closed one does nothing.
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    using Action = std::function<void(TRUserItemViewController&)>;
    // Same order as kAddCreateEntries: category, feature class, GIS layer, online map.
    const Action createActions[] = {
        [](TRUserItemViewController& self) { self.selectCreateCategory(); },
        [anchor](TRUserItemViewController& self) { self.selectCreateFeatureClassAtView(anchor); },
        [anchor](TRUserItemViewController& self) { self.selectCreateGISLayerAtView(anchor); },
        [anchor](TRUserItemViewController& self) { self.selectCreateOnlineMapAtView(anchor); },
    };
    // Same order as kAddImportEntries: nearby device, QR code, album, file.
    const Action importActions[] = {
        [](TRUserItemViewController& self) { self.selectAddFromWireless(); },
        [](TRUserItemViewController& self) { self.selectAddFromQRCode(); },
        [anchor](TRUserItemViewController& self) { self.selectAddFromPhotoAlbumAt(anchor); },
        [](TRUserItemViewController& self) { self.selectAddFromFile(); },
    };
    // Four create rows, one separator and four import rows make 9.
    auto menu = TRShadowMenu::menuWithCellCapacity(9);
    menu->setCancelTouchWhenAutoDismiss(true);
    // The helper itself may capture by reference, since it runs only inside this method. The row
    // handler runs after the method has returned, so it takes its own copies of the weak pointer
    // and of the action from the local array.
    auto addEntry = [&](const AddMenuEntry& entry, const Action& action) {
        menu->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            addLocalized(entry.titleKey), std::string(entry.iconName), nullptr,
            [weak, action](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weak.lock())
                    action(*self);
            }));
    };
    for (size_t i = 0; i < std::size(kAddCreateEntries); ++i)
        addEntry(kAddCreateEntries[i], createActions[i]);
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    for (size_t i = 0; i < std::size(kAddImportEntries); ++i)
        addEntry(kAddImportEntries[i], importActions[i]);
    // The button's bounds are in its own coordinates and are converted to those of the root view,
    // which hosts the menu.
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), toolView.convertRectToView(toolView.bounds(), root.get()), 0);
}

// --- Container items --------------------------------------------------------------

bool TRUserItemViewController::addCreatedItemWithTitlePrefix(const std::shared_ptr<TRItem>& item,
                                                             const std::string& prefixKey,
                                                             bool editMapRule) {
    // With no preferred category the item goes to the user root. The same ID is used for the
    // insert and for the check of what the list is showing, so both speak of one folder.
    auto folder = preferCategoryForSave();
    const uint64_t folderID = folder ? folder->itemID() : TRUserCategoryIDUserRoot;
    item->setSubtitle(KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        platform::wallSeconds(), std::nullopt, kAddSubtitleDateFormat));
    const std::string prefix = addLocalized(prefixKey);
    KSError error;
    // The suggested title is asked for inside the update block, through the same dao that adds the
    // item, so the title is set before the item is written. The block's result becomes the result
    // of the update.
    bool stored = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        item->setTitle(dao.suggestedTitleOfNewItemWithPrefix(prefix));
        return dao.addItemToParentOfID(item, folderID, e);
    });
    // Nothing below may run for an item that was not stored: no list row, no detail screen.
    if (!stored) {
        KSLogError("Failed to create a new item: %@", error);
        showAddError(this);
        return false;
    }
    // A new feature class must also be made known to the shared manager. It is read back from the
    // store with its detail, and that copy is registered rather than the object built here. If the
    // read gives nothing, the registration is skipped and the rest goes on.
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item)) {
        std::shared_ptr<TRItem> stored;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            stored = dao.itemOfIDWithDetail(featureClass->itemID(), true, nullptr);
        });
        if (auto read = std::dynamic_pointer_cast<TRUserFeatureClass>(stored))
            TRUserFeatureClassManager::sharedManager().addFeatureClass(read);
    }
    // The list gains a row only when it is showing the folder that received the item. If another
    // folder is listed, the item is stored but the list is left alone.
    if (header_ && header_->isListingUserCategoryOfID(folderID))
        handleDidAddItems({item});
    // Has to come before the map rule step below, which looks for the detail screen at the top of
    // the navigation stack.
    pushDetailOfItemOpenMode(item, kAddDetailOpenNew);
    // Flags the screen that was just pushed. The comparison with this covers the case where the
    // push left the browser itself on top, which must not receive the flag.
    if (editMapRule && addBinding().setNeedsEditMapRuleWhenAppear)
        if (auto* navigation = navigationController())
            if (auto top = navigation->topViewController(); top && top.get() != this)
                addBinding().setNeedsEditMapRuleWhenAppear(*top);
    return true;
}

void TRUserItemViewController::selectCreateCategory() {
    addCreatedItemWithTitlePrefix(std::make_shared<TRUserCategory>(), "Category_New_Title_Prefix",
                                  false);
}

// Offers one action per valid prefer type; the item is created only once a type is picked. A type
// without a title still gets its row, with an empty label.
void TRUserItemViewController::selectCreateFeatureClassAtView(
    const std::shared_ptr<platform::View>& anchor) {
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    KSPopAlertActions actions;
    for (TRFeatureClassPreferType type : TRUserFeatureClass::allValidPreferTypes())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            TRUserFeatureClass::titleForPreferType(type).value_or(""), [weak, type] {
                if (auto self = weak.lock())
                    self->createFeatureClassOfPreferType(type);
            }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        addLocalized("FeatureClass_PreferType_TT"), actions, this, anchor);
}

// The type is set before the shared create step, because that step writes the item to the store.
void TRUserItemViewController::createFeatureClassOfPreferType(uint8_t preferType) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setPreferType(preferType);
    addCreatedItemWithTitlePrefix(featureClass, "FeatureClass_Default_Title_Prefix", false);
}

void TRUserItemViewController::selectCreateGISLayerAtView(
    const std::shared_ptr<platform::View>& anchor) {
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    KSPopAlertActions actions;
    // This list decides which geometries can be chosen, and in which order: point, curve, surface.
    for (TRMapGISLayerGeometryType type :
         {TRMapGISLayerGeometryTypePoint, TRMapGISLayerGeometryTypeCurve,
          TRMapGISLayerGeometryTypeSurface})
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            TRUserGISLayer::titleOfGeometryType(type).value_or(""), [weak, type] {
                if (auto self = weak.lock())
                    self->createGISLayerOfGeometryType(uint8_t(type));
            }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        addLocalized("GISLayer_Folder2Layer_ChooseGeoType_TT"), actions, this, anchor);
}

// Takes the geometry as a plain byte and casts it back to the enum that the sheet's handler
// started from.
void TRUserItemViewController::createGISLayerOfGeometryType(uint8_t geometryType) {
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setGeoType(TRMapGISLayerGeometryType(geometryType));
    addCreatedItemWithTitlePrefix(layer, "GISLayer_Default_Title_Prefix", false);
}

// --- Online maps -------------------------------------------------------------------

const std::vector<TRUserItemViewController::OnlineMapSourceKind>&
TRUserItemViewController::onlineMapSourceKinds() {
    // The angle-bracketed parts are what the user replaces with their own
    // server and layer names.
    static const std::vector<OnlineMapSourceKind> kinds{
        {"TiledMap_Choose_OnlineType_XYZ", TRTiledMapTypeOnlineURL,
         "https://{$s}.<your-tile-server>/{$z}/{$y}/{$x}.png"},
        {"TiledMap_Choose_OnlineType_WMS", TRTiledMapTypeOnlineURL,
         "http://<your-tile-server>?SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0&BBOX={$bbox_3857}"
         "&CRS=EPSG:3857&WIDTH=512&HEIGHT=512&LAYERS=<YourLayerName>&STYLES=<YourStyleName>"
         "&TRANSPARENT=false&FORMAT=image/png"},
        {"TiledMap_Choose_OnlineType_JS", TRTiledMapTypeOnlineJS,
         "function getTileUrl(z, x, y) {\n"
         "    return \"http://<your-tile-server>/\" + z + \"/\" + x + \"/\" + y + \".png\";\n"
         "}\n"},
        {"TiledMap_Choose_OnlineType_LUA", TRTiledMapTypeOnlineLUA,
         "function getTileUrl(z, x, y)\n"
         "    return \"http://<your-tile-server>/\" .. z .. \"/\" .. x .. \"/\" .. y .. \".png\"\n"
         "end\n"},
    };
    // The vector is static and never changes after its first use, so references to its elements
    // stay valid. The sheet handlers in selectCreateOnlineMapAtView rely on that.
    return kinds;
}

void TRUserItemViewController::selectCreateOnlineMapAtView(
    const std::shared_ptr<platform::View>& anchor) {
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    KSPopAlertActions actions;
    // Each handler captures the kind by reference and runs after this loop has ended. That works
    // only because the kinds live in the static vector; a list built locally would leave the
    // handlers with dangling references.
    for (const OnlineMapSourceKind& kind : onlineMapSourceKinds())
        actions.push_back(
            KSPopAlertAction::actionWithTitleHandler(addLocalized(kind.titleKey), [weak, &kind] {
                if (auto self = weak.lock())
                    self->createOnlineMapOfKind(kind);
            }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        addLocalized("TiledMap_Choose_OnlineType_TT"), actions, this, anchor);
}

// Fills a new map with the starting template of its kind and stores it.
void TRUserItemViewController::createOnlineMapOfKind(const OnlineMapSourceKind& kind) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTiledMapType(kind.tiledMapType);
    // The template goes where the map type reads it from. The XYZ and WMS kinds are both of the
    // URL type and set the url; the JS and LUA kinds carry a function and set the script.
    if (kind.tiledMapType == TRTiledMapTypeOnlineURL)
        map->setUrl(std::string(kind.initialTemplate));
    else
        map->setScript(std::string(kind.initialTemplate));
    map->setProjectionID(kAddOnlineMapProjection);
    map->setBackgroundColor(KSColorNone);
    map->setValidDuration(kAddOnlineMapValidDuration);
    // Passes true because the template still holds placeholders such as <your-tile-server>, so the
    // detail screen is told to open the map rule for editing.
    addCreatedItemWithTitlePrefix(map, "Layers_New_Map_Detail_Title_Prefix", true);
}

// --- A file from a nearby device ---------------------------------------------------

void TRUserItemViewController::selectAddFromWireless() {
    if (!addBinding().makeWirelessReceiverPanel)
        return;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    // The panel calls back later, so the browser is held weakly.
    auto panel = addBinding().makeWirelessReceiverPanel(
        [weak](const std::optional<std::string>& path, const KSError& error) {
            auto self = weak.lock();
            // Ends silently when the screen is gone, no path came, an error is reported or the
            // file is no longer on disk. The busy screen is not up yet, so there is nothing to
            // undo.
            if (!self || !path || error || !KSFileExistAtPath(*path))
                return;
            // Goes up before the import starts. The early exits of
            // importWirelesslyReceivedFileAtPath take it down again.
            self->showBusyScreenWithTitleProgressCancelButtonAnimated(
                addLocalized("Wireless_Importing"), false, true, true);
            self->importWirelesslyReceivedFileAtPath(*path);
        });
    if (panel)
        showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

// Moves the received file into a temporary folder of its own, then hands it to the import hook.
// Each way out must remove that folder, and those taken before the hook runs must also hide the
// busy screen raised by the caller.
void TRUserItemViewController::importWirelesslyReceivedFileAtPath(const std::string& path) {
    auto folder = preferCategoryForSave();
    const uint64_t folderID = folder ? folder->itemID() : TRUserCategoryIDUserRoot;
    // Only the last path component is used to tell the type. If received.abc is of no known type,
    // for example, it is moved as data.trz.
    std::string name = KSString::lastPathComponent(path);
    // A file of no known type is read as a package.
    if (TRDocumentTypeOfFileAtPath(name) == TRDocumentItemTypeUnknown)
        name = "data.trz";
    // The copy sits alone in a folder of its own, which goes with it.
    const std::string holder = platform::paths::join(
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.import"),
        KSString::aUUID());
    // The UUID folder keeps two received files of the same name apart, and both named data.trz can
    // exist at once.
    const std::string moved = platform::paths::join(holder, name);
    KSError error;
    if (!KSFileMoveItem(path, moved, &error)) {
        KSLogError("Failed to move the received file %@: %@", path, error);
        KSFileRemoveIfExistAtPath(holder);
        hideAllBusyScreenAnimated(true);
        showAddError(this);
        return;
    }
    platform::Dictionary options;
    KSDictionary::setSyncWithGUID(options,
                                  TRSettingsDAO::sharedDAO().wirelessTransmissionSyncWithGUID());
    KSDictionary::setVisibility(options, kAddVisibilityAsFile);
    // By now the file has left its original place, so removing the holder also discards the
    // received file.
    if (!addBinding().importFileWithBusyScreen) {
        hideAllBusyScreenAnimated(true);
        KSFileRemoveIfExistAtPath(holder);
        return;
    }
    // The browser ignores what it posts itself; without a main screen (a
    // run without the map) a sender of its own still lets it hear this one.
    static const int kAddWirelessImportSender = 0;
    const void* sender = addBinding().mainScreenNotificationSender
                             ? addBinding().mainScreenNotificationSender()
                             : nullptr;
    // Only the address of the static matters, as an identity that differs from the browser's own;
    // its value is never read.
    if (!sender)
        sender = &kAddWirelessImportSender;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    // The completion holds the browser weakly but the holder path by value, because the folder has
    // to be removed even when the screen is gone.
    addBinding().importFileWithBusyScreen(
        moved, folderID, options, selfAs<TRUserItemViewController>(), sender,
        [weak, holder](const std::optional<std::vector<std::shared_ptr<TRItem>>>&,
                       const KSError& importError, bool cancelled) {
            // The success tip needs a living screen, no error and no cancellation. The folder
            // removal after it is outside the condition and runs for each outcome.
            if (auto self = weak.lock(); self && !importError && !cancelled)
                self->showTipPanelWithTips(addLocalized("Import_Succeed"));
            KSFileRemoveIfExistAtPath(holder);
        });
}

// --- A QR code ----------------------------------------------------------------------

void TRUserItemViewController::selectAddFromQRCode() {
    if (!addBinding().makeQRCodeScanner)
        return;
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    auto scanner = addBinding().makeQRCodeScanner(
        addLocalized("MyMap_QRScan_Guide"),
        [weak](const std::optional<std::string>& text, bool fromPhoto) {
            auto self = weak.lock();
            // With the browser gone there is nobody to handle the text, and the scanner is
            // answered true.
            return self ? self->handleScannedQRCodeTextFromPhoto(text, fromPhoto) : true;
        });
    if (!scanner)
        return;
    // Done before the push, and only for scanners built on TRBasicViewController; others keep
    // their own back title.
    if (auto basic = std::dynamic_pointer_cast<TRBasicViewController>(scanner))
        basic->setBackTitle(addLocalized("Cancel"));
    pushViewControllerAnimated(scanner, true);
}

// Imports the text and returns the answer for the scanner. Missing, empty or unrecognised text
// gives !fromPhoto: true for a camera scan, false for a picked photo. The other outcomes, whether
// an import or a general error, give true.
bool TRUserItemViewController::handleScannedQRCodeTextFromPhoto(
    const std::optional<std::string>& text, bool fromPhoto) {
    if (!text || text->empty()) {
        KSPopAlertController::showAlertWithMessageInViewController(
            addLocalized("MyMap_QRScan_Not_Valid"), this);
        return !fromPhoto;
    }
    auto importer =
        addBinding().makeGeoTextImporter ? addBinding().makeGeoTextImporter(*text) : nullptr;
    // Reached when the hook is empty and also when it returns no importer for this text.
    if (!importer) {
        showAddError(this);
        return true;
    }
    auto folder = preferCategoryForSave();
    const uint64_t folderID = folder ? folder->itemID() : TRUserCategoryIDUserRoot;
    platform::Dictionary options;
    KSDictionary::setVisibility(options, kAddVisibilityHidden);
    platform::Dictionary results;
    // An empty list is put in beforehand so the importer can report the items it added; it is read
    // back after the import to find the new item.
    KSDictionary::setAppendedRootItems(results, std::make_shared<TRImportItemList>());
    KSError error;
    const bool imported =
        importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            folderID, options, true, nullptr, &results, nullptr, &error);
    if (!imported) {
        // Unrecognised text is an ordinary result of scanning some other code, so it gets its own
        // message and is not logged. Other failures are logged and shown as the general error.
        if (error.code() == kAddGeoTextNotRecognized) {
            KSPopAlertController::showAlertWithMessageInViewController(
                addLocalized("MyMap_QRScan_Not_Recognize"), this);
            return !fromPhoto;
        }
        KSLogError("Failed to import the scanned text: %@", error);
        showAddError(this);
        return true;
    }
    auto roots = KSDictionary::appendedRootItems(results);
    // The first root item stands for the import: it is the one given to the list and named in the
    // tip. With no root items the list stays as it is and the tip is formatted with an empty
    // title.
    std::shared_ptr<TRItem> item = roots && !roots->empty() ? roots->front() : nullptr;
    if (item && header_ && header_->isListingUserCategoryOfID(folderID))
        handleDidAddItems({item});
    showTipPanelWithTips(KSFormat(addLocalized("MyMap_QRScan_Import_Succeed"),
                                  item ? item->title().value_or("") : std::string()));
    return true;
}

// --- A file from the documents ---------------------------------------------------------

bool TRUserItemViewController::acceptsDocumentForAddFromFile(const std::string& path) {
    // ZIP and GZ archives are accepted by type alone, without asking whether an importer exists.
    // Other files need the importer hook to say yes, and are refused when the hook is empty.
    const TRDocumentType type = TRDocumentTypeOfFileAtPath(path);
    if (type == TRDocumentItemTypeZIP || type == TRDocumentItemTypeGZ)
        return true;
    return addBinding().hasImporterForFile && addBinding().hasImporterForFile(path);
}

void TRUserItemViewController::selectAddFromFile() {
    if (!addBinding().makeImportScreen)
        return;
    // The receiving folder is settled before the import screen opens, and its ID is handed to that
    // screen.
    auto folder = preferCategoryForSave();
    const uint64_t folderID = folder ? folder->itemID() : TRUserCategoryIDUserRoot;
    auto screen = addBinding().makeImportScreen(
        1, true, false,
        [](const std::shared_ptr<TRDocumentItem>& document) {
            // The document and its URL are checked first, since the URL is dereferenced for the
            // path. A document without one is filtered out.
            return document && document->url() &&
                   acceptsDocumentForAddFromFile(KSURL::path(*document->url()));
        },
        folderID, browserSelfAs<TRImportViewControllerDelegate>());
    if (screen)
        pushViewControllerAnimated(screen, true);
}
