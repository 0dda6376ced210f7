#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "foundation/net/KSOperation.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// Errors of the connections (user info empty).
inline constexpr const char* KSConnectionErrorDomain = "KSConnectionErrorDomain";

enum KSConnectionErrorCode : int64_t {
    // The file of a file connection cannot be opened for reading.
    KSConnectionErrorCannotOpen = 0,
    // A run is prepared while the connection is busy.
    KSConnectionErrorBusy = 3,
    // No file, data, stream, request or session to read from.
    KSConnectionErrorNoSource = 4,
};

enum KSConnectionStatus : int32_t {
    KSConnectionStatusReady = 0,   // created, or prepared for a new run
    KSConnectionStatusRunning = 1, // the source is delivering
    KSConnectionStatusEnding = 2,  // the end, failure or cancel is being reported
    KSConnectionStatusEnded = 3,   // the run is over
};

class KSConnection;

// Receives what a connection delivers, on the connection's delivery queue,
// one call at a time. Every call is optional.
class KSConnectionDelegate {
public:
    virtual ~KSConnectionDelegate() = default;

    // The bytes are valid only during the call.
    virtual void connectionDidReceiveData(KSConnection& connection, std::span<const uint8_t> data) {
        (void)connection;
        (void)data;
    }
    virtual void connectionDidFinishLoading(KSConnection& connection) { (void)connection; }
    virtual void connectionDidCancelLoading(KSConnection& connection) { (void)connection; }
    virtual void connectionDidFailWithError(KSConnection& connection, const KSError& error) {
        (void)connection;
        (void)error;
    }
};

// A one-shot source of bytes: started, it hands its bytes to the delegate in
// chunks and then reports the end, a failure or a cancel. Connections are
// owned by shared pointers; the delegate is not owned (it is kept alive only
// while an asynchronous run is in progress).
class KSConnection : public KSOperation {
public:
    ~KSConnection() override = default;

    virtual void start() = 0;
    virtual int32_t connectionStatus() const = 0;
    // Reads the whole source on the calling thread without telling the
    // delegate; empty on failure (the error goes through the out-parameter).
    virtual std::shared_ptr<const platform::Bytes> synchronousData(KSError* error) = 0;
    virtual std::shared_ptr<KSConnectionDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<KSConnectionDelegate>& delegate) = 0;
    // A fresh connection on the same source, or empty when the source cannot
    // be read again.
    virtual std::shared_ptr<KSConnection> cloneConnect() = 0;
    // The size the source announced: 0 until known, -1 when unknown.
    virtual int64_t expectedContentLength() const = 0;
    virtual int64_t receivedContentLength() const = 0;
};
