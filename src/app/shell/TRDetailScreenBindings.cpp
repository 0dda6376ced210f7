/*
 * Connects the detail screen's seams to the application, browser, media, location and share
 * classes that do the work. The one entry function installs everything: makers and cell functions
 * as lambdas, the application shell and the track recorder as adapter objects. Each adapter only
 * translates calls. The application delegate and the track manager are looked up again on every
 * call, so they need not exist when the bindings are installed, and a call made without them falls
 * back to null, a default answer or no action.
 */
#include "app/shell/TRDetailScreenBindings.h"

#include "app/main/TRMainViewController.h"
#include "app/shell/TRAppDelegate.h"
#include "app/shell/TRNavigationViewController.h"
#include "browser/screen/TRUserItemViewController.h"
#include "detail/info/TRDetailInfoSeams.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "location/gps/KSSportTypeTitle.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/search/TRNavigationHandOff.h"
#include "location/ui/TRDirectionStepCell.h"
#include "media/view/TRImageContentView.h"
#include "model/item/TRMapItem.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "webshare/itemshare/TRItemShareManager.h"

namespace {

// The photo view's add button and taps, handed to the detail screen.
class TRDetailImageContentOwner : public TRImageContentViewController {
public:
    // Only the reference is stored here. The content passes itself while it is still being
    // constructed, so nothing may be called on it in this constructor.
    explicit TRDetailImageContentOwner(TRDetailImageContent& content) : content_(content) {}
    void imageViewDidClickAdd(TRImageContentView&) override { content_.clickAdd(); }
    void imageViewDidTapImage(TRImageContentView&) override { content_.tapImage(); }
    // Media playback is presented from whatever controller the detail screen's content names at
    // that moment; nothing is cached here.
    std::shared_ptr<platform::ViewController>
    viewControllerForPresentMediaPlayerOf(KSMediaPresentView&) override {
        return content_.playerPresenter();
    }

private:
    // Refers back to the object that holds this one in owner_. A shared pointer here would form a
    // cycle, and neither object would ever be freed.
    TRDetailImageContent& content_;
};

// The media views' photo cell content behind the detail screen's seam.
class TRDetailMediaImageContent : public TRDetailImageContent {
public:
    TRDetailMediaImageContent(const platform::Rect& frame, const std::optional<std::string>& title)
        : owner_(std::make_shared<TRDetailImageContentOwner>(*this)),
          view_(std::make_shared<TRImageContentView>(frame, title, owner_)) {}
    std::shared_ptr<platform::View> view() override { return view_; }
    std::shared_ptr<KSMediaItem> mediaItem() const override { return view_->media(); }
    void setMediaItem(const std::shared_ptr<KSMediaItem>& media) override {
        view_->setMedia(media);
    }
    // A media item can be set and still have no content, so a non-null mediaItem() does not imply
    // true here.
    bool hasMediaContent() const override { return view_->media() && view_->media()->hasContent(); }
    bool isSelected() const override { return view_->selected(); }
    void setSelectedAnimated(bool selected, bool animated) override {
        view_->setSelected(selected, animated);
    }
    double bestHeightThatFitsWidth(double width) override {
        return view_->bestHeightThatFitsWidth(width);
    }
    void setEditingAnimated(bool editing, bool animated) override {
        view_->setEditingAnimated(editing, animated);
    }

private:
    // Kept here: the view holds its owner weakly.
    std::shared_ptr<TRDetailImageContentOwner> owner_;
    // Must stay declared after owner_: members are initialised in declaration order, and the
    // view's constructor takes owner_.
    std::shared_ptr<TRImageContentView> view_;
};

// Gives the detail screen the main controller and the return to the root screen through the shared
// application delegate, which is fetched per call and never stored.
class TRDetailApplicationShell : public TRDetailAppShell {
public:
    std::shared_ptr<platform::ViewController> mainViewController() override {
        auto app = TRAppDelegate::sharedDelegate();
        return app ? app->mainViewController() : nullptr;
    }
    void popTopViewControllerToRootAnimated(bool animated) override {
        auto app = TRAppDelegate::sharedDelegate();
        // Both the delegate and its top controller may be missing; in either case the pop is
        // skipped without notice to the caller.
        if (app && app->topViewController())
            app->topViewController()->popToRootViewControllerAnimated(animated);
    }
};

// The process-wide track recorder, while it exists.
class TRDetailGPSTrackRecorder : public TRDetailTrackRecorder {
public:
    // False without a manager. The cast yields null for an item that is no TRMapItem, and that
    // null is what the manager is then asked about.
    bool isCurrentTrackingPath(const std::shared_ptr<TRItem>& item) override {
        auto manager = TRGPSTrackManager::sharedManager();
        return manager &&
               manager->isCurrentTrackingPath(std::dynamic_pointer_cast<TRMapItem>(item));
    }
    bool isStopped() override {
        auto manager = TRGPSTrackManager::sharedManager();
        // No manager counts as stopped, which agrees with isCurrentTrackingPath() answering false
        // in the same state.
        return !manager || manager->isStopped();
    }
    void removeAllData() override {
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->removeAllData();
    }
};

// The item browser behind the detail screens it opens: the screen's
// delegate calls reach the browser while it lives.
class TRDetailBrowserDelegate : public TRDetailInfoViewControllerDelegate {
public:
    explicit TRDetailBrowserDelegate(const std::shared_ptr<TRUserItemViewController>& browser)
        : browser_(browser) {}
    // Null once the browser is gone, so the caller has to cope with having no preferred category.
    std::shared_ptr<TRUserCategory> preferCategoryForSave() override {
        auto browser = browser_.lock();
        return browser ? browser->preferCategoryForSave() : nullptr;
    }
    void detailVCDidSelectItem(const Detail& detail, const std::shared_ptr<TRItem>& item) override {
        if (auto browser = browser_.lock())
            browser->detailVCDidSelectItem(detail, item);
    }
    // A constant answer: it stays true after the browser has gone, and the jump itself then does
    // nothing.
    bool respondsToJumpToFolderOfItem() const override { return true; }
    void detailVCJumpToFolderOfItem(const Detail& detail,
                                    const std::shared_ptr<TRItem>& item) override {
        if (auto browser = browser_.lock())
            browser->detailVCJumpToFolderOfItem(detail, item);
    }

private:
    // Weak, so that a detail screen that outlives its browser does not keep it alive. Each call
    // locks it first, which holds the browser for the length of that call.
    std::weak_ptr<TRUserItemViewController> browser_;
};

} // namespace

// Nothing is shown from here. The lambdas run later, when a screen or cell is wanted, and capture
// nothing, so they have no lifetime to look after; only the shell and recorder adapters are
// created at once.
void TRDetailScreenBindAppParts() {
    TRUserItemViewController::setDetailScreenMaker(
        [](const std::shared_ptr<TRItem>& item, int32_t openMode,
           const std::shared_ptr<TRUserItemViewController>& browser) {
            // The browser comes in as a strong pointer, but only the adapter's weak one remains
            // after this lambda returns.
            auto delegate = std::make_shared<TRDetailBrowserDelegate>(browser);
            TRUserItemViewController::DetailScreen made;
            made.screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
                item, openMode, delegate);
            // Handed back together with the screen, so that the caller can keep the adapter alive.
            // The local pointer ends with this lambda.
            made.delegate = delegate;
            return made;
        });
    TRDetailSetImageContentMaker(
        [](const platform::Rect& frame, const std::optional<std::string>& title) {
            return std::make_shared<TRDetailMediaImageContent>(frame, title);
        });
    // The step functions belong together: makeCell creates the TRDirectionStepCell that setStep
    // and markStep later expect. A change of cell type has to be made in all of them, bestHeight
    // included.
    TRDetailStepCellBinding steps;
    steps.makeCell = [](const std::string& reuseIdentifier,
                        const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                        bool displayRoute) -> std::shared_ptr<platform::TableViewCell> {
        return std::make_shared<TRDirectionStepCell>(reuseIdentifier, step, displayRoute);
    };
    // Works from width, step and route flag alone, so a row can be measured before its cell
    // exists.
    steps.bestHeight = [](double width, const TRMapDirectionStepAnnotation& step,
                          bool displayRoute) {
        return TRDirectionStepCell::bestHeightThatFitsWidthStepDisplayRoute(width, step,
                                                                            displayRoute);
    };
    steps.setStep = [](platform::TableViewCell& cell,
                       const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                       bool displayRoute) {
        // The seam passes the general cell type. The pointer form of the cast gives null for
        // another kind of cell, which is then left untouched instead of throwing.
        if (auto* stepCell = dynamic_cast<TRDirectionStepCell*>(&cell))
            stepCell->setWithDirectionStepDisplayRoute(step, displayRoute);
    };
    steps.markStep = [](platform::TableViewCell& cell, bool isCurrent, bool isSelected) {
        if (auto* stepCell = dynamic_cast<TRDirectionStepCell*>(&cell)) {
            // Current and selected are separate marks and both are written every time, so a reused
            // cell does not keep the marks of its former row.
            stepCell->setIsCurrentStep(isCurrent);
            stepCell->setIsSelectedStep(isSelected);
        }
    };
    TRDetailSetStepCellBinding(std::move(steps));
    TRDetailSetAppShell(std::make_shared<TRDetailApplicationShell>());
    TRDetailSetTrackRecorder(std::make_shared<TRDetailGPSTrackRecorder>());
    TRDetailSetSportTypeTitleProvider(&KSSportTypeTitle);
    TRDetailToolBarBinding tools;
    tools.toolMenuCell =
        [](uint32_t entryID,
           const std::shared_ptr<TRMapItem>& item) -> std::shared_ptr<TRShadowMenuCell> {
        // The main controller builds the tool cells. Without the delegate or that controller the
        // answer is null, and the caller gets no cell for this entry.
        auto app = TRAppDelegate::sharedDelegate();
        auto main = app ? app->mainViewController() : nullptr;
        return main ? main->toolMenuCellOfIDForMapItem(entryID, item) : nullptr;
    };
    tools.showRouteToOtherApps = &TRShowRouteToOtherAppsActionSheet;
    tools.showStreetView = &TRShowStreetViewOfItem;
    tools.shareItem = [](const std::shared_ptr<TRItem>& item,
                         const std::shared_ptr<TRBasicViewController>& screen,
                         const std::shared_ptr<platform::View>& anchor) {
        // The last argument is the completion: none is given, so the detail screen is not told
        // when sharing ends.
        TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(item, screen, anchor,
                                                                               nullptr);
    };
    TRDetailSetToolBarBinding(std::move(tools));
}
