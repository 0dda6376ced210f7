#include "io/ozi/TROziExplorerFileDAO.h"

#include <cmath>

#include "foundation/files/KSFileReaders.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "model/item/TRUserCategory.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Stands for a comma inside a field's text, where a real comma byte would end the field.
constexpr uint8_t kOziCommaStandIn = 0xD1;
// The longest character of the multi-byte sets (GB 18030's four bytes).
constexpr size_t kOziLongestCharacter = 4;

// Sets in which a byte 0xD1 can be a part of a character. UTF-16 and UTF-32
// files cannot be split at comma bytes at all and keep the plain rule.
bool oziIsMultiByteEncoding(KSStringEncoding encoding) {
    // An encoding not listed gets the plain rule, which turns every 0xD1 into a comma, even one
    // that is half of a character.
    switch (encoding) {
    case KSUTF8StringEncoding:
    case KSJapaneseEUCStringEncoding:
    case KSShiftJISStringEncoding:
    case 0x80000A01: // Shift-JIS as the option screen numbers it
    case KSGB18030StringEncoding:
    case 0x80000930: // GB 2312
    case KSBig5StringEncoding:
    case 0x80000A06: // Big 5 HKSCS
    case KSEUCKRStringEncoding:
    case 0x80000003: // Korean (Mac OS)
    case 0x80000422: // Korean (Windows)
        return true;
    default:
        return false;
    }
}

// UTF-8: a 0xD1 is always the lead byte of a two-byte character; it belongs
// to one when a continuation byte follows.
void oziRestoreCommasUTF8(std::string& field) {
    for (size_t i = 0; i < field.size(); ++i) {
        if (uint8_t(field[i]) != kOziCommaStandIn)
            continue;
        // The mask keeps the top two bits, which are 10 in a continuation byte. D1 82 is one
        // Cyrillic letter and is skipped whole; D1 20 becomes a comma and a space, and so does a
        // D1 at the field's end become a comma.
        if (i + 1 < field.size() && (uint8_t(field[i + 1]) & 0xC0) == 0x80)
            ++i;
        else
            field[i] = ',';
    }
}

// The other multi-byte sets: walk the field character by character (the
// shortest run of bytes that decodes is one character; ASCII bytes are
// characters of their own); a 0xD1 that starts no character stands for a
// comma. Only fields holding a 0xD1 are walked.
void oziRestoreCommasMultiByte(std::string& field, KSStringEncoding encoding) {
    size_t i = 0;
    while (i < field.size()) {
        if (uint8_t(field[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        for (size_t n = 1; n <= kOziLongestCharacter && i + n <= field.size(); ++n) {
            if (KSString::stringWithBytesEncoding(std::string_view(field).substr(i, n), encoding)) {
                length = n;
                break;
            }
        }
        // Moving on by one byte keeps the walk from stalling. An undecodable byte other than 0xD1
        // is left as it is for the later decoding to judge.
        if (length == 0) {
            if (uint8_t(field[i]) == kOziCommaStandIn)
                field[i] = ',';
            length = 1;
        }
        i += length;
    }
}

void oziRestoreCommas(std::string& field, KSStringEncoding encoding) {
    if (field.find(char(kOziCommaStandIn)) == std::string::npos)
        return;
    // UTF-8 is in the multi-byte list as well, so this test has to come first for its own rule to
    // apply.
    if (encoding == KSUTF8StringEncoding)
        oziRestoreCommasUTF8(field);
    else if (oziIsMultiByteEncoding(encoding))
        oziRestoreCommasMultiByte(field, encoding);
    else
        for (char& c : field)
            if (uint8_t(c) == kOziCommaStandIn)
                c = ',';
}

std::string oziTrimmedLineBreaks(const std::string& text) {
    size_t first = text.find_first_not_of("\r\n");
    // Text of nothing but line breaks, or none, has no first character to keep; going on would
    // hand npos to substr, which throws. Otherwise only the ends are trimmed: "\r\nAB\r\n" gives
    // first 2, last 3 and a length of 2.
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of("\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::shared_ptr<TROziExplorerFileDAO>
TROziExplorerFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TROziExplorerFileDAO>(path);
}

std::optional<platform::Dictionary> TROziExplorerFileDAO::fileMetadatas(KSError*) {
    return std::nullopt;
}

bool TROziExplorerFileDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t, const platform::Dictionary&, bool, const KSProgressBlock&, platform::Dictionary*,
    const KSQuitFlag*, KSError*) {
    return false;
}

// Keeps every position, so callers can go by index: "a,,b," yields four fields, the second and
// fourth empty. Even an empty line yields one empty field.
std::vector<std::string>
TROziExplorerFileDAO::fieldsOfRecordLineWithEncoding(std::string_view line,
                                                     KSStringEncoding encoding) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t comma = line.find(',', start);
        std::string field(line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // This has to happen after the split, or the restored comma would divide the field, and
        // before the decoding, which would read 0xD1 as a letter or fail on it.
        oziRestoreCommas(field, encoding);
        // An empty field does not go through the decoder. One that cannot be decoded becomes an
        // empty string too, so the fields after it do not shift.
        std::optional<std::string> text = field.empty()
                                              ? std::optional<std::string>(std::string())
                                              : KSString::stringWithBytesEncoding(field, encoding);
        fields.push_back(text.value_or(std::string()));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return fields;
}

bool TROziExplorerFileDAO::readFileLineByLineWithEncodingOnTypeLineBlockProgressQuit(
    KSStringEncoding encoding, const TypeBlock& onType, const LineBlock& lineBlock,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) const {
    // Without both callbacks the answer is false with no error set, and the file is not opened.
    if (!onType || !lineBlock)
        return false;
    bool read = KSFileEnumerateLines(
        filePath_,
        [&](int64_t lineIndex, std::string_view bytes, KSError* lineError) {
            int kind = onType(lineIndex, bytes);
            if (kind == TROziExplorerLineKindRecord) {
                // One line feed comes off the end. A record line that is then empty is passed over
                // with true, without a call of the line block.
                if (!bytes.empty() && bytes.back() == '\n')
                    bytes.remove_suffix(1);
                if (bytes.empty())
                    return true;
                // The fields live only for this call; a line block that needs them later has to
                // copy them. Records come with fields and no text, headers with text and no
                // fields.
                std::vector<std::string> fields = fieldsOfRecordLineWithEncoding(bytes, encoding);
                return lineBlock(lineIndex, std::nullopt, &fields, lineError);
            }
            if (kind == TROziExplorerLineKindHeader) {
                // A header that cannot be decoded still reaches the line block, with the text
                // unset, so the block must be ready for that.
                std::optional<std::string> text =
                    KSString::stringWithBytesEncoding(bytes, encoding);
                if (text)
                    text = oziTrimmedLineBreaks(*text);
                return lineBlock(lineIndex, text, nullptr, lineError);
            }
            KSLogError("OziExplorer file: line %lld of no known kind (%d)", (long long)lineIndex,
                       kind);
            return false;
        },
        progress, quit, error);
    // A requested quit turns even a finished read into a failure, so the caller does not take it
    // for a complete one.
    return read && !KSQuitRequested(quit);
}

bool TROziExplorerFileDAO::importInTransaction(
    bool inTransaction, const KSQuitFlag* quit, platform::Dictionary* results, KSError* error,
    const std::function<bool(TRUserDataDAO& dao, Collected& collected, KSError* error)>& read) {
    // Gathers the items outside the caller's results while the transaction runs. If it fails they
    // are dropped here, and the results never list items of a failed import.
    Collected collected;
    // The runner only reads the flag.
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag*, KSError* runnerError) {
            return read(dao, collected, runnerError);
        });
    if (!ok)
        return false;
    if (results) {
        if (auto appended = KSDictionary::appendedRootItems(*results))
            appended->insert(appended->end(), collected.appendedRootItems.begin(),
                             collected.appendedRootItems.end());
        if (auto shown = KSDictionary::showOnMapItems(*results))
            shown->insert(shown->end(), collected.showOnMapItems.begin(),
                          collected.showOnMapItems.end());
    }
    return true;
}

std::string TROziExplorerFileDAO::fileTitle() const {
    std::string title = KSString::lastPathComponent(filePath_);
    std::string extension = KSString::pathExtension(title);
    if (!extension.empty())
        title.resize(title.size() - extension.size() - 1);
    return title;
}

// The bounds are inclusive: 90 and -180 pass, 90.5 as a latitude does not. A refused point is
// logged without setting an error, so the caller can leave it out and read on.
bool TROziExplorerFileDAO::isUsableCoordinate(double latitude, double longitude,
                                              int64_t lineIndex) {
    if (std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
        std::fabs(longitude) <= 180)
        return true;
    KSLog("OziExplorer point of line %lld skipped, no valid position: lat %f lon %f",
          (long long)lineIndex, latitude, longitude);
    return false;
}

double TROziExplorerFileDAO::degreesOfField(const std::string& field) {
    return KSString::doubleValue(field);
}

// Null means the store did not take the category, and the items meant for it have no parent to go
// under. An absent subtitle leaves the category's own untouched.
std::shared_ptr<TRItem>
TROziExplorerFileDAO::addFileCategoryUnderParent(TRUserDataDAO& dao, uint64_t parentID,
                                                 const std::optional<std::string>& subtitle,
                                                 KSError* error) const {
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(fileTitle());
    if (subtitle)
        category->setSubtitle(subtitle);
    if (!dao.addItemToParentOfID(category, parentID, error)) {
        KSLogError("OziExplorer file: category not added: %@", error ? *error : KSError());
        return nullptr;
    }
    return category;
}
