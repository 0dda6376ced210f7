// Files handed over by other programs: imported, offered for a restore,
// filed into Documents or attached to an item, decided by the screen on top
// and the file's document type. A file that is not kept leaves the inbox.

#include <filesystem>
#include <set>

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"
#include "app/main/TRMainViewControllerOpenURL.h"
#include "browser/screen/TRUserItemViewController.h"
#include "detail/properties/TRFilePropertyEditingSupportViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "documents/import/TRImportViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSURLExtension.h"
#include "io/import/TRImportFileWithBusyScreen.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRUserCategory.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupRestore.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Both the import options and the document import screen are shown in the right-hand navigation
// under this one key.
constexpr const char* kOpenInPresentationKey = "OpenIn";
// Value type of a file property.
constexpr int32_t kOpenURLFilePropertyValueType = 21;

// The title is a key looked up here, but the message must already be localized and formatted,
// since many messages carry a file name.
void openURLAlert(const std::string& titleKey, const std::string& message) {
    KSPopAlertController::showAlertWithTitleMessageInViewController(TRMainLocalizedString(titleKey),
                                                                    message, nullptr);
}

// A refusal while an alert is up: one alert says it, however many links
// or files are refused before it is closed (it names the first file; the
// programs that sent the others hear of it themselves).
void openURLRefusalAlert(const std::string& titleKey, const std::string& message) {
    // The title is resolved first because standing alerts can only be compared by the text they
    // show, not by key. An expired alert does not count, so a new refusal is still shown after it.
    const std::string title = TRMainLocalizedString(titleKey);
    for (const auto& shown : KSPopAlertController::currentVisibleAlerts())
        if (!shown->expired() && shown->alertTitle() == title)
            return;
    KSPopAlertController::showAlertWithTitleMessageInViewController(title, message, nullptr);
}

// The lines of a message, so that a reason already listed is not listed
// again (a start naming thousands of files stays linear).
std::set<std::string> openURLLines(const std::string& text) {
    // "a\nb" yields {"a", "b"}, and an empty text yields a set holding the empty line. Each search
    // starts after the previous newline, so the text is walked once.
    std::set<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.insert(text.substr(start, end - start));
        start = end + 1;
    }
    // The last line has no newline after it, so the loop leaves it out and it is added here.
    lines.insert(text.substr(start));
    return lines;
}

void openURLDeleteFile(const std::string& path) {
    KSFileRemoveIfExistAtPath(path);
}

// Only the last component of the path, used for messages and as the wished-for name in Documents.
std::string openURLFileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The path in Documents the file was moved to under a free name; nil when
// the move failed.
std::optional<std::string> openURLMoveIntoDocuments(const std::string& path) {
    // On failure this only logs: it neither alerts nor deletes the source. Each caller therefore
    // removes the source itself when it gets nil, and decides whether the person is told.
    std::string documents = platform::paths::documents();
    // The returned name can differ from the original when that one is taken, so callers must go on
    // with the returned path rather than rebuild it from the old name.
    std::optional<std::string> name = KSFileUniqueNameInDirectory(documents, openURLFileName(path));
    if (!name)
        return std::nullopt;
    std::string target = platform::paths::join(documents, *name);
    KSError error;
    if (!KSFileMoveItem(path, target, &error)) {
        KSLogError("Can not move %@ to %@: %@", path, target, error);
        return std::nullopt;
    }
    return target;
}

} // namespace

// The top screen is the last one on the navigation stack. Without a navigation controller, or with
// an empty stack, the main controller itself stands in.
std::shared_ptr<platform::ViewController> TROpenURLTopScreen(TRMainViewController& main) {
    if (platform::NavigationController* navigation = main.navigationController()) {
        const auto& screens = navigation->viewControllers();
        if (!screens.empty())
            return screens.back();
    }
    return std::dynamic_pointer_cast<platform::ViewController>(main.sharedResponder());
}

// Picks the category in three steps: the one preferred by an item browser, then the configured
// working category, then 0 when there is neither.
uint64_t TROpenURLTargetCategoryID(TRMainViewController& main,
                                   const std::shared_ptr<platform::ViewController>& top) {
    std::shared_ptr<TRUserItemViewController> browser =
        std::dynamic_pointer_cast<TRUserItemViewController>(top);
    // With the main screen on top, the browser may sit in its right-hand navigation, so that one
    // is asked as well. The result is null if another kind of screen is there.
    if (!browser && top.get() == &main)
        browser = std::dynamic_pointer_cast<TRUserItemViewController>(
            main.topViewControllerInRightChildNavigation());
    std::shared_ptr<TRUserCategory> category;
    if (browser)
        category = browser->preferCategoryForSave();
    // Also reached when a browser is open but has no preferred category.
    if (!category)
        category = TRConfigurationsDAO::sharedDAO().workingCategory();
    return category ? category->itemID() : 0;
}

// A null top screen, or one that is not a basic view controller, counts as busy. Callers rely on
// this: once it returns false, the cast to TRBasicViewController cannot fail.
bool TROpenURLScreenIsBusy(const std::shared_ptr<platform::ViewController>& top) {
    if (!std::dynamic_pointer_cast<TRBasicViewController>(top))
        return true;
    // Full-screen presentations hang off the root of the containment tree.
    for (platform::ViewController* screen = top.get(); screen;
         screen = screen->parentViewController()) {
        // Checked at each level up to the root, because a presentation started by a parent covers
        // the top screen without the top screen knowing of it.
        if (screen->presentedViewController())
            return true;
    }
    // An alert here is no presented controller: any visible one counts.
    return !KSPopAlertController::currentVisibleAlerts().empty();
}

// Entry point for links and files alike. It first settles whether the current screen can take
// anything, then works out the target category and hands on by kind. What true means depends on
// the branch: an item stored, a file filed, or just a prompt put up.
bool TRMainViewController::openURLFromOutsideSourceApplication(
    const std::string& url, const std::optional<std::string>& sourceApplication) {
    if (url.empty())
        return false;
    std::shared_ptr<platform::ViewController> top = TROpenURLTopScreen(*this);
    bool isFile = KSURL::isFileURL(url);
    // Nothing is queued for later. A refused file is deleted at once so it does not stay behind in
    // the inbox, and the person is asked to try again.
    if (TROpenURLScreenIsBusy(top)) {
        if (isFile) {
            std::string path = KSURL::path(url);
            openURLDeleteFile(path);
            // The name is taken from the path string, so it can still be shown although the file
            // is already gone.
            openURLRefusalAlert(
                "OpenURL_Import_File_Try_Again_TT",
                KSFormat(TRMainLocalizedString("OpenURL_Import_File_Try_Again_MSG").c_str(),
                         openURLFileName(path)));
        } else {
            openURLRefusalAlert("OpenURL_Import_Try_Again_TT",
                                TRMainLocalizedString("OpenURL_Import_Try_Again_MSG"));
        }
        return false;
    }
    // Never null here, because the busy check above has already turned away every other kind of
    // screen.
    auto screen = std::dynamic_pointer_cast<TRBasicViewController>(top);
    uint64_t categoryID = TROpenURLTargetCategoryID(*this, top);
    if (isFile)
        return TROpenURLFile(*this, url, screen, categoryID);
    size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    if (scheme == "trps")
        return TROpenURLLink(*this, url.substr(colon + 1), sourceApplication, screen, categoryID);
    KSLog("Can not import place from URL with not supported schema %@", scheme);
    return false;
}

namespace {

// A backup asks first; the restore routine then runs on the copy moved
// into Documents and reports its own result.
void openURLOfferRestore(const std::string& path,
                         const std::shared_ptr<TRBasicViewController>& screen) {
    std::string name = openURLFileName(path);
    // The file stays where it is until a button is pressed: cancelling deletes it, confirming
    // moves it. The handlers hold the path by value because they run after this function has
    // returned.
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            TRMainLocalizedString("OpenURL_Import_File_Restore_Confrim_TT"),
            KSFormat(TRMainLocalizedString("OpenURL_Import_File_Restore_Confrim_MSG").c_str(),
                     name),
            KSPopAlertController::defaultCancelButtonTitle(), [path] { openURLDeleteFile(path); },
            TRMainLocalizedString("Backup_Operation_Restore"),
            [path, screen] {
                std::optional<std::string> moved = openURLMoveIntoDocuments(path);
                if (!moved) {
                    // The move has already logged its error; the source is dropped and no restore
                    // starts.
                    openURLDeleteFile(path);
                    return;
                }
                TRBackupRestore::restoreWithFileAtPathByViewControllerCompletion(*moved, screen,
                                                                                 [](bool) {});
            },
            nullptr);
}

// Shows the options screen and imports once it reports back. From here on the closures own the
// file, and each of their endings must delete it: cancelled options, a vanished screen, or a
// finished import.
void openURLImportWithOptions(TRMainViewController& main, const std::string& path,
                              const std::shared_ptr<TRDocumentItem>& document,
                              const std::shared_ptr<TRBasicViewController>& screen,
                              uint64_t categoryID) {
    // Weak, because these closures wait as long as the options screen does and should not keep the
    // other screens alive. Each closure locks again and copes with null.
    std::weak_ptr<TRBasicViewController> weakScreen = screen;
    std::weak_ptr<platform::Responder> weakMain = main.sharedResponder();
    auto options = TRImportOptionViewController::
        initWithDocumentItemCategoryIDOptionsEnableSetRemoveFileOnCompletion(
            document, categoryID, std::nullopt, false,
            [path, weakScreen, weakMain](uint64_t chosenCategoryID,
                                         const platform::Dictionary& chosen, bool cancelled) {
                auto top = weakScreen.lock();
                // A screen that has gone away is handled like a cancel, as there is nowhere left
                // to show the import's progress.
                if (cancelled || !top) {
                    openURLDeleteFile(path);
                    return;
                }
                auto sender = weakMain.lock();
                // The file must outlast this call, since the import reads it and reports through
                // the completion; that is why it is deleted there and not right after this
                // statement.
                TRImportFileWithBusyScreen(
                    path, chosenCategoryID, chosen, top, top, sender.get(),
                    [path, weakScreen](
                        const std::optional<std::vector<std::shared_ptr<TRItem>>>& rootItems,
                        const KSError& error, bool wasCancelled) {
                        // The success tip is held back when the tiled map check has already shown
                        // its own message, so the person does not get two.
                        if (!error && !wasCancelled &&
                            !TRShowInstallMessageOfTiledMaps(rootItems ? &*rootItems : nullptr)) {
                            if (auto shown = weakScreen.lock())
                                shown->showTipPanelWithTips(
                                    TRMainLocalizedString("Import_Succeed"));
                        }
                        // Runs on success, error and cancel alike.
                        openURLDeleteFile(path);
                    });
            });
    // On a larger device with the main screen on top, the options open in the right-hand
    // navigation beside the map. In all other cases they are pushed on the current screen, with a
    // back button reading as cancel.
    if (!KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() && screen.get() == &main)
        main.showChildNavigationOnRightWithRootViewControllerKeyAnimated(
            options, std::string(kOpenInPresentationKey), true);
    else
        screen->pushViewControllerBackTitleAnimated(options, TRMainLocalizedString("Cancel"), true);
}

// An archive no importer took: filed into Documents and shown focused in
// the document import screen.
bool openURLFileArchive(TRMainViewController& main, const std::string& path,
                        const std::shared_ptr<TRBasicViewController>& screen, uint64_t categoryID) {
    // The move comes first because both ways of showing the archive need its final path in
    // Documents.
    std::optional<std::string> moved = openURLMoveIntoDocuments(path);
    if (!moved) {
        openURLDeleteFile(path);
        KSLogError("Can not copy zip file to %@", platform::paths::documents());
        return false;
    }
    // An import screen already on top is reused and sent to the file, instead of stacking a second
    // one on it.
    if (auto importScreen = std::dynamic_pointer_cast<TRImportViewController>(screen)) {
        importScreen->returnToLocalDocumentRootAndFocusAtFilePath(*moved);
        return true;
    }
    auto importScreen = std::make_shared<TRImportViewController>(
        TRDocumentPickerContentType(1), true, true, nullptr, categoryID, nullptr);
    // Must be set before the screen is shown, as it takes effect with the next load.
    importScreen->setFocusURLForNextLoad(KSURL::fileURLWithPath(*moved));
    if (!KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() && screen.get() == &main)
        main.showChildNavigationOnRightWithRootViewControllerKeyAnimated(
            importScreen, std::string(kOpenInPresentationKey), true);
    else
        screen->pushViewControllerAnimated(importScreen, true);
    return true;
}

} // namespace

// Decides by document type first and by importer second. A true result for a restore, an import or
// an unknown file may only mean that a question or options screen is up, with the outcome still
// open.
bool TROpenURLFile(TRMainViewController& main, const std::string& url,
                   const std::shared_ptr<TRBasicViewController>& screen, uint64_t categoryID) {
    std::string path = KSURL::path(url);
    std::shared_ptr<TRDocumentItem> document = TRDocumentItem::itemWithFileURL(url);
    // With no document for the URL there is nothing to delete, so this is the one refusal here
    // that leaves the path alone.
    if (!document) {
        openURLAlert("OpenURL_Import_File_Failed_TT",
                     TRMainLocalizedString("OpenURL_Import_File_Not_Exist"));
        return false;
    }
    // These types are settled before any importer is asked. The restore case in particular has to
    // end here, so that a backup is never offered as an ordinary import.
    switch (document->type()) {
    case TRDocumentItemTypeFolder:
        openURLAlert("OpenURL_Import_File_Failed_TT",
                     TRMainLocalizedString("OpenURL_Import_File_Not_Support"));
        openURLDeleteFile(path);
        return false;
    case TRDocumentItemTypeUnknown:
        return main.tryToImportUnknownFileAtPathWithBasicVC(path, screen);
    case TRDocumentItemTypeTervioRestore:
        openURLOfferRestore(path, screen);
        return true;
    default:
        break;
    }
    // Asked before the archive test, so a ZIP or GZ that an importer can read is imported, and
    // only the remaining archives are filed into Documents.
    if (TRUserItemImportDAO::importorClassOfFileAtPath(path)) {
        openURLImportWithOptions(main, path, document, screen, categoryID);
        return true;
    }
    if (document->type() == TRDocumentItemTypeZIP || document->type() == TRDocumentItemTypeGZ)
        return openURLFileArchive(main, path, screen, categoryID);
    // A known type that has no importer and is no archive: the file is removed without an alert.
    openURLDeleteFile(path);
    size_t colon = url.find(':');
    KSLog("Can not import place from URL with not supported schema %@", url.substr(0, colon));
    return false;
}

// ---- A file no importer reads ----

namespace {

// Unlike the bare move, this tells the person the result both ways. It is used directly when there
// is nothing to attach to, and as a choice in the action sheet.
bool openURLSaveToDocuments(const std::string& path) {
    std::optional<std::string> moved = openURLMoveIntoDocuments(path);
    if (!moved) {
        openURLDeleteFile(path);
        openURLAlert("OpenURL_Importing_File_Failed_TT",
                     TRMainLocalizedString("OpenURL_Importing_File_Failed_MSG"));
        return false;
    }
    // Names the file as it is now called in Documents, which is what the person will have to look
    // for.
    openURLAlert(
        "OpenURL_Importing_File_Succeed_SaveToDocument_TT",
        KSFormat(TRMainLocalizedString("OpenURL_Importing_File_Succeed_SaveToDocument").c_str(),
                 openURLFileName(*moved)));
    return true;
}

// The item a file may be attached to: the detail screen's own, else the
// one item selected on the main map; stored and editable either way.
std::shared_ptr<TRItem> openURLItemInHand(const std::shared_ptr<TRBasicViewController>& screen) {
    // On a detail screen only that screen's item counts; if it has none, the map selection is not
    // tried instead.
    std::shared_ptr<TRItem> item;
    if (auto detail = std::dynamic_pointer_cast<TRDetailInfoViewController>(screen)) {
        item = detail->item();
    } else if (auto map = TRMapViewManager::mainMapViewManager()) {
        std::optional<TRMapItemArray> selected = map->allSelectedItems();
        // With two or more items selected it would be unclear which one is meant, so the result is
        // the same as with none.
        if (selected && selected->size() == 1)
            item = selected->front();
    }
    // An id of 0 is treated as not stored yet, and a property can only be updated for an item that
    // can be found by its id.
    if (!item || item->itemID() == 0 || !item->isEditable())
        return nullptr;
    return item;
}

} // namespace

// Offers to attach the file to a property of the item in hand, and falls back to saving it into
// Documents whenever a condition fails: the screen cannot edit file properties, no suitable item
// is in hand, or the item has no file property.
bool TRMainViewController::tryToImportUnknownFileAtPathWithBasicVC(
    const std::string& path, const std::shared_ptr<TRBasicViewController>& screen) {
    auto* editing = dynamic_cast<TRFilePropertyEditingSupportViewController*>(screen.get());
    std::shared_ptr<TRItem> item = editing ? openURLItemInHand(screen) : nullptr;
    if (!item)
        return openURLSaveToDocuments(path);
    TRUserDataDAO::PropertyList properties;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        properties = dao.customPropertiesOfItemIDExpectedValueType(item->itemID(),
                                                                   kOpenURLFilePropertyValueType);
    });
    if (properties.empty())
        return openURLSaveToDocuments(path);
    // Title and id are copied out now because the handlers run later, and so they need not hold
    // the item itself.
    std::string itemTitle = item->titleForList();
    KSPopAlertActions actions;
    std::weak_ptr<TRBasicViewController> weakScreen = screen;
    uint64_t itemID = item->itemID();
    // One button for each file property, in the order the store returned them; a property called
    // "Photo" reads "[Photo]".
    for (const auto& property : properties) {
        std::string propertyName = property->name();
        auto relation = TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr);
        actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
            KSFormat("[%@]", propertyName), KSPopAlertActionStyleDefault,
            [weakScreen, relation, itemID, path, itemTitle, propertyName] {
                // The screen may have closed while the sheet was up. The editor is looked up again
                // at the tap, and without one the file is deleted.
                auto target = weakScreen.lock();
                auto* editor =
                    dynamic_cast<TRFilePropertyEditingSupportViewController*>(target.get());
                if (!editor) {
                    openURLDeleteFile(path);
                    return;
                }
                // The true argument hands the deletion of the source to the editor, so this branch
                // does not delete the file itself, unlike the other buttons' handlers.
                editor->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
                    relation, itemID, path, true,
                    [itemTitle, propertyName](bool succeeded, bool cancelled, const KSError&) {
                        // The person cancelled knowingly, so neither the success nor the failure
                        // alert is shown.
                        if (cancelled)
                            return;
                        if (succeeded)
                            openURLAlert("OpenURL_Import_Attchment_Succeed_TT",
                                         KSFormat(TRMainLocalizedString(
                                                      "OpenURL_Import_Attchment_Succeed_MSG")
                                                      .c_str(),
                                                  itemTitle, propertyName));
                        else
                            openURLAlert(
                                "OpenURL_Import_Attchment_Failed_TT",
                                TRMainLocalizedString("OpenURL_Import_Attchment_Failed_MSG"));
                    });
            }));
    }
    // Together with the cancel button below, this makes sure each choice in the sheet moves, hands
    // on or deletes the file.
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        TRMainLocalizedString("OpenURL_Import_Attchment_Action_Save2Document"),
        KSPopAlertActionStyleDefault, [path] { openURLSaveToDocuments(path); }));
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        TRMainLocalizedString("OpenURL_Import_Attchment_Action_Cancel"),
        KSPopAlertActionStyleCancel, [path] { openURLDeleteFile(path); }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        KSFormat(TRMainLocalizedString("OpenURL_Import_Attchment_Action_TT").c_str(),
                 openURLFileName(path), itemTitle),
        actions, nullptr, nullptr);
    // Means that the sheet is up, not that the file has been attached.
    return true;
}

// Gathers all reasons in a single alert: one already showing under the same title is extended,
// otherwise a new one is opened. With "A" on show and the reasons B, A, B, the message becomes "A"
// and "B" on two lines.
void TROpenURLAlertFilesNotReceived(const std::vector<std::string>& reasons) {
    if (reasons.empty())
        return;
    const std::string title = TRMainLocalizedString("OpenURL_Import_File_Failed_TT");
    std::shared_ptr<KSPopAlertController> standing;
    for (const auto& shown : KSPopAlertController::currentVisibleAlerts()) {
        if (!shown->expired() && shown->alertTitle() == title) {
            standing = shown;
            break;
        }
    }
    std::string message = standing ? standing->alertMessage().value_or("") : std::string();
    // Starts with the lines already on show. For a new alert that is just the empty line, so an
    // empty reason is skipped as a repeat.
    std::set<std::string> listed = openURLLines(message);
    // The insert reports whether the reason is new, which tests and records it in one step; the
    // newline is put in front only if there is text before it.
    for (const std::string& reason : reasons)
        if (listed.insert(reason).second)
            message += (message.empty() ? "" : "\n") + reason;
    // A standing alert is touched only if a line was really added, so repeated reasons do not set
    // the same message again.
    if (!standing)
        openURLAlert("OpenURL_Import_File_Failed_TT", message);
    else if (message != standing->alertMessage().value_or(""))
        standing->setAlertMessage(message);
}
