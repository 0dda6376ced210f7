// The desktop's sound output and notification service: a chime played by
// GStreamer into a file, and local notifications sent as GIO notifications
// to a notification server on a private session bus.
#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <gio/gio.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/HostApplication.h"
#include "host/HostSound.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

std::string hsChimePath() {
    return platform::Bundle::main()->pathForResourceOfType("airport_bingbong", "wav").value_or("");
}

// "channels rate seconds" of a WAV file read by python's own reader; empty
// while the file is missing or not a whole WAV yet.
std::string hsWaveShape(const std::string& path) {
    return runPython("import sys, wave\n"
                     "try:\n"
                     "    w = wave.open(sys.stdin.read())\n"
                     "    print(w.getnchannels(), w.getframerate(), "
                     "round(w.getnframes() / w.getframerate(), 2))\n"
                     "except Exception:\n"
                     "    pass\n",
                     path);
}

// A session bus of this test alone: a dbus-daemon it starts and ends.
class HSPrivateBus {
public:
    HSPrivateBus() {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out)
            return;
        char line[512];
        if (fgets(line, sizeof line, out))
            address_ = trimmed(line);
        if (fgets(line, sizeof line, out))
            pid_ = std::atoi(line);
        pclose(out);
        if (!address_.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    // The test program outlives this bus: its end must not end the program
    // (GDBus sends itself SIGTERM when a session bus it holds closes).
    static void outliveSessionBus() {
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
    }
    ~HSPrivateBus() {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }

private:
    static std::string trimmed(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
    std::string address_;
    pid_t pid_ = -1;
};

// A notification server of the test's own on the bus: it keeps the summary
// and body of every notification it is sent.
class HSNotificationServer {
public:
    struct Shown {
        std::string summary;
        std::string body;
    };

    explicit HSNotificationServer(const std::string& address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection_)
            return;
        static const char* xml =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/></method>"
            "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {hsServerCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
    }
    ~HSNotificationServer() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        if (info_)
            g_dbus_node_info_unref(info_);
    }
    // Takes the server's name on the bus; answers whether it owns it now.
    bool takeName() {
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;
    }
    std::vector<Shown> shown;

private:
    static void hsServerCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<HSNotificationServer*>(data);
        std::string name(method);
        if (name == "Notify") {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            self->shown.push_back({summary ? summary : "", body ? body : ""});
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u)", guint32(self->shown.size())));
        } else if (name == "GetCapabilities") {
            const gchar* none[] = {nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", none));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "test", "tervio", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
};

// The first start of the program as a later start sees it: the name on the
// bus and the action group a registering GApplication asks for, served on a
// thread of its own so this thread may wait for the answers.
class HSFirstStart {
public:
    HSFirstStart(const std::string& address, const std::string& applicationID) {
        std::promise<bool> ready;
        std::future<bool> owned = ready.get_future();
        thread_ = std::thread([this, address, applicationID, ready = std::move(ready)]() mutable {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            context_ = context;
            loop_ = g_main_loop_new(context, FALSE);
            bool owns = serve(address, applicationID);
            ready.set_value(owns);
            if (owns)
                g_main_loop_run(loop_);
            if (connection_) {
                g_dbus_connection_close_sync(connection_, nullptr, nullptr);
                g_object_unref(connection_);
            }
            if (info_)
                g_dbus_node_info_unref(info_);
            g_main_loop_unref(loop_);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        owns_ = owned.get();
    }
    ~HSFirstStart() {
        // Queued on the loop's own context: a quit before it runs is not lost.
        if (owns_)
            g_main_context_invoke(
                context_,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return gboolean(G_SOURCE_REMOVE);
                },
                loop_);
        thread_.join();
    }
    bool owns() const { return owns_; }

private:
    bool serve(const std::string& address, const std::string& applicationID) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection_)
            return false;
        info_ = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.gtk.Actions'><method name='DescribeAll'>"
            "<arg type='a{s(bgav)}' direction='out'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {hsFirstStartCall, nullptr, nullptr, {}};
        std::string path = "/" + applicationID;
        for (char& c : path)
            if (c == '.')
                c = '/';
        g_dbus_connection_register_object(connection_, path.c_str(), info_->interfaces[0],
                                          &vtable, nullptr, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", applicationID.c_str(), 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result == 1;
    }
    static void hsFirstStartCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant*, GDBusMethodInvocation* invocation,
                                 gpointer) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@a{s(bgav)})",
                                      g_variant_new_array(G_VARIANT_TYPE("{s(bgav)}"), nullptr, 0)));
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    bool owns_ = false;
};

platform::NotificationAuthorizationStatus hsStatus(platform::UserNotificationPresenter& p) {
    return p.authorizationStatus();
}

} // namespace

// Notifications are allowed only while the program is registered on the
// bus and a server owns the notification name there; a shown request
// reaches that server with its title and body, and its chime plays.
TEST(HostNotifications, AllowedWhileAServerRunsAndShownThereWithTheChime) {
    HSPrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
    auto presenter = platform::host::makeNotificationPresenter();
    auto player = std::make_shared<platform::RecordingSoundPlayer>();
    platform::SoundPlayer::setShared(player);

    EXPECT_EQ(hsStatus(*presenter), platform::NotificationAuthorizationStatus::Denied)
        << "not registered";
    ASSERT_EQ(platform::host::registerOnSessionBus("com.halvek.tervio.SoundTest"),
              platform::host::SessionRole::Primary);
    HSPrivateBus::outliveSessionBus();
    EXPECT_EQ(hsStatus(*presenter), platform::NotificationAuthorizationStatus::Denied)
        << "no server";

    HSNotificationServer server(bus.address());
    ASSERT_TRUE(server.takeName());
    EXPECT_EQ(hsStatus(*presenter), platform::NotificationAuthorizationStatus::Authorized);

    platform::NotificationRequest request;
    request.identifier = "com.halvek.tervio.arrival.notification";
    request.title = "Arrival Reminder";
    request.body = "150 meters to go to Harbour";
    request.soundName = "airport_bingbong.wav";
    KSError error;
    ASSERT_TRUE(presenter->presentNotificationRequest(request, &error)) << error.description();
    EXPECT_TRUE(platform::host::runHostLoopUntil([&] { return !server.shown.empty(); }, 10));
    ASSERT_EQ(server.shown.size(), 1u);
    EXPECT_EQ(server.shown[0].summary, "Arrival Reminder");
    EXPECT_EQ(server.shown[0].body, "150 meters to go to Harbour");
    EXPECT_EQ(player->playedPaths(), std::vector<std::string>{hsChimePath()});
    platform::SoundPlayer::setShared(nullptr);
}

// A later start that left the program's name to the first cannot send
// notifications: it is not allowed them, so a reminder chimes and speaks
// instead of relying on a notification that never shows.
TEST(HostNotificationsLaterStart, NotAllowedWhileAnotherStartOwnsTheName) {
    HSPrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
    HSNotificationServer server(bus.address());
    ASSERT_TRUE(server.takeName());
    // The first start: another connection owns the program's name.
    HSFirstStart first(bus.address(), "com.halvek.tervio.LaterStartTest");
    ASSERT_TRUE(first.owns());

    const platform::host::SessionRole role =
        platform::host::registerOnSessionBus("com.halvek.tervio.LaterStartTest");
    HSPrivateBus::outliveSessionBus();
    if (role != platform::host::SessionRole::Remote)
        GTEST_SKIP() << "this process registered before; the suite needs a process of its own ";
    auto presenter = platform::host::makeNotificationPresenter();
    EXPECT_EQ(hsStatus(*presenter), platform::NotificationAuthorizationStatus::Denied);
    platform::NotificationRequest request;
    request.identifier = "com.halvek.tervio.arrival.notification";
    request.title = "Arrival Reminder";
    KSError error;
    EXPECT_FALSE(presenter->presentNotificationRequest(request, &error));
}

// The chime made by scripts/make-reminder-sound plays through GStreamer
// whole: written by a WAV file sink it is the same length and shape.
TEST(HostSound, TheChimePlaysWholeThroughGStreamer) {
    std::string chime = hsChimePath();
    ASSERT_FALSE(chime.empty());
    std::string out = testHome() + "/played.wav";
    auto player = platform::host::makeSoundPlayer("wavenc ! filesink location=" + out);
    if (!player)
        GTEST_SKIP() << "built without GStreamer";
    std::string expected = hsWaveShape(chime);
    ASSERT_FALSE(expected.empty());
    KSError error;
    ASSERT_TRUE(player->playSoundFileAtPath(chime, &error)) << error.description();
    std::string shape;
    platform::host::runHostLoopUntil(
        [&] {
            shape = hsWaveShape(out);
            return shape == expected;
        },
        20);
    EXPECT_EQ(shape, expected);

    EXPECT_FALSE(player->playSoundFileAtPath(testHome() + "/none.wav", &error));
}

// A sink that cannot open its file fails the start at once, while the
// pipeline also reports the error on its bus: it is torn down only once.
TEST(HostSound, AnOutputThatDoesNotStartIsReportedAndTornDownOnce) {
    std::string chime = hsChimePath();
    ASSERT_FALSE(chime.empty());
    auto player = platform::host::makeSoundPlayer("wavenc ! filesink location=" + testHome() +
                                                  "/missing/played.wav");
    if (!player)
        GTEST_SKIP() << "built without GStreamer";
    // A second teardown touches a freed pipeline, which GStreamer reports.
    static int criticals = 0;
    criticals = 0;
    const guint handler = g_log_set_handler(
        "GStreamer", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; }, nullptr);
    KSError error;
    EXPECT_FALSE(player->playSoundFileAtPath(chime, &error));
    // Whatever the bus handed to the main queue runs before this.
    bool drained = false;
    platform::DispatchQueue::main()->async([&drained] { drained = true; });
    EXPECT_TRUE(platform::host::runHostLoopUntil([&drained] { return drained; }, 10));
    g_log_remove_handler("GStreamer", handler);
    EXPECT_EQ(criticals, 0);
}
#endif
