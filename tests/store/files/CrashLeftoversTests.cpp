// Processes killed in the middle of a copy into the store, an image save
// and a settings write: what they leave behind is swept when the store or
// the settings are opened again, and what remains is consistent.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <random>
#include <regex>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/image/KSImage.h"
#include "model/item/TRUserImage.h"
#include "platform/UserDefaults.h"
#include "store/dao/StoreTestSupport.h"
#include "support/PythonSession.h"
#include "support/TestHome.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 20;

// The work-file names, as an independent pattern:
// .<name>.<tag>-<pid>-<16 hex>-<16 hex>
bool looksLikeWorkFile(const std::string& name) {
    static const std::regex pattern(R"(^\..+\.[a-z]+-[0-9]+-[0-9a-f]{16}-[0-9a-f]{16}$)");
    return std::regex_match(name, pattern);
}

std::vector<std::string> workFilesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (looksLikeWorkFile(it->path().filename().string()))
            found.push_back(it->path().string());
    return found;
}

// The child's side of the handshake: one byte out per step, then it waits
// for the parent's byte. The answer kFreeRun lets it run on without
// waiting; a parent that kills it inside a step never answers.
constexpr char kFreeRun = 'f';

class Stepper {
public:
    Stepper(int out, int in) : out_(out), in_(in) {}
    void step() {
        if (freeRunning_)
            return;
        char byte = 's';
        if (::write(out_, &byte, 1) != 1 || ::read(in_, &byte, 1) != 1)
            ::_exit(3);
        freeRunning_ = byte == kFreeRun;
    }

private:
    int out_, in_;
    bool freeRunning_ = false;
};

// Waits until a work file is created in the watched folder; false when
// none comes within a generous bound (the child then ended on its own).
bool awaitWorkFileCreated(int watch) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 60'000) != 1)
            return false;
        ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + at);
            if (event->len > 0 && looksLikeWorkFile(event->name))
                return true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

// A forked child running `work` (which never returns) and killed with
// SIGKILL at a random point after its k-th step: while it waits inside
// that step, a random moment after the step was answered, or as soon as
// it has created a work file in `watchedFolder`. Answers how it ended.
int runAndKill(const std::function<void(Stepper&)>& work, std::mt19937& random, int maxSteps,
               const std::string& watchedFolder) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(::inotify_add_watch(watch, watchedFolder.c_str(), IN_CREATE), 0) << watchedFolder;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        Stepper stepper(up[1], down[0]);
        work(stepper);
        ::_exit(4);
    }
    ::close(up[1]);
    ::close(down[0]);
    enum {
        InsideStep,
        AfterAWhile,
        AtAWorkFile
    } mode = decltype(mode)(std::uniform_int_distribution<int>(0, 2)(random));
    int steps = std::uniform_int_distribution<int>(1, maxSteps)(random);
    char byte = 'a';
    for (int i = 1; i <= steps; ++i) {
        if (::read(up[0], &byte, 1) != 1)
            break; // the child ended on its own: reported below
        if (i == steps && mode == AtAWorkFile) {
            // Only files of the step about to run count: the child waits.
            alignas(inotify_event) char stale[4096];
            while (::read(watch, stale, sizeof stale) > 0) {
            }
        }
        if (i < steps || mode != InsideStep) {
            char answer = i < steps ? 'a' : kFreeRun;
            EXPECT_EQ(::write(down[1], &answer, 1), 1);
        }
    }
    if (mode == AtAWorkFile)
        EXPECT_TRUE(awaitWorkFileCreated(watch));
    if (mode != InsideStep) {
        // Busy for a random while, to land anywhere in what follows.
        volatile uint64_t spin = 0;
        uint64_t turns = std::uniform_int_distribution<uint64_t>(
            0, mode == AtAWorkFile ? 100'000 : 4'000'000)(random);
        for (uint64_t i = 0; i < turns; ++i)
            spin = spin + 1;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {up[0], down[1], watch})
        ::close(fd);
    return status;
}

bool killedBySIGKILL(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::mt19937 seededRandom(unsigned* seed) {
    *seed = std::random_device{}();
    return std::mt19937(*seed);
}

// Rows and files of the store, cross-checked with python3: every t_file
// row has its file with the stored digest, every photo row a complete JPEG,
// each file in "file" and "image" a row, and no journal is left.
std::string storeDisagreements(PythonSession& python) {
    std::string program = R"(
import hashlib, os, sqlite3, sys
db, folder = sys.stdin.read().split('\n')
c = sqlite3.connect(db)
problems = []
expected = set()
for fid, ext, sha in c.execute('SELECT id, extension, sha1 FROM t_file'):
    name = '%d.%s' % (fid, ext) if ext else '%d' % fid
    expected.add(name)
    p = os.path.join(folder, 'file', name)
    if not os.path.exists(p):
        problems.append('missing file ' + name)
    elif ''.join('%2x' % b for b in hashlib.sha1(open(p, 'rb').read()).digest()) != sha:
        problems.append('digest of ' + name)
on_disk = set(os.listdir(os.path.join(folder, 'file')))
if on_disk != expected:
    problems.append('files without rows %s' % sorted(on_disk - expected))
photos = set('%d' % i for (i,) in c.execute('SELECT id FROM t_image WHERE type = 3'))
images = set(os.listdir(os.path.join(folder, 'image')))
if images != photos:
    problems.append('images %s rows %s' % (sorted(images), sorted(photos)))
for name in images:
    data = open(os.path.join(folder, 'image', name), 'rb').read()
    if data[:2] != b'\xff\xd8' or data[-2:] != b'\xff\xd9':
        problems.append('torn image ' + name)
if os.path.exists(os.path.join(folder, '.com.kesora.journal')):
    problems.append('journal left')
print(problems if problems else 'agree')
)";
    return python.run(program,
                      TRUserDataDAO::databaseFilePath() + "\n" + TRUserDataDAO::extendFolderPath());
}

class CrashLeftovers : public StoreTest {
protected:
    // The child opens the store itself: an SQLite connection must not
    // cross a fork.
    void closeStore() {
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
    }

    static void openStoreInChild() {
        KSError error;
        if (!TRUserDataDAO::buildSharedDAO(&error))
            ::_exit(2);
    }
};

// One suite per kind of write, so that CTest runs the three (each a few
// seconds of forks and kills) side by side.
class CopyCrashLeftovers : public CrashLeftovers {};
class ImageSaveCrashLeftovers : public CrashLeftovers {};
class SettingsCrashLeftovers : public CrashLeftovers {};

TEST_F(CopyCrashLeftovers, KilledCopiesLeaveNothingAfterTheStoreOpensAgain) {
    unsigned seed = 0;
    std::mt19937 random = seededRandom(&seed);
    SCOPED_TRACE(seed);
    PythonSession python; // one checker for all rounds
    int roundsWithLeftovers = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        closeStore();
        int status = runAndKill(
            [round](Stepper& stepper) {
                openStoreInChild();
                for (int i = 0;; ++i) {
                    // 1 MB of content no earlier file had: copied in 8 chunks.
                    std::string source = testHome() + "/source.bin";
                    std::string content(1 << 20, char('a' + i % 26));
                    content += std::to_string(round) + "/" + std::to_string(i);
                    std::ofstream(source, std::ios::binary) << content;
                    KSError error;
                    TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                        uint64_t fileID = 0;
                        return dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(
                            source, false, [&](float) { stepper.step(); }, &fileID, nullptr, e);
                    });
                }
            },
            random, 20, TRUserDataDAO::extendFolderPath() + "/file");
        ASSERT_TRUE(killedBySIGKILL(status)) << status;
        if (!workFilesBelow(TRUserDataDAO::extendFolderPath()).empty())
            roundsWithLeftovers++;
        buildStore();
        EXPECT_EQ(workFilesBelow(TRUserDataDAO::extendFolderPath()), std::vector<std::string>());
        EXPECT_EQ(storeDisagreements(python), "agree\n");
    }
    // Kills inside a progress report or at a new work file leave some.
    EXPECT_GT(roundsWithLeftovers, 0);
    EXPECT_GT(countOf("SELECT count(*) FROM t_file"), 0u);
}

TEST_F(ImageSaveCrashLeftovers, KilledImageSavesLeaveNothingAfterTheStoreOpensAgain) {
    unsigned seed = 0;
    std::mt19937 random = seededRandom(&seed);
    SCOPED_TRACE(seed);
    PythonSession python; // one checker for all rounds
    int roundsWithLeftovers = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        closeStore();
        int status = runAndKill(
            [](Stepper& stepper) {
                openStoreInChild();
                // A noisy picture: its JPEG takes a while to encode and write.
                auto picture = std::make_shared<KSImage>(800, 800);
                uint64_t state = 7;
                for (uint8_t& byte : picture->rgba()) {
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    byte = uint8_t(state >> 56);
                }
                for (;;) {
                    auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
                    image->setImage(picture);
                    stepper.step();
                    KSError error;
                    TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                        return dao.insertUserImageWithMetadataSaveFormatCompressionQuality(
                            image, {}, 1, 0.9f, e);
                    });
                }
            },
            random, 3, TRUserDataDAO::extendFolderPath() + "/image");
        ASSERT_TRUE(killedBySIGKILL(status)) << status;
        if (!workFilesBelow(TRUserDataDAO::extendFolderPath()).empty())
            roundsWithLeftovers++;
        buildStore();
        EXPECT_EQ(workFilesBelow(TRUserDataDAO::extendFolderPath()), std::vector<std::string>());
        EXPECT_EQ(storeDisagreements(python), "agree\n");
    }
    EXPECT_GT(roundsWithLeftovers, 0);
}

TEST_F(SettingsCrashLeftovers, KilledSettingsWritesLeaveNothingAfterTheSettingsOpenAgain) {
    unsigned seed = 0;
    std::mt19937 random = seededRandom(&seed);
    SCOPED_TRACE(seed);
    PythonSession python; // one checker for all rounds
    std::string path = testHome() + "/Preferences/com.kesora.tervio.json";
    fs::create_directories(fs::path(path).parent_path());
    // The bulk text repeats the counter, so a torn file cannot pass.
    auto bulkOf = [](int64_t counter) { return std::string(500'000, char('a' + counter % 26)); };
    {
        platform::UserDefaults first(path);
        first.setInteger("PK_TEST_COUNTER", 0);
        ASSERT_TRUE(first.synchronize());
    }
    int roundsWithLeftovers = 0;
    int64_t lastSeen = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        int status = runAndKill(
            [&](Stepper& stepper) {
                platform::UserDefaults defaults(path);
                int64_t counter = defaults.integerForKey("PK_TEST_COUNTER");
                for (;;) {
                    ++counter;
                    defaults.setInteger("PK_TEST_COUNTER", counter);
                    defaults.setString("PK_TEST_BULK", bulkOf(counter));
                    stepper.step();
                    defaults.synchronize();
                }
            },
            random, 3, fs::path(path).parent_path().string());
        ASSERT_TRUE(killedBySIGKILL(status)) << status;
        if (!workFilesBelow(fs::path(path).parent_path().string()).empty())
            roundsWithLeftovers++;

        platform::UserDefaults reopened(path);
        EXPECT_EQ(workFilesBelow(fs::path(path).parent_path().string()),
                  std::vector<std::string>());
        int64_t counter = reopened.integerForKey("PK_TEST_COUNTER");
        EXPECT_GE(counter, lastSeen);
        if (counter > 0)
            EXPECT_EQ(reopened.stringForKey("PK_TEST_BULK"), bulkOf(counter));
        lastSeen = counter;
        // python3 reads the same whole file.
        EXPECT_EQ(python.run("import json, sys\nd = json.load(open(sys.stdin.read()))\n"
                             "print(d.get('PK_TEST_COUNTER', 0))",
                             path),
                  std::to_string(counter) + "\n");
    }
    EXPECT_GT(lastSeen, 0);
    EXPECT_GT(roundsWithLeftovers, 0);
}

} // namespace
