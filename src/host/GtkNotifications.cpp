// Local notifications on the desktop: GIO notifications sent by the
// application the program registered on the session bus, shown by whichever
// notification server owns "org.freedesktop.Notifications" there.
#include <gio/gio.h>

#include <filesystem>

#include "foundation/log/KSFileLog.h"
#include "host/GtkHostInternal.h"
#include "host/HostSound.h"
#include "platform/Bundle.h"

namespace platform::host {

namespace {

constexpr const char* kNotificationServerName = "org.freedesktop.Notifications";

void notificationError(KSError* error, int64_t code, const std::string& text) {
    KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                          std::string(KSErrorDefaultDomain), code, text, std::nullopt));
}

// Whether a server answers on the application's bus; a blocking round trip.
bool notificationServerIsRunning(GApplication* application) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus)
        return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kNotificationServerName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        KSLogError("Cannot ask the session bus for a notification server: %@",
                   std::string(error ? error->message : "unknown"));
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// "name.ext" of the main bundle; empty when it has no such file.
std::string notificationSoundPath(const std::string& soundName) {
    std::filesystem::path name(soundName);
    std::string type = name.extension().string();
    if (!type.empty())
        type.erase(0, 1);
    auto path = Bundle::main()->pathForResourceOfType(name.stem().string(), type);
    return path.value_or("");
}

class GioNotificationPresenter : public UserNotificationPresenter {
public:
    // Only what it can show: a later start that left the name to the first
    // cannot send notifications, and its reminders then chime and speak.
    NotificationAuthorizationStatus authorizationStatus() override {
        GApplication* application = sessionBusApplication();
        bool shows = application && !g_application_get_is_remote(application) &&
                     notificationServerIsRunning(application);
        return shows ? NotificationAuthorizationStatus::Authorized
                     : NotificationAuthorizationStatus::Denied;
    }

    bool presentNotificationRequest(const NotificationRequest& request, KSError* error) override {
        GApplication* application = sessionBusApplication();
        if (!application || g_application_get_is_remote(application)) {
            notificationError(error, 1, "The program is not registered on the session bus");
            return false;
        }
        GNotification* notification = g_notification_new(request.title.c_str());
        g_notification_set_body(notification, request.body.c_str());
        g_application_send_notification(application, request.identifier.c_str(), notification);
        g_object_unref(notification);
        if (!request.soundName.empty()) {
            std::string path = notificationSoundPath(request.soundName);
            KSError soundError;
            if (path.empty())
                KSLogError("No notification sound %@ in the bundle", request.soundName);
            else if (!SoundPlayer::shared()->playSoundFileAtPath(path, &soundError))
                KSLogError("Cannot play %@: %@", path, soundError.localizedDescription());
        }
        return true;
    }
};

} // namespace

std::shared_ptr<UserNotificationPresenter> makeNotificationPresenter() {
    return std::make_shared<GioNotificationPresenter>();
}

void installSoundAndNotifications() {
    if (auto player = makeSoundPlayer())
        SoundPlayer::setShared(player);
    UserNotificationCenter::current().setPresenter(makeNotificationPresenter());
}

} // namespace platform::host
