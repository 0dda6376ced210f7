/*
 * Encodes a dictionary into length-prefixed TXT record bytes, which needs no publisher object, and
 * gives the publisher's virtual methods defaults that fail, do nothing or return nil.
 */
#include "http/core/HTTPServicePublisher.h"

void HTTPServicePublisher::publish(const Service&, const Completion& completion) {
    // The completion runs before publish() returns, on the caller's thread, so the caller must not
    // hold a non-recursive lock that its completion takes.
    if (completion)
        completion(std::nullopt,
                   KSError("HTTPServicePublisherErrorDomain", 1,
                           platform::Dictionary{
                               {KSLocalizedDescriptionKey,
                                platform::Value("DNS-SD publication is not available in this "
                                                "build")}}));
}

void HTTPServicePublisher::stop() {}

void HTTPServicePublisher::setTXTRecordData(std::optional<platform::Bytes>) {}

std::optional<std::string> HTTPServicePublisher::publishedName() { return std::nullopt; }

std::optional<std::string> HTTPServicePublisher::hostName() { return std::nullopt; }

platform::Bytes HTTPServicePublisher::dataFromTXTRecordDictionary(
    const platform::Dictionary& dictionary) {
    platform::Bytes out;
    for (const auto& [key, value] : dictionary) {
        std::string entry = key + "=";
        if (value.isBytes()) {
            const auto& bytes = value.bytes();
            entry.append(bytes.begin(), bytes.end());
        } else {
            entry += value.stringValue();
        }
        if (entry.size() > 255)
            continue;
        // The length covers key, '=' and value: key "a" with text "bc" becomes 4, 'a', '=', 'b',
        // 'c'.
        out.push_back(uint8_t(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}
