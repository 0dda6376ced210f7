#pragma once

#include <functional>
#include <optional>
#include <string>

// Posted on the main thread after every lookup of the cloud container's
// root, with the shared KSiCloud instance as object and no user info.
inline constexpr const char* KSiCloudRootURLChangeNotification =
    "com.kesora.tervio.icloud.rooturl.change";
// Posted by the platform when the signed-in cloud account changes.
inline constexpr const char* KSUbiquityIdentityDidChangeNotification =
    "NSUbiquityIdentityDidChangeNotification";

// The root URL of the program's cloud document container, looked up once
// per process (off the main thread) and again whenever the cloud account
// changes. Linux has no cloud container: the lookup answers nil unless a
// lookup was set, yet waiting callbacks are still answered and the change
// notification still posted.
class KSiCloud {
public:
    // The root found so far; nil before the first lookup ends and when there
    // is no container.
    static std::optional<std::string> rootURL();
    // Called once the first lookup has ended: later on the main thread when
    // it is still running, else at once on the calling thread. Both run
    // inside the instance's lock: a callback must not wait for another
    // thread that needs KSiCloud. An empty callback is ignored.
    static void getRootURLOnCompletion(std::function<void()> completion);

    // How the container is found (the platform's service). Empty: none.
    static void setContainerLookup(std::function<std::optional<std::string>()> lookup);
    // The object of the change notification.
    static const void* sharedInstance();

private:
    KSiCloud();
    static KSiCloud& shared();
    void handleUbiquityIdentityDidChange();
    void getRootURL();
    void publish(std::optional<std::string> root);
};
