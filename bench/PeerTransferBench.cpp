// One file of 256 MiB (TERVIO_BENCH_PEER_MIB) from this process to another
// over the loopback: through our peer session (TLS 1.3, framed chunks, the
// receiver writing the file aside, syncing and renaming it before it says
// it has it) against the anchor, a plain asio TCP copy of the same file
// doing the same work on the receiving side (written, synced, renamed, a
// byte of answer). The receiving process serves both; the sides are
// interleaved over the rounds (5 unless TERVIO_BENCH_ROUNDS says
// otherwise) and the medians compared.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "BenchRatioReporter.h"
#include "http/peer/MCNearbyService.h"
#include "http/peer/MCSession.h"
#include "platform/Dispatch.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// The program runs as two processes. main calls setUp, which writes the source file, starts the
// same binary again as the receiver, learns its plain TCP port through a pipe, and returns once
// both the peer session and the plain socket are connected. The two benchmark functions then send
// that file through the state behind the world pointer, each waiting for the receiver's reply
// before its iteration ends. Afterwards the medians are printed, and tearDown closes both links,
// ends the child and removes the folder.
constexpr size_t kPlainBuffer = 256 * 1024;

// Text that is not a number reads as 0 from atoi and is raised to 1, as negative numbers are, so
// the file is never empty. setUp shifts the result by 20: 256 becomes 268,435,456 bytes.
uint64_t fileMiB() {
    const char* text = std::getenv("TERVIO_BENCH_PEER_MIB");
    return std::max(1, text ? std::atoi(text) : 256);
}

// --- The receiving process.

// Takes every file offered and throws it away once it is whole.
struct BenchReceiver : MCSessionDelegate, MCNearbyServiceAdvertiserDelegate {
    // Must be set before advertising starts, since it is what an accepted invitation is answered
    // with.
    std::shared_ptr<MCSession> session;
    void advertiserDidReceiveInvitationFromPeer(MCNearbyServiceAdvertiser&,
                                                const std::shared_ptr<MCPeerID>&,
                                                InvitationHandler handler) override {
        handler(true, session);
    }
    bool sessionShouldAcceptResourceFromPeer(MCSession&, const std::string&,
                                             const std::shared_ptr<MCPeerID>&, uint64_t) override {
        return true;
    }
    void sessionDidFinishReceivingResource(MCSession&, const std::string&,
                                           const std::shared_ptr<MCPeerID>&,
                                           const std::optional<std::string>& path,
                                           const KSError&) override {
        if (path) {
            std::error_code ec;
            // The whole parent folder goes, not just the file, which relies on each received file
            // having a folder of its own. The error code overload keeps a failed removal from
            // throwing inside the callback.
            fs::remove_all(fs::path(*path).parent_path(), ec);
        }
    }
};

// The anchor's receiver: size, bytes into a file aside, sync, rename, answer.
void plainReceiveOne(asio::ip::tcp::socket& socket, const std::string& folder) {
    uint8_t sizeBytes[8];
    // Throws when the connection is closed, which is how the endless loop in runReceiver gets out
    // between files.
    asio::read(socket, asio::buffer(sizeBytes));
    uint64_t size = 0;
    // Most significant byte first, as sendThroughPlainTCP writes it: 256 MiB arrives as 00 00 00
    // 00 10 00 00 00.
    for (uint8_t b : sizeBytes)
        size = (size << 8) | b;
    // As the session does: a folder of its own per file, synced with its
    // parent once the file is in place.
    std::string own = folder + "/plain.d";
    ::mkdir(own.c_str(), 0700);
    std::string work = own + "/.plain";
    int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<uint8_t> buffer(kPlainBuffer);
    uint64_t got = 0;
    while (got < size) {
        // read_some returns whatever has arrived, often less than the buffer. The cap keeps the
        // read inside this file: with 100 bytes missing it asks for 100, not 262,144, and a
        // following size header stays in the socket.
        size_t n = socket.read_some(
            asio::buffer(buffer.data(), std::min<uint64_t>(buffer.size(), size - got)));
        // write may take only part of the block, so it goes on from done. A failure ends the
        // process, so a short file is never answered as a finished one.
        for (size_t done = 0; done < n;) {
            ssize_t w = ::write(fd, buffer.data() + done, n - done);
            if (w <= 0)
                std::abort();
            done += static_cast<size_t>(w);
        }
        got += n;
    }
    ::fsync(fd);
    ::close(fd);
    // The content was synced first, so the final name never stands for bytes that are not on disk
    // yet.
    std::string final = own + "/plain";
    ::rename(work.c_str(), final.c_str());
    // The file's own folder holds the renamed entry, and its parent holds the entry of that
    // folder, so each needs its own sync.
    for (const std::string& synced : {own, folder}) {
        int dir = ::open(synced.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
    ::unlink(final.c_str());
    ::rmdir(own.c_str());
    // Sent last, so the time the sender measures covers the syncs, the rename and the clean-up.
    uint8_t answer = 1;
    asio::write(socket, asio::buffer(&answer, 1));
}

// The accept loop keeps the calling thread until accept fails, and that also keeps the local
// receiver and advertiser alive while the session is in use.
int runReceiver(int readyFd, const std::string& folder) {
    auto me = std::make_shared<MCPeerID>("Bench receiver");
    auto receiver = std::make_shared<BenchReceiver>();
    receiver->session = MCSession::create(me);
    receiver->session->setDelegate(receiver);
    receiver->session->setReceiveDirectory(folder + "/session");
    auto advertiser = MCNearbyServiceAdvertiser::create(me, "hv-wi-recv");
    advertiser->setDelegate(receiver);
    advertiser->startAdvertisingPeer();

    asio::io_context context;
    // Port 0 lets the system pick a free one. The acceptor listens as soon as it is constructed,
    // so a sender that connects right after reading the port is queued until accept is called.
    asio::ip::tcp::acceptor acceptor(context,
                                     asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // The newline marks the end of the number for the reading loop in setUp.
    std::string port = std::to_string(acceptor.local_endpoint().port()) + "\n";
    if (::write(readyFd, port.data(), port.size()) < 0)
        return 1;
    ::close(readyFd);
    // plainReceiveOne makes just one folder level with mkdir, so this parent has to exist before
    // the first accept.
    fs::create_directories(folder + "/plain");
    while (true) {
        asio::ip::tcp::socket socket(context);
        asio::error_code ec;
        acceptor.accept(socket, ec);
        if (ec)
            return 0;
        // The answer is a single byte; without this it could be held back to be joined with later
        // data.
        socket.set_option(asio::ip::tcp::no_delay(true));
        try {
            while (true)
                plainReceiveOne(socket, folder + "/plain");
        } catch (const std::exception&) {
            // The sender closed the connection: the next one.
        }
    }
}

// --- The sending process.

struct BenchSender : MCSessionDelegate, MCNearbyServiceBrowserDelegate {
    std::shared_ptr<MCSession> session;
    std::mutex mutex;
    std::condition_variable changed;
    // Null until the first Connected state, which setUp waits for; other states leave it
    // unchanged. Written under mutex.
    std::shared_ptr<MCPeerID> connected;
    void browserFoundPeer(MCNearbyServiceBrowser& browser,
                          const std::shared_ptr<MCPeerID>& peer) override {
        browser.invitePeerToSession(peer, session, 30);
    }
    void sessionPeerDidChangeState(MCSession&, const std::shared_ptr<MCPeerID>& peer,
                                   MCSessionState state) override {
        std::lock_guard lock(mutex);
        if (state == MCSessionState::Connected)
            connected = peer;
        changed.notify_all();
    }
};

struct BenchWorld {
    std::string folder;
    std::string file;
    uint64_t size = 0;
    // Stays 0 until the fork and is -1 if that fails. tearDown signals only values above 0,
    // because kill with 0 or -1 would reach whole groups of processes.
    pid_t child = 0;
    uint16_t plainPort = 0;
    std::shared_ptr<BenchSender> sender;
    std::shared_ptr<MCNearbyServiceBrowser> browser;
    // Declared before plain so that it is destroyed after the socket that uses it.
    asio::io_context context;
    std::unique_ptr<asio::ip::tcp::socket> plain;
};

BenchWorld* world = nullptr;

// Turns the asynchronous send into a blocking one. The callback refers to locals of the iteration,
// so the wait must not end before the callback has delivered its result.
void sendThroughSession(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<KSError> result;
        world->sender->session->sendResourceAtPathWithNameToPeer(
            world->file, "file", world->sender->connected, [&](const KSError& error) {
                std::lock_guard lock(mutex);
                result = error;
                // Notifying under the lock keeps the waiting side from leaving the iteration and
                // destroying the condition variable during the call.
                done.notify_all();
            });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return result.has_value(); });
        // The optional is known to be filled here; this tests the KSError inside it, which is true
        // for a failure.
        if (*result) {
            state.SkipWithError(("the session failed: " + result->description()).c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world->size));
}

void sendThroughPlainTCP(benchmark::State& state) {
    std::vector<uint8_t> buffer(kPlainBuffer);
    for (auto _ : state) {
        int fd = ::open(world->file.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t sizeBytes[8];
        // Shifts run from 56 down to 0. For 256 MiB, i = 4 shifts by 24 and gives 0x10; the other
        // bytes are 0.
        for (int i = 0; i < 8; ++i)
            sizeBytes[i] = static_cast<uint8_t>(world->size >> (8 * (7 - i)));
        asio::write(*world->plain, asio::buffer(sizeBytes));
        ssize_t n;
        // The receiver counts exactly world->size bytes, so the file must keep the length
        // announced in the header.
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            asio::write(*world->plain, asio::buffer(buffer.data(), static_cast<size_t>(n)));
        ::close(fd);
        uint8_t answer = 0;
        asio::read(*world->plain, asio::buffer(&answer, 1));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world->size));
}

bool setUp(BenchWorld& w, const char* self) {
    w.folder =
        (fs::temp_directory_path() / ("tervio-bench-peer-" + std::to_string(::getpid()))).string();
    fs::create_directories(w.folder + "/peers");
    // Set before the fork, so the receiver inherits both variables, and before this process
    // creates its own peer objects.
    setenv("TERVIO_PEER_DIRECTORY", (w.folder + "/peers").c_str(), 1);
    setenv("TERVIO_HOME", w.folder.c_str(), 1);
    w.size = fileMiB() << 20;
    w.file = w.folder + "/source.bin";
    {
        std::mt19937_64 random(1);
        // 131,072 words of 8 bytes make 1 MiB. The size is a whole number of MiB, so the loop ends
        // exactly on it, after 256 passes by default.
        std::vector<uint64_t> block(1 << 17);
        FILE* out = std::fopen(w.file.c_str(), "wb");
        for (uint64_t written = 0; written < w.size; written += block.size() * 8) {
            for (auto& word : block)
                word = random();
            std::fwrite(block.data(), 8, block.size(), out);
        }
        std::fclose(out);
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    // The write end of the pipe stays open across execl, and its number is passed as an argument
    // for runReceiver to use.
    w.child = ::fork();
    if (w.child == 0) {
        ::close(pipeFds[0]);
        std::string fd = std::to_string(pipeFds[1]);
        std::string receiveFolder = w.folder + "/receiver";
        fs::create_directories(receiveFolder);
        ::execl(self, self, "--peer-receiver", fd.c_str(), receiveFolder.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string line;
    char c;
    // This process has closed its own write end, so a child that dies early ends the read with an
    // empty line instead of leaving it blocked.
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    ::close(pipeFds[0]);
    if (line.empty())
        return false;
    w.plainPort = static_cast<uint16_t>(std::atoi(line.c_str()));

    auto me = std::make_shared<MCPeerID>("Bench sender");
    w.sender = std::make_shared<BenchSender>();
    // The session has to exist before browsing starts, because browserFoundPeer hands it to the
    // invitation.
    w.sender->session = MCSession::create(me);
    w.sender->session->setDelegate(w.sender);
    w.browser = MCNearbyServiceBrowser::create(me, "hv-wi-recv");
    w.browser->setDelegate(w.sender);
    w.browser->startBrowsingForPeers();
    {
        std::unique_lock lock(w.sender->mutex);
        // The predicate is checked before sleeping, so a connection made before this point is not
        // missed.
        if (!w.sender->changed.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return w.sender->connected != nullptr; }))
            return false;
    }
    w.plain = std::make_unique<asio::ip::tcp::socket>(w.context);
    w.plain->connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), w.plainPort));
    w.plain->set_option(asio::ip::tcp::no_delay(true));
    return true;
}

void tearDown(BenchWorld& w) {
    w.browser->stopBrowsingForPeers();
    w.sender->session->disconnect();
    w.plain.reset();
    // The receiver has no exit of its own in normal running, hence the signal. Waiting for it
    // before the folder is removed means it can no longer write there.
    if (w.child > 0) {
        ::kill(w.child, SIGTERM);
        ::waitpid(w.child, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(w.folder, ec);
}

} // namespace

int main(int argc, char** argv) {
    // Decided before anything else, or the child would run setUp and start a child of its own. The
    // four arguments are those of the execl call.
    if (argc == 4 && std::string(argv[1]) == "--peer-receiver")
        return runReceiver(std::atoi(argv[2]), argv[3]);
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    world = new BenchWorld();
    if (!setUp(*world, "/proc/self/exe")) {
        std::fprintf(stderr, "The receiving process could not be reached.\n");
        tearDown(*world);
        return 1;
    }
    std::vector<BenchSide> sides = {{"BM_PlainAsioTCPCopy", sendThroughPlainTCP},
                                    {"BM_PeerSessionTLS", sendThroughSession}};
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        // One transfer per round. Real time counts because much of the work happens in the other
        // process, which this one's CPU time would leave out.
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    double plain = medians["BM_PlainAsioTCPCopy"];
    double session = medians["BM_PeerSessionTLS"];
    double mib = static_cast<double>(world->size) / (1 << 20);
    std::printf("\n%.0f MiB to another process over the loopback, received file synced, median of "
                "%d rounds:\n",
                mib, rounds);
    // Needs both medians, which also keeps zero out of the divisions. 256 MiB in 500 ms gives 256
    // / 0.5 = 512 MiB/s.
    if (plain > 0 && session > 0)
        std::printf("  peer session (TLS 1.3) %8.1f ms (%6.0f MiB/s), plain asio TCP copy %8.1f ms "
                    "(%6.0f MiB/s), ratio session/plain %5.2fx\n",
                    session, mib / (session / 1000), plain, mib / (plain / 1000), session / plain);
    tearDown(*world);
    benchmark::Shutdown();
    return 0;
}
