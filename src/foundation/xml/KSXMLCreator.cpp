/*
 * Turns an XML template tree into a document, streaming the text to a callback. At each element's
 * start TemplateWriter decides whether it is copied as written, filled by the caller's blocks,
 * repeated or left out; its end step writes the matching end tag. The text gathers in Output,
 * which passes it on in large pieces and hands over the rest when it is destroyed. The file
 * variant first parses a bundle resource, then runs the same walk with a sink that writes to a
 * file handle and remembers a failure.
 */
#include "foundation/xml/KSXMLCreator.h"

#include "foundation/files/KSFileHandleExtension.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/xml/KSXMLEscaping.h"
#include "foundation/xml/KSXMLParser.h"
#include "platform/Bundle.h"
#include "platform/FileHandle.h"

namespace {

using Node = KSXMLElementDataRef;

// The fixed content of a template element as written.
std::string contentText(const KSXMLElementData& e) {
    return e.isContentCDATAPriority()
               ? KSString::stringForXMLContentWithCDATAPriority(*e.content(), true)
               : ks_xml::escapedText(*e.content());
}

// The placeholder may stand anywhere in the text, so "from ${__KS__} on" counts too and is
// replaced as a whole. Absent text holds none.
bool holdsPlaceholder(const std::optional<std::string>& text) {
    return text && text->find(KSXMLCreator::placeholder) != std::string::npos;
}

// Collects the output into pieces of a useful size.
class Output {
public:
    explicit Output(const KSXMLCreatorOutputBlock& sink) : sink_(sink) {}
    ~Output() { flush(); }
    void write(std::string_view text) {
        buffer_.append(text);
        // The size is tested after appending, so a piece can exceed the limit: 65,000 buffered
        // bytes and a text of 1,000 go out as one piece of 66,000.
        if (buffer_.size() >= kPieceSize)
            flush();
    }
    void flush() {
        if (!buffer_.empty()) {
            sink_(buffer_);
            buffer_.clear();
        }
    }

private:
    static constexpr size_t kPieceSize = 65536;
    const KSXMLCreatorOutputBlock& sink_;
    std::string buffer_;
};

class TemplateWriter {
public:
    TemplateWriter(uint64_t base, const KSXMLCreatorFillAttributeBlock& onFillAttribute,
                   const KSXMLCreatorFillContentBlock& onFillContent,
                   const KSXMLCreatorInsertSubElementsBlock& onInsert, Output& out)
        : base_(base), onFillAttribute_(onFillAttribute), onFillContent_(onFillContent),
          onInsert_(onInsert), out_(out) {}

    void write(const Node& root) {
        // Wherever start writes no start tag it sets skip, since end writes its tag without
        // asking.
        KSTreeTraversal::traverseRootObjectWithChildrenBlockOnStartOnEnd<Node>(
            root, [](const Node& n) { return n ? n->subElements() : nullptr; },
            [this](const std::vector<Node>& ancestors, const std::vector<uint64_t>& indexes,
                   const Node& node, uint64_t visit, bool* repeat, bool*, bool* skip, bool*) {
                if (node)
                    start(ancestors, indexes, *node, visit, repeat, skip);
                else if (skip)
                    *skip = true;
            },
            [this](const std::vector<Node>& ancestors, const std::vector<uint64_t>&,
                   const Node& node, uint64_t, bool*, bool*, const auto&, bool*) {
                if (node)
                    end(ancestors, *node);
            });
        out_.write("\n");
    }

private:
    // Leaves out the root's name: c below the root, a and b gives "a>b>c", and the root itself
    // gives the empty path.
    static std::string pathOf(const std::vector<Node>& ancestors, const KSXMLElementData& e) {
        std::string path;
        for (size_t i = 1; i < ancestors.size(); ++i) {
            path += ancestors[i]->name();
            path += '>';
        }
        return ancestors.empty() ? std::string() : path + e.name();
    }

    std::string attributeText(const KSXMLElementData& e, const std::string& path, uint64_t visit) {
        std::string text;
        for (const auto& declaration : e.namespaceDeclarations())
            text += ks_xml::namespaceDeclaration(declaration.prefix, declaration.uri);
        if (!e.attributes())
            return text;
        for (const auto& pair : e.attributes()->allKeyValuePairs()) {
            std::optional<std::string> value = pair->value();
            // Without a filler block a placeholder attribute is dropped. The root's path is empty,
            // so the filler sees its attributes as, say, ">version".
            if (holdsPlaceholder(value))
                value = onFillAttribute_ ? onFillAttribute_(path + ">" + pair->key(), visit)
                                         : std::nullopt;
            if (!value)
                continue;
            text += ' ';
            text += pair->key();
            text += "=\"";
            text += ks_xml::escapedAttributeValue(*value);
            text += '"';
        }
        return text;
    }

    void startTag(const KSXMLElementData& e, uint64_t depth, const std::string& path,
                  uint64_t visit, bool newLine) {
        // The newline goes in front of a tag, not behind it, so that a leaf's text and end tag
        // follow on the same line.
        std::string tag = newLine ? "\n" : "";
        tag += KSXMLElementData::xmlSpaceOfIndentation(base_ + depth);
        tag += '<';
        tag += e.name();
        tag += attributeText(e, path, visit);
        tag += '>';
        out_.write(tag);
    }

    void start(const std::vector<Node>& ancestors, const std::vector<uint64_t>& indexes,
               const KSXMLElementData& e, uint64_t visit, bool* repeat, bool* skip) {
        std::string path = pathOf(ancestors, e);
        if (ancestors.empty()) { // the root is always written plainly
            startTag(e, 0, path, visit, false);
            if (e.content())
                out_.write(contentText(e));
            return;
        }
        const KSXMLElementDataArray& siblings = *ancestors.back()->subElements();
        size_t index = size_t(indexes.back());
        bool placeholder = holdsPlaceholder(e.content());
        auto sameName = [&](size_t i) {
            return i < siblings.size() && siblings[i] && siblings[i]->name() == e.name();
        };
        // Of two siblings named a with placeholder text, index 0 is repeated and index 1 ends
        // here.
        if (placeholder && index > 0 && sameName(index - 1)) {
            *skip = true; // a copy that only marks the repetition
            return;
        }
        // Only the following sibling's text counts, so an element with children and no placeholder
        // of its own repeats too if such a copy follows it.
        bool repeated = sameName(index + 1) && holdsPlaceholder(siblings[index + 1]->content());
        uint64_t depth = ancestors.size();
        if (!repeated && !placeholder) {
            startTag(e, depth, path, visit, true);
            if (e.content())
                out_.write(contentText(e));
            return;
        }
        if (e.name() == KSXMLCreator::insertSubElementsName) {
            if (onInsert_) {
                // "a>KS_InsertSubElements" becomes "a>" and then "a"; directly below the root
                // nothing is left and the parent path is empty.
                std::string parentPath = path.substr(0, path.size() - e.name().size());
                if (!parentPath.empty())
                    parentPath.pop_back(); // the ">" before the marker's name
                // The block's text is passed on unescaped, so it has to be finished markup. The
                // indentation is the one the marker itself would have had.
                onInsert_(parentPath, base_ + depth,
                          [this](const std::string& text) { out_.write(text); });
            }
            *skip = true;
            return;
        }
        bool skipThis = false;
        bool written = false;
        // The writer refers to local variables of this call, so a filler must not keep it for
        // later.
        KSXMLCreatorWriterBlock writer = [&](std::string_view text, bool hasText, bool append) {
            (void)append; // the start tag goes before the first text, whatever append says
            if (!hasText || skipThis)
                return;
            // The start tag waits for the first text, so a visit without text leaves no trace. The
            // attribute filler therefore runs inside the content filler's first writing call. An
            // empty text with hasText set still writes the element.
            if (!written) {
                startTag(e, depth, path, visit, true);
                written = true;
            }
            out_.write(ks_xml::escapedText(text));
        };
        if (onFillContent_)
            onFillContent_(path, visit, base_ + depth, &skipThis, writer);
        // For a repeated element, visits that write go on, a visit that only sets skip is left out
        // and goes on, and one that does neither ends the repetition. Without a content filler the
        // first visit ends it.
        if (!written) {
            *skip = true;
            *repeat = repeated && skipThis; // a skipped visit goes on with the next
            return;
        }
        *repeat = repeated;
    }

    void end(const std::vector<Node>& ancestors, const KSXMLElementData& e) {
        std::string tag;
        // Asks the template, not the output: the end tag gets its own line even if none of the
        // children was written.
        if (e.hasSubElements()) {
            tag += '\n';
            tag += KSXMLElementData::xmlSpaceOfIndentation(base_ + ancestors.size());
        }
        tag += "</";
        tag += e.name();
        tag += '>';
        out_.write(tag);
    }

    uint64_t base_;
    const KSXMLCreatorFillAttributeBlock& onFillAttribute_;
    const KSXMLCreatorFillContentBlock& onFillContent_;
    const KSXMLCreatorInsertSubElementsBlock& onInsert_;
    Output& out_;
};

} // namespace

bool KSXMLCreator::
    createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
        const KSXMLElementDataRef& templateData, uint64_t baseIndentation,
        const KSXMLCreatorFillAttributeBlock& onFillAttribute,
        const KSXMLCreatorFillContentBlock& onFillContent,
        const KSXMLCreatorInsertSubElementsBlock& onInsertSubElements,
        const KSXMLCreatorOutputBlock& onOutput) {
    if (!onOutput || !templateData)
        return false;
    // Destroyed on return, which sends the last piece to onOutput before the caller sees the
    // result.
    Output out(onOutput);
    TemplateWriter(baseIndentation, onFillAttribute, onFillContent, onInsertSubElements, out)
        .write(templateData);
    return true;
}

bool KSXMLCreator::
    createFileToPathWithTemplateResourceOnFillAttributeOnFillContentOnInsertSubElements(
        const std::string& path, const std::string& templateResource,
        const KSXMLCreatorFillAttributeBlock& onFillAttribute,
        const KSXMLCreatorFillContentBlock& onFillContent,
        const KSXMLCreatorInsertSubElementsBlock& onInsertSubElements) {
    auto templatePath = platform::Bundle::main()->pathForResourceOfType(templateResource, "xml");
    KSXMLElementDataRef templateData;
    if (templatePath) {
        platform::Bytes bytes;
        if (auto handle = platform::FileHandle::fileHandleForReadingAtPath(*templatePath))
            bytes = handle->readDataToEndOfFile();
        templateData =
            KSXMLParser::parseUTF8String(std::string(bytes.begin(), bytes.end()), nullptr);
    }
    // Checked before the target is touched, so an unreadable template leaves an existing file as
    // it was.
    if (!templateData) {
        KSLogError("Could not read template %@.", templateResource);
        return false;
    }
    if (!KSFileTruncateOrCreate(path)) {
        KSLogError("Could not create export file %@.", path);
        return false;
    }
    auto handle = platform::FileHandle::fileHandleForWritingAtPath(path);
    if (!handle) {
        KSLogError("Could not write to file %@, fileHandle not created. ", path);
        return false;
    }
    // After the first failed write later pieces are dropped, but the walk goes on and still calls
    // the filler blocks.
    bool failed = false;
    createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
        templateData, 0, onFillAttribute, onFillContent, onInsertSubElements,
        [&](const std::string& text) {
            if (!failed && !KSFileHandle::writeUTF8String(*handle, text))
                failed = true;
        });
    // Closed before the result is examined, so both outcomes release it. The last piece has
    // already gone out, because the call above flushes before returning.
    handle->closeFile();
    if (failed) {
        // A full disk must not pass for a finished export.
        KSLogError("Could not write to file %@.", path);
        return false;
    }
    return true;
}
