/*
 * Reads a request header from bytes that may arrive in any split, and builds requests and
 * responses as bytes to send. appendData cuts the input into lines and passes each to appendLine,
 * which expects a request line first, then fields, until an empty line completes the header; from
 * there on bytes go to the body unread. Three flags hold that progress, and the factory functions
 * set them so that a built message starts in the finished state. Parsed and set fields share one
 * ordered list, which lookups search ignoring case.
 */
#include "http/core/HTTPMessage.h"

#include <algorithm>

namespace {

bool isTokenChar(unsigned char c) {
    // Refuses controls, the space, DEL and all bytes above ASCII; the switch then refuses the
    // separators.
    if (c <= 32 || c >= 127)
        return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':':
    case '\\': case '"': case '/': case '[': case ']': case '?': case '=': case '{':
    case '}':
        return false;
    default:
        return true;
    }
}

// An empty string is no token, so a line starting with ":" has no valid field name and a request
// line starting with a space has no valid method.
bool isToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, which a plain char above
               // 127 may be, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A field value may hold visible characters, blanks and bytes of UTF-8 text;
// other control bytes (NUL, a lone CR) make the header unreadable.
bool isValidFieldValue(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        // Compared as unsigned, so bytes from 128 up pass as text instead of looking negative and
        // being taken for controls.
        return (b < 32 && b != '\t') || b == 127;
    });
}

} // namespace

HTTPMessage HTTPMessage::initEmptyRequest() { return HTTPMessage(); }

HTTPMessage HTTPMessage::initRequestWithMethodURLVersion(std::string method, std::string url,
                                                         std::string version) {
    HTTPMessage m;
    m.method_ = std::move(method);
    m.url_ = std::move(url);
    m.version_ = std::move(version);
    // Both flags are set because the request line is already known; later appendData calls then
    // add to the body instead of parsing.
    m.sawRequestLine_ = true;
    m.headerComplete_ = true;
    return m;
}

HTTPMessage HTTPMessage::initResponseWithStatusCodeDescriptionVersion(
    int64_t code, std::optional<std::string> description, std::string version) {
    HTTPMessage m;
    m.isRequest_ = false;
    m.statusCode_ = code;
    // Only a nil description is looked up; an empty one given by the caller is kept as it is.
    m.statusDescription_ = description ? *description : reasonPhraseForStatusCode(code);
    m.version_ = std::move(version);
    m.headerComplete_ = true;
    return m;
}

bool HTTPMessage::appendData(const platform::Bytes& data) {
    return appendData(data.data(), data.size());
}

// Returns false for a response, which is never parsed. After a false return the lines before the
// refused one have already been taken in, so the message is to be given up, not fed further.
bool HTTPMessage::appendData(const uint8_t* bytes, size_t length) {
    if (!isRequest_)
        return false;
    if (headerComplete_) {
        body_.insert(body_.end(), bytes, bytes + length);
        return true;
    }
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != '\n')
            continue;
        // Joins the end of a line to what earlier calls left: "GET / HT" followed by "TP/1.1\r\n"
        // is parsed as one line.
        partialLine_.append(reinterpret_cast<const char*>(bytes + start), i - start);
        start = i + 1;
        std::string line = std::move(partialLine_);
        // A moved-from string has an unspecified value, so it is emptied before the next line is
        // collected.
        partialLine_.clear();
        // The CR is taken off the joined line, so it is found even when CR and LF came in separate
        // calls. A line ending in LF alone is accepted too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!appendLine(line))
            return false;
        // Whatever follows the empty line in the same buffer already belongs to the body and must
        // not be read as lines.
        if (headerComplete_) {
            body_.insert(body_.end(), bytes + start, bytes + length);
            return true;
        }
    }
    partialLine_.append(reinterpret_cast<const char*>(bytes + start), length - start);
    return true;
}

bool HTTPMessage::appendLine(std::string_view line) {
    if (!sawRequestLine_) {
        // Blank lines before a request line are tolerated (a client may
        // send a CRLF after a body).
        if (line.empty())
            return true;
        return parseRequestLine(line);
    }
    // The empty line ends the header even when no field was given.
    if (line.empty()) {
        headerComplete_ = true;
        return true;
    }
    return parseFieldLine(line);
}

// Splits at the first and the last space: in "GET /a HTTP/1.1" these are at 3 and 6, giving "GET",
// "/a" and "HTTP/1.1". The members are set only after every check, so a refused line changes
// nothing.
bool HTTPMessage::parseRequestLine(std::string_view line) {
    size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos)
        return false;
    size_t sp2 = line.rfind(' ');
    // With a single space both searches find the same one, and the target or the version is
    // absent.
    if (sp2 == sp1)
        return false;
    std::string_view method = line.substr(0, sp1);
    std::string_view target = trimBlanks(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = line.substr(sp2 + 1);
    // At least 6 characters means something follows "HTTP/"; which version it is gets no check
    // here.
    if (!isToken(method) || target.empty() || version.size() < 6 ||
        version.substr(0, 5) != "HTTP/" || !isToken(version.substr(5)))
        return false;
    // Spaces between the outer two end up in the target, so "GET /a b HTTP/1.1" is refused here.
    if (std::any_of(target.begin(), target.end(), [](char c) {
            auto b = static_cast<unsigned char>(c);
            return b <= 32 || b == 127;
        }))
        return false;
    method_ = std::string(method);
    url_ = std::string(target);
    version_ = std::string(version);
    sawRequestLine_ = true;
    return true;
}

bool HTTPMessage::parseFieldLine(std::string_view line) {
    // front() needs a line that is not empty; appendLine handles empty ones before it calls this.
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the field before it.
        if (fields_.empty())
            return false;
        std::string_view more = trimBlanks(line);
        if (!isValidFieldValue(more))
            return false;
        auto& value = fields_.back().second;
        if (!more.empty()) {
            if (!value.empty())
                value += ' ';
            value += more;
        }
        return true;
    }
    // Only the first colon separates, so "Host: a:80" keeps "a:80" as its value.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trimBlanks(line.substr(colon + 1));
    // The name is not trimmed: in "Host : a" the blank before the colon makes it no token, and the
    // line is refused.
    if (!isToken(name) || !isValidFieldValue(value))
        return false;
    // A repeated name joins the field already in the list, keeping its place and spelling: "A: 1"
    // then "a: 2" leaves A with "1, 2". An empty value adds no separator.
    for (auto& field : fields_) {
        if (equalsIgnoringCase(field.first, name)) {
            if (!value.empty()) {
                if (!field.second.empty())
                    field.second += ", ";
                field.second += value;
            }
            return true;
        }
    }
    fields_.emplace_back(std::string(name), std::string(value));
    return true;
}

std::optional<std::string> HTTPMessage::urlQuery() const {
    size_t q = url_.find('?');
    if (q == std::string::npos)
        return std::nullopt;
    size_t hash = url_.find('#', q);
    // For "/a?x=1#f", q is 2 and hash is 6, so 3 characters from index 3 give "x=1". "/a?" gives
    // an empty string, not nil.
    return url_.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
}

std::string HTTPMessage::urlPath() const {
    size_t end = url_.find_first_of("?#");
    // Without a "?" or "#", end is npos and the whole target is returned.
    return url_.substr(0, end);
}

std::optional<std::string> HTTPMessage::headerField(std::string_view name) const {
    for (const auto& field : fields_) {
        if (equalsIgnoringCase(field.first, name))
            return field.second;
    }
    return std::nullopt;
}

// Replaces the value where parseFieldLine would join it, and takes over the new spelling of the
// name while the field keeps its place.
void HTTPMessage::setHeaderField(const std::string& name, const std::string& value) {
    for (auto& field : fields_) {
        if (equalsIgnoringCase(field.first, name)) {
            field.first = name;
            field.second = value;
            return;
        }
    }
    fields_.emplace_back(name, value);
}

// Writes just what was set: no field is added, so a length for the body must be among the fields
// already.
platform::Bytes HTTPMessage::messageData() const {
    std::string head;
    if (isRequest_) {
        head = method_ + " " + url_ + " " + version_ + "\r\n";
    } else {
        head = version_ + " " + std::to_string(statusCode_);
        head += " " + statusDescription_;
        head += "\r\n";
    }
    for (const auto& field : fields_) {
        head += field.first;
        head += ": ";
        head += field.second;
        head += "\r\n";
    }
    head += "\r\n";
    platform::Bytes out(head.begin(), head.end());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

std::string HTTPMessage::reasonPhraseForStatusCode(int64_t code) {
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    // An unknown code still gives a valid status line, with nothing after the space that follows
    // the code.
    default: return "";
    }
}
