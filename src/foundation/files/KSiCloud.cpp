/*
 * Keeps the root of the cloud container and tells callers when it is known or looked up again.
 * First use creates the shared instance, whose constructor observes account changes and starts a
 * lookup. The result travels from a global queue to the main queue, where publish stores it, runs
 * the waiting callbacks and posts the notification.
 */
#include "foundation/files/KSiCloud.h"

#include <mutex>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

namespace {

struct State {
    // Recursive because callbacks run while it is held and may call rootURL or
    // getRootURLOnCompletion on the same thread.
    std::recursive_mutex lock;
    std::optional<std::string> rootURL;
    // Present until the first lookup ends.
    std::optional<std::vector<std::function<void()>>> completionBlocks =
        std::vector<std::function<void()>>();
    std::mutex lookupMutex;
    std::function<std::optional<std::string>()> lookup;
};

State& state() {
    static auto* s = new State();
    return *s;
}

} // namespace

KSiCloud& KSiCloud::shared() {
    static auto* instance = new KSiCloud();
    return *instance;
}

const void* KSiCloud::sharedInstance() {
    return &shared();
}

KSiCloud::KSiCloud() {
    platform::NotificationCenter::defaultCenter().addObserver(
        KSUbiquityIdentityDidChangeNotification, nullptr,
        [this](const platform::Notification&) { handleUbiquityIdentityDidChange(); }, this);
    getRootURL();
}

void KSiCloud::setContainerLookup(std::function<std::optional<std::string>()> lookup) {
    // Does not create the instance, so a lookup set before the class is first used already serves
    // the first search.
    std::lock_guard guard(state().lookupMutex);
    state().lookup = std::move(lookup);
}

std::optional<std::string> KSiCloud::rootURL() {
    shared();
    std::lock_guard guard(state().lock);
    return state().rootURL;
}

void KSiCloud::getRootURLOnCompletion(std::function<void()> completion) {
    if (!completion)
        return;
    shared();
    std::lock_guard guard(state().lock);
    if (state().completionBlocks)
        state().completionBlocks->push_back(std::move(completion));
    else
        completion();
}

void KSiCloud::handleUbiquityIdentityDidChange() {
    getRootURL();
}

void KSiCloud::getRootURL() {
    // Asking for the container can take long: never on the main thread.
    platform::DispatchQueue::global()->async([this] {
        std::function<std::optional<std::string>()> lookup;
        {
            // Copied out, so that the slow call runs without holding the mutex.
            std::lock_guard guard(state().lookupMutex);
            lookup = state().lookup;
        }
        std::optional<std::string> root = lookup ? lookup() : std::nullopt;
        platform::DispatchQueue::main()->async([this, root] { publish(root); });
    });
}

void KSiCloud::publish(std::optional<std::string> root) {
    {
        std::lock_guard guard(state().lock);
        state().rootURL = std::move(root);
        if (state().completionBlocks) {
            auto waiting = std::move(*state().completionBlocks);
            // Cleared before the blocks run: a callback registered from inside a block then runs
            // at once instead of joining a list that is not walked again.
            state().completionBlocks.reset();
            for (const auto& block : waiting)
                block();
        }
    }
    platform::NotificationCenter::defaultCenter().post(KSiCloudRootURLChangeNotification, this);
}
