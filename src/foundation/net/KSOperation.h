#pragma once

// A long operation that can be cancelled: connections, the file downloader,
// block operations and the XML parser. The optional abilities answer false
// unless the operation has them.
class KSOperation {
public:
    virtual ~KSOperation() = default;

    // Answers whether something running was cancelled.
    virtual bool cancel() = 0;
    virtual bool isBusy() const = 0;

    virtual bool cancelable() const { return false; }
    virtual bool supportProgress() const { return false; }
    virtual bool pause() { return false; }
    virtual bool resume() { return false; }
};
