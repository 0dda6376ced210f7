/*
 * Takes the edits made in the title, notes, text-overlay and tag views of the detail screen and
 * carries them to the item and the store. One hooks object, held by the screen, is the delegate of
 * those views; it packs title, notes and overlay edits as a set of callbacks for
 * TRDetailWriteBackValue, while tag edits go to the store directly. A feature class takes its
 * edits in memory and is stored at Done. The rest are the screen's own answers to sub-detail
 * screens, to links tapped in the notes page and to the download manager's reports.
 */
#include <algorithm>
#include <cmath>

#include "browser/tags/TRTagContainerView.h"
#include "detail/editors/TRFullScreenWebViewController.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/info/TRDetailDownloadTexts.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/rows/TRDetailValueWriteBack.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailTitleIconStyleEditing.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/log/KSFileLog.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "ui/Application.h"
#include "ui/TableView.h"
#include "uikit/extension/KSWebPageFileScope.h"
#include "uikit/table/KSTableViewExtension.h"

// What the title, notes, text-overlay and tag views report while they are
// edited, and what the screen answers the sub-screens, the notes page and
// the download manager.

namespace {

std::string contentLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A null item gives false here, because the cast of an empty pointer is empty.
bool contentIsFeatureClass(const TRDetailInfoViewController::ItemPtr& item) {
    return std::dynamic_pointer_cast<TRUserFeatureClass>(item) != nullptr;
}

// One store call in one transaction; a call that answers NO without an
// error of its own gets the database's.
bool contentStoreWrite(KSError* error, const std::function<bool(TRUserDataDAO&)>& call) {
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        if (call(dao))
            return true;
        // The database's last error is read right after the refused call, inside the same block,
        // before another statement can replace it. With no database the code is 1 and the fixed
        // text is used.
        const auto& db = dao.sqliteDB();
        std::string reason = db ? db->lastErrorMessage() : std::string();
        KSSetError(e, KSError::errorWithDomainCodeSimpleMessage(
                          std::string("TRUserDataDAO"), db ? db->lastErrorCode() : 1,
                          reason.empty() ? std::string("The store refused the write") : reason));
        return false;
    });
}

void contentScrollToTop(TRDetailInfoViewController& screen, int64_t section, bool animated) {
    // Row 0 must exist before it can be scrolled to, so a section without rows is left alone.
    if (auto table = screen.tableView(); table && table->numberOfRowsInSection(section) > 0)
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath{section, 0}, platform::TableViewScrollPosition::Top, animated);
}

// The empty string counts as empty too, since all_of holds for an empty range. The unsigned char
// parameter keeps bytes of non-ASCII text from reaching isspace as negative values, which is
// undefined.
bool contentTrimmedEmpty(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

// "trps://updateproperty...", "trps://updatefield..." and
// "trps://selectby...": the scheme in any letter case, the host as written.
bool contentIsRefusedProgramLink(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme != "trps")
        return false;
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0)
        rest.erase(0, 2);
    // Without a delimiter find_first_of returns npos and substr takes the whole rest as the host.
    std::string host = rest.substr(0, rest.find_first_of("/?#:"));
    return host == "updateproperty" || host == "updatefield" || host == "selectby";
}

} // namespace

// Delegate of the four editable views. It works on whatever item the screen holds at the moment of
// the call, so the handlers that write fetch it anew and return when there is none.
class TRDetailContentEditingHooks : public TRDetailTitleViewDelegate,
                                    public TRNoteViewDelegate,
                                    public TRTextContentCellContentViewDelegate,
                                    public TRTagContainerViewDelegate {
public:
    // The screen owns the hooks, so it outlives them.
    explicit TRDetailContentEditingHooks(TRDetailInfoViewController& screen) : screen_(screen) {}

    // ---- Title view ----
    void detailTitleViewDidChangeTitle(TRDetailTitleView&) override { raiseReapplyOfClass(); }
    // While the text is still changing only the reapply flag is raised; the value itself is taken
    // when the edit ends.
    void detailTitleViewDidChangeSubtitle(TRDetailTitleView&) override { raiseReapplyOfClass(); }
    void detailTitleViewDidEditTitle(TRDetailTitleView& view) override;
    void detailTitleViewDidEditSubtitle(TRDetailTitleView& view) override;
    void detailTitleViewDidTapIcon(TRDetailTitleView&) override {
        TRDetailOpenStyleEditingOfTitleIcon(screen_);
    }
    void detailTitleViewDidTapStarButton(TRDetailTitleView&) override {}

    // ---- Notes ----
    void noteViewDidBeginEditing(TRNoteView& view) override {
        // The text from before the edit, kept because noteViewDidEndEditing needs it as the value
        // to go back to; by then the view holds the typed text.
        notesAtBegin_ = view.text();
        contentScrollToTop(screen_, TRDetailInfoSectionNotes, true);
    }
    void noteViewDidChange(TRNoteView& view) override;
    void noteViewDidEndEditing(TRNoteView& view) override;

    // ---- Text of a text overlay ----
    void textContentCellContentViewDidBeginEditing(TRTextContentCellContentView&) override {
        contentScrollToTop(screen_, TRDetailInfoSectionTextContent, true);
    }
    // Nothing to do per keystroke: the text is read once, when editing ends.
    void textContentCellContentViewDidChange(TRTextContentCellContentView&) override {}
    void
    textContentCellContentViewDidChangeHeightWhileEditing(TRTextContentCellContentView&) override {
        screen_.updateUITableRowHeights();
    }
    void textContentCellContentViewDidEndEditing(TRTextContentCellContentView& view) override;

    // ---- Tags ----
    void tagViewDidSelectTag(TRTagContainerView&, const std::string& tag) override {
        changeTag(tag, true);
    }
    void tagViewDidDeselectTag(TRTagContainerView&, const std::string& tag) override {
        changeTag(tag, false);
    }
    void tagViewDidClickAddButtonOnValidationAndCompletion(TRTagContainerView& view,
                                                           ValidationBlock validation,
                                                           CompletionBlock completion) override;

private:
    // Marks that the class has to be applied again at Done. Ordinary items have no such step, so
    // the call does nothing for them.
    void raiseReapplyOfClass() {
        if (contentIsFeatureClass(screen_.item()))
            screen_.setNeedToApplyFeatureClassWhileDone(true);
    }
    // The text field edit of title or subtitle, written back.
    void writeTitleText(bool subtitle, const std::optional<std::string>& text);
    // Adds the tag to the item or takes it off, in the store for ordinary items and in memory for
    // a feature class.
    void changeTag(const std::string& tag, bool attach);
    // After a tag change of the item: who shows tags follows the post.
    void announceTag(const std::string& tag) {
        // Posted for a removed tag as well as for an added one, as changeTag comes here in both
        // cases. The sender is the screen, cast to its ViewController base.
        platform::NotificationCenter::defaultCenter().post(
            TRTagAddNotification, static_cast<platform::ViewController*>(&screen_),
            {{"tagName", platform::Value(tag)}});
        screen_.handleDidEditItemAndNotifyMapIfNecessary(false);
    }
    // Answers false for a blank name and for a store failure, true otherwise. Only the blank name
    // fills in a message; a store failure is logged.
    bool addNewTag(const std::string& text, TRTagContainerViewDelegate::ValidationBlock validation,
                   TRTagContainerViewDelegate::CompletionBlock completion,
                   std::optional<std::string>* message);

    TRDetailInfoViewController& screen_;
    std::string notesAtBegin_;
};

// Shared path of title and subtitle: the flag picks the item's setter, the store column and the
// view to refresh. An ordinary item goes through a write-back with the old value kept for a
// refusal.
void TRDetailContentEditingHooks::writeTitleText(bool subtitle,
                                                 const std::optional<std::string>& text) {
    auto item = screen_.item();
    if (!item)
        return;
    // Must be read before the new value is set, or the revert would restore the new text.
    const std::optional<std::string> old = subtitle ? item->subtitle() : item->title();
    // The item is captured as a shared pointer, so the callbacks built on this keep it alive even
    // if the screen moves on to another item.
    auto set = [item, subtitle](const std::optional<std::string>& value) {
        if (subtitle)
            item->setSubtitle(value);
        else
            item->setTitle(value);
    };
    if (contentIsFeatureClass(item)) {
        // A feature class goes to the store at Done.
        set(text);
        return;
    }
    TRDetailInfoViewController* screen = &screen_;
    TRValueWriteBack edit;
    edit.apply = [set, text] { set(text); };
    edit.revert = [set, old] { set(old); };
    // Shows what the item holds rather than the typed text, so the same callback is right after an
    // apply and after a revert.
    edit.refresh = [screen, item, subtitle] {
        if (subtitle)
            screen->titleView()->setSubtitle(item->subtitle());
        else
            screen->titleView()->setTitle(item->title());
    };
    const uint64_t itemID = item->itemID();
    edit.write = [itemID, text, subtitle](KSError* error) {
        return contentStoreWrite(error, [&](TRUserDataDAO& dao) {
            return subtitle ? dao.updateItemOfIDDescription(itemID, text)
                            : dao.updateItemOfIDName(itemID, text);
        });
    };
    // Only a title edit has something to announce; for a subtitle the callback stays unset.
    if (!subtitle) {
        edit.announce = [screen, item] {
            // A label drawn from the title is part of the cached map icon.
            auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item);
            // A place with its own label "A" keeps its cached icon when renamed. With no label or
            // an empty one the title is drawn, so renaming "Camp" to "Hut" would leave "Camp" on
            // the map.
            if (place && place->needDisplayTextOnMap() &&
                (!place->labelText() || place->labelText()->empty())) {
                // The cached icons go first; otherwise setItemIcon could pick up the one with the
                // old title.
                TRUserImage::removeAllIconCachesOfImageID(place->mapIconID());
                screen->setItemIcon();
            }
            screen->handleDidEditItem();
        };
    }
    edit.failureLog = subtitle ? "Can not update subtitle of item" : "Can not update title of item";
    TRDetailWriteBackValue(screen_, std::move(edit));
}

void TRDetailContentEditingHooks::detailTitleViewDidEditTitle(TRDetailTitleView& view) {
    writeTitleText(false, view.title());
}

void TRDetailContentEditingHooks::detailTitleViewDidEditSubtitle(TRDetailTitleView& view) {
    writeTitleText(true, view.subtitle());
}

// Grows or shrinks the notes row along with the text while typing. Nothing is written here; that
// waits for noteViewDidEndEditing.
void TRDetailContentEditingHooks::noteViewDidChange(TRNoteView& view) {
    if (auto table = screen_.tableView()) {
        const platform::IndexPath notes{TRDetailInfoSectionNotes, 0};
        double height = view.bestHeightThatFitsWidth(
            KSUITableView::contentViewWidthForVisibleCellAtIndexPath(*table, notes));
        // Compared with the height last laid out, not with the last keystroke, so small steps add
        // up. From 120, a height of 120.6 changes nothing, but 121.2 differs by 1.2 and causes a
        // new layout.
        if (std::fabs(height - screen_.lastNoteViewHeight_) > 1) {
            screen_.updateUITableRowHeights();
            // Not animated, unlike the scroll at the start of editing, since it can follow one
            // keystroke after another.
            contentScrollToTop(screen_, TRDetailInfoSectionNotes, false);
            screen_.lastNoteViewHeight_ = height;
        }
    }
    raiseReapplyOfClass();
}

// Stores the typed notes in one of three ways: a feature class keeps them in memory until Done, a
// direction step writes them as its description, and other items write them to the note column.
void TRDetailContentEditingHooks::noteViewDidEndEditing(TRNoteView& view) {
    auto item = screen_.item();
    if (!item)
        return;
    const std::string text = view.text();
    if (auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item)) {
        featureClass->setNotes(text);
        return;
    }
    TRDetailInfoViewController* screen = &screen_;
    const uint64_t itemID = item->itemID();
    TRValueWriteBack edit;
    if (auto step = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item)) {
        // A step's notes are its instruction.
        const std::optional<std::string> old = step->subtitle();
        // The step's subtitle is the field that changes, and the store call is the same one that
        // writeTitleText uses for a subtitle.
        edit.apply = [step, text] { step->setSubtitle(text); };
        edit.revert = [step, old] { step->setSubtitle(old); };
        edit.refresh = [screen, step] {
            screen->setItemNotesForEditingRefreshUI(step->subtitle(), screen->isEditing(), true);
        };
        edit.write = [itemID, text](KSError* error) {
            return contentStoreWrite(error, [&](TRUserDataDAO& dao) {
                return dao.updateItemOfIDDescription(itemID, text);
            });
        };
        edit.failureLog = "Can not update instruction of step";
    } else {
        // The notes of other items live in the store only: the view keeps
        // the typed text, and gets the text from before back on a refusal.
        const std::string old = notesAtBegin_;
        // Stands in for the item's missing notes field and is shared by the three callbacks below.
        // If "a" was changed to "b" and the store refuses, revert sets it back to "a", and refresh
        // then finds "b" in the view and replaces it.
        auto shown = std::make_shared<std::string>(text);
        edit.apply = [shown, text] { *shown = text; };
        edit.revert = [shown, old] { *shown = old; };
        edit.refresh = [screen, shown] {
            // After a successful write both texts are equal and the view is left untouched.
            if (screen->noteView()->text() != *shown)
                screen->setItemNotesForEditingRefreshUI(*shown, screen->isEditing(), true);
        };
        edit.write = [itemID, text](KSError* error) {
            return contentStoreWrite(
                error, [&](TRUserDataDAO& dao) { return dao.updateItemOfIDNote(itemID, text); });
        };
        edit.failureLog = "Can not update notes of item";
    }
    TRDetailWriteBackValue(screen_, std::move(edit));
}

// Unlike the title, the overlay's text is not set up front. Until the store has accepted it, the
// item and its icon keep the old text.
void TRDetailContentEditingHooks::textContentCellContentViewDidEndEditing(
    TRTextContentCellContentView& view) {
    auto overlay = std::dynamic_pointer_cast<TRUserTextOverlay>(screen_.item());
    if (!overlay)
        return;
    const std::string text = view.text();
    const std::optional<std::string> old = overlay->text();
    TRDetailInfoViewController* screen = &screen_;
    TRValueWriteBack edit;
    // The item takes the text only once the store has it.
    edit.apply = [] {};
    // Only the text view needs resetting, because the item still holds the old text.
    edit.revert = [screen, old] { screen->textContentView()->setExpression(old); };
    const uint64_t itemID = overlay->itemID();
    edit.write = [itemID, text](KSError* error) {
        return contentStoreWrite(
            error, [&](TRUserDataDAO& dao) { return dao.updateItemOfIDLabelText(itemID, text); });
    };
    // The text is set before the icon is renewed, so that the icon is made from the item's new
    // state.
    edit.announce = [screen, overlay, text] {
        overlay->setText(text);
        screen->setItemIcon();
        screen->handleDidEditItem();
    };
    edit.failureLog = "Can not update text of text overlay";
    TRDetailWriteBackValue(screen_, std::move(edit));
}

// An ordinary item is written first, and a refusal ends the method before the rows are measured or
// the change is announced. A feature class skips the store and changes its own list.
void TRDetailContentEditingHooks::changeTag(const std::string& tag, bool attach) {
    auto item = screen_.item();
    if (!item)
        return;
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item);
    if (!featureClass) {
        KSError error;
        bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return attach ? dao.addTagToItem(tag, item, e) : dao.removeTagFromItem(tag, item, e);
        });
        if (!ok) {
            KSLogError("Can not %@ tag of item because of error %@",
                       std::string(attach ? "add" : "remove"), error.description());
            return;
        }
    }
    screen_.updateUITableRowHeights();
    if (featureClass) {
        // A reference, so the edits below change the class itself. Attaching checks for the tag
        // first and detaching removes each copy, so repeated calls do no harm.
        auto& tags = featureClass->tags();
        if (attach) {
            if (std::find(tags.begin(), tags.end(), tag) == tags.end())
                tags.push_back(tag);
        } else {
            tags.erase(std::remove(tags.begin(), tags.end(), tag), tags.end());
        }
        screen_.setNeedToApplyFeatureClassWhileDone(true);
        return;
    }
    announceTag(tag);
}

// Called with the name typed in the text input. It creates the tag if it is new, then gives it to
// the item, or to the feature class's list.
bool TRDetailContentEditingHooks::addNewTag(const std::string& text,
                                            TRTagContainerViewDelegate::ValidationBlock validation,
                                            TRTagContainerViewDelegate::CompletionBlock completion,
                                            std::optional<std::string>* message) {
    // Only the emptiness test trims: the name is kept as typed.
    if (contentTrimmedEmpty(text)) {
        if (message)
            *message = contentLocalized("InputText_Error_Not_Empty");
        return false;
    }
    // Both start as false, so without a validation block the name is treated as a new tag.
    bool exists = false;
    bool carried = false;
    if (validation)
        validation(text, &exists, &carried);
    // The item already has the tag: there is nothing to write, and the input still counts as
    // accepted.
    if (carried)
        return true;
    auto item = screen_.item();
    if (!item)
        return true;
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item);
    KSError error;
    // Creating the tag and linking it share one transaction. A new name on an ordinary item makes
    // both calls, a known one only the link. A feature class gets at most the creation, as its own
    // list is changed further down.
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (!exists && !dao.addTagIdTo(text, nullptr, e))
            return false;
        return featureClass || dao.addTagToItem(text, item, e);
    });
    if (!ok) {
        KSLogError("Can not add tag because of error %@", error.description());
        return false;
    }
    // Runs only once the store has taken the tag, and before the rows are measured again.
    if (completion)
        completion(text);
    screen_.updateUITableRowHeights();
    if (featureClass) {
        auto& tags = featureClass->tags();
        if (std::find(tags.begin(), tags.end(), text) == tags.end())
            tags.push_back(text);
        screen_.setNeedToApplyFeatureClassWhileDone(true);
    } else {
        announceTag(text);
    }
    return true;
}

void TRDetailContentEditingHooks::tagViewDidClickAddButtonOnValidationAndCompletion(
    TRTagContainerView&, ValidationBlock validation, CompletionBlock completion) {
    // Weak, because the input screen holds the callback and could keep the hooks alive past their
    // screen. The pointer comes from the screen's own member, cast back to the class.
    std::weak_ptr<TRDetailContentEditingHooks> weak =
        std::static_pointer_cast<TRDetailContentEditingHooks>(screen_.contentEditingHooks_);
    auto input = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
            contentLocalized("Detail_Edit_Add_Tag_TT"), contentLocalized("Detail_Edit_Add_Tag_MSG"),
            std::nullopt, true, std::nullopt, 0,
            [weak, validation, completion](const std::string& text,
                                           std::optional<std::string>* message) {
                // With the hooks gone there is nowhere to put the tag, so the input is simply
                // accepted. Testing this first also keeps addNewTag from being called on a null
                // pointer.
                auto self = weak.lock();
                return !self || self->addNewTag(text, validation, completion, message);
            });
    screen_.pushViewControllerAnimated(input, true);
}

// The four views must exist before this is called. The hooks go into the member first, since a
// weakly held delegate with no other owner would vanish at once.
void TRDetailInfoViewController::installContentEditingHooks() {
    // The views keep their delegates weakly: the screen holds this one.
    contentEditingHooks_ = std::make_shared<TRDetailContentEditingHooks>(*this);
    titleView_->setDelegate(contentEditingHooks_);
    noteView_->setDelegate(contentEditingHooks_);
    textContentView_->setDelegate(contentEditingHooks_);
    tagContainerView_->setDelegate(contentEditingHooks_);
    installConditionExpressionEditing();
}

// ---- Sub-detail screens ----

void TRDetailInfoViewController::detailVCDidSelectItem(const Detail& detail,
                                                       const std::shared_ptr<TRItem>& item) {
    // Passed on to this screen's own delegate, so a selection in a nested detail screen climbs up
    // to whoever opened the first one. Without a delegate it ends here.
    if (auto listener = delegate())
        listener->detailVCDidSelectItem(detail, item);
}

// Answers for the delegate, not for this screen: a nested screen learns whether someone further up
// can do the jump.
bool TRDetailInfoViewController::respondsToJumpToFolderOfItem() const {
    auto listener = delegate();
    return listener && listener->respondsToJumpToFolderOfItem();
}

void TRDetailInfoViewController::detailVCJumpToFolderOfItem(const Detail& detail,
                                                            const std::shared_ptr<TRItem>& item) {
    // Asked again here, so a call made without the check above does nothing instead of reaching a
    // delegate that does not support it.
    if (auto listener = delegate(); listener && listener->respondsToJumpToFolderOfItem())
        listener->detailVCJumpToFolderOfItem(detail, item);
}

// ---- The notes page ----

bool TRDetailInfoViewController::notePreviewShouldStartLoadWithRequest(
    TRFullScreenWebViewController& page, platform::WebNavigationType navigationType,
    const net::URLRequest& request) {
    const std::string& url = request.url();
    // The program's own links would change the store from a note's page.
    if (contentIsRefusedProgramLink(url))
        return false;
    switch (KSWebPageFileScope::notePageNavigation(navigationType, url, page.baseURL())) {
    case KSWebPageFileScope::NotePageNavigation::Load:
        return true;
    case KSWebPageFileScope::NotePageNavigation::OpenOutside:
        // The system opens the link, and false keeps the page on the note.
        platform::Application::shared().openURL(url);
        return false;
    case KSWebPageFileScope::NotePageNavigation::Refuse:
        break;
    }
    KSLog("Notes page: refused %@", url);
    return false;
}

// ---- Download progress ----

namespace {

// Reports on the screen's own map after its view loaded.
std::shared_ptr<TRMapDownloadTiledMap>
contentReportedMap(const TRDetailInfoViewController& screen,
                   const TRTiledMapDownloadManagerObserver::MapRef& map) {
    // The manager reports on whichever map it is working on, so others are dropped here. The match
    // is by isEqual, as the manager may hold a different object for the same map.
    if (!screen.isViewLoaded() || !map || !screen.item() || !map->isEqual(*screen.item()))
        return nullptr;
    // Returns the screen's own object, not the reported one; it is null when the item is not a
    // downloadable map.
    return std::dynamic_pointer_cast<TRMapDownloadTiledMap>(screen.item());
}

void contentUpdateProgressRows(TRDetailInfoViewController& screen, const TRMapDownloadTiledMap& map,
                               bool withLength) {
    // Read once, so that the length and the failure rate come from the same state.
    const TRTiledMapDownloadInfo info = map.downloadInfoInDAO();
    // A negative length is shown as 0; cast straight to unsigned, -1 would become a huge size.
    if (withLength)
        screen.updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDDownloadedLength,
            TRStringFromDataSize(uint64_t(std::max<int64_t>(0, info.downloadedDataLength))), true);
    // Rounded to whole percent: 0.426 shows as "43%", and 0.996 already shows as "100%" before the
    // download is complete.
    screen.updateInformationCellWithTextValueRefreshUI(
        TRDetailCellIDDownloadProgress, KSFormat("%.0f%%", map.downloadProgress() * 100.0), true);
    screen.updateInformationCellWithTextValueRefreshUI(TRDetailCellIDDownloadFailedRate,
                                                       TRDetailDownloadFailedRateText(info), true);
}

} // namespace

void TRDetailInfoViewController::tiledMapDownloadManagerTiledMapDidChangeProgress(
    TRTiledMapDownloadManager&, const MapRef& map) {
    if (auto shown = contentReportedMap(*this, map))
        contentUpdateProgressRows(*this, *shown, true);
}

void TRDetailInfoViewController::tiledMapDownloadManagerTiledMapDidIncreaseFailedCount(
    TRTiledMapDownloadManager&, const MapRef& map) {
    // A failed piece adds no data, so the length row is left as it is while progress and failure
    // rate are renewed.
    if (auto shown = contentReportedMap(*this, map))
        contentUpdateProgressRows(*this, *shown, false);
}

void TRDetailInfoViewController::tiledMapDownloadManagerTiledMapDidChangeStatus(
    TRTiledMapDownloadManager&, const MapRef& map) {
    // Touches the status row alone; the numbers follow from the two reports above.
    if (auto shown = contentReportedMap(*this, map))
        updateInformationCellWithTextValueRefreshUI(TRDetailCellIDDownloadStatus,
                                                    shown->downloadStatusDescription(), true);
}
