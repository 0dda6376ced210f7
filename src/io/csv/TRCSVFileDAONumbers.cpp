// Number and time cells of CSV files: read whole or not at all. The
// readers underneath take the number at the start of a text and leave the
// rest, so "48,1" would be latitude 48 (10 km off) without a word.

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSRegularExpression.h"
#include "foundation/text/KSStringCore.h"
#include "io/csv/TRCSVFileDAO.h"
#include "model/document/TRImportSkippedPlaces.h"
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

void TRCSVSkippedRows::skip(int64_t rowIndex, const std::string& column, const std::string& cell) {
    ++count_;
    for (const auto& told : columns_)
        if (told == column)
            return;
    columns_.push_back(column);
    reasons_ += KSFormat("%sline %lld: %@ \"%@\" does not read whole as a number or a time",
                         reasons_.empty() ? "" : "\n", (long long)(rowIndex + 1), column, cell);
}

void TRCSVSkippedRows::addTo(platform::Dictionary& results) const {
    if (count_ == 0)
        return;
    KSLog("CSV import skipped %llu rows:\n%@", (unsigned long long)count_, reasons_);
    KSDictionary::addSkippedRows(results, count_, reasons_);
}
