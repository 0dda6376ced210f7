/*
 * Runs the editing screen of one icon on its own clone of the record, with a preview in a table
 * cell and tool buttons in the footer. Album picks, file picks and finished downloads all end in
 * updateImageWithFileAtPathUpdateHref, while a typed link is stored first and then offered for
 * download. Edits are written to the store from a second clone, and icon_ takes the new values
 * after the store has accepted them. The delegate hears of a change after that. Blocks handed to
 * alerts, menus, pickers and downloads hold the screen weakly and do no work once it is gone.
 */
#include "style/icons/TRIconEditViewController.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "detail/input/TRInputTextViewController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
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
#include "style/icons/TRIconPreviewCellView.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using platform::IndexPath;
using platform::TableView;

namespace {

std::string iconEditLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Empty text counts as blank too, since all_of is true for an empty range. The unsigned char
// parameter matters: isspace is undefined for the negative values a plain char can hold.
bool iconEditIsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

// Works byte by byte on its own copy, so "PNG" comes back as "png" and the caller's string stays
// as it was.
std::string iconEditLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

// ---- Creation

std::shared_ptr<TRIconEditViewController>
TRIconEditViewController::controllerWithIcon(const std::shared_ptr<TRUserImage>& icon) {
    return std::make_shared<TRIconEditViewController>(icon);
}

TRIconEditViewController::TRIconEditViewController(const std::shared_ptr<TRUserImage>& icon) {
    // A null icon is replaced by a blank record, so icon_ is never null and the other methods use
    // it without a check. The clone keeps unsaved edits away from the caller's object.
    icon_ = icon ? icon->clone() : std::make_shared<TRUserImage>();
    // The editor's preview size, never the library's grid picture.
    icon_->setImage(nullptr);
    icon_->loadImageForUsage(TRUserImageUsagePreview);
    // The view is handed icon_ itself. Later changes are made to that object in place, never by
    // putting another one into icon_, and are followed by reload().
    previewView_ = TRIconPreviewCellView::viewWithIcon(icon_);
    setTitle(iconEditLocalized("Icon_Edit_Icon"));
}

TRIconEditViewController::~TRIconEditViewController() = default;

// Decides whether the picture can be replaced, downloaded or deleted from this screen. Saving the
// hot spot does not ask it.
bool TRIconEditViewController::isCustomIcon() const {
    return icon_->imageType() == TRUserImageTypeUserIcon;
}

// ---- Screen

void TRIconEditViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // The constructor has already tried to load the preview, so a missing image here means there
    // was none to load. The user is then offered the download at once.
    if (isCustomIcon() && !icon_->image())
        askDownload();
}

void TRIconEditViewController::viewDidDisappear(bool animated) {
    TRBasicTableViewController::viewDidDisappear(animated);
    // The screen also disappears when another one is pushed over it, such as the link input. The
    // delegate hears of a dismissal only when the editor itself leaves its parent.
    if (isMovingFromParentViewController())
        if (auto d = delegate())
            d->iconEditViewControllerDidDismiss(*this);
}

bool TRIconEditViewController::tableViewShowSperatorLineInHeaderOfSection(TableView&, int64_t) {
    return false;
}

int64_t TRIconEditViewController::tableViewNumberOfRowsInSection(TableView&, int64_t) { return 1; }

std::shared_ptr<platform::TableViewCell>
TRIconEditViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath) {
    // The cell is built once and kept, because previewView_ is a single view and can sit in one
    // parent at a time. A second cell would pull it out of the first.
    if (!previewCell_) {
        auto cell = std::make_shared<TRSimpleCell>(platform::TableViewCellStyle::Default, 6,
                                                   std::string());
        cell->setSubContentView(previewView_);
        previewCell_ = cell;
    }
    return previewCell_;
}

double TRIconEditViewController::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                                  IndexPath) {
    // Measured for the table's current width on each call, so reloading the table after a picture
    // change also gives the row its new height.
    return previewView_->bestHeightThatFitsWidth(tableView.bounds().width);
}

std::optional<std::string> TRIconEditViewController::tableViewTitleForFooterInSection(TableView&,
                                                                                      int64_t) {
    return iconEditLocalized("Icon_Preview_Footer");
}

void TRIconEditViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // Other containers are left to the base class. The unchecked cast below relies on this test
    // having matched the footer's tool container.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    // Operations and delete are for custom icons. The save button stands outside the condition, so
    // for other icons it is the one button added here.
    if (isCustomIcon()) {
        tools.addOrFindButtonOfViewIDWithStyle(kOperationsToolViewID,
                                               TRButtonToolStyleImageAboveTitle);
        tools.addOrFindButtonOfViewIDWithStyle(kDeleteToolViewID, TRButtonToolStyleImageAboveTitle);
    }
    tools.addOrFindButtonOfViewIDWithStyle(kSaveToolViewID, TRButtonToolStyleImageAboveTitle);
}

void TRIconEditViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kOperationsToolViewID:
        showOperationsMenu();
        break;
    case kDeleteToolViewID:
        askDelete();
        break;
    case kSaveToolViewID:
        save();
        break;
    // Buttons this class does not know belong to the base class, which would not hear of them
    // without this call.
    default:
        TRBasicTableViewController::didSelectToolView(toolView);
        break;
    }
}

// ---- Store writes

void TRIconEditViewController::showStoreError(platform::ViewController* over) {
    // The alert has to appear on the visible screen. The caller passes the covering one when the
    // editor is not on top, as urlEntered does, and null otherwise.
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        iconEditLocalized("Common_Error_TT"), iconEditLocalized("Common_Error_MSG"),
        over ? over : this);
}

void TRIconEditViewController::save() {
    // The record changes only once the store has taken the hot spot.
    auto edited = icon_->clone();
    // The preview gives the spot as fractions of the picture, so values and units are set
    // together. Under a unit left from before, a value such as 0.5 would mean another place.
    edited->setHotspotX(float(previewView_->hotspotXOfUnitFraction()));
    edited->setHotspotY(float(previewView_->hotspotYOfUnitFraction()));
    edited->setHotspotXUnit(TRImageHotspotUnitFraction);
    edited->setHotspotYUnit(TRImageHotspotUnitFraction);
    const bool saved = TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateHotspotOfCustomIcon(edited, e);
        });
    if (!saved) {
        showStoreError(nullptr);
        return;
    }
    icon_->setHotspotX(edited->hotspotX());
    icon_->setHotspotY(edited->hotspotY());
    icon_->setHotspotXUnit(TRImageHotspotUnitFraction);
    icon_->setHotspotYUnit(TRImageHotspotUnitFraction);
    // Cached pictures go before the delegate is told, so that whatever it loads in its callback
    // does not come from the old cache.
    TRUserImage::removeAllIconCachesOfImageID(icon_->imageID());
    // The delegate or the step back may let go of the last other reference to this screen. This
    // one keeps the object alive until the method ends.
    auto keep = selfAs<TRIconEditViewController>();
    if (auto d = delegate())
        d->iconEditViewControllerDidEditIcon(*this, icon_);
    onClickBackOperation();
}

void TRIconEditViewController::askDelete() {
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelTitleDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            iconEditLocalized("ChooseIcon_Ask_Delete_TT"),
            iconEditLocalized("ChooseIcon_Ask_Delete_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(), iconEditLocalized("Delete"),
            [weak] {
                // The locked pointer also holds the screen through the delegate call and the step
                // back below, as keep does in save().
                auto self = weak.lock();
                if (!self)
                    return;
                auto icon = self->icon_;
                const bool deleted = TRUserDataDAO::updateWithBlock(
                    nullptr,
                    [&](TRUserDataDAO& dao, KSError* e) { return dao.deleteCustomIcon(icon, e); });
                // After a failed deletion the screen stays open, the caches are kept and the
                // delegate hears nothing, so the user can try again.
                if (!deleted) {
                    self->showStoreError(nullptr);
                    return;
                }
                TRUserImage::removeAllIconCachesOfImageID(icon->imageID());
                if (auto d = self->delegate())
                    d->iconEditViewControllerDidDeleteIconOfID(*self, icon->imageID());
                self->onClickBackOperation();
            },
            this);
}

// ---- Operations menu

void TRIconEditViewController::showOperationsMenu() {
    auto root = view();
    if (!root)
        return;
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
    // Builds one menu row. The operation gets the screen by reference and runs only if it still
    // exists at the tap, so the operations need no such check themselves. The weak capture also
    // keeps the menu from owning the screen.
    auto row = [weak](const std::string& key, std::function<void(TRIconEditViewController&)> run) {
        return TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            iconEditLocalized(key), std::nullopt, nullptr,
            [weak, run](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weak.lock())
                    run(*self);
            });
    };
    // The capacity matches the four rows added below.
    auto menu = TRShadowMenu::menuWithCellCapacity(4);
    menu->addCell(
        row("ChooseIcon_Pick_From_Album", [](TRIconEditViewController& self) { self.pickFromAlbum(); }));
    menu->addCell(
        row("ChooseIcon_Pick_From_File", [](TRIconEditViewController& self) { self.pickFromFile(); }));
    menu->addCell(
        row("ChooseIcon_Edit_From_URL", [](TRIconEditViewController& self) { self.editURL(); }));
    menu->addCell(row("ChooseIcon_Operation_Download_Again",
                      [](TRIconEditViewController& self) { self.startDownload(); }));
    // The menu points at the operations button, or at the whole view when the footer or the button
    // is missing. This bare pointer owns nothing, so the button must stay in its container during
    // the call.
    platform::View* target = nullptr;
    if (footerView() && footerView()->toolContainer())
        target = static_cast<TRToolViewContainer&>(*footerView()->toolContainer())
                     .subviewOfID(kOperationsToolViewID)
                     .get();
    menu->presentInViewTargetViewAnimation(root.get(), target ? target : root.get(), 1);
}

// ---- Album and file

void TRIconEditViewController::pickFromAlbum() {
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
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

void TRIconEditViewController::pickFromFile() {
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
    TRIconPushFilePicker(*this, [weak](const std::shared_ptr<TRDocumentItem>& document) {
        if (auto self = weak.lock())
            self->documentPickerDidPickDocument(document);
    });
}

void TRIconEditViewController::documentPickerDidPickDocument(
    const std::shared_ptr<TRDocumentItem>& document) {
    // A pick without a document, a URL or a path is dropped silently, and the icon stays as it is.
    if (!document || !document->url())
        return;
    const std::string path = KSURL::path(*document->url());
    if (!path.empty())
        updateImageWithFileAtPathUpdateHref(path, true);
}

// Popping to this screen, not just one step back, removes every screen the picker may have pushed
// above it.
void TRIconEditViewController::mediaPickerDidCancel() { popToViewControllerAnimated(this, true); }

void TRIconEditViewController::mediaPickerDidPickedMedias(
    const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
    // The import hands back the path of a file, and from there an album pick goes the same way as
    // a file pick, link change included.
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
    TRIconImportAlbumPickInScreen(selfAs<TRIconEditViewController>(), medias,
                                  iconEditLocalized("Importing"), [weak](const std::string& path) {
                                      if (auto self = weak.lock())
                                          self->updateImageWithFileAtPathUpdateHref(path, true);
                                  });
}

// ---- Link

void TRIconEditViewController::editURL() {
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
    auto input = TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
        iconEditLocalized("PlaceStyle_Edit_URL_TT"), iconEditLocalized("PlaceStyle_Edit_URL_MSG"),
        icon_->href(), kURLKeyboardType,
        [weak](const std::string& text, std::optional<std::string>* message) {
            // With the editor gone nobody can take the link, so true lets the input close.
            auto self = weak.lock();
            return self ? self->urlEntered(text, message) : true;
        });
    pushViewControllerAnimated(input, true);
}

// Checks run from cheap to costly: blank text, scheme, unchanged link, then the store. The
// refusals fill the message only if the caller gave a place for it.
bool TRIconEditViewController::urlEntered(const std::string& text,
                                          std::optional<std::string>* message) {
    if (iconEditIsBlank(text)) {
        if (message)
            *message = iconEditLocalized("InputText_Error_Not_Empty");
        return false;
    }
    // A link such as "files/a.png", which a file pick leaves behind and editURL then offers as the
    // initial text, is refused here.
    if (!TRIconDownloadCanFetchHref(text)) {
        if (message)
            *message = iconEditLocalized("ChooseIcon_Input_URL_Invalid");
        return false;
    }
    // An unchanged link closes the input without a store write, a download question or a delegate
    // call. Fetching the same link again has its own row in the operations menu.
    if (icon_->href() && *icon_->href() == text)
        return true;
    auto edited = icon_->clone();
    edited->setHref(text);
    const bool written = TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError*) { return dao.updateURLOfUserImage(edited); });
    if (!written) {
        // The input stays open with the link typed; nothing changed.
        auto nav = navigationController();
        showStoreError(nav ? nav->topViewController().get() : nullptr);
        return false;
    }
    // Must come before askDownload, which reads the link from icon_ for its question.
    // startDownload reads it there again once the user agrees.
    icon_->setHref(text);
    askDownload();
    if (auto d = delegate())
        d->iconEditViewControllerDidEditIcon(*this, icon_);
    return true;
}

// ---- Download

void TRIconEditViewController::askDownload() {
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
    // The shortened link is for the message only; the download takes the full one.
    const std::string shortHref = TRIconDownloadShortHref(icon_->href().value_or(""));
    KSPopAlertController::showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
        iconEditLocalized("ChooseIcon_Ask_Download_TT"),
        KSFormat(iconEditLocalized("ChooseIcon_Ask_Download_MSG").c_str(), shortHref),
        iconEditLocalized("Download"),
        [weak] {
            if (auto self = weak.lock())
                self->startDownload();
        },
        this);
}

void TRIconEditViewController::startDownload() {
    std::weak_ptr<TRIconEditViewController> weak = selfAs<TRIconEditViewController>();
    TRIconDownloadStartInScreen(
        selfAs<TRIconEditViewController>(), icon_->href().value_or(""),
        [weak](TRIconDownloadStatus status, const TRIconDownloadTask& task) {
            auto self = weak.lock();
            // Failed and cancelled downloads end here without a word, since
            // TRIconDownloadStartInScreen has already shown the alert for a failure.
            if (!self || status != TRIconDownloadStatus::Downloaded)
                return;
            // The file is removed once this block returns, so the picture is stored right here and
            // not in a later task. Passing false keeps the web link, which can then be downloaded
            // again.
            if (auto path = task.filePath())
                self->updateImageWithFileAtPathUpdateHref(*path, false);
        });
}

// ---- Replacing the picture

bool TRIconEditViewController::updateImageWithFileAtPathUpdateHref(const std::string& path,
                                                                   bool updateHref) {
    // All new values go into a clone first, so a failed write leaves icon_ as it was. For
    // "/tmp/Pin.PNG" with updateHref set, the link becomes "files/Pin.PNG" and the file type
    // "png".
    auto edited = icon_->clone();
    const std::filesystem::path file(path);
    if (updateHref)
        edited->setHref("files/" + file.filename().string());
    std::string extension = file.extension().string();
    // extension() includes the dot, as in ".PNG", and is empty for a name without one, where
    // erasing would drop nothing useful.
    if (!extension.empty())
        extension.erase(0, 1);
    edited->setOriginalFileType(iconEditLowercased(extension));
    // The old spot was chosen on the old picture, so the new one starts at its centre, 0.5 of the
    // width and height.
    edited->setHotspotX(0.5f);
    edited->setHotspotY(0.5f);
    edited->setHotspotXUnit(TRImageHotspotUnitFraction);
    edited->setHotspotYUnit(TRImageHotspotUnitFraction);
    KSError error;
    const bool replaced = TRUserDataDAO::updateWithBlock(
        &error, [&](TRUserDataDAO& dao, KSError* e) {
            // The writes run in the order link, picture, hot spot and stop at the first that
            // fails, which makes the block return false. The link write takes no error object, so
            // its failure adds no reason to the log line below.
            if (updateHref && !dao.updateURLOfUserImage(edited))
                return false;
            return dao.updateImageOfCustomIconWithFilePath(edited, path, e) &&
                   dao.updateHotspotOfCustomIcon(edited, e);
        });
    if (!replaced) {
        KSLogError("Edit Icon Failed because of error %@.", error.description());
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            iconEditLocalized("ChooseIcon_Edit_Icon_Failed_TT"),
            iconEditLocalized("ChooseIcon_Edit_Icon_Failed_MSG"), this);
        return false;
    }
    if (updateHref)
        icon_->setHref(edited->href());
    // The same values as in the stored clone, set by hand. A field added to the clone above needs
    // its line here too, or the screen and the store drift apart.
    icon_->setOriginalFileType(edited->originalFileType());
    icon_->setHotspotX(0.5f);
    icon_->setHotspotY(0.5f);
    icon_->setHotspotXUnit(TRImageHotspotUnitFraction);
    icon_->setHotspotYUnit(TRImageHotspotUnitFraction);
    // Comes after all fields are set, because it reloads the preview from icon_ and passes icon_
    // to the delegate.
    iconDidChange();
    return true;
}

void TRIconEditViewController::iconDidChange() {
    // The order matters: with the cache or the held image still in place, loading could bring back
    // the old picture.
    TRUserImage::removeAllIconCachesOfImageID(icon_->imageID());
    icon_->setImage(nullptr);
    icon_->loadImageForUsage(TRUserImageUsagePreview);
    // The view is refreshed before the table, since the table asks it for the row height.
    previewView_->reload();
    if (auto table = tableView())
        table->reloadData();
    // Told last, so the delegate receives the record with its new picture already loaded.
    if (auto d = delegate())
        d->iconEditViewControllerDidEditIcon(*this, icon_);
}
