#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "media/share/KSActivityItems.h"
#include "media/share/KSActivitySheet.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/MailComposer.h"
#include "uikit/panel/TRBasicPanelController.h"

// A floating panel showing one picture under a title (a QR code just made,
// for one) with a share button that hands the picture on as a JPEG file,
// through the share sheet or by mail. The cancel block runs every time the
// panel has left its parent, however it was closed. Main thread only; made
// with std::make_shared.
class TRImagePanelController : public TRBasicPanelController {
public:
    static constexpr double kPanelWidth = 296;
    static constexpr double kMaxPanelHeight = 300;
    static constexpr double kHeaderHeight = 44;
    static constexpr double kShareButtonWidth = 60;
    static constexpr double kImageTopGap = 30;
    static constexpr double kImageBottomGap = 50;
    static constexpr double kImageSideInset = 20;
    static constexpr float kJPEGQuality = 0.9f;

    using CancelBlock = std::function<void()>;

    TRImagePanelController(std::optional<std::string> title, std::shared_ptr<KSImage> image,
                           CancelBlock cancelBlock);
    static std::shared_ptr<TRImagePanelController>
    panelWithTitleImageCancelBlock(std::optional<std::string> title, std::shared_ptr<KSImage> image,
                                   CancelBlock cancelBlock);
    ~TRImagePanelController() override;

    const std::optional<std::string>& panelTitle() const { return m_title; }
    const std::shared_ptr<KSImage>& image() const { return m_image; }
    const CancelBlock& cancelBlock() const { return cancelBlock_; }
    void setCancelBlock(CancelBlock block) { cancelBlock_ = std::move(block); }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<platform::View>& seperatorLineView() const { return seperatorLine_; }

    bool willLoadCloseButtonWhenInit() const override { return true; }
    void loadContentView() override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;
    void panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                const platform::Rect& bounds) override;
    void didMoveToParentViewController(platform::ViewController* parent) override;

    // Builds the share items and shows the sheet at the share button;
    // answers the sheet (nil when it could not show).
    std::shared_ptr<KSActivitySheetViewController> handleClickShare();
    // What the sheet gets: the picture as a media item, the title (when
    // there is one), the picture, and with a picture the file and mail items.
    KSActivityItems shareItems() const;

    // The shared file's name: the title as it is when it already begins
    // with "IMG_", else "IMG_" and the title, or "IMG_" and the time
    // (yyyyMMdd_HHmmss) without a title; ".jpg" added and the name cleaned.
    static std::string shareFileNameForTitle(const std::optional<std::string>& title, double now);
    // "IMG_<title>.jpg", or "IMG.jpg" without a title, cleaned.
    static std::string mailAttachmentNameForTitle(const std::optional<std::string>& title);
    // The composer of the mail item: the settings' share addresses, the
    // subject (with "-<title>"), the picture as the one attachment.
    static std::shared_ptr<platform::MailComposeViewController>
    mailComposerForTitleImage(const std::optional<std::string>& title, const KSImage& image);

    std::string className() const override { return "TRImagePanelController"; }

private:
    bool hasTitle() const { return m_title && !m_title->empty(); }

    std::optional<std::string> m_title;
    std::shared_ptr<KSImage> m_image;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Button> shareButton_;
    std::shared_ptr<platform::View> seperatorLine_;
    CancelBlock cancelBlock_;
};
