// The icon library's ways to a new custom icon: the album, an image file,
// a web link with its download.

#include <cmath>
#include <utility>

#include "detail/input/TRInputTextViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRDocumentType.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRIconAlbumImport.h"
#include "style/icons/TRIconDownload.h"
#include "style/icons/TRIconPickerPush.h"
#include "style/icons/TRIconsViewController.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

constexpr int32_t kAddingCellAnimationInsert = 4;
constexpr int32_t kAddingCellAnimationReload = 1;
constexpr int64_t kAddingURLKeyboardType = 3;
constexpr uint8_t kAddingCustomImageType = 2;

std::string addingText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Searches for the first character that is not a space, tab or line break; finding none means
// blank. So "" and " \t" are blank while " a" is not. The text itself is not trimmed.
bool addingTextIsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

// ---- The add menu

void TRIconsViewController::onClickAddButton(TRToolView& toolView) {
    // Runs before the view check, so the old selection goes in both grids even when no menu can be
    // shown. The button is refreshed after the grids, when nothing is selected any more.
    for (const auto& grid : gridViews_)
        grid->deselectAllCellsAnimated(true);
    updateDeleteButton();
    auto root = view();
    if (!root)
        return;
    // Pairs a title key with the member function to run. The table can be static and shared by all
    // screens because a member pointer names no object; the object is supplied when the row is
    // tapped.
    struct Entry {
        const char* titleKey;
        void (TRIconsViewController::*action)();
    };
    static const Entry kEntries[] = {
        {"ChooseIcon_Pick_From_Album", &TRIconsViewController::pickFromAlbum},
        {"ChooseIcon_Pick_From_File", &TRIconsViewController::pickFromFile},
        {"ChooseIcon_Add_From_URL", &TRIconsViewController::addFromURL},
    };
    // Matches the number of entries above; change both together.
    auto menu = TRShadowMenu::menuWithCellCapacity(3);
    // The menu's blocks hold the screen weakly, so an open menu does not keep it alive, and a tap
    // after the screen is gone does nothing.
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    for (const Entry& entry : kEntries) {
        auto action = entry.action;
        menu->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            addingText(entry.titleKey), std::string(), nullptr,
            [weak, action](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weak.lock())
                    ((*self).*action)();
            }));
    }
    // The button's bounds are in its own coordinates, while the menu is placed inside the root
    // view. Without the conversion it would point at the wrong spot.
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), toolView.convertRectToView(toolView.bounds(), root.get()), 0);
}

void TRIconsViewController::pickFromAlbum() {
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    // Exactly one way on for each outcome: picked items go to the album import, and a cancel pops
    // back to this screen. Both callbacks drop the result when the screen no longer exists.
    TRIconPushAlbumPicker(
        *this,
        [weak](const std::vector<std::shared_ptr<KSMediaItem>>& items) {
            if (auto self = weak.lock())
                self->mediaPickerDidPickedMedias(items);
        },
        [weak] {
            if (auto self = weak.lock())
                self->mediaPickerDidCancel();
        });
}

void TRIconsViewController::pickFromFile() {
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    // A null document is passed on as well; it yields no path and so ends in the failure alert.
    TRIconPushFilePicker(*this, [weak](const std::shared_ptr<TRDocumentItem>& document) {
        if (auto self = weak.lock())
            self->documentPickerViewControllerDidPickDocument(document);
    });
}

void TRIconsViewController::addFromURL() {
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    auto input =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            addingText("PlaceStyle_Edit_URL_TT"), addingText("ChooseIcon_Add_By_URL_MSG"),
            std::string("https://"), kAddingURLKeyboardType,
            [weak](const std::string& text, std::optional<std::string>* message) {
                auto self = weak.lock();
                // With the screen gone there is nobody left to store the link, so the answer is
                // true and the input closes instead of staying open for good.
                return !self || self->addIconOfURLText(text, message);
            });
    pushViewControllerAnimated(input, true);
}

// ---- By a web link

bool TRIconsViewController::addIconOfURLText(const std::string& text,
                                             std::optional<std::string>* message) {
    if (addingTextIsBlank(text)) {
        *message = addingText("InputText_Error_Not_Empty");
        return false;
    }
    if (!TRIconDownloadCanFetchHref(text)) {
        *message = addingText("ChooseIcon_Input_URL_Invalid");
        return false;
    }
    // The record is stored first with just its link and no image data; the picture comes later
    // through the download, if the user agrees to it. The link is kept exactly as typed.
    auto icon = std::make_shared<TRUserImage>(TRUserImageType(kAddingCustomImageType));
    icon->setHref(text);
    KSError error;
    bool added = false;
    // The block captures locals by reference and its result is read right after, so it has to run
    // before accessWithBlock returns. If it did not run at all, added would stay false and count
    // as a failure.
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        added = dao.addUserImageWithImageData(icon, std::nullopt, &error);
    });
    if (!added) {
        // The input stays open with its text, so the user can try again.
        KSLogError("Add Icon By URL Failed because of error %@.", error.description());
        // The link input lies on top of this screen at this point, so the alert belongs to the top
        // controller; this screen is the fallback. No message is set for the input because the
        // alert informs the user.
        auto* navigation = navigationController();
        auto top = navigation ? navigation->topViewController() : nullptr;
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            addingText("Common_Error_TT"), addingText("Common_Error_MSG"),
            top ? top.get() : static_cast<platform::ViewController*>(this));
        return false;
    }
    // The list grows before the grid is told, since this screen is the grid's data source and the
    // new cell needs its icon in place. With 7 icons present, the new one gets index 7.
    auto& list = iconsArray_[kCustomSection];
    list.push_back(icon);
    const uint64_t index = list.size() - 1;
    auto grid = gridViews_[kCustomSection];
    grid->insertCellAtIndex(index, kAddingCellAnimationInsert);
    // No fade is started here, unlike in appendAddedIcon(). The icon stays selected while the
    // download question is open, and either the cancel button or the end of the download starts
    // the fade.
    grid->selectCellWithIndex(index, false);
    reloadTableSection(kCustomSection);
    updateDeleteButton();
    alertForDownloadIcon(icon);
    if (auto d = delegate())
        d->iconsViewControllerDidAddIcon(*this, icon);
    return true;
}

void TRIconsViewController::alertForDownloadIcon(const std::shared_ptr<TRUserImage>& icon) {
    // The list is searched by id, so this must run after the icon was appended; called earlier, it
    // would return without asking.
    if (!icon || indexOfIconID(kCustomSection, icon->imageID()) < 0)
        return;
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            addingText("ChooseIcon_Ask_Download_TT"),
            KSFormat(addingText("ChooseIcon_Ask_Download_MSG"),
                     TRIconDownloadShortHref(icon->href().value_or(""))),
            KSPopAlertController::defaultCancelButtonTitle(),
            [weak] {
                if (auto self = weak.lock())
                    self->deselectAllCellsOfGridAfter(kCustomSection, kAddedSelectionSeconds);
            },
            addingText("Download"),
            [weak, icon] {
                // The block owns the icon but not the screen: the record stays valid until the
                // user answers, while a closed screen simply lets the answer pass.
                if (auto self = weak.lock())
                    self->startDownloadIcon(icon);
            },
            this);
}

void TRIconsViewController::startDownloadIcon(const std::shared_ptr<TRUserImage>& icon) {
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    // The completion comes back with a status and the task that holds the file. It keeps the icon
    // alive for that time, and the result is dropped if the screen is gone.
    TRIconDownloadStartInScreen(
        selfAs<TRBasicViewController>(), icon->href().value_or(""),
        [weak, icon](TRIconDownloadStatus status, const TRIconDownloadTask& task) {
            if (auto self = weak.lock())
                self->finishDownloadOfIcon(icon, status, task);
        },
        downloadTimeout_);
}

void TRIconsViewController::finishDownloadOfIcon(const std::shared_ptr<TRUserImage>& icon,
                                                 TRIconDownloadStatus status,
                                                 const TRIconDownloadTask& task) {
    auto path = task.filePath();
    if (status == TRIconDownloadStatus::Downloaded && path) {
        // The new type is set before the store call, because the call receives this same record.
        // The old value is kept so that a failed update can be undone in memory.
        const std::string oldType = icon->originalFileType();
        icon->setOriginalFileType(task.fileType());
        KSError error;
        bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateImageOfCustomIconWithFilePath(icon, *path, e);
        });
        if (ok) {
            // Cached pictures and the one held by the record must go before the cell is reloaded.
            // TRUIUserImageItem, for one, loads a picture only when the record holds none, so a
            // leftover would hide the new one.
            TRUserImage::removeAllIconCachesOfImageID(icon->imageID());
            icon->purgeImage();
            // Looked up afresh because the list may have changed while the download ran. An icon
            // no longer listed skips the cell reload, but the notification is still posted.
            int64_t index = indexOfIconID(kCustomSection, icon->imageID());
            if (index >= 0)
                gridViews_[kCustomSection]->reloadCellAtIndex(uint64_t(index),
                                                              kAddingCellAnimationReload);
            updateDeleteButton();
            postNotificationForDidEditIconOfIDs({icon->imageID()});
        } else {
            // The store kept the old picture, so the record in memory goes back to the matching
            // type.
            icon->setOriginalFileType(oldType);
            KSLogError("Edit Icon Failed because of error %@.", error.description());
            showAlertWithTitleMessageInViewController(addingText("ChooseIcon_Edit_Icon_Failed_TT"),
                                                      addingText("ChooseIcon_Edit_Icon_Failed_MSG"),
                                                      this);
        }
    }
    // Reached on success, on failure and on an unfinished download alike, so the selection made
    // when the link was added does not stay behind.
    deselectAllCellsOfGridAfter(kCustomSection, kAddedSelectionSeconds);
}

// ---- From a file

void TRIconsViewController::documentPickerViewControllerDidPickDocument(
    const std::shared_ptr<TRDocumentItem>& document) {
    // Stays unset for a null document, a missing url or an empty local path. The import treats
    // these like a file that does not exist.
    std::optional<std::string> path;
    if (document && document->url()) {
        std::string local = KSURL::path(*document->url());
        if (!local.empty())
            path = local;
    }
    // The picked file belongs to the user, so it is not marked for deletion.
    addImageFromFilePathDeleteSource(path, false);
}

void TRIconsViewController::showAddIconFailed() {
    showAlertWithTitleMessageInViewController(addingText("ChooseIcon_Add_Icon_Failed_TT"),
                                              addingText("ChooseIcon_Add_Icon_Failed_MSG"), this);
}

void TRIconsViewController::addImageFromFilePathDeleteSource(const std::optional<std::string>& path,
                                                             bool deleteSource) {
    // Checked before a record is made, so a missing file never reaches the store.
    if (!path || !KSFileExistAtPath(*path)) {
        KSLogError("Import Icon Failed because of missing file.");
        showAddIconFailed();
        return;
    }
    auto icon = std::make_shared<TRUserImage>(TRUserImageType(kAddingCustomImageType));
    // Both values derive from the file name: "/a/Photo.PNG" gives the href "files/Photo.PNG", with
    // its case kept, and the type "png" in lower case.
    icon->setHref("files/" + KSString::lastPathComponent(*path));
    icon->setOriginalFileType(KSString::lowercaseString(KSString::pathExtension(*path)));
    KSError error;
    // Row and file in one transaction: a file that cannot be placed leaves
    // no row without picture, and the placed file is synced at the commit.
    const bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(icon, *path, deleteSource, {},
                                                                      nullptr, e);
    });
    if (!added) {
        KSLogError("Import Icon Failed because of error %@.", error.description());
        showAddIconFailed();
        return;
    }
    appendAddedIcon(icon);
}

void TRIconsViewController::appendAddedIcon(const std::shared_ptr<TRUserImage>& icon) {
    // Expects an icon that is already stored. There is no question to wait for here, so the fade
    // is scheduled right after selecting. The delegate comes last and finds the icon in both list
    // and grid.
    auto& list = iconsArray_[kCustomSection];
    list.push_back(icon);
    const uint64_t index = list.size() - 1;
    auto grid = gridViews_[kCustomSection];
    grid->insertCellAtIndex(index, kAddingCellAnimationInsert);
    grid->selectCellWithIndex(index, false);
    deselectAllCellsOfGridAfter(kCustomSection, kAddedSelectionSeconds);
    reloadTableSection(kCustomSection);
    if (auto d = delegate())
        d->iconsViewControllerDidAddIcon(*this, icon);
}

// ---- From the album

void TRIconsViewController::mediaPickerDidCancel() {
    // Pops to this screen by name rather than by one level, so further screens pushed on top of
    // the picker go as well.
    popToViewControllerAnimated(this, true);
}

void TRIconsViewController::mediaPickerDidPickedMedias(
    const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
    std::weak_ptr<TRIconsViewController> weak = selfAs<TRIconsViewController>();
    // Each path handed back runs through the same import as a picked file, but with its source
    // marked for deletion. A path that fails shows its own alert and does not undo icons added
    // before it.
    TRIconImportAlbumPickInScreen(selfAs<TRIconsViewController>(), medias,
                                  addingText("Import_Progress_Title"),
                                  [weak](const std::string& path) {
                                      if (auto self = weak.lock())
                                          self->addImageFromFilePathDeleteSource(path, true);
                                  });
}
