#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/collections/KSFastCache.h"
#include "model/item/TRUserImage.h"

// The key of a cached icon: an image id and the usage it was sized for.
// Keys compare by both fields; the caches need no hash.
struct TRUserImageCacheKey {
    uint64_t imageID = 0;
    TRUserImageUsage usage = 0;

    static TRUserImageCacheKey cacheKeyWithIDUsage(uint64_t imageID, TRUserImageUsage usage) {
        return TRUserImageCacheKey{imageID, usage};
    }
    bool operator==(const TRUserImageCacheKey& other) const = default;
    // "TRUserImageCacheKey[id:%lu, usage:%d]"
    std::string debugDescription() const;
};

// The key of a cached label text: the item and the expression it was
// evaluated with (nothing: the item's own label), so that one item shown
// with two expressions keeps two texts.
struct TRTextLabelCacheKey {
    uint64_t itemID = 0;
    std::optional<std::string> expression;

    bool operator==(const TRTextLabelCacheKey& other) const = default;
    // "TRTextLabelCacheKey[id:%lu, expression:%@]"
    std::string debugDescription() const;
};

namespace ks_detail {
// Removing the integer keys of an item id drops every text of that item,
// whatever its expression.
template <> inline bool cacheKeyIsIndex(const TRTextLabelCacheKey& key, uint64_t index) {
    return key.itemID == index;
}
} // namespace ks_detail

// Icons and media-property previews, keyed by (id, usage), tagged by id.
using TRUserImageCache = KSFastCache<TRUserImage, TRUserImageCacheKey>;
// Evaluated on-map label texts, keyed by item id and expression, tagged by
// feature-class id.
using TRTextLabelCache = KSFastCache<std::string, TRTextLabelCacheKey>;

// The process-wide caches shared by the map and the screens: decoded icons
// (32), previews of custom media properties (6) and on-map label texts (64).
// Made on first use and kept for the whole run; a memory warning empties
// them. Each cache locks itself; nothing here adds a lock.
class TRCacheManager {
public:
    TRCacheManager() = delete;

    static TRUserImageCache& sharedCacheForIcon();
    static TRUserImageCache& sharedCacheForPreviewCustomMediaProperty();
    static TRTextLabelCache& sharedCacheForTextExpressionOnMap();
    // The very same object as the text-expression cache.
    static TRTextLabelCache& sharedCacheForTextLabelOnMap();

    // Empties all three caches (on a memory warning).
    static void cleanUpAllCaches();

    // ---- Icon records by image id and usage (for TRUserImage) ----

    // Usage 6 (media-property previews) has the preview cache, every other
    // usage the icon cache.
    static TRUserImageCache& cacheForUsage(TRUserImageUsage usage);
    // The cached record of (id, usage), else the loader's, which is kept
    // when there is one (tag: the id). Id 0 answers nil and touches no
    // cache. The caller holds whatever lock the loader needs.
    using ImageLoader = std::function<std::shared_ptr<TRUserImage>()>;
    static std::shared_ptr<TRUserImage>
    cachedImageOfIDForUsage(uint64_t imageID, TRUserImageUsage usage, const ImageLoader& loader);
    // Drop every cached icon, or preview, of an id; id 0 is ignored.
    static void removeAllIconCachesOfImageID(uint64_t imageID);
    static void removeAllMediaPropertyPreviewCacheOfImageID(uint64_t imageID);
    static void removeAllMediaPropertyPreviewCaches();
};
