// GroundOverlay: a picture stretched over a latitude/longitude box, read
// from a file beside the document or downloaded from the web.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <numbers>
#include <semaphore>
#include <unistd.h>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/URLSession.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "io/kml/TRKMLParser.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/CNumbers.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/FileHandle.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// In seconds; used for the session as well as for the single request.
constexpr double kGroundOverlayDownloadTimeout = 60;

// A null element and a missing child both give the empty text, so callers need no null checks
// before asking for an optional child.
std::string elementText(const KSXMLElementDataRef& element, std::string_view path) {
    return element ? element->objectForKeyedSubscript(path).value_or("") : std::string();
}

// The number a whole text holds (blanks around it allowed); nil otherwise.
std::optional<double> numberOfText(const std::string& text) {
    // The conversion skips leading blanks itself; trailing ones are skipped below. " 45.5 " gives
    // 45.5, while "45deg" and the empty text give nil.
    const char* start = text.c_str();
    char* end = nullptr;
    // A successful conversion does not clear errno, so an old ERANGE would make a good number look
    // out of range.
    errno = 0;
    double value = platform::cStrtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return value;
}

// The extension of the downloaded file: that of the name the answer
// suggests, else that of the URL's path, else "tmp".
std::string extensionOfDownload(const net::URLResponse& response, const std::string& url) {
    std::string extension = KSString::pathExtension(response.suggestedFilename());
    if (extension.empty()) {
        // Query and fragment go first, so that a dot inside them is not taken for the start of an
        // extension: "/maps/old.png?v=1.2" gives "png".
        std::string path = url.substr(0, url.find_first_of("?#"));
        size_t hostStart = path.find("://");
        // The search starts behind "://". Otherwise the slashes of the scheme would be found, and
        // the end of the host name could pass for an extension.
        size_t pathStart = path.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
        if (pathStart != std::string::npos)
            extension = KSString::pathExtension(path.substr(pathStart));
    }
    return extension.empty() ? std::string("tmp") : extension;
}

// The state one download shares between the session's queue and the
// waiting parser.
struct GroundOverlayDownload {
    // The callbacks and the waiting function hold this object together, so it lives until the last
    // of them lets go.
    std::string url;
    std::optional<std::string> path;
    // -1 stands for no open file; complete relies on it to know whether there is one to close.
    int fd = -1;
    bool failed = false;
    // Starts at 0, so the waiter blocks until complete releases it. The release also makes the
    // final path visible to the waiting thread.
    std::binary_semaphore done{0};

    net::URLSessionResponseDisposition receiveResponse(const net::URLResponseRef& response) {
        int64_t status = response->statusCode();
        // Status 0 passes, as an answer that carries no HTTP status; any other value has to lie
        // within 200 to 299.
        if (status != 0 && (status < 200 || status > 299)) {
            KSLogError("Download GroundOverlay at %@ failed with error: %@", url,
                       KSFormat("HTTP status %lld", status));
            failed = true;
            return net::URLSessionResponseDisposition::Cancel;
        }
        // The name is the time in hundredths of a second: 1234.56 seconds and a PNG answer give
        // "123456.png".
        std::string name =
            KSFormat("%.0f.%@", platform::wallSeconds() * 100, extensionOfDownload(*response, url));
        path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(TRKMLParser::kImportFolderName,
                                                                   name);
        // Opened without O_CREAT, so the file has to exist already when the name comes back.
        if (path)
            fd = ::open(path->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        // Covers both a missing path and a failed open, since fd is still -1 in either case. The
        // path is kept, so that complete can remove the file.
        if (fd < 0) {
            KSLogError("Download GroundOverlay at %@ failed", url);
            failed = true;
            return net::URLSessionResponseDisposition::Cancel;
        }
        return net::URLSessionResponseDisposition::Allow;
    }

    void receiveData(std::span<const uint8_t> data) {
        // After a failure the remaining data is ignored; the partial file is removed at the end.
        if (!failed && fd >= 0 && !platform::writeAllBytes(fd, data.data(), data.size()))
            failed = true;
    }

    void complete(const KSError& error) {
        // Closing can report a write error that came late, so its result counts as much as that of
        // the writes.
        if (fd >= 0 && ::close(fd) != 0)
            failed = true;
        fd = -1;
        // A transfer cancelled by receiveResponse may end with an error as well; it has been
        // logged there already.
        if (error && !failed)
            KSLogError("Download GroundOverlay at %@ failed with error: %@", url,
                       error.description());
        // A partial file never gets out: it is removed and the path becomes nil, which is how the
        // waiter learns of the failure.
        if (error || failed) {
            if (path)
                KSFileRemoveIfExistAtPath(*path);
            path.reset();
        }
        // Has to stay last, because the waiter reads the path as soon as it is released.
        done.release();
    }
};

// A GCJ-02 box that lies nowhere near China is taken as WGS-84.
TRCoordinateType coordinateTypeOfRegion(const TRCoordinateRegion& region,
                                        TRCoordinateType preferType) {
    if (!TRCoordinateRegionIsFinite(region))
        return TRCoordinateTypeInvalid;
    // With type 1 and no corner of the box near China the answer is 0. Other preferred types are
    // passed on unchanged.
    if (preferType == 1 && !TRCoordinateRegionHasCornerNearChina(preferType, region))
        return 0;
    return preferType;
}

} // namespace

TRCoordinateRegion
TRKMLParser::coordinateRegionFromLatLngBoxPreferCoordinateType(const KSXMLElementDataRef& latLonBox,
                                                               TRCoordinateType) const {
    if (!latLonBox)
        return TRCoordinateRegionInvalid;
    // The order is south, west, north, east, that is the lower corner before the upper one. The
    // coordinate type is settled separately by coordinateTypeOfRegion.
    return TRCoordinateRegionMake(KSString::doubleValue(elementText(latLonBox, "south")),
                                  KSString::doubleValue(elementText(latLonBox, "west")),
                                  KSString::doubleValue(elementText(latLonBox, "north")),
                                  KSString::doubleValue(elementText(latLonBox, "east")));
}

// Blocks the calling thread until the transfer has ended. The file at the answered path belongs to
// the caller, who has to remove it.
std::optional<std::string> TRKMLParser::downloadWithDefaultSessionForURL(const std::string& url) {
    std::shared_ptr<net::URLSession> session;
    {
        // The lock covers creating the shared session and taking a reference to it, not the
        // transfer, so a slow download does not hold up others at this point.
        std::lock_guard lock(downloadSessionMutex);
        if (!downloadSession) {
            auto configuration = net::URLSessionConfiguration::defaultSessionConfiguration();
            configuration.timeoutIntervalForRequest = kGroundOverlayDownloadTimeout;
            downloadSession =
                net::URLSession::sessionWithConfigurationDelegateQueue(configuration, nullptr);
        }
        session = downloadSession;
    }
    auto download = std::make_shared<GroundOverlayDownload>();
    download->url = url;
    net::URLSessionDataTaskCallbacks callbacks;
    callbacks.didReceiveResponse = [download](const net::URLResponseRef& response) {
        return download->receiveResponse(response);
    };
    callbacks.didReceiveData = [download](std::span<const uint8_t> data) {
        download->receiveData(data);
    };
    callbacks.didComplete = [download](const KSError& error) { download->complete(error); };
    net::URLRequest request(url, net::URLRequestCachePolicy::UseProtocolCachePolicy,
                            kGroundOverlayDownloadTimeout);
    auto task = session->dataTaskWithRequestCallbacks(request, std::move(callbacks));
    // Without a task no callback would ever release the semaphore, so this return has to come
    // before the wait.
    if (!task)
        return std::nullopt;
    platform::DispatchQueue::global(platform::QueuePriority::High)->async([task] {
        task->resume();
    });
    // There is no time limit on the wait itself; it relies on the session to report completion,
    // also after a cancel or a timeout. The callbacks must not need this thread, or the wait would
    // never end.
    download->done.acquire();
    return download->path;
}

// Runs at the end tag, when all children of the element are there. The picture is found first,
// then the overlay is filled, and last it is stored and added to the results; a picture that
// cannot be read ends the step without an item.
void TRKMLParser::groundOverlayStep(const KSXMLElementDataRef& element) {
    std::string href = elementText(element, "Icon>href");
    if (href.empty()) {
        currentID.reset();
        return;
    }
    // A downloaded picture is removed at the end of the step, whatever happens.
    std::optional<std::string> downloaded;
    // Holds the address of the optional, not its value, so it sees a path assigned later. It is
    // declared after the optional and therefore destroyed before it.
    struct RemoveDownload {
        std::optional<std::string>* path;
        ~RemoveDownload() {
            if (*path)
                KSFileRemoveIfExistAtPath(**path);
        }
    } removeDownload{&downloaded};

    std::optional<std::string> imagePath;
    if (auto url = webURLOfHref(href)) {
        downloaded = downloadWithDefaultSessionForURL(*url);
        if (!downloaded)
            return;
        imagePath = downloaded;
    } else {
        // Only a picture inside the folders the import may read.
        std::string folder = std::filesystem::path(m_filePath.value_or("")).parent_path().string();
        // A document named without a folder, such as "map.kml", has an empty parent path; the
        // current folder takes its place.
        if (folder.empty())
            folder = ".";
        // The import's policy when there is one; the document's own folder
        // is resolved only for a reader used on its own.
        std::optional<TRKMLPathPolicy> ownFolder;
        if (!m_pathPolicy)
            ownFolder.emplace(folder);
        // The fallback is declared outside the condition, so that this reference stays valid until
        // the href has been resolved.
        const TRKMLPathPolicy& policy = m_pathPolicy ? *m_pathPolicy : *ownFolder;
        imagePath = policy.regularFileOfHrefInFolder(href, folder);
        if (!imagePath)
            KSLog("GroundOverlay picture not read: [%@]", href);
    }
    // Downloaded and local pictures meet here and go through the same tests.
    if (!imagePath || !KSRegularFileExistAtPath(*imagePath) ||
        !TRKMLPathPolicy::isImageFileAtPath(*imagePath))
        return;
    auto overlay = TRUserImageOverlay::initWithImageFilePath(*imagePath);
    if (!overlay)
        return;

    std::string title = elementText(element, "name");
    overlay->setTitle(title);
    std::string visibility = elementText(element, "visibility");
    // Mode 1 shows the overlay whatever the document says. Mode 2 follows the document: a missing
    // visibility or "1" shows it, "0" hides it. Any other mode hides it.
    overlay->setShowOnMap(
        m_visibility == 1 ||
        (m_visibility == 2 && (visibility.empty() || KSString::integerValue(visibility) > 0)));
    std::string colorText = elementText(element, "color");
    if (!colorText.empty()) {
        KSColor color = KSColorFromHexString(colorText);
        // The top byte is masked out of the background colour because the opacity is a separate
        // property, set next.
        overlay->setBackgroundColor(KSColorIsNone(color) ? KSColorNone : (color & 0x00FFFFFF));
        overlay->setAlpha(std::min(float(KSColorAlphaByte(color)) / 100.0f, 1.0f));
    }
    std::string tileType = KSString::pathExtension(*imagePath);
    // The extension of the file actually read comes first; that of the href is used when the file
    // has none.
    overlay->setTileType(tileType.empty() ? KSString::pathExtension(href) : tileType);

    KSXMLElementDataRef latLonBox = element ? element->subElementDataAtPath("LatLonBox") : nullptr;
    TRCoordinateRegion region =
        coordinateRegionFromLatLngBoxPreferCoordinateType(latLonBox, m_coordinateType);
    overlay->setRecordBoundingRegionWithType(region,
                                             coordinateTypeOfRegion(region, m_coordinateType));
    // The document gives degrees and the overlay takes radians: 90 becomes about 1.5708. Text that
    // is not wholly a number leaves the rotation untouched.
    if (auto degrees = numberOfText(elementText(latLonBox, "rotation")))
        overlay->setRotation(float(*degrees * std::numbers::pi / 180));
    overlay->setProjectionID(TRMapProjectionIDEPSG4326);

    if (m_addToDB && m_userDataDAO) {
        // The store knows overlay rows only once the tiled-map classes are
        // registered; the import must not depend on who started first.
        TRMapRegisterTiledMapItemClasses();
        KSError addError;
        if (!m_userDataDAO->addImageOverlayWithHrefToCategoryOfID(overlay, href,
                                                                  m_currentCategoryID, &addError)) {
            KSLogError("Failed add item with name %@", title);
        } else {
            // The GUID can be matched only now, since the item has to be stored to have an id.
            // When the matching fails, the overlay does not reach the results.
            if (m_syncWithGUID && currentID && !currentID->empty() &&
                !syncGUIDOfItemIDElementNameTitle(overlay->itemID(), "GroundOverlay", *currentID,
                                                  title, "GroundOverlay could not update GUID."))
                return;
            std::string note = noteFromDescriptionString(elementText(element, "description"));
            if (!note.empty())
                m_userDataDAO->updateItemOfIDNote(overlay->itemID(), note);
        }
    }
    // A parse-only read skips the store block and comes straight here.
    addItemToResultArraies(overlay);
    currentID.reset();
}
