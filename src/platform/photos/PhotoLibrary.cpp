/*
 * Holds the process-wide library and media prober behind their own locks, together with the parts
 * of a photo library that do not depend on where photos are stored. A change goes from
 * notifyChangeObservers to a serial queue, and from there to the observers still registered.
 * Registration creates that queue and tells the subclass when watching begins. Change requests are
 * gathered here and applied by the subclass.
 */
#include "platform/photos/PhotoLibrary.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <mutex>
#include <unordered_map>

#include "platform/photos/FolderPhotoLibrary.h"

namespace platform::photos {

namespace {

std::mutex& sharedLock() {
    // Never freed, like the other statics here, so a thread still running at exit does not meet a
    // destroyed mutex.
    static auto* m = new std::mutex;
    return *m;
}

std::shared_ptr<PhotoLibrary>& sharedSlot() {
    static auto* library = new std::shared_ptr<PhotoLibrary>;
    return *library;
}

std::mutex& proberLock() {
    static auto* m = new std::mutex;
    return *m;
}

MediaProber& proberSlot() {
    static auto* prober = new MediaProber;
    return *prober;
}

} // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared() {
    std::lock_guard guard(sharedLock());
    auto& slot = sharedSlot();
    // Made under the lock, so callers racing for the first use share one object. Its constructor
    // must not call shared(), which would lock the same mutex again.
    if (!slot)
        slot = std::make_shared<FolderPhotoLibrary>();
    return slot;
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library) {
    std::lock_guard guard(sharedLock());
    sharedSlot() = std::move(library);
}

void PhotoLibrary::registerChangeObserver(
    const std::shared_ptr<PhotoLibraryChangeObserver>& observer) {
    if (!observer)
        return;
    bool first = false;
    {
        std::lock_guard guard(observersLock_);
        // One that died without leaving is gone: its address may now be
        // the new observer's, and it must not keep the library watched.
        std::erase_if(observers_, [](const auto& entry) { return entry.second.expired(); });
        for (const auto& entry : observers_)
            if (entry.first == observer.get())
                return;
        // Read after the purge and before the insert: if the sole entry had expired, the hook gets
        // true again with no false in between.
        first = observers_.empty();
        observers_.emplace_back(observer.get(), observer);
        // Made under the same lock as the first insert and then kept, so a list with entries
        // implies a queue; notifyChangeObservers relies on that.
        if (!observerQueue_)
            observerQueue_ = DispatchQueue::createSerial("com.kesora.photos.observers");
    }
    if (first)
        changeObservingDidChange(true);
}

void PhotoLibrary::unregisterChangeObserver(const PhotoLibraryChangeObserver* observer) {
    bool last = false;
    {
        std::lock_guard guard(observersLock_);
        const size_t before = observers_.size();
        std::erase_if(observers_,
                      [observer](const auto& entry) { return entry.first == observer; });
        // Needs an entry to have been there before, so a repeated unregister does not tell the
        // hook again.
        last = before != 0 && observers_.empty();
    }
    if (last)
        changeObservingDidChange(false);
}

bool PhotoLibrary::hasChangeObservers() const {
    std::lock_guard guard(observersLock_);
    return std::any_of(observers_.begin(), observers_.end(),
                       [](const auto& entry) { return !entry.second.expired(); });
}

void PhotoLibrary::notifyChangeObservers() {
    std::shared_ptr<DispatchQueue> queue;
    {
        std::lock_guard guard(observersLock_);
        if (observers_.empty())
            return;
        queue = observerQueue_;
    }
    // A queued notice does not prolong the library's life; if the library is gone when the block
    // runs, nobody is told.
    std::weak_ptr<PhotoLibrary> weak = weak_from_this();
    queue->async([weak] {
        auto library = weak.lock();
        if (!library)
            return;
        std::vector<
            std::pair<const PhotoLibraryChangeObserver*, std::weak_ptr<PhotoLibraryChangeObserver>>>
            observers;
        {
            std::lock_guard guard(library->observersLock_);
            // Observers are called from a copy with the lock released, because one may unregister
            // inside the callback and the mutex is not recursive.
            observers = library->observers_;
        }
        for (const auto& [key, weakObserver] : observers) {
            // One that left since the copy is not told.
            {
                std::lock_guard guard(library->observersLock_);
                if (std::none_of(library->observers_.begin(), library->observers_.end(),
                                 [key = key](const auto& entry) { return entry.first == key; }))
                    continue;
            }
            if (auto observer = weakObserver.lock())
                observer->photoLibraryDidChange(*library);
        }
    });
}

bool PhotoLibrary::performChangesAndWait(const std::function<void(ChangeRequests&)>& changes,
                                         KSError* error) {
    // Shared with the completion, which may run on this thread or another. It must be called
    // exactly once: without a call get() waits forever, and a second set_value throws.
    auto done = std::make_shared<std::promise<std::pair<bool, KSError>>>();
    auto result = done->get_future();
    performChanges(changes, [done](bool success, const KSError& e) {
        done->set_value({success, e});
    });
    auto [success, e] = result.get();
    if (!success)
        KSSetError(error, e);
    return success;
}

AssetCreationRequest& ChangeRequests::add(const std::string& fileURL, AssetMediaType type) {
    auto request = std::make_shared<AssetCreationRequest>();
    request->sourceURL = fileURL;
    request->mediaType = type;
    // Each request is its own heap object, so the returned reference stays valid when later
    // requests make the vector grow.
    requests_.push_back(request);
    return *request;
}

AssetCreationRequest&
ChangeRequests::creationRequestForAssetFromImageAtFileURL(const std::string& fileURL) {
    return add(fileURL, AssetMediaTypeImage);
}

AssetCreationRequest&
ChangeRequests::creationRequestForAssetFromVideoAtFileURL(const std::string& fileURL) {
    return add(fileURL, AssetMediaTypeVideo);
}

void setMediaProber(MediaProber prober) {
    std::lock_guard guard(proberLock());
    proberSlot() = std::move(prober);
}

MediaProber mediaProber() {
    std::lock_guard guard(proberLock());
    // A copy, so the caller runs the probes without the lock. Until a prober is installed both
    // functions are empty and must be tested before a call.
    return proberSlot();
}

std::string uniformTypeIdentifierOfExtension(const std::string& extension) {
    static const auto* table = new std::unordered_map<std::string, std::string>{
        {"jpg", "public.jpeg"},
        {"jpeg", "public.jpeg"},
        {"png", "public.png"},
        {"heic", "public.heic"},
        {"gif", "com.compuserve.gif"},
        {"tif", "public.tiff"},
        {"tiff", "public.tiff"},
        {"bmp", "com.microsoft.bmp"},
        {"mov", "com.apple.quicktime-movie"},
        {"mp4", "public.mpeg-4"},
        {"m4v", "public.mpeg-4"},
        {"avi", "public.avi"},
        {"3gp", "public.3gpp"},
        {"mpg", "public.mpeg"},
    };
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Keys carry no dot: "JPG" is lowered to "jpg" and gives public.jpeg, while ".jpg" is not
    // found and gives public.data.
    auto it = table->find(lower);
    return it == table->end() ? "public.data" : it->second;
}

} // namespace platform::photos
