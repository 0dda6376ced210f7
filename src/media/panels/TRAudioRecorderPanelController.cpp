/*
 * Shows a small fixed-size panel with a title, a coordinate and two buttons, both of which hide
 * the panel. The constructor only keeps the coordinate; the views are made in loadPanelView and
 * handed to the base class as the panel's content. Their frames come from audioPanelLayout, which
 * the content view calls through a closure, and button presses come back to the controller through
 * the weak reference set up in makeButton.
 */
#include "media/panels/TRAudioRecorderPanelController.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/KSCustomLayoutView.h"

namespace {

constexpr double kAudioPanelInset = 12;
constexpr double kAudioPanelLineHeight = 24;
constexpr double kAudioPanelButtonHeight = 40;
constexpr double kAudioPanelButtonGap = 10;

std::string audioPanelLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Latitude comes first, both with six decimals; an invalid coordinate gives empty text, so the
// label stays blank.
std::string audioPanelCoordinateText(const TRCoordinate3D& c) {
    if (!TRLocationCoordinateIsValid(c.latlng))
        return "";
    return KSFormat("%.6f, %.6f", c.latlng.latitude, c.latlng.longitude);
}

void audioPanelLayout(KSCustomLayoutView& view, platform::Label& title, platform::Label& place,
                      platform::Button& cancel, platform::Button& save) {
    // For bounds of 300 by 160 at the origin, the labels are 276 wide at y 12 and 40, and the
    // buttons are (276 - 10) / 2 = 133 wide at y 108, starting at x 12 and 155. Labels hang from
    // the top and buttons stand on the bottom, so a height under 116 makes them overlap.
    const platform::Rect b = view.bounds();
    const double x = b.x + kAudioPanelInset;
    // Bounds narrower than both insets would give a negative width, so it stops at 0; the button
    // width below is held the same way.
    const double width = std::max(0.0, b.width - 2 * kAudioPanelInset);
    title.setFrame(platform::Rect{x, b.y + kAudioPanelInset, width, kAudioPanelLineHeight});
    place.setFrame(platform::Rect{x, b.y + kAudioPanelInset + kAudioPanelLineHeight + 4, width,
                                  kAudioPanelLineHeight});
    const double buttonWidth = std::max(0.0, (width - kAudioPanelButtonGap) / 2);
    const double top = b.maxY() - kAudioPanelInset - kAudioPanelButtonHeight;
    cancel.setFrame(platform::Rect{x, top, buttonWidth, kAudioPanelButtonHeight});
    save.setFrame(platform::Rect{x + buttonWidth + kAudioPanelButtonGap, top, buttonWidth,
                                 kAudioPanelButtonHeight});
}

} // namespace

TRAudioRecorderPanelController::TRAudioRecorderPanelController(const TRCoordinate3D& coordinate)
    : coordinate_(coordinate) {}

TRAudioRecorderPanelController::~TRAudioRecorderPanelController() = default;

std::shared_ptr<KSResizableButton>
TRAudioRecorderPanelController::makeButton(const std::string& titleKey,
                                           const std::string& background,
                                           void (TRAudioRecorderPanelController::*action)()) {
    auto button = std::make_shared<KSResizableButton>();
    button->setTitleForState(audioPanelLocalized(titleKey), platform::ControlStateNormal);
    button->setResizeableBackgroundImage(KSImageNamed(background));
    // The controller owns the buttons, so a strong reference in the action would form a cycle and
    // keep both alive. The lock also holds the controller for the length of the call, even if
    // hiding the panel releases it elsewhere.
    std::weak_ptr<TRAudioRecorderPanelController> weak =
        selfAs<TRAudioRecorderPanelController>();
    button->addTargetActionForControlEvents(
        this,
        [weak, action](platform::Control&, const platform::Event*) {
            if (auto self = weak.lock())
                (self.get()->*action)();
        },
        platform::ControlEventTouchUpInside);
    return button;
}

void TRAudioRecorderPanelController::loadPanelView() {
    TRBasicPanelController::loadPanelView();
    // Content may already be there after the base class has run; it is then kept and none of the
    // views below are made.
    if (panelContentFromNIB())
        return;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(scheme.navBarTitleFont());
    titleLabel_->setTextColor(scheme.commonTitleColor());
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    titleLabel_->setText(audioPanelLocalized("AudioRecorder_Title_TT"));
    coordinateLabel_ = std::make_shared<platform::Label>();
    coordinateLabel_->setFont(scheme.normalTextFont());
    coordinateLabel_->setTextColor(scheme.cellFooterColor());
    coordinateLabel_->setTextAlignment(platform::TextAlignment::Center);
    // The text is made once from the coordinate given at construction; a later change to
    // coordinate_ would not reach the label by itself.
    coordinateLabel_->setText(audioPanelCoordinateText(coordinate_));
    cancelButton_ = makeButton("Cancel", "button_bg_rc_gray",
                               &TRAudioRecorderPanelController::onClickCancel);
    saveButton_ = makeButton("Save", "button_bg_rc_green",
                             &TRAudioRecorderPanelController::onClickSave);
    // The labels and buttons must exist before this point, because the closure copies their
    // pointers. It holds the views themselves and not the controller, so layout does not depend on
    // the controller being alive.
    auto content = std::make_shared<KSCustomLayoutView>(
        platform::Rect{0, 0, kPanelWidth, kPanelHeight},
        [title = titleLabel_, place = coordinateLabel_, cancel = cancelButton_,
         save = saveButton_](KSCustomLayoutView& view) {
            audioPanelLayout(view, *title, *place, *cancel, *save);
        });
    for (const std::shared_ptr<platform::View>& view :
         std::initializer_list<std::shared_ptr<platform::View>>{titleLabel_, coordinateLabel_,
                                                                cancelButton_, saveButton_})
        content->addSubview(view);
    setPanelContentFromNIB(content);
}

// Ignores the offered size and returns the one the content view is created with; the two should
// change together.
KSGSize TRAudioRecorderPanelController::panelEstimatedContentSizeThatFit(TRBasicPanel&, KSGSize) {
    return KSGSize{kPanelWidth, kPanelHeight};
}

void TRAudioRecorderPanelController::onClickCancel() {
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

void TRAudioRecorderPanelController::onClickSave() {
    // Nothing was recorded, so there is nothing to save.
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}
