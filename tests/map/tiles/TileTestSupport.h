#pragma once

// Shared pieces of the tile-store tests: tile pictures, SQLite files built
// by python's sqlite3, a clock the tests move by hand, and a gate that holds
// a queue's workers until a test lets them go.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "platform/Clock.h"
#include "platform/OperationQueue.h"
#include "platform/Value.h"
#include "support/PythonSession.h"
#include "support/TestHome.h"

namespace tiles_test {

// An opaque PNG of the given side, one colour.
inline platform::Bytes pngTile(uint32_t side, uint8_t red = 200) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = 100;
        rgba[i + 2] = 50;
        rgba[i + 3] = 255;
    }
    KSImage image(side, side, std::move(rgba));
    image.setAlphaInfo(KSImageAlphaNoneSkipLast);
    return *KSImageCodecEncodePNG(image, {});
}

inline std::string asString(const platform::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline std::string hex(const platform::Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A python literal of a path or text.
inline std::string py(const std::string& text) {
    return platform::Value(text).toJSON();
}

inline std::string home(const std::string& name) {
    return tervio::test::testHome() + "/" + name;
}

// Runs a python program with sqlite3 imported and `db` open on the path,
// committing at the end; answers what it printed.
inline std::string withSqlite(const std::string& path, const std::string& body) {
    return tervio::test::runPythonInSharedSession(
        "import sqlite3, binascii\ndb = sqlite3.connect(" + py(path) + ")\n" + body +
        "\ndb.commit()\ndb.close()\n");
}

// The monotonic clock, moved by the test; thread-safe, as workers read it.
class ManualClock {
public:
    explicit ManualClock(double start = 1000) : now_(start) {
        platform::setMonotonicClockForTesting([this] { return now_.load(); });
    }
    ~ManualClock() { platform::setMonotonicClockForTesting(nullptr); }
    void set(double seconds) { now_.store(seconds); }

private:
    std::atomic<double> now_;
};

// Occupies every worker slot of a queue until released, so that work
// added meanwhile waits in the queue.
class QueueGate {
public:
    QueueGate(const std::shared_ptr<platform::OperationQueue>& queue, int64_t width)
        : queue_(queue), opened_(promise_.get_future().share()) {
        for (int64_t i = 0; i < width; ++i) {
            auto started = std::make_shared<std::promise<void>>();
            starts_.push_back(started->get_future());
            queue->addOperationWithBlock([opened = opened_, started] {
                started->set_value();
                opened.wait();
            });
        }
        for (auto& start : starts_)
            start.wait();
    }
    ~QueueGate() { open(); }
    void open() {
        if (!isOpen_.exchange(true))
            promise_.set_value();
    }

private:
    std::shared_ptr<platform::OperationQueue> queue_;
    std::promise<void> promise_;
    std::shared_future<void> opened_;
    std::vector<std::future<void>> starts_;
    std::atomic<bool> isOpen_{false};
};

} // namespace tiles_test
