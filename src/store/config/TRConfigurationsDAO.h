#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/media/KSMediaItemGroup.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/KSError.h"
#include "platform/NotificationCenter.h"

class TRUserCategory;

// The album lookup found no album of the stored identifier.
inline constexpr int64_t TRConfigurationsMediaGroupNotFoundCode = 13;

// What the program needs while it runs and keeps as objects: the working
// category (where new items go), the album photos are saved to, and the
// installation's unique identifier. The first two are backed by settings;
// the identifier is held in memory (the store keeps it in its file).
class TRConfigurationsDAO {
public:
    using MediaGroupBlock =
        std::function<void(const std::shared_ptr<KSMediaItemGroup>& group, const KSError& error)>;
    // Finds an album of the photo library by its local identifier: the
    // album, or nothing (with or without an error).
    using MediaGroupLookup = std::function<std::shared_ptr<const platform::photos::AssetCollection>(
        const std::string& localID, KSError* error)>;

    // The one instance, made on first use and never destroyed; it observes
    // the item delete notification for the life of the process.
    static TRConfigurationsDAO& sharedDAO();

    TRConfigurationsDAO();
    ~TRConfigurationsDAO();
    TRConfigurationsDAO(const TRConfigurationsDAO&) = delete;
    TRConfigurationsDAO& operator=(const TRConfigurationsDAO&) = delete;

    // The cached category; else the one the working folder setting names,
    // the user root when it names no stored category (the setting is kept).
    std::shared_ptr<TRUserCategory> workingCategory();
    // Nil means the user root category; stores its id as the setting.
    void setWorkingCategory(const std::shared_ptr<TRUserCategory>& category);
    void handleDidDeleteItemNotification(const platform::Notification& notification);

    std::shared_ptr<KSMediaItemGroup> mediaGroup() const;
    // Stores its identifier and name in the settings ("" for nil).
    void setMediaGroup(const std::shared_ptr<KSMediaItemGroup>& group);
    // Looks the stored album up again; the block runs before this returns.
    void startGetMediaItemGroupWithBlock(const MediaGroupBlock& block);
    // Replaces the album lookup, which asks the shared photo library; an
    // empty function restores that.
    static void setMediaGroupLookup(MediaGroupLookup lookup);

    std::optional<std::string> uniqueDeviceID() const;
    void setUniqueDeviceID(const std::optional<std::string>& deviceID);

private:
    mutable std::recursive_mutex lock_;
    std::shared_ptr<KSMediaItemGroup> m_mediaGroup;
    std::shared_ptr<TRUserCategory> m_workingCategory;
    std::optional<std::string> _uniqueDeviceID;
    platform::NotificationCenter::Token deleteObserver_ = 0;
};

// The base name of an exported image file: nil for image id 0; the
// internal name when asked for or without a title; else the title with the
// suffix in parentheses when there is one. Path separators (and NUL) in
// the title or suffix become "_", so the name stays one file name.
std::optional<std::string> TRExportImageFileBaseName(uint64_t imageID, bool internalNaming,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& suffix);
// "D<device id>M<image id>".
std::optional<std::string> TRImageFileInternalBaseName(uint64_t imageID);
