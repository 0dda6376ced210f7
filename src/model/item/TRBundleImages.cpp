/*
 * Answers image lookups through a replaceable loader guarded by a mutex, or through KSImageNamed
 * when none is set.
 */
#include "model/item/TRBundleImages.h"

#include <mutex>
#include <string>

#include "foundation/image/KSImageNamed.h"

namespace {

std::mutex& loaderMutex() {
    static auto* m = new std::mutex;
    return *m;
}
TRBundleImageLoader& loaderSlot() {
    static auto* loader = new TRBundleImageLoader;
    return *loader;
}

} // namespace

void TRSetBundleImageLoader(TRBundleImageLoader loader) {
    std::lock_guard<std::mutex> lock(loaderMutex());
    loaderSlot() = std::move(loader);
}

std::shared_ptr<KSImage> TRBundleImageNamed(std::string_view name) {
    TRBundleImageLoader loader;
    {
        // Only the copy is made under the lock; the loader runs outside it and may set another
        // loader without deadlock.
        std::lock_guard<std::mutex> lock(loaderMutex());
        loader = loaderSlot();
    }
    return loader ? loader(name) : KSImageNamed(std::string(name));
}
