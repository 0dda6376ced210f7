/*
 * Declares the state and hooks that a screen shares with its subclasses, its views and its jobs.
 * Virtual hooks answer what to build and which titles and buttons to show; the skeleton methods
 * ask them at fixed moments and keep the resulting views in private shared pointers. The screen
 * hands itself out as a delegate through selfAs, which lets its many base roles share one
 * ownership count. Keyboard, busy and title state sits in plain members that small getters report,
 * while quitFlag_ and alive_ are meant for work that runs apart from the screen's own calls.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/net/KSOperation.h"
#include "platform/NotificationCenter.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ViewController.h"
#include "uikit/busy/TRBackgroundView.h"
#include "uikit/busy/TRCommonMaskView.h"
#include "uikit/header/TRBasicHeaderView.h"
#include "uikit/host/TRAlertPresenter.h"
#include "uikit/host/TROperationHost.h"
#include "uikit/panel/TRProgressPanel.h"
#include "uikit/panel/TRTipsPanel.h"
#include "uikit/screen/KSCustomLayoutView.h"
#include "uikit/screen/KSOperationDelegate.h"
#include "uikit/screen/TRChildViewController.h"
#include "uikit/screen/TRDataNotificationObserver.h"
#include "uikit/toolbar/TRToolBarView.h"

// Forward declarations are enough here, because these types appear in this header just as targets
// of shared pointers.
class TRItem;
class TRChildNavigationViewController;
class TRImagePickerDelegate;

// The base of every screen: a header on top, the content, a tool bar at the
// bottom, laid out by the screen itself on every pass; child screens at six
// positions; a counted busy screen with its progress panel, tips, alerts,
// keyboard avoidance, back and key buttons, and the delegate of long jobs.
// Screens are made with std::make_shared (they hand themselves to their
// views as delegates). Main thread only, except the operation-delegate
// calls, updateProgress and the cancel flag.
class TRBasicViewController : public platform::ViewController,
                              public TROperationHost,
                              public TRAlertPresenter,
                              public TRCommonMaskViewDelegate,
                              public KSCustomLayoutViewLayouter,
                              public TRToolBarViewDelegate,
                              public TRBackgroundViewDelegate,
                              public TRProgressPanelDelegate,
                              public KSOperationDelegate,
                              public TRBasicHeaderViewDelegate,
                              public TRChildViewController,
                              public TRDataNotificationObserver {
public:
    // Tool view IDs of the screen's own buttons.
    static constexpr int64_t kBackToolViewID = 70;
    // didSelectToolView switches on these three IDs and ignores others. A subclass adding its own
    // tools must pick different numbers, or its taps will be taken for back, key or close.
    static constexpr int64_t kKeyToolViewID = 71;
    static constexpr int64_t kCloseToolViewID = 72;
    // The key under which the busy state keeps the device awake. The destructor gives it back when
    // the screen goes away with a busy count above zero.
    static constexpr int64_t kScreenAlwaysOnReasonBusy = 9;
    static constexpr double kLeftPanelWidth = 256;
    static constexpr double kChildAnimationDuration = 0.25;

    TRBasicViewController();
    ~TRBasicViewController() override;

    // --- Skeleton.
    std::shared_ptr<KSCustomLayoutView> rootView();
    const std::shared_ptr<TRBasicHeaderView>& headerView() const { return headerView_; }
    // Stores the pointer and nothing more. Set before loadView, it replaces the view
    // loadHeaderView would have made; set later, the view still has to be added to the root by the
    // caller.
    void setHeaderView(const std::shared_ptr<TRBasicHeaderView>& v) { headerView_ = v; }
    const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
    // A view set before loadView makes the screen skip loadContentView. Setting one after that
    // neither adds it to the root nor takes the old one out.
    void setContentView(const std::shared_ptr<platform::View>& v) { contentView_ = v; }
    const std::shared_ptr<TRToolBarView>& footerView() const { return footerView_; }
    // Also decides whose requests are answered: insertOrUpdateAllSubviewsForContainer serves just
    // the container of the tool bar stored here.
    void setFooterView(const std::shared_ptr<TRToolBarView>& v) { footerView_ = v; }
    // Null unless layoutPosition() was the right panel at the time loadView ran, so callers must
    // check it.
    const std::shared_ptr<platform::View>& contentGapLineView() const { return contentGapLine_; }
    const std::shared_ptr<TRCommonMaskView>& contentViewMask() const { return contentViewMask_; }
    double contentPaddingTop() const { return paddingTop_; }
    double contentPaddingBottom() const { return paddingBottom_; }
    double contentPaddingLeft() const { return paddingLeft_; }
    double contentPaddingRight() const { return paddingRight_; }

    void loadView() override;
    // Stays false for as long as loadView is running, although the root view already exists by
    // then.
    bool isViewLoaded() const override;
    void viewDidLoad() override;
    // Hooks of the skeleton.
    virtual bool disableLoadFromDefaultNib() const { return false; }
    // Subclasses build their content here; the base has no nibs to load.
    virtual void loadContentView() {}
    // Asked in loadView and again by preferredStatusBarStyle, where true leads to light status bar
    // content as the fallback. An override should therefore give the same answer throughout the
    // screen's life.
    virtual bool willLoadHeaderViewWhenInit() const { return true; }
    // The base gives the content the whole rectangle and ignores the scrollable flag. An override
    // that wants insets or extra views has to set the content's frame itself or call the base.
    virtual void handleLayoutContentAtScrollable(const platform::Rect& rect, bool scrollable);
    // An override must store its view with setHeaderView, since loadView looks at the member and
    // not at a return value. A header that is not a TRTitleHeaderView is skipped by
    // updateHeaderViewAnimated.
    virtual void loadHeaderView();
    virtual bool willLoadFooterViewWhenInit() const { return true; }
    // An override has to store the tool bar with setFooterView. Leaving it null is allowed: the
    // code that loads tools, enables the key button or reloads checks for that.
    virtual void loadFooterView();
    bool isLoadingView() const { return isLoadingView_; }

    // --- Titles and flags.
    virtual std::string backTitle() const;
    // Passing no value or an empty string brings back the localized default. The tool bar is not
    // touched, so a button already shown keeps its text until reloadAllToolViews.
    void setBackTitle(const std::optional<std::string>& t) { backTitle_ = t; }
    virtual std::string shortTitle() const;
    // No value or an empty string makes shortTitle() return the full title again.
    void setShortTitle(const std::optional<std::string>& t) { shortTitle_ = t; }
    bool noBackIcon() const { return noBackIcon_; }
    void setNoBackIcon(bool v) { noBackIcon_ = v; }
    bool isAnimating() const { return isAnimating_; }
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    const std::function<void()>& popBlock() const { return popBlock_; }
    // A block that holds a shared pointer to this screen would keep it alive, because the
    // destructor that clears the block could then not run. Capture a weak pointer instead.
    void setPopBlock(std::function<void()> block) { popBlock_ = std::move(block); }
    const std::shared_ptr<KSOperation>& operation() const { return operation_; }
    void setOperation(const std::shared_ptr<KSOperation>& op) { operation_ = op; }

    // --- Status bar and rotation.
    platform::StatusBarStyle preferredStatusBarStyle() const override;
    // Changes the fallback alone: a full-screen presented screen, a child or a visible header
    // still decides first. The setter does not refresh the bar, so call updateStatusBarStyle
    // afterwards.
    void setPreferredStatusBarStyle(platform::StatusBarStyle style) { defaultStatusBar_ = style; }
    virtual double statusBarHeight();
    void updateStatusBarStyle() { setNeedsStatusBarAppearanceUpdate(); }
    virtual bool enableAdjustsScrollViewInsets() const { return true; }
    void viewWillTransitionToSizeWithTransitionCoordinator(
        platform::Size size, platform::TransitionCoordinator& coordinator) override;

    // --- Appearance and keyboard.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool isMovingFromParentViewController() const override;
    // viewWillAppear reads this to decide whether to observe the keyboard. An answer that turns
    // true while the screen is showing starts no observing until the next appearance.
    virtual bool needLayoutWithKeyboard() const { return false; }
    virtual bool needFullScreen() const { return false; }
    bool isListeningForKeyboardEvents() const { return listeningKeyboard_; }
    // Empty while no keyboard is known to cover the window. It is cleared on appearing and
    // disappearing, and after a hide unless an undocked keyboard still overlaps.
    const std::optional<platform::Rect>& keyboardEndFrameValue() const { return keyboardEnd_; }
    void keyboardWillShow(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);
    void clickHideKeyboard();
    virtual std::shared_ptr<platform::View> keyboardAccessoryView();
    // A view set here is returned on every kind of device in place of the default one. Setting
    // null drops it, and on a phone the next keyboardAccessoryView() builds the default again.
    void setKeyboardAccessoryView(const std::shared_ptr<platform::View>& v) { accessory_ = v; }

    // --- Back and key buttons, header and footer.
    virtual bool showIconForBackOperationButton() const { return !noBackIcon_; }
    // Nil: no back button; empty: a spacer.
    virtual std::optional<std::string> titleForBackOperationButton() const { return backTitle(); }
    // Serves both the back and the close button, so an override that asks for confirmation covers
    // the two at once. It should call the base when the screen is really to leave.
    virtual void onClickBackOperation();
    // Both no value and an empty string mean no key button, unlike the back title, where an empty
    // string makes a spacer.
    virtual std::optional<std::string> titleForKeyOperationButton() const { return std::nullopt; }
    // Called after the first responder has been asked to resign, so an override can read fields
    // whose editing has ended.
    virtual void onClickKeyOperation() {}
    // The header receives this text when updateHeaderViewAnimated runs. An override whose answer
    // changes has to call that method for the new text to show.
    virtual std::string titleForHeader() const { return title(); }
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    void toolViewDidChangeSize(TRToolView& toolView) override;
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView& header) override;
    void showHeaderViewAnimated(bool animated);
    void hideHeaderViewAnimated(bool animated);
    void showFooterViewAnimated(bool animated);
    void hideFooterViewAnimated(bool animated);
    void updateHeaderViewAnimated(bool animated);
    void reloadAllToolViews();
    void setKeyOperationButtonEnable(bool enable);
    using Block = std::function<void()>;
    // The subview must also be a KSCommonSubview, whose visible flag carries the state; other
    // views and null are ignored without running the completion. A view outside the root is added
    // to it first.
    void showSubviewAnimatedExtraAnimationCompletion(const std::shared_ptr<platform::View>& subview,
                                                     bool animated, Block extra, Block completion);
    // Hiding clears the visible flag and lays out again without removing the view from its parent.
    // The completion runs even if the view was hidden before.
    void hideSubviewAnimatedExtraAnimationCompletion(const std::shared_ptr<platform::View>& subview,
                                                     bool animated, Block extra, Block completion);

    // --- Layout (the root view's layouter and the child-screen answers).
    bool layoutSubviewsOfView(platform::View& view) override;
    // Overridden by screens that sit elsewhere in a parent. The right panel position gives the
    // screen a gap line in loadView, and a position outside 0 to 4 keeps a child from deciding its
    // parent's status bar.
    int32_t layoutPosition() const override { return TRLayoutPositionContent; }
    platform::Size sizeToFitViewport(const platform::Rect& viewport) override;
    bool layoutSubviews() override;
    void handleShowViewInSuperViewAnimationForScene(int32_t scene) override;
    void handleHideViewFromSuperViewAnimationForScene(int32_t scene) override;
    void layoutViewInViewport(const platform::Rect& viewport) override;
    bool skipWhileLayoutInSuperView() const override { return skipLayout_; }
    void setSkipWhileLayoutInSuperView(bool skip) override { skipLayout_ = skip; }
    // A label in a scroll content view that follows the content.
    virtual std::shared_ptr<platform::Label> autoFitFooterLabelForScrollableContent() {
        return nullptr;
    }
    void layoutAutoFitFooterLabelInScrollableContentView(platform::View& contentView);
    void handlerStatusFrameChangeNotification();

    // --- Content mask.
    void loadContentMaskViewWithInitAlphaDelegate(
        double alpha, const std::shared_ptr<TRCommonMaskViewDelegate>& delegate);
    void unloadContentMaskView();
    void showContentMaskViewWithAlpha(double alpha) {
        loadContentMaskViewWithInitAlphaDelegate(alpha, nullptr);
    }
    void hideContentMaskView() { unloadContentMaskView(); }
    // The pointer itself is the state, so whoever takes the mask away must also clear
    // contentViewMask_, or the screen keeps reporting a mask.
    bool isShowingContentMaskView() const { return contentViewMask_ != nullptr; }
    void maskViewDidTapped(TRCommonMaskView& view) override;

    // --- Child screens.
    void showChildViewControllerAnimatedCompletion(
        const std::shared_ptr<platform::ViewController>& child, bool animated, Block completion);
    void hideChildViewControllerAnimatedCompletion(
        const std::shared_ptr<platform::ViewController>& child, bool animated, Block completion);

    // --- Busy screen and progress.
    void showBusyScreenAnimated(bool animated);
    void showBusyScreenWithTitleCancelButtonAnimated(const std::string& title, bool cancelButton,
                                                     bool animated);
    void showBusyScreenWithTitleProgressCancelButtonAnimated(const std::string& title,
                                                             bool progress, bool cancelButton,
                                                             bool animated) override;
    void showProgressWithTitleCancelButtonAnimated(const std::string& title, bool cancelButton,
                                                   bool animated);
    void showBusyScreenWithProgressPanel(bool withPanel, const std::string& title,
                                         const std::optional<std::string>& format, bool cancelable,
                                         bool animated);
    void updateProgress(double fraction) override;
    void updateProgressTitleCancelButton(const std::string& title, bool cancelButton);
    void hideBusyScreenAnimated(bool animated);
    void hideAllBusyScreenAnimated(bool animated) override;
    bool isShowingBusyScreen() const;
    bool isShowingProgressPanel() const;
    void setDidClickCancelBlock(std::function<void()> block);
    int busyScreenCount() const { return busyScreenCount_; }
    const std::shared_ptr<TRBackgroundView>& busyScreen() const { return busyScreen_; }
    const std::shared_ptr<TRProgressPanel>& progressPanel() const { return progressPanel_; }
    // The host's quit flag: set by the panel's cancel button, cleared by the
    // first busy request; it lives as long as the screen.
    const KSQuitFlag* pointerOfDidClickCancel() const override { return &quitFlag_; }
    // The overload is chosen by constness: a non-const screen yields a flag that the caller can
    // write, a const one yields a flag to read.
    KSQuitFlag* pointerOfDidClickCancel() { return &quitFlag_; }
    std::function<void(float)> updateProgressBlock();
    // Taps on the busy background do nothing by default; a subclass overrides this to react to
    // them.
    void buyScreenDidTapScreen(TRBackgroundView& view) override { (void)view; }
    void progressPanelDidClickCancel(TRProgressPanel& panel) override;
    void showDownloadingPanelWithTitleOnCancel(const std::string& title,
                                               std::function<void()> onCancel) override;
    // Takes the same path as ordinary progress, so the last caller's fraction wins if both are
    // reported at once.
    void updateDownloadingProgress(double fraction) override { updateProgress(fraction); }

    // --- Tips.
    void showTipPanelWithTips(const std::string& tips) {
        // One second is the default stay; call the longer form for a tip that needs more reading
        // time.
        showTipPanelWithTipsAutoDismissAfter(tips, 1.0);
    }
    void showTipPanelWithTipsAutoDismissAfter(const std::string& tips, double seconds);
    void hideTipsAnimated();
    const std::shared_ptr<TRTipsPanel>& tipPanel() const { return tipPanel_; }

    // --- Alerts (any thread: they show from the main thread).
    void showAlertWithTitleMessage(const std::optional<std::string>& title,
                                   const std::string& message);
    void showAlertWithTitleMessageInViewController(const std::optional<std::string>& title,
                                                   const std::string& message,
                                                   platform::ViewController* viewController);
    void showGotoTervioSettingAlertWithTitleMessage(const std::optional<std::string>& title,
                                                    const std::string& message);
    void showAlertWithTitleMessageButtonsCompletion(const std::optional<std::string>& title,
                                                    const std::string& message,
                                                    const std::vector<std::string>& buttons,
                                                    Completion completion) override;
    // The open-settings address handed to the URL opener.
    static constexpr const char* kOpenSettingsURL = "app-settings:";

    // --- The delegate of long jobs (any thread).
    const KSQuitFlag* operationPointerOfDidClickCancel(KSOperation& op) override;
    void operationOperatingWithMessageCancelableSupportProgress(
        const std::shared_ptr<KSOperation>& op, const std::string& message, bool cancelable,
        bool supportProgress) override;
    void operationDidFinishOperating(const std::shared_ptr<KSOperation>& op) override;
    void operationWillStartOperatingMessage(const std::shared_ptr<KSOperation>& op,
                                            const std::optional<std::string>& message) override;
    void operationDidChangeProgress(const std::shared_ptr<KSOperation>& op,
                                    float progress) override;
    void operationDidCancel(const std::shared_ptr<KSOperation>& op) override;
    void operationDidCancelWithMessage(const std::shared_ptr<KSOperation>& op,
                                       const std::string& message) override;
    void operationDidCompleteSucceedMessageError(const std::shared_ptr<KSOperation>& op,
                                                 const std::optional<std::string>& succeedMessage,
                                                 const std::optional<KSError>& error) override;

    // --- Data-change notifications: posts with this screen as sender, and
    // the observing switch (see TRDataNotificationObserver).
    const void* notificationSender() const {
        // With this many bases, pointers to the same screen can differ by type. Going through one
        // fixed type gives a single address, which serves as sender, as the value compared in
        // isOwnNotification and as the owner in the destructor's removal.
        return static_cast<const TRBasicViewController*>(this);
    }
    // Lets an observer skip a change that this very screen posted. It compares addresses, so it
    // holds for posts whose object came from notificationSender().
    bool isOwnNotification(const platform::Notification& n) const {
        return n.object == notificationSender();
    }
    using Items = std::vector<std::shared_ptr<TRItem>>;
    void
    postNotificationForDidImportItemWithRootItemsCategoryIDEditedIconIDsUpdatedItemIDsHideFromMapItemIDsReloadOnMapItemsShowOnMapItemsOrderChanged(
        const Items& rootItems, uint64_t categoryID, const platform::IndexSet& editedIconIDs,
        const platform::IndexSet& updatedItemIDs, const platform::IndexSet& hideFromMapItemIDs,
        const Items& reloadOnMapItems, const Items& showOnMapItems, bool orderChanged);
    void postNotificationForDidImportItemCategoryIDTryToShow(const std::shared_ptr<TRItem>& item,
                                                             uint64_t categoryID, bool tryToShow);
    void postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
        const platform::IndexSet& itemIDs, const std::shared_ptr<TRItem>& keyItem,
        const platform::IndexSet& shownItemIDs, uint32_t operation);
    void
    postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(const platform::IndexSet& itemIDs,
                                                             const std::shared_ptr<TRItem>& keyItem,
                                                             uint32_t operation);
    void postNotificationForDidEditItemOnMapOperation(const std::shared_ptr<TRItem>& item,
                                                      uint32_t operation);
    void postNotificationForDidEditItemWithControlPoint(const std::shared_ptr<TRItem>& item,
                                                        const std::shared_ptr<TRItem>& controlItem);
    void postNotificationForDidChangeOnMapControlPointOfItem(const std::shared_ptr<TRItem>& item);
    void postNotificationForDidDeleteItemOfIDsShownItemOfIDsGisLayerMemberIDs(
        const platform::IndexSet& itemIDs, const platform::IndexSet& shownItemIDs,
        const platform::IndexSet& gisLayerMemberIDs);
    void
    postNotificationForDidDeleteItemOfIDsShownItemOfIDs(const platform::IndexSet& itemIDs,
                                                        const platform::IndexSet& shownItemIDs);
    void postNotificationForDidDeleteItem(const std::shared_ptr<TRItem>& item);
    void postNotificationForDidEditIconOfIDs(const platform::IndexSet& iconIDs);
    void postNotificationForDidDeleteIconOfIDs(const platform::IndexSet& iconIDs);
    void postNotificationForWillRestoreAllData();
    void postNotificationForDidRestoreAllData();
    virtual void startObserveDefaultNotifications();
    // The destructor also removes observations owned by notificationSender(), so a subclass that
    // registers under that owner is covered even if this was not called.
    virtual void stopObserveDefaultNotifications();

    // --- Child navigation, presentation, push and pop.
    void showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
        const std::shared_ptr<platform::ViewController>& root,
        const std::shared_ptr<platform::View>& targetRectView, bool animated);
    void showChildNavigationInPopoverWithRootViewControllerTargetRectWithArrowAnimated(
        const std::shared_ptr<platform::ViewController>& root, const platform::Rect& targetRect,
        bool withArrow, bool animated);
    void showChildNavigationOnRightWithRootViewControllerKeyAnimated(
        const std::shared_ptr<platform::ViewController>& root,
        const std::optional<std::string>& key, bool animated);
    void showChildNavigationOnRightWithRootViewControllerAnimated(
        const std::shared_ptr<platform::ViewController>& root, bool animated) {
        showChildNavigationOnRightWithRootViewControllerKeyAnimated(root, std::nullopt, animated);
    }
    bool isInRightChildNavigationViewWithKey(const std::optional<std::string>& key) const;
    bool isInRightChildNavigationView() const {
        return isInRightChildNavigationViewWithKey(std::nullopt);
    }
    std::shared_ptr<TRBasicViewController> topViewControllerInRightChildNavigation() const;
    void
    presentViewControllerAnimatedCompletion(const std::shared_ptr<platform::ViewController>& vc,
                                            bool animated, Block completion);
    void presentViewControllerBackTitleAnimatedCompletion(
        const std::shared_ptr<platform::ViewController>& vc, const std::string& backTitle,
        bool animated, Block completion);
    void pushViewControllerBackTitleAnimated(const std::shared_ptr<platform::ViewController>& vc,
                                             const std::string& backTitle, bool animated);
    void pushViewControllerAnimated(const std::shared_ptr<platform::ViewController>& vc,
                                    bool animated);
    void showSublevelViewControllerAnimated(const std::shared_ptr<platform::ViewController>& vc,
                                            bool animated) {
        pushViewControllerAnimated(vc, animated);
    }
    // The back button goes through this method when the screen is in the navigation stack, so an
    // override changes what a back tap does as well.
    virtual void popViewControllerAnimated(bool animated);
    void popToViewControllerAnimated(platform::ViewController* target, bool animated);
    // The last way out in onClickBackOperation, used for a screen that was neither pushed nor
    // presented but has a parent.
    void hideFromParentViewControllerAnimatedCompletion(bool animated, Block completion);

    // --- The system camera (a stand-in here: see TRSystemCamera).
    using CameraCompletion = std::function<void(std::shared_ptr<platform::ViewController> picker)>;
    void
    presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
        bool showsControls, bool allowsEditing, bool photoOnly, bool startTempLocating,
        const std::shared_ptr<TRImagePickerDelegate>& delegate, CameraCompletion completion);
    // If this is not called with stopTempLocating set, location updates can run on until the
    // screen is destroyed, where the destructor stops them.
    void dismissSystemCameraPickerAnimatedStopTempLocating(bool animated, bool stopTempLocating);

    // Used in log text and compared as a plain string, as when a popover is closed on a size
    // change. An override must return the exact name that such comparisons expect.
    std::string className() const override { return "TRBasicViewController"; }

protected:
    // Shared pointers of this screen as one of its roles (for the views'
    // weak delegates).
    template <typename T> std::shared_ptr<T> selfAs() {
        // Null comes back when no shared owner exists, and it is passed on, so views made at such
        // a moment would get no delegate.
        auto self = sharedResponder();
        if (!self)
            return nullptr;
        // The result shares this screen's ownership count but points at the T part of the object.
        // The static_cast applies the offset of that base, which a raw reinterpretation of the
        // address would miss.
        return std::shared_ptr<T>(self, static_cast<T*>(this));
    }
    std::shared_ptr<TRBasicViewController> sharedScreen() {
        return selfAs<TRBasicViewController>();
    }

private:
    void runAnimatedLayout(double duration, platform::AnimationCurve curve);
    void layoutChildrenSecondPass(const platform::Rect& b, double cx, double cw, double top,
                                  double ch, double g, double r);
    void finishHideBusyScreen();
    void presentCameraPicker(bool showsControls, bool allowsEditing, bool photoOnly,
                             bool startTempLocating,
                             const std::shared_ptr<TRImagePickerDelegate>& delegate,
                             const CameraCompletion& completion);
    std::shared_ptr<TRChildNavigationViewController> childNavigationOfThisScreen() const;

    // The header, content and footer are held here as well as by the root view, so they survive
    // being taken out of the view tree.
    std::shared_ptr<TRBasicHeaderView> headerView_;
    std::shared_ptr<platform::View> contentView_;
    std::shared_ptr<TRToolBarView> footerView_;
    std::shared_ptr<platform::View> accessory_;
    std::shared_ptr<platform::View> contentGapLine_;
    std::shared_ptr<TRCommonMaskView> contentViewMask_;
    double paddingTop_ = 0;
    double paddingBottom_ = 0;
    double paddingLeft_ = 0;
    double paddingRight_ = 0;
    // Unset means the fallback follows from willLoadHeaderViewWhenInit() and the system version.
    std::optional<platform::StatusBarStyle> defaultStatusBar_;
    bool skipLayout_ = false;
    bool noBackIcon_ = false;
    // True exactly while both keyboard tokens are held. Its address also serves as the owner of
    // those observers, which keeps them out of removals made under notificationSender().
    bool listeningKeyboard_ = false;
    // Set at the start of loadView and cleared at its end. An early return added between the two
    // would leave isViewLoaded() false for good.
    bool isLoadingView_ = false;
    bool isAnimating_ = false;
    // Above zero, the screen holds the keep-awake reason, which the destructor relies on when it
    // decides whether to give it back.
    int busyScreenCount_ = 0;
    int64_t tag_ = 0;
    std::shared_ptr<TRBackgroundView> busyScreen_;
    std::shared_ptr<TRProgressPanel> progressPanel_;
    std::function<void()> didClickCancelBlock_;
    std::function<void()> downloadCancel_;
    std::shared_ptr<TRTipsPanel> tipPanel_;
    std::optional<std::string> shortTitle_;
    std::optional<std::string> backTitle_;
    std::optional<platform::Rect> keyboardEnd_;
    // Zero means no registration. Both tokens go back to zero in viewWillDisappear, so the
    // destructor does not remove the same observers a second time.
    platform::NotificationCenter::Token keyboardShowToken_ = 0;
    platform::NotificationCenter::Token keyboardHideToken_ = 0;
    std::function<void()> popBlock_;
    std::shared_ptr<KSOperation> operation_;
    // Handed out by address, so it has to stay a direct member, and a job must not read it after
    // the screen is gone.
    KSQuitFlag quitFlag_{false};
    // Lets work queued on the main queue find out that the screen is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
