// The HTTP server against a bare asio server in the same program that
// sends the same bytes: 20,000 keep-alive GETs of a 1 KB file and one
// download of a 256 MB file, each by a client of this program on
// 127.0.0.1. The sides take turns round by round; the medians of the rounds
// are compared.
//
//   TERVIO_BENCH_ROUNDS=7 build/bench/bench/bench_HTTPServerBench
//
// Our server answers from its document root with its file responses. The
// bare server reads the request header up to its empty line and answers
// with a fixed header and the file's bytes, read in pieces of 256 KB.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include "BenchRatioReporter.h"

#include "http/core/HTTPServer.h"
#include "platform/Console.h"

namespace fs = std::filesystem;

namespace {

// Runs two HTTP servers in one process, HTTPServer and a small asio one, over the same temporary
// folder, and times a blocking client against each. main writes the files, starts both servers and
// leaves their ports in ourPort and barePort, where the benchmark functions pick them up. Each
// iteration opens a fresh connection and times the requests made on it. A failed connect, send or
// receive aborts the program, so a broken exchange does not end up as a time.
constexpr int kGets = 20000;
// 256 << 20 is 268,435,456 bytes, which the bare server sends as 1,024 pieces of kPiece.
constexpr uint64_t kBigSize = uint64_t(256) << 20;
constexpr size_t kPiece = 262144;

// A folder of this process's own: two runs at once on a shared machine
// must not write each other's files.
const fs::path& workFolder() {
    // A function-local static is set up once, even with several threads calling; the bare server's
    // thread asks for the folder too.
    static const fs::path folder = [] {
        std::string path = (fs::temp_directory_path() / "tervio-http-bench-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so it needs a writable string, and
        // the result is read from that same string.
        if (!mkdtemp(path.data()))
            std::abort();
        return fs::path(path);
    }();
    return folder;
}

void makeFiles() {
    std::string small(1024, '\0');
    for (size_t i = 0; i < small.size(); ++i)
        small[i] = char('a' + i % 26);
    // The temporary stream closes at the end of this statement and the big one when the function
    // returns, so both files are complete before a server starts.
    std::ofstream(workFolder() / "one.bin", std::ios::binary) << small;
    std::ofstream big(workFolder() / "big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 % 251);
    // The size is a whole number of 1 MB blocks, so the loop ends exactly on it after 256 writes.
    // With another size the file would come out larger than kBigSize and runDownload would abort.
    for (uint64_t written = 0; written < kBigSize; written += block.size())
        big << block;
}

// --- The bare asio server ---

class BareServer {
public:
    // Port 0 lets the system pick a free port, which is then read back from the acceptor.
    BareServer()
        : acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        port_ = acceptor_.local_endpoint().port();
        // The first accept is queued before the thread starts, because run() returns at once when
        // the context has no work.
        accept();
        thread_ = std::thread([this] { context_.run(); });
    }
    ~BareServer() {
        // Stopping makes run() return. The thread must be joined before the members go, as it is
        // still using the context until then.
        context_.stop();
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    // One connection, kept alive by the shared pointer that its pending handler holds. When a
    // handler ends without starting another operation, the last reference goes and the destructor
    // closes the file. It must already be owned by a shared_ptr when readRequest is called.
    struct Session : std::enable_shared_from_this<Session> {
        explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        asio::streambuf request;
        // header and piece are members because async_write refers to their memory until it
        // completes. A session has one write in flight at a time, so neither is overwritten too
        // early.
        std::string header;
        std::vector<char> piece = std::vector<char>(kPiece);
        int fd = -1;
        uint64_t offset = 0, size = 0;

        ~Session() {
            if (fd >= 0)
                ::close(fd);
        }

        void readRequest() {
            auto self = shared_from_this();
            // The read may take in more than one header; n counts the bytes up to and including
            // the empty line.
            asio::async_read_until(socket, request, "\r\n\r\n",
                                   [self](const asio::error_code& ec, size_t n) {
                                       if (!ec)
                                           self->answer(n);
                                   });
        }

        void answer(size_t n) {
            std::string text(asio::buffers_begin(request.data()),
                             asio::buffers_begin(request.data()) + long(n));
            // Removes just this header, so bytes of a following request stay for the next
            // readRequest.
            request.consume(n);
            // Expects the text to begin with "GET ". In "GET /one.bin HTTP/1.1" the next blank is
            // at 12, so 8 characters from 4 give "/one.bin".
            std::string path = text.substr(4, text.find(' ', 4) - 4);
            // Keep-alive brings many requests to one session; without this close each of them
            // would leave a descriptor open.
            if (fd >= 0)
                ::close(fd);
            fd = ::open((workFolder().string() + path).c_str(), O_RDONLY);
            // Seeking to the end yields the size. The moved file position does no harm, as pread
            // is given its own offset.
            size = uint64_t(::lseek(fd, 0, SEEK_END));
            offset = 0;
            header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
            auto self = shared_from_this();
            asio::async_write(socket, asio::buffer(header),
                              [self](const asio::error_code& ec, size_t) {
                                  if (!ec)
                                      self->sendPiece();
                              });
        }

        void sendPiece() {
            // The body is complete, so the session waits for the next request on the same
            // connection. A file of size 0 gets here straight after its header.
            if (offset == size) {
                readRequest();
                return;
            }
            size_t want = size_t(std::min<uint64_t>(kPiece, size - offset));
            ssize_t got = ::pread(fd, piece.data(), want, off_t(offset));
            // Returning without a new operation drops the last reference, which closes the
            // connection.
            if (got <= 0)
                return;
            offset += uint64_t(got);
            auto self = shared_from_this();
            asio::async_write(socket, asio::buffer(piece.data(), size_t(got)),
                              [self](const asio::error_code& ec, size_t) {
                                  if (!ec)
                                      self->sendPiece();
                              });
        }
    };

    void accept() {
        acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket s) {
            if (!ec) {
                // Header and body go out in separate writes; without no_delay the second could be
                // held back until the first is acknowledged.
                s.set_option(asio::ip::tcp::no_delay(true));
                std::make_shared<Session>(std::move(s))->readRequest();
            }
            // Accepts again whether or not this one succeeded, otherwise one error would end the
            // listening.
            accept();
        });
    }

    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// --- The client ---

class Client {
public:
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            std::abort();
    }
    ~Client() { ::close(fd_); }

    // Sends a GET and reads its answer; answers the body length.
    uint64_t get(const std::string& path) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE. A partial
        // send counts as a failure.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            std::abort();
        size_t end;
        // The header can arrive in several parts, so the search is repeated after every receive.
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            receive();
        std::string header = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        size_t at = header.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", so stoull starts at the first digit and stops at
        // the line's end.
        uint64_t length = std::stoull(header.substr(at + 16));
        // Part of the body may have come in with the header. If the whole 1 KB did, have is 1,024
        // and the loop below is skipped.
        uint64_t have = std::min<uint64_t>(buffer_.size(), length);
        buffer_.erase(0, size_t(have));
        // The body is counted and dropped in chunk_ instead of being gathered, so the client does
        // not hold 256 MB.
        while (have < length) {
            ssize_t n = ::recv(fd_, chunk_.data(), chunk_.size(), 0);
            if (n <= 0)
                std::abort();
            // Bytes past this body belong to the next answer and are kept in buffer_ for the next
            // call.
            uint64_t used = std::min<uint64_t>(uint64_t(n), length - have);
            have += used;
            if (used < uint64_t(n))
                buffer_.append(chunk_.data() + used, size_t(uint64_t(n) - used));
        }
        return length;
    }

private:
    void receive() {
        ssize_t n = ::recv(fd_, chunk_.data(), chunk_.size(), 0);
        if (n <= 0)
            std::abort();
        buffer_.append(chunk_.data(), size_t(n));
    }

    int fd_ = -1;
    std::string buffer_;
    std::vector<char> chunk_ = std::vector<char>(1 << 20);
};

// The benchmark lambdas capture nothing, so the ports are held in function statics that main fills
// before the rounds run.
uint16_t& ourPort() {
    static uint16_t port = 0;
    return port;
}

uint16_t& barePort() {
    static uint16_t port = 0;
    return port;
}

void runGets(benchmark::State& state, uint16_t port) {
    for (auto _ : state) {
        Client client(port);
        // The clock starts after the connection is made, so connecting is left out of the time
        // handed over below.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kGets; ++i) {
            if (client.get("/one.bin") != 1024)
                std::abort();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void runDownload(benchmark::State& state, uint16_t port) {
    for (auto _ : state) {
        Client client(port);
        auto start = std::chrono::steady_clock::now();
        // get returns once the announced length has arrived in full, so this compares the size as
        // well as waiting for the last byte.
        if (client.get("/big.bin") != kBigSize)
            std::abort();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void printRatio(const std::map<std::string, double>& medians, const std::string& operation,
                double goal) {
    auto ours = medians.find(operation + "/ours");
    auto bare = medians.find(operation + "/asio");
    // Prints nothing when a side has no median, and the bound on bare also keeps the division from
    // a zero. The goal is printed for the reader, not enforced.
    if (ours == medians.end() || bare == medians.end() || bare->second <= 0)
        return;
    std::printf("%-9s ours %9.1f ms   bare asio %9.1f ms   ratio %.2f (goal within %.1fx)\n",
                operation.c_str(), ours->second, bare->second, ours->second / bare->second, goal);
}

} // namespace

int main(int argc, char** argv) {
    makeFiles();
    platform::setConsoleSink([](const std::string&) {}); // the server's start lines
    auto server = HTTPServer::create();
    server->setInterface(std::string("127.0.0.1"));
    server->setType(std::nullopt);
    server->setDocumentRoot(workFolder().string());
    if (!server->start(nullptr))
        return 1;
    // No port is set here, so it is asked for once the server has started.
    ourPort() = server->listeningPort();
    BareServer bare;
    barePort() = bare.port();

    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds(5);
    auto configure = [](benchmark::internal::Benchmark* b) {
        // Manual time makes the benchmark use what SetIterationTime reports instead of its own
        // clock.
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    };
    // GETs and downloads are registered as separate sets, so the sides alternate within one
    // operation.
    RegisterInterleavedRounds({{"gets/ours", [](benchmark::State& s) { runGets(s, ourPort()); }},
                               {"gets/asio", [](benchmark::State& s) { runGets(s, barePort()); }}},
                              rounds, configure);
    RegisterInterleavedRounds(
        {{"download/ours", [](benchmark::State& s) { runDownload(s, ourPort()); }},
         {"download/asio", [](benchmark::State& s) { runDownload(s, barePort()); }}},
        rounds, configure);
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto medians = BenchMediansByName(reporter);
    std::printf("\n%d keep-alive GETs of 1 KB and one download of 256 MB on 127.0.0.1; medians "
                "of %d rounds\n",
                kGets, rounds);
    printRatio(medians, "gets", 1.3);
    printRatio(medians, "download", 1.2);
    // Our server is stopped before the folder it serves from is deleted.
    server->stop();
    fs::remove_all(workFolder());
    return 0;
}
