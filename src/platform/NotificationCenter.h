#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Value.h"

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender, compared by identity
    Dictionary userInfo;
};

// Named notifications delivered to observers on the posting thread (or on a
// queue the observer chose).
class NotificationCenter {
public:
    using Token = uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every name; a null object every sender. The
    // owner groups observers for removeObserversOfOwner.
    Token addObserver(std::string name, const void* object, Handler handler,
                      const void* owner = nullptr, std::shared_ptr<DispatchQueue> queue = nullptr);
    void removeObserver(Token token);
    void removeObserversOfOwner(const void* owner);

    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr, Dictionary userInfo = {});

private:
    struct Observer {
        Token token;
        std::string name;
        const void* object;
        const void* owner;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<DispatchQueue> queue;
    };

    bool isLive(Token token);

    std::mutex mutex_;
    std::vector<Observer> observers_;
    Token next_ = 1;
};

} // namespace platform
