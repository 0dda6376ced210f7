/*
 * Shows a running share's address and ends the share when the user presses stop or the panel is
 * destroyed. loadPanelView makes the views, viewDidLoad fills them and starts updateURLAddress,
 * which schedules itself again until the server runs and has an address. The size estimate and the
 * layout share one set of measures: the fixed height of the first must equal the sum of the gaps
 * and rows placed by the second.
 */
#include "webshare/panel/TRWebSharPanelViewController.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "platform/Bundle.h"
#include "platform/graphics/Text.h"
#include "ui/UIClock.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "webshare/panel/TRHTTPServerAddress.h"

namespace {

// Names the one pending retry of a panel; scheduling and cancelling must use the same key, or a
// cancel misses its timer.
constexpr const char* kRetryKey = "updateURLAddress";
constexpr double kSharePanelInset = 12;
constexpr double kSharePanelTitleHeight = 24;
constexpr double kSharePanelAddressHeight = 36;
constexpr double kSharePanelButtonHeight = 40;

std::string sharePanelLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

platform::TextAttributes sharePanelInstructionAttributes() {
    platform::TextAttributes attributes;
    attributes.font = TRUIResourceManager::currentScheme().normalTextFont();
    attributes.lineBreak = platform::LineBreakMode::WordWrap;
    return attributes;
}

} // namespace

TRWebSharPanelViewController::TRWebSharPanelViewController(std::shared_ptr<HTTPServer> server,
                                                           std::string title,
                                                           std::string instruction)
    : server_(std::move(server)), title_(std::move(title)), instruction_(std::move(instruction)) {}

// Covers a panel that goes away without clickStop; after clickStop server_ is already null and is
// not stopped twice.
TRWebSharPanelViewController::~TRWebSharPanelViewController() {
    cancelPendingUpdate();
    if (server_)
        server_->stop();
    server_.reset();
}

void TRWebSharPanelViewController::loadPanelView() {
    TRBasicPanelController::loadPanelView();
    const auto& panel = panelView();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(scheme.navBarTitleFont());
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    addressBG_ = std::make_shared<platform::ImageView>();
    addressBG_->setBackgroundColor(platform::Color{0, 0, 0, 0.06});
    addressLabel_ = std::make_shared<platform::Label>();
    addressLabel_->setFont(scheme.normalTextFont());
    addressLabel_->setTextAlignment(platform::TextAlignment::Center);
    // The address has a single row of fixed height, so a long one shrinks instead of being cut.
    addressLabel_->setAdjustsFontSizeToFitWidth(true);
    busyIndicator_ = std::make_shared<platform::ActivityIndicatorView>();
    busyIndicator_->setHidesWhenStopped(true);
    instructionLabel_ = std::make_shared<platform::Label>();
    instructionLabel_->setFont(scheme.normalTextFont());
    // Zero lines means no limit, as the estimate measures the whole wrapped text.
    instructionLabel_->setNumberOfLines(0);
    instructionLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
    stopButton_ = std::make_shared<KSResizableButton>();
    stopButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { clickStop(); },
        platform::ControlEventTouchUpInside);
    // Later subviews lie on top: the background must come before the address and the indicator
    // drawn over it.
    for (const std::shared_ptr<platform::View>& view :
         std::initializer_list<std::shared_ptr<platform::View>>{titleLabel_, addressBG_,
                                                                addressLabel_, busyIndicator_,
                                                                instructionLabel_, stopButton_})
        panel->addSubview(view);
}

void TRWebSharPanelViewController::viewDidLoad() {
    TRBasicPanelController::viewDidLoad();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    titleLabel_->setText(title_);
    titleLabel_->setTextColor(scheme.commonTitleColor());
    // Sets the first address or error text at once, and starts the retries if there is no address
    // yet.
    updateURLAddress();
    instructionLabel_->setText(instruction_);
    instructionLabel_->setTextColor(scheme.cellFooterColor());
    stopButton_->setTitleForState(sharePanelLocalized("Share_Web_Stop"),
                                  platform::ControlStateNormal);
    stopButton_->setBackgroundColor(platform::Color::clearColor());
    stopButton_->setResizeableBackgroundImage(KSImageNamed("button_bg_rc_red"));
    contentView()->setNeedsLayout();
    KSScreenAlwaysOnManager::enableForReason(kKeepAwakeReason);
}

void TRWebSharPanelViewController::cancelPendingUpdate() {
    platform::UIClock::cancelPreviousPerformRequests(this, kRetryKey);
}

// Tells two failures apart: a server that does not run, and one that runs while the device has no
// address. Both show red text and try again after kRetryInterval; success turns green and
// schedules nothing more, so a later change of address is not picked up by itself.
void TRWebSharPanelViewController::updateURLAddress() {
    // Drops a retry still waiting, so a direct call does not leave two chains of timers running.
    cancelPendingUpdate();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const bool running = server_ && server_->isRunning();
    const std::string address = running ? TRHTTPServerAddress::fullURLString(*server_) : "";
    if (!address.empty()) {
        addressLabel_->setText(address);
        addressLabel_->setTextColor(scheme.cellValueGreenColor());
        busyIndicator_->stopAnimating();
        return;
    }
    addressLabel_->setText(
        sharePanelLocalized(running ? "Share_Web_Error_No_URL" : "Share_Web_Error_Not_Run"));
    addressLabel_->setTextColor(scheme.cellValueRedColor());
    busyIndicator_->startAnimating();
    // The block holds the panel weakly, so a waiting retry does not itself keep a closed panel,
    // and with it the server, alive.
    std::weak_ptr<TRWebSharPanelViewController> weak = selfAs<TRWebSharPanelViewController>();
    platform::UIClock::performAfterDelay(this, kRetryKey, kRetryInterval, [weak] {
        if (auto self = weak.lock())
            self->updateURLAddress();
    });
}

void TRWebSharPanelViewController::clickStop() {
    // Cancelled first, as a retry firing after server_ is reset would show the "not run" error on
    // a panel being hidden.
    cancelPendingUpdate();
    if (server_)
        server_->stop();
    server_.reset();
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
    KSScreenAlwaysOnManager::disableForReason(kKeepAwakeReason);
}

KSGSize TRWebSharPanelViewController::panelEstimatedContentSizeThatFit(TRBasicPanel&,
                                                                       KSGSize size) {
    // Without an instruction, or before the views exist, the estimate is zero in both directions.
    if (!instructionLabel_ || instructionLabel_->text().empty())
        return KSGSize{0, 0};
    // Measured at 264, a little narrower than the 272 that a 296 wide panel leaves between its
    // insets, so the text does not need more lines than were counted.
    const platform::Size text =
        platform::measureText(instructionLabel_->text(), sharePanelInstructionAttributes(),
                              platform::Size{kInstructionWidth, 1e9});
    // The 152 is 12 + 24 + 8 + 36 + 8 above the instruction and 12 + 40 + 12 below it. A text 40.2
    // high gives 41 + 152 = 193, unless the offered height is smaller.
    return KSGSize{kPanelWidth, std::min(std::ceil(text.height) + kFixedHeight, size.height)};
}

void TRWebSharPanelViewController::panelLayoutSubViewsWithinContentBounds(
    TRBasicPanel&, const platform::Rect& bounds) {
    const double x = bounds.x + kSharePanelInset;
    const double width = std::max(0.0, bounds.width - 2 * kSharePanelInset);
    double y = bounds.y + kSharePanelInset;
    titleLabel_->setFrame(platform::Rect{x, y, width, kSharePanelTitleHeight});
    y += kSharePanelTitleHeight + 8;
    addressBG_->setFrame(platform::Rect{x, y, width, kSharePanelAddressHeight});
    addressLabel_->setFrame(
        platform::Rect{x + 8, y, std::max(0.0, width - 16), kSharePanelAddressHeight});
    // In bounds of 296 from the origin, x is 12, width 272 and y 44, which centres the indicator
    // at (266, 62), near the right end of the address row.
    busyIndicator_->setCenter(platform::Point{x + width - 18, y + kSharePanelAddressHeight / 2});
    y += kSharePanelAddressHeight + 8;
    // The estimate gave the instruction its height; the button follows it.
    const double buttonTop = bounds.y + bounds.height - kSharePanelInset - kSharePanelButtonHeight;
    // With a height of 193 the button starts at 141 and y is 88, leaving 141 - 12 - 88 = 41 for
    // the text, just what the estimate counted. Too small a panel gives zero, not a negative
    // height.
    instructionLabel_->setFrame(
        platform::Rect{x, y, width, std::max(0.0, buttonTop - kSharePanelInset - y)});
    stopButton_->setFrame(platform::Rect{x, buttonTop, width, kSharePanelButtonHeight});
}
