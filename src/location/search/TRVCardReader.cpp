/*
 * Turns vCard text into contacts in stages: physical lines are unfolded, each line is split into
 * name and value, and a small state machine gathers the values between BEGIN and END into a card.
 * Escapes are undone last, on single values or components, because an escaped semicolon must not
 * act as a separator. The file and settings entry points only fetch the bytes and hand them to the
 * text parser. No state is shared between calls, and the results own their strings.
 */
#include "location/search/TRVCardReader.h"

#include <cctype>
#include <filesystem>

#include "foundation/log/KSFileLog.h"
#include "platform/FileHandle.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Files are small; a runaway file is cut rather than read whole.
constexpr size_t kVCardMaxFileBytes = 16 * 1024 * 1024;

bool vcardEqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters: toupper is undefined for negative values, which bytes of UTF-8 text
        // can be where char is signed.
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Physical lines with their breaks (CRLF, LF or CR) removed and folded
// continuations (a break followed by a blank or a tab) joined.
std::vector<std::string> vcardUnfoldedLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    bool haveLine = false;
    size_t i = 0;
    while (i <= text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(i, end - i);
        // Only the one blank or tab that marks the fold is dropped, so "FN:An", a break and " na"
        // give "FN:Anna". At the very start of the text there is no line to continue, and the
        // piece begins one.
        if (haveLine && !piece.empty() && (piece[0] == ' ' || piece[0] == '\t')) {
            current.append(piece.substr(1));
        } else {
            if (haveLine)
                lines.push_back(std::move(current));
            current.assign(piece);
            haveLine = true;
        }
        if (end >= text.size())
            break;
        i = end + 1;
        if (text[end] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    // A text that ends with a break leaves an empty line here, which is dropped. Blank lines in
    // the middle are kept and later skipped for having no colon.
    if (haveLine && !current.empty())
        lines.push_back(std::move(current));
    return lines;
}

// The name (without group) and the value of a content line; parameters
// are passed over, quoted ones may hold colons.
bool vcardSplitLine(const std::string& line, std::string_view& name, std::string_view& value) {
    // The first colon outside quotes ends the head, so item1.ADR;TYPE="a:b":;;Main St yields the
    // name ADR and the value ;;Main St. The views point into the line and must not outlive it. A
    // line whose quote is never closed before a colon counts as having none.
    bool quoted = false;
    size_t colon = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon == std::string::npos)
        return false;
    std::string_view head(line.data(), colon);
    head = head.substr(0, head.find(';'));
    // The group is looked for only after the parameters are cut off, since a parameter may contain
    // a dot of its own.
    size_t dot = head.rfind('.');
    if (dot != std::string_view::npos)
        head = head.substr(dot + 1);
    name = head;
    value = std::string_view(line).substr(colon + 1);
    return !name.empty();
}

// The components of a structured value, split at semicolons that are not
// escaped, each unescaped.
std::vector<std::string> vcardComponents(std::string_view value) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        // Skips the escaped character so that it cannot split: a\;b;c gives "a;b" and "c". A
        // backslash at the very end just ends the loop.
        if (value[i] == '\\') {
            ++i;
            continue;
        }
        if (value[i] == ';') {
            parts.push_back(TRVCardUnescapedText(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(TRVCardUnescapedText(value.substr(start)));
    return parts;
}

std::optional<TRVCardPostalAddress> vcardPostalAddress(std::string_view value) {
    std::vector<std::string> parts = vcardComponents(value);
    // Pads short values and cuts long ones, so the indexes below are always valid. The first two
    // components, post office box and extended address in vCard, are not kept; an address with
    // nothing in the other five is answered as none.
    parts.resize(7);
    TRVCardPostalAddress address{parts[2], parts[3], parts[4], parts[5], parts[6]};
    if (address == TRVCardPostalAddress{})
        return std::nullopt;
    return address;
}

} // namespace

// Must be applied just once to a value: two backslashes and an n become a backslash and an n,
// which a second pass would turn into a line break.
std::string TRVCardUnescapedText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        char next = value[i + 1];
        switch (next) {
        case 'n':
        case 'N':
            out += '\n';
            ++i;
            break;
        case '\\':
        case ',':
        case ';':
        case ':':
            out += next;
            ++i;
            break;
        default:
            // Only the backslash is written and the index stays put, so the next round copies the
            // following character as ordinary text.
            out += c;
        }
    }
    return out;
}

std::vector<TRVCardContact> TRVCardContactsFromText(std::string_view text) {
    // Files saved by many desktop programs begin with a byte-order mark,
    // which would make the first line no "BEGIN".
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<TRVCardContact> contacts;
    std::optional<TRVCardContact> card;
    for (const std::string& line : vcardUnfoldedLines(text)) {
        std::string_view name;
        std::string_view value;
        if (!vcardSplitLine(line, name, value))
            continue;
        if (vcardEqualsIgnoringCase(name, "BEGIN") && vcardEqualsIgnoringCase(value, "VCARD")) {
            // A BEGIN inside an unfinished card starts over and discards what was gathered. A card
            // that never reaches its END is not added either.
            card = TRVCardContact{};
        } else if (!card) {
            continue;
        } else if (vcardEqualsIgnoringCase(name, "END") &&
                   vcardEqualsIgnoringCase(value, "VCARD")) {
            contacts.push_back(std::move(*card));
            // Moving the card out leaves the optional engaged, so it has to be reset for lines
            // between cards to be ignored.
            card.reset();
        } else if (vcardEqualsIgnoringCase(name, "FN")) {
            card->fullName = TRVCardUnescapedText(value);
        } else if (vcardEqualsIgnoringCase(name, "ADR")) {
            if (auto address = vcardPostalAddress(value))
                card->postalAddresses.push_back(std::move(*address));
        }
    }
    return contacts;
}

std::optional<std::vector<TRVCardContact>> TRVCardContactsOfFile(const std::string& path) {
    // A pipe or a device set as the contacts file would block the reader
    // for good, so only a plain file is read.
    std::error_code ec;
    // The overload with an error code answers false instead of throwing when the path is missing
    // or cannot be examined.
    if (!std::filesystem::is_regular_file(path, ec)) {
        KSLogError("Contacts file is not a plain file: %@", path);
        return std::nullopt;
    }
    auto handle = platform::FileHandle::fileHandleForReadingAtPath(path);
    if (!handle)
        return std::nullopt;
    // Reads at most 16,777,216 bytes. A card cut off at that limit has lost its END and is left
    // out, while the cards before it are kept.
    platform::Bytes bytes = handle->readDataOfLength(kVCardMaxFileBytes);
    return TRVCardContactsFromText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An unset path, an unreadable file and a file without cards all give the same empty list; callers
// that must tell them apart need TRVCardContactsOfFile.
std::vector<TRVCardContact> TRVCardContactsOfSettings() {
    auto path = TRSettingsDAO::sharedDAO().contactsFilePath();
    if (!path || path->empty())
        return {};
    return TRVCardContactsOfFile(*path).value_or(std::vector<TRVCardContact>{});
}
