// The SAX XML parser and the element trees it builds. The bytes are parsed
// strictly, in repair mode by a reader that asks about the current path and
// drops elements as streaming readers do, and from a file for the root
// name. Oracle: the text written from a tree parses back into a tree that is
// written the same way.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/xml/KSXMLParser.h"

using namespace tervio::fuzz;

namespace {

// A reader in the shape of the format readers: repair mode, path questions
// at every event, and every other element dropped once read.
class StreamingReader : public KSXMLParser {
public:
    using KSXMLParser::KSXMLParser;

protected:
    void didStartElementAttributes(const std::string& name,
                                   const KSXMLAttributesRef& attributes) override {
        currentPathMatch(name);
        currentPathEndMatch(name);
        currentPathContain(name);
        currentParentElementData();
        currentSiblingElementDatas(name);
        if (attributes)
            for (const auto& key : attributes->allKeys())
                attributes->objectForKey(key);
    }
    void didEndElement(const std::string& name) override {
        currentDoubleValue();
        currentIntValue();
        currentSiblingElementData(name);
        if (++ends_ % 2 == 0)
            removeCurrentElementData();
    }
    bool needIgnoreCommonError() override { return true; }

private:
    uint64_t ends_ = 0;
};

// Walks a tree asking each element about its children by name.
void useTree(const KSXMLElementData& element, int depth) {
    element.attributeNamed("id");
    element.objectForKeyedSubscript("");
    element.hasSubElements();
    if (!element.subElements() || depth > 200)
        return;
    for (const auto& child : *element.subElements()) {
        element.subElementDatasAtPath(child->name());
        element.subElementContentsAtPath(child->name());
        if (child->attributes())
            for (const auto& key : child->attributes()->allKeys())
                element.subElementDataAtPathWithAttributeIsEqualTo(child->name(), key, "1");
        useTree(*child, depth + 1);
    }
}

void checkRoundTrip(const KSXMLElementDataRef& root) {
    std::string written = root->xmlStringWithHeader();
    KSError error;
    auto back = KSXMLParser::parseUTF8String(written, &error);
    FUZZ_CHECK(back);
    FUZZ_CHECK_TEXT(back->xmlStringWithHeader(), written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    auto bytes = std::make_shared<const platform::Bytes>(data, data + size);

    KSError error;
    if (auto root = KSXMLParser::parseData(bytes, &error)) {
        useTree(*root, 0);
        root->clone();
        root->dataByCopyStructure();
        checkRoundTrip(root);
    }

    auto reader = KSXMLParser::initWithData<StreamingReader>(bytes);
    KSError readerError;
    reader->parseWithError(&readerError);

    std::string path = writeScratchFile("input.xml", data, size);
    KSXMLParser::rootElementNameOfFileAtPath(path);
    return 0;
}
