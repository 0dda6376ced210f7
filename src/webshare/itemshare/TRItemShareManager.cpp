/*
 * Builds the contents of a share sheet from map items and presents it. The contents begin with a
 * dictionary of the items; a single item adds a text provider and, if one can be had, a picture,
 * and stored or multiple items add a file item for their package. The package is written later,
 * when that file item runs its block: the export goes into a temporary work folder, the result is
 * linked or copied into the file item's folder, and the work folder is removed. The package name
 * comes from a clock that can be replaced and is guarded by a mutex.
 */
#include "webshare/itemshare/TRItemShareManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemShareTexts.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/screen/TRBasicViewController.h"
#include "webshare/itemshare/TRActivityItemDictionary.h"
#include "webshare/itemshare/TRItemActivities.h"
#include "webshare/itemshare/TRItemShareTexts.h"
#include "webshare/wireless/TRSendWithWirelessActivity.h"

namespace {

// An empty function means that the real time is used. The lock covers both replacing the function
// and calling it.
struct ItemShareClock {
    std::mutex lock;
    std::function<double()> clock;
};

ItemShareClock& itemShareClock() {
    // Allocated once and never deleted, so it can still be used while other static objects are
    // being destroyed at exit.
    static auto* clock = new ItemShareClock;
    return *clock;
}

// An empty file that was not there before.
bool itemShareCreateNewFile(const std::string& path) {
    // O_EXCL makes the open fail when the path already exists, so an existing file is never taken
    // over. O_CLOEXEC keeps the descriptor from being inherited by a program started in the
    // meantime.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The package goes into the file item's own folder, so that clearing the
// item removes it: a hard link, or a copy where the folders lie on two
// file systems.
bool itemSharePlaceInFolder(const std::string& made, const std::string& target) {
    // A hard link is a second name for the same data, so the package survives when the caller
    // removes the work folder, and no bytes are copied.
    int err = 0;
    if (KSFileLinkItem(made, target, &err))
        return true;
    // A failed link is not logged, as it is expected between two file systems. Only when the copy
    // fails too is there an error to report.
    KSError error;
    if (KSFileCopyItem(made, target, &error))
        return true;
    KSLogError("Cannot place the package %@ at %@: %@", made, target, error.localizedDescription());
    return false;
}

// Rectangles, circles and ellipses are left out even when they support content thumbnails. A null
// item gives false, since the cast of a null pointer is null.
bool itemShareTakesPicture(const std::shared_ptr<TRItem>& item) {
    return dynamic_cast<TRContentThumbnailSupportItem*>(item.get()) &&
           !std::dynamic_pointer_cast<TRMapRectangle>(item) &&
           !std::dynamic_pointer_cast<TRMapCircle>(item) &&
           !std::dynamic_pointer_cast<TRMapEllipse>(item);
}

// The screen-size picture of the item's first medium, else its content
// thumbnail.
std::shared_ptr<KSImage> itemSharePicture(const std::shared_ptr<TRItem>& item) {
    // An item that is not stored has no record to look up, so it goes straight to the thumbnail.
    // The same happens when there is no medium or its image cannot be produced.
    std::shared_ptr<KSMediaItem> media;
    if (item->isInDB())
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { media = dao.mediaOfItemID(item->itemID()); });
    std::shared_ptr<KSImage> picture = media ? KSMediaItemScreenImage(media, nullptr) : nullptr;
    // The cast cannot give null here, because itemShareTakesPicture has just made the same one
    // successfully.
    if (!picture && itemShareTakesPicture(item))
        picture = dynamic_cast<TRContentThumbnailSupportItem*>(item.get())
                      ->contentThumbnailForSize(150, 150);
    return picture;
}

// The texts, the picture and the message service of a single item.
void itemShareAddSingleItem(const std::shared_ptr<TRItem>& item,
                            TRItemShareManager::SheetContents& contents) {
    // The details must be loaded before the texts below are made from the item. A failure is only
    // logged, and the texts then use what the item already holds.
    if (item->isInDB()) {
        KSError error;
        if (!TRUserDataDAO::accessWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.getDetailDataOfItem(item, e);
            }))
            KSLogError("Cannot read the details of the shared item: %@",
                       error.localizedDescription());
    }
    std::string sms;
    if (std::dynamic_pointer_cast<TRMapAnnotation>(item) ||
        std::dynamic_pointer_cast<TRUserDirectionRoute>(item)) {
        sms = TRItemShareTexts::formatedSMSDescription(*item);
        // The message service starts out excluded and is allowed again only when there is a text
        // for it. This changes the list of this sheet alone, not the shared one.
        if (!sms.empty())
            std::erase(contents.excludedActivityTypes, KSPlatformActivityTypeMessage);
    }
    std::string simple = TRItemShareTexts::formatedSimpleDescription(*item);
    // Both texts are made now and copied into the block, which is asked later with the chosen
    // activity's type: the message type gets the SMS text and any other type gets the simple one.
    contents.activityItems.emplace_back(KSTextActivityItemProvider::providerWithProviderBlock(
        [sms, simple](const std::string& type) -> std::optional<std::string> {
            return type == KSPlatformActivityTypeMessage ? sms : simple;
        }));
    if (auto picture = itemSharePicture(item))
        contents.activityItems.emplace_back(picture);
}

} // namespace

// Passing an empty function brings back the real clock.
void TRItemShareManager::setClockForTesting(std::function<double()> clock) {
    auto& c = itemShareClock();
    std::lock_guard<std::mutex> guard(c.lock);
    c.clock = std::move(clock);
}

double TRItemShareManager::now() {
    auto& c = itemShareClock();
    std::lock_guard<std::mutex> guard(c.lock);
    // The replacement clock runs with the lock held, so it must not call now() or
    // setClockForTesting itself; the mutex is not recursive and the call would never return.
    return c.clock ? c.clock() : platform::wallSeconds();
}

std::optional<std::string>
TRItemShareManager::makePackageOfItemsInFolder(const std::vector<std::shared_ptr<TRItem>>& items,
                                               const std::optional<std::string>& description,
                                               const std::string& itemFolder,
                                               const KSProgressBlock& progress) {
    // The folder is new for each call, so a name built from the time cannot meet an earlier
    // package there.
    auto folder = TRItemShareNewTemporaryFolder(kExportFolderName);
    if (!folder)
        return std::nullopt;
    const std::string name = TRItemSharePackageFileNameAtTime(now());
    const std::string path = platform::paths::join(*folder, name);
    std::optional<std::string> result;
    if (itemShareCreateNewFile(path)) {
        // Holds only the description. Without one the dictionary stays empty and the export gets a
        // null pointer instead.
        platform::Dictionary options;
        if (description && !description->empty())
            options[TRExportOptionFileDescription] = platform::Value(*description);
        KSError error;
        if (TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                items, TRItemExportTypeTRZ, options.empty() ? nullptr : &options, path, progress,
                nullptr, &error)) {
            // The result is set only after the export and the placing have both succeeded, and it
            // names the file in the item's folder, not the one in the work folder.
            const std::string target = platform::paths::join(itemFolder, name);
            if (itemSharePlaceInFolder(path, target))
                result = target;
        } else {
            KSLogError("Cannot make the package of the shared items: %@",
                       error.localizedDescription());
        }
    }
    // Reached after success and after each failure past the folder's creation, so the work folder
    // goes either way.
    KSFileRemoveIfExistAtPath(*folder);
    return result;
}

// Built once on first use and never freed, so the reference stays valid. A caller that needs a
// different list has to change a copy.
const std::vector<std::string>& TRItemShareManager::excludedActivityTypes() {
    static const auto* const types = new std::vector<std::string>{
        KSPlatformActivityTypeMessage,
        KSPlatformActivityTypeMail,
        KSPlatformActivityTypePrint,
        KSPlatformActivityTypeCopyToPasteboard,
        KSPlatformActivityTypeAssignToContact,
        KSPlatformActivityTypeSaveToCameraRoll,
        KSPlatformActivityTypeAddToReadingList,
        KSPlatformActivityTypeAirDrop,
        "com.apple.reminders.RemindersEditorExtension",
        "com.tencent.xin.sharetimeline",
        "com.google.Gmail.ShareExtension",
        "com.apple.CloudDocsUI.AddToiCloudDrive",
        "com.getdropbox.Dropbox.ActionExtension",
        KSPlatformActivityTypeOpenInIBooks,
        KSPlatformActivityTypeMarkupAsPDF,
    };
    return *types;
}

std::vector<std::shared_ptr<KSActivity>> TRItemShareManager::applicationActivities() {
    return {TRExportToDocumentDirActivity::activity(),
            TRSendWithWirelessActivity::activity(),
            TRSendToiCloudActivity::activity(),
            TROpenInOtherAppsActivity::activity(),
            TRMailActivity::activity(),
            TRCreateQRCodeActivity::activity(),
            TRSaveToCameraRollActivity::activity()};
}

std::shared_ptr<KSActivityFileItem>
TRItemShareManager::packageFileItemForItems(const std::vector<std::shared_ptr<TRItem>>& items,
                                            const std::optional<std::string>& description) {
    // The block copies the list and so keeps the items alive as long as the file item holds it. It
    // does not capture the description, but uses the one passed in when the package is made.
    auto item = KSActivityFileItem::itemWithCreateBlock(
        [items](const std::optional<std::string>& fileDescription, const std::string& folder,
                const KSProgressBlock& progress) {
            return makePackageOfItemsInFolder(items, fileDescription, folder, progress);
        });
    if (description && !description->empty())
        item->setFileDescription(description);
    item->setSessionID(std::string(kPackageSessionID));
    item->setPreferPathExtension(std::string("trz"));
    // Holds true because the block hands its progress callback on to the export.
    item->setSupportedProgress(true);
    return item;
}

std::optional<TRItemShareManager::SheetContents>
TRItemShareManager::sheetContentsForItemsWithDescription(
    const std::vector<std::shared_ptr<TRItem>>& items,
    const std::optional<std::string>& description) {
    // The code below reads items.front(), so an empty list has to stop here.
    if (!KSExpect(!items.empty()))
        return std::nullopt;
    // The order is dictionary, text, picture, package. A stored single item with a picture gives
    // all four entries, an unstored one without a picture gives the first two, and two items give
    // the dictionary and the package.
    SheetContents contents;
    // Copied for each sheet, because a single item may remove the message type from it.
    contents.excludedActivityTypes = excludedActivityTypes();
    contents.activityItems.emplace_back(
        TRActivityItemDictionaryWithItemsDescription(items, description));
    if (items.size() == 1)
        itemShareAddSingleItem(items.front(), contents);
    // A single item that is not stored (a search result, a dropped pin)
    // has no package.
    if (items.size() > 1 || items.front()->isInDB())
        contents.activityItems.emplace_back(packageFileItemForItems(items, description));
    return contents;
}

std::shared_ptr<KSActivitySheetViewController>
TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRBasicViewController>& screen,
    const std::shared_ptr<platform::View>& popTargetView, KSActivitySheetCompletion completion) {
    // Checked before the title is read from the item below.
    if (!KSExpect(item != nullptr))
        return nullptr;
    std::string description = item->title().value_or("");
    if (description.empty())
        description = platform::Bundle::main()->localizedStringForKeyValueTable("Export", "", "");
    // The description goes into the items dictionary and, for a stored item, also into the package
    // as its file description.
    return shareItemsWithDescriptionInViewControllerPopTargetViewOnCompletion(
        {item}, description, screen, popTargetView, std::move(completion));
}

std::shared_ptr<KSActivitySheetViewController>
TRItemShareManager::shareItemsWithDescriptionInViewControllerPopTargetViewOnCompletion(
    const std::vector<std::shared_ptr<TRItem>>& items,
    const std::optional<std::string>& description,
    const std::shared_ptr<TRBasicViewController>& screen,
    const std::shared_ptr<platform::View>& popTargetView, KSActivitySheetCompletion completion) {
    // For an empty list the caller learns of it from the null result alone; the completion is not
    // called.
    auto contents = sheetContentsForItemsWithDescription(items, description);
    if (!contents)
        return nullptr;
    return KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            screen, popTargetView, contents->activityItems, applicationActivities(),
            contents->excludedActivityTypes, std::move(completion));
}
