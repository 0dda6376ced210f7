#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/xml/KSXMLParser.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/document/TRUserItemImportSupport.h"

class TRItem;
class TRMapPolyline;
class TRCoordinateList;
class TRUserDataDAO;
class TRUserDirectionRoute;
class TRUserMultiPolyline;
class TRMapDirectionStepAnnotation;

// Reads a GPX 1.0 or 1.1 file into items, inside one store transaction:
// a category named after the file; waypoints as placemarks in one waypoint
// category inside it; each track as one line (a track path when its points
// are timed, else a polyline) or, from its second segment on, as a
// multi-polyline holding one line per segment; each route as a direction
// route. Line looks come from the gpx_style extension or its older forms.
// Points are stored as they stream by and leave the element tree, so
// memory stays flat on large files. Any failed store write fails the whole
// import, which then leaves the store as it was.
class TRGPXParser : public KSXMLParser, public TRUserItemImportFromFileSupport {
public:
    // Point kinds of handleEndPointElementOf.
    enum PointKind : int { kWayPoint = 0, kTrackPoint = 1, kRoutePoint = 2 };

    // Coordinate type 0, icon 0, expected root "gpx", not storing.
    TRGPXParser();
    explicit TRGPXParser(std::shared_ptr<KSConnection> connection);
    static std::shared_ptr<TRGPXParser> initWithFilePath(const std::string& path);

    const std::optional<std::string>& filePath() const { return m_filePath; }

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return true; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

    // Drops the partial results, then cancels the parse.
    bool cancel() override;

protected:
    void didStartParse() override;
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;

private:
    void handleEndPointElementOf(PointKind kind);
    void wayPointEnd(TRLocationCoordinate coordinate, TRCoordinateType type, float altitude,
                     double time, const std::optional<std::string>& name,
                     const std::optional<std::string>& comment,
                     const std::optional<std::string>& description);
    void routePointEnd(TRLocationCoordinate coordinate, TRCoordinateType type,
                       const std::optional<std::string>& name,
                       const std::optional<std::string>& comment,
                       const std::optional<std::string>& description);
    void trackSegmentEnd();
    void trackEnd();
    void routeEnd();
    bool startMultiPolylineOfTrack(const KSXMLElementData* track);
    // Adds the item under the parent; a failure stops the parse with the
    // store's error (the transaction is then rolled back).
    bool storeItem(const std::shared_ptr<TRItem>& item, uint64_t parentID);
    void storeNote(uint64_t itemID, const std::optional<std::string>& note);
    void joinShownItems(const std::shared_ptr<TRItem>& item);
    void stopWithStoreError(const KSError& error);

    bool m_addToDB = false;
    std::optional<std::string> m_filePath;
    TRUserDataDAO* m_userDataDAO = nullptr;
    uint64_t m_rootCategoryID = 0;
    uint64_t m_wayPointsCategoryID = 0;
    uint64_t m_currentParentID = 0;
    std::shared_ptr<TRMapPolyline> m_firstTrackSement;
    std::shared_ptr<TRUserMultiPolyline> m_currentMultiline;
    std::shared_ptr<TRCoordinateList> m_currentCoordinate4DList;
    bool m_currentCoordinateListHasValidTimestamp = false;
    int32_t m_wayPointIndex = 0;
    int32_t m_routePointIndex = 0;
    std::vector<std::shared_ptr<TRItem>> m_resultRootItemArray;
    TRCoordinateType m_coordinateType = 0;
    uint64_t m_placemarkIconID = 0;
    uint16_t m_visibility = 1;
    std::shared_ptr<TRUserDirectionRoute> m_currentRoute;
    std::shared_ptr<TRMapDirectionStepAnnotation> m_currentStep;
    std::vector<std::shared_ptr<TRItem>> m_showOnMapItems;
    bool m_storeFailed = false;
};
