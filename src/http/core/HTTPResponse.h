#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/Value.h"

// Header fields a response adds to its answer, by name.
using HTTPHeaderFields = std::map<std::string, std::string>;

// What every response object answers to the connection that sends it. The
// connection calls these on its queue only. The optional answers have the
// defaults of a response that does not offer them.
class HTTPResponse {
public:
    virtual ~HTTPResponse() = default;

    virtual uint64_t contentLength() = 0;
    virtual uint64_t offset() = 0;
    virtual void setOffset(uint64_t offset) = 0;
    // At most `length` bytes from the current offset, which advances; empty
    // when nothing is ready (an asynchronous response reports more later
    // through the connection's responseHasAvailableData).
    virtual platform::Bytes readDataOfLength(uint64_t length) = 0;
    virtual bool isDone() = 0;

    // YES holds the response header back until the response reports data.
    virtual bool delayResponseHeaders() { return false; }
    virtual int64_t status() { return 200; }
    virtual HTTPHeaderFields httpHeaders() { return {}; }
    // YES: the length is unknown and the body goes out in chunked coding.
    virtual bool isChunked() { return false; }
    // The connection is finished with the response.
    virtual void connectionDidClose() {}
};
