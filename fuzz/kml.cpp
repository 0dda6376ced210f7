// The KML reader: the bytes are a KML file in a folder of its own, read by
// the style pass (shared Style and StyleMap definitions) and by the reader's
// parse-only mode. Oracles: every placemark read lies at a valid coordinate
// and every line holds at least two valid ones; the style pass keeps only
// Style elements and non-empty style ids; reading changes neither the file
// nor its folder.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "foundation/xml/KSXMLElementData.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/kml/TRKMLParser.h"
#include "io/kml/TRKMLStyleParser.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRUserShapes.h"

using namespace tervio::fuzz;

namespace {

// Ground overlays name their image by URL, and a fuzzed document may name
// any host: every web request goes to a closed port on this machine.
void keepRequestsOnThisMachine() {
    static const bool once = [] {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            setenv(name, "http://127.0.0.1:9", 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        return true;
    }();
    (void)once;
}

void checkItem(const std::shared_ptr<TRItem>& item) {
    FUZZ_CHECK(item);
    if (auto* placemark = dynamic_cast<TRMapAnnotation*>(item.get()))
        FUZZ_CHECK(TRLocationCoordinateIsValid(placemark->recordCoordinate2D().latlng));
    if (auto* line = dynamic_cast<TRUserPolyline*>(item.get())) {
        auto list = line->coordinateList();
        FUZZ_CHECK(list && list->count() >= 2);
        for (uint32_t i = 0; i < list->count(); ++i)
            FUZZ_CHECK(TRLocationCoordinateIsValid(list->coordinateAtIndex(i)));
    }
}

void stylePass(const std::string& path) {
    auto styles = KSXMLParser::initWithFilePath<TRKMLStyleParser>(path);
    if (!styles)
        return;
    TRKMLStyleParser::StyleMaps styleMaps;
    TRKMLStyleParser::StyleDatas styleDatas;
    KSError error;
    styles->parseAllStyleMapsAndStyleDatasIgnoreCommonErrorProgressQuit(&styleMaps, &styleDatas,
                                                                        true, {}, nullptr, &error);
    for (const auto& [id, style] : styleDatas)
        FUZZ_CHECK(style && style->name() == "Style");
    for (const auto& [id, styleID] : styleMaps)
        FUZZ_CHECK(!styleID.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    keepRequestsOnThisMachine();
    // The file alone in a folder of its own, so that anything a read leaves
    // beside it shows.
    std::string folder = freshFolder();
    std::string path = folder + "/input.kml";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    stylePass(path);

    KSError error;
    if (auto items = TRKMLParser::initWithFilePath(path)->parseResultItems(&error))
        for (const auto& item : *items)
            checkItem(item);

    checkFolderHoldsOnlyTheUnchangedInput(folder, path, data, size);
    return 0;
}
