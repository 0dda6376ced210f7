/*
 * Owns the process-wide image and label caches and routes image requests to the right one by
 * usage. Image entries are stored under id and usage but tagged with the id alone, which lets the
 * removal methods drop every usage of an image at once. The caches are created on first use and
 * not destroyed at exit.
 */
#include "model/image/TRCacheManager.h"

#include "platform/Format.h"

namespace {

inline constexpr uint64_t kIconCacheCapacity = 32;
inline constexpr uint64_t kPreviewCacheCapacity = 6;
inline constexpr uint64_t kTextCacheCapacity = 64;

} // namespace

std::string TRUserImageCacheKey::debugDescription() const {
    return KSFormat("%@[id:%lu, usage:%d]", std::string("TRUserImageCacheKey"), imageID,
                    int(usage));
}

std::string TRTextLabelCacheKey::debugDescription() const {
    return KSFormat("%@[id:%lu, expression:%@]", std::string("TRTextLabelCacheKey"), itemID,
                    expression ? *expression : std::string("(null)"));
}

TRUserImageCache& TRCacheManager::sharedCacheForIcon() {
    static auto* cache = new TRUserImageCache(kIconCacheCapacity);
    return *cache;
}

TRUserImageCache& TRCacheManager::sharedCacheForPreviewCustomMediaProperty() {
    static auto* cache = new TRUserImageCache(kPreviewCacheCapacity);
    return *cache;
}

TRTextLabelCache& TRCacheManager::sharedCacheForTextExpressionOnMap() {
    static auto* cache = new TRTextLabelCache(kTextCacheCapacity);
    return *cache;
}

// Clearing the cache through either name clears it for both.
TRTextLabelCache& TRCacheManager::sharedCacheForTextLabelOnMap() {
    return sharedCacheForTextExpressionOnMap();
}

void TRCacheManager::cleanUpAllCaches() {
    sharedCacheForIcon().removeAllObjects();
    sharedCacheForPreviewCustomMediaProperty().removeAllObjects();
    sharedCacheForTextExpressionOnMap().removeAllObjects();
}

TRUserImageCache& TRCacheManager::cacheForUsage(TRUserImageUsage usage) {
    return usage == TRUserImageUsageMediaProperty ? sharedCacheForPreviewCustomMediaProperty()
                                                  : sharedCacheForIcon();
}

std::shared_ptr<TRUserImage> TRCacheManager::cachedImageOfIDForUsage(uint64_t imageID,
                                                                     TRUserImageUsage usage,
                                                                     const ImageLoader& loader) {
    if (imageID == 0)
        return nullptr;
    // An empty loader leaves the factory empty too, because wrapping it would throw when called.
    // The lambda holds the loader by reference, so it must not be kept beyond this call.
    TRUserImageCache::Factory factory;
    if (loader)
        factory = [&loader](bool) { return loader(); };
    return cacheForUsage(usage).objectForKeyAddIfNotExistWithObjectTag(
        TRUserImageCacheKey::cacheKeyWithIDUsage(imageID, usage), factory, int64_t(imageID));
}

// Works through the tag set in cachedImageOfIDForUsage: entries for id 5 under two icon usages
// both carry tag 5 and go together. Previews of the same id stay, so a changed image needs the
// preview removal as well.
void TRCacheManager::removeAllIconCachesOfImageID(uint64_t imageID) {
    if (imageID != 0)
        sharedCacheForIcon().removeObjectsForTag(int64_t(imageID));
}

void TRCacheManager::removeAllMediaPropertyPreviewCacheOfImageID(uint64_t imageID) {
    if (imageID != 0)
        sharedCacheForPreviewCustomMediaProperty().removeObjectsForTag(int64_t(imageID));
}

void TRCacheManager::removeAllMediaPropertyPreviewCaches() {
    sharedCacheForPreviewCustomMediaProperty().removeAllObjects();
}
