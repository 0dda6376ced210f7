#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/KSError.h"
#include "platform/Value.h"

// The announcement of a running server on the local network (DNS-SD). This
// build does not announce anything: multicast would leave the machine. The
// default publisher answers every publication with a failure, which the
// server logs; tests put in a recording one.
class HTTPServicePublisher {
public:
    struct Service {
        std::string domain;
        std::string type;
        std::string name;
        uint16_t port = 0;
        // Encoded TXT record data; nil when there is none.
        std::optional<platform::Bytes> txtRecordData;
    };
    // Either the name the service was published under, or the error.
    using Completion =
        std::function<void(std::optional<std::string> publishedName, const KSError& error)>;

    virtual ~HTTPServicePublisher() = default;

    virtual void publish(const Service& service, const Completion& completion);
    virtual void stop();
    virtual void setTXTRecordData(std::optional<platform::Bytes> data);
    // Nil while nothing is published.
    virtual std::optional<std::string> publishedName();
    virtual std::optional<std::string> hostName();

    // The TXT record encoding: each entry "key=value" (a value's bytes, or
    // its text) preceded by its length byte; entries of more than 255 bytes
    // are left out.
    static platform::Bytes dataFromTXTRecordDictionary(const platform::Dictionary& dictionary);
};
