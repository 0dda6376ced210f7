#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Escaping for XML, HTML, JSON, the item search's LIKE patterns and joined
// values, and CSV quoting and splitting.
namespace KSString {

// XML content: the five entities; characters XML 1.0 forbids (control
// characters other than tab, line feed and carriage return; U+FFFE, U+FFFF)
// are dropped.
std::string stringForXMLContent(std::string_view s);
// With cdataPriority, text holding & < > " or ' is wrapped in a CDATA section
// instead (unless it holds "]]>"), other text is left as it is.
std::string stringForXMLContentWithCDATAPriority(std::string_view s, bool cdataPriority);
// Line feed -> "<br/>", carriage return dropped, blank -> "&nbsp;", & < >.
std::string stringForHTMLInnerText(std::string_view s);
// Plain text of an HTML fragment: tags, comments, scripts, head and styles
// removed; br, div, p, tr and li give line breaks; 34 named entities decoded.
std::string stringByDeletingHTMLTags(std::string_view s);
// JSON string content: \b \t \n \f \r \" \/ \\ and every other control
// character as \u00XX.
std::string stringByAddingDashExcapseForJsonString(std::string_view s);
// The same, between double quotes: a JSON string literal.
std::string jsonQuotedString(std::string_view s);
// The LIKE pattern (escape character backslash) of a search text in which
// "*" is any run, "?" one character and a backslash escapes them.
std::string stringByAddingDashExcapseForSqliteSearch(std::string_view s);

// One CSV field, quoted when it must be.
std::string stringForCSV(std::string_view s);
// The values of one CSV line. A quoted value left open at the end of the
// line is handed out through `notCompletedValue` (when given) and carried
// into the next call; nullopt there means no open value.
std::vector<std::string> csvValues(std::string_view line);
std::vector<std::string>
csvValuesWithNotCompletedValue(std::string_view line,
                               std::optional<std::string>* notCompletedValue);

// Joined values: separator -> backslash "1", backslash -> two backslashes;
// and back.
std::string stringByAddingDashExcapseForSeperator(std::string_view s, char separator);
std::string stringByRemoveingDashExcapseForSeperator(std::string_view s, char separator);

} // namespace KSString
