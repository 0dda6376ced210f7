/*
 * Checks which links the host application hands to the desktop and in what form they arrive. A
 * script registered as the default handler appends what it is given to a record file, and the test
 * compares that file with the text it expects. The handler and its environment must be in place
 * before the host's services are installed and the first link is opened. Opening is asynchronous
 * twice over: the answer comes through the main loop, the record from a separate process.
 */
#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/text/KSURLExtension.h"
#include "platform/Dispatch.h"
#include "host/HostApplication.h"
#include "host/window/HostSession.h"
#include "ui/Application.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// The desktop's handler for links and text files is a recorder of its
// arguments, installed for this process alone (its own XDG folders).
std::string openerInstallRecorder() {
    std::string base = testHome() + "/desktop";
    std::string record = base + "/opened";
    // The argument count goes first, so a link split at a space would show as 2 or more instead of
    // 1.
    std::string script = writeFileMakingFolders(base + "/bin/recorder",
                                                "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> " +
                                                    shellQuoted(record) + "\n");
    chmod(script.c_str(), 0755);
    writeFileMakingFolders(base + "/data/applications/recorder.desktop",
                           "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                               " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                               "x-scheme-handler/mailto;text/plain;x-scheme-handler/ftp;\n");
    writeFileMakingFolders(base + "/config/mimeapps.list",
                           "[Default Applications]\n"
                           "x-scheme-handler/http=recorder.desktop\n"
                           "x-scheme-handler/https=recorder.desktop\n"
                           "x-scheme-handler/mailto=recorder.desktop\n"
                           "x-scheme-handler/ftp=recorder.desktop\n"
                           "text/plain=recorder.desktop\n");
    // Home and search folders name the same place, which keeps the machine's own handlers out of
    // the lookup.
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (base + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (base + "/config").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return record;
}

// Turns the callback into a return value by running the main loop for up to 10 seconds; no answer
// in that time counts as false.
bool openerOpen(const std::string& url) {
    std::optional<bool> answer;
    platform::Application::shared().openURL(url, [&](bool ok) { answer = ok; });
    platform::RunLoop::runMainUntil([&] { return answer.has_value(); }, 10);
    return answer.value_or(false);
}

// Links from notes and imported files reach the desktop's handler as one
// argument each, whatever they hold; other schemes never leave.
TEST(URLOpener, LinksOfTheFourSchemesReachTheHandlerAsOneArgument) {
    std::string record = openerInstallRecorder();
    std::string text = writeFileMakingFolders(testHome() + "/notes/a note; $(id).txt", "note");
    platform::host::installServices();

    const std::string opened[] = {
        "https://example.org/a?b=c&d=$(touch${IFS}/tmp/pwned)",
        "http://example.org/'quoted';rm",
        "mailto:someone@example.org?subject=`id`",
        KSURL::fileURLWithPath(text),
    };
    // The recorder is registered for ftp too, so a false answer there does not come from a lack of
    // handler.
    const std::string refused[] = {
        "ftp://example.org/file",
        "javascript:alert(1)",
        "https://example.org/a b",
        "https://example.org/\n--new-window",
        "/etc/passwd",
    };
    // These run before the record has any expected text: a refused link that still reached the
    // recorder would spoil the comparisons below.
    for (const std::string& url : refused)
        EXPECT_FALSE(openerOpen(url)) << url;
    // Grows with the record, which is only appended to: after two links it holds "1", the first
    // link, "1", the second, each on its own line.
    std::string expected;
    for (const std::string& url : opened) {
        EXPECT_TRUE(openerOpen(url)) << url;
        // A local file reaches its handler as its path.
        expected += "1\n" + (KSURL::isFileURL(url) ? KSURL::path(url) : url) + "\n";
        // The handler runs on its own: wait for its line before the next.
        EXPECT_TRUE(hostWaitUntil([&] { return readFile(record) == expected; }, 20))
            << readFile(record);
    }
    EXPECT_EQ(expected, readFile(record));
    // A shell expanding the first link would have created this file.
    EXPECT_FALSE(std::filesystem::exists("/tmp/pwned"));
}

} // namespace
#endif
