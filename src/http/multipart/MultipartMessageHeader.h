#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/text/KSStringEncoding.h"

// One field of a part header ("Content-Disposition: form-data; name=\"a\""):
// its name, its value up to the first ";" and the parameters behind it.
class MultipartMessageHeaderField {
public:
    // The field from its bytes (without the CRLF that ends it); values are
    // read in the form encoding. Null when the field cannot be read (logged).
    static std::shared_ptr<MultipartMessageHeaderField>
    initWithDataContentEncoding(const uint8_t* bytes, size_t length, KSStringEncoding encoding);

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    const std::map<std::string, std::string>& params() const { return params_; }

    // Reads the parameter list behind the first ";" (name=value pairs
    // separated by ";", values possibly quoted) into params(). An empty list
    // succeeds; a ";" without a name before it, or two "=" in one pair, fail.
    bool parseHeaderValueBytesLengthEncoding(const uint8_t* bytes, size_t length,
                                             KSStringEncoding encoding);

    std::string description() const;

private:
    MultipartMessageHeaderField() = default;
    void storeParam(const std::string& key, const uint8_t* bytes, size_t length,
                    KSStringEncoding encoding);

    std::string name_;
    std::string value_;
    std::map<std::string, std::string> params_;
};

// The header of one part: its fields by name, as written.
class MultipartMessageHeader {
public:
    // Always yields a header: fields that cannot be read are logged and left
    // out; a header without any field reads as "Content-Type: text/plain".
    MultipartMessageHeader(const uint8_t* bytes, size_t length, KSStringEncoding formEncoding);

    const std::map<std::string, std::shared_ptr<MultipartMessageHeaderField>>& fields() const {
        return fields_;
    }
    // The field of that name, as written; null when there is none.
    std::shared_ptr<MultipartMessageHeaderField> field(const std::string& name) const;

    // The transfer encoding is never read from the header: always 0.
    int32_t encoding() const { return encoding_; }
    // Never set.
    const std::optional<std::string>& contentDispositionName() const {
        return contentDispositionName_;
    }

    std::string description() const;

private:
    void addField(const std::string& bytes, KSStringEncoding formEncoding);

    std::map<std::string, std::shared_ptr<MultipartMessageHeaderField>> fields_;
    int32_t encoding_ = 0;
    std::optional<std::string> contentDispositionName_;
};
