/*
 * Reads a QR code from the camera or from an album picture and offers the text to the completion
 * block, whose answer decides whether the screen closes. The camera path runs from the scanner
 * model through its delegate calls; the album path loads the picked picture, decodes it on a
 * worker and returns to the main queue. Scanning is prepared once when the view loads, started on
 * each appearance and stopped on each disappearance. How the album was opened is remembered,
 * because closing it differs between popover and navigation stack.
 */
#include "documents/qr/TRQRCodeScannerViewController.h"

#include <algorithm>

#include "foundation/media/KSMediaFunctions.h"
#include "foundation/qr/KSQRCodeDecoder.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

// Shared by the header and the footer so that both bars look alike.
constexpr int32_t kQRScannerBarStyle = 4;
// Taken off the width once, for both sides together: a content width of 320 leaves the guide at
// most 300, so 10 on each side.
constexpr double kQRGuideSideMargin = 20;
constexpr double kQRGuideFooterGap = 2;

std::string qrScannerLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Title and message are localization keys, looked up when the alert is shown. okCloses tells
// whether OK also leaves the screen.
struct QRFailureAlert {
    const char* title;
    const char* message;
    bool okCloses;
};

// By the scanner's reason codes 1-5.
const QRFailureAlert kQRFailureAlerts[] = {
    {"Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", false},
    {"Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", false},
    {"Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", true},
    {"Camera_Take_Photo_NotAvailable_TT", "Camera_Take_Photo_NotAvailable", true},
    {"Camera_QRCode_Not_Support_TT", "Camera_QRCode_Not_Support_MSG", false},
};

} // namespace

std::shared_ptr<TRQRCodeScannerViewController>
TRQRCodeScannerViewController::viewControllerWithDescriptionCompletion(const std::string& guide,
                                                                       Completion completion) {
    return std::make_shared<TRQRCodeScannerViewController>(guide, std::move(completion));
}

std::shared_ptr<TRQRCodeScannerViewController>
TRQRCodeScannerViewController::viewControllerWithCompletion(Completion completion) {
    return viewControllerWithDescriptionCompletion(qrScannerLocalized("QRCode_Scan_Guide_Tips"),
                                                   std::move(completion));
}

TRQRCodeScannerViewController::TRQRCodeScannerViewController(std::string guide,
                                                             Completion completion)
    : guide_(std::move(guide)), completionBlock_(std::move(completion)) {
    setTitle(qrScannerLocalized("QRCode_Scan_Title"));
    // The screen always wants full screen, so a tablet takes the large box.
    cropSideLength_ = platform::currentDevice().isTablet ? kTabletCropSide : kPhoneCropSide;
    setPreferredStatusBarStyle(platform::StatusBarStyle::LightContent);
}

// The host view is missing when the screen is destroyed before its content was ever loaded.
TRQRCodeScannerViewController::~TRQRCodeScannerViewController() {
    if (hostView_)
        hostView_->scanner()->stopScanning();
}

void TRQRCodeScannerViewController::loadContentView() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const platform::Rect screen{0, 0, platform::currentDevice().screenWidth,
                                platform::currentDevice().screenHeight};
    auto content = std::make_shared<platform::View>(screen);
    content->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                 platform::ViewAutoresizingFlexibleHeight);
    content->setBackgroundColor(scheme.commonContentDrakBGColor());
    // layoutSubviews places both children itself, so automatic resizing must not move them as
    // well.
    content->setAutoresizesSubviews(false);

    hostView_ = std::make_shared<TRQRCodeScannerHostView>(content->bounds(), cropSideLength_);
    hostView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                   platform::ViewAutoresizingFlexibleHeight);
    hostView_->setBackgroundColor(scheme.commonContentDrakBGColor());
    content->addSubview(hostView_);

    guideLabel_ = std::make_shared<platform::Label>();
    guideLabel_->setTextColor(platform::Color::whiteColor());
    guideLabel_->setFont(platform::Font::systemFont(14));
    guideLabel_->setBackgroundColor(platform::Color::clearColor());
    guideLabel_->setTextAlignment(platform::TextAlignment::Center);
    guideLabel_->setNumberOfLines(0);
    guideLabel_->setText(guide_);
    content->addSubview(guideLabel_);
    setContentView(content);
}

// The base class builds the header, so the style can only be set after its call.
void TRQRCodeScannerViewController::loadHeaderView() {
    TRBasicViewController::loadHeaderView();
    if (headerView())
        headerView()->setStyle(kQRScannerBarStyle);
}

void TRQRCodeScannerViewController::loadFooterView() {
    setFooterView(
        std::make_shared<TRToolBarView>(selfAs<TRToolBarViewDelegate>(), kQRScannerBarStyle));
}

std::optional<std::string> TRQRCodeScannerViewController::titleForKeyOperationButton() const {
    return qrScannerLocalized("Album");
}

// Relies on loadContentView having made the host view.
void TRQRCodeScannerViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    auto self = selfAs<TRQRCodeScannerViewController>();
    // This pointer shares the screen's existing ownership count while pointing at its delegate
    // base. A shared_ptr made from the bare this would start a second count and destroy the screen
    // twice.
    hostView_->scanner()->setDelegate(std::shared_ptr<KSQRCodeScannerViewDelegate>(
        self, static_cast<KSQRCodeScannerViewDelegate*>(this)));
    // Comes after setDelegate so that a failure during the set-up finds its listener.
    hostView_->scanner()->prepareScanning();
}

void TRQRCodeScannerViewController::viewDidAppear(bool animated) {
    TRBasicViewController::viewDidAppear(animated);
    // The session is set up on the scan queue: the start waits behind it.
    std::weak_ptr<KSQRCodeScannerView> weak = hostView_->scanner();
    // An empty hop: the block does nothing on the scan queue but pass on to the main queue, where
    // the start runs. Only a weak pointer travels along, so a screen closed meanwhile is not kept
    // alive and the start is dropped.
    hostView_->scanner()->scanQueue()->async([weak] {
        platform::DispatchQueue::main()->async([weak] {
            if (auto scanner = weak.lock())
                scanner->startScanning();
        });
    });
}

// Also runs when the pushed album covers this screen; viewDidAppear starts the scanner again on
// the way back.
void TRQRCodeScannerViewController::viewWillDisappear(bool animated) {
    TRBasicViewController::viewWillDisappear(animated);
    hostView_->scanner()->stopScanning();
}

void TRQRCodeScannerViewController::viewWillTransitionToSizeWithTransitionCoordinator(
    platform::Size size, platform::TransitionCoordinator& coordinator) {
    TRBasicViewController::viewWillTransitionToSizeWithTransitionCoordinator(size, coordinator);
    hostView_->scanner()->updateVideoOritation();
    // The guide's place depends on the box and the footer, so the whole screen is laid out again.
    if (auto root = view())
        root->setNeedsLayout();
}

// Places the guide text between the scanning box and the footer. Returns the base class's answer
// unchanged.
bool TRQRCodeScannerViewController::layoutSubviews() {
    const bool result = TRBasicViewController::layoutSubviews();
    const auto& content = contentView();
    if (!content || !hostView_)
        return result;
    const platform::Rect b = content->bounds();
    hostView_->setFrame(b);
    // The model only learns its new size in the host view's layout. Without this call the box read
    // below could still belong to the old size.
    hostView_->layoutIfNeeded();
    // The huge height leaves the text free to wrap to as many lines as it needs.
    const platform::Size size =
        guideLabel_->sizeThatFits(platform::Size{b.width - kQRGuideSideMargin, 1e9});
    // Converted because the box is in the host view's coordinates, while the label's frame is set
    // in those of its superview.
    const platform::Rect box =
        hostView_->convertRectToView(hostView_->cropBoxFrame(), guideLabel_->superview());
    const double footer = footerView() ? footerView()->frame().height : 0;
    const double limit = b.y + b.height - footer - kQRGuideFooterGap;
    const double boxBottom = box.y + box.height;
    // Centred in the gap when it fits, else pushed up against the limit, even if it then overlaps
    // the box. With content 600 high from y 0 and a footer of 44, the limit is 554. A box ending
    // at 400 and a text 34 high give 400 + (554 - 400 - 34) / 2 = 460; a box ending at 530 gives
    // 554 - 34 = 520.
    const double top = boxBottom + size.height < limit
                           ? boxBottom + (limit - boxBottom - size.height) / 2
                           : limit - size.height;
    guideLabel_->setFrame(
        platform::Rect{b.x + (b.width - size.width) / 2, top, size.width, size.height});
    return result;
}

std::optional<KSGEdgeInsets>
TRQRCodeScannerViewController::contentInsetForScannerView(KSQRCodeScannerView&) {
    return KSGEdgeInsets{contentPaddingTop(), contentPaddingLeft(), contentPaddingBottom() + 20,
                         contentPaddingRight()};
}

void TRQRCodeScannerViewController::closeScreen() {
    if (presentingViewController())
        dismissViewControllerAnimatedCompletion(true, nullptr);
    else
        popViewControllerAnimated(true);
}

// The block returns true to accept the text; with no block every result is accepted. A refused
// text keeps the camera scanning, and result_ holds it all the same.
void TRQRCodeScannerViewController::scannerViewDidFetchResultContinueScan(
    KSQRCodeScannerView&, const std::optional<std::string>& result, bool* continueScan) {
    result_ = result;
    // The second argument tells the sources apart: false for the camera, true for the album.
    const bool accepted = completionBlock_ ? completionBlock_(result, false) : true;
    if (continueScan)
        *continueScan = !accepted;
    if (accepted)
        closeScreen();
}

void TRQRCodeScannerViewController::scannerViewConfigFailedWithReason(KSQRCodeScannerView&,
                                                                      int32_t reason) {
    // Keeps the table index in range: reason 1 reads entry 0 and reason 5 entry 4. Other codes are
    // ignored without an alert.
    if (reason < 1 || reason > 5)
        return;
    const QRFailureAlert& alert = kQRFailureAlerts[reason - 1];
    // The alert may outlive the screen, so its block holds the screen weakly.
    std::weak_ptr<TRQRCodeScannerViewController> weak = selfAs<TRQRCodeScannerViewController>();
    const bool okCloses = alert.okCloses;
    showAlertWithTitleMessageButtonsCompletion(
        qrScannerLocalized(alert.title), qrScannerLocalized(alert.message),
        {KSPopAlertController::defaultOKButtonTitle(), qrScannerLocalized("Album")},
        [weak, okCloses](int64_t index) {
            auto self = weak.lock();
            if (!self)
                return;
            // Index 1 is the Album button, second in the list above, which offers a picture
            // instead of the camera. The OK button closes the screen only for reasons 3 and 4.
            if (index == 1)
                self->onClickKeyOperation();
            else if (okCloses)
                self->closeScreen();
        });
}

void TRQRCodeScannerViewController::onClickKeyOperation() {
    auto self = selfAs<TRQRCodeScannerViewController>();
    auto picker = std::make_shared<TRMediaItemPickerViewController>(
        kAlbumPickerMode, kAlbumPickerFilter,
        std::shared_ptr<TRMediaItemPickerViewControllerDelegate>(
            self, static_cast<TRMediaItemPickerViewControllerDelegate*>(this)));
    // Stored for the picked and cancel callbacks, which must close the album the same way it was
    // opened.
    albumInPopover_ = platform::currentDevice().isTablet;
    if (albumInPopover_) {
        // The popover points at the footer's key button; the target is null when there is no
        // footer or tool container.
        auto key =
            footerView() && footerView()->toolContainer()
                ? footerView()->toolContainer()->subviewOfIDAs<platform::View>(kKeyToolViewID)
                : nullptr;
        showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(picker, key, true);
    } else {
        pushViewControllerAnimated(picker, true);
    }
}

void TRQRCodeScannerViewController::mediaPickerDidPickedMediasInGroup(
    TRMediaItemPickerViewController& picker, const std::optional<TRMediaItemList>& medias,
    const std::shared_ptr<KSMediaItemGroup>&) {
    // A popover can go at once. A pushed album stays until the text is known, since
    // handleAlbumText then pops either to this screen or past it in one move.
    if (albumInPopover_) {
        if (auto* navigation = picker.navigationController())
            navigation->dismissViewControllerAnimatedCompletion(true, nullptr);
    }
    if (!medias || medias->empty())
        return;
    std::weak_ptr<TRQRCodeScannerViewController> weak = selfAs<TRQRCodeScannerViewController>();
    // If several pictures were picked, only the last one is decoded.
    KSMediaItemLoadScreenImageAsync(
        medias->back(), [weak](const std::shared_ptr<KSImage>& image, const KSError&) {
            if (!image)
                return;
            // syncDecodeImage blocks until it is done, so it runs on a worker; the result goes
            // back to the main queue because handling it moves screens.
            platform::DispatchQueue::global(platform::QueuePriority::Default)->async([weak, image] {
                std::optional<std::string> text = KSQRCodeDecoder::syncDecodeImage(image);
                platform::DispatchQueue::main()->async([weak, text] {
                    if (auto self = weak.lock())
                        self->handleAlbumText(text);
                });
            });
        });
}

// Also gets an empty result when the decoder yields no text, so the block has to cope with that
// and may refuse it.
void TRQRCodeScannerViewController::handleAlbumText(const std::optional<std::string>& text) {
    result_ = text;
    auto* navigation = navigationController();
    // Refused: back to this screen, where the user can scan on or pick another picture.
    if (completionBlock_ && !completionBlock_(text, true)) {
        if (navigation)
            navigation->popToViewControllerAnimated(this, true);
        return;
    }
    if (!navigation)
        return;
    const auto& stack = navigation->viewControllers();
    auto it = std::find_if(stack.begin(), stack.end(),
                           [this](const auto& screen) { return screen.get() == this; });
    // With the stack files, scanner, album, the target is files, so the album and this screen
    // leave together. When this screen is first or not on the stack, the target is the stack's
    // first screen.
    const platform::ViewController* below =
        it == stack.end() || it == stack.begin() ? stack.front().get() : (it - 1)->get();
    navigation->popToViewControllerAnimated(below, true);
}

bool TRQRCodeScannerViewController::mediaPickerDidCancel(TRMediaItemPickerViewController& picker) {
    if (albumInPopover_) {
        if (auto* navigation = picker.navigationController())
            navigation->dismissViewControllerAnimatedCompletion(true, nullptr);
    } else if (auto* navigation = navigationController()) {
        // Popping to this screen, not just by one, also removes whatever the picker pushed on top
        // of itself.
        navigation->popToViewControllerAnimated(this, true);
    }
    return true;
}
