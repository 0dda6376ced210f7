/*
 * Sends shared items as a mail in two stages. The activity first makes a temporary folder and
 * opens the export option screen, which exports into it. When that screen completes, a mail item
 * with a block that builds the composer goes to the base class's perform method, which takes over
 * from there. The folder is removed when the user cancels, when the screen cannot be opened, and
 * once the composer has been built. Its path is therefore handed along through the completion and
 * the block.
 */
#include "webshare/itemshare/TRItemActivities.h"

#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSMIMEType.h"
#include "foundation/text/KSStringEscaping.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemShareTexts.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/screen/TRBasicViewController.h"
#include "webshare/itemshare/TRActivityItemDictionary.h"
#include "webshare/itemshare/TRItemActivitySupport.h"

// The mail of shared items: the user picks the attachment's type (or none)
// on the export option screen, then the composer gets the exported file.

namespace {

constexpr const char* kItemMailFolder = "com.kesora.tervio.mail";

// Reads the whole file into memory, which is why the caller checks the size first. The result is
// nil when the file cannot be opened.
std::optional<platform::Bytes> itemMailFileBytes(const std::string& path) {
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle)
        return std::nullopt;
    return handle->readDataToEndOfFile();
}

// Only a single item gets the title and rich description. For several items, or a single null one,
// the body is just the description, or empty without one.
std::string itemMailBody(const std::vector<std::shared_ptr<TRItem>>& items,
                         const std::optional<std::string>& description) {
    if (items.size() != 1 || !items.front())
        return description.value_or("");
    const TRItem& item = *items.front();
    std::string title = item.title().value_or("");
    if (title.empty())
        title = TRItemActivityString("ShareItem_Default_Title");
    TRRichDescriptionOptions options;
    options.notes = true;
    options.customProperties = true;
    // The title is converted for use inside HTML because the composer is told that the body is
    // HTML. Characters with a meaning there would otherwise change the markup.
    return KSFormat("<div id=\"com.kesora.tervio.title\">\n<b>%@</b>\n</div>\n",
                    KSString::stringForHTMLInnerText(title)) +
           TRItemShareTexts::formatedRichDescriptionForShareWithOptions(item, options);
}

// Empty when the bundle gives no link hosts or no address can be formed, so the attachment note
// can still be formatted.
std::string itemMailStorePage() {
    auto hosts = TRAppLinkHostsOfMainBundle();
    return (hosts ? TRAppStoreWebURL(hosts->storeAppID) : std::nullopt).value_or("");
}

// The exported file attached with its note, or the note that it is too big.
void itemMailAddFile(platform::MailComposeViewController& composer, std::string& body,
                     const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const uint64_t size = KSFileSizeAtPath(path);
    // The break only separates the note from text before it; an empty body starts directly with
    // the note.
    if (!body.empty())
        body += "<br/>";
    // A file of exactly the maximum size is still attached; only a larger one is replaced by the
    // note.
    if (size > KSMailActivityMaxAttachmentSize) {
        // The 20 shown to the user is written out here and is not derived from the limit, so the
        // two must be changed together.
        body += KSFormat(KSLibraryLocalizedString("Activity_Mail_Attachment_TooBig_Format"), 20);
        body += "<br/>";
        return;
    }
    // Lower-cased so that "Trip.TRZ" gets the same note as "Trip.trz". The cast matters because
    // tolower is undefined for negative char values, which bytes of non-ASCII names can have.
    std::string extension = std::filesystem::path(name).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const char* key = extension == ".trz" ? "Activity_Mail_Attachment_Trz_Desc"
                                          : "Activity_Mail_Attachment_Other_Desc";
    // The arguments are the name, size, store page and app name, and the localised texts rely on
    // this order.
    body +=
        KSFormat(TRItemActivityString(key), name,
                 KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(size, 1, 0)
                     .value_or(""),
                 itemMailStorePage(), TRAppInfo::appName().value_or(""));
    if (auto bytes = itemMailFileBytes(path))
        composer.addAttachmentDataMimeTypeFileName(std::move(*bytes), KSMIMETypeOfPath(name), name);
}

} // namespace

std::shared_ptr<TRMailActivity> TRMailActivity::activity() {
    return std::make_shared<TRMailActivity>();
}

bool TRMailActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    auto share = TRItemActivityShareOfItems(items);
    if (!share)
        return false;
    // The current position alone cannot be mailed, but it does not stop the activity when it is
    // shared together with other items.
    if (share->items.size() == 1 &&
        std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(share->items.front()))
        return false;
    return platform::MailComposeViewController::canSendMail();
}

std::shared_ptr<platform::MailComposeViewController>
TRMailActivity::composerForItemsDescriptionActivityItemsFile(
    const std::vector<std::shared_ptr<TRItem>>& items,
    const std::optional<std::string>& description, const KSActivityItems& activityItems,
    const std::optional<std::string>& filePath) {
    auto composer = std::make_shared<platform::MailComposeViewController>();
    composer->setSubject(TRItemActivityString("Activity_Mail_Send_Title"));
    if (auto addresses = TRSettingsDAO::sharedDAO().mailShareAddresses();
        addresses && !addresses->empty())
        composer->setToRecipients(*addresses);
    std::string body = itemMailBody(items, description);
    // Takes the first image among the sheet's items. Without one, or when the encoding fails, the
    // mail simply goes without a picture.
    if (auto picture = KSActivityFirstItemOf<KSImage>(activityItems))
        if (auto jpeg = KSImageCodecEncodeJPEG(*picture, {}, 0.9f, false))
            composer->addAttachmentDataMimeTypeFileName(std::move(*jpeg), "image/jpeg",
                                                        "image.jpg");
    if (filePath)
        itemMailAddFile(*composer, body, *filePath);
    // Set last because adding the file also appends its note to the body.
    composer->setMessageBodyIsHTML(body, true);
    return composer;
}

void TRMailActivity::performWithActivityItems(const KSActivityItems& items) {
    auto share = TRItemActivityShareOfItems(items);
    auto screen = delegate();
    if (!share || !screen)
        return;
    // Made only after the share and the screen are known to exist, so the early return above
    // leaves no folder behind.
    auto folder = TRItemShareNewTemporaryFolder(kItemMailFolder);
    if (!folder)
        return;
    TRExportOptionScreenRequest request;
    request.items = share->items;
    request.description = share->description;
    request.title = TRItemActivityString("Activity_Mail_Attachment_Title");
    // Allows the completion to arrive with no path although nothing was cancelled, so it must tell
    // the two cases apart by the flag.
    request.canExportNone = true;
    request.exportTitle = TRItemActivityString("Activity_Mail_Export_To_Attachment");
    request.exportFooterTitle = TRItemActivityString("Activity_Mail_Export_To_Attachment_Footer");
    request.canExportFolder = false;
    request.directoryPath = *folder;
    request.messageFormat = TRItemActivityString("Export_Exporting_File_Format");
    // The completion keeps the activity alive while the user is on the option screen, and copies
    // the share, since this method has returned by then.
    auto self = std::static_pointer_cast<TRMailActivity>(shared_from_this());
    request.completion = [self, share = *share, items, folder = *folder](
                             const std::optional<std::string>& path, bool cancelled) {
        if (cancelled) {
            KSFileRemoveIfExistAtPath(folder);
            return;
        }
        // No path: the user chose to send the mail without an attachment.
        auto mail = KSActivityMailItem::itemWithCreateBlock([share, items, path, folder] {
            auto composer = composerForItemsDescriptionActivityItemsFile(
                share.items, share.description, items, path);
            // The attachment is in memory now.
            KSFileRemoveIfExistAtPath(folder);
            return composer;
        });
        // The base class is named explicitly because a plain call would come back to this override
        // instead of presenting the mail.
        self->KSMailActivity::performWithActivityItems({mail});
    };
    // When no screen was shown the completion will not run, so the folder has to be removed here.
    if (!TRItemActivityOpenExportOptionScreen(screen, request))
        KSFileRemoveIfExistAtPath(*folder);
}
