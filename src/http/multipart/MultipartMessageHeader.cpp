/*
 * Turns the raw header of one part into fields, each with a name, a main value and parameters. The
 * message header's constructor unfolds the lines and passes each field to addField, which has the
 * field factory split it at the colon and the first semicolon; parseHeaderValueBytesLengthEncoding
 * then walks the parameters and storeParam cleans and stores each value. Names are decoded as
 * ASCII, values in the form's encoding. A field that cannot be parsed is logged and left out,
 * while the others are kept.
 */
#include "http/multipart/MultipartMessageHeader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/Console.h"
#include "platform/Format.h"

namespace {

bool isBlank(uint8_t c) {
    return c == ' ' || c == '\t';
}

size_t skipBlanks(const uint8_t* bytes, size_t length, size_t at) {
    while (at < length && isBlank(bytes[at]))
        ++at;
    return at;
}

size_t trimTrailingBlanks(const uint8_t* bytes, size_t from, size_t to) {
    // The lower bound stops the walk, so a range of blanks alone comes out empty instead of
    // running back into earlier bytes.
    while (to > from && isBlank(bytes[to - 1]))
        --to;
    return to;
}

std::string_view view(const uint8_t* bytes, size_t length) {
    return {reinterpret_cast<const char*>(bytes), length};
}

std::optional<std::string> decoded(const uint8_t* bytes, size_t length, KSStringEncoding encoding) {
    return KSString::stringWithBytesEncoding(view(bytes, length), encoding);
}

// The text with every backslash that escapes a character removed, the
// escaped character kept.
std::string removingEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Skipping the backslash takes the next character as it is, so a double backslash becomes
        // one. A backslash at the very end has nothing to escape and is kept.
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

void logLine(const std::string& line) {
    platform::consoleWriteLine(line);
}

} // namespace

// ---------------------------------------------------------------------------
// MultipartMessageHeaderField

std::shared_ptr<MultipartMessageHeaderField>
MultipartMessageHeaderField::initWithDataContentEncoding(const uint8_t* bytes, size_t length,
                                                         KSStringEncoding encoding) {
    const uint8_t* colon =
        static_cast<const uint8_t*>(length ? std::memchr(bytes, ':', length) : nullptr);
    // Blanks after the colon are optional: a sender that writes none loses
    // nothing of the value.
    size_t valueStart = colon ? skipBlanks(bytes, length, size_t(colon - bytes) + 1) : length;
    // A field with nothing but blanks after its colon is refused here too, with the same message.
    if (!colon || valueStart >= length) {
        logLine("MultipartFormDataParser: Bad format.No colon in field header.");
        return nullptr;
    }
    auto field = std::shared_ptr<MultipartMessageHeaderField>(new MultipartMessageHeaderField());
    auto name = decoded(bytes, size_t(colon - bytes), KSASCIIStringEncoding);
    if (!name) {
        logLine("MultipartFormDataParser: Bad MIME header name.");
        return nullptr;
    }
    field->name_ = *name;

    const uint8_t* rest = bytes + valueStart;
    size_t restLength = length - valueStart;
    const uint8_t* semicolon = static_cast<const uint8_t*>(std::memchr(rest, ';', restLength));
    if (!semicolon) {
        auto value = decoded(rest, restLength, encoding);
        if (!value) {
            logLine(KSFormat("MultipartFormDataParser: Bad MIME header value for header name: '%@'",
                             field->name_));
            return nullptr;
        }
        field->value_ = *value;
        return field;
    }
    size_t valueLength = size_t(semicolon - rest);
    auto value = decoded(rest, valueLength, encoding);
    if (!value) {
        logLine(KSFormat("MultipartFormDataParser: Bad MIME header value for header name: '%@'",
                         field->name_));
        return nullptr;
    }
    field->value_ = *value;
    // For form-data; name="a" the semicolon is at 9, the search for the first parameter starts at
    // 10, and the blank there moves it to 11. Nothing after the semicolon leaves an empty range,
    // which parses as no parameters.
    size_t paramsStart = skipBlanks(rest, restLength, valueLength + 1);
    const uint8_t* params = rest + paramsStart;
    size_t paramsLength = restLength - paramsStart;
    // Bad parameters reject the whole field, even though its name and main value were read.
    if (!field->parseHeaderValueBytesLengthEncoding(params, paramsLength, encoding)) {
        logLine(KSFormat("MultipartFormDataParser: Bad params for header with name '%@' and value "
                         "'%@'",
                         field->name_, field->value_));
        logLine(KSFormat("MultipartFormDataParser: Params str: %@",
                         decoded(params, paramsLength, KSASCIIStringEncoding)));
        return nullptr;
    }
    return field;
}

void MultipartMessageHeaderField::storeParam(const std::string& key, const uint8_t* bytes,
                                             size_t length, KSStringEncoding encoding) {
    // A value that is empty after trimming, or that cannot be decoded, is logged and skipped; it
    // does not make the field fail.
    size_t end = trimTrailingBlanks(bytes, 0, length);
    std::optional<std::string> text;
    if (end > 0) {
        size_t from = 0;
        // For "report.txt" in quotes, end is 12 and drops to 11, so the ten bytes from 1 on are
        // decoded. The test for two bytes keeps a lone quote from serving as both the opening and
        // the closing one.
        if (bytes[0] == '"') {
            from = 1;
            // An unterminated quoted value keeps its last byte.
            if (end >= 2 && bytes[end - 1] == '"')
                --end;
        }
        text = decoded(bytes + from, end - from, encoding);
    }
    if (!text) {
        logLine(KSFormat("MultipartFormDataParser: Failed to exctract paramValue for key %@ in "
                         "header %@",
                         key, name_));
        return;
    }
    // Escapes are removed after decoding, from unquoted values as well. A repeated key takes the
    // last value.
    params_[key] = removingEscapes(*text);
}

bool MultipartMessageHeaderField::parseHeaderValueBytesLengthEncoding(const uint8_t* bytes,
                                                                      size_t length,
                                                                      KSStringEncoding encoding) {
    // Holds the name between its "=" and the end of its value, and so tells which of the two is
    // being read; segmentStart marks where the current one begins.
    std::optional<std::string> pendingName;
    size_t segmentStart = 0;
    bool inQuotes = false;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if (inQuotes) {
            // Inside quotes a backslash escapes the next byte, so an escaped
            // backslash before the closing quote does not hide the quote.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inQuotes = false;
            continue;
        }
        if (c == '"') {
            inQuotes = true;
        } else if (c == '=') {
            // A second "=" outside quotes has no name to end, so a=b=c fails, while a="b=c"
            // passes.
            if (pendingName)
                return false;
            size_t nameStart = skipBlanks(bytes, i, segmentStart);
            size_t nameEnd = trimTrailingBlanks(bytes, nameStart, i);
            auto name = decoded(bytes + nameStart, nameEnd - nameStart, KSASCIIStringEncoding);
            if (!name)
                return false;
            pendingName = *name;
            segmentStart = i + 1;
        } else if (c == ';') {
            // Text that ends in ";" without an "=" is an error, but the same text at the very end
            // is ignored.
            if (!pendingName) {
                logLine("MultipartFormDataParser: Unexpected ';' when parsing header");
                return false;
            }
            size_t valueStart = skipBlanks(bytes, i, segmentStart);
            storeParam(*pendingName, bytes + valueStart, i - valueStart, encoding);
            pendingName.reset();
            // Blanks after ";" are optional: none loses no byte of the next name.
            segmentStart = skipBlanks(bytes, length, i + 1);
            // The loop adds one before the next turn, so this lands on segmentStart itself.
            i = segmentStart - 1;
        }
    }
    // An open quote is only logged: the parameter runs to the end of the field and is still stored
    // below.
    if (inQuotes)
        logLine(KSFormat("MultipartFormDataParser: unterminated quote in header %@", name_));
    if (pendingName) {
        size_t valueStart = skipBlanks(bytes, length, segmentStart);
        storeParam(*pendingName, bytes + valueStart, length - valueStart, encoding);
    }
    return true;
}

std::string MultipartMessageHeaderField::description() const {
    std::string params = "{";
    for (const auto& [key, value] : params_)
        params += KSFormat("\n    %@ = \"%@\";", key, value);
    params += params_.empty() ? "}" : "\n}";
    return KSFormat("%@:%@\n params: %@", name_, value_, params);
}

// ---------------------------------------------------------------------------
// MultipartMessageHeader

MultipartMessageHeader::MultipartMessageHeader(const uint8_t* bytes, size_t length,
                                               KSStringEncoding formEncoding) {
    // Fields end at CRLF unless the next line starts with white space, which
    // continues the field (a folded line; unfolding drops the CRLF).
    std::string field;
    size_t i = 0;
    while (i < length) {
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n') {
            // The blank that marks a folded line is not consumed, so it stays in the joined field
            // and separates the two halves.
            bool folded = i + 2 < length && isBlank(bytes[i + 2]);
            i += 2;
            if (!folded) {
                addField(field, formEncoding);
                field.clear();
            }
            continue;
        }
        field += char(bytes[i]);
        ++i;
    }
    // A header that ends in CRLF has had its last field added in the loop; this adds one that ends
    // without it.
    if (!field.empty())
        addField(field, formEncoding);
    // This covers an empty header, for which the parser passes a null pointer and length 0, as
    // well as one whose fields were all refused.
    if (fields_.empty()) {
        addField("Content-Type: text/plain", formEncoding);
    }
}

void MultipartMessageHeader::addField(const std::string& bytes, KSStringEncoding formEncoding) {
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    auto field =
        MultipartMessageHeaderField::initWithDataContentEncoding(data, bytes.size(), formEncoding);
    if (!field) {
        logLine(KSFormat("MultipartFormDataParser: Failed to parse MIME header field. Input ASCII "
                         "string:%@",
                         decoded(data, bytes.size(), KSASCIIStringEncoding)));
        return;
    }
    // A later field with the same name replaces the earlier one.
    fields_[field->name()] = field;
}

std::shared_ptr<MultipartMessageHeaderField>
MultipartMessageHeader::field(const std::string& name) const {
    auto found = fields_.find(name);
    return found == fields_.end() ? nullptr : found->second;
}

std::string MultipartMessageHeader::description() const {
    std::string text = "{";
    for (const auto& [name, field] : fields_)
        text += KSFormat("\n    %@ = \"%@\";", name, field->description());
    text += fields_.empty() ? "}" : "\n}";
    return text;
}
