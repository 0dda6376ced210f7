#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/script/TRFeatureScripts.h"
#include "platform/KSError.h"
#include "platform/Value.h"
#include "platform/graphics/GraphicsTypes.h"

class KSMediaItem;
class KSPopAlertAction;
class TRBasicViewController;
class TRItem;
class TRPropertyRelationItem;
class TRUserFeatureClass;
namespace platform {
class View;
class ViewController;
} // namespace platform

// Actions on one custom-property value of an item, shared by the detail
// screen and the note page of the main screen: the step of a note page's
// "updateproperty" link, the actions of a stored attachment file and the
// photo properties in the media browser with their markup. Main thread.

// What these actions need of the floors above (the document interaction,
// the share sheet, media picking and presentation, the document picker),
// bound at start-up. Unbound, nothing can be previewed or opened, and
// sharing, picking and the browser do nothing.
struct TRPropertyActionsBinding {
    using Done = std::function<void()>;
    std::function<bool(const std::string& url)> canPresentPreview;
    std::function<bool(const std::string& url)> canPresentOpenInMenu;
    std::function<bool(const std::string& url, platform::ViewController* screen, Done completion)>
        presentPreview;
    std::function<bool(const std::string& url, const platform::Rect& rect,
                       platform::ViewController* screen, Done completion)>
        openInOtherApps;
    // The file's URL and a file item of the path under the session ID.
    std::function<void(const std::string& url, const std::string& path,
                       const std::string& sessionID,
                       const std::shared_ptr<TRBasicViewController>& screen,
                       const std::shared_ptr<platform::View>& anchor)>
        shareFile;
    // The photo sheet: the picked file's path ("" for none) to the completion.
    std::function<void(const std::shared_ptr<TRBasicViewController>& screen, bool photoOnly,
                       const std::shared_ptr<platform::View>& anchor,
                       std::function<void(const std::string& path)> completion,
                       std::function<void()> previewBlock)>
        pickPhoto;
    using DidSaveMarkup = std::function<void(const std::shared_ptr<KSMediaItem>& media,
                                             const std::optional<platform::Bytes>& markup)>;
    using ExistingMarkup =
        std::function<std::optional<platform::Bytes>(const std::shared_ptr<KSMediaItem>& media)>;
    // The media browser over the items starting at one, not yet shown.
    std::function<std::shared_ptr<platform::ViewController>(
        const std::shared_ptr<KSMediaItem>& start,
        const std::vector<std::shared_ptr<KSMediaItem>>& items, DidSaveMarkup didSave,
        ExistingMarkup existing)>
        makeMediaBrowser;
    // The document picker of the local documents; the path of the picked
    // file, or cancelled.
    std::function<std::shared_ptr<platform::ViewController>(
        std::function<void(const std::string& path, bool cancelled)> picked)>
        makeDocumentPicker;
};
void TRPropertyActionsSetBinding(TRPropertyActionsBinding binding);
const TRPropertyActionsBinding& TRPropertyActionsBindingBound();

// The temporary folder of file actions and its links' sub-folder.
inline constexpr const char* kTRAttachmentShareFolder = "com.kesora.tervio.attachmentshare";
inline constexpr const char* kTRAttachmentShareLinksFolder =
    "com.kesora.tervio.attachmentshare/hardlinks";
inline constexpr const char* kTRTransmitFileSessionID = "com_kesora_tervio_transmitfile";

// Previews the file, or offers it in a sheet (preview, the extra action,
// open in, share), always under its display name when one is given.
// Answers whether a preview or a sheet was shown.
bool TRPresentAttachmentFileActions(const std::optional<std::string>& fileURL,
                                    const std::optional<std::string>& displayName,
                                    bool openAndShare,
                                    const std::shared_ptr<KSPopAlertAction>& extraAction,
                                    const std::shared_ptr<platform::View>& anchor,
                                    const std::shared_ptr<TRBasicViewController>& screen);

// Every photo property among the relations in the media browser, starting
// at the property of that ID; the completion runs after each saved markup.
void TRPresentImagePropertiesWithMarkup(
    const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations, uint64_t propertyID,
    const std::shared_ptr<TRBasicViewController>& screen, std::function<void()> completion);

// One parameter of a note page's link applied to the item: answers whether
// the walk goes on with the next parameter.
bool TRApplyLinkParameterToItemProperty(const std::shared_ptr<TRItem>& item,
                                        const std::shared_ptr<TRUserFeatureClass>& featureClass,
                                        const TRPropertyRelationList& relations,
                                        const std::string& name, const std::string& value,
                                        const std::shared_ptr<TRBasicViewController>& screen,
                                        const std::shared_ptr<platform::View>& anchor);

// Binds the step above to the note page's link walk: its screen is a
// TRBasicViewController and its view a platform::View (either may be null).
void TRPropertyActionsBindLinkParameterAction();
