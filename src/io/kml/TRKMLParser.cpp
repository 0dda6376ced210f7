#include "io/kml/TRKMLParser.h"

#include "io/kml/TRKMLPathPolicy.h"

TRKMLParser::TRKMLParser() {
    initDefaults();
}

TRKMLParser::TRKMLParser(std::shared_ptr<KSConnection> connection)
    : KSXMLParser(std::move(connection)) {
    initDefaults();
}

TRKMLParser::~TRKMLParser() = default;

std::shared_ptr<TRKMLParser> TRKMLParser::initWithFilePath(const std::string& path) {
    auto parser = KSXMLParser::initWithFilePath<TRKMLParser>(path);
    parser->m_filePath = path;
    return parser;
}

void TRKMLParser::initDefaults() {
    buildSchemaTypeTables();
    setExpectedRootElement("kml");
}

bool TRKMLParser::idIsTervio(const std::optional<std::string>&) {
    return false;
}
std::optional<platform::Dictionary> TRKMLParser::fileMetadatas(KSError*) {
    return std::nullopt;
}
bool TRKMLParser::cancel() {
    return KSXMLParser::cancel();
}
std::optional<std::vector<std::shared_ptr<TRItem>>> TRKMLParser::parseResultItems(KSError*) {
    return std::nullopt;
}
KSXMLElementDataRef TRKMLParser::sharedStyleOfStyleUrl(const std::optional<std::string>&) const {
    return nullptr;
}
std::string TRKMLParser::noteFromDescriptionString(const std::string& description) {
    return description;
}
void TRKMLParser::didStartParse() {}
void TRKMLParser::didStartElementAttributes(const std::string&, const KSXMLAttributesRef&) {}
void TRKMLParser::didEndElement(const std::string&) {}
