// Text typed on a private X display through xdotool, as input tools send
// it, reaches the host's text field and text view exactly as it reaches a
// plain GTK 4 entry on the same display: letters the layout lacks (xdotool
// binds each to a spare key for a moment), and dead keys composing with the
// letter after them.
#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "host/window/HostSession.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

constexpr double kTypedStartSeconds = 60;
constexpr double kTypedStepSeconds = 30;
// Each text is typed this often into each input: the letters must arrive
// every time, not now and then.
constexpr int kTypedRuns = 3;
// How often, and how long each time, a key is typed to learn that an input
// has the keyboard.
constexpr int kFocusTries = 10;
constexpr double kFocusTrySeconds = 2;

// The gallery's text input screen ("tervio-screens --window text-inputs"):
// its first field (empty) and its text view, in window coordinates and as
// its tree dump names them.
constexpr int kFieldX = 195;
constexpr int kFieldY = 88;
constexpr const char* kFieldInDump = "TextField (20, 70, 350, 36)";
constexpr int kTextViewX = 195;
constexpr int kTextViewY = 375;
constexpr const char* kTextViewInDump = "TextView (20, 320, 350, 110)";

// What is typed, 150 ms a key, an ordinary typing pace, and what a GTK 4 entry on
// this display reads of it (read off the entry, and checked again by every
// run). xdotool binds a capital the layout lacks on its key's first level,
// and the key map then gives the small letter on that level where X pairs
// the two cases (Ä), the capital where it does not (Ł).
struct TypedCase {
    std::string xdotool;
    std::string text;
};

const TypedCase kTypedCases[] = {
    {"type --delay 150 'Grüße Äpfel 42'", "Grüße äpfel 42"},
    {"type --delay 150 'déjà vu été'", "déjà vu été"},
    {"type --delay 150 'Łódź ñandú ß'", "Łódź ñandú ß"},
    // Dead keys the layout lacks, with a plain and a shifted letter.
    {"key --delay 150 dead_acute e dead_grave a space dead_diaeresis U", "éà Ü"},
};

// The plain GTK 4 entry (tests/host/window/fixtures/reference-entry.c),
// built beside the programs, on the display; each change of its text is a
// line of its output.
class ReferenceEntry {
public:
    explicit ReferenceEntry(const HostDisplay& display) {
        const char* screens = std::getenv("TERVIO_TEST_SCREENS_PROGRAM");
        std::string program =
            (std::filesystem::path(screens ? screens : "").parent_path() / "tervio-reference-entry")
                .string();
        output_ = testHome() + "/reference-entry.txt";
        std::string pid = testHome() + "/reference-entry.pid";
        std::filesystem::remove(pid);
        runCommand("env -u WAYLAND_DISPLAY DISPLAY=" + shellQuoted(display.name()) +
                   " XAUTHORITY=" + shellQuoted(display.authority()) +
                   " GSK_RENDERER=cairo NO_AT_BRIDGE=1 GTK_A11Y=none ASAN_OPTIONS=detect_leaks=0 " +
                   shellQuoted(program) + " > " + shellQuoted(output_) +
                   " 2>&1 < /dev/null & echo $! > " + shellQuoted(pid));
        pid_ = std::atoi(readFile(pid).c_str());
    }
    ~ReferenceEntry() {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
    }
    bool started() const { return pid_ > 0; }
    std::string output() const { return readFile(output_); }
    // The entry's text now.
    std::string text() const {
        std::string last;
        std::istringstream lines(output());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("text: ", 0) == 0)
                last = line.substr(6);
        }
        return last;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
};

// The text of a view in the gallery's tree dump.
std::string typedTextInDump(const std::string& dump, const std::string& view) {
    const std::string start = view + " text=\"";
    size_t at = dump.find(start);
    if (at == std::string::npos)
        return "";
    at += start.size();
    size_t end = dump.find("\"\n", at);
    return end == std::string::npos ? "" : dump.substr(at, end - at);
}

class TypedTextAlone : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
        // The plain layout: every letter beyond ASCII is typed on a key
        // xdotool binds for it.
        ASSERT_EQ(0, display_->run("setxkbmap us").status);
    }

    // Types every case, each run ended by a mark of its own ("|7") typed
    // after it, into the input that has the keyboard; `textNow` reads the
    // input's text. Answers what it held after each case and run, the mark
    // taken off.
    std::vector<std::string> typeEveryCase(const std::function<std::string()>& textNow) {
        std::vector<std::string> texts;
        for (int run = 0; run < kTypedRuns; ++run) {
            for (const TypedCase& c : kTypedCases) {
                const std::string mark = "|" + std::to_string(++marks_);
                EXPECT_EQ(0, display_->run("xdotool key ctrl+a").status);
                EXPECT_EQ(0, display_->run("xdotool " + c.xdotool).status);
                EXPECT_EQ(0, display_->run("xdotool type --delay 150 " + shellQuoted(mark)).status);
                std::string text;
                bool ended = hostWaitUntil(
                    [&] {
                        text = textNow();
                        return text.size() >= mark.size() &&
                               text.compare(text.size() - mark.size(), mark.size(), mark) == 0;
                    },
                    kTypedStepSeconds);
                EXPECT_TRUE(ended) << c.xdotool << ": " << text;
                texts.push_back(ended ? text.substr(0, text.size() - mark.size()) : text);
            }
        }
        return texts;
    }

    // Types a key now and then until the input `textNow` reads has it,
    // and answers whether it came.
    bool keysReach(const std::function<std::string()>& textNow) {
        for (int tries = 0; tries < kFocusTries; ++tries) {
            EXPECT_EQ(0, display_->run("xdotool type --delay 150 '#'").status);
            if (hostWaitUntil([&] { return textNow().find('#') != std::string::npos; },
                              kFocusTrySeconds))
                return true;
        }
        return false;
    }

    // What the reference entry reads of every case and run.
    std::vector<std::string> referenceTexts() {
        ReferenceEntry entry(*display_);
        EXPECT_TRUE(entry.started());
        std::optional<std::string> window =
            display_->waitForWindow("Reference entry", kTypedStartSeconds);
        EXPECT_TRUE(window) << entry.output();
        if (!window)
            return {};
        EXPECT_EQ(0, display_->run("xdotool windowactivate --sync " + *window).status);
        std::optional<std::pair<int, int>> point = display_->pointerAt(*window, 100, 30);
        EXPECT_TRUE(point);
        EXPECT_EQ(0, display_->run("xdotool click 1").status);
        return typeEveryCase([&] { return entry.text(); });
    }

    static inline HostDisplay* display_ = nullptr;
    int marks_ = 0;
};

TEST_F(TypedTextAlone, TextFieldAndTextViewReadWhatAGtkEntryReads) {
    std::vector<std::string> reference = referenceTexts();
    ASSERT_EQ(size_t(kTypedRuns) * std::size(kTypedCases), reference.size());
    // The reference itself reads every letter, every run.
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_EQ(kTypedCases[i % std::size(kTypedCases)].text, reference[i]) << "run " << i;

    const std::string dumpPath = testHome() + "/typed-text-dump.txt";
    HostProgram program(HostProgramKind::GalleryScreen, display_,
                        {"text-inputs", "--dump-tree", dumpPath});
    ASSERT_TRUE(program.started());
    std::optional<std::string> window =
        display_->waitForWindow("Tervio - text-inputs", kTypedStartSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_EQ(0, display_->run("xdotool windowactivate --sync " + *window).status);
    struct Input {
        const char* name;
        int x;
        int y;
    };
    for (const Input& input :
         {Input{kFieldInDump, kFieldX, kFieldY}, Input{kTextViewInDump, kTextViewX, kTextViewY}}) {
        SCOPED_TRACE(input.name);
        ASSERT_TRUE(display_->pointerAt(*window, input.x, input.y));
        ASSERT_EQ(0, display_->run("xdotool click 1").status);
        // The input has the keyboard once a key typed reaches it: a key
        // typed before then would go to the input that had it.
        ASSERT_TRUE(keysReach([&] { return typedTextInDump(readFile(dumpPath), input.name); }));
        std::vector<std::string> typed =
            typeEveryCase([&] { return typedTextInDump(readFile(dumpPath), input.name); });
        EXPECT_EQ(reference, typed) << program.output();
    }
    program.sendSignal(SIGTERM);
    EXPECT_TRUE(program.waitForExit(kTypedStartSeconds)) << program.output();
}

} // namespace
#endif
