/*
 * Carries one Garmin file import from opening the file to handing back its results, and stores
 * what the format readers decode. A reader calls importFileOfKind, which notes the options and
 * passes on to TRGarminImportFile; that starts a session inside the store transaction and runs the
 * reader's block on it. The block gives finished items to storeItem, which needs a category and so
 * creates it on the first call. Shown items and icons to download gather in the session and reach
 * the caller's results only after the transaction has succeeded.
 */
#include "io/garmin/TRGarminImport.h"

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "io/garmin/TRGarminRecord.h"
#include "io/kml/TRUserItemStyleData.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

// Both ends of the range are accepted: 248 gives ".../248.png", 249 gives nothing.
std::optional<std::string> TRGarminSymbolIconHref(int32_t symbol) {
    if (symbol < -1 || symbol > 248)
        return std::nullopt;
    return TRMarkerIconURLWithPath(KSFormat("/apps/tervio/marker/garmin/%d.png", symbol));
}

std::string TRGarminTitleOfFileAtPath(const std::string& path) {
    std::string title = KSString::lastPathComponent(path);
    // The extension comes without its dot, hence the extra 1 below: "Trip.gdb" has 8 characters,
    // less 3 and 1 leaves "Trip".
    std::string extension = KSString::pathExtension(title);
    if (!extension.empty())
        title.resize(title.size() - extension.size() - 1);
    return title;
}

// The result is false in every case, so a failing caller can return this call directly. An error
// already set is kept, being closer to the cause.
bool TRGarminStoreFailed(TRUserDataDAO& dao, KSError* error) {
    if (error && !*error)
        *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            "KSSqliteDatabaseError", dao.lastDBErrorCode(), dao.lastDBErrorMessage(), std::nullopt);
    return false;
}

void TRGarminSetText(TRItemProperties& properties, TRSystemPropertyID propertyID,
                     const std::optional<std::string>& text) {
    if (text && !text->empty())
        properties[propertyID] = stringValueOfSystemPropertyIDValue(propertyID, *text);
}

bool TRGarminImportFile(const char* kind, const std::string& path,
                        std::shared_ptr<platform::FileHandle>& handle, uint64_t categoryID,
                        const platform::Dictionary& options, bool inTransaction,
                        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error,
                        const TRGarminReadFileBlock& readFile) {
    handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle) {
        KSLogError("Can not open Garmin %s file %@", kind, path);
        return false;
    }
    // Declared outside the block so that the gathered results outlive the transaction. The session
    // refers to the block's dao, so once the runner has returned only addResultsTo, which does not
    // touch the store, is called on it.
    std::unique_ptr<TRGarminImportSession> session;
    // The runner only reads the flag.
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            session = std::make_unique<TRGarminImportSession>(dao, options, categoryID,
                                                              TRGarminTitleOfFileAtPath(path));
            // A raise from deep inside a record becomes a plain false here, so the runner sees an
            // ordinary failed block.
            try {
                return readFile(*session, runnerQuit, runnerError);
            } catch (const KSException& exception) {
                KSLogError("Garmin %s file(%@) error occurred: %@", kind,
                           KSString::lastPathComponent(path), exception.reason());
                // An error set before the raise is more exact than the general parse error and
                // stays.
                if (runnerError && !*runnerError)
                    KSSetError(runnerError,
                               TRUserItemImportError::errorWithCode(TRUserItemImportErrorParse));
                return false;
            }
        });
    // The handle is the caller's own variable; resetting it leaves the reader without a closed
    // handle after the import.
    handle->closeFile();
    handle.reset();
    if (ok && session)
        session->addResultsTo(results);
    return ok;
}

TRGarminImportSession::TRGarminImportSession(TRUserDataDAO& dao,
                                             const platform::Dictionary& options, uint64_t parentID,
                                             std::string categoryTitle)
    : dao_(dao), parentID_(parentID), categoryTitle_(std::move(categoryTitle)) {
    coordinateType_ = KSDictionary::coordinateType(options);
    placemarkIconID_ = KSDictionary::placemarkIconID(options);
    visibility_ = KSDictionary::visibility(options);
}

// Asked for each position by itself, because the answer depends on where the position lies.
TRCoordinateType TRGarminImportSession::typeOfCoordinate(TRLocationCoordinate coordinate) const {
    return TRCoordinateTypeForCoordinate(coordinateType_, coordinate);
}

uint64_t TRGarminImportSession::iconIDOfHref(const std::string& href) {
    auto known = iconIDOfHref_.find(href);
    if (known != iconIDOfHref_.end())
        return known->second;
    uint64_t imageID = 0;
    // An ID of 0 counts as not found even when the lookup reports success, since 0 means "no icon"
    // to the callers.
    if (!dao_.existImageOfURLImageIDTo(href, &imageID) || imageID == 0) {
        auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        image->setHref(href);
        // The error stays local: an icon that cannot be stored costs the waypoint its picture, not
        // the whole import.
        KSError error;
        if (dao_.addUserImageWithImageData(image, std::nullopt, &error)) {
            imageID = image->imageID();
            // Only images added here are noted; one the store already had is not asked for again.
            imageInfosNeedDownload_[imageID] = href;
        } else {
            KSLogError("Can not store icon [%@]: %@", href, error.description());
            imageID = 0;
        }
    }
    // A failure is remembered as 0 too, so a link used by many waypoints is tried and logged once.
    iconIDOfHref_[href] = imageID;
    return imageID;
}

bool TRGarminImportSession::storeCategory(KSError* error) {
    if (category_)
        return true;
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(categoryTitle_);
    if (!dao_.addItemToParentOfID(category, parentID_, error))
        return error && *error ? false : TRGarminStoreFailed(dao_, error);
    // Set only after the add succeeded, because a set category_ makes later calls return at once.
    category_ = category;
    return true;
}

bool TRGarminImportSession::storeItem(const std::shared_ptr<TRItem>& item, KSError* error) {
    auto showable = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    // The flag has to be set before the item is added, so that it is stored with it.
    if (showable)
        showable->setShowOnMap(visibility_ != 0);
    if (!storeCategory(error))
        return false;
    if (!dao_.addItemToParentOfID(item, category_->itemID(), error)) {
        KSLogError("Failed add item with name %@: %@", item->title().value_or(""),
                   error ? error->description() : std::string());
        return error && *error ? false : TRGarminStoreFailed(dao_, error);
    }
    // Noted only once stored, so that the results never name an item whose add failed.
    if (showable && showable->isShowOnMap())
        shownItems_.push_back(item);
    return true;
}

bool TRGarminImportSession::storeCustomProperties(uint64_t itemID,
                                                  const TRGarminCustomProperties& properties,
                                                  KSError* error) {
    if (properties.empty())
        return true;
    if (dao_.addPublicCustomPropertiesForItemOfID(properties, itemID, error))
        return true;
    return error && *error ? false : TRGarminStoreFailed(dao_, error);
}

void TRGarminImportSession::addResultsTo(platform::Dictionary* results) const {
    if (!results)
        return;
    // Each container is optional, and category_ is still null when the file held no item to store.
    if (auto appended = KSDictionary::appendedRootItems(*results); appended && category_)
        appended->push_back(category_);
    if (auto shown = KSDictionary::showOnMapItems(*results))
        shown->insert(shown->end(), shownItems_.begin(), shownItems_.end());
    if (auto infos = KSDictionary::imageInfosNeedDownload(*results))
        infos->insert(imageInfosNeedDownload_.begin(), imageInfosNeedDownload_.end());
}

std::optional<platform::Dictionary> TRGarminFileDAO::fileMetadatas(KSError*) {
    return std::nullopt;
}

double TRGarminFileDAO::readLocationDegrees(TRGarminRecordReader& reader) {
    return reader.readLocationDegrees();
}

bool TRGarminFileDAO::importFileOfKind(const char* kind, uint64_t categoryID,
                                       const platform::Dictionary& options, bool inTransaction,
                                       platform::Dictionary* results, const KSQuitFlag* quit,
                                       KSError* error, const TRGarminReadFileBlock& readFile) {
    // Both must be set before the file is read, since readString and typeOfCoordinate use them.
    // The session takes its coordinate type from the same options, so the two agree.
    m_encoding = KSDictionary::textFileEncoding(options);
    m_coordinateType = KSDictionary::coordinateType(options);
    return TRGarminImportFile(kind, m_filePath, m_fileHandle, categoryID, options, inTransaction,
                              results, quit, error, readFile);
}

std::optional<std::string> TRGarminFileDAO::readString(TRGarminRecordReader& reader) {
    return reader.readString(m_encoding);
}

TRCoordinateType TRGarminFileDAO::typeOfCoordinate(TRLocationCoordinate coordinate) const {
    return TRCoordinateTypeForCoordinate(m_coordinateType, coordinate);
}
