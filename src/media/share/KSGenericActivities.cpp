/*
 * Implements four share activities, each with a test that decides whether it is offered and a step
 * that does the work. Saving to the album passes the first suitable media item on and reports from
 * a callback. The cloud and Documents activities go through performWithFileItemInBackground to a
 * method that prepares the file if it does not exist yet, then copies or moves it under a unique
 * name. These three report to the delegate screen, using selfOperation() to identify the work. The
 * QR activity reports nothing and leaves its picture in image_.
 */
#include "media/share/KSGenericActivities.h"

#include <filesystem>

#include "foundation/files/KSiCloud.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/qr/KSQRCodeGenerator.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "uikit/screen/TRBasicViewController.h"

// The file activities: save to the album, send to the cloud container, copy
// to Documents, and the QR code of a text.

namespace {

std::string genericActivityAppString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<KSImage> genericActivityIcon(const std::string& name) {
    return KSImageNamed("libKSResources.bundle/" + name);
}

// The container's root may be a file URL or a plain path.
std::string genericActivityPathOfURL(const std::string& url) {
    return url.starts_with("file:") ? KSURL::path(url) : url;
}

std::string genericActivityFileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

// ---- save to the album ----

KSSaveToCameraRollActivity::KSSaveToCameraRollActivity()
    : KSActivity(KSActivityTypeSaveToCameraRoll,
                 KSLibraryLocalizedString("Activity_Save_To_Camera_Roll"),
                 genericActivityIcon("activity_savetocameraroll")) {}

std::shared_ptr<KSSaveToCameraRollActivity> KSSaveToCameraRollActivity::activity() {
    return std::make_shared<KSSaveToCameraRollActivity>();
}

namespace {
// Returns the first media item that is neither null nor already in the asset library, so the album
// does not get a second copy of its own item. The test and the perform step both use it and so
// agree on the item.
std::shared_ptr<KSMediaItem> genericActivitySavableMedia(const KSActivityItems& items) {
    for (const auto& item : items)
        if (const auto* media = std::get_if<std::shared_ptr<KSMediaItem>>(&item);
            media && *media && !(*media)->isFromAssetLibrary())
            return *media;
    return nullptr;
}
} // namespace

bool KSSaveToCameraRollActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    auto library = platform::photos::PhotoLibrary::shared();
    return library && genericActivitySavableMedia(items) != nullptr;
}

void KSSaveToCameraRollActivity::performWithActivityItems(const KSActivityItems& items) {
    auto media = genericActivitySavableMedia(items);
    if (!media)
        return;
    // The save reports through a callback, so the operation is held strongly until then, while the
    // screen is held weakly and may go away in the meantime.
    auto self = selfOperation();
    std::weak_ptr<TRBasicViewController> weak = delegate();
    KSMediaItemSaveToAlbum(media, [self, weak](bool success, const KSError& error) {
        if (auto screen = weak.lock())
            screen->operationDidCompleteSucceedMessageError(
                self, KSLibraryLocalizedString("Activity_Save_To_Camera_Roll_Succeed"),
                success ? std::nullopt : std::optional<KSError>(error));
    });
}

// ---- send to the cloud container ----

KSSendToiCloudActivity::KSSendToiCloudActivity()
    : KSActivity(KSActivityTypeSendToiCloud, KSLibraryLocalizedString("Activity_Send_To_iCloud"),
                 genericActivityIcon("activity_sendtoicloud")) {}

std::shared_ptr<KSSendToiCloudActivity> KSSendToiCloudActivity::activity() {
    return std::make_shared<KSSendToiCloudActivity>();
}

// Needs both a reachable container and a file item; without a container root the activity is not
// offered.
bool KSSendToiCloudActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    return KSiCloud::rootURL().has_value() &&
           KSActivityFirstItemOf<KSActivityFileItem>(items) != nullptr;
}

void KSSendToiCloudActivity::performWithActivityItems(const KSActivityItems& items) {
    performWithFileItemInBackground(items, [this](const auto& item) { sendFileItem(item); });
}

// An existing file is copied and can be cancelled; a file that must first be made is moved and
// cannot. The root is asked for again here because it may have gone since the activity was
// offered.
void KSSendToiCloudActivity::sendFileItem(const std::shared_ptr<KSActivityFileItem>& item) {
    auto screen = delegate();
    auto root = KSiCloud::rootURL();
    if (!screen || !root)
        return;
    auto op = selfOperation();
    const std::string folder = platform::paths::join(genericActivityPathOfURL(*root), "Documents");
    auto fail = [&](std::optional<KSError> error) {
        screen->operationDidCompleteSucceedMessageError(
            op, KSLibraryLocalizedString("Activity_iCloud_Save_Failed"), std::move(error));
    };
    KSError error;
    // The folder comes first because the unique name is looked up in it and the file is then
    // written there.
    KSFileCreateDirectoryAtPath(folder, &error);
    std::string destination;
    const bool existing = item->filePath() && KSFileExistAtPath(*item->filePath());
    if (existing) {
        screen->operationDidFinishOperating(op);
        screen->operationOperatingWithMessageCancelableSupportProgress(
            op, KSLibraryLocalizedString("Activity_Sending_With_WIFI"), true, true);
        auto name = KSFileUniqueNameInDirectory(folder, genericActivityFileName(*item->filePath()));
        destination = platform::paths::join(folder, name.value_or("file"));
        // The flag belongs to this operation, so it is fetched after the cancelable operation has
        // been announced. The copy gets the pointer, and the same flag is read again below.
        const KSQuitFlag* quit = screen->operationPointerOfDidClickCancel(*op);
        std::weak_ptr<TRBasicViewController> weak = screen;
        bool copied = KSFileCopyWithProgress(*item->filePath(), destination, quit, &error,
                                             [weak, op](float rate) {
                                                 if (auto s = weak.lock())
                                                     s->operationDidChangeProgress(op, rate);
                                             });
        // Cancelling is checked before the copy's result, so a copy stopped by the user is
        // reported as cancelled and not as failed. Whatever was written to the destination is
        // removed first.
        if (KSQuitRequested(quit)) {
            KSFileRemoveIfExistAtPath(destination);
            screen->operationDidCancel(op);
            return;
        }
        if (!copied)
            return fail(std::nullopt);
    } else {
        screen->operationOperatingWithMessageCancelableSupportProgress(
            op, KSLibraryLocalizedString("Activity_Creating_File"), false,
            item->isSupportedProgress());
        // Preparing may leave the item without a file, so the path and the file are both checked
        // again before anything is sent.
        prepareFileItem(item, screen, op);
        if (!item->filePath() || !KSFileExistAtPath(*item->filePath()))
            return fail(std::nullopt);
        screen->operationDidFinishOperating(op);
        screen->operationOperatingWithMessageCancelableSupportProgress(
            op, KSLibraryLocalizedString("Activity_Sending_With_WIFI"), false, false);
        // Making a file ubiquitous moves it into the container.
        auto name = KSFileUniqueNameInDirectory(folder, genericActivityFileName(*item->filePath()));
        destination = platform::paths::join(folder, name.value_or("file"));
        // The file was made for this send, so moving it leaves no stray copy behind, unlike the
        // other branch, which must keep the original.
        if (!KSFileMoveItem(*item->filePath(), destination, &error))
            return fail(error);
    }
    // The message takes the name from the destination, since the unique name may differ from the
    // source's.
    screen->operationDidCompleteSucceedMessageError(
        op,
        KSFormat(KSLibraryLocalizedString("Activity_iCloud_Save_Succeed"),
                 genericActivityFileName(destination)),
        std::nullopt);
}

// ---- copy to Documents ----

KSExportToDocumentDirActivity::KSExportToDocumentDirActivity()
    : KSActivity(KSActivityTypeExportToDocumentDir,
                 KSLibraryLocalizedString("Activity_Export_To_Document_Dir"),
                 genericActivityIcon("activity_exporttodocumentdir")) {}

std::shared_ptr<KSExportToDocumentDirActivity> KSExportToDocumentDirActivity::activity() {
    return std::make_shared<KSExportToDocumentDirActivity>();
}

bool KSExportToDocumentDirActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    return KSActivityFirstItemOf<KSActivityFileItem>(items) != nullptr;
}

void KSExportToDocumentDirActivity::performWithActivityItems(const KSActivityItems& items) {
    performWithFileItemInBackground(items, [this](const auto& item) { exportFileItem(item); });
}

// Puts the file into Documents, making it first if needed. Both the missing file and a failed move
// or copy end in the single report at the bottom.
void KSExportToDocumentDirActivity::exportFileItem(
    const std::shared_ptr<KSActivityFileItem>& item) {
    auto screen = delegate();
    if (!screen)
        return;
    auto op = selfOperation();
    // Remembers who made the file: one prepared here is moved away, one that already existed is
    // copied so that the original stays in place.
    bool made = false;
    if (!item->filePath() || !KSFileExistAtPath(*item->filePath())) {
        screen->operationOperatingWithMessageCancelableSupportProgress(
            op, genericActivityAppString("WiFi_Creating_File"), false, item->isSupportedProgress());
        prepareFileItem(item, screen, op);
        made = true;
    }
    screen->operationDidFinishOperating(op);
    screen->operationOperatingWithMessageCancelableSupportProgress(
        op, KSLibraryLocalizedString("Activity_Sending_With_WIFI"), false, false);
    KSError error;
    bool ok = false;
    std::string name;
    // Checked again because preparing may not have produced a file. In that case the name stays
    // empty and the error says that the source does not exist.
    if (item->filePath() && KSFileExistAtPath(*item->filePath())) {
        const std::string folder = platform::paths::documents();
        // If no unique name can be found, the file's own name is used.
        name = KSFileUniqueNameInDirectory(folder, genericActivityFileName(*item->filePath()))
                   .value_or(genericActivityFileName(*item->filePath()));
        const std::string destination = platform::paths::join(folder, name);
        ok = made ? KSFileMoveItem(*item->filePath(), destination, &error)
                  : KSFileCopyItem(*item->filePath(), destination, &error);
    } else {
        error = KSFileUtilitiesError(KSFileErrorSourceNotExist);
    }
    // The success text is formatted in either case; a present error is what marks a failure.
    screen->operationDidCompleteSucceedMessageError(
        op,
        KSFormat(KSLibraryLocalizedString("Activity_Export_To_Document_Dir_Succeed_Format"), name),
        ok ? std::nullopt : std::optional<KSError>(error));
}

// ---- QR code ----

KSCreateQRCodeActivity::KSCreateQRCodeActivity()
    : KSActivity(KSActivityTypeCreateQRCode, KSLibraryLocalizedString("Activity_Create_QR_Code"),
                 genericActivityIcon("activity_exporttoqrcode")) {}

std::shared_ptr<KSCreateQRCodeActivity> KSCreateQRCodeActivity::activity() {
    return std::make_shared<KSCreateQRCodeActivity>();
}

namespace {
// Empty strings are passed over: for the items "" and "abc" the answer is "abc". The result is
// empty when no text is left, which keeps the activity from being offered.
std::optional<std::string> genericActivityFirstText(const KSActivityItems& items) {
    for (const auto& item : items)
        if (const auto* text = std::get_if<std::string>(&item); text && !text->empty())
            return *text;
    return std::nullopt;
}
} // namespace

bool KSCreateQRCodeActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    return genericActivityFirstText(items).has_value();
}

// Version 0 lets the encoder choose the smallest symbol that fits. A text of 2000 bytes is beyond
// the 1273 that the highest level can hold, so the first attempt gives null and the second, with
// room for 2953, succeeds. An empty text gives null.
std::shared_ptr<KSImage> KSCreateQRCodeActivity::imageOfText(const std::string& text) {
    if (text.empty())
        return nullptr;
    // The cleared centre and the logo cover more modules than level L can
    // restore: the code is made with the highest correction level, so that
    // it still scans. A text too long for that level still gets a code, at
    // the lowest level and without the logo.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> symbol(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1), &QRcode_free);
    // Must be read before the second attempt, which may fill symbol and hide that the first one
    // failed.
    const bool withLogo = symbol != nullptr;
    if (!withLogo)
        symbol.reset(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    auto code = KSQRCodeGenerator::imageOfQRcodeSideLength(symbol.get(), kSideLength);
    if (!code)
        return nullptr;
    auto image = std::make_shared<KSImage>(*code);
    if (!withLogo)
        return image;
    const double scale = image->scale();
    const uint32_t w = image->pixelWidth(), h = image->pixelHeight();
    // Converts a side in points to pixels and centres it, returning origin and length. With a
    // width of 600, a scale of 2 and a side of 100, that is 200 pixels from 200. Limiting the
    // length to the width keeps the unsigned subtraction from wrapping and the loops inside the
    // image.
    auto square = [&](double side) {
        const auto px = uint32_t(std::lround(side * scale));
        return std::pair<uint32_t, uint32_t>{(w - std::min(px, w)) / 2, std::min(px, w)};
    };
    // The centre is cleared (transparent), then the logo fills its square.
    auto [clearOrigin, clearSide] = square(kClearSide);
    for (uint32_t y = 0; y < clearSide; ++y)
        for (uint32_t x = 0; x < clearSide; ++x) {
            uint8_t* p = image->pixelAt(clearOrigin + x, (h - clearSide) / 2 + y);
            p[0] = p[1] = p[2] = p[3] = 0;
        }
    // The centre is already cleared at this point, so it stays transparent if the logo image
    // cannot be loaded.
    auto logo = KSImageNamed("qrcode_logo");
    if (logo && logo->pixelWidth() > 0 && logo->pixelHeight() > 0) {
        auto [logoOrigin, logoSide] = square(kLogoSide);
        const uint32_t logoTop = (h - logoSide) / 2;
        for (uint32_t y = 0; y < logoSide; ++y)
            for (uint32_t x = 0; x < logoSide; ++x) {
                // Picks the nearest logo pixel by integer scaling. For a logo 100 wide drawn 50
                // wide, x = 49 reads column 98; as x stays below logoSide, the column stays below
                // the logo's width.
                const uint8_t* s = logo->pixelAt(x * logo->pixelWidth() / logoSide,
                                                 y * logo->pixelHeight() / logoSide);
                uint8_t* d = image->pixelAt(logoOrigin + x, logoTop + y);
                // Blends the logo over what is there by its alpha. A value of 200 with alpha 128
                // gives 100 over a cleared pixel and 227 over opaque white; the resulting alpha is
                // 128 and 255.
                const double a = s[3] / 255.0;
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t(std::lround(s[c] * a + d[c] * (1 - a)));
                d[3] = uint8_t(std::lround(s[3] + d[3] * (1 - a)));
            }
    }
    return image;
}

// Without a usable text image_ keeps its earlier value; with one it is replaced, by null if no
// code could be made.
void KSCreateQRCodeActivity::performWithActivityItems(const KSActivityItems& items) {
    if (auto text = genericActivityFirstText(items))
        image_ = imageOfText(*text);
}
