#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/share/KSGenericActivities.h"
#include "platform/Value.h"
#include "webshare/itemshare/TRItemShareScreens.h"

class TRItem;

// The program's own share activities for map items. Each finds the shared
// items in the items dictionary among the sheet's items and, mostly, lets
// the user choose the file type and options on the export option screen
// before anything is written. They keep the type, title and icon of the
// common activity they refine.

// Exports the items into Documents.
class TRExportToDocumentDirActivity : public KSExportToDocumentDirActivity {
public:
    static std::shared_ptr<TRExportToDocumentDirActivity> activity();
    void performWithActivityItems(const KSActivityItems& items) override;
};

// Exports the items into the cloud container's Documents folder.
class TRSendToiCloudActivity : public KSSendToiCloudActivity {
public:
    static std::shared_ptr<TRSendToiCloudActivity> activity();
    void performWithActivityItems(const KSActivityItems& items) override;
};

// Exports the items into a folder of its own and hands the file to another
// program; the folder goes when the menu ends or with the activity.
class TROpenInOtherAppsActivity : public KSOpenInOtherAppsActivity {
public:
    static std::shared_ptr<TROpenInOtherAppsActivity> activity();
    ~TROpenInOtherAppsActivity() override;
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
    const std::optional<std::string>& exportFolder() const { return folder_; }

private:
    void openExported(const std::string& path);
    void removeFolder();
    std::optional<std::string> folder_;
};

// A mail of the items: the exported file attached (up to 20 MiB), the
// single item's title and rich description, its picture.
class TRMailActivity : public KSMailActivity {
public:
    static std::shared_ptr<TRMailActivity> activity();
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;

    // The composer for the shared items, the sheet's items (for the
    // picture) and the exported file (nil when none was made).
    static std::shared_ptr<platform::MailComposeViewController>
    composerForItemsDescriptionActivityItemsFile(const std::vector<std::shared_ptr<TRItem>>& items,
                                                 const std::optional<std::string>& description,
                                                 const KSActivityItems& activityItems,
                                                 const std::optional<std::string>& filePath);
};

// The QR code of one placemark, shown in an image panel.
class TRCreateQRCodeActivity : public KSCreateQRCodeActivity {
public:
    static std::shared_ptr<TRCreateQRCodeActivity> activity();
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
    // The text of the last code made.
    const std::string& qrCodeString() const { return qrCodeString_; }

private:
    std::string qrCodeString_;
};

// Saves every photo and video under the items into the album.
class TRSaveToCameraRollActivity : public KSSaveToCameraRollActivity {
public:
    static std::shared_ptr<TRSaveToCameraRollActivity> activity();
    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;

private:
    void saveItems(const std::vector<std::shared_ptr<TRItem>>& items);
};

// The temporary folder "<name>/<new UUID>" under the system temporary
// directory, made; nil when it cannot be.
std::optional<std::string> TRItemShareNewTemporaryFolder(const std::string& name);
