/*
 * Finishes the items read from a KML Placemark: they get their title, visibility and style, then
 * optionally a row in the user data store, and go into the result array when there is one.
 * placemarkEndStep drives this by sending the main item and then its sub-items through
 * processGeometryItemDefaultTitle, which adds GUID, note, photo and extended data once the store
 * has accepted an item. The steps share the parser's "current" members, and description and
 * extended data are cleared once used. A false result means that a duplicated GUID has stopped the
 * parse, so the remaining sub-items are skipped.
 */
#include "foundation/html/KSHTMLParser.h"
#include "foundation/log/KSFileLog.h"
#include "io/kml/TRKMLParser.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "io/kml/TRKMLStyleSetters.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// SQLite's constraint code: the GUID is taken already in this import.
constexpr int64_t kConstraintErrorCode = 19;

std::string localizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

// ---- Results ----

void TRKMLParser::addItemToResultArraies(const std::shared_ptr<TRItem>& item) {
    if (!item || !m_resultItemArray)
        return;
    m_resultItemArray->push_back(item);
    // Kept only while the items are kept anyway: an import into a store
    // would otherwise hold every item of a large file.
    auto showOnMap = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    if (showOnMap && showOnMap->isShowOnMap())
        m_showOnMapItems.push_back(item);
}

// Renames only the object in the result array, at the first item with this id; the store is not
// touched here.
void TRKMLParser::updateResultTitleOfItemID(const std::string& title, uint64_t itemID) {
    if (!m_resultItemArray)
        return;
    for (const auto& item : *m_resultItemArray) {
        if (item->itemID() == itemID) {
            item->setTitle(title);
            return;
        }
    }
}

// ---- GUIDs ----

void TRKMLParser::stopWithDuplicatedIDError(const std::string& elementName,
                                            const std::string& kmlID, const std::string& namePart) {
    // namePart goes in as it is, so it must bring its own leading comma or be empty.
    std::string reason = KSFormat(localizedString("KML_Import_Error_DuplicatedID_MSG"), elementName,
                                  kmlID, namePart, localizedString("ImportOption_SyncWithGUID_TT"));
    setError(contentErrorWithLocalizedFailureReason(reason));
    stopParse();
}

// Returns false only for a GUID that is already taken, after stopping the parse. Any other failed
// update is logged and gives true, so the item stays imported without its GUID.
bool TRKMLParser::syncGUIDOfItemIDElementNameTitle(uint64_t itemID, const std::string& elementName,
                                                   const std::string& kmlID,
                                                   const std::string& title,
                                                   const char* otherFailureLog) {
    if (m_userDataDAO->updateItemOfIDGUID(itemID, kmlID, nullptr))
        return true;
    // The code belongs to the update just tried, so read it before making another call on the DAO.
    bool duplicated = m_userDataDAO->lastDBErrorCode() == kConstraintErrorCode;
    bool isPlacemark = elementName == "Placemark";
    if (isPlacemark || !duplicated)
        KSLog(otherFailureLog);
    if (!duplicated)
        return true;
    if (isPlacemark)
        KSLog(
            "Duplicated id found in kML while doing synchronized importing for Placemark. id = %@",
            kmlID);
    else
        KSLog("Duplicated id found in KML while doing synchronized importing for %@. id = %@",
              elementName, kmlID);
    // A title of Lake adds the text , name: "Lake" to the message; an empty title adds nothing.
    std::string namePart = title.empty() ? std::string() : KSFormat(", name: \"%@\"", title);
    stopWithDuplicatedIDError(elementName, kmlID, namePart);
    return false;
}

// ---- Items ----

bool TRKMLParser::processGeometryItemDefaultTitle(const std::shared_ptr<TRItem>& item,
                                                  const std::optional<std::string>& defaultTitle) {
    // An empty name gives way to the default title. With neither a name nor a default, the item
    // keeps the title it came with.
    std::optional<std::string> title = currentPlacemarkName;
    if ((!title || title->empty()) && defaultTitle)
        title = defaultTitle;
    if (title)
        item->setTitle(title);
    // An m_visibility of 2 follows the Placemark's own visibility; 1 shows the item and any other
    // value hides it.
    if (auto showOnMap = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item))
        showOnMap->setShowOnMap(m_visibility == 2 ? currentPlacemarkVisibility : m_visibility == 1);
    // Styling comes before the add: while the item's id is 0 the style code changes only the
    // object, and addItemToParentOfID then receives it already styled.
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    if (mapItem && currentPlacemarkStyle)
        TRKMLSetStylesFromElementDataFolderPathAddToDBUserDataDAOImageInfosNeedDownloadExistIconIDForHref(
            *mapItem, currentPlacemarkStyle, importFolderPath, m_addToDB, m_userDataDAO,
            &m_imageInfosNeedDownload, &m_existIconIDForHref, m_pathPolicy.get());
    if (!m_addToDB)
        return true;
    KSError error;
    // A failed add costs only this item's database data. The result is still true, so the import
    // goes on and the caller still lists the item.
    if (!m_userDataDAO->addItemToParentOfID(item, m_currentCategoryID, &error)) {
        KSLogError("Failed add item with name %@", title.value_or(""));
        return true;
    }
    // insert reports true only for a URL not yet in the set, so many Placemarks with the same
    // missing style leave one log line.
    if (!currentPlacemarkStyle && currentStyleUrl &&
        errorLogSetNotFoundStyleUrls.insert(*currentStyleUrl).second)
        KSLog("Style Not found for styleUrl: %@", *currentStyleUrl);
    uint64_t itemID = item->itemID();
    if (m_syncWithGUID && currentID && !currentID->empty() &&
        !syncGUIDOfItemIDElementNameTitle(itemID, "Placemark", *currentID, title.value_or(""),
                                          "Placemark could not update GUID."))
        return false;
    // Cleared after use, so that the sub-items handled next for the same Placemark do not get the
    // same note and photo again.
    if (currentPlacemarkDescription && !currentPlacemarkDescription->empty()) {
        storeMediaOfDescription(item, *currentPlacemarkDescription);
        std::string note = noteFromDescriptionString(*currentPlacemarkDescription);
        if (!note.empty())
            m_userDataDAO->updateItemOfIDNote(itemID, note);
        currentPlacemarkDescription.reset();
    }
    if (currentPlacemarkExtendedData) {
        saveExtendedDataFromElementToItemOfID(currentPlacemarkExtendedData, itemID);
        currentPlacemarkExtendedData.reset();
    }
    if (currentGXTrackExtendedData) {
        saveExtendedDataFromElementToItemOfID(currentGXTrackExtendedData, itemID);
        currentGXTrackExtendedData.reset();
    }
    return true;
}

void TRKMLParser::storeMediaOfDescription(const std::shared_ptr<TRItem>& item,
                                          const std::string& description) {
    if (!importFolderPath || !m_pathPolicy)
        return;
    KSHTMLParser html(description, nullptr);
    auto doc = html.doc();
    if (!doc)
        return;
    bool stored = false;
    for (const auto& img : doc->findChildTags("img")) {
        std::string src = img->getAttributeNamed("src").value_or("");
        if (src.empty() || src.find("://") != std::string::npos)
            continue;
        // The description comes from whoever wrote the file: only image files
        // inside the import's folders become media.
        auto path = m_pathPolicy->regularFileOfHrefInFolder(src, *importFolderPath);
        if (!path || !TRKMLPathPolicy::isImageFileAtPath(*path))
            continue;
        // The first image that can be stored ends the search; when storing fails, the next img tag
        // gets its chance.
        if (m_userDataDAO->updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                item->itemID(), *path, false, {}, nullptr, nullptr)) {
            stored = true;
            break;
        }
    }
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
    if (!stored || !placemark)
        return;
    bool updated = false;
    m_userDataDAO->updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(item, &updated,
                                                                             nullptr);
    // Photo mode is switched on in the object first, because the next line reads the display mode
    // to store from that same object.
    placemark->setPhotoModeOn(true);
    m_userDataDAO->updateItemOfIDDisplayMode(item->itemID(), placemark->displayMode());
}

void TRKMLParser::placemarkEndStep() {
    if (currentItem) {
        // A MultiGeometry's category was stored at its start.
        bool stored =
            currentItem->itemID() != 0 || std::dynamic_pointer_cast<TRUserCategory>(currentItem);
        bool going = true;
        // An item that is already stored is not processed or listed again, but its sub-items still
        // are.
        if (!stored) {
            going = processGeometryItemDefaultTitle(currentItem, std::nullopt);
            if (going)
                addItemToResultArraies(currentItem);
        }
        // The id and extended data belong to the main item. Left in place, they would be applied
        // to the sub-items too, and a second use of the same GUID would stop a synchronized import
        // as a duplicate.
        currentID.reset();
        currentPlacemarkExtendedData.reset();
        currentGXTrackExtendedData.reset();
        uint64_t savedCategoryID = m_currentCategoryID;
        for (size_t i = 0; going && i < m_currentSubItems.size(); ++i) {
            // Each entry pairs a parent category id with an item; an id of 0 stands for the main
            // item, whose own id is then used as the parent.
            const auto& [categoryID, item] = m_currentSubItems[i];
            // The tracks of a gx:MultiTrack go under its multi-polyline,
            // which has an id only now.
            m_currentCategoryID = categoryID != 0 ? categoryID : currentItem->itemID();
            going = processGeometryItemDefaultTitle(item, std::nullopt);
            if (going)
                addItemToResultArraies(item);
        }
        // processGeometryItemDefaultTitle stores under m_currentCategoryID, so the loop borrows
        // that member. It is put back even after an early stop, or later Placemarks would land in
        // the wrong category.
        m_currentCategoryID = savedCategoryID;
    }
    resetPlacemarkState();
}
