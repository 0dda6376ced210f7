#pragma once

// The KML writer's working parts for one export, shared by the files that
// write the item kinds. Not for use outside the KML export.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/xml/KSXMLCreator.h"
#include "foundation/xml/KSXMLElementData.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "io/kml/TRKMLExportState.h"

class TRCoordinateList;
class TRItem;
class TRMapAnnotation;
class TRMapDirectionStepAnnotation;
class TRUserCircle;
class TRUserDirectionRoute;
class TRUserImageOverlay;
class TRUserMultiPolyline;
class TRUserPlacemark;
class TRUserPolygon;
class TRUserPolyline;
class TRUserRegion;
class TRUserTextOverlay;
class TRUserTrackPath;

// The prefix of the fixed style ids the writer registers.
inline constexpr const char* kTRKMLTrackStartStyleID = "tervio.style.trackstart";
inline constexpr const char* kTRKMLTrackEndStyleID = "tervio.style.trackend";

class TRKMLExportWriter {
public:
    // Slot answers of a sample written through the XML creator: the text of
    // the element or attribute at the path for a repeat index, nil for none.
    using SlotBlock =
        std::function<std::optional<std::string>(const std::string& path, uint64_t index)>;

    TRKMLExportWriter(TRKMLExportState& state, KSXMLElementDataRef templateRoot,
                      std::shared_ptr<platform::FileHandle> items, const KSQuitFlag* quit);

    // The start and end procedures of the walk.
    void startItem(uint64_t itemID, uint32_t itemType);
    void endItem(uint64_t itemID, uint32_t itemType);

    // Writes what is still buffered; true once a write to the side file has
    // failed.
    bool flush();
    bool hasFailed() const { return failed_; }
    uint64_t depth() const { return depth_; }

    // ---- shared by the item kinds
    TRKMLExportState& state() { return state_; }
    // A deep copy of the sample of the id; nil when the template lacks it.
    KSXMLElementDataRef sample(const std::string& sampleID) const;
    KSXMLElementDataRef folderSample() const;
    void output(std::string_view text);
    void writeElement(const KSXMLElementData& element, uint64_t depth);
    void writeThroughCreator(const KSXMLElementDataRef& element, uint64_t depth,
                             const SlotBlock& slots);
    void fillCommonChildren(const TRItem& item, const std::optional<std::string>& styleURL,
                            KSXMLElementData& element, bool allowID = true);
    void setExtendedData(const std::shared_ptr<TRItem>& item, KSXMLElementData& element);
    void setDescription(KSXMLElementData& element, const TRItem& item);
    std::string descriptionOfItem(const TRItem& item);
    std::string coordinateText(TRCoordinate3D coordinate) const;
    // Each point on its own line, indented; the first point again at the
    // end when closeRing.
    std::string multiPointText(const TRCoordinateList* list, uint32_t from, uint32_t to,
                               uint64_t indentation, bool closeRing) const;
    std::optional<std::string> styleURLOfItem(const TRItem& item);
    TRCoordinateRegion regionInExportType(const TRCoordinateRegionWithType& region) const;
    bool ensureFilesFolder(std::string* folderPath) const;
    const KSQuitFlag* quit() const { return quit_; }

    bool withGUID = false;
    bool withNotes = false;
    bool customPropertiesToDescription = false;
    bool customPropertiesToExtendedData = false;
    bool trackPathWithTime = false;

    // ---- the item kinds (TRKMLExportDAOItems.cpp, TRKMLExportDAOOverlays.cpp)
    void writePlacemark(const std::shared_ptr<TRUserPlacemark>& item);
    void writePolyline(const std::shared_ptr<TRItem>& item, const TRCoordinateList* list,
                       const std::optional<std::string>& styleURL);
    void writeTrackEnds(const std::shared_ptr<TRUserTrackPath>& track, bool start);
    void writePolygon(const std::shared_ptr<TRUserPolygon>& item);
    void writeClosedRing(const std::shared_ptr<TRItem>& item,
                         const std::shared_ptr<TRCoordinateList>& ring);
    void writeTimedTrack(const std::shared_ptr<TRUserTrackPath>& track);
    void writeMultiPolyline(const std::shared_ptr<TRUserMultiPolyline>& item);
    void writeDirectionRoute(const std::shared_ptr<TRUserDirectionRoute>& route);
    void writeImageOverlay(const std::shared_ptr<TRUserImageOverlay>& overlay);
    void writeTextOverlay(const std::shared_ptr<TRUserTextOverlay>& overlay);
    // LatLonBox of the item's region in the export type; rotation in radians.
    void setLatLonBox(const TRItem& item, float rotation, KSXMLElementData& element) const;

    std::shared_ptr<class KSProgressCounter> progressCounter;

private:
    void startFolder(const std::shared_ptr<TRItem>& item);
    // Writes the item by its kind; false when its kind writes nothing.
    bool writeByKind(const std::shared_ptr<TRItem>& item);

    TRKMLExportState& state_;
    KSXMLElementDataRef templateRoot_;
    KSXMLElementDataRef folderSample_;
    mutable std::map<std::string, KSXMLElementDataRef> samples_;
    std::shared_ptr<platform::FileHandle> items_;
    const KSQuitFlag* quit_;
    uint64_t depth_ = 2;
    // Lines of a written multi-line come as sub-items of the walk: they are
    // inside its element already.
    uint64_t skippedDepth_ = 0;
    bool failed_ = false;
    // Side-file text not yet written: one write per buffer, not per element.
    std::string pending_;
};
