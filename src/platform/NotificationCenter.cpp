/*
 * Keeps a list of observers and calls those that match a posted notification. The post method
 * copies the matching entries under the mutex and calls the handlers after releasing it, so a
 * handler may itself add, remove or post without a deadlock. An observer added during a post is
 * first considered at the next one.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter(); // lives for the whole process
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          Handler handler, const void* owner,
                                                          std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(mutex_);
    // Tokens count up and are not reused, so isLive cannot mistake a later observer for a removed
    // one.
    Token token = next_++;
    observers_.push_back(Observer{token, std::move(name), object, owner,
                                  std::make_shared<Handler>(std::move(handler)), std::move(queue)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObserversOfOwner(const void* owner) {
    // Null is the owner of observers added without one; without this check they would all be
    // removed.
    if (!owner)
        return;
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const Observer& o) { return o.owner == owner; });
}

bool NotificationCenter::isLive(Token token) {
    std::lock_guard lock(mutex_);
    return std::any_of(observers_.begin(), observers_.end(),
                       [&](const Observer& o) { return o.token == token; });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<Observer> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observers_) {
            if ((o.name.empty() || o.name == notification.name) &&
                (!o.object || o.object == notification.object))
                matching.push_back(o);
        }
    }
    for (const auto& o : matching) {
        // An observer removed by an earlier handler of this post is skipped.
        if (!isLive(o.token) || !*o.handler)
            continue;
        if (o.queue) {
            // The block shares the handler and copies the notification, because the observer's
            // entry and the poster's notification may both be gone when it runs.
            auto handler = o.handler;
            o.queue->async([handler, notification] { (*handler)(notification); });
        } else {
            (*o.handler)(notification);
        }
    }
}

void NotificationCenter::post(const std::string& name, const void* object, Dictionary userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

} // namespace platform
