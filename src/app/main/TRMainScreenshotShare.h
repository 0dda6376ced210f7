#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/share/KSActivityItems.h"

class KSActivity;
class TRiOSMapViewManager;
class TRUserScreenshot;

// The map screenshot: the picture of what the map shows with the region it
// covers, and what the share sheet hands on of it (the JPEG file with the
// region's centre as its GPS position, and a mail carrying the picture).

// Shared screenshots are written under this name at this quality.
inline constexpr const char* TRMainScreenshotFileName = "screenshot.jpg";
inline constexpr float TRMainScreenshotJPEGQuality = 0.9f;

// A new, unsaved screenshot of the map's container view (so the shapes and
// markers drawn over the map are in it), with the region of the visible
// map without its edge margins, the store's suggested title and today's
// date as its subtitle. Nil when the map has no view to draw.
std::shared_ptr<TRUserScreenshot> TRMainScreenshotOfMap(TRiOSMapViewManager& map);

// Writes the picture as "screenshot.jpg" in the folder with GPS metadata of
// the region's WGS-84 centre and the current date (atomically and durably);
// the file's path, or nothing (logged) when it cannot be written.
std::optional<std::string> TRMainScreenshotWriteJPEGToFolder(const TRUserScreenshot& screenshot,
                                                             const std::string& folder);

// The mail of a screenshot: the settings' share addresses as recipients
// (none when the list is empty), the shared-items subject, an empty HTML
// body and the picture attached as "screenshot.jpg".
std::shared_ptr<platform::MailComposeViewController>
TRMainScreenshotMailComposer(const TRUserScreenshot& screenshot);

// The share sheet's items, in order: the picture as a media item, the
// title, the picture, the file made on demand, the mail.
KSActivityItems TRMainScreenshotActivityItems(const std::shared_ptr<TRUserScreenshot>& screenshot);
// Camera roll, Documents, nearby device, open in, mail and cloud.
std::vector<std::shared_ptr<KSActivity>> TRMainScreenshotApplicationActivities();
// The platform's own mail, camera-roll and cloud services are left out:
// the sheet's own activities stand in for them.
const std::vector<std::string>& TRMainScreenshotExcludedActivityTypes();
