#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <span>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "model/item/TRItemProtocols.h"
#include "platform/graphics/GraphicsTypes.h"

class TRMapItem;

// Pieces the region-based shapes (rectangle, ellipse) and the circle share:
// the read lock around path building, handle making, and the rect an edit
// redraws.

// The read/write lock of a shape that render threads draw while the main
// thread changes it. Readers may nest (a renderer's read lock around the
// shape's own one); writers do not.
class TRShapeRWLock {
public:
    TRShapeRWLock() { pthread_rwlock_init(&lock_, nullptr); }
    ~TRShapeRWLock() { pthread_rwlock_destroy(&lock_); }
    TRShapeRWLock(const TRShapeRWLock&) = delete;
    TRShapeRWLock& operator=(const TRShapeRWLock&) = delete;
    void lockForReading() const { pthread_rwlock_rdlock(&lock_); }
    void lockForWriting() const { pthread_rwlock_wrlock(&lock_); }
    void unlock() const { pthread_rwlock_unlock(&lock_); }

private:
    mutable pthread_rwlock_t lock_;
};

// Holds an overlay's read lock for a scope.
class TRShapeReadLock {
public:
    explicit TRShapeReadLock(const TRSafeAccessObject& object) : object_(object) {
        object_.lockForReading();
    }
    ~TRShapeReadLock() { object_.unlock(); }
    TRShapeReadLock(const TRShapeReadLock&) = delete;
    TRShapeReadLock& operator=(const TRShapeReadLock&) = delete;

private:
    const TRSafeAccessObject& object_;
};

// Holds an overlay's write lock for a scope.
class TRShapeWriteLock {
public:
    explicit TRShapeWriteLock(TRSafeAccessObject& object) : object_(object) {
        object_.lockForWriting();
    }
    ~TRShapeWriteLock() { object_.unlock(); }
    TRShapeWriteLock(const TRShapeWriteLock&) = delete;
    TRShapeWriteLock& operator=(const TRShapeWriteLock&) = delete;

private:
    TRSafeAccessObject& object_;
};

// The region id of a shape stored as a region: computed from the two
// corners on first use and kept once the region is well-formed (a shape
// without its region yet has no region to keep). Render threads read it.
class TRShapeCornerRegionID {
public:
    uint32_t regionIDOfRegion(const TRCoordinateRegionWithType& region) const;

private:
    // 0 until computed.
    mutable std::atomic<uint8_t> id_{0};
};

// The item as a shared map item for handles and sub-items to point at;
// null when it is not owned by a shared pointer.
std::shared_ptr<TRMapItem> TRShapeSharedSelf(const TRMapItem& item);

// The localized text of a key of the main table.
std::string TRShapeLocalizedString(const char* key);

// A move handle on the coordinate (operation 0 when read-only) titled by
// the localized key, aimed at the item.
std::shared_ptr<TRMapControlPoint> TRShapeMakeMoveHandle(TRLocationCoordinate coordinate,
                                                         TRCoordinateType type, bool readOnly,
                                                         const char* titleKey,
                                                         const std::shared_ptr<TRMapItem>& target);

// Move handles at the positions, each titled by the localized key of the
// same index, all aimed at the item.
TRControlPointArray TRShapeMakeMoveHandles(std::span<const TRLocationCoordinate> positions,
                                           std::span<const char* const> titleKeys,
                                           TRCoordinateType type, bool readOnly,
                                           const std::shared_ptr<TRMapItem>& target);

// Whether the editor passed the shape's count of handles, none of them null.
bool TRShapeHasHandles(const TRControlPointArray& points, size_t count);

// The handle's coordinate in the wanted type.
TRLocationCoordinate TRShapeHandleCoordinateOfType(const TRMapControlPoint& handle,
                                                   TRCoordinateType type);

// The rect grown on every side by max(line width, 3) screen points at the
// standard zoom scale: what an edit of a shape redraws.
TRMapRect TRShapeEditRedrawRect(const TRMapRect& rect, double lineWidth, double zoomScale);

// The region id of a region from its two corners: their common id, or 100
// when the south-west and the north-east corner lie in different regions.
uint8_t TRShapeRegionIDOfCorners(TRCoordinateType type, const TRCoordinateRegion& region);

// The region moved so that its centre is the new centre (converted first
// when the types differ), its spans kept.
TRCoordinateRegionWithType TRShapeRegionMovedToCenter(const TRCoordinateRegionWithType& region,
                                                      const TRCoordinate3D& centre);

// Rects as the plane geometry's rect, for converting points between them.
KSGRect TRShapeKSGRect(const TRMapRect& rect);
KSGRect TRShapeKSGRect(const platform::Rect& rect);
