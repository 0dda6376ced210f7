#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "platform/Value.h"

class KSMediaItem;
class TRDocumentItem;
class TRImportViewControllerDelegate;
class KSError;
class TRBasicViewController;
class TRItem;
class TRUserImage;
class TRUserItemImportSupport;
namespace platform {
class View;
class ViewController;
} // namespace platform

// What the item browser needs of the floors above it (the style and icon
// screens, the value inputs, the detail screen, the import screens, the
// nearby-device receiver, the scanner), reached through makers the program
// binds at start-up. An unbound maker answers nil and the entry that needs
// it does nothing.
struct TRBrowserScreenBinding {
    // ---- Style menu and bulk style changes ----
    // The single-choice list of the stroke and fill modes: title, subtitle,
    // the keys with their titles and the preselected key; the completion
    // gets the chosen key and answers whether the screen closes.
    std::function<std::shared_ptr<platform::ViewController>(
        const std::string& title, const std::string& subTitle, const std::vector<uint32_t>& keys,
        const std::vector<std::string>& titles, uint32_t selectedKey,
        std::function<bool(uint32_t key)>)>
        makeStyleOptionsInput;
    // The range screen: title, subtitle, first value, minimum, maximum,
    // step, how a value is shown; the completion gets the value.
    std::function<std::shared_ptr<platform::ViewController>(
        const std::string& title, const std::string& subTitle, double initValue, double minValue,
        double maxValue, double stepValue, std::function<std::string(float value)> format,
        std::function<bool(double value)>)>
        makeStyleRangeInput;
    // The colour screen: title, subtitle, first colour, the colour that
    // stands for none, alpha locked; the completion gets the colour.
    std::function<std::shared_ptr<platform::ViewController>(
        const std::string& title, const std::string& subTitle, uint32_t color,
        uint32_t invalidColor, bool disableAlpha, std::function<bool(uint32_t color)>)>
        makeStyleColorInput;
    // The icon chooser: the previous icon, whether the default icon is
    // offered; the completion gets the chosen icon record.
    std::function<std::shared_ptr<platform::ViewController>(
        uint64_t previousIconID, bool showDefaultIcon,
        std::function<void(const std::shared_ptr<TRUserImage>& icon)>)>
        makeChooseIconScreen;
    // The screen that applies a feature class to the items.
    std::function<std::shared_ptr<platform::ViewController>(
        const std::vector<std::shared_ptr<TRItem>>& items)>
        makeFeatureClassApplyScreen;

    // ---- Add and create actions ----
    // The detail screen of a new online map opens its map-rule editor as
    // soon as it shows.
    std::function<void(platform::ViewController& detail)> setNeedsEditMapRuleWhenAppear;
    // The nearby-device receiver panel, shown as the browser's child; its
    // completion gets the received file's path or an error.
    std::function<std::shared_ptr<platform::ViewController>(
        std::function<void(const std::optional<std::string>& path, const KSError& error)>)>
        makeWirelessReceiverPanel;
    // The QR code scanner with its guide text; the completion gets the text
    // read and whether it came from a photo, and answers whether it is
    // taken (the scanner then closes).
    std::function<std::shared_ptr<platform::ViewController>(
        const std::string& guide,
        std::function<bool(const std::optional<std::string>& text, bool fromPhoto)>)>
        makeQRCodeScanner;
    // The importer of one scanned text (nil when there is none).
    std::function<std::shared_ptr<TRUserItemImportSupport>(const std::string& text)>
        makeGeoTextImporter;
    // Whether the import front has an importer for the file.
    std::function<bool(const std::string& path)> hasImporterForFile;
    // The import driver behind the browser's busy screen: the completion
    // gets the root items (nil when nothing was imported), the error and
    // whether the user cancelled; the did-import notification then goes out
    // from the sender (the browser when null).
    std::function<void(
        const std::string& path, uint64_t categoryID, const platform::Dictionary& options,
        const std::shared_ptr<platform::ViewController>& browser, const void* notificationSender,
        std::function<void(const std::optional<std::vector<std::shared_ptr<TRItem>>>& rootItems,
                           const KSError& error, bool cancelled)>)>
        importFileWithBusyScreen;
    // The main map screen, the sender of the import notification of a
    // received file (so that the browser hears it like every screen).
    std::function<const void*()> mainScreenNotificationSender;
    // The album picker of the photo library (picker mode and media filter):
    // `picked` gets the media chosen, `cancelled` runs when the user backs
    // out. `keepAlive` holds what listens to the picker while it shows.
    struct AlbumPicker {
        std::shared_ptr<platform::ViewController> screen;
        std::shared_ptr<void> keepAlive;
    };
    std::function<AlbumPicker(
        int32_t mode, int32_t filter,
        std::function<void(const std::vector<std::shared_ptr<KSMediaItem>>& medias)> picked,
        std::function<void()> cancelled)>
        makeAlbumPicker;

    // ---- Import screen ----
    // The screen where files become items (the document list over Documents,
    // the cloud container and the online samples): content type (1 local,
    // 2 cloud, 3 online samples), whether the type may change, whether it is
    // a file manager (a tap opens the file operations), the pick filter (nil:
    // every file), the folder that receives the items and the listener (held
    // weakly; nil: the screen shows its own success tip).
    std::function<std::shared_ptr<platform::ViewController>(
        int32_t contentType, bool enableContentTypeChange, bool enableFileOperation,
        std::function<bool(const std::shared_ptr<TRDocumentItem>& document)> enableBlock,
        uint64_t importCategoryID, std::shared_ptr<TRImportViewControllerDelegate> delegate)>
        makeImportScreen;

    // ---- Operation menus ----
    // The item share sheet over the items, described by their group name and
    // shown by the browser at the anchor; the completion runs when it closes.
    std::function<void(const std::vector<std::shared_ptr<TRItem>>& items,
                       const std::shared_ptr<TRBasicViewController>& browser,
                       const std::shared_ptr<platform::View>& anchor,
                       std::function<void()> completion)>
        shareItems;
    // Starts the item web share of a folder and answers the panel that shows
    // it, with the title and the instruction; nil with the error when no
    // port could be taken. The ports tried are filled in either way.
    std::function<std::shared_ptr<platform::ViewController>(
        uint64_t categoryID, const std::string& title, const std::string& instruction,
        std::vector<uint16_t>* portsTried, KSError* error)>
        startWebSharePanel;
    // The screens the more menu pushes.
    std::function<std::shared_ptr<platform::ViewController>()> backupScreen;
    std::function<std::shared_ptr<platform::ViewController>()> iconsScreen;
    std::function<std::shared_ptr<platform::ViewController>()> publicPropertiesScreen;
    // The main map screen, which shows the web-share panel on a tablet.
    std::function<std::shared_ptr<platform::ViewController>()> mainScreen;

    // ---- Layers screen ----
    // The detail screen of a layer in the open mode (3 view, 4 edit).
    std::function<std::shared_ptr<platform::ViewController>(const std::shared_ptr<TRItem>& layer,
                                                            int32_t openMode)>
        layerDetailScreen;
};

void TRBrowserSetScreenBinding(TRBrowserScreenBinding binding);
const TRBrowserScreenBinding& TRBrowserScreenBindingBound();
