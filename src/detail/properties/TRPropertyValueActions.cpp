/*
 * Applies one name and value from a note page's link to a property of an item, and puts stored
 * attachment files and photos on the screen. The value type picks the route: for photo and file
 * properties the value is a command such as VIEW or PICK, for the other types it is the new value
 * and goes to the store. Pickers, browser, preview and sharing are reached through one
 * process-wide binding, and a step whose function is not bound there is skipped. After a picked
 * photo or a plain value has been stored, the screen posts which redraw the map needs.
 */
#include "detail/properties/TRPropertyValueActions.h"

#include <filesystem>

#include "detail/properties/TRFilePropertyEditingSupportViewController.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

// Created on first use and never destroyed, so a callback that runs late still finds the object.
// Setting a new binding assigns into this same object, so a reference taken earlier stays valid
// but then sees the new functions.
TRPropertyActionsBinding& boundPropertyActions() {
    static auto* binding = new TRPropertyActionsBinding();
    return *binding;
}

std::string valueActionsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Link commands are matched whatever their case, so "view" and "VIEW" take the same route.
bool valueActionsEqualIgnoringCase(const std::string& a, const char* b) {
    return KSString::caseInsensitiveCompare(a, b) == 0;
}

// On-map operations of the item-edit post.
constexpr uint32_t kValueActionReloadOnMap = 4;
// Photo and markup changes post this operation. A plain value write chooses between the two in
// onMapOperationAfterValueWrite.
constexpr uint32_t kValueActionRefreshInfo = 5;

// Either pointer may be null, so callers can hand over what a bound factory returned without
// checking it. A screen outside a navigation controller drops the pushed one silently.
void valueActionPushOnScreen(const std::shared_ptr<TRBasicViewController>& screen,
                             const std::shared_ptr<platform::ViewController>& pushed) {
    if (!screen || !pushed)
        return;
    if (auto* navigation = screen->navigationController())
        navigation->pushViewControllerAnimated(pushed, true);
}

// The markup of an image as the browser asks for it again.
std::optional<platform::Bytes> storedMarkupOfImage(uint64_t imageID) {
    // Stays empty if the read block does not run. An error of the read is dropped, as the browser
    // is only told whether there is markup to show.
    std::optional<platform::Bytes> markup;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        KSError error;
        markup = dao.markupDataForImageOfID(imageID, &error);
    });
    return markup;
}

// The cached previews are dropped before the write, so none drawn with the old markup outlives it.
// If the write fails they are simply gone and the stored markup stays as it was. An absent markup
// is handed to the store as it is, not skipped.
bool storeMarkupOfImage(uint64_t imageID, const std::optional<platform::Bytes>& markup) {
    TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(imageID);
    KSError error;
    bool stored = TRUserDataDAO::accessWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateUserImageOfIDWithMarkupData(imageID, markup, e);
    });
    if (!stored)
        KSLogError("Saving the markup of image %llu failed: %@", imageID, error);
    return stored;
}

// An item ID of 0 names no stored item, so there is nothing to announce. The screen may be null
// because callers pass the result of locking a weak pointer.
void valueActionPostItemEdit(const std::shared_ptr<TRBasicViewController>& screen,
                             const std::shared_ptr<TRItem>& item, uint32_t operation) {
    if (!screen || !item || item->itemID() == 0)
        return;
    platform::IndexSet ids;
    ids.insert(item->itemID());
    screen->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(ids, item, operation);
}

// The one photo of a photo property in the browser.
void viewPhotoOfRelation(const std::shared_ptr<TRItem>& item,
                         const std::shared_ptr<TRPropertyRelationItem>& relation,
                         const std::shared_ptr<TRBasicViewController>& screen) {
    uint64_t imageID = relation->imageIDValue();
    if (imageID == 0)
        return;
    std::shared_ptr<KSMediaItem> media;
    // The media item is only fetched inside the block. Building the browser waits until the store
    // has been released.
    TRUserDataDAO::accessWithBlock(
        [&](TRUserDataDAO& dao) { media = dao.mediaOfImageID(imageID); });
    const auto& binding = boundPropertyActions();
    if (!media || !binding.makeMediaBrowser)
        return;
    // Has to be set before the browser asks for existing markup, because that callback finds the
    // image through the media item's data ID.
    media->setDataID(imageID);
    media->setDisplayName(relation->property()->name());
    std::weak_ptr<TRBasicViewController> weakScreen = screen;
    // The save callback uses the captured image ID and holds the item strongly, so markup can
    // still be stored after the screen has gone. Only the notification is lost then.
    auto browser = binding.makeMediaBrowser(
        media, {media},
        [imageID, item, weakScreen](const std::shared_ptr<KSMediaItem>&,
                                    const std::optional<platform::Bytes>& markup) {
            storeMarkupOfImage(imageID, markup);
            valueActionPostItemEdit(weakScreen.lock(), item, kValueActionRefreshInfo);
        },
        [](const std::shared_ptr<KSMediaItem>& shown) {
            // The markup is read from the store each time the browser asks, so markup saved a
            // moment ago is what it gets back.
            return storedMarkupOfImage(shown ? shown->dataID() : 0);
        });
    valueActionPushOnScreen(screen, browser);
}

void storePickedPhoto(const std::shared_ptr<TRItem>& item,
                      const std::shared_ptr<TRPropertyRelationItem>& relation,
                      const std::shared_ptr<TRBasicViewController>& screen,
                      const std::string& path) {
    // An empty path means that nothing was picked, and the stored photo must stay.
    if (path.empty())
        return;
    // The old ID has to be used here, because the relation is given the new one further down. An
    // ID of 0 means there was no photo and so no preview to drop.
    if (uint64_t old = relation->imageIDValue())
        TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(old);
    uint64_t imageID = 0;
    KSError error;
    bool stored = TRUserDataDAO::updateWithQuitBlock(
        nullptr, &error, [&](TRUserDataDAO& dao, KSQuitFlag*, KSError* e) {
            // After the item ID come, in order: delete the source file, no progress callback, the
            // place for the new image's ID, and no quit flag.
            return dao
                .updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                    path, relation->property()->propertyID(), item->itemID(), true, nullptr,
                    &imageID, nullptr, e);
        });
    if (!stored) {
        KSLogError("Add image failed with error : %@", error);
        return;
    }
    // Set only once the store has accepted the photo, so after a failure the relation still names
    // the old image.
    relation->setImageIDValue(imageID);
    valueActionPostItemEdit(screen, item, kValueActionRefreshInfo);
}

// Both commands work on a photo that is already stored. A property without one, or a value that is
// neither command, passes without effect. Every path answers true, so the link's next parameters
// are applied even while the photo sheet is still open.
bool applyToPhotoProperty(const std::shared_ptr<TRItem>& item,
                          const std::shared_ptr<TRPropertyRelationItem>& relation,
                          const std::string& value,
                          const std::shared_ptr<TRBasicViewController>& screen,
                          const std::shared_ptr<platform::View>& anchor) {
    if (relation->imageIDValue() == 0)
        return true;
    if (valueActionsEqualIgnoringCase(value, "PICK")) {
        const auto& binding = boundPropertyActions();
        std::weak_ptr<TRBasicViewController> weakScreen = screen;
        // Item and relation are held strongly and the screen weakly. If the screen closes before
        // the photo arrives, storePickedPhoto still stores it and only the notification is
        // dropped.
        if (binding.pickPhoto)
            binding.pickPhoto(
                screen, true, anchor,
                [item, relation, weakScreen](const std::string& path) {
                    storePickedPhoto(item, relation, weakScreen.lock(), path);
                },
                [item, relation, weakScreen] {
                    // Viewing pushes onto the screen, so unlike storing it is pointless once the
                    // screen has gone.
                    if (auto shown = weakScreen.lock())
                        viewPhotoOfRelation(item, relation, shown);
                });
    } else if (valueActionsEqualIgnoringCase(value, "VIEW")) {
        viewPhotoOfRelation(item, relation, screen);
    }
    return true;
}

// The extra action of a file property: another file picked from the
// documents replaces the stored one.
std::shared_ptr<KSPopAlertAction>
importIntoFilePropertyAction(const std::shared_ptr<TRItem>& item,
                             const std::shared_ptr<TRPropertyRelationItem>& relation,
                             const std::shared_ptr<TRBasicViewController>& screen,
                             TRFilePropertyEditingSupportViewController* editing) {
    // The editing pointer belongs to the same object as the screen and does not keep it alive. It
    // may therefore be used only after the weak pointer has been locked successfully in the same
    // callback.
    std::weak_ptr<TRBasicViewController> weakScreen = screen;
    return KSPopAlertAction::actionWithTitleHandler(
        valueActionsLocalized("DocumentEdit_Act_TT_Import_From_File"),
        [item, relation, weakScreen, editing] {
            auto screen = weakScreen.lock();
            const auto& binding = boundPropertyActions();
            if (!screen || !binding.makeDocumentPicker)
                return;
            // The picker's callback needs only the ID, so it keeps a number rather than the whole
            // item.
            uint64_t itemID = item->itemID();
            auto picker = binding.makeDocumentPicker(
                [relation, itemID, weakScreen, editing](const std::string& path, bool cancelled) {
                    if (cancelled || !weakScreen.lock())
                        return;
                    // The false asks for the picked document to be left in place, in contrast to a
                    // picked photo, whose source is deleted.
                    editing->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
                        relation, itemID, path, false,
                        [weakScreen](bool succeeded, bool cancelledAttach, const KSError&) {
                            auto shown = weakScreen.lock();
                            // A cancelled attach ends without a message. Only success or failure
                            // is reported, and only while the screen is alive.
                            if (!shown || cancelledAttach)
                                return;
                            if (succeeded)
                                shown->showTipPanelWithTips(valueActionsLocalized(
                                    "DocumentEdit_Act_Tip_Import_From_File_Succeed"));
                            else
                                shown->showAlertWithTitleMessage(
                                    valueActionsLocalized("OpenURL_Import_Attchment_Failed_TT"),
                                    valueActionsLocalized("OpenURL_Import_Attchment_Failed_MSG"));
                        });
                });
            editing->showDocumentPickerViewControllerAnimated(picker, true);
        });
}

bool applyToFileProperty(const std::shared_ptr<TRItem>& item,
                         const std::shared_ptr<TRPropertyRelationItem>& relation,
                         const std::string& value,
                         const std::shared_ptr<TRBasicViewController>& screen,
                         const std::shared_ptr<platform::View>& anchor) {
    // Without a stored file there is nothing to show, and false ends the walk over the link's
    // parameters.
    uint64_t fileID = relation->fileIDValue();
    if (fileID == 0)
        return false;
    std::shared_ptr<TRDocumentItem> document;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { document = dao.documentItemOfFileID(fileID); });
    // Both stay empty when the document or its URL is missing. TRPresentAttachmentFileActions
    // answers false for a missing URL, so that case needs no branch here.
    std::optional<std::string> url;
    std::optional<std::string> title;
    if (document && document->url()) {
        // Reduced to its path and built again as a file URL, because the presenting step refuses
        // other URLs.
        url = KSURL::fileURLWithPath(KSURL::path(*document->url()));
        title = document->title();
    }
    // With neither an extra action nor sharing, the presenting step previews at once instead of
    // showing a sheet with a single entry.
    if (valueActionsEqualIgnoringCase(value, "VIEW"))
        return TRPresentAttachmentFileActions(url, title, false, nullptr, anchor, screen);
    // Replacing the file needs a screen with the editing interface. On any other screen the cast
    // gives null and PICK ends in the open and share sheet below, as an unknown value does.
    auto* editing = dynamic_cast<TRFilePropertyEditingSupportViewController*>(screen.get());
    if (valueActionsEqualIgnoringCase(value, "PICK") && editing)
        return TRPresentAttachmentFileActions(
            url, title, false, importIntoFilePropertyAction(item, relation, screen, editing),
            anchor, screen);
    return TRPresentAttachmentFileActions(url, title, true, nullptr, anchor, screen);
}

// Which redraw a plain value write asks of the map.
uint32_t onMapOperationAfterValueWrite(const std::shared_ptr<TRItem>& item, bool stylesChanged) {
    // A direction step gets the refresh even when its styles have changed, so this test has to
    // stay ahead of the style test.
    if (std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item))
        return kValueActionRefreshInfo;
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    auto* onMap = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
    // An item that is hidden, or that shows no text and kept its styles, does not return here. It
    // still gets a reload when its parent is a TRMapGISLayer.
    if (mapItem && onMap && onMap->isShowOnMap() &&
        (mapItem->needDisplayTextOnMap() || stylesChanged))
        return kValueActionReloadOnMap;
    std::shared_ptr<TRItem> parent;
    TRUserDataDAO::accessWithBlock(
        [&](TRUserDataDAO& dao) { parent = dao.parentOfItemID(item->itemID()); });
    return std::dynamic_pointer_cast<TRMapGISLayer>(parent) ? kValueActionReloadOnMap
                                                            : kValueActionRefreshInfo;
}

bool applyToPlainProperty(const std::shared_ptr<TRItem>& item,
                          const std::shared_ptr<TRUserFeatureClass>& featureClass,
                          const std::shared_ptr<TRPropertyRelationItem>& relation,
                          const std::string& value,
                          const std::shared_ptr<TRBasicViewController>& screen) {
    // A failed write must leave the relation as the store still has it.
    DTValue before = relation->value();
    // The relation is changed before the write because the store call takes the new value from the
    // relation itself. That is why the old value had to be copied first.
    relation->setPropertyValueWithFormattedString(value);
    TRStyleDictionary changedStyles;
    KSError error;
    // The store call fills changedStyles with the styles that the new value alters through the
    // feature class. It stays empty when there are none.
    bool written = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateItemOfIDPropertyRelationWithFeatureClassStyleChangedByValues(
            item->itemID(), relation, featureClass, &changedStyles, e);
    });
    if (!written) {
        // Answers true after undoing the change, so one value that could not be stored does not
        // keep the link's later parameters from being applied.
        relation->setValue(&before);
        KSLogError("Setting property %@ from link failed: %@", relation->property()->name(), error);
        return true;
    }
    // Applied to the item before the notification goes out, so that the redraw it triggers already
    // finds the new styles.
    if (!changedStyles.empty())
        TRApplyStyleValuesToItem(changedStyles, item.get());
    // The post turns away an ID of 0 as well, but testing here also saves the parent lookup that
    // working out the operation may need.
    if (item->itemID() != 0)
        valueActionPostItemEdit(screen, item,
                                onMapOperationAfterValueWrite(item, !changedStyles.empty()));
    return true;
}

// No link means that the stored file itself was presented, and that must never be deleted. The
// error is ignored because a later file action may already have cleared the folder with the link
// in it.
void valueActionRemoveLink(const std::optional<std::string>& link) {
    if (link) {
        std::error_code ignored;
        std::filesystem::remove(*link, ignored);
    }
}

} // namespace

// Replaces the whole set, so a function left empty here becomes unbound even if it was bound
// before. Sheet actions that look the binding up when tapped use the new set.
void TRPropertyActionsSetBinding(TRPropertyActionsBinding binding) {
    boundPropertyActions() = std::move(binding);
}

const TRPropertyActionsBinding& TRPropertyActionsBindingBound() {
    return boundPropertyActions();
}

// Everything that can fail is checked before anything is shown, so false means the user has seen
// at most an alert. Both the sheet and the direct preview work on the link when a display name is
// given and on the stored file otherwise.
bool TRPresentAttachmentFileActions(const std::optional<std::string>& fileURL,
                                    const std::optional<std::string>& displayName,
                                    bool openAndShare,
                                    const std::shared_ptr<KSPopAlertAction>& extraAction,
                                    const std::shared_ptr<platform::View>& anchor,
                                    const std::shared_ptr<TRBasicViewController>& screen) {
    if (!fileURL || !KSURL::isFileURL(*fileURL))
        return false;
    // The error_code form of exists does not throw. A path that cannot be examined counts as
    // missing.
    std::string path = KSURL::path(*fileURL);
    std::error_code missing;
    if (path.empty() || !std::filesystem::exists(path, missing))
        return false;
    // Only the latest action's links are kept.
    KSFileRemoveTemporarySubDiretory(kTRAttachmentShareFolder, nullptr);
    std::string url = *fileURL;
    std::optional<std::string> link;
    // The link gives the file a readable name without copying it. For the display name "Plan.pdf"
    // the link is asked for under that name, and the sheet's title is then taken from the link's
    // last path component. An empty name is treated like none.
    if (displayName && !displayName->empty()) {
        KSError error;
        link = KSFileCreateTemporaryLinkInSubDiretoryWithFileName(
            path, kTRAttachmentShareLinksFolder, *displayName, &error);
        if (!link) {
            KSLogError("Can not create temp file for File Operations with error: %@", error);
            return false;
        }
        // Path and URL have to move to the link together: preview and open-in use the URL, the
        // title uses the path, and sharing uses both.
        path = *link;
        url = KSURL::fileURLWithPath(path);
    }
    const auto& binding = boundPropertyActions();
    // Asked about the final URL, the link's if there is one, because that is what will be opened.
    // An unbound function counts as no.
    bool canPreview = binding.canPresentPreview && binding.canPresentPreview(url);
    // The sheet's actions hold the screen weakly: the sheet lives on the screen.
    std::weak_ptr<TRBasicViewController> weakScreen = screen;
    // Shared by the direct preview and the sheet's entry. It looks the binding up again when it
    // runs, since the sheet may call it much later.
    auto preview = [url, link, weakScreen] {
        const auto& bound = boundPropertyActions();
        if (bound.presentPreview)
            bound.presentPreview(url, weakScreen.lock().get(),
                                 [link] { valueActionRemoveLink(link); });
    };
    // Preview is the only thing on offer here, so a file that cannot be previewed gets an alert
    // instead of an empty sheet.
    if (!extraAction && !openAndShare) {
        if (!canPreview) {
            if (screen)
                screen->showAlertWithTitleMessage(
                    valueActionsLocalized("DocumentPreview_Not_Support_Alert_TT"),
                    valueActionsLocalized("DocumentPreview_Not_Support_Alert_MSG"));
            return false;
        }
        preview();
        return true;
    }
    KSPopAlertActions actions;
    if (canPreview)
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            valueActionsLocalized("Import_Operation_Preview"), preview));
    if (extraAction)
        actions.push_back(extraAction);
    if (openAndShare) {
        // Offered only if the bound check accepts this URL. The share entry below has no such
        // check and is always added.
        if (binding.canPresentOpenInMenu && binding.canPresentOpenInMenu(url))
            actions.push_back(KSPopAlertAction::actionWithTitleHandler(
                KSLibraryLocalizedString("Activity_OpenIn"), [url, link, weakScreen, anchor] {
                    auto shown = weakScreen.lock();
                    // Worked out when the entry is tapped, in the coordinates of the screen's
                    // view. Without an anchor or a view the rectangle keeps its default.
                    platform::Rect rect;
                    if (anchor && shown && shown->view())
                        rect = anchor->convertRectToView(anchor->bounds(), shown->view().get());
                    // The menu opens in a later turn of the main queue, after the sheet's handler
                    // has returned. The screen may close in between, so it is locked again there.
                    platform::DispatchQueue::main()->async([url, link, weakScreen, rect] {
                        const auto& bound = boundPropertyActions();
                        auto target = weakScreen.lock();
                        if (bound.openInOtherApps && target)
                            bound.openInOtherApps(url, rect, target.get(),
                                                  [link] { valueActionRemoveLink(link); });
                    });
                }));
        // Sharing gets no completion to delete the link with, so the link stays until the next
        // call of this function clears the folder.
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            valueActionsLocalized("Import_Operation_Share"), [url, path, weakScreen, anchor] {
                const auto& bound = boundPropertyActions();
                if (bound.shareFile)
                    bound.shareFile(url, path, kTRTransmitFileSessionID, weakScreen.lock(), anchor);
            }));
    }
    std::string title = KSFormat(valueActionsLocalized("Import_Operations_Sheet_File_Title"),
                                 std::filesystem::path(path).filename().string());
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        title, actions, screen.get(), anchor);
    return true;
}

void TRPresentImagePropertiesWithMarkup(
    const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations, uint64_t propertyID,
    const std::shared_ptr<TRBasicViewController>& screen, std::function<void()> completion) {
    std::vector<std::shared_ptr<KSMediaItem>> medias;
    std::shared_ptr<KSMediaItem> start;
    // The whole list is gathered in one read. The browser is built afterwards, when the store has
    // been released.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (const auto& relation : relations) {
            if (!relation || !relation->property() ||
                relation->property()->valueType() != TRPropertyValueTypePhoto)
                continue;
            uint64_t imageID = relation->imageIDValue();
            if (imageID == 0)
                continue;
            auto media = dao.mediaOfImageID(imageID);
            if (!media)
                continue;
            // Both browser callbacks below know an image only by this ID, so it has to be set on
            // every item that goes into the list.
            media->setDataID(imageID);
            media->setDisplayName(relation->property()->name());
            medias.push_back(media);
            // Only a property that passed every check above can become the start. If the requested
            // one has no stored image, start stays null and no browser opens, even when other
            // photos were found.
            if (!start && relation->property()->propertyID() == propertyID)
                start = media;
        }
    });
    const auto& binding = boundPropertyActions();
    if (!start || !binding.makeMediaBrowser)
        return;
    auto browser = binding.makeMediaBrowser(
        start, medias,
        [completion](const std::shared_ptr<KSMediaItem>& media,
                     const std::optional<platform::Bytes>& markup) {
            if (!media)
                return;
            storeMarkupOfImage(media->dataID(), markup);
            if (completion)
                completion();
        },
        [](const std::shared_ptr<KSMediaItem>& shown) {
            return storedMarkupOfImage(shown ? shown->dataID() : 0);
        });
    valueActionPushOnScreen(screen, browser);
}

// True lets the walk go on with the next parameter. The photo and plain routes always answer true,
// so false comes only from a file property whose file could not be presented.
bool TRApplyLinkParameterToItemProperty(const std::shared_ptr<TRItem>& item,
                                        const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                        const TRPropertyRelationList& relations,
                                        const std::string& name, const std::string& value,
                                        const std::shared_ptr<TRBasicViewController>& screen,
                                        const std::shared_ptr<platform::View>& anchor) {
    // The name must match exactly, and the first relation that has it wins. Later ones with the
    // same name are not touched.
    std::shared_ptr<TRPropertyRelationItem> relation;
    for (const auto& candidate : relations)
        if (candidate && candidate->property() && candidate->property()->name() == name) {
            relation = candidate;
            break;
        }
    // A parameter that names no property of this item is passed over, so it does not hold up the
    // others.
    if (!item || !relation)
        return true;
    // A link's value is page data, written with "." whatever the region.
    if (relation->value().posixFormattedValue().value_or("") == value)
        return true;
    // Only a value that differs as text gets here. If the property's text is "12.5", a link value
    // "12.5" has already returned, while "12.50" goes on to a write. An empty value for a property
    // without one has returned as well.
    switch (relation->property()->valueType()) {
    case TRPropertyValueTypePhoto:
        return applyToPhotoProperty(item, relation, value, screen, anchor);
    case TRPropertyValueTypeFile:
        return applyToFileProperty(item, relation, value, screen, anchor);
    default:
        return applyToPlainProperty(item, featureClass, relation, value, screen);
    }
}

void TRPropertyActionsBindLinkParameterAction() {
    TRSetItemPropertyLinkParameterAction([](const std::shared_ptr<TRItem>& item,
                                            const TRPropertyRelationList& relations,
                                            const std::string& name, const std::string& value,
                                            void* presentingScreen, void* sourceView, KSError*) {
        std::shared_ptr<TRBasicViewController> screen;
        // A cast from void* is not checked, so the caller must have passed exactly a
        // TRBasicViewController pointer. The shared responder then supplies an owning pointer,
        // which callbacks can hold weakly.
        if (auto* raw = static_cast<TRBasicViewController*>(presentingScreen))
            screen = std::dynamic_pointer_cast<TRBasicViewController>(raw->sharedResponder());
        std::shared_ptr<platform::View> anchor;
        if (auto* raw = static_cast<platform::View*>(sourceView))
            anchor = raw->sharedView();
        std::shared_ptr<TRUserFeatureClass> featureClass;
        // An item that is null or has no class leaves the feature class null, and the relation is
        // then written without one.
        if (const auto* classified = dynamic_cast<const TRClassifiedItem*>(item.get()))
            featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(
                classified->associatedClassID());
        return TRApplyLinkParameterToItemProperty(item, featureClass, relations, name, value,
                                                  screen, anchor);
    });
}
