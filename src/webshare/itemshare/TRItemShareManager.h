#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "media/share/KSActivitySheet.h"

class TRItem;
class TRBasicViewController;

// Shares map items through the share sheet: the items themselves in a
// dictionary only the program's activities understand, a text that depends
// on the chosen activity, a picture of a single item, and the items'
// package file, made only when an activity asks for it. Keeps nothing; the
// sheet owns the items and activities. Main thread only.
class TRItemShareManager {
public:
    static constexpr const char* kPackageSessionID = "com_kesora_tervio_transmititem";
    static constexpr const char* kExportFolderName = "com.kesora.tervio.export";

    // What the sheet gets: the activity items and the platform services
    // left out.
    struct SheetContents {
        KSActivityItems activityItems;
        std::vector<std::string> excludedActivityTypes;
    };

    // One item, described by its title or the localised "Export".
    static std::shared_ptr<KSActivitySheetViewController>
    shareItemInViewControllerPopTargetViewOnCompletion(
        const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRBasicViewController>& screen,
        const std::shared_ptr<platform::View>& popTargetView, KSActivitySheetCompletion completion);
    // Builds and shows the sheet; nil (logged) for no items or when it
    // cannot be shown.
    static std::shared_ptr<KSActivitySheetViewController>
    shareItemsWithDescriptionInViewControllerPopTargetViewOnCompletion(
        const std::vector<std::shared_ptr<TRItem>>& items,
        const std::optional<std::string>& description,
        const std::shared_ptr<TRBasicViewController>& screen,
        const std::shared_ptr<platform::View>& popTargetView, KSActivitySheetCompletion completion);

    // The sheet's contents for the items; nil for no items.
    static std::optional<SheetContents>
    sheetContentsForItemsWithDescription(const std::vector<std::shared_ptr<TRItem>>& items,
                                         const std::optional<std::string>& description);
    // The platform services never offered with items (15, in order).
    static const std::vector<std::string>& excludedActivityTypes();
    // The program's activities, in the sheet's order.
    static std::vector<std::shared_ptr<KSActivity>> applicationActivities();

    // The file item of the items' package, made on demand.
    static std::shared_ptr<KSActivityFileItem>
    packageFileItemForItems(const std::vector<std::shared_ptr<TRItem>>& items,
                            const std::optional<std::string>& description);

    // Writes the items' package under the time's name into a work folder
    // of its own, then places it into the folder; nil when that fails.
    static std::optional<std::string>
    makePackageOfItemsInFolder(const std::vector<std::shared_ptr<TRItem>>& items,
                               const std::optional<std::string>& description,
                               const std::string& folder, const KSProgressBlock& progress);

    // The package's time comes from here (tests); empty: the real clock.
    static void setClockForTesting(std::function<double()> clock);
    static double now();
};
