#include "io/kml/TRKMLStyleParser.h"

bool TRKMLStyleParser::parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
    StyleMaps*, StyleDatas*, bool, const KSXMLParserProgressBlock&, const KSQuitFlag*, KSError*) {
    return false;
}
void TRKMLStyleParser::didEndElement(const std::string&) {}
