#pragma once

#include <memory>
#include <optional>
#include <string>

#include "media/share/KSActivity.h"
#include "ui/MailComposer.h"

// The common library's own activities. Each reports through its delegate
// screen: errors by their description, failures without error by the
// failure message, success by the success message.

inline constexpr const char* KSActivityTypeSaveToCameraRoll =
    "com.kesora.activity.savetocameraroll";
inline constexpr const char* KSActivityTypeSendToiCloud = "com.kesora.activity.sendtoicloud_";
inline constexpr const char* KSActivityTypeExportToDocumentDir =
    "com.kesora.activity.exporttodocumentDir";
inline constexpr const char* KSActivityTypeCreateQRCode = "com.kesora.activity.createqrcode";
inline constexpr const char* KSActivityTypeMail = "com.kesora.activity.mail";
inline constexpr const char* KSActivityTypeOpenInOtherApps = "com.kesora.activity.openinotherapps";

// Attachments above this are left out of a mail (20 MiB).
inline constexpr uint64_t KSMailActivityMaxAttachmentSize = 20971520;

// Saves the first media item that is not from the album into the album.
class KSSaveToCameraRollActivity : public KSActivity {
public:
    KSSaveToCameraRollActivity();
    static std::shared_ptr<KSSaveToCameraRollActivity> activity();
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
};

// Copies (or, for a file made now, moves) the file into the cloud
// container's Documents folder under a free name.
class KSSendToiCloudActivity : public KSActivity {
public:
    KSSendToiCloudActivity();
    static std::shared_ptr<KSSendToiCloudActivity> activity();
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
    bool cancel() override { return true; }
    bool isBusy() const override { return true; }

private:
    void sendFileItem(const std::shared_ptr<KSActivityFileItem>& item);
};

// Copies (or moves, for a file made now) the file into Documents.
class KSExportToDocumentDirActivity : public KSActivity {
public:
    KSExportToDocumentDirActivity();
    static std::shared_ptr<KSExportToDocumentDirActivity> activity();
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;

private:
    void exportFileItem(const std::shared_ptr<KSActivityFileItem>& item);
};

// A QR code of the first non-empty text with the logo in a cleared centre;
// showing it is the subclass's task.
class KSCreateQRCodeActivity : public KSActivity {
public:
    static constexpr double kSideLength = 150;
    static constexpr double kClearSide = 30;
    static constexpr double kLogoSide = 25;

    KSCreateQRCodeActivity();
    static std::shared_ptr<KSCreateQRCodeActivity> activity();
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
    const std::shared_ptr<KSImage>& image() const { return image_; }

    // The code of the text with the centre cleared and the logo drawn.
    static std::shared_ptr<KSImage> imageOfText(const std::string& text);

private:
    std::shared_ptr<KSImage> image_;
};

// A mail of the items: the mail item's own composer, else a plain-text body
// with the pictures and videos attached.
class KSMailActivity : public KSActivity, public platform::MailComposeViewControllerDelegate {
public:
    KSMailActivity();
    static std::shared_ptr<KSMailActivity> activity();
    KSActivityCategory activityCategory() const override { return KSActivityCategoryShare; }
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
    void mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                  platform::MailComposeResult result,
                                                  const KSError& error) override;

    // The composer the items make (no mail item among them).
    static std::shared_ptr<platform::MailComposeViewController>
    composerForItems(const KSActivityItems& items);
    const std::shared_ptr<platform::MailComposeViewController>& composer() const {
        return composer_;
    }

private:
    std::shared_ptr<platform::MailComposeViewController> composer_;
    // Kept while the composer is shown.
    std::shared_ptr<KSMailActivity> keepAlive_;
};

// Hands the file to another program.
class KSOpenInOtherAppsActivity : public KSActivity {
public:
    KSOpenInOtherAppsActivity();
    static std::shared_ptr<KSOpenInOtherAppsActivity> activity();
    KSActivityCategory activityCategory() const override { return KSActivityCategoryShare; }
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
    void presentOpenInMenuForURL(const std::string& url);
    const std::shared_ptr<KSActivityFileItem>& fileItem() const { return fileItem_; }

private:
    std::shared_ptr<KSActivityFileItem> fileItem_;
};
