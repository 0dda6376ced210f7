#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "map/tiled/TRMapTiledMap.h"

// A picture laid over the map: an image file stretched over the recorded
// latitude/longitude rectangle and turned around its centre. The user
// places it with nine handles: four corners, four edge midpoints and the
// centre.
class TRMapImageOverlay : public TRMapTiledMap, public TRControlEditableItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // Files larger than this keep their cut tiles for ever.
    static constexpr uint64_t kLargeImageFileSize = 20971520;

    TRMapImageOverlay();
    // None when the path is empty or nothing exists there.
    static std::shared_ptr<TRMapImageOverlay> initWithImageFilePath(const std::optional<std::string>& path);
    // Fills an instance of a subclass; NO when nothing exists at the path.
    bool loadFromImageFilePath(const std::optional<std::string>& path);

    std::shared_ptr<TRTiledMapDAO> newTiledDAO() const override;
    uint64_t fileSize() const override;
    int32_t tileZoomForStandardZoom(int32_t standardZoom) const override { return standardZoom; }
    int32_t standardZoomForTileZoom(int32_t tileZoom) const override { return tileZoom; }
    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::string formatedSimpleDescription() const override;

    std::optional<std::string> filePath() const;
    // A new path drops the tile store.
    void setFilePath(std::optional<std::string> path);
    int32_t validDuration() const override { return validDuration_.load(); }
    void setValidDuration(int32_t seconds) { validDuration_.store(seconds); }
    float rotation() const { return rotation_.load(); }
    // A new value drops the cached rect and marks the extent changed.
    void setRotation(float radians);

    // The base rect, grown to hold it turned by the rotation; cached per
    // projection.
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;
    // The rect the picture is placed into before it is turned.
    TRMapRect boundingMapRectWithoutRotation() const;
    void setRecordBoundingRegionWithType(const TRCoordinateRegion& region,
                                         TRCoordinateType type) override;
    using TRMapOverlay::setRecordBoundingRegionWithType;

    // ---- Editing with handles ----

    bool supportEditing() const override { return true; }
    bool supportMovePointInEditing() const override { return true; }
    bool isEditing() const override { return editing_.load(); }
    void setEditing(bool editing) override { editing_.store(editing); }
    TRControlPointArray initialControlPointsForReadOnly(bool readOnly) override;
    bool editWithControlPointAtZoomScaleInArrayCompletion(
        const std::shared_ptr<TRMapControlPoint>& point, double zoomScale,
        const TRControlPointArray& points, const TRControlEditCompletion& completion) override;

    std::string debugDescription() const override;

private:
    std::optional<std::string> filePath_;
    std::atomic<int32_t> validDuration_{0};
    std::atomic<float> rotation_{0};
    std::atomic<bool> editing_{false};
    mutable std::mutex rectMutex_;
    mutable TRMapRect rotatedRect_ = TRMapRectNull;
    mutable TRMapProjectionID rotatedProjection_ = TRMapProjectionIDUndefined;
};

// The stored image overlay: adds the show-on-map flag.
class TRUserImageOverlay : public TRMapImageOverlay,
                           public TRUserItem,
                           public TRShowOnMapSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    static std::shared_ptr<TRUserImageOverlay> initWithImageFilePath(const std::optional<std::string>& path);
    bool isShowOnMap() const override { return showOnMap_.load(); }
    void setShowOnMap(bool show) override { showOnMap_.store(show); }

private:
    std::atomic<bool> showOnMap_{false};
};
