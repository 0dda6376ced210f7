/*
 * Takes a picture of the map and turns it into what a share sheet can offer. TRMainScreenshotOfMap
 * draws the container view over an opaque backdrop and stores the image, region, title and
 * subtitle in a TRUserScreenshot. TRMainScreenshotActivityItems then wraps that object, and its
 * file and mail items hold blocks that call the JPEG writer and the mail composer when they run.
 * The last two functions supply the activities of the sheet and the platform services it leaves
 * out, and these two lists have to be kept in step.
 */
#include "app/main/TRMainScreenshotShare.h"
#include "app/main/TRMainLocalized.h"

#include <cmath>
#include <filesystem>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSMIMEType.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "media/share/KSGenericActivities.h"
#include "model/item/TRUserNonMapItems.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Screen.h"
#include "platform/graphics/GraphicsContext.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/View.h"
#include "webshare/wireless/TRSendWithWirelessActivity.h"

namespace {

// Day, month and year in the user's style, without the time.
constexpr int8_t kScreenshotSubtitleDateFormat = 1;

// The colour that shows through where the view draws nothing: the nearest
// background of it or a view behind it, else white.
platform::Color screenshotBackdropOf(const platform::View& view) {
    // The walk starts at the view itself. A colour with alpha 0 is passed over, while one with
    // alpha 0.5 ends the search and is returned with alpha 1, not blended with what lies behind
    // it.
    for (const platform::View* v = &view; v; v = v->superview())
        if (auto colour = v->backgroundColor(); colour && colour->alpha > 0)
            return platform::Color{colour->red, colour->green, colour->blue, 1};
    return platform::Color::whiteColor();
}

// The view tree drawn into an opaque picture. Where no tiles are drawn the
// map is see-through; the picture shows there what the screen shows behind
// it rather than black.
std::shared_ptr<KSImage> screenshotOpaqueImageOf(platform::View& view) {
    const platform::Rect bounds = view.bounds();
    const double scale = platform::mainScreenScale();
    // The context and the KSImage below get the same scale, so both agree on how many pixels make
    // up a point.
    auto context = platform::GraphicsContext::makeImageContext(
        platform::Size{bounds.width, bounds.height}, true, scale);
    if (!context)
        return nullptr;
    // The fill has to come before the drawing, or it would cover the map.
    context->setFillColor(screenshotBackdropOf(view));
    context->fillRect(platform::Rect{0, 0, bounds.width, bounds.height});
    // The view draws into whichever context is current, so this one is pushed for the drawing and
    // popped right after. The two calls must stay paired, or later drawing would land in this
    // picture.
    platform::GraphicsContext::pushCurrent(context.get());
    view.drawViewHierarchyInRect(platform::Rect{0, 0, bounds.width, bounds.height});
    platform::GraphicsContext::popCurrent();
    return std::make_shared<KSImage>(context->finishBitmap(), scale);
}

} // namespace

std::shared_ptr<TRUserScreenshot> TRMainScreenshotOfMap(TRiOSMapViewManager& map) {
    platform::View* container = map.mapContainerView();
    if (!container)
        return nullptr;
    auto screenshot = std::make_shared<TRUserScreenshot>();
    // The image is null when no drawing context could be made. The screenshot is still returned
    // then, so a non-null result does not promise a picture.
    screenshot->setImage(screenshotOpaqueImageOf(*container));
    // The region is stored together with its coordinate type, which the JPEG writer needs later to
    // convert it to real coordinates.
    screenshot->setRecordBoundingRegionWithType(TRCoordinateRegionWithTypeForMapRectInProjection(
        map.mapProjectionID(), 0, map.visibleMapRectExceptEdgeMargin(true)));
    const std::string prefix = TRMainLocalizedString("Add_ScreenShot_Default_Title_Prefix");
    // The block captures locals by reference, so it has to run before this function returns.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        screenshot->setTitle(dao.suggestedTitleOfNewItemWithPrefix(prefix));
    });
    screenshot->setSubtitle(KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        platform::wallSeconds(), std::nullopt, kScreenshotSubtitleDateFormat));
    return screenshot;
}

std::optional<std::string> TRMainScreenshotWriteJPEGToFolder(const TRUserScreenshot& screenshot,
                                                             const std::string& folder) {
    // A region across the antimeridian has its west east of its east; its
    // geographic centre lies across that line too.
    const TRCoordinateRegion region =
        TRCoordinateRegionConvertType(screenshot.recordBoundingRegionType(), TRCoordinateTypeReal,
                                      screenshot.recordBoundingRegion());
    // With a west edge at 170 and an east edge at -170, a plain mean of the two would give
    // longitude 0, half the world away from the 180 in the middle of the picture.
    const TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
    const platform::Dictionary metadata = KSImageGPSMetadata(
        true, platform::wallSeconds(), centre.latitude, centre.longitude, INFINITY, -1, -1, -1);
    // The name is fixed, so two screenshots written to one folder share one path. Callers that
    // need both files must pass different folders.
    const std::string path = (std::filesystem::path(folder) / TRMainScreenshotFileName).string();
    KSError error;
    if (!KSImageSaveToURL(screenshot.image(), metadata, KSImageSaveFormatJPEG, path, &error,
                          TRMainScreenshotJPEGQuality)) {
        KSLogError("Can not create screenshot image with error: %@", error);
        return std::nullopt;
    }
    return path;
}

std::shared_ptr<platform::MailComposeViewController>
TRMainScreenshotMailComposer(const TRUserScreenshot& screenshot) {
    auto composer = std::make_shared<platform::MailComposeViewController>();
    if (auto addresses = TRSettingsDAO::sharedDAO().mailShareAddresses();
        addresses && !addresses->empty())
        composer->setToRecipients(*addresses);
    composer->setSubject(TRMainLocalizedString("Activity_Mail_Send_Title"));
    composer->setMessageBodyIsHTML("", true);
    if (auto image = screenshot.image()) {
        // The attachment is encoded in memory with empty metadata, so the GPS position given to
        // the written file is not passed on here. Without an image, or when encoding fails, the
        // mail is still returned, just with no attachment.
        if (auto data = KSImageCodecEncodeJPEG(*image, {}, TRMainScreenshotJPEGQuality, false))
            composer->addAttachmentDataMimeTypeFileName(std::move(*data),
                                                        KSMIMETypeOfPath(TRMainScreenshotFileName),
                                                        TRMainScreenshotFileName);
    }
    return composer;
}

KSActivityItems TRMainScreenshotActivityItems(const std::shared_ptr<TRUserScreenshot>& screenshot) {
    KSActivityItems items;
    // The blocks below dereference the screenshot unchecked, so a null one has to stop here with
    // an empty list.
    if (!screenshot)
        return items;
    auto image = screenshot->image();
    items.emplace_back(KSMediaItem::initWithImageInMemory(image));
    if (auto title = screenshot->title())
        items.emplace_back(*title);
    if (image)
        items.emplace_back(image);
    // Nothing is written yet: the file is made when the block runs, in the folder handed to it.
    // The block holds its own shared pointer, so the screenshot lives at least as long as the
    // item.
    auto fileItem = KSActivityFileItem::itemWithCreateBlock(
        [screenshot](const std::optional<std::string>&, const std::string& folder,
                     const KSProgressBlock&) {
            return TRMainScreenshotWriteJPEGToFolder(*screenshot, folder);
        });
    if (fileItem) {
        // This must match the extension of TRMainScreenshotFileName. Progress is switched off
        // because the block ignores the progress callback it receives.
        fileItem->setPreferPathExtension(std::string("jpg"));
        fileItem->setSupportedProgress(false);
        items.emplace_back(fileItem);
    }
    items.emplace_back(KSActivityMailItem::itemWithCreateBlock(
        [screenshot] { return TRMainScreenshotMailComposer(*screenshot); }));
    return items;
}

std::vector<std::shared_ptr<KSActivity>> TRMainScreenshotApplicationActivities() {
    // The mail, camera-roll and iCloud entries replace services that
    // TRMainScreenshotExcludedActivityTypes removes. Dropping one here without its excluded type
    // leaves the sheet with neither.
    return {KSSaveToCameraRollActivity::activity(),
            KSExportToDocumentDirActivity::activity(),
            TRSendWithWirelessActivity::activity(),
            KSOpenInOtherAppsActivity::activity(),
            KSMailActivity::activity(),
            KSSendToiCloudActivity::activity()};
}

const std::vector<std::string>& TRMainScreenshotExcludedActivityTypes() {
    // Allocated once and not freed, so the returned reference stays valid even while other statics
    // are destroyed at exit.
    static const auto* types = new std::vector<std::string>{
        KSPlatformActivityTypeMail, KSPlatformActivityTypeSaveToCameraRoll,
        "com.apple.CloudDocsUI.AddToiCloudDrive"};
    return *types;
}
