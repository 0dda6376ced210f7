/*
 * Checks which links the application hands to other programs, using a fake desktop set up under
 * the test home. A shell script registered as a link handler appends what it receives to a record
 * file. The test then asks the application about each link, opens it, and compares that file with
 * the text expected so far. The environment must be changed before the host services are
 * installed.
 */
#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/HostApplication.h"
#include "host/window/HostSession.h"
#include "platform/Dispatch.h"
#include "support/TestHome.h"
#include "ui/Application.h"

using namespace tervio::test;

namespace {

// Navigation programs installed for this process alone: a recorder takes
// "geo:", "waze:" and "ftp:" links; nothing takes "baidumap:".
std::string handOffInstallRecorder() {
    std::string base = testHome() + "/handoff-desktop";
    std::string record = base + "/opened";
    // The script writes its argument count, then each argument on its own line, so a link split by
    // a shell or by quoting would show as a count other than 1.
    std::string script = writeFileMakingFolders(base + "/bin/navigator",
                                                "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> " +
                                                    shellQuoted(record) + "\n");
    chmod(script.c_str(), 0755);
    writeFileMakingFolders(base + "/data/applications/navigator.desktop",
                           "[Desktop Entry]\nType=Application\nName=Navigator\nExec=" + script +
                               " %u\nMimeType=x-scheme-handler/geo;x-scheme-handler/waze;"
                               "x-scheme-handler/ftp;\n");
    writeFileMakingFolders(base + "/config/mimeapps.list",
                           "[Default Applications]\n"
                           "x-scheme-handler/geo=navigator.desktop\n"
                           "x-scheme-handler/waze=navigator.desktop\n"
                           "x-scheme-handler/ftp=navigator.desktop\n");
    // Both the home and the system search paths point here, so handlers installed on the machine
    // cannot answer for "baidumap:". GLib caches these folders on first use, so they are set
    // early.
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (base + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (base + "/config").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return record;
}

bool handOffOpen(const std::string& url) {
    std::optional<bool> answer;
    platform::Application::shared().openURL(url, [&](bool ok) { answer = ok; });
    platform::RunLoop::runMainUntil([&] { return answer.has_value(); }, 10);
    // No answer within 10 seconds counts as a refusal.
    return answer.value_or(false);
}

} // namespace

// A route leaves for a navigation program only when the desktop names a
// handler for its scheme; schemes outside the hand-off list stay refused
// even with a handler.
TEST(HandOffOpener, NavigationLinksOpenWhenTheDesktopHasAHandlerForTheScheme) {
    std::string record = handOffInstallRecorder();
    platform::host::installServices();
    auto& application = platform::Application::shared();
    // The ftp link has a handler and is still refused, as is the waze link with a raw space. The
    // geo link carries an encoded "; $(id)" that must arrive unexpanded.
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"baidumap://map/direction?destination=x", false},
        {"ftp://example.org/file", false},
        {"waze://?ll=1 2", false},
        {"geo:48.858400,2.294500?q=48.858400,2.294500(Lake%20Gate%3B%20%24%28id%29)", true},
        {"waze://?ll=48.85840,2.29450&navigate=yes", true},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(application.canOpenURL(c.url), c.opens);
        EXPECT_EQ(handOffOpen(c.url), c.opens);
        if (!c.opens)
            continue;
        // The record grows across cases, so the expected text does too.
        expected += std::string("1\n") + c.url + "\n";
        // The script runs as a separate process and may write after openURL has answered.
        EXPECT_TRUE(hostWaitUntil([&] { return readFile(record) == expected; }, 20))
            << readFile(record);
    }
    EXPECT_EQ(readFile(record), expected);
}
#endif
