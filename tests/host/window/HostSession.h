#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#if TERVIO_HAVE_GTK_HOST

namespace tervio::test {

// A private X display: Xvfb on a display number it picks itself, with a
// window manager, so windows can be
// activated, minimised and closed. Every command given to it runs with
// DISPLAY set to this display only and is limited to 10 s. The display and
// everything on it end with the object. The toolkit keeps a window within
// its screen: a test that makes a window larger asks for a screen that
// holds it.
class HostDisplay {
public:
    explicit HostDisplay(int screenWidth = 1024, int screenHeight = 1024);
    ~HostDisplay();
    HostDisplay(const HostDisplay&) = delete;
    HostDisplay& operator=(const HostDisplay&) = delete;

    bool isReady() const { return ready_; }
    const std::string& name() const { return display_; }
    // The key file the server was started with.
    const std::string& authority() const { return authority_; }
    // Runs `tool arguments` (xdotool, wmctrl, import) on this display.
    struct Result {
        int status = -1;
        std::string output;
    };
    Result run(const std::string& command) const;

    // The window with exactly this title, once it is shown (within the
    // time); its X id.
    std::optional<std::string> waitForWindow(const std::string& title, double seconds) const;
    // The screen position of a point of the window: the pointer moved there.
    std::optional<std::pair<int, int>> pointerAt(const std::string& window, int x, int y) const;
    // A screenshot of the whole screen kept under the given name in the
    // tests' output folder; answers its path.
    std::string screenshot(const std::string& name) const;

private:
    // One try: the server and its window manager started and answering.
    bool start();
    void stop();

    int screenWidth_;
    int screenHeight_;
    pid_t group_ = -1;
    std::string display_;
    std::string authority_;
    std::string folder_;
    bool ready_ = false;
};

// One pixel of a PNG file as read by ImageMagick.
struct HostPixel {
    int r = -1;
    int g = -1;
    int b = -1;
};
HostPixel hostPixelAt(const std::string& png, int x, int y);

// What a HostProgram runs: the view layer's live gallery in a window
// titled as the program's ("tervio-screens --live"), one gallery screen in
// a window of its own ("tervio-screens --window", the screen's name the
// argument), or the program itself ("tervio", with its shares on free
// ports, or on the ports it chooses itself).
enum class HostProgramKind { LiveGallery, GalleryScreen, Program, ProgramOnItsOwnPorts };

// The built program started on a display (or none) with its own home; its
// output goes to files in the test's home, its tree dump to dumpPath().
class HostProgram {
public:
    // No display: the program finds none.
    // An empty home gives the program a new one of its own; a program may
    // also start on the home an earlier one left.
    HostProgram(HostProgramKind kind, const HostDisplay* display,
                std::vector<std::string> arguments, const std::string& home = "");
    ~HostProgram();
    HostProgram(const HostProgram&) = delete;
    HostProgram& operator=(const HostProgram&) = delete;

    // The home the next program started will have, for a test to fill
    // first.
    static std::string homeOfNextProgram();

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& home() const { return home_; }
    const std::string& dumpPath() const { return dumpPath_; }
    std::string output() const;
    std::string dump() const;
    // When the program last looked at its tree (the dump file's time: it is
    // touched when the tree had not changed); nullopt before the first.
    std::optional<std::filesystem::file_time_type> dumpLookedAt() const;
    void sendSignal(int signal);
    std::optional<int> waitForExit(double seconds);

private:
    std::string home_;
    std::string outputPath_;
    std::string dumpPath_;
    pid_t pid_ = -1;
    std::future<int> exit_;
    std::optional<int> status_;
};

// Waits for the condition, looking again every few milliseconds, until the
// deadline; answers its last answer.
bool hostWaitUntil(const std::function<bool()>& condition, double seconds);

// The "event: " lines of a dump, in order.
std::vector<std::string> hostDumpEvents(const std::string& dump);

} // namespace tervio::test

#endif
