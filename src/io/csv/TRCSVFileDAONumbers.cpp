// Number and time cells of CSV files: read whole or not at all. The
// readers underneath take the number at the start of a text and leave the
// rest, so "48,1" would be latitude 48 (10 km off) without a word.

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSRegularExpression.h"
#include "foundation/text/KSStringCore.h"
#include "io/csv/TRCSVFileDAO.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

std::string_view csvNumberTrimmed(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

bool csvNumberIsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the text is an exponent's sign and digits, to its end.
bool csvNumberExponentEnds(std::string_view text) {
    size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!csvNumberIsDigit(text[i]))
            return false;
    return true;
}

// Sign, digits, and one separator with digits on one side at least (on
// both for a comma), and for a point an exponent at the end: where the
// separator stands (npos without one); nothing when the text is no such
// number.
std::optional<size_t> csvNumberSeparatorAt(std::string_view text, char separator) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0, fraction = 0, at = std::string_view::npos;
    for (; i < text.size(); ++i) {
        if (csvNumberIsDigit(text[i]))
            ++(at == std::string_view::npos ? digits : fraction);
        else if (text[i] == separator && at == std::string_view::npos)
            at = i;
        else if (separator == '.' && (text[i] == 'e' || text[i] == 'E') &&
                 csvNumberExponentEnds(text.substr(i + 1)))
            break; // a point number may end in an exponent ("2.5e3")
        else
            return std::nullopt;
    }
    bool both = separator == ',' || at == std::string_view::npos;
    if (both ? digits == 0 || (at != std::string_view::npos && fraction == 0)
             : digits + fraction == 0)
        return std::nullopt;
    return at;
}

// The XML time forms the time reader reads to their end.
const KSRegularExpression* csvWholeTimePattern() {
    static const auto* pattern = new std::shared_ptr<KSRegularExpression>(
        KSRegularExpression::regularExpressionWithPatternOptions(
            "^\\s*[-+]?[0-9]+(-[0-9]+(-[0-9]+([T ][0-9]+(:[0-9]+(:[0-9]+(\\.[0-9]+)?"
            "(Z|[-+][0-9]+(:?[0-9]+)?)?)?)?)?)?)?\\s*$",
            0));
    return pattern->get();
}

// A single time whose seconds have a decimal comma.
const KSRegularExpression* csvCommaSecondsPattern() {
    static const auto* pattern = new std::shared_ptr<KSRegularExpression>(
        KSRegularExpression::regularExpressionWithPatternOptions(
            "^\\s*[-+]?[0-9]+-[0-9]+-[0-9]+[T ][0-9]+:[0-9]+:[0-9]+,[0-9]+"
            "(Z|[-+][0-9]+(:?[0-9]+)?)?\\s*$",
            0));
    return pattern->get();
}

} // namespace

std::string TRCSVNumberTextOfCell(std::string_view cell) {
    std::string_view text = csvNumberTrimmed(cell);
    auto comma = csvNumberSeparatorAt(text, ',');
    if (!comma || *comma == std::string_view::npos)
        return std::string(cell);
    std::string pointed(text);
    pointed[*comma] = '.';
    return pointed;
}

std::optional<double> TRCSVNumberOfCell(std::string_view cell) {
    std::string text(csvNumberTrimmed(TRCSVNumberTextOfCell(cell)));
    if (!csvNumberSeparatorAt(text, '.'))
        return std::nullopt;
    // Digits, sign and point only, read with "." in every locale.
    return KSString::doubleValue(text);
}

bool TRCSVCellIsWholeInteger(std::string_view cell) {
    std::string_view text = csvNumberTrimmed(cell);
    auto at = csvNumberSeparatorAt(text, '.');
    return at && *at == std::string_view::npos &&
           text.find_first_of("eE") == std::string_view::npos;
}

std::string TRCSVTimeTextOfCell(std::string_view cell) {
    if (cell.find(',') == std::string_view::npos)
        return std::string(cell);
    const KSRegularExpression* pattern = csvCommaSecondsPattern();
    if (!pattern || pattern->numberOfMatchesInString(cell) != 1)
        return std::string(cell);
    std::string text(cell);
    // The only comma of the text is the one after the seconds.
    text[text.find(',')] = '.';
    return text;
}

bool TRCSVTimeTextReadsWhole(std::string_view text) {
    const KSRegularExpression* pattern = csvWholeTimePattern();
    return pattern && pattern->numberOfMatchesInString(text) == 1;
}

namespace {

std::string csvSkippedLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

const char* csvSkipReasonKey(TRCSVSkipReason reason) {
    switch (reason) {
    case TRCSVSkipReason::NotANumber:
        return "Import_Skipped_Reason_Number";
    case TRCSVSkipReason::NotAWholeNumber:
        return "Import_Skipped_Reason_Whole_Number";
    case TRCSVSkipReason::NotATime:
        return "Import_Skipped_Reason_Time";
    case TRCSVSkipReason::OffTheEarth:
        return "Import_Skipped_Reason_Off_Earth";
    case TRCSVSkipReason::NoKey:
        return "Import_Skipped_Reason_No_Key";
    }
    return "Import_Skipped_Reason_Number";
}

// "line 3", "lines 3 and 5", "lines 3, 5, 7, 9, 11 and 4 more".
std::string csvSkippedLinesText(const std::vector<int64_t>& lines, uint64_t count) {
    std::vector<std::string> numbers;
    for (int64_t line : lines)
        numbers.push_back(KSFormat("%lld", (long long)line));
    std::string list = numbers.empty() ? std::string() : numbers.front();
    uint64_t more = count > numbers.size() ? count - numbers.size() : 0;
    for (size_t i = 1; i < numbers.size(); ++i)
        list = i + 1 == numbers.size() && more == 0
                   ? KSFormat(csvSkippedLocalized("Import_Skipped_Lines_Last_Format"), list,
                              numbers[i])
                   : list + ", " + numbers[i];
    if (more > 0)
        list = KSFormat(csvSkippedLocalized("Import_Skipped_Lines_More_Format"), list,
                        (unsigned long long)more);
    return KSFormat(
        csvSkippedLocalized(count == 1 ? "Import_Skipped_On_Line" : "Import_Skipped_On_Lines"),
        list);
}

} // namespace

void TRCSVSkippedRows::skip(int64_t lineIndex, const std::string& column, TRCSVSkipReason reason,
                            const std::string& cell) {
    ++count_;
    for (auto& kind : kinds_) {
        if (kind.column != column || kind.reason != reason)
            continue;
        ++kind.count;
        if (kind.lines.size() < kToldLines)
            kind.lines.push_back(lineIndex + 1);
        return;
    }
    kinds_.push_back({column, reason, 1, {lineIndex + 1}});
    // The first cell of each kind goes to the log: the message names only
    // the column.
    KSLog("CSV line %lld skipped: %@ [%@]", (long long)(lineIndex + 1), column, cell);
}

std::string TRCSVSkippedRows::message() const {
    if (count_ == 0)
        return {};
    std::string reasons;
    for (const auto& kind : kinds_) {
        std::string why = KSFormat(csvSkippedLocalized(csvSkipReasonKey(kind.reason)), kind.column);
        reasons +=
            (reasons.empty() ? "" : "; ") + why + " " + csvSkippedLinesText(kind.lines, kind.count);
    }
    if (count_ == 1)
        return KSFormat(csvSkippedLocalized("Import_Skipped_Row_One"), reasons);
    return KSFormat(csvSkippedLocalized("Import_Skipped_Rows_Format"), (unsigned long long)count_,
                    reasons);
}

void TRCSVSkippedRows::addTo(platform::Dictionary& results) const {
    if (count_ == 0)
        return;
    std::string told = message();
    KSLog("CSV import: %@", told);
    KSDictionary::addSkippedRows(results, count_, told);
}
