#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The contacts file that stands in for the address book: vCard 3.0 and 4.0
// text, of which the formatted name (FN) and the postal addresses (ADR) are
// read. Folded lines are joined and backslash escapes undone; lines and
// cards that do not parse are skipped. Safe from any thread.

struct TRVCardPostalAddress {
    std::string street;
    std::string city;
    std::string region;
    std::string postalCode;
    std::string country;
    bool operator==(const TRVCardPostalAddress&) const = default;
};

struct TRVCardContact {
    std::string fullName;
    std::vector<TRVCardPostalAddress> postalAddresses;
    bool operator==(const TRVCardContact&) const = default;
};

// Every card between BEGIN:VCARD and END:VCARD, in file order.
std::vector<TRVCardContact> TRVCardContactsFromText(std::string_view text);
// The cards of the file; nil when it cannot be read.
std::optional<std::vector<TRVCardContact>> TRVCardContactsOfFile(const std::string& path);
// The cards of the `contactsFilePath` setting; none when it is empty or
// the file cannot be read.
std::vector<TRVCardContact> TRVCardContactsOfSettings();

// A property value's text with \\, \n (\N), \, \; and \: undone; other
// backslashes stay.
std::string TRVCardUnescapedText(std::string_view value);
