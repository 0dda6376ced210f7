// XML tile source definitions as files, links and QR codes bring them: the
// text is read as a definition (one map, a WMS map or a multi-layer map),
// and as projection and validity texts. Oracle: every map built has an
// opacity within (0, 1], a projection a tiled map can use, and either the
// whole world or usable bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "TiledMapDefinitionChecks.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TRMapOnlineTiledMap::decodeProjectionIDFromString(text);
    TRMapOnlineTiledMap::decodeValidDurationFromString(text);

    std::shared_ptr<TRItem> item = TRTiledMapParser::userTiledMapFromXMLString(text);
    if (auto map = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item)) {
        tervio::fuzz::checkDefinedMap(*map, true);
    } else if (auto multi = std::dynamic_pointer_cast<TRUserMultiLayerTiledMap>(item)) {
        FUZZ_CHECK(!multi->layers().empty());
        for (const auto& layer : multi->layers())
            tervio::fuzz::checkDefinedMap(*layer, true);
    }
    return 0;
}
