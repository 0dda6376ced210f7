#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/net/KSAbstractConnection.h"
#include "platform/InputStream.h"

// A local file, read in pieces of 512 KiB. `start` reads the whole file on
// the calling thread and hands each piece to the delivery queue, waiting
// until the queue has delivered it before reading the next, so at most one
// piece is in memory; it returns when the file has been handed out. Never
// start it from an operation of its own delivery queue.
class KSFileConnection : public KSAbstractConnection {
public:
    static constexpr size_t kChunkSize = 524288;

    // A nil (empty) path is logged and still makes a connection.
    KSFileConnection(std::string filePath, const std::shared_ptr<KSConnectionDelegate>& delegate,
                     std::shared_ptr<platform::OperationQueue> delegateQueue);
    static std::shared_ptr<KSFileConnection>
    connectionWithFilePathDelegate(std::string filePath,
                                   const std::shared_ptr<KSConnectionDelegate>& delegate);

    const std::string& filePath() const { return m_filePath; }

    void start() override;
    std::shared_ptr<const platform::Bytes> synchronousData(KSError* error) override;
    std::shared_ptr<KSConnection> cloneConnect() override;

private:
    std::string m_filePath;
};

// In-memory bytes, handed out in one piece. The bytes are shared, never
// copied, and must not change while the connection runs.
class KSDataConnection : public KSAbstractConnection {
public:
    // Empty data is logged and still makes a connection.
    KSDataConnection(std::shared_ptr<const platform::Bytes> dataNoCopy,
                     const std::shared_ptr<KSConnectionDelegate>& delegate,
                     std::shared_ptr<platform::OperationQueue> delegateQueue);
    static std::shared_ptr<KSDataConnection>
    connectionWithDataNoCopyDelegate(std::shared_ptr<const platform::Bytes> dataNoCopy,
                                     const std::shared_ptr<KSConnectionDelegate>& delegate);

    void start() override;
    // The very bytes the connection was made with.
    std::shared_ptr<const platform::Bytes> synchronousData(KSError* error) override;
    std::shared_ptr<KSConnection> cloneConnect() override;

protected:
    bool prepareToStart() override;

private:
    std::shared_ptr<const platform::Bytes> _dataNoCopy;
};

// An input stream that has not been opened yet, read in pieces of up to
// 4096 bytes. Started, the stream is scheduled on the main run loop (which
// must run for the data to flow) and read on the delivery queue; each piece
// is handed to the delegate from the one read buffer, without a copy. Runs
// once; cannot be cloned.
class KSInputStreamConnection : public KSAbstractConnection, public platform::StreamDelegate {
public:
    static constexpr size_t kReadBufferSize = 4096;

    // The queue argument is not used: the connection always makes its own.
    // A nil stream, or one already opened, is logged and not kept.
    KSInputStreamConnection(std::shared_ptr<platform::InputStream> inputStream,
                            const std::shared_ptr<KSConnectionDelegate>& delegate,
                            std::shared_ptr<platform::OperationQueue> delegateQueue);
    static std::shared_ptr<KSInputStreamConnection>
    connectionWithInputStreamDelegate(std::shared_ptr<platform::InputStream> inputStream,
                                      const std::shared_ptr<KSConnectionDelegate>& delegate);

    void start() override;
    std::shared_ptr<const platform::Bytes> synchronousData(KSError* error) override;
    std::shared_ptr<KSConnection> cloneConnect() override;

    void streamHandleEvent(platform::InputStream& stream, platform::StreamEvent event) override;

protected:
    bool prepareToStart() override;
    void willCancel() override;

private:
    void readAvailableBytes();

    std::shared_ptr<platform::InputStream> _inputStream;
    std::vector<uint8_t> _readBuffer;
};
