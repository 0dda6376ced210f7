#pragma once

#include <memory>
#include <string>

#include "foundation/xml/KSXMLParser.h"
#include "platform/Bundle.h"

namespace tervio::test {

// A reader of the class over the text, parsed synchronously; the error of
// the parse goes to `error` when given.
template <typename P>
std::shared_ptr<P> parsedReader(const std::string& xml, KSError* error = nullptr,
                                bool* succeeded = nullptr) {
    auto reader = KSXMLParser::initWithUTF8String<P>(xml);
    KSError failure;
    bool ok = reader->parseWithError(&failure);
    if (error)
        *error = failure;
    if (succeeded)
        *succeeded = ok;
    return reader;
}

inline std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace tervio::test
