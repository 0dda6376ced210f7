/*
 * Builds a screen's view tree and keeps its header, tool bar, status bar and keyboard state in
 * step. loadView makes the root, lets hooks supply content, header and footer, and stacks them;
 * viewDidLoad then has the tool bar load its buttons, whose taps come back through
 * didSelectToolView. Changes of the keyboard frame or of header and footer visibility first record
 * the new state and then run layoutSubviews, inside an animation when one is wanted. Keyboard
 * observers live from viewWillAppear to viewWillDisappear, with the destructor as the last place
 * that removes them.
 */
#include "uikit/screen/TRBasicViewController.h"

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "platform/Bundle.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "uikit/navigation/TRTemporaryLocating.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRScreenWindow.h"

namespace {

platform::Rect trBasicRectFromValue(const platform::Value& v) {
    return platform::Rect{v["x"].doubleValue(), v["y"].doubleValue(), v["width"].doubleValue(),
                          v["height"].doubleValue()};
}

} // namespace

TRBasicViewController::TRBasicViewController() = default;

TRBasicViewController::~TRBasicViewController() {
    *alive_ = false;
    // Removal by owner does not reach the keyboard observers, which were registered under the
    // address of listeningKeyboard_. They are removed by token below; their callbacks hold a bare
    // this pointer, so they must not outlive the screen.
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(notificationSender());
    if (keyboardShowToken_)
        platform::NotificationCenter::defaultCenter().removeObserver(keyboardShowToken_);
    if (keyboardHideToken_)
        platform::NotificationCenter::defaultCenter().removeObserver(keyboardHideToken_);
    // A camera started with temporary locating must not keep location
    // updates alive after its screen is gone.
    if (auto locating = TRSharedTemporaryLocating(); locating && locating->isOn())
        locating->stopUpdatingLocationAndHeading();
    if (busyScreen_)
        busyScreen_->removeFromSuperview();
    // The reason is given back once, whatever the count has reached: a screen destroyed with a
    // count of 3 still makes a single call.
    if (busyScreenCount_ > 0)
        KSScreenAlwaysOnManager::disableForReason(kScreenAlwaysOnReasonBusy);
    operation_.reset();
    popBlock_ = nullptr;
}

std::shared_ptr<KSCustomLayoutView> TRBasicViewController::rootView() {
    return std::dynamic_pointer_cast<KSCustomLayoutView>(view());
}

// The root is already set while loadView is still adding the parts, so the base answer alone would
// be true too early. The keyboard handlers test this and therefore skip a half-built screen.
bool TRBasicViewController::isViewLoaded() const {
    return !isLoadingView_ && platform::ViewController::isViewLoaded();
}

void TRBasicViewController::loadView() {
    isLoadingView_ = true;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    platform::Rect screen{0, 0, platform::currentDevice().screenWidth,
                          platform::currentDevice().screenHeight};
    // The window's bounds win over the device's screen size, which is the fallback when there is
    // no window yet.
    if (auto window = TRScreenWindow())
        screen = window->bounds();
    auto root = std::make_shared<KSCustomLayoutView>(screen, selfAs<KSCustomLayoutViewLayouter>());
    root->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                              platform::ViewAutoresizingFlexibleHeight);
    // The screen places its subviews itself as the root's layouter, so automatic resizing would
    // compete with the frames it sets.
    root->setAutoresizesSubviews(false);
    root->setBackgroundColor(scheme.commonContentBGColor());
    // The root is installed before the hooks run, so that a subclass building its content can
    // already reach it through rootView().
    setView(root);
    if (layoutPosition() == TRLayoutPositionRightPanel) {
        contentGapLine_ = std::make_shared<platform::View>();
        contentGapLine_->setBackgroundColor(platform::Color{0, 0, 0, 1});
        root->addSubview(contentGapLine_);
    }
    // Content handed in earlier through setContentView is kept, and the hook is skipped. The
    // header and footer below follow the same rule.
    if (!contentView_)
        loadContentView();
    // A subclass that supplies no content gets a plain view, so the code after this point can
    // count on contentView_ being set.
    if (!contentView_) {
        KSLogError("Content View not loaded from nib or subclass for class %@", className());
        contentView_ = std::make_shared<platform::View>(root->bounds());
        contentView_->setBackgroundColor(scheme.commonContentBGColor());
    }
    if (!headerView_ && willLoadHeaderViewWhenInit())
        loadHeaderView();
    if (!footerView_ && willLoadFooterViewWhenInit())
        loadFooterView();
    // The order of adding is the stacking order: header and footer come after the content and so
    // lie above it where they overlap.
    root->addSubview(contentView_);
    if (headerView_)
        root->addSubview(headerView_);
    if (footerView_)
        root->addSubview(footerView_);
    root->setNeedsLayout();
    isLoadingView_ = false;
}

// insertOrUpdateAllSubviewsForContainer ignores requests until footerView_ is assigned, so the
// tools are loaded here, once the tool bar made by loadFooterView has been stored.
void TRBasicViewController::viewDidLoad() {
    if (footerView_)
        footerView_->reloadAllToolViews();
}

void TRBasicViewController::handleLayoutContentAtScrollable(const platform::Rect& rect,
                                                            bool scrollable) {
    (void)scrollable;
    if (contentView_)
        contentView_->setFrame(rect);
}

// headerView_ must be assigned before the update, because updateHeaderViewAnimated reads the
// member and returns early when it is null.
void TRBasicViewController::loadHeaderView() {
    auto header = std::make_shared<TRTitleHeaderView>();
    header->setDelegate(selfAs<TRBasicHeaderViewDelegate>());
    headerView_ = header;
    updateHeaderViewAnimated(false);
}

void TRBasicViewController::loadFooterView() {
    footerView_ = std::make_shared<TRToolBarView>(selfAs<TRToolBarViewDelegate>(), 1);
}

// An empty stored title counts as unset and gives the localized "Back". To get the spacer, a
// subclass has to return an empty string from titleForBackOperationButton instead.
std::string TRBasicViewController::backTitle() const {
    if (backTitle_ && !backTitle_->empty())
        return *backTitle_;
    return platform::Bundle::main()->localizedStringForKeyValueTable("Back", "", "");
}

std::string TRBasicViewController::shortTitle() const {
    if (shortTitle_ && !shortTitle_->empty())
        return *shortTitle_;
    return title();
}

// ---- Status bar

platform::StatusBarStyle TRBasicViewController::preferredStatusBarStyle() const {
    // The fallback is worked out first and used when nothing more specific answers. The order
    // after it is a full-screen presented screen, then the last child, then a visible header.
    platform::StatusBarStyle fallback;
    if (defaultStatusBar_) {
        fallback = *defaultStatusBar_;
    } else if (KSDevice::currentDevice1stVersion() >= 13) {
        // The dark-content style exists from system version 13 on, so older systems get Default
        // for a screen without a header.
        fallback = willLoadHeaderViewWhenInit() ? platform::StatusBarStyle::LightContent
                                                : platform::StatusBarStyle::DarkContent;
    } else {
        fallback = willLoadHeaderViewWhenInit() ? platform::StatusBarStyle::LightContent
                                                : platform::StatusBarStyle::Default;
    }
    if (auto presented = presentedViewController()) {
        const auto style = presented->modalPresentationStyle();
        if (style == platform::ModalPresentationStyle::FullScreen)
            return presented->preferredStatusBarStyle();
    }
    const auto& children = childViewControllers();
    if (!children.empty()) {
        const auto& last = children.back();
        if (auto* child = dynamic_cast<TRChildViewController*>(last.get())) {
            // A child whose position lies outside 0 to 4 has no say in the status bar: position 5
            // yields the fallback, while position 2 goes on to the child's own style.
            if (child->layoutPosition() < 0 || child->layoutPosition() > 4)
                return fallback;
        }
        return last->preferredStatusBarStyle();
    }
    if (headerView_ && headerView_->isVisible())
        return static_cast<platform::StatusBarStyle>(headerView_->preferredStatusBarStyle());
    return fallback;
}

double TRBasicViewController::statusBarHeight() {
    return view()->safeAreaInsets().top;
}

void TRBasicViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    platform::Size size, platform::TransitionCoordinator& coordinator) {
    platform::ViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
    if (auto presented = presentedViewController()) {
        // The match is on the exact class name, so popovers of other classes stay open through a
        // size change.
        if (presented->modalPresentationStyle() == platform::ModalPresentationStyle::Popover &&
            presented->className() == "TRChildNavigationViewController")
            platform::ViewController::dismissViewControllerAnimatedCompletion(false, nullptr);
    }
    updateStatusBarStyle();
}

// ---- Appearance and keyboard

void TRBasicViewController::viewWillAppear(bool animated) {
    platform::ViewController::viewWillAppear(animated);
    if (!needLayoutWithKeyboard())
        return;
    // A frame left from an earlier appearance would make the layout avoid a keyboard that is no
    // longer there.
    keyboardEnd_.reset();
    // A second appearance without a disappearance between must not register again: the new tokens
    // would overwrite the old ones, which could then no longer be removed.
    if (listeningKeyboard_)
        return;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Owned apart from the data-change observations, which stop on their own.
    const void* owner = &listeningKeyboard_;
    keyboardShowToken_ = center.addObserver(
        platform::Application::keyboardWillShowNotification, nullptr,
        [this](const platform::Notification& n) { keyboardWillShow(n); }, owner);
    keyboardHideToken_ = center.addObserver(
        platform::Application::keyboardWillHideNotification, nullptr,
        [this](const platform::Notification& n) { keyboardWillHide(n); }, owner);
    listeningKeyboard_ = true;
}

void TRBasicViewController::viewWillDisappear(bool animated) {
    platform::ViewController::viewWillDisappear(animated);
    keyboardEnd_.reset();
    // Editing ends while the observers are still registered, so a hide notification posted during
    // this call still reaches keyboardWillHide.
    if (auto v = viewIfLoaded())
        v->endEditing(true);
    if (listeningKeyboard_) {
        auto& center = platform::NotificationCenter::defaultCenter();
        center.removeObserver(keyboardShowToken_);
        center.removeObserver(keyboardHideToken_);
        keyboardShowToken_ = keyboardHideToken_ = 0;
        listeningKeyboard_ = false;
    }
}

// The answer climbs the parent chain: a screen inside a container that is leaving counts as
// leaving too, and a screen without a parent counts as moving.
bool TRBasicViewController::isMovingFromParentViewController() const {
    if (platform::ViewController::isMovingFromParentViewController())
        return true;
    auto* parent = parentViewController();
    return !parent || parent->isMovingFromParentViewController();
}

void TRBasicViewController::runAnimatedLayout(double duration, platform::AnimationCurve curve) {
    // Animation options carry the curve in the bits from 16 up, so a curve of value 2 becomes
    // 131072. Shifting the raw number lets the layout move with the keyboard's own curve.
    uint64_t options = uint64_t(curve) << 16;
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        duration, 0, options, [this] { layoutSubviews(); }, nullptr);
}

void TRBasicViewController::keyboardWillShow(const platform::Notification& n) {
    if (!isViewLoaded())
        return;
    // The frame is stored before the animated layout starts, so that the pass can read the new
    // value.
    keyboardEnd_ = trBasicRectFromValue(n.userInfo.at(platform::Application::keyboardFrameEndKey));
    runAnimatedLayout(
        n.userInfo.at(platform::Application::keyboardAnimationDurationKey).doubleValue(),
        static_cast<platform::AnimationCurve>(
            n.userInfo.at(platform::Application::keyboardAnimationCurveKey).int64Value()));
}

void TRBasicViewController::keyboardWillHide(const platform::Notification& n) {
    if (!isViewLoaded())
        return;
    const platform::Rect end =
        trBasicRectFromValue(n.userInfo.at(platform::Application::keyboardFrameEndKey));
    auto window = view()->window();
    const double windowMaxY = window ? window->bounds().maxY() : view()->bounds().maxY();
    // An undocked keyboard that still covers part of the window stays
    // accounted for.
    if (end.height > 0 && end.y < windowMaxY - 0.5)
        keyboardEnd_ = end;
    else
        keyboardEnd_.reset();
    runAnimatedLayout(
        n.userInfo.at(platform::Application::keyboardAnimationDurationKey).doubleValue(),
        static_cast<platform::AnimationCurve>(
            n.userInfo.at(platform::Application::keyboardAnimationCurveKey).int64Value()));
}

void TRBasicViewController::clickHideKeyboard() {
    if (auto v = viewIfLoaded())
        v->endEditing(true);
}

// Built on first use, on phones and iPods; elsewhere the result is null unless a view was set. The
// window width is read once, at creation.
std::shared_ptr<platform::View> TRBasicViewController::keyboardAccessoryView() {
    if (!accessory_ && KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch()) {
        // The screen owns the accessory and the accessory's callback refers to the screen, so a
        // strong pointer here could keep both alive for good.
        std::weak_ptr<TRBasicViewController> weak = sharedScreen();
        accessory_ =
            TRUIResourceManager::currentScheme().defaultKeyboardAccessoryViewWithSelectorTarget(
                [weak] {
                    if (auto self = weak.lock())
                        self->clickHideKeyboard();
                },
                KSDevice::currentDeviceWindowWidth());
    }
    return accessory_;
}

// ---- Back and key buttons

void TRBasicViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    // Containers other than this footer's own are ignored. The address check also backs the
    // static_cast below.
    if (!footerView_ || footerView_->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    // The parent's first child has nothing to go back to and gets the close button. Other screens
    // get a back button, a spacer for an empty title, or nothing when the title is absent.
    auto* parent = parentViewController();
    if (parent && !parent->childViewControllers().empty() &&
        parent->childViewControllers().front().get() == this) {
        tools.addOrFindButtonOfViewIDWithStyleTitle(kCloseToolViewID, TRButtonToolStyleImageOnly,
                                                    std::nullopt);
    } else if (auto back = titleForBackOperationButton()) {
        if (back->empty()) {
            tools.addOrFindButtonOfViewID(TRButtonToolView::kSpacerViewID);
        } else {
            tools.addOrFindButtonOfViewIDWithStyleTitle(kBackToolViewID,
                                                        showIconForBackOperationButton()
                                                            ? TRButtonToolStyleImageLeftOfTitle
                                                            : TRButtonToolStyleTextOnly,
                                                        *back);
        }
    }
    if (auto key = titleForKeyOperationButton(); key && !key->empty())
        tools.addOrFindButtonOfViewIDWithStyleTitle(kKeyToolViewID, TRButtonToolStyleTextOnly,
                                                    *key);
}

void TRBasicViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kBackToolViewID:
    case kCloseToolViewID:
        onClickBackOperation();
        break;
    case kKeyToolViewID:
        // With no target given, the action goes to the first responder, so the field being edited
        // gives up focus before the key operation runs.
        platform::Application::shared().sendAction("resignFirstResponder", nullptr, nullptr);
        onClickKeyOperation();
        break;
    default:
        break;
    }
}

void TRBasicViewController::toolViewDidChangeSize(TRToolView& toolView) {
    (void)toolView;
    if (auto v = viewIfLoaded())
        v->setNeedsLayout();
}

void TRBasicViewController::headerViewNeedsUpdateStyleBar(TRBasicHeaderView& header) {
    (void)header;
    updateStatusBarStyle();
}

// Tries three ways out in order: pop if this screen itself is in the navigation stack, dismiss if
// it was presented, otherwise leave its parent. A child embedded in a stacked screen is not found
// in the stack and falls through to the later ways.
void TRBasicViewController::onClickBackOperation() {
    if (auto* nav = navigationController()) {
        for (const auto& vc : nav->viewControllers()) {
            if (vc.get() == this) {
                popViewControllerAnimated(true);
                return;
            }
        }
    }
    if (presentingViewController()) {
        platform::ViewController::dismissViewControllerAnimatedCompletion(true, nullptr);
        return;
    }
    if (parentViewController())
        hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

// ---- Header and footer

void TRBasicViewController::updateHeaderViewAnimated(bool animated) {
    auto title = std::dynamic_pointer_cast<TRTitleHeaderView>(headerView_);
    if (!title)
        return;
    title->setTitle(titleForHeader());
    // Styles 1 and 2 are swapped to follow the editing state: style 1 while editing becomes 2, and
    // 2 after editing becomes 1. Other styles are left as they are.
    if (title->style() == 1 && isEditing())
        title->setStyleAnimated(2, animated);
    else if (title->style() == 2 && !isEditing())
        title->setStyleAnimated(1, animated);
}

void TRBasicViewController::reloadAllToolViews() {
    if (footerView_)
        footerView_->reloadAllToolViews();
}

void TRBasicViewController::setKeyOperationButtonEnable(bool enable) {
    if (!footerView_ || !footerView_->toolContainer())
        return;
    // The state goes straight to the button and is not remembered by the screen. Without a key
    // button the call has no effect.
    if (auto button = footerView_->toolContainer()->subviewOfIDAs<TRButtonToolView>(kKeyToolViewID))
        button->setEnable(enable);
}

void TRBasicViewController::showHeaderViewAnimated(bool animated) {
    showSubviewAnimatedExtraAnimationCompletion(headerView_, animated, nullptr, nullptr);
}
void TRBasicViewController::hideHeaderViewAnimated(bool animated) {
    hideSubviewAnimatedExtraAnimationCompletion(headerView_, animated, nullptr, nullptr);
}
void TRBasicViewController::showFooterViewAnimated(bool animated) {
    showSubviewAnimatedExtraAnimationCompletion(footerView_, animated, nullptr, nullptr);
}
void TRBasicViewController::hideFooterViewAnimated(bool animated) {
    hideSubviewAnimatedExtraAnimationCompletion(footerView_, animated, nullptr, nullptr);
}

namespace {

// Shared tail of showing and hiding. The layout and the extra block run together, so both are
// animated or both take effect at once; the completion follows, whether or not the animation ran
// to its end.
void trBasicRunSubviewChange(TRBasicViewController& screen, bool animated,
                             const TRBasicViewController::Block& extra,
                             TRBasicViewController::Block completion) {
    auto change = [&screen, extra] {
        screen.layoutSubviews();
        if (extra)
            extra();
    };
    if (animated) {
        platform::View::animateWithDurationAnimationsCompletion(0.2, change, [completion](bool) {
            if (completion)
                completion();
        });
    } else {
        change();
        if (completion)
            completion();
    }
}

} // namespace

void TRBasicViewController::showSubviewAnimatedExtraAnimationCompletion(
    const std::shared_ptr<platform::View>& subview, bool animated, Block extra, Block completion) {
    auto* common = dynamic_cast<KSCommonSubview*>(subview.get());
    // A null view, one that is not a KSCommonSubview, or one already visible ends the call here,
    // and neither the extra block nor the completion runs.
    if (!common || common->isVisible())
        return;
    common->setIsVisible(true);
    auto root = view();
    if (subview->superview() != root.get())
        root->addSubview(subview);
    trBasicRunSubviewChange(*this, animated, extra, std::move(completion));
}

void TRBasicViewController::hideSubviewAnimatedExtraAnimationCompletion(
    const std::shared_ptr<platform::View>& subview, bool animated, Block extra, Block completion) {
    auto* common = dynamic_cast<KSCommonSubview*>(subview.get());
    if (!common)
        return;
    // The view stays in the tree and is merely flagged, so showing it again needs no rebuild.
    // Hiding an already hidden view still runs the layout and both blocks.
    common->setIsVisible(false);
    trBasicRunSubviewChange(*this, animated, extra, std::move(completion));
}
