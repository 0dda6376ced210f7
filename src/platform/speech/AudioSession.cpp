/*
 * Stores the audio category, its options and the active flag in one process-wide object, with a
 * mutex around each access. The setters never write their error argument, and activation options
 * are not kept.
 */
#include "platform/speech/AudioSession.h"

namespace platform {

AudioSession& AudioSession::sharedInstance() {
    static auto* session = new AudioSession();
    return *session;
}

bool AudioSession::setCategoryWithOptions(AudioSessionCategory category, uint64_t options,
                                          KSError* /*error*/) {
    // Category and options change under one lock, so concurrent setters cannot leave a mixed pair.
    std::lock_guard lock(mutex_);
    category_ = category;
    categoryOptions_ = options;
    return true;
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

uint64_t AudioSession::categoryOptions() const {
    std::lock_guard lock(mutex_);
    return categoryOptions_;
}

bool AudioSession::setActiveWithOptions(bool active, uint64_t /*options*/, KSError* /*error*/) {
    std::lock_guard lock(mutex_);
    active_ = active;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

} // namespace platform
