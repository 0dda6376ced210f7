// The map UI settings menu and the mode in which every on-map button hides
// behind one show-all button.

#include <cstdlib>

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Device.h"
#include "settings/TRMiscViewController.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/UIClock.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

// Counted from the end of the layout animation that clickShowAllButtons() starts, not from the
// tap: with 0.2 seconds of animation the buttons go again about 2.2 seconds after it.
constexpr double kUISetRehideDelay = 2.0;
constexpr double kUISetShowAllAutoHide = 2.0;
constexpr double kUISetLayoutDuration = 0.2;
// Scheduling and cancelling both use this key together with the controller. They have to name the
// same one, or a pending hide can no longer be cancelled.
constexpr const char* kUISetHideKey = "hideButtonsWithAnimation";
constexpr uint64_t kUISetMenuCapacity = 8;

// The status-bar row needs the newer systems' light and dark content styles.
bool uisetSystemHasStatusBarStyles() {
    // Parsing stops at the second dot, which is enough here: "15.4.1" reads as 15.4 and passes,
    // "12.5.7" reads as 12.5 and does not. A string that does not start with a number reads as 0
    // and leaves the row out.
    return platform::cStrtod(platform::currentDevice().systemVersion.c_str(), nullptr) >= 13;
}

using UISetSwitch = std::function<void(bool on)>;

// A switch row without icon: selecting it turns the switch on, a change
// leaves the menu open.
std::shared_ptr<TRShadowMenuCell> uisetSwitchRow(const char* titleKey, const char* subtitleKey,
                                                 bool on, UISetSwitch changed,
                                                 KSSimpleCell::DidSelectRowBlock select = {}) {
    // A null key gives a row without a subtitle; the title key has to be there.
    std::optional<std::string> subtitle;
    if (subtitleKey)
        subtitle = TRMainLocalizedString(subtitleKey);
    auto cell = TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        TRMainLocalizedString(titleKey), subtitle, nullptr, nullptr, std::move(select));
    cell->setAccessoryViewWithSwitch(on);
    cell->setTurnOnSwitchWhenSelected(true);
    cell->setDidChangeSwitchBlock(
        [changed = std::move(changed)](KSSimpleCell&, platform::Switch& s, bool* dismiss) {
            // The caller may pass no dismiss flag. The flag is cleared before the change runs, so
            // the menu stays open for further switches.
            if (dismiss)
                *dismiss = false;
            changed(s.isOn());
        });
    return cell;
}

} // namespace

void TRMainViewController::chooseMapUISettings() {
    auto content = contentView();
    // Checked before anything is built; the host pointer used for presenting the menu further down
    // relies on view() being there.
    if (!content || !view())
        return;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const auto& scheme = TRUIResourceManager::currentScheme();
    auto section =
        KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
            TRMainLocalizedString("Tool_Menu_TT_UISettings"), scheme.menuCellSectionTitleFont(),
            scheme.menuCellSectionTitleColor(), scheme.menuCellBGColor(),
            platform::EdgeInsets{6, 10, 10, 10}, kUISetMenuCapacity);
    // The menu's blocks hold the controller weakly, so an open menu does not keep it alive.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // Wraps a row's action so that it runs only while the controller exists, and holds the
    // controller for as long as the action lasts. After that a switch change has no effect, not
    // even on the setting.
    auto withSelf = [weak](std::function<void(TRMainViewController&, bool)> body) {
        return [weak, body = std::move(body)](bool on) {
            if (auto self = weak.lock())
                body(*self, on);
        };
    };
    // On older systems the row is missing altogether and the menu starts with the zoom buttons.
    if (uisetSystemHasStatusBarStyles()) {
        section->addCell(uisetSwitchRow(
            "Other_Set_Light_Status_Bar_OnMap_TT", "Other_Set_Light_Status_Bar_OnMap_MSG",
            settings.enableLightStyleForStatusBarOnMap(),
            withSelf([](TRMainViewController& self, bool on) {
                // The setting is stored first, then the preferred style and the scale ruler
                // follow, and updateStatusBarStyle() comes last so that it works with the style
                // just chosen.
                TRSettingsDAO::sharedDAO().setEnableLightStyleForStatusBarOnMap(on);
                self.setPreferredStatusBarStyle(on ? platform::StatusBarStyle::LightContent
                                                   : platform::StatusBarStyle::DarkContent);
                // Without a map manager the ruler is skipped, but setting and status bar still
                // change.
                if (self.mapViewManager())
                    self.mapViewManager()->setScaleRulerHighlighted(on);
                self.updateStatusBarStyle();
            })));
    }
    section->addCell(uisetSwitchRow("Other_Set_Show_ZoomButton_TT", nullptr,
                                    settings.showZoomButtonOnMap(),
                                    withSelf([](TRMainViewController& self, bool on) {
                                        TRSettingsDAO::sharedDAO().setShowZoomButtonOnMap(on);
                                        if (on)
                                            self.showZoomButtonsAnimated(true);
                                        else
                                            self.hideZoomButtonsAnimated(true);
                                    })));
    section->addCell(uisetSwitchRow("Other_Set_Show_ZoomLevel_TT", nullptr,
                                    settings.enableZoomLevelOnMap(),
                                    withSelf([](TRMainViewController& self, bool on) {
                                        // Stored before the map manager is checked: without a map
                                        // the choice is still kept, and only the immediate change
                                        // on screen is left out. The center indicator row does the
                                        // same.
                                        TRSettingsDAO::sharedDAO().setEnableZoomLevelOnMap(on);
                                        if (!self.mapViewManager())
                                            return;
                                        if (on)
                                            self.mapViewManager()->showZoomLevelOnMap();
                                        else
                                            self.mapViewManager()->hideZoomLevelOnMap();
                                    })));
    section->addCell(uisetSwitchRow(
        "Other_Set_Show_CenterIndicator_TT", nullptr, settings.enableCenterIndicatorOnMap(),
        withSelf([](TRMainViewController& self, bool on) {
            TRSettingsDAO::sharedDAO().setEnableCenterIndicatorOnMap(on);
            if (!self.mapViewManager())
                return;
            if (on)
                self.mapViewManager()->showCenterIndicatorOnMap();
            else
                self.mapViewManager()->hideCenterIndicatorOnMap();
        })));
    section->addCell(uisetSwitchRow("Region_Menu_TT_DashBoardButton", nullptr,
                                    settings.areOnMapDashboardVisible(),
                                    withSelf([](TRMainViewController& self, bool on) {
                                        TRSettingsDAO::sharedDAO().setAreOnMapDashboardVisible(on);
                                        if (on)
                                            self.showDashboard();
                                        else
                                            self.hideDashboard();
                                    })));
    section->addCell(
        uisetSwitchRow("Other_Set_Show_Altitude_In_Dashboard_TT", nullptr,
                       settings.areOnMapDashboardContainsAltitude(),
                       withSelf([](TRMainViewController& self, bool on) {
                           // Only the content of the dashboard is renewed. This row neither shows
                           // nor hides the dashboard, which belongs to the row before it.
                           TRSettingsDAO::sharedDAO().setAreOnMapDashboardContainsAltitude(on);
                           self.updateDashboardContent();
                       })));
    section->addCell(uisetSwitchRow(
        "Other_Set_Show_OMBTN_AddWayPoint_TT", "Other_Set_Show_OMBTN_AddWayPoint_MSG",
        settings.allowShowOnMapAddWaypointButton(),
        withSelf([](TRMainViewController& self, bool on) {
            // One call serves both directions: the button's visibility is worked out anew after
            // the setting has been stored, so the order matters.
            TRSettingsDAO::sharedDAO().setAllowShowOnMapAddWaypointButton(on);
            self.updateOnMapAddWaypointButtonVisibility();
        })));
    section->addCell(TRShadowMenuCell::seperatorLineCell());
    // Unlike the other rows this one does not store its setting itself; setAutoHideAllButton()
    // does so along with the change of mode. It is also the only row with a select block, and that
    // block does nothing, so the work is left to the switch.
    section->addCell(uisetSwitchRow(
        "Region_Menu_TT_HideAllButton", nullptr, settings.areOnMapButtonsHidden(),
        withSelf([](TRMainViewController& self, bool on) { self.setAutoHideAllButton(on); }),
        [](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {}));

    auto menu =
        std::make_shared<TRShadowMenu>(std::vector<KSShadowMenu::SectionPtr>{section}, true);
    platform::View* host = view().get();
    platform::Rect viewport = onmapMenuViewportInView(host);
    // A viewport not worked out yet (nothing laid out) falls back to the view.
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    platform::Rect target;
    // The target has to be in the coordinates of the host view, like the viewport, because the
    // menu pops out of it. Without a tools button it stays a default rectangle.
    if (ombtnTools_)
        target = ombtnTools_->convertRectToView(ombtnTools_->bounds(), host);
    menu->presentInViewViewportTargetRectAnimation(host, viewport, target,
                                                   KSShadowPanelPresentAnimationPopOutOfTarget);
}

// ---- Hiding mode ------------------------------------------------------------------

void TRMainViewController::makeShowAllButtonIfMissing() {
    // An existing button is kept, so the hiding paths can call this each time. Without a content
    // view no button is made.
    if (ombtnShowAllButton_ || !contentView())
        return;
    auto self = std::static_pointer_cast<TROnMapButtonDelegate>(sharedMainController());
    ombtnShowAllButton_ = TROnMapButton::buttonWithIDDelegate(TROnMapButtonIDShowButton, self);
    ombtnShowAllButton_->addLongPressGestureRecognizer();
    ombtnShowAllButton_->setAutoHideInterval(kUISetShowAllAutoHide);
    // Starts invisible; the callers bring it in with showAnimated().
    ombtnShowAllButton_->setAlpha(0);
    layoutOnMapButtons();
    // Placing it below the tools button works only when both share the content view as parent. In
    // any other case it is simply added on top.
    if (ombtnTools_ && ombtnTools_->superview() == contentView().get())
        contentView()->insertSubviewBelowSubview(ombtnShowAllButton_, ombtnTools_.get());
    else
        contentView()->addSubview(ombtnShowAllButton_);
    // Laid out once it is in the view, where the slots are known.
    layoutOnMapButtons();
}

void TRMainViewController::setAutoHideAllButton(bool hide) {
    // A tap on the show-all button may have left a hide waiting. Without this, turning the mode
    // off within those 2 seconds would still make the buttons vanish once the delay ran out.
    platform::UIClock::cancelPreviousPerformRequests(this, kUISetHideKey);
    // The stored setting says whether the mode is on, while hideAllButtons_ says whether the
    // buttons are hidden right now. The two differ while the user has brought the buttons back for
    // a moment.
    TRSettingsDAO::sharedDAO().setAreOnMapButtonsHidden(hide);
    if (hide) {
        makeShowAllButtonIfMissing();
        hideAllButtons_ = true;
        // The show-all button is left out of the hiding, as it is the way back to the others, and
        // is shown right after.
        hideOnMapButtonsAnimatedIncludeShowAllButton(true, false);
        ombtnShowAllButton_->showAnimated(true);
    } else {
        hideAllButtons_ = false;
        showAllVisibleButtonsAnimated(true);
        // Outside the mode the show-all button does not exist at all. The next hide makes a new
        // one.
        if (ombtnShowAllButton_) {
            ombtnShowAllButton_->removeFromSuperview();
            ombtnShowAllButton_.reset();
        }
    }
    layoutOnMapButtonsAnimated();
}

// The delayed counterpart of setAutoHideAllButton(true): clickShowAllButtons() schedules it. It
// leaves the setting alone, because the mode was never turned off, and makes the show-all button
// anew, as the tap had removed it.
void TRMainViewController::hideButtonsWithAnimation() {
    makeShowAllButtonIfMissing();
    hideAllButtons_ = true;
    hideOnMapButtonsAnimatedIncludeShowAllButton(true, false);
    // The button may still be missing here, since none is made without a content view.
    if (ombtnShowAllButton_)
        ombtnShowAllButton_->showAnimated(true);
    layoutOnMapButtonsAnimated();
}

void TRMainViewController::clickShowAllButtons(const std::shared_ptr<TROnMapButton>& button) {
    (void)button;
    // Only the momentary state changes; the stored setting keeps the mode on. The flag is cleared
    // before the buttons are shown and laid out again.
    hideAllButtons_ = false;
    showAllVisibleButtonsAnimated(true);
    if (ombtnShowAllButton_) {
        ombtnShowAllButton_->removeFromSuperview();
        ombtnShowAllButton_.reset();
    }
    // Animation and completion may run after the controller is gone, so both take a weak pointer
    // and do nothing in that case.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    platform::View::animateWithDurationAnimationsCompletion(
        kUISetLayoutDuration,
        [weak] {
            if (auto self = weak.lock())
                self->layoutOnMapButtons();
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self)
                return;
            // While the mode stays on, the buttons go again a while after
            // the user brought them back.
            platform::UIClock::cancelPreviousPerformRequests(self.get(), kUISetHideKey);
            // The waiting request must not keep the controller alive either, so it gets its own
            // weak pointer instead of the strong one locked here.
            std::weak_ptr<TRMainViewController> again = self;
            // Any earlier request was cancelled just before, so at most one hide is waiting and a
            // further tap starts the delay afresh.
            platform::UIClock::performAfterDelay(self.get(), kUISetHideKey, kUISetRehideDelay,
                                                 [again] {
                                                     if (auto s = again.lock())
                                                         s->hideButtonsWithAnimation();
                                                 });
        });
}

// ---- The settings screen ----

void TRMainViewController::chooseSettings() {
    // The general settings controller is narrowed to the main screen's sections. The sections are
    // the same on every device, while the cells within them depend on whether it is a tablet.
    showSublevelViewControllerAnimated(
        TRMiscViewController::controllerWithSectionIDsAndSectionCellIDs(
            TRMiscViewController::mainScreenSectionIDs(),
            TRMiscViewController::mainScreenSectionCellIDs(platform::currentDevice().isTablet)),
        true);
}
