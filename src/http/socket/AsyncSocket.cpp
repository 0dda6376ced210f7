/*
 * Gives TCP sockets that accept, connect, read and write without blocking the caller (except while
 * connecting) and report results to a delegate on its dispatch queue. One background thread runs
 * the asio handlers for all sockets, while public calls come in on other threads, so each socket's
 * state sits in an Impl behind a mutex. Reads wait in a queue and are satisfied from a buffer of
 * received bytes; writes wait in another and leave in batches. Code holding the mutex collects its
 * delegate events in a list and runs them after unlocking. Closing happens once, drops what is
 * still queued and tells the delegate only if the socket was connected or listening.
 */
#include "http/socket/AsyncSocket.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <asio.hpp>

#include "http/socket/SocketEventQueue.h"

#include "platform/Clock.h"

namespace platform {

// Empty defaults, so a delegate that leaves one out ignores that event. Ignoring an accepted
// socket ends it: the event holds a reference, and once the last one goes the socket's destructor
// closes the connection.
void AsyncSocketDelegate::socketDidAcceptNewSocket(AsyncSocket&, std::shared_ptr<AsyncSocket>) {}
void AsyncSocketDelegate::socketDidReadDataWithTag(AsyncSocket&, platform::Bytes, int64_t) {}
void AsyncSocketDelegate::socketDidWriteDataWithTag(AsyncSocket&, int64_t) {}
void AsyncSocketDelegate::socketDidDisconnectWithError(AsyncSocket&, const KSError&) {}

namespace {

// The largest single read from the network: a body piece of the HTTP layer.
constexpr size_t kMaxReadChunk = 262144;
// A read to a terminator (a header line) asks the network for this much at a
// time; what arrives beyond the line waits for the next read.
constexpr size_t kLineReadChunk = 16384;
// Writes queued together go out as one gather write up to this many bytes.
constexpr size_t kMaxGatherBytes = 1 << 20;

// Whether the calling thread is the one below.
thread_local bool tOnSocketThread = false;

// The thread that drives every socket's network operations. Created on first
// use and kept for the whole process.
class SocketThreads {
public:
    // The object is deliberately leaked: the detached thread keeps using the context until the
    // process ends, so no exit handler may destroy it. The static's initialisation is thread-safe,
    // so simultaneous first calls still start a single thread.
    static asio::io_context& context() {
        static SocketThreads* threads = new SocketThreads();
        return threads->context_;
    }

private:
    // One thread: its handlers only move bytes and queue events, and a
    // second one would be woken for handlers the first could run itself.
    SocketThreads() : context_(1), guard_(asio::make_work_guard(context_)) {
        // Started in the constructor's body, when both members are already built; the thread uses
        // the context at once.
        std::thread([this] {
            tOnSocketThread = true;
            context_.run();
        }).detach();
    }

    asio::io_context context_;
    // Keeps run() from returning while no socket has an operation pending; without it the thread
    // would end at the first idle moment and later handlers would never run.
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

KSError socketError(AsyncSocketError code, const std::string& description) {
    return KSError(AsyncSocketErrorDomain, code,
                   platform::Dictionary{{KSLocalizedDescriptionKey, platform::Value(description)}});
}

// Wraps a system failure under one fixed code of the socket's own domain; the number that tells
// failures apart is in the "errno" entry.
KSError systemError(const asio::error_code& ec) {
    return KSError(AsyncSocketErrorDomain, AsyncSocketErrorSystem,
                   platform::Dictionary{{KSLocalizedDescriptionKey, platform::Value(ec.message())},
                                        {"errno", platform::Value(int64_t(ec.value()))}});
}

// The IPv4 address of a named interface ("en0", "lo"), if it has one.
std::optional<asio::ip::address> addressOfInterfaceNamed(const std::string& name) {
    // The list belongs to this function once getifaddrs() succeeds, so the loop ends through its
    // condition and not by returning, and freeifaddrs() is reached on both outcomes.
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<asio::ip::address> found;
    for (auto* a = list; a && !found; a = a->ifa_next) {
        // An interface may be listed without an address, so the null test has to come before the
        // family is read. One interface also appears once per address family; entries other than
        // IPv4 are passed over until the name's IPv4 entry turns up.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || name != a->ifa_name)
            continue;
        auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        // The system stores the address in network byte order, while address_v4 takes the number
        // in host order.
        found = asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return found;
}

} // namespace

// The state lives apart from AsyncSocket so that pending handlers, which hold a shared pointer to
// it, can outlast the socket object. Methods ending in "Locked" expect the mutex to be held. What
// must follow the unlocking goes into their `after` list: those functions call deliver() or
// afterPostedEvents(), which take the same non-recursive mutex and would deadlock under it.
struct AsyncSocket::Impl : std::enable_shared_from_this<AsyncSocket::Impl> {
    enum class ReadKind { ToData, ToLength, Available };
    // The public read methods fill this by position, so the first five fields must keep their
    // order. A negative time-out means none.
    struct ReadRequest {
        ReadKind kind;
        platform::Bytes terminator;
        uint64_t length = 0; // ToLength: exact; else the maximum (0: none)
        double timeout = -1;
        int64_t tag = 0;
        // Counted from the first unread byte, not from the start of the buffer. It stays valid
        // between arrivals because bytes are only taken out when the front read completes.
        uint64_t searched = 0; // ToData: bytes already searched for the terminator
        // Given by queueRead(), starting at 1, so that 0 in timedReadId can mean that no read is
        // being timed.
        uint64_t id = 0;
    };
    struct WriteRequest {
        platform::Bytes data;
        double timeout = -1;
        int64_t tag = 0;
    };

    // The time-out of the operation in progress. Its timer is not moved for
    // every operation (each move costs the socket thread a wake-up): when it
    // fires it looks at the deadline then current and waits on when that
    // one is later.
    struct Deadline {
        explicit Deadline(asio::io_context& context) : timer(context) {}
        asio::steady_timer timer;
        // Empty while nothing is being timed. Finishing an operation only empties this; the timer
        // may still fire later, finds nothing due and does nothing.
        std::optional<std::chrono::steady_clock::time_point> due;
        bool waiting = false;
        std::chrono::steady_clock::time_point waitingUntil;
    };

    Impl()
        : socket(SocketThreads::context()), readDeadline(SocketThreads::context()),
          writeDeadline(SocketThreads::context()) {}

    mutable std::mutex mutex;
    // Weak, since the AsyncSocket owns this object and a strong pointer back would keep both alive
    // for ever. It is set after construction, when a shared pointer to the socket exists.
    std::weak_ptr<AsyncSocket> owner;
    std::weak_ptr<AsyncSocketDelegate> delegate;
    std::shared_ptr<DispatchQueue> delegateQueue;
    bool deliversOnSocketThread = false;

    asio::ip::tcp::socket socket;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
    Deadline readDeadline;
    Deadline writeDeadline;

    bool connected = false;
    bool closed = false;
    bool disconnectAfterWrites = false;
    bool inputEnded = false; // the peer sent its end of input

    std::deque<ReadRequest> reads;
    uint64_t nextReadId = 1;
    uint64_t timedReadId = 0; // the read whose time-out is running
    bool readInFlight = false;
    platform::Bytes prebuffer;
    // Bytes before this offset have been handed out already. Moving the offset spares shifting the
    // rest of the buffer for every small read.
    size_t preOffset = 0;

    // A deque, because an asynchronous write points into the data of the front entries: appending
    // at the back leaves existing elements where they are, which a vector would not promise.
    std::deque<WriteRequest> writes;
    size_t writesInFlight = 0; // how many of the front writes are being written
    bool flushScheduled = false;
    size_t batchBytes = 0;
    size_t batchWritten = 0;
    // Counts batches. A write handler carries the number of its batch, and didWrite() drops a
    // completion whose number is no longer current.
    uint64_t writeGeneration = 0;
    // Counts a write in full until its whole batch is done: a partly sent write of 1000 bytes
    // still adds 1000.
    uint64_t pendingWriteBytes = 0;

    // --- delivery of events on the delegate queue ---

    // Runs `event` with the delegate current at delivery time, on its queue.
    void deliver(std::function<void(AsyncSocketDelegate&, AsyncSocket&)> event) {
        // The closure holds the Impl, not the socket, so a queued event does not keep the
        // AsyncSocket alive; if the socket or the delegate is gone by the time it runs, the event
        // is dropped. The lock covers only the lookup, so the delegate may call back into the
        // socket.
        auto self = shared_from_this();
        afterPostedEvents(
            [self, event = std::move(event)] {
                std::shared_ptr<AsyncSocketDelegate> d;
                std::shared_ptr<AsyncSocket> sock;
                {
                    std::lock_guard lock(self->mutex);
                    d = self->delegate.lock();
                    sock = self->owner.lock();
                }
                if (d && sock)
                    event(*d, *sock);
            },
            false);
    }

    // Runs `task` on the delegate queue behind every event posted there so
    // far; a socket handed over meanwhile runs it on its new owner's queue.
    // Without a queue the task runs at once when `withoutQueue` says so, else
    // never.
    void afterPostedEvents(std::function<void()> task, bool withoutQueue) {
        std::shared_ptr<DispatchQueue> queue;
        bool here = false;
        {
            std::lock_guard lock(mutex);
            queue = delegateQueue;
            here = deliversOnSocketThread && tOnSocketThread;
        }
        if (!queue) {
            if (withoutQueue)
                task();
            return;
        }
        // The shortcut needs three things: the option is on, this is the socket thread, and the
        // queue is a SocketEventQueue that agrees to run the task now. The task is moved from only
        // further down, so a refusal still leaves it for the ordinary posting.
        if (here)
            if (auto* events = dynamic_cast<SocketEventQueue*>(queue.get()))
                if (events->runHereIfIdle(task))
                    return;
        auto self = shared_from_this();
        queue->async([self, queue, task = std::move(task)]() mutable {
            std::shared_ptr<DispatchQueue> current;
            {
                std::lock_guard lock(self->mutex);
                current = self->delegateQueue;
            }
            // Looked at again when the task runs: if the queue was exchanged after posting, the
            // task is passed on once to the new one. If the queue was taken away, the task runs
            // here.
            if (current && current != queue)
                current->async(std::move(task));
            else
                task();
        });
    }

    // --- closing ---

    // Under the lock: closes once; the delegate hears of it after every
    // event posted before.
    void closeLocked(const KSError& error, std::vector<std::function<void()>>& after) {
        // Several paths can end in a close, such as a failed write and a time-out. The first one
        // decides the error the delegate sees.
        if (closed)
            return;
        closed = true;
        // Read before the fields below are reset. A socket that was neither connected nor
        // listening closes without an event.
        bool wasConnected = connected || acceptor;
        connected = false;
        asio::error_code ignored;
        readDeadline.timer.cancel();
        writeDeadline.timer.cancel();
        readDeadline.due.reset();
        writeDeadline.due.reset();
        if (acceptor) {
            acceptor->close(ignored);
            acceptor.reset();
        }
        // Closing makes asio complete the operations still pending with an error; their handlers
        // see `closed` and return. Shutdown or close failures are ignored, as nothing is left to
        // save.
        if (socket.is_open()) {
            socket.shutdown(asio::socket_base::shutdown_both, ignored);
            socket.close(ignored);
        }
        // Queued reads and writes vanish without a callback each; the single disconnect event
        // stands for them. This also destroys the request a caller may hold by reference, so such
        // a caller must not touch it afterwards.
        reads.clear();
        writes.clear();
        pendingWriteBytes = 0;
        prebuffer.clear();
        preOffset = 0;
        if (wasConnected) {
            auto self = shared_from_this();
            after.push_back([self, error] {
                self->deliver([error](AsyncSocketDelegate& d, AsyncSocket& s) {
                    d.socketDidDisconnectWithError(s, error);
                });
            });
        }
    }

    // Refuses further reads and writes and closes once the queued writes
    // are done.
    void closeAfterWritesLocked(std::vector<std::function<void()>>& after) {
        if (closed)
            return;
        disconnectAfterWrites = true;
        reads.clear();
        // A write stays in the queue until its batch is done, so an empty queue means that nothing
        // is in flight either. Otherwise finishBatchLocked() closes when the last one leaves.
        if (writes.empty())
            closeLocked(KSError(), after);
    }

    void close(const KSError& error) {
        std::vector<std::function<void()>> after;
        {
            std::lock_guard lock(mutex);
            closeLocked(error, after);
        }
        for (auto& f : after)
            f();
    }

    // --- reads ---

    size_t available() const { return prebuffer.size() - preOffset; }

    // Removes `n` bytes from the front; `n` must not exceed available(). Taking the whole buffer
    // swaps it out without a copy, the usual case for large body pieces.
    platform::Bytes takePrebuffer(size_t n) {
        platform::Bytes out;
        if (preOffset == 0 && n == prebuffer.size()) {
            out.swap(prebuffer);
        } else {
            out.assign(prebuffer.begin() + long(preOffset),
                       prebuffer.begin() + long(preOffset + n));
            preOffset += n;
            if (preOffset == prebuffer.size()) {
                prebuffer.clear();
                preOffset = 0;
            } else if (preOffset > 65536 && preOffset * 2 > prebuffer.size()) {
                prebuffer.erase(prebuffer.begin(), prebuffer.begin() + long(preOffset));
                preOffset = 0;
            }
        }
        return out;
    }

    // Satisfies queued reads from what has arrived; asks the network for more
    // when the front read needs it. Events to send after unlocking go to
    // `after`.
    void pumpReadsLocked(std::vector<std::function<void()>>& after) {
        // Completes as many queued reads as the buffer allows, strictly from the front. One
        // arrival holding three header lines can therefore satisfy three reads without another
        // network call.
        while (!closed && !reads.empty()) {
            ReadRequest& r = reads.front();
            size_t avail = available();
            std::optional<size_t> take;
            if (r.kind == ReadKind::ToLength) {
                if (avail >= r.length)
                    take = size_t(r.length);
            } else if (r.kind == ReadKind::Available) {
                if (avail > 0)
                    take = r.length ? std::min<size_t>(avail, r.length) : avail;
            } else {
                const uint8_t* base = prebuffer.data() + preOffset;
                size_t termLen = r.terminator.size();
                // Resumes far enough back to find a terminator split between two arrivals. With a
                // two-byte terminator and 10 bytes searched, the search restarts at index 9, since
                // that last byte may be the terminator's first half.
                size_t from = r.searched >= termLen ? size_t(r.searched) - termLen + 1 : 0;
                if (avail >= termLen) {
                    auto end = base + avail;
                    auto it =
                        std::search(base + from, end, r.terminator.begin(), r.terminator.end());
                    if (it != end)
                        take = size_t(it - base) + termLen;
                }
                r.searched = avail;
                // The maximum includes the terminator. With a maximum of 10, a match ending at
                // byte 10 is taken; one ending at byte 12 is discarded, and since at least 12
                // bytes have arrived the next test closes the socket.
                if (take && r.length && *take > r.length)
                    take.reset();
                if (!take && r.length && avail >= r.length) {
                    closeLocked(socketError(AsyncSocketErrorReadMaxedOut,
                                            "Read operation reached set maximum length"),
                                after);
                    return;
                }
            }
            if (!take) {
                // After NO the request may already be destroyed, because closing and end of input
                // both clear the queue; hence the immediate return. After YES the loop looks at
                // the front read afresh.
                if (!armReadLocked(r, after))
                    return;
                continue; // more bytes arrived at once
            }
            platform::Bytes data = takePrebuffer(*take);
            int64_t tag = r.tag;
            // Stops the clock only if this read had started it; a read satisfied from the buffer
            // at once never did.
            if (timedReadId == r.id) {
                readDeadline.due.reset();
                timedReadId = 0;
            }
            reads.pop_front();
            auto self = shared_from_this();
            after.push_back([self, data = std::move(data), tag]() mutable {
                self->deliver(
                    [data = std::move(data), tag](AsyncSocketDelegate& d, AsyncSocket& s) mutable {
                        d.socketDidReadDataWithTag(s, std::move(data), tag);
                    });
            });
        }
    }

    // Starts the front read's time-out and reads from the network: what is
    // there at once is taken now (YES), else a read is left waiting (NO).
    bool armReadLocked(ReadRequest& r, std::vector<std::function<void()>>& after) {
        // The clock starts when a read has reached the front and lacks data, not when it was
        // queued. The id test keeps later arrivals from restarting it, so the time-out spans the
        // whole read and not the gap between pieces.
        if (r.timeout >= 0 && timedReadId != r.id) {
            timedReadId = r.id;
            setDeadlineLocked(readDeadline, r.timeout, true);
        }
        if (readInFlight || !connected)
            return false;
        size_t want;
        // Asks for no more than is missing, so that a body read can normally be handed over
        // without a copy. The difference is above zero, as a read with enough bytes was completed
        // before. For 300000 bytes with 1000 buffered, 299000 are missing and 262144 are asked
        // for.
        if (r.kind == ReadKind::ToLength)
            want = std::min<uint64_t>(r.length - available(), kMaxReadChunk);
        else if (r.kind == ReadKind::Available)
            want = r.length ? std::min<uint64_t>(r.length, kMaxReadChunk) : kMaxReadChunk;
        else
            want = kLineReadChunk;
        auto buffer = std::make_shared<platform::Bytes>(want);
        asio::error_code ec;
        // Called with the mutex held, so it relies on the socket having been made non-blocking
        // when it was connected or accepted. Trying directly first saves a round through the
        // socket thread when data is already there.
        size_t n = socket.read_some(asio::buffer(*buffer), ec);
        if (!ec && n > 0) {
            buffer->resize(n);
            appendReceivedLocked(std::move(*buffer));
            return true;
        }
        if (ec == asio::error::eof) {
            inputEndedLocked(after);
            return false;
        }
        // A peer that simply went away counts as a normal end and is reported with an empty error.
        if (ec && !mustWait(ec)) {
            closeLocked(peerClosed(ec) ? KSError() : systemError(ec), after);
            return false;
        }
        readInFlight = true;
        // The handler owns the buffer and the Impl through its captures, so both outlive the
        // pending read.
        auto self = shared_from_this();
        socket.async_read_some(asio::buffer(*buffer),
                               [self, buffer](const asio::error_code& ec, size_t n) {
                                   self->didRead(ec, std::move(*buffer), n);
                               });
        return false;
    }

    void appendReceivedLocked(platform::Bytes buffer) {
        // With nothing unread the new bytes take the buffer's place without copying, and the
        // offset goes back to zero.
        if (available() == 0) {
            prebuffer.swap(buffer);
            preOffset = 0;
        } else {
            prebuffer.insert(prebuffer.end(), buffer.begin(), buffer.end());
        }
    }

    void didRead(const asio::error_code& ec, platform::Bytes buffer, size_t n) {
        std::vector<std::function<void()>> after;
        {
            std::lock_guard lock(mutex);
            // Cleared before pumping, since armReadLocked() starts no new network read while this
            // is set.
            readInFlight = false;
            if (closed)
                return;
            if (ec == asio::error::eof) {
                inputEndedLocked(after);
            } else if (ec) {
                closeLocked(peerClosed(ec) || ec == asio::error::operation_aborted
                                ? KSError()
                                : systemError(ec),
                            after);
            } else {
                // The buffer was sized for the request; only the first `n` bytes were filled.
                buffer.resize(n);
                appendReceivedLocked(std::move(buffer));
                pumpReadsLocked(after);
            }
        }
        for (auto& f : after)
            f();
    }

    // The peer will send nothing more: no read can complete any more, but
    // the answers to what it sent still go out. Once the delegate has taken
    // every event before this one (and queued its writes for them), the
    // socket closes after the writes queued by then.
    void inputEndedLocked(std::vector<std::function<void()>>& after) {
        // Also makes queueRead() refuse new reads. Bytes of an incomplete read are not delivered:
        // if 40 of 100 bytes arrived before the end, the delegate gets only the disconnect event,
        // without an error.
        inputEnded = true;
        reads.clear();
        timedReadId = 0;
        // Otherwise the time-out of the read just dropped could close the socket while answers are
        // still being written.
        readDeadline.due.reset();
        auto self = shared_from_this();
        // Passed with `withoutQueue` set, unlike a delegate event: a socket without a queue has to
        // close too, and no later read would discover the end.
        after.push_back([self] {
            self->afterPostedEvents(
                [self] {
                    std::vector<std::function<void()>> after;
                    {
                        std::lock_guard lock(self->mutex);
                        self->closeAfterWritesLocked(after);
                    }
                    for (auto& f : after)
                        f();
                },
                true);
        });
    }

    void setDeadlineLocked(Deadline& d, double seconds, bool isRead) {
        d.due = steadyDeadlineAfter(seconds);
        // If the timer waits until second 30 and the new deadline is 45, it is left alone; it
        // fires at 30, sees 45 and waits again. A new deadline of 10 would be missed that way, so
        // then the timer is moved.
        if (d.waiting && d.waitingUntil <= *d.due)
            return; // fires earlier and then waits on
        armDeadlineLocked(d, isRead);
    }

    void armDeadlineLocked(Deadline& d, bool isRead) {
        d.waiting = true;
        d.waitingUntil = *d.due;
        // Setting a new expiry cancels the pending wait, whose handler then gets an error and
        // returns.
        d.timer.expires_at(*d.due);
        // Weak, so that a long time-out does not keep a finished socket's state in memory.
        std::weak_ptr<Impl> weak = shared_from_this();
        d.timer.async_wait([weak, isRead](const asio::error_code& ec) {
            if (ec)
                return; // moved or cancelled: a newer wait (if any) is pending
            if (auto self = weak.lock())
                self->deadlineFired(isRead);
        });
    }

    void deadlineFired(bool isRead) {
        std::vector<std::function<void()>> after;
        {
            std::lock_guard lock(mutex);
            Deadline& d = isRead ? readDeadline : writeDeadline;
            d.waiting = false;
            if (closed || !d.due)
                return;
            // Reached when the deadline was pushed back after the timer had been set; not an
            // expiry, only the moment to wait for the later time.
            if (std::chrono::steady_clock::now() < *d.due) {
                armDeadlineLocked(d, isRead);
                return;
            }
            // A time-out is final: it closes the whole connection and not just the one operation,
            // and other queued reads and writes are lost with it.
            closeLocked(
                isRead ? socketError(AsyncSocketErrorReadTimeout, "Read operation timed out")
                       : socketError(AsyncSocketErrorWriteTimeout, "Write operation timed out"),
                after);
        }
        for (auto& f : after)
            f();
    }

    void queueRead(ReadRequest r) {
        std::vector<std::function<void()>> after;
        {
            std::lock_guard lock(mutex);
            // A refused read gets no callback of its own.
            if (closed || disconnectAfterWrites || inputEnded)
                return;
            r.id = nextReadId++;
            reads.push_back(std::move(r));
            // With others before it the new read must wait its turn; the front read is already
            // waiting for the network and pumps the queue when it completes.
            if (reads.size() == 1)
                pumpReadsLocked(after);
        }
        for (auto& f : after)
            f();
    }

    // --- writes ---

    // The unwritten rest of the batch in flight, as buffers.
    std::vector<asio::const_buffer> batchBuffersLocked() const {
        std::vector<asio::const_buffer> buffers;
        // Passes over what is already sent. For writes of 100, 50 and 200 bytes with 120 sent, the
        // first is left out, the second gives its last 30 bytes and the third all 200.
        size_t skip = batchWritten;
        for (size_t i = 0; i < writesInFlight; ++i) {
            const auto& data = writes[i].data;
            if (skip >= data.size()) {
                skip -= data.size();
                continue;
            }
            buffers.emplace_back(data.data() + skip, data.size() - skip);
            skip = 0;
        }
        return buffers;
    }

    // Starts the next batch of queued writes (several small ones go out as
    // one gather write).
    void startWritesLocked(std::vector<std::function<void()>>& after) {
        // Goes round again when a batch was taken whole by the system at once. At most one batch
        // is in flight, which keeps the bytes in order.
        while (!writesInFlight && !writes.empty() && !closed && connected) {
            size_t total = 0;
            double timeout = -1;
            bool anyUntimed = false;
            size_t count = 0;
            for (auto& w : writes) {
                // The first write is taken whatever its size, or one above the limit would never
                // leave. Writes of 600, 300 and 200 KiB go as 900 KiB and then 200, because all
                // three would pass 1024 KiB.
                if (count && total + w.data.size() > kMaxGatherBytes)
                    break;
                ++count;
                total += w.data.size();
                // The batch shares one deadline, the longest among its writes, so none is cut off
                // sooner than it asked for.
                if (w.timeout < 0)
                    anyUntimed = true;
                else
                    timeout = std::max(timeout, w.timeout);
            }
            writesInFlight = count;
            batchBytes = total;
            batchWritten = 0;
            ++writeGeneration;
            // A batch holding a write without a time-out has none: a slow
            // reader of a long body is not cut.
            if (!anyUntimed && timeout >= 0)
                setDeadlineLocked(writeDeadline, timeout, false);
            if (!writeSomeLocked(after))
                return;
        }
    }

    // Writes what the system takes now and waits for room for the rest.
    // YES when the batch is complete (and finished).
    bool writeSomeLocked(std::vector<std::function<void()>>& after) {
        asio::error_code ec;
        size_t n = socket.write_some(batchBuffersLocked(), ec);
        if (ec && !mustWait(ec)) {
            closeLocked(peerClosed(ec) ? KSError() : systemError(ec), after);
            return false;
        }
        // When the system has no room the count stays as it was, and the whole rest goes to the
        // asynchronous write.
        if (!ec)
            batchWritten += n;
        // "Complete" means that the system has accepted the bytes, not that the peer has received
        // them.
        if (batchWritten >= batchBytes) {
            finishBatchLocked(after);
            return true;
        }
        uint64_t generation = writeGeneration;
        auto self = shared_from_this();
        // The buffers point into the queued writes, so those entries must stay in the queue until
        // the handler has run.
        socket.async_write_some(batchBuffersLocked(),
                                [self, generation](const asio::error_code& ec, size_t n) {
                                    self->didWrite(ec, n, generation);
                                });
        return false;
    }

    void finishBatchLocked(std::vector<std::function<void()>>& after) {
        writeDeadline.due.reset();
        auto self = shared_from_this();
        // Reports each write of the batch under its own tag and in the order queued, though they
        // left together.
        for (size_t i = 0; i < writesInFlight && !writes.empty(); ++i) {
            int64_t tag = writes.front().tag;
            pendingWriteBytes -= writes.front().data.size();
            writes.pop_front();
            after.push_back([self, tag] {
                self->deliver([tag](AsyncSocketDelegate& d, AsyncSocket& s) {
                    d.socketDidWriteDataWithTag(s, tag);
                });
            });
        }
        writesInFlight = 0;
        // The point where a close after writing takes effect: the write events were added to
        // `after` first, so the disconnect event follows them.
        if (writes.empty() && disconnectAfterWrites)
            closeLocked(KSError(), after);
    }

    void didWrite(const asio::error_code& ec, size_t n, uint64_t generation) {
        std::vector<std::function<void()>> after;
        {
            std::lock_guard lock(mutex);
            if (closed || generation != writeGeneration || !writesInFlight)
                return;
            if (ec) {
                closeLocked(peerClosed(ec) ? KSError() : systemError(ec), after);
            } else {
                batchWritten += n;
                bool complete = batchWritten >= batchBytes;
                if (complete)
                    finishBatchLocked(after);
                // The order of the test matters: a finished batch has been taken off the queue and
                // must not be written again. An unfinished one first tries directly and starts the
                // next batch only if that completes it.
                if (complete || writeSomeLocked(after))
                    startWritesLocked(after);
            }
        }
        for (auto& f : after)
            f();
    }

    void flush() {
        std::vector<std::function<void()>> after;
        {
            std::lock_guard lock(mutex);
            // Reset before writing, so that a write queued from now on schedules a flush of its
            // own.
            flushScheduled = false;
            startWritesLocked(after);
        }
        for (auto& f : after)
            f();
    }

    // A direct read or write that could not go on now: the asynchronous
    // one it falls back to waits, and repeats a call a signal interrupted.
    static bool mustWait(const asio::error_code& ec) {
        return ec == asio::error::would_block || ec == asio::error::try_again ||
               ec == asio::error::interrupted;
    }

    // Errors that mean the other side has left. Callers turn them into an empty error, so the
    // delegate can tell a departure from a real failure.
    static bool peerClosed(const asio::error_code& ec) {
        return ec == asio::error::broken_pipe || ec == asio::error::connection_reset ||
               ec == asio::error::eof;
    }

    // --- accepting ---

    void acceptNext() {
        // Under the lock.
        if (!acceptor || closed)
            return;
        auto self = shared_from_this();
        // Accepts a single connection; didAccept() calls acceptNext() again, which keeps the
        // listener going.
        acceptor->async_accept([self](const asio::error_code& ec, asio::ip::tcp::socket peer) {
            self->didAccept(ec, std::move(peer));
        });
    }

    void didAccept(const asio::error_code& ec, asio::ip::tcp::socket peer) {
        std::shared_ptr<AsyncSocket> accepted;
        {
            std::lock_guard lock(mutex);
            if (closed)
                return;
            // A failed accept is skipped without an event, and the listener goes on to the next
            // connection.
            if (!ec) {
                accepted = std::shared_ptr<AsyncSocket>(new AsyncSocket());
                // Its lock is not needed yet, as no other thread knows this socket. It starts
                // without delegate and queue; the listener's delegate must set them and keep a
                // reference.
                accepted->impl_->owner = accepted;
                asio::error_code ignored;
                peer.set_option(asio::ip::tcp::no_delay(true), ignored);
                // The direct reads and writes run under the mutex and must return at once instead
                // of waiting for the peer.
                peer.non_blocking(true, ignored);
                accepted->impl_->socket = std::move(peer);
                accepted->impl_->connected = true;
            }
            acceptNext();
        }
        if (accepted) {
            deliver([accepted](AsyncSocketDelegate& d, AsyncSocket& s) {
                d.socketDidAcceptNewSocket(s, accepted);
            });
        }
    }
};

AsyncSocket::AsyncSocket() : impl_(std::make_shared<Impl>()) {}

std::shared_ptr<AsyncSocket> AsyncSocket::create(std::weak_ptr<AsyncSocketDelegate> delegate,
                                                 std::shared_ptr<DispatchQueue> delegateQueue) {
    std::shared_ptr<AsyncSocket> s(new AsyncSocket());
    s->impl_->owner = s;
    s->impl_->delegate = std::move(delegate);
    s->impl_->delegateQueue = std::move(delegateQueue);
    return s;
}

// The queue goes first, so the close below finds none and its disconnect event is dropped. Queued
// writes are dropped as well; call disconnectAfterWriting() and keep the socket until its
// disconnect event if they matter.
AsyncSocket::~AsyncSocket() {
    // The owner is gone: nobody is told any more.
    {
        std::lock_guard lock(impl_->mutex);
        impl_->delegateQueue.reset();
    }
    impl_->close(KSError());
}

std::shared_ptr<AsyncSocketDelegate> AsyncSocket::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegate.lock();
}

std::shared_ptr<DispatchQueue> AsyncSocket::delegateQueue() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->delegateQueue;
}

// The delegate is looked up when an event runs, so events already posted go to the new one.
void AsyncSocket::setDelegate(std::weak_ptr<AsyncSocketDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
}

void AsyncSocket::setDelegateQueue(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegateQueue = std::move(queue);
}

// Has an effect only for events raised on the socket thread and with a SocketEventQueue as the
// delegate queue; others are posted as before.
void AsyncSocket::setDeliversOnSocketThreadWhenIdle(bool inlineDelivery) {
    std::lock_guard lock(impl_->mutex);
    impl_->deliversOnSocketThread = inlineDelivery;
}

// Changes both under one lock, so no event sees the new delegate paired with the old queue, as
// could happen between two separate calls.
void AsyncSocket::setDelegateAndQueue(std::weak_ptr<AsyncSocketDelegate> delegate,
                                      std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
    impl_->delegateQueue = std::move(queue);
    // A new owner runs on its queue until it says otherwise.
    impl_->deliversOnSocketThread = false;
}

// Without an interface it listens on all of them, over IPv6 and IPv4 together. A given one is
// tried as "localhost" or "loopback", then as a literal address, then as an interface name, which
// finds IPv4 addresses only. With port 0 the system picks a free port, which localPort() then
// returns.
bool AsyncSocket::acceptOnInterfacePort(const std::optional<std::string>& interface, uint16_t port,
                                        KSError* error) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->acceptor || impl_->connected) {
        KSSetError(error,
                   socketError(AsyncSocketErrorBadParam,
                               "Attempting to accept while connected or accepting connections. "
                               "Disconnect first."));
        return false;
    }
    asio::ip::address address = asio::ip::address_v6::any();
    bool dualStack = true;
    if (interface && !interface->empty()) {
        dualStack = false;
        asio::error_code ec;
        if (*interface == "localhost" || *interface == "loopback") {
            address = asio::ip::address_v4::loopback();
        } else {
            address = asio::ip::make_address(*interface, ec);
            if (ec) {
                auto named = addressOfInterfaceNamed(*interface);
                if (!named) {
                    KSSetError(error, socketError(AsyncSocketErrorBadParam,
                                                  "Unknown interface. Specify valid interface by "
                                                  "name (e.g. \"en1\") or IP address."));
                    return false;
                }
                address = *named;
            }
        }
    }
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(SocketThreads::context());
    asio::error_code ec;
    asio::ip::tcp::endpoint endpoint(address, port);
    acceptor->open(endpoint.protocol(), ec);
    if (ec && dualStack) {
        // No IPv6 here: every IPv4 interface instead.
        endpoint = asio::ip::tcp::endpoint(asio::ip::address_v4::any(), port);
        dualStack = false;
        ec.clear();
        acceptor->open(endpoint.protocol(), ec);
    }
    // Whether an IPv6 listener also takes IPv4 clients by default depends on the system, so it is
    // asked for explicitly. From here each step runs only if the one before worked, which leaves
    // the first failure in `ec`.
    if (!ec && dualStack)
        acceptor->set_option(asio::ip::v6_only(false), ec);
    // Lets a restarted server bind its port again while old connections to it are still winding
    // down in the system.
    if (!ec)
        acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        KSSetError(error, systemError(ec));
        return false;
    }
    // Stored only after every step has succeeded, so a failed call leaves the socket as it was and
    // may be repeated. Clearing `closed` lets a socket that was closed before listen again.
    impl_->acceptor = std::move(acceptor);
    impl_->closed = false;
    impl_->acceptNext();
    return true;
}

bool AsyncSocket::connectToHostOnPort(const std::string& host, uint16_t port, KSError* error) {
    std::lock_guard lock(impl_->mutex);
    // Stricter than listening: a socket that was closed cannot be connected again, so a new one is
    // needed.
    if (impl_->acceptor || impl_->connected || impl_->closed) {
        KSSetError(error, socketError(AsyncSocketErrorBadParam,
                                      "Attempting to connect while connected or accepting "
                                      "connections. Disconnect first."));
        return false;
    }
    asio::error_code ec;
    // Takes "localhost" or a numeric address; other host names are not looked up and give the
    // invalid-address error.
    asio::ip::address address = host == "localhost" ? asio::ip::address(asio::ip::address_v4::loopback())
                                                    : asio::ip::make_address(host, ec);
    if (ec) {
        KSSetError(error, socketError(AsyncSocketErrorBadParam, "Invalid host address."));
        return false;
    }
    // Blocking: the callers connect to addresses of this machine, answered at once.
    impl_->socket.connect(asio::ip::tcp::endpoint(address, port), ec);
    if (ec) {
        asio::error_code ignored;
        // Closes only the system socket, not this object, so another attempt can follow; connect()
        // opens it anew.
        impl_->socket.close(ignored);
        KSSetError(error, systemError(ec));
        return false;
    }
    impl_->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // Set after connecting, which is meant to wait; from here on reads and writes under the mutex
    // must not. Success is told by the return value alone, with no delegate event.
    impl_->socket.non_blocking(true, ec);
    impl_->connected = true;
    return true;
}

void AsyncSocket::readDataToData(platform::Bytes terminator, double timeout, uint64_t maxLength,
                                 int64_t tag) {
    // An empty terminator would match at once with no bytes, so the request is ignored and no
    // event follows. The same holds for a length of 0 below.
    if (terminator.empty())
        return;
    Impl::ReadRequest r{Impl::ReadKind::ToData, std::move(terminator), maxLength, timeout, tag};
    impl_->queueRead(std::move(r));
}

void AsyncSocket::readDataToLength(uint64_t length, double timeout, int64_t tag) {
    if (length == 0)
        return;
    impl_->queueRead(Impl::ReadRequest{Impl::ReadKind::ToLength, {}, length, timeout, tag});
}

// Completes with whatever is there as soon as at least one byte has arrived; a maximum of 0 sets
// no limit.
void AsyncSocket::readDataWithMaxLength(double timeout, uint64_t maxLength, int64_t tag) {
    impl_->queueRead(Impl::ReadRequest{Impl::ReadKind::Available, {}, maxLength, timeout, tag});
}

void AsyncSocket::writeData(platform::Bytes data, double timeout, int64_t tag) {
    // Empty data, like data for a socket that is closed, closing or not yet connected, is dropped
    // without a write event; a caller waiting for its tag would wait in vain.
    if (data.empty())
        return;
    std::unique_lock lock(impl_->mutex);
    if (impl_->closed || impl_->disconnectAfterWrites || !impl_->connected)
        return;
    impl_->pendingWriteBytes += data.size();
    impl_->writes.push_back(Impl::WriteRequest{std::move(data), timeout, tag});
    // Writes asked by the delegate on its own queue go out together once
    // its task is done: a response header and its first body piece leave in
    // one segment.
    auto queue = impl_->delegateQueue;
    if (queue && queue->isCurrent()) {
        // One flush serves the writes made until it runs. It goes behind the current task on the
        // queue and holds the socket weakly, so it does nothing if the socket is gone by then.
        if (!impl_->flushScheduled) {
            impl_->flushScheduled = true;
            std::weak_ptr<Impl> weak = impl_;
            queue->async([weak] {
                if (auto impl = weak.lock())
                    impl->flush();
            });
        }
        return;
    }
    std::vector<std::function<void()>> after;
    impl_->startWritesLocked(after);
    lock.unlock();
    for (auto& f : after)
        f();
}

// Immediate: queued writes are lost. The disconnect event carries an empty error.
void AsyncSocket::disconnect() {
    impl_->close(KSError());
}

void AsyncSocket::disconnectAfterWriting() {
    std::vector<std::function<void()>> after;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->closeAfterWritesLocked(after);
    }
    for (auto& f : after)
        f();
}

bool AsyncSocket::isConnected() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connected && !impl_->closed;
}

// Not the opposite of isConnected(): a listening socket answers false to both.
bool AsyncSocket::isDisconnected() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->acceptor && !impl_->connected;
}

// The listener's address comes first, then that of the connection. A socket with neither, or a
// failed query, gives an empty string.
std::string AsyncSocket::localHost() const {
    std::lock_guard lock(impl_->mutex);
    asio::error_code ec;
    if (impl_->acceptor && impl_->acceptor->is_open()) {
        auto e = impl_->acceptor->local_endpoint(ec);
        return ec ? std::string() : e.address().to_string();
    }
    if (!impl_->socket.is_open())
        return {};
    auto e = impl_->socket.local_endpoint(ec);
    return ec ? std::string() : e.address().to_string();
}

uint16_t AsyncSocket::localPort() const {
    std::lock_guard lock(impl_->mutex);
    asio::error_code ec;
    if (impl_->acceptor && impl_->acceptor->is_open()) {
        auto e = impl_->acceptor->local_endpoint(ec);
        return ec ? 0 : e.port();
    }
    if (!impl_->socket.is_open())
        return 0;
    auto e = impl_->socket.local_endpoint(ec);
    return ec ? 0 : e.port();
}

std::string AsyncSocket::connectedHost() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->socket.is_open())
        return {};
    asio::error_code ec;
    auto e = impl_->socket.remote_endpoint(ec);
    return ec ? std::string() : e.address().to_string();
}

uint16_t AsyncSocket::connectedPort() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->socket.is_open())
        return 0;
    asio::error_code ec;
    auto e = impl_->socket.remote_endpoint(ec);
    return ec ? 0 : e.port();
}

// Lets a producer see how much is still queued and hold back. Partly sent batches count in full,
// so the figure falls in steps as batches finish.
uint64_t AsyncSocket::pendingWriteBytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pendingWriteBytes;
}

const platform::Bytes& AsyncSocket::CRLFData() {
    // Never destroyed: connections still reading on pool threads while the
    // process exits must not find it freed by the exit handlers.
    static const platform::Bytes* const crlf = new platform::Bytes{'\r', '\n'};
    return *crlf;
}

} // namespace platform
