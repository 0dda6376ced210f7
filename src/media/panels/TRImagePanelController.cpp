/*
 * Shows one picture under a title and turns it into items a share sheet can carry. loadContentView
 * makes the views, the layout method places them by the same header and gap sizes that the height
 * estimate adds up, and a tap on the share button runs handleClickShare, which gathers shareItems
 * and opens the sheet. The JPEG is encoded inside the create blocks of the file and mail items;
 * these hold their own copies of the title and the image pointer, so they do not need the panel.
 * Closing is noticed in didMoveToParentViewController, which runs the cancel block.
 */
#include "media/panels/TRImagePanelController.h"

#include <algorithm>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSMIMEType.h"
#include "media/share/KSGenericActivities.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Only the starts_with test in shareFileNameForTitle reads this constant. The format strings there
// and in mailAttachmentNameForTitle spell the prefix out themselves, so a change has to be made in
// all of them.
constexpr const char* kImagePanelPrefix = "IMG_";
constexpr const char* kImagePanelExtension = "jpg";
// The date format of time-stamped file names.
constexpr int8_t kImagePanelStampFormat = 11;
// The platform's own services the sheet leaves out: this panel brings its
// own mail and album activities.
constexpr const char* kImagePanelExcludedMail = "platform.activity.Mail";
constexpr const char* kImagePanelExcludedSaveToAlbum = "platform.activity.SaveToCameraRoll";
constexpr const char* kImagePanelExcludedAddToCloudDrive = "com.apple.CloudDocsUI.AddToiCloudDrive";

std::string imagePanelLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Both the shared file and the mail attachment are encoded here, so they get the same quality. The
// result is empty when the encoder gives no data, and each caller has to test for that.
std::optional<platform::Bytes> imagePanelJPEG(const KSImage& image) {
    return KSImageCodecEncodeJPEG(image, {}, TRImagePanelController::kJPEGQuality, false);
}

} // namespace

// Only stores its arguments; the views stay null until loadContentView runs. The title may be
// missing or empty and the image may be null, and the later methods allow for each.
TRImagePanelController::TRImagePanelController(std::optional<std::string> title,
                                               std::shared_ptr<KSImage> image,
                                               CancelBlock cancelBlock)
    : m_title(std::move(title)), m_image(std::move(image)), cancelBlock_(std::move(cancelBlock)) {}

std::shared_ptr<TRImagePanelController>
TRImagePanelController::panelWithTitleImageCancelBlock(std::optional<std::string> title,
                                                       std::shared_ptr<KSImage> image,
                                                       CancelBlock cancelBlock) {
    return std::make_shared<TRImagePanelController>(std::move(title), std::move(image),
                                                    std::move(cancelBlock));
}

TRImagePanelController::~TRImagePanelController() = default;

void TRImagePanelController::loadContentView() {
    TRBasicPanelController::loadContentView();
    // Read after the base class has loaded its content, because the subviews are added to this
    // panel without a null test.
    const auto& panel = panelView();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    seperatorLine_ = scheme.defaultSeperatorLineView();
    shareButton_ = scheme.defaultButtonWithTitleIcon(std::nullopt, std::string("nav_icon_share"));
    // The panel owns the button and the button keeps this action, so a strong pointer in the
    // lambda would make a cycle and the panel would never be freed.
    std::weak_ptr<TRImagePanelController> weak = selfAs<TRImagePanelController>();
    shareButton_->addTargetActionForControlEvents(
        this,
        [weak](platform::Control&, const platform::Event*) {
            if (auto self = weak.lock())
                self->handleClickShare();
        },
        platform::ControlEventTouchUpInside);
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setFont(scheme.navBarTitleFont());
    titleLabel_->setTextColor(scheme.navBarTitleColor());
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    titleLabel_->setText(m_title.value_or(""));
    imageView_ = std::make_shared<platform::ImageView>();
    imageView_->setImage(m_image);
    // Center draws the picture at its own size instead of scaling it, which is why the height
    // estimate can add the picture's height as it is.
    imageView_->setContentMode(platform::ViewContentMode::Center);
    imageView_->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                    platform::ViewAutoresizingFlexibleRightMargin |
                                    platform::ViewAutoresizingFlexibleBottomMargin);
    for (const std::shared_ptr<platform::View>& view :
         std::initializer_list<std::shared_ptr<platform::View>>{seperatorLine_, shareButton_,
                                                                titleLabel_, imageView_})
        panel->addSubview(view);
}

// The offered size is ignored: the width is fixed and the height follows the picture. A picture
// 150 high needs 150 + 30 + 50 + 44 + 1 = 275; one 200 high would need 325 and is held to 300.
// Without a picture the height is 125.
KSGSize TRImagePanelController::panelEstimatedContentSizeThatFit(TRBasicPanel&, KSGSize) {
    const double pictureHeight = m_image ? m_image->height() : 0;
    const double height =
        pictureHeight + kImageTopGap + kImageBottomGap + kHeaderHeight + 1;
    return KSGSize{kPanelWidth, std::min(height, kMaxPanelHeight)};
}

void TRImagePanelController::panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                                    const platform::Rect& bounds) {
    TRBasicPanelController::panelLayoutSubViewsWithinContentBounds(panel, bounds);
    // The label stands for all four subviews, which loadContentView makes together; before that
    // there is nothing to place.
    if (!titleLabel_)
        return;
    // 120 is twice the share button's width, so the centred title keeps 60 free on both sides. In
    // bounds 296 wide the title is 176 wide and ends at 236, just where the share button begins.
    const double titleWidth = std::max(0.0, bounds.width - 120);
    titleLabel_->setFrame(platform::Rect{bounds.x + (bounds.width - titleWidth) / 2, bounds.y,
                                         titleWidth, kHeaderHeight});
    shareButton_->setFrame(platform::Rect{bounds.maxX() - kShareButtonWidth, bounds.y,
                                          kShareButtonWidth, kHeaderHeight});
    seperatorLine_->setFrame(platform::Rect{bounds.x, bounds.y + kHeaderHeight, bounds.width, 1});
    // The picture starts 44 + 1 + 30 = 75 below the top of the bounds. In bounds 275 high, 275 -
    // 50 - 75 = 150 is left for it, which is the picture height that gave this panel height in the
    // estimate. The max calls keep very small bounds from giving negative sizes.
    const double top = bounds.y + kHeaderHeight + 1 + kImageTopGap;
    imageView_->setFrame(platform::Rect{bounds.x + kImageSideInset, top,
                                        std::max(0.0, bounds.width - 2 * kImageSideInset),
                                        std::max(0.0, bounds.maxY() - kImageBottomGap - top)});
}

void TRImagePanelController::didMoveToParentViewController(platform::ViewController* parent) {
    TRBasicPanelController::didMoveToParentViewController(parent);
    // Removal from the parent is the one place every way of closing passes.
    if (!parent && cancelBlock_) {
        // The block runs from a copy because it may call setCancelBlock, which would otherwise
        // destroy the function while it is still running.
        CancelBlock block = cancelBlock_;
        block();
    }
}

// ---- Sharing ----

std::string TRImagePanelController::shareFileNameForTitle(const std::optional<std::string>& title,
                                                          double now) {
    // The prefix test is case-sensitive: "IMG_7" gives "IMG_7.jpg", but "img_7" gives
    // "IMG_img_7.jpg". The time is used only for a missing or empty title, and it comes in as an
    // argument, so the method reads no clock itself. If the formatter returns nothing, the base is
    // just "IMG_".
    std::string base;
    if (title && !title->empty())
        base = title->starts_with(kImagePanelPrefix) ? *title
                                                     : KSFormat("IMG_%@", *title);
    else
        base = KSFormat("IMG_%@", KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
                                      now, std::nullopt, kImagePanelStampFormat)
                                      .value_or(""));
    // Cleaning comes last so that it covers the title's characters and the extension together.
    return KSFileSafeFileName(KSFormat("%@.%@", base, kImagePanelExtension), true);
}

std::string
TRImagePanelController::mailAttachmentNameForTitle(const std::optional<std::string>& title) {
    // Unlike shareFileNameForTitle, this puts the prefix before every title, even one that already
    // has it, and uses no time when there is none.
    const std::string base =
        title && !title->empty() ? KSFormat("IMG_%@", *title) : std::string("IMG");
    return KSFileSafeFileName(KSFormat("%@.%@", base, kImagePanelExtension), true);
}

std::shared_ptr<platform::MailComposeViewController>
TRImagePanelController::mailComposerForTitleImage(const std::optional<std::string>& title,
                                                  const KSImage& image) {
    auto composer = std::make_shared<platform::MailComposeViewController>();
    // With no addresses in the settings the recipients are left unset, for the user to fill in.
    if (auto addresses = TRSettingsDAO::sharedDAO().mailShareAddresses();
        addresses && !addresses->empty())
        composer->setToRecipients(*addresses);
    std::string subject = imagePanelLocalized("Activity_Mail_Send_Image_Title");
    if (title && !title->empty())
        subject += KSFormat("-%@", *title);
    composer->setSubject(subject);
    // If encoding fails, the composer is still returned, with its recipients and subject but no
    // attachment.
    if (auto jpeg = imagePanelJPEG(image)) {
        // The MIME type is looked up from the attachment's name, so it follows the extension that
        // the name was given.
        const std::string name = mailAttachmentNameForTitle(title);
        composer->addAttachmentDataMimeTypeFileName(std::move(*jpeg), KSMIMETypeOfPath(name),
                                                    name);
    }
    return composer;
}

KSActivityItems TRImagePanelController::shareItems() const {
    KSActivityItems items;
    auto media = KSMediaItem::initWithImageInMemory(m_image);
    items.emplace_back(media);
    if (hasTitle())
        items.emplace_back(*m_title);
    // The file and mail blocks below dereference the image, so without one the list has to end
    // here.
    if (!m_image)
        return items;
    items.emplace_back(m_image);
    // An empty title becomes no title, so the blocks have one case to handle.
    const std::optional<std::string> title = hasTitle() ? m_title : std::nullopt;
    std::shared_ptr<KSImage> image = m_image;
    // The block captures copies and not the panel, so it still works after the panel has closed.
    // The time in an untitled file's name is taken when the block runs, not when the list is
    // built.
    auto file = KSActivityFileItem::itemWithCreateBlock(
        [title, image](const std::optional<std::string>&, const std::string& folder,
                       const KSProgressBlock&) -> std::optional<std::string> {
            const std::string path = platform::paths::join(
                folder, shareFileNameForTitle(title, platform::wallSeconds()));
            auto jpeg = imagePanelJPEG(*image);
            // A failed encoding and a failed write end the same way: the path is logged and no
            // path is returned.
            if (!jpeg || !KSFileWriteContents(path, *jpeg)) {
                KSLogError("Write shared image failed: %@", path);
                return std::nullopt;
            }
            return path;
        });
    // Has to agree with the extension that shareFileNameForTitle adds, since the block writes the
    // file under that name.
    file->setPreferPathExtension(std::string(kImagePanelExtension));
    // The block never calls its progress argument, so the item must not promise any progress.
    file->setSupportedProgress(false);
    items.emplace_back(file);
    items.emplace_back(KSActivityMailItem::itemWithCreateBlock(
        [title, image] { return mailComposerForTitleImage(title, *image); }));
    return items;
}

std::shared_ptr<KSActivitySheetViewController> TRImagePanelController::handleClickShare() {
    const std::vector<std::shared_ptr<KSActivity>> activities = {
        KSSaveToCameraRollActivity::activity(), KSExportToDocumentDirActivity::activity(),
        KSOpenInOtherAppsActivity::activity(), KSMailActivity::activity(),
        KSSendToiCloudActivity::activity()};
    // Mail, camera roll and iCloud each have an activity of the app's own in the list above;
    // leaving out the platform's versions keeps them from being offered twice.
    const std::vector<std::string> excluded = {kImagePanelExcludedMail,
                                               kImagePanelExcludedSaveToAlbum,
                                               kImagePanelExcludedAddToCloudDrive};
    return KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            sharedScreen(), shareButton_, shareItems(), activities, excluded, nullptr);
}
