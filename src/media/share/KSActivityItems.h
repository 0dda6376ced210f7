#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/media/KSMediaItem.h"
#include "platform/Value.h"
#include "ui/MailComposer.h"

// A file to share, given or made on demand: the heavy work (packing an
// export, writing a file) runs only once an activity that needs it has been
// chosen and the sheet has closed. A made file lives in a folder of its own
// under "com.kesora.activity.file", removed by clearFile or with the item.
class KSActivityFileItem {
public:
    using CreateFileBlock = std::function<std::optional<std::string>(
        const std::optional<std::string>& fileDescription, const std::string& folderPath,
        const KSProgressBlock& progress)>;

    static std::shared_ptr<KSActivityFileItem> itemWithPath(const std::string& path);
    static std::shared_ptr<KSActivityFileItem> itemWithCreateBlock(CreateFileBlock block);
    ~KSActivityFileItem();
    KSActivityFileItem(const KSActivityFileItem&) = delete;
    KSActivityFileItem& operator=(const KSActivityFileItem&) = delete;

    // temp/"com.kesora.activity.file"/<UUID>, made; nil when it cannot be.
    static std::optional<std::string> createTempDir();

    const std::optional<std::string>& filePath() const { return filePath_; }
    const std::optional<std::string>& fileDescription() const { return fileDescription_; }
    void setFileDescription(std::optional<std::string> d) { fileDescription_ = std::move(d); }
    // The kind of shared file (for example the package of shared items).
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    void setSessionID(std::optional<std::string> id) { sessionID_ = std::move(id); }
    const std::optional<std::string>& preferPathExtension() const { return preferPathExtension_; }
    void setPreferPathExtension(std::optional<std::string> e) {
        preferPathExtension_ = std::move(e);
    }
    bool isSupportedProgress() const { return supportsProgress_; }
    void setSupportedProgress(bool supports) { supportsProgress_ = supports; }
    const std::optional<std::string>& sharedURL() const { return sharedURL_; }
    void setSharedURL(std::optional<std::string> url) { sharedURL_ = std::move(url); }
    bool hasCreateBlock() const { return static_cast<bool>(createBlock_); }
    const std::optional<std::string>& dirPath() const { return dirPath_; }

    // Only for an item with a create block: makes the folder, calls the
    // block and keeps its answer as the file.
    void prepareFile() { prepareFileOnProgress(nullptr); }
    void prepareFileOnProgress(const KSProgressBlock& progress);
    // Removes the made file's folder.
    void clearFile();

private:
    KSActivityFileItem() = default;

    std::optional<std::string> filePath_;
    std::optional<std::string> fileDescription_;
    std::optional<std::string> sessionID_;
    std::optional<std::string> preferPathExtension_;
    std::optional<std::string> dirPath_;
    std::optional<std::string> sharedURL_;
    CreateFileBlock createBlock_;
    bool supportsProgress_ = false;
};

// A mail composer made on demand by its block.
class KSActivityMailItem {
public:
    using CreateBlock = std::function<std::shared_ptr<platform::MailComposeViewController>()>;
    static std::shared_ptr<KSActivityMailItem> itemWithCreateBlock(CreateBlock block);
    // Nil without a block.
    std::shared_ptr<platform::MailComposeViewController> mailComposeVC() const;

private:
    CreateBlock createBlock_;
};

// Activity types of the platform's own services whose texts are bounded.
inline constexpr const char* KSActivityTypePostToTwitter = "platform.activity.PostToTwitter";
inline constexpr const char* KSActivityTypePostToWeibo = "platform.activity.PostToWeibo";
// The platform's other own services, which a sheet may leave out.
inline constexpr const char* KSPlatformActivityTypeMessage = "platform.activity.Message";
inline constexpr const char* KSPlatformActivityTypeMail = "platform.activity.Mail";
inline constexpr const char* KSPlatformActivityTypePrint = "platform.activity.Print";
inline constexpr const char* KSPlatformActivityTypeCopyToPasteboard =
    "platform.activity.CopyToPasteboard";
inline constexpr const char* KSPlatformActivityTypeAssignToContact =
    "platform.activity.AssignToContact";
inline constexpr const char* KSPlatformActivityTypeSaveToCameraRoll =
    "platform.activity.SaveToCameraRoll";
inline constexpr const char* KSPlatformActivityTypeAddToReadingList =
    "platform.activity.AddToReadingList";
inline constexpr const char* KSPlatformActivityTypeAirDrop = "platform.activity.AirDrop";
inline constexpr const char* KSPlatformActivityTypeOpenInIBooks = "platform.activity.OpenInIBooks";
inline constexpr const char* KSPlatformActivityTypeMarkupAsPDF = "platform.activity.MarkupAsPDF";

// A text that depends on the activity it goes to.
class KSTextActivityItemProvider {
public:
    using ProviderBlock = std::function<std::optional<std::string>(const std::string& type)>;
    static std::shared_ptr<KSTextActivityItemProvider> providerWithText(std::string text);
    static std::shared_ptr<KSTextActivityItemProvider> providerWithProviderBlock(ProviderBlock b);
    // 140 for the Twitter and Weibo types, else no limit (nil).
    static std::optional<size_t> maxTextLengthOfActivityType(const std::string& type);
    // The text for the type, cut to its limit: the first 137 characters
    // and "...".
    std::string itemForActivityType(const std::string& type) const;
    const std::string& placeholderText() const { return placeholder_; }

private:
    std::string placeholder_;
    ProviderBlock block_;
};

// A URL handed to the sheet (not a file item).
struct KSActivityURL {
    std::string url;
};

// One item the sheet hands over: a text, a URL, a media item, an image in
// memory, one of the item kinds above, or a dictionary only the program's
// own activities understand (the shared items themselves).
using KSActivityItem =
    std::variant<std::string, KSActivityURL, std::shared_ptr<KSMediaItem>, std::shared_ptr<KSImage>,
                 std::shared_ptr<KSActivityFileItem>, std::shared_ptr<KSActivityMailItem>,
                 std::shared_ptr<KSTextActivityItemProvider>, platform::Dictionary>;
using KSActivityItems = std::vector<KSActivityItem>;

// The items as an activity of the type sees them: providers answer their
// text for it, a file item with a shared URL is that URL; the others stay.
KSActivityItems KSActivityItemsResolvedForType(const KSActivityItems& items,
                                               const std::string& type);

// The first item of a kind, or nil.
template <typename T> std::shared_ptr<T> KSActivityFirstItemOf(const KSActivityItems& items) {
    for (const auto& item : items)
        if (const auto* p = std::get_if<std::shared_ptr<T>>(&item); p && *p)
            return *p;
    return nullptr;
}
