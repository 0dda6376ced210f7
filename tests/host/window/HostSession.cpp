/*
 * Starts a private X server with a window manager, runs the built program on it and reads back
 * what it shows and writes. Both kinds of process go through sessionSpawn, which makes each the
 * leader of its own group and hands back a pid that the owning object must reap. A display is
 * usable once its constructor finds it ready; its name and key file path then go into every
 * command run on it and into the environment of programs started on it. Waiting is done by polling
 * through hostWaitUntil, except for a program's exit, which a background task collects.
 */
#include "host/window/HostSession.h"

#if TERVIO_HAVE_GTK_HOST
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/TestHome.h"

extern char** environ;

namespace tervio::test {

namespace {

// The pointers borrow the strings' own storage, so the vector passed in must outlive the result
// and stay unchanged until the spawn call has returned.
std::vector<char*> sessionPointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    // The exec family finds the end of argv and of the environment by a null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment without the display variables and the home,
// plus what is given.
std::vector<std::string> sessionEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string e = *entry;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. With the "=" included, DISPLAY= drops that variable but not one whose name merely
        // begins with DISPLAY.
        if (e.rfind("DISPLAY=", 0) == 0 || e.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            e.rfind("TERVIO_HOME=", 0) == 0 || e.rfind("XAUTHORITY=", 0) == 0 ||
            e.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        environment.push_back(e);
    }
    // The names filtered out above can be given anew here without appearing twice. Other names are
    // not checked, which is why HostProgram looks for an inherited UBSAN_OPTIONS before it adds
    // one.
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// Starts the program in a process group of its own, output to a file.
pid_t sessionSpawn(std::vector<std::string> argv, std::vector<std::string> environment,
                   const std::string& outputPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of standard output: the duplicate shares that file and its offset,
    // so errors and normal output land in one log without overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A child inherits the signal mask of the thread that starts it; an empty one lets SIGTERM
    // reach it even if the caller had blocked it.
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0 means a new group numbered like the child's pid, so kill(-pid) later reaches the
    // child and the descendants that stayed in its group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argvPointers = sessionPointers(argv);
    std::vector<char*> environmentPointers = sessionPointers(environment);
    pid_t pid = -1;
    // The result is an error number, not -1 with errno, and 0 means started. The program is looked
    // up on PATH, so a bare "sh" works.
    int failed = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                              environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

std::string sessionOutputFolder() {
    std::string folder = (std::filesystem::current_path() / "host-screenshots").string();
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

// The condition is tested at least once, even with zero seconds, and once more after the deadline,
// so a change during the last 20 ms sleep still counts. A slow condition is not interrupted and
// can carry the wait past the deadline.
bool hostWaitUntil(const std::function<bool()>& condition, double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> hostDumpEvents(const std::string& dump) {
    std::vector<std::string> events;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // The prefix is seven characters long: "event: closed" gives "closed". Lines that have it
        // anywhere but at the start are left out.
        if (line.rfind("event: ", 0) == 0)
            events.push_back(line.substr(7));
    }
    return events;
}

// --- Display ----------------------------------------------------------------------

// A server and its window manager start slowly on a machine whose every
// core is busy; the wait ends as soon as they answer.
constexpr double kDisplayStartSeconds = 60;

HostDisplay::HostDisplay(int screenWidth, int screenHeight)
    : screenWidth_(screenWidth), screenHeight_(screenHeight) {
    // A server that did not come up on a starved machine gets one more
    // try; the log of a failed try goes to the test's output, as the
    // folder holding it goes with the object.
    for (int attempt = 0; attempt < 2 && !ready_; ++attempt) {
        ready_ = start();
        if (!ready_) {
            std::fprintf(stderr, "private display did not start (try %d):\n%s\n", attempt + 1,
                         readFile(folder_ + "/display.log").c_str());
            // Ends what is left of the try and forgets its folder, so the next try makes a fresh
            // one.
            stop();
        }
    }
}

HostDisplay::~HostDisplay() {
    stop();
}

bool HostDisplay::start() {
    std::string folder = std::filesystem::temp_directory_path().string() + "/tervio-display-XXXXXX";
    if (!mkdtemp(folder.data()))
        return false;
    // Set only once mkdtemp has made the folder, because stop() deletes whatever this names.
    folder_ = folder;
    // Xvfb takes a free display number itself and writes it once it accepts
    // connections (-displayfd), so servers started at the same moment never
    // pick the same number, as xvfb-run -a lets them. Without -auth it
    // takes local clients only. The window manager follows; ending the
    // process group ends all of them.
    std::string pending = shellQuoted(folder + "/number.tmp");
    // The server writes to number.tmp and the shell renames it once it has content. A rename is
    // one step, so whoever sees "number" never reads a half-written one.
    std::string number = shellQuoted(folder + "/number");
    std::string screen = std::to_string(screenWidth_) + "x" + std::to_string(screenHeight_) + "x24";
    // The shell waits until the number arrives or the server dies, and exits with 1 if there is
    // none. The last exec turns the shell into sleep under the same pid, so the group keeps its
    // leader while the server and openbox run in the background.
    std::string inside = "Xvfb -displayfd 3 -nolisten tcp -screen 0 " + screen + " 3>" + pending +
                         " & x=$!; while [ ! -s " + pending +
                         " ] && kill -0 $x 2>/dev/null; do sleep 0.05; done; [ -s " + pending +
                         " ] || exit 1; mv " + pending + " " + number + "; DISPLAY=:$(cat " +
                         number + ") openbox & exec sleep 3600";
    group_ = sessionSpawn({"sh", "-c", inside}, sessionEnvironment({}), folder + "/display.log");
    if (group_ <= 0)
        return false;
    bool ended = false;
    std::string numberFile = folder + "/number";
    hostWaitUntil(
        [&] {
            int status = 0;
            // A child can be reaped only once; the flag remembers it, so that waitpid is not asked
            // again about a pid that is gone.
            ended = ended || waitpid(group_, &status, WNOHANG) == group_;
            return ended || std::filesystem::exists(numberFile);
        },
        kDisplayStartSeconds);
    std::string digits = ended ? "" : readFile(numberFile);
    // The number comes with a line end: "99\n" becomes "99", and the display name ":99".
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
        digits.pop_back();
    if (digits.empty()) {
        kill(-group_, SIGKILL);
        // If the poll above already reaped the leader, there is nothing left to wait for.
        if (!ended)
            waitpid(group_, nullptr, 0);
        group_ = -1;
        return false;
    }
    display_ = ":" + digits;
    // Nothing here creates this file. Clients are pointed at it instead of the user's own key
    // file, and the server asks for no key as it runs without -auth.
    authority_ = folder + "/no-authority";
    // The window manager answers for the desktop once it runs.
    return hostWaitUntil([&] { return run("xdotool get_desktop").status == 0; },
                         kDisplayStartSeconds);
}

// Serves both a failed try and the destructor, and does nothing on a second call. The group gets
// SIGTERM and its leader up to five seconds; the processes are ended before their folder is
// removed.
void HostDisplay::stop() {
    if (group_ > 0) {
        kill(-group_, SIGTERM);
        int status = 0;
        bool ended = hostWaitUntil([&] { return waitpid(group_, &status, WNOHANG) == group_; }, 5);
        kill(-group_, SIGKILL); // whatever of the group outlived the server
        if (!ended)
            waitpid(group_, &status, 0);
        group_ = -1;
    }
    if (!folder_.empty()) {
        // With an error code the removal does not throw, which matters as the destructor comes
        // through here.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
    display_.clear();
}

// The command goes into the shell line as it is, so callers quote their own arguments. Display and
// time limit apply to its first program only, not to what follows a pipe.
HostDisplay::Result HostDisplay::run(const std::string& command) const {
    CommandResult result =
        runCommand("env -u WAYLAND_DISPLAY DISPLAY=" + shellQuoted(display_) +
                   " XAUTHORITY=" + shellQuoted(authority_) + " timeout 10 " + command + " 2>&1");
    return Result{result.status, result.output};
}

std::optional<std::string> HostDisplay::waitForWindow(const std::string& title,
                                                      double seconds) const {
    std::string id;
    hostWaitUntil(
        [&] {
            // xdotool takes the name as a regular expression; the anchors keep "Tervio" from
            // matching "Tervio - paint". If several windows match, the first line of the answer is
            // used.
            Result r = run("xdotool search --onlyvisible --name " + shellQuoted("^" + title + "$"));
            std::istringstream lines(r.output);
            std::getline(lines, id);
            return r.status == 0 && !id.empty();
        },
        seconds);
    if (id.empty())
        return std::nullopt;
    return id;
}

// The pointer stays where it was put, so it can cover the very pixel a later screenshot is read
// at.
std::optional<std::pair<int, int>> HostDisplay::pointerAt(const std::string& window, int x,
                                                          int y) const {
    if (run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
            std::to_string(y))
            .status != 0)
        return std::nullopt;
    Result where = run("xdotool getmouselocation --shell");
    // -1 stands for a line that did not come. From output such as "X=512" and "Y=300" the pair is
    // 512, 300.
    int rx = -1;
    int ry = -1;
    std::istringstream lines(where.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("X=", 0) == 0)
            rx = std::atoi(line.c_str() + 2);
        else if (line.rfind("Y=", 0) == 0)
            ry = std::atoi(line.c_str() + 2);
    }
    if (rx < 0 || ry < 0)
        return std::nullopt;
    return std::make_pair(rx, ry);
}

std::string HostDisplay::screenshot(const std::string& name) const {
    std::string path = sessionOutputFolder() + "/" + name + ".png";
    // An older picture of the same name must go first, or a failed import would leave it to be
    // taken for the new one. The path is answered either way.
    std::filesystem::remove(path);
    run("import -window root " + shellQuoted(path));
    return path;
}

HostPixel hostPixelAt(const std::string& png, int x, int y) {
    // ImageMagick gives each channel as 0 to 1; scaled by 255 and cut to a whole number, 0.5
    // becomes 127. With no output at all the fields keep their -1.
    CommandResult r =
        runCommand("timeout 10 convert " + shellQuoted(png) + " -format '%[fx:int(255*p{" +
                   std::to_string(x) + "," + std::to_string(y) + "}.r)] %[fx:int(255*p{" +
                   std::to_string(x) + "," + std::to_string(y) + "}.g)] %[fx:int(255*p{" +
                   std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:");
    HostPixel pixel;
    std::istringstream values(r.output);
    values >> pixel.r >> pixel.g >> pixel.b;
    return pixel;
}

// --- Program --------------------------------------------------------------------

namespace {
int hostProgramRuns = 0;
} // namespace

// Looks ahead without counting: after two programs it answers program-3, and so does the next
// constructor call. Starting another program in between takes that home away.
std::string HostProgram::homeOfNextProgram() {
    return testHome() + "/program-" + std::to_string(hostProgramRuns + 1);
}

HostProgram::HostProgram(HostProgramKind kind, const HostDisplay* display,
                         std::vector<std::string> arguments, const std::string& home) {
    // The number is used up even when a home is given, so programs sharing a home still have
    // separate output and dump files.
    int run = ++hostProgramRuns;
    home_ = home.empty() ? testHome() + "/program-" + std::to_string(run) : home;
    outputPath_ = testHome() + "/program-output-" + std::to_string(run) + ".txt";
    dumpPath_ = testHome() + "/program-dump-" + std::to_string(run) + ".txt";
    bool gallery = kind == HostProgramKind::LiveGallery || kind == HostProgramKind::GalleryScreen;
    const char* program =
        std::getenv(gallery ? "TERVIO_TEST_SCREENS_PROGRAM" : "TERVIO_TEST_PROGRAM");
    // Without the variable naming the program nothing is started, and started() answers false.
    if (!program)
        return;
    std::vector<std::string> argv{program};
    if (kind == HostProgramKind::LiveGallery)
        argv.insert(argv.end(), {"--live", "--dump-tree", dumpPath_});
    else if (kind == HostProgramKind::GalleryScreen)
        argv.push_back("--window");
    else if (kind == HostProgramKind::Program)
        argv.insert(argv.end(), {"--port", "0", "--file-port", "0", "--dump-tree", dumpPath_});
    else
        argv.insert(argv.end(), {"--dump-tree", dumpPath_});
    // The caller's arguments come last, so for a gallery screen the first one directly follows
    // --window.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The toolkit keeps much of what it allocates to the end: the leak
    // checker would report it all.
    std::vector<std::string> extra{"TERVIO_HOME=" + home_, "GSK_RENDERER=cairo", "NO_AT_BRIDGE=1",
                                   "GTK_A11Y=none", "ASAN_OPTIONS=detect_leaks=0"};
    // The program is built with the sanitizers as well: the same narrow
    // exemptions as the test programs (tests/ubsan.supp, copied beside the
    // test folders).
    if (!std::getenv("UBSAN_OPTIONS"))
        extra.push_back(
            "UBSAN_OPTIONS=print_stacktrace=1:suppressions=" +
            (std::filesystem::path(program).parent_path() / "tests" / "ubsan.supp").string());
    // Without a display nothing needs unsetting, as sessionEnvironment has already dropped the
    // inherited variables.
    if (display) {
        extra.push_back("DISPLAY=" + display->name());
        extra.push_back("XAUTHORITY=" + display->authority());
    }
    pid_ = sessionSpawn(argv, sessionEnvironment(extra), outputPath_);
    if (pid_ <= 0)
        return;
    pid_t pid = pid_;
    // The task reaps the child as soon as it ends and holds a copy of the pid, not the object. An
    // interrupted wait is repeated; an end by signal counts as -1.
    exit_ = std::async(std::launch::async, [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
}

HostProgram::~HostProgram() {
    // The future's destructor waits for its task, so a program still running has to be killed
    // first or the test would hang here.
    if (pid_ > 0 && !waitForExit(0)) {
        kill(pid_, SIGKILL);
        exit_.wait();
    }
}

std::string HostProgram::output() const {
    return readFile(outputPath_);
}

std::string HostProgram::dump() const {
    return readFile(dumpPath_);
}

std::optional<std::filesystem::file_time_type> HostProgram::dumpLookedAt() const {
    std::error_code error;
    auto time = std::filesystem::last_write_time(dumpPath_, error);
    if (error)
        return std::nullopt;
    return time;
}

void HostProgram::sendSignal(int signal) {
    // Once the exit is collected the system may give the pid to another process, so no signal is
    // sent any more.
    if (pid_ > 0 && !status_)
        kill(pid_, signal);
}

std::optional<int> HostProgram::waitForExit(double seconds) {
    // A future gives its value only once, so the status is kept and later calls answer from it. A
    // program that never started answers nullopt at once, the same as one still running when the
    // time is up.
    if (status_ || pid_ <= 0)
        return status_;
    if (exit_.wait_for(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))) !=
        std::future_status::ready)
        return std::nullopt;
    status_ = exit_.get();
    return status_;
}

} // namespace tervio::test

#endif
