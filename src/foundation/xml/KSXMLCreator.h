#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/xml/KSXMLElementData.h"

// The value of a placeholder attribute, asked with the attribute's path (the
// element's path, ">" and the attribute's name) and the element's visit
// index; nil leaves the attribute out.
using KSXMLCreatorFillAttributeBlock =
    std::function<std::optional<std::string>(const std::string& attributePath, uint64_t index)>;
// Given to the content filler: writes the element with the text. A call
// without text, or after the filler set its skip flag, writes nothing. The
// first call that writes also writes the start tag; `append` marks calls
// that add to text already written.
using KSXMLCreatorWriterBlock =
    std::function<void(std::string_view text, bool hasText, bool append)>;
// Fills a placeholder element through the writer. Writing nothing without
// setting the skip flag ends a repetition; setting it leaves this visit out
// and goes on with the next.
using KSXMLCreatorFillContentBlock =
    std::function<void(const std::string& elementPath, uint64_t index, uint64_t indentation,
                       bool* skip, const KSXMLCreatorWriterBlock& writer)>;
// Receives the document piece by piece.
using KSXMLCreatorOutputBlock = std::function<void(const std::string& text)>;
// Writes the elements that take the place of an insertion marker, through
// the output block, at the given indentation.
using KSXMLCreatorInsertSubElementsBlock = std::function<void(
    const std::string& parentPath, uint64_t indentation, const KSXMLCreatorOutputBlock& output)>;

// Writes XML documents from a template: a document whose fixed parts are
// given and whose variable parts hold the placeholder "${__KS__}" (in an
// element's text or an attribute's value, replacing all of it). An element
// followed by a sibling of the same name with placeholder text repeats until
// its filler writes nothing (the sibling only marks the repetition); a
// placeholder element named "KS_InsertSubElements" is where the insertion
// block writes elements of its own. Paths are built like the parser's: the
// names below the template root joined by ">".
//
// Every text and attribute value is plain text and is escaped when written
// (the fillers' answers included): callers must not escape. The document is
// streamed through the output block and never held whole.
class KSXMLCreator {
public:
    KSXMLCreator() = delete;

    static constexpr const char* placeholder = "${__KS__}";
    static constexpr const char* insertSubElementsName = "KS_InsertSubElements";

    // False, writing nothing, without an output block or template.
    static bool
    createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
        const KSXMLElementDataRef& templateData, uint64_t baseIndentation,
        const KSXMLCreatorFillAttributeBlock& onFillAttribute,
        const KSXMLCreatorFillContentBlock& onFillContent,
        const KSXMLCreatorInsertSubElementsBlock& onInsertSubElements,
        const KSXMLCreatorOutputBlock& onOutput);

    // Creates (or empties) the file and writes the document of the main
    // bundle's template resource "<name>.xml" into it as UTF-8. False, with
    // a log line, when the file cannot be created or written or the template
    // cannot be read.
    static bool createFileToPathWithTemplateResourceOnFillAttributeOnFillContentOnInsertSubElements(
        const std::string& path, const std::string& templateResource,
        const KSXMLCreatorFillAttributeBlock& onFillAttribute,
        const KSXMLCreatorFillContentBlock& onFillContent,
        const KSXMLCreatorInsertSubElementsBlock& onInsertSubElements);
};
