// The contacts file (vCard 3.0 / 4.0). Oracle: the cards written back in
// the canonical form (escaped values, one line each) read back to the same
// names and addresses.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "location/search/TRVCardReader.h"

namespace {

std::string escapedVCardValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case ',':
            out += "\\,";
            break;
        case ';':
            out += "\\;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string writtenVCards(const std::vector<TRVCardContact>& contacts) {
    std::string out;
    for (const TRVCardContact& contact : contacts) {
        out += "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + escapedVCardValue(contact.fullName) + "\r\n";
        for (const TRVCardPostalAddress& a : contact.postalAddresses) {
            // The two empty leading components put the street in third place. The semicolons added
            // here stay bare, while those inside a value are escaped, which keeps the components
            // apart.
            out += "ADR:;;" + escapedVCardValue(a.street) + ";" + escapedVCardValue(a.city) + ";" +
                   escapedVCardValue(a.region) + ";" + escapedVCardValue(a.postalCode) + ";" +
                   escapedVCardValue(a.country) + "\r\n";
        }
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TRVCardContact> contacts = TRVCardContactsFromText(text);
    for (const TRVCardContact& contact : contacts) {
        // escapedVCardValue copies a carriage return unchanged, so a name holding one would put a
        // raw line-end character inside its FN line.
        FUZZ_CHECK(contact.fullName.find_first_of("\r") == std::string::npos);
        for (const TRVCardPostalAddress& a : contact.postalAddresses)
            FUZZ_CHECK(!(a == TRVCardPostalAddress{}));
    }
    // Compares whole vectors, so the number and order of cards count too; with no contacts the
    // written text is empty and must give none.
    FUZZ_CHECK(TRVCardContactsFromText(writtenVCards(contacts)) == contacts);
    return 0;
}
