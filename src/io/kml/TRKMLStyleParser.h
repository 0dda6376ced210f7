#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/xml/KSXMLParser.h"

// The first pass over a KML source: collects the Style and StyleMap
// definitions shared at Document or Folder level, so that the main pass can
// resolve a Placemark's style URL whatever their order in the file. Only
// those definitions are kept; every finished container, Placemark, track
// and overlay leaves the element tree at once.
class TRKMLStyleParser : public KSXMLParser {
public:
    using StyleMaps = std::map<std::string, std::string>;
    using StyleDatas = std::map<std::string, KSXMLElementDataRef>;

    TRKMLStyleParser() = default;
    explicit TRKMLStyleParser(std::shared_ptr<KSConnection> connection)
        : KSXMLParser(std::move(connection)) {}

    // Empties both dictionaries, then fills them in place: StyleMap id ->
    // id of the Style it uses; Style (or StyleMap) id -> Style element.
    bool parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(
        StyleMaps* styleMaps, StyleDatas* styleDatas, bool ignoreCommonError,
        const KSXMLParserProgressBlock& progress, const KSQuitFlag* quit, KSError* error);

    // When set, the pass also collects the Schema definitions of Documents
    // (id -> Schema element, a later one replacing an earlier one): writers
    // put a layer's Schema after the Placemarks that use it, where the main
    // pass has not met it yet. The caller owns the dictionary; it is emptied
    // at the start of the pass and forgotten at its end.
    void setSchemaDatas(StyleDatas* schemaDatas) { schemaDatas_ = schemaDatas; }

    bool ignoreCommonError() const { return ignoreCommonError_; }
    void setIgnoreCommonError(bool ignore) { ignoreCommonError_ = ignore; }

protected:
    void didEndElement(const std::string& elementName) override;
    bool needIgnoreCommonError() override { return ignoreCommonError_; }

private:
    // Stores the StyleMap that just ended under its id.
    void registerCurrentStyleMap();

    bool ignoreCommonError_ = false;
    StyleMaps* styleMaps_ = nullptr;
    StyleDatas* styleDatas_ = nullptr;
    StyleDatas* schemaDatas_ = nullptr;
};
