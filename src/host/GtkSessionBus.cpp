// The program's name on the desktop's session bus: its owner may show
// desktop notifications, and open requests sent to it (files by path, links
// as they are, the sending program's id as the request's hint) reach the
// application delegate. Later starts on the same home hand their files and
// links over through the home's own socket, not through the bus, which
// many desktops lack and which knows nothing of homes.
#include <gio/gio.h>

#include <thread>

#include "foundation/log/KSFileLog.h"
#include "host/GtkHostInternal.h"
#include "host/HostApplication.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/Application.h"

namespace platform::host {

namespace {

GApplication* gSessionApplication = nullptr;

std::optional<std::string> sessionBusHint(const gchar* hint) {
    if (!hint || !*hint)
        return std::nullopt;
    return std::string(hint);
}

void sessionBusOpen(GApplication* application, GFile** files, gint count, const gchar* hint,
                    gpointer data) {
    (void)application;
    (void)data;
    std::optional<std::string> sourceApplication = sessionBusHint(hint);
    for (gint i = 0; i < count; ++i) {
        // One at a time and in order, as the sender named them.
        if (g_file_has_uri_scheme(files[i], "file")) {
            gchar* path = g_file_get_path(files[i]);
            if (path)
                openFiles({path}, sourceApplication);
            g_free(path);
            continue;
        }
        gchar* uri = g_file_get_uri(files[i]);
        if (uri)
            openLinks({uri}, sourceApplication);
        g_free(uri);
    }
}

} // namespace

GApplication* sessionBusApplication() {
    return gSessionApplication;
}

size_t openLinks(const std::vector<std::string>& links,
                 const std::optional<std::string>& sourceApplication) {
    Dictionary options;
    if (sourceApplication)
        options[Application::openURLOptionsSourceApplicationKey] = Value(*sourceApplication);
    size_t taken = 0;
    for (const std::string& link : links) {
        KSLog("Opening %@", link);
        if (Application::shared().openURLFromOutside(link, options))
            ++taken;
    }
    return taken;
}

SessionRole registerOnSessionBus(const std::string& applicationID) {
    if (gSessionApplication)
        return g_application_get_is_remote(gSessionApplication) ? SessionRole::Remote
                                                                : SessionRole::Primary;
    if (!g_application_id_is_valid(applicationID.c_str()))
        return SessionRole::Alone;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return SessionRole::Alone;
    g_object_unref(bus);
    GApplication* application =
        g_application_new(applicationID.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(application, "open", G_CALLBACK(sessionBusOpen), nullptr);
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        KSLogError("Cannot register on the session bus: %@",
                   std::string(error ? error->message : "unknown"));
        g_clear_error(&error);
        g_object_unref(application);
        return SessionRole::Alone;
    }
    gSessionApplication = application; // lives for the whole process
    return g_application_get_is_remote(application) ? SessionRole::Remote : SessionRole::Primary;
}

void registerOnSessionBusSoon(const std::string& applicationID) {
    // Held by the thread until the main queue has registered: the
    // registration then finds the connection made.
    std::thread([applicationID] {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            return;
        DispatchQueue::main()->async([applicationID, bus] {
            registerOnSessionBus(applicationID);
            g_object_unref(bus);
        });
    }).detach();
}

} // namespace platform::host
