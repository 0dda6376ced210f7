/*
 * Sends shared items out of the program, either as a mail or by handing a file to another program.
 * The mail route takes or builds a composer, presents it on the delegate screen and reports when
 * the composer calls back. The open-in route shows its menu at once for a URL or an existing file;
 * otherwise it makes the file on a background queue and returns to the main queue for the menu.
 * Both use shared_from_this while performing, so an activity must already be owned by a
 * shared_ptr.
 */
#include "media/share/KSGenericActivities.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSMIMEType.h"
#include "foundation/text/KSURLExtension.h"
#include "media/share/KSDocumentInteractionController.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "uikit/screen/TRBasicViewController.h"

// The activities that send the items away: mail and open-in.

namespace {

std::shared_ptr<KSImage> sendActivityIcon(const std::string& name) {
    return KSImageNamed("libKSResources.bundle/" + name);
}

// Gives nullopt only when the file cannot be opened; an empty file gives an empty buffer, which
// still counts as a result.
std::optional<platform::Bytes> sendActivityFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function instead of reading the stream.
    platform::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

// The path of a file item's URL (a file URL or a plain path).
std::string sendActivityPath(const std::string& url) {
    return url.starts_with("file:") ? KSURL::path(url) : url;
}

} // namespace

// ---- mail ----

KSMailActivity::KSMailActivity()
    : KSActivity(KSActivityTypeMail, KSLibraryLocalizedString("Activity_Mail"),
                 sendActivityIcon("activity_mail")) {}

std::shared_ptr<KSMailActivity> KSMailActivity::activity() {
    return std::make_shared<KSMailActivity>();
}

// The items play no part in the answer; only the device's ability to send mail counts.
bool KSMailActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    (void)items;
    return platform::MailComposeViewController::canSendMail();
}

// Walks the items in order, gathering texts and size notes into one body and attaching media as it
// goes. Item kinds other than text and media are passed over.
std::shared_ptr<platform::MailComposeViewController>
KSMailActivity::composerForItems(const KSActivityItems& items) {
    auto composer = std::make_shared<platform::MailComposeViewController>();
    std::string body;
    unsigned long imageNumber = 0;
    for (const auto& item : items) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            // Texts are joined by single line breaks, so "a" and "b" become "a\nb" with none at
            // the end.
            if (!body.empty())
                body += "\n";
            body += *text;
            continue;
        }
        const auto* mediaPtr = std::get_if<std::shared_ptr<KSMediaItem>>(&item);
        if (!mediaPtr || !*mediaPtr)
            continue;
        const auto& media = *mediaPtr;
        // A picture that exists only in memory is encoded as JPEG. The counter rises only after a
        // successful encoding, so the names run image1.jpg, image2.jpg without gaps.
        if (!media->fileURL() && media->thumbnail()) {
            auto jpeg = KSImageCodecEncodeJPEG(*media->thumbnail(), {}, 0.9f, false);
            if (jpeg)
                composer->addAttachmentDataMimeTypeFileName(
                    std::move(*jpeg), "image/jpeg", KSFormat("image%lu.jpg", ++imageNumber));
            continue;
        }
        // Media with neither file nor thumbnail also ends here, as do file types other than image
        // and video.
        if (!media->fileURL() || (media->type() != KSMediaItemTypeImageFile &&
                                  media->type() != KSMediaItemTypeVideoFile))
            continue;
        const std::string path = sendActivityPath(*media->fileURL());
        // The comparison is strict: a file of exactly 20971520 bytes is still attached. The 20 put
        // into the note is that limit in MiB (20 * 1024 * 1024), so the two must change together.
        if (KSFileSizeAtPath(path) > KSMailActivityMaxAttachmentSize) {
            body += body.empty() ? "\n" : "\n\n";
            body +=
                KSFormat(KSLibraryLocalizedString("Activity_Mail_Attachment_TooBig_Format"), 20);
            body += "\n";
            continue;
        }
        std::string name = std::filesystem::path(path).filename().string();
        // A name without extension gets the suggested one, so "clip" with "mov" becomes
        // "clip.mov". This has to come before the attachment is added, because the MIME type is
        // derived from the finished name.
        if (std::filesystem::path(name).extension().empty())
            if (auto extension = media->suggestedExtName(); extension && !extension->empty())
                name += "." + *extension;
        if (auto bytes = sendActivityFileBytes(path))
            composer->addAttachmentDataMimeTypeFileName(std::move(*bytes), KSMIMETypeOfPath(name),
                                                        name);
    }
    // False marks the body as plain text, so markup in a shared text is not interpreted.
    composer->setMessageBodyIsHTML(body, false);
    return composer;
}

// A mail item takes precedence: its own composer is used and the other items are not added to it.
void KSMailActivity::performWithActivityItems(const KSActivityItems& items) {
    auto screen = delegate();
    if (!screen)
        return;
    auto mailItem = KSActivityFirstItemOf<KSActivityMailItem>(items);
    composer_ = mailItem ? mailItem->mailComposeVC() : composerForItems(items);
    if (!composer_)
        return;
    auto self = std::static_pointer_cast<KSMailActivity>(shared_from_this());
    // The aliasing constructor points at the delegate base while sharing ownership with the
    // activity.
    composer_->setMailComposeDelegate(
        std::shared_ptr<platform::MailComposeViewControllerDelegate>(self, this));
    // The activity holds itself from here until the finish callback, so it survives even if its
    // caller lets go of it.
    keepAlive_ = self;
    std::weak_ptr<TRBasicViewController> weak = screen;
    // This completion only says that the composer is up; the outcome arrives later through the
    // delegate callback. The screen is held weakly so that the block does not prolong its life.
    screen->presentViewControllerAnimatedCompletion(composer_, true, [weak, self] {
        if (auto s = weak.lock())
            s->operationDidFinishOperating(self);
    });
}

void KSMailActivity::mailComposeControllerDidFinishWithResult(
    platform::MailComposeViewController& controller, platform::MailComposeResult result,
    const KSError& error) {
    // Moving the reference out breaks the cycle, while the local keeps the activity alive to the
    // end of this method. A second call would find it null and report nothing.
    auto self = std::move(keepAlive_);
    keepAlive_ = nullptr;
    auto screen = delegate();
    std::optional<KSError> failure;
    // Only a failed mail carries an error; cancelled, saved and sent all end without one.
    if (result == platform::MailComposeResult::Failed)
        failure = error;
    auto op = self ? std::static_pointer_cast<KSOperation>(self) : nullptr;
    controller.dismissViewControllerAnimatedCompletion(true, [screen, op, failure] {
        if (screen && op)
            screen->operationDidCompleteSucceedMessageError(op, std::nullopt, failure);
    });
}

// ---- open in another program ----

KSOpenInOtherAppsActivity::KSOpenInOtherAppsActivity()
    : KSActivity(KSActivityTypeOpenInOtherApps, KSLibraryLocalizedString("Activity_OpenIn"),
                 sendActivityIcon("activity_openin")) {}

std::shared_ptr<KSOpenInOtherAppsActivity> KSOpenInOtherAppsActivity::activity() {
    return std::make_shared<KSOpenInOtherAppsActivity>();
}

namespace {
// The first URL item in list order wins; a list without one gives nullopt.
std::optional<std::string> openInFirstURL(const KSActivityItems& items) {
    for (const auto& item : items)
        if (const auto* url = std::get_if<KSActivityURL>(&item))
            return url->url;
    return std::nullopt;
}
} // namespace

bool KSOpenInOtherAppsActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    std::string url;
    if (auto file = KSActivityFirstItemOf<KSActivityFileItem>(items)) {
        if (file->filePath())
            url = KSURL::fileURLWithPath(*file->filePath());
        else if (file->preferPathExtension() && !file->preferPathExtension()->empty())
            url = KSURL::fileURLWithPath("/temp." + *file->preferPathExtension());
        else
            return false;
    } else if (auto first = openInFirstURL(items)) {
        url = *first;
    } else {
        return false;
    }
    return KSDocumentInteractionController::canPresentOpenInMenuWithURL(url);
}

void KSOpenInOtherAppsActivity::performWithActivityItems(const KSActivityItems& items) {
    // Kept in a member because the background block and the menu's completion both need it after
    // this method returns.
    fileItem_ = KSActivityFirstItemOf<KSActivityFileItem>(items);
    if (!fileItem_) {
        if (auto url = openInFirstURL(items))
            presentOpenInMenuForURL(*url);
        return;
    }
    if (fileItem_->filePath()) {
        presentOpenInMenuForURL(KSURL::fileURLWithPath(*fileItem_->filePath()));
        return;
    }
    auto self = std::static_pointer_cast<KSOpenInOtherAppsActivity>(shared_from_this());
    // Making the file and the pause below block only this worker. The captured reference keeps the
    // activity alive meanwhile.
    platform::DispatchQueue::global()->async([self] {
        auto screen = self->delegate();
        auto item = self->fileItem_;
        if (!screen || !item)
            return;
        auto op = std::static_pointer_cast<KSOperation>(self);
        screen->operationOperatingWithMessageCancelableSupportProgress(
            op,
            platform::Bundle::main()->localizedStringForKeyValueTable("WiFi_Creating_File", "", ""),
            false, item->isSupportedProgress());
        if (item->isSupportedProgress()) {
            std::weak_ptr<TRBasicViewController> weak = screen;
            item->prepareFileOnProgress([weak, op](float rate) {
                if (auto s = weak.lock())
                    s->operationDidChangeProgress(op, rate);
            });
        } else {
            item->prepareFile();
        }
        // The busy screen stays a moment so that it does not flash.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        screen->operationDidCompleteSucceedMessageError(op, std::nullopt, std::nullopt);
        // The menu is interface work and must run on the main queue; without a path no menu is
        // shown.
        if (auto path = item->filePath())
            platform::DispatchQueue::main()->async([self, url = KSURL::fileURLWithPath(*path)] {
                self->presentOpenInMenuForURL(url);
            });
    });
}

void KSOpenInOtherAppsActivity::presentOpenInMenuForURL(const std::string& url) {
    auto screen = delegate();
    auto self = std::static_pointer_cast<KSOpenInOtherAppsActivity>(shared_from_this());
    // The completion captures the activity, so the file item lives until the menu is done with it.
    KSDocumentInteractionController::
        openInOtherAPPsWithURLFromRectViewControllerAnimatedOnCompletion(
            url, platform::Rect{}, screen.get(), true, [self] {
                // Letting the item go removes its made file's folder.
                self->fileItem_ = nullptr;
            });
}
