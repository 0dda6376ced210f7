// Line-format tile source definitions as links and QR codes bring them.
// Oracle: the groups hold no empty line, no line break and no separator
// line; every map built has an opacity within (0, 1], a projection a tiled
// map can use and either the whole world or usable bounds.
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
    for (const auto& group : TRTiledMapParser::lineGroupsOfString(text)) {
        FUZZ_CHECK(!group.empty());
        for (const std::string& line : group) {
            FUZZ_CHECK(!line.empty());
            FUZZ_CHECK(line.find('\n') == std::string::npos);
            FUZZ_CHECK(line.rfind("------", 0) != 0);
        }
    }
    std::shared_ptr<TRItem> item = TRTiledMapParser::userTiledMapFromTRLineFormatedString(text);
    if (auto map = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item)) {
        tervio::fuzz::checkDefinedMap(*map, true);
    } else if (auto multi = std::dynamic_pointer_cast<TRUserMultiLayerTiledMap>(item)) {
        FUZZ_CHECK(!multi->layers().empty());
        for (const auto& layer : multi->layers())
            tervio::fuzz::checkDefinedMap(*layer, true);
    }
    return 0;
}
