/*
 * Turns text into forms that XML, HTML, JSON, LIKE patterns, CSV and joined lists can carry, and
 * reads some of them back. stringForXMLContent, stringForHTMLInnerText and the JSON escaper walk
 * the bytes once and append to a new buffer, so an escape they write is not escaped again. The way
 * back is taken by the tag stripper, which is driven by a scanner, and by the CSV splitter and the
 * separator unescaper, which walk the bytes themselves. Nothing is kept between calls but the
 * constant entity table; a CSV value that spans lines lives in the caller's optional.
 */
#include "foundation/text/KSStringEscaping.h"

#include <cstdint>
#include <map>

#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSTextScanner.h"
#include "platform/Format.h"

namespace KSString {

namespace {

// Room for the common case of a few escapes.
std::string makeBuffer(std::string_view s) {
    std::string out;
    out.reserve(2 * s.size() + 64);
    return out;
}

// Bytes of a character XML 1.0 does not allow at position i: 0 when allowed.
size_t forbiddenInXMLAt(std::string_view s, size_t i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters where char
    // is signed. In UTF-8 the two noncharacters are EF BF BE and EF BF BF; the mask 0xFE below
    // drops the one bit in which they differ.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return 1;
    // U+FFFE and U+FFFF.
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
        return 3;
    return 0;
}

// Removes without escaping, so that the CDATA path can examine the text exactly as it will be
// written.
std::string withoutXMLForbidden(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (size_t n = forbiddenInXMLAt(s, i)) {
            i += n;
            continue;
        }
        out += s[i++];
    }
    return out;
}

// Built on first use and never freed, so it stays valid while other statics are destroyed at exit.
// Keys are case-sensitive ("dagger" and "Dagger" differ), and each value fits in one UTF-16 unit,
// which the decoding below relies on.
const std::map<std::string, char32_t>& entityTable() {
    static const auto* table = new std::map<std::string, char32_t>{
        {"quot", 34},     {"amp", 38},      {"apos", 39},     {"lt", 60},       {"gt", 62},
        {"nbsp", 160},    {"OElig", 338},   {"oelig", 339},   {"Scaron", 352},  {"scaron", 353},
        {"Yuml", 376},    {"circ", 710},    {"tilde", 732},   {"ensp", 8194},   {"emsp", 8195},
        {"thinsp", 8201}, {"zwnj", 8204},   {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},
        {"ndash", 8211},  {"mdash", 8212},  {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},
        {"ldquo", 8220},  {"rdquo", 8221},  {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},
        {"permil", 8240}, {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
    };
    return *table;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// The tag text after "<" up to ">" (lower-cased), as plain text.
void appendForTag(std::string& out, const std::string& tag) {
    std::string name = lowercaseString(tag);
    if (name == "br" || name == "br/") {
        // The prefix tests below let attributes through, as in "div class=x". Closing tags start
        // with "/" and so add no line break.
        out += '\n';
    } else if (startsWith(name, "div") || startsWith(name, "p") || startsWith(name, "tr") ||
               startsWith(name, "li")) {
        // No line break at the very start: "<p>a<p>b" gives "a", a line feed and "b".
        if (!out.empty())
            out += '\n';
    } else if (startsWith(name, "/td")) {
        // Keeps neighbouring table cells apart: "<td>a</td><td>b</td>" gives "a b ".
        out += ' ';
    }
}

// The second scan takes the end marker itself, in front of which the first one stops.
void skipPast(KSTextScanner& scanner, std::string_view end) {
    scanner.scanUpToString(end);
    scanner.scanString(end);
}

} // namespace

std::string stringForXMLContent(std::string_view s) {
    if (s.empty())
        return std::string(s);
    std::string out = makeBuffer(s);
    for (size_t i = 0; i < s.size();) {
        // Comes before the switch because a forbidden character may be three bytes long and has to
        // be skipped as a whole.
        if (size_t n = forbiddenInXMLAt(s, i)) {
            i += n;
            continue;
        }
        switch (s[i]) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += s[i];
        }
        ++i;
    }
    return out;
}

std::string stringForXMLContentWithCDATAPriority(std::string_view s, bool cdataPriority) {
    if (!cdataPriority)
        return stringForXMLContent(s);
    // Checked after the forbidden characters are gone: they may stand inside
    // a "]]>" that would otherwise end the section early.
    std::string clean = withoutXMLForbidden(s);
    // A CDATA section has no escape for its own end marker, so such text falls back to entities:
    // "a]]>b" becomes "a]]&gt;b".
    if (clean.find("]]>") != std::string::npos)
        return stringForXMLContent(clean);
    if (clean.find_first_of("&<>\"'") != std::string::npos)
        return KSFormat("<![CDATA[%@]]>", clean);
    return clean;
}

// Quotes pass unchanged, so the result suits text between tags, not attribute values. Dropping the
// carriage return makes a CR LF pair a single "<br/>".
std::string stringForHTMLInnerText(std::string_view s) {
    if (s.empty())
        return std::string(s);
    std::string out = makeBuffer(s);
    for (char c : s) {
        switch (c) {
        case '\n':
            out += "<br/>";
            break;
        case '\r':
            break;
        case ' ':
            out += "&nbsp;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string stringByDeletingHTMLTags(std::string_view s) {
    KSTextScanner scanner(s);
    // Blanks and line breaks are part of the text here, so the scanner must not skip them.
    scanner.setCharactersToBeSkipped(std::nullopt);
    scanner.setCaseSensitive(true);
    const KSCharacterSet stops = KSCharacterSet::characterSetWithCharactersInString("<&");
    std::string out;
    while (!scanner.isAtEnd()) {
        // The special forms are tried before the general tag because their content has to go too,
        // not just the tag. "head>" includes the bracket so that "<header>" is not taken for it;
        // "script" and "style" leave it out so that attributes may follow.
        if (scanner.scanString("<")) {
            if (scanner.scanString("!--")) {
                skipPast(scanner, "-->");
            } else if (scanner.scanString("script")) {
                skipPast(scanner, "</script>");
            } else if (scanner.scanString("head>")) {
                skipPast(scanner, "</head>");
            } else if (scanner.scanString("style")) {
                skipPast(scanner, "</style>");
            } else {
                std::string tag;
                scanner.scanUpToString(">", &tag);
                appendForTag(out, tag);
                scanner.scanString(">");
            }
        } else if (scanner.scanString("&")) {
            std::string name;
            scanner.scanUpToString(";", &name);
            scanner.scanString(";");
            // "&;" yields nothing.
            if (name.empty())
                continue;
            // A name the table lacks is written back as it stood: "&copy;" and "&#65;" stay, while
            // "&ndash;" becomes the dash.
            auto it = entityTable().find(name);
            if (it != entityTable().end())
                out += fromUTF16(std::u16string(1, char16_t(it->second)));
            else
                out += KSFormat("&%@;", name);
        } else {
            std::string text;
            scanner.scanUpToCharactersFromSet(stops, &text);
            out += text;
        }
    }
    // Decoded characters are not scanned again, so "&lt;b&gt;" comes out as "<b>". The result is
    // plain text and must be escaped before it goes into markup.
    return out;
}

std::string stringByAddingDashExcapseForJsonString(std::string_view s) {
    if (s.empty())
        return std::string(s);
    std::string out = makeBuffer(s);
    for (char c : s) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '/':
            out += "\\/";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += KSFormat("\\u%04x", unsigned(static_cast<unsigned char>(c)));
            else
                out += c;
        }
    }
    return out;
}

std::string jsonQuotedString(std::string_view s) {
    return "\"" + stringByAddingDashExcapseForJsonString(s) + "\"";
}

// Without wildcards at its ends the text matches anywhere: "ab" gives "%ab%", "*a?" gives "%a_%"
// and "50%" gives "%50\%%". SQLite's LIKE has no escape character by default, so the query must
// name the backslash in an ESCAPE clause. An empty text stays empty rather than becoming "%".
std::string stringByAddingDashExcapseForSqliteSearch(std::string_view s) {
    if (s.empty())
        return std::string(s);
    std::string out = makeBuffer(s);
    if (s.front() != '*')
        out += '%';
    bool endsWithWildcard = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Reset for each character, so that after the loop it speaks of the last one alone.
        endsWithWildcard = false;
        switch (c) {
        case '%':
            out += "\\%";
            break;
        case '_':
            out += "\\_";
            break;
        case '?':
            out += '_';
            break;
        case '*':
            out += '%';
            endsWithWildcard = true;
            break;
        case '\\':
            // "*" and "?" mean nothing to LIKE, so once unescaped they can stand bare: "a\*" gives
            // "%a*%". The pair is consumed together, which keeps the star from counting as a
            // wildcard at the end.
            if (i + 1 < s.size() && (s[i + 1] == '*' || s[i + 1] == '?')) {
                out += s[++i];
            } else {
                out += "\\\\";
            }
            break;
        default:
            out += c;
        }
    }
    if (!endsWithWildcard)
        out += '%';
    return out;
}

// Inner quotes are doubled: a"b becomes "a""b". Blanks at either end force quotes as well, so that
// they visibly belong to the value.
std::string stringForCSV(std::string_view s) {
    if (s.find('"') != std::string_view::npos)
        return "\"" + stringByReplacingOccurrencesOfString(s, "\"", "\"\"") + "\"";
    if (!s.empty() &&
        (s.front() == ' ' || s.back() == ' ' || s.find_first_of(",\r\n") != std::string_view::npos))
        return "\"" + std::string(s) + "\"";
    return std::string(s);
}

std::vector<std::string> csvValues(std::string_view line) {
    // With no place to hand it to, a value left open at the end of the line is dropped.
    return csvValuesWithNotCompletedValue(line, nullptr);
}

std::vector<std::string>
csvValuesWithNotCompletedValue(std::string_view line,
                               std::optional<std::string>* notCompletedValue) {
    std::vector<std::string> result;
    std::string value;
    bool inQuotes = false;
    // The open value is moved in and out, never copied: a value left open
    // over many lines then grows by each line alone.
    if (notCompletedValue && *notCompletedValue) {
        // The optional still holds a moved-from string after this; both ways out of the function
        // either assign it anew or reset it.
        value = std::move(**notCompletedValue);
        inQuotes = true;
    }
    // Set once a quoted value has been stored at its closing quote. The comma or line end that
    // follows then only separates and must not store a second value. For a,"b,c",d the stored
    // values are a, then b,c at the quote, then d at the end.
    bool justClosed = false;
    size_t pos = 0;
    while (true) {
        size_t stop = line.find_first_of(",\"", pos);
        if (stop == std::string_view::npos)
            stop = line.size();
        value.append(line.substr(pos, stop - pos));
        pos = stop;
        bool atEnd = pos >= line.size();
        if (!inQuotes) {
            if (atEnd)
                break;
            if (line[pos] == ',') {
                if (!justClosed)
                    result.push_back(value);
                value.clear();
            } else {
                // Blanks between a comma and an opening quote are dropped; other text there is
                // kept and joined with the quoted part.
                if (isBlank(value))
                    value.clear();
                inQuotes = true;
            }
            justClosed = false;
            ++pos;
            continue;
        }
        if (atEnd) {
            // Only finished values are returned: x,"a returns x and hands out a. Nothing is
            // inserted between calls, so a line break inside a quoted value survives only if the
            // caller passes it as part of the line.
            if (notCompletedValue)
                *notCompletedValue = std::move(value);
            return result;
        }
        if (line[pos] == ',') {
            value += ',';
            ++pos;
        } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
            value += '"';
            pos += 2;
        } else {
            // A single quote closes the value, also as the last character of the line.
            ++pos;
            result.push_back(value);
            value.clear();
            justClosed = true;
            inQuotes = false;
        }
    }
    if (!justClosed) {
        // An unquoted last value ends before the line terminator, if the line still carries one.
        // An empty line gives one empty value, and so does the place after a trailing comma.
        if (!value.empty())
            result.push_back(value.substr(0, value.find_first_of("\r\n")));
        else
            result.emplace_back();
    }
    if (notCompletedValue)
        notCompletedValue->reset();
    return result;
}

// With "," as separator, a,b\c becomes a\1b\\c. The result is then free of the separator, so
// joined values can be split at it first and unescaped afterwards. This needs a separator that is
// neither "1" nor a backslash.
std::string stringByAddingDashExcapseForSeperator(std::string_view s, char separator) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c == separator) {
            out += "\\1";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string stringByRemoveingDashExcapseForSeperator(std::string_view s, char separator) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 1 >= s.size())
            break; // a lone backslash at the end is dropped
        // Taking the pair as a unit keeps an escaped backslash followed by "1" from being read as
        // a separator: \\1 gives \1.
        char next = s[++i];
        out += next == '1' ? separator : next;
    }
    return out;
}

} // namespace KSString
