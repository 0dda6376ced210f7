/*
 * Builds the items handed to the share sheet for the media on screen and opens that sheet. Nothing
 * heavy is done up front: the file item and the mail item carry blocks that export, link or read
 * the media only when an activity asks for them. A tap raises the busy screen, which
 * presentShareSheet takes down again. Images first go through an asynchronous load and return to
 * the main queue, while other media reach presentShareSheet directly.
 */
#include <filesystem>
#include <future>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSMIMEType.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSURLExtension.h"
#include "media/present/TRMediaPresentViewController.h"
#include "media/share/KSActivitySheet.h"
#include "media/share/KSGenericActivities.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// "yyyyMMdd_HHmmss".
constexpr int8_t kShareFileDateFormat = 11;
constexpr float kShareMailJPEGQuality = 0.9f;

std::string shareLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Text without the "file:" scheme comes back unchanged, so plain paths work too, and a remote URL
// simply fails the later file checks.
std::string sharePathOfURL(const std::string& url) {
    return url.starts_with("file:") ? KSURL::path(url) : url;
}

// Whatever is not an image counts as video: "clip" becomes "IMG_clip" or "VIDEO_clip".
std::string shareKindPrefixed(bool image, const std::string& name) {
    return KSFormat(image ? "IMG_%@" : "VIDEO_%@", name);
}

// The file's name with the media kind and the suggested extension when it
// has no extension of its own.
std::string shareFileName(const std::string& path, const std::optional<std::string>& extension,
                          bool image) {
    const std::string name = std::filesystem::path(path).filename().string();
    // With the suggested extension "mp4" and no image, "/a/clip" gives "VIDEO_clip.mp4", while
    // "/a/clip.mov" keeps "clip.mov" without a prefix.
    if (!std::filesystem::path(name).extension().empty() || !extension || extension->empty())
        return name;
    return shareKindPrefixed(image, name) + "." + *extension;
}

// Turns the asynchronous export into a blocking call, as a create block has to return the path. It
// must run on a thread the export's completion does not need, or the wait would never end.
std::optional<std::string> shareExportAlbumItem(const std::shared_ptr<KSMediaItem>& media,
                                                const std::string& folder,
                                                const KSProgressBlock& progress) {
    const std::string stamp = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
                                  platform::wallSeconds(), std::nullopt, kShareFileDateFormat)
                                  .value_or("");
    // The stamp "20240131_093005" with "jpg" gives "IMG_20240131_093005.jpg". A missing stamp or
    // extension leaves its place in the name empty.
    const std::string name = shareKindPrefixed(
        media->isImage(), KSFormat("%@.%@", stamp, media->suggestedExtName().value_or("")));
    const std::string destination = (std::filesystem::path(folder) / name).string();
    // Shared because std::function needs a copyable callable and a promise can only be moved. The
    // completion has to run exactly once: a second set_value would throw, and without one get
    // would keep waiting.
    auto done = std::make_shared<std::promise<std::optional<std::string>>>();
    auto finished = done->get_future();
    KSMediaExportAssetToTemporaryFile(
        media->originalAsset(), destination, nullptr, media->isVideo() ? progress : nullptr,
        [done](const std::optional<std::string>& path, const KSError&) { done->set_value(path); });
    return finished.get();
}

// Gives the file a presentable name without copying its bytes. Removing the item's folder later
// drops only this link, so the source file stays. The caller must have checked that fileURL is
// set.
std::optional<std::string> shareLinkFileItem(const std::shared_ptr<KSMediaItem>& media,
                                             const std::string& folder) {
    const std::string source = sharePathOfURL(*media->fileURL());
    const std::string name = shareFileName(source, media->suggestedExtName(), media->isImage());
    const std::string link = (std::filesystem::path(folder) / name).string();
    std::error_code ec;
    std::filesystem::create_hard_link(source, link, ec);
    // Linking fails, for instance, across volumes or when the name is already taken; the item then
    // has no file path.
    if (ec)
        return std::nullopt;
    return link;
}

std::optional<platform::Bytes> shareReadFile(const std::string& path) {
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle)
        return std::nullopt;
    return handle->readDataToEndOfFile();
}

} // namespace

// Only chooses how the file will be made; the block runs later, from prepareFileOnProgress. Media
// that is neither an album asset nor a file gives null, and the caller then leaves the file item
// out.
std::shared_ptr<KSActivityFileItem>
TRMediaPresentViewController::fileItemForMedia(const std::shared_ptr<KSMediaItem>& media) {
    if (!media)
        return nullptr;
    std::shared_ptr<KSActivityFileItem> item;
    if (media->isFromAssetLibrary() && media->originalAsset()) {
        item = KSActivityFileItem::itemWithCreateBlock([media](const std::optional<std::string>&,
                                                               const std::string& folder,
                                                               const KSProgressBlock& progress) {
            return shareExportAlbumItem(media, folder, progress);
        });
        // Matches shareExportAlbumItem, which passes progress on only for videos;
        // KSActivity::prepareFileItem reads this flag to decide whether to report to the screen.
        item->setSupportedProgress(media->isVideo());
    } else if (media->isFromFile() && media->fileURL()) {
        item = KSActivityFileItem::itemWithCreateBlock(
            [media](const std::optional<std::string>&, const std::string& folder,
                    const KSProgressBlock&) { return shareLinkFileItem(media, folder); });
    } else {
        return nullptr;
    }
    std::optional<std::string> extension = media->suggestedExtName();
    // The media's own suggestion wins; the extension in the URL is only the fallback.
    if ((!extension || extension->empty()) && media->fileURL())
        extension = KSString::pathExtension(sharePathOfURL(*media->fileURL()));
    item->setPreferPathExtension(extension);
    return item;
}

std::shared_ptr<KSActivityMailItem>
TRMediaPresentViewController::mailItemForMedia(const std::shared_ptr<KSMediaItem>& media,
                                               const std::shared_ptr<KSImage>& image) {
    // The block holds the media and image alive and builds a new composer on each call, so the
    // file is checked and read at that moment, not when the sheet opens.
    return KSActivityMailItem::itemWithCreateBlock([media, image] {
        auto composer = std::make_shared<platform::MailComposeViewController>();
        if (auto addresses = TRSettingsDAO::sharedDAO().mailShareAddresses();
            addresses && !addresses->empty())
            composer->setToRecipients(*addresses);
        if (media && media->type() == KSMediaItemTypeImageFile)
            composer->setSubject(shareLocalized("Activity_Mail_Send_Image_Title"));
        else if (media && media->type() == KSMediaItemTypeVideoFile)
            composer->setSubject(shareLocalized("Activity_Mail_Send_Video_Title"));
        std::string body;
        std::optional<std::string> name;
        std::optional<platform::Bytes> data;
        // Stays empty for media that is not a file, which sends the code below to the in-memory
        // image.
        const std::string path = media && media->isFromFile() && media->fileURL()
                                     ? sharePathOfURL(*media->fileURL())
                                     : std::string();
        std::error_code ec;
        if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
            // A file exactly at the limit is still attached. Above it the body text stands in for
            // the attachment: name and data stay unset, so nothing is attached below.
            if (KSFileSizeAtPath(path) > KSMailActivityMaxAttachmentSize) {
                body = KSFormat(KSLibraryLocalizedString("Activity_Mail_Attachment_TooBig_Format"),
                                20);
            } else {
                const std::optional<std::string> extension = media->suggestedExtName();
                const bool image = extension && KSString::isImageFileExtension(*extension);
                const bool video = extension && KSString::isVideoFileExtension(*extension);
                // A file of neither kind keeps its plain name, since the prefix would otherwise
                // label it as a video.
                name = image || video ? shareFileName(path, extension, image)
                                      : std::filesystem::path(path).filename().string();
                data = shareReadFile(path);
            }
        } else if (image) {
            // Reached only when there is no regular file on disk, as with an album image.
            data = KSImageCodecEncodeJPEG(*image, {}, kShareMailJPEGQuality, false);
            name = "IMG.jpg";
        }
        // A file that could not be opened leaves data unset, and the mail then goes out without an
        // attachment.
        if (name && data)
            composer->addAttachmentDataMimeTypeFileName(std::move(*data), KSMIMETypeOfPath(*name),
                                                        *name);
        composer->setMessageBodyIsHTML(body, true);
        return composer;
    });
}

const std::vector<std::string>& TRMediaPresentViewController::excludedActivityTypes() {
    // Allocated once and never freed, so the returned reference stays valid even during program
    // exit.
    static const auto* types =
        new std::vector<std::string>{"platform.activity.Mail", "platform.activity.SaveToCameraRoll",
                                     "com.apple.CloudDocsUI.AddToiCloudDrive"};
    return *types;
}

void TRMediaPresentViewController::onClickShareButton(
    const std::shared_ptr<platform::View>& anchor) {
    auto media = currentMediaItem();
    if (!media)
        return;
    showBusyScreenAnimated(true);
    auto fileItem = fileItemForMedia(media);
    if (media->isImage()) {
        // The load may outlast the controller, so only a weak reference travels with it; if the
        // controller is gone, no sheet is shown.
        auto weak = weakPresenter();
        KSMediaItemLoadScreenImageAsync(
            media,
            [weak, media, fileItem, anchor](const std::shared_ptr<KSImage>& image, const KSError&) {
                // The load's callback is not assumed to arrive on the main thread, where the sheet
                // has to be presented.
                platform::DispatchQueue::main()->async([weak, media, fileItem, anchor, image] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    KSActivityItems items{media};
                    // A failed load still opens the sheet, only without the image; the mail item
                    // then depends on the media's file.
                    if (image)
                        items.emplace_back(image);
                    if (fileItem)
                        items.emplace_back(fileItem);
                    items.emplace_back(mailItemForMedia(media, image));
                    self->presentShareSheet(items, anchor);
                });
            });
        return;
    }
    KSActivityItems items{media};
    // The URL is offered only while the file exists on disk. The error_code overload makes a
    // failed check count as false instead of throwing.
    if (media->type() == KSMediaItemTypeVideoFile && media->fileURL()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(sharePathOfURL(*media->fileURL()), ec))
            items.emplace_back(KSActivityURL{*media->fileURL()});
    }
    if (fileItem)
        items.emplace_back(fileItem);
    // There is no still image to fall back on here, so without a regular file the mail carries no
    // attachment.
    items.emplace_back(mailItemForMedia(media, nullptr));
    presentShareSheet(items, anchor);
}

// Both paths of onClickShareButton end here, which is what balances the busy screen it raised; a
// new path that returns earlier has to hide it itself.
void TRMediaPresentViewController::presentShareSheet(
    const KSActivityItems& items, const std::shared_ptr<platform::View>& anchor) {
    hideBusyScreenAnimated(true);
    cancelAutoDismiss();
    KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            sharedScreen(), anchor, items,
            {KSSaveToCameraRollActivity::activity(), KSExportToDocumentDirActivity::activity(),
             KSOpenInOtherAppsActivity::activity(), KSMailActivity::activity(),
             KSSendToiCloudActivity::activity()},
            excludedActivityTypes(), nullptr);
}
