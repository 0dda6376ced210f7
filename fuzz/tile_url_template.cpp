// Tile URL templates as links, QR codes and imported map definitions bring
// them: the text is filled for a few tiles in each projection, with and
// without inverted rows and server parts, as the URL and as the referer of
// a request; the text is also read as a server-part list and tested as a
// template. Oracle: every filled text is finite, no longer than a
// placeholder can make it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "map/tiled/TRMapOnlineTiledMap.h"

using namespace tervio::fuzz;

namespace {

// The longest text one byte of template can become (zero padding is held
// at 64 digits; the longest fixed replacement, a bounding box, is far
// shorter per byte of its name).
constexpr size_t kGrowthPerByte = 64;

struct Tile {
    int32_t z, x, y;
};

constexpr Tile kTiles[] = {{0, 0, 0},     {3, 9, 2},      {4, 3, 5},  {1, -1, 0},
                           {28, 7, -7},   {62, 2147483647, -2147483647 - 1},
                           {-1, 0, 0},    {2147483647, 1, 1}};

void check(const std::optional<std::string>& filled, size_t templateSize) {
    if (filled)
        FUZZ_CHECK(filled->size() <= kGrowthPerByte * (templateSize + 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool clockSet = [] {
        TRMapOnlineTiledMap::setDateClockForTesting([] { return 1782864000.0; });
        return true;
    }();
    (void)clockSet;
    std::string text(reinterpret_cast<const char*>(data), size);

    TRMapOnlineTiledMapText::serverpartsParam(text);
    TRMapOnlineTiledMapText::isValidForTiledMapURLPattern(text);

    auto map = std::make_shared<TRMapOnlineTiledMap>();
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setCalendar(TRTileURLCalendar(KSTimeZone::timeZoneForSecondsFromGMT(3600)));
    map->setUrl(text);
    map->setRequestReferer(text);
    map->setAuthUserName("u");
    map->setServerPartsWithString(text);
    for (TRMapProjectionID projection : {13857u, 14326u, 2u, 0u}) {
        map->setProjectionID(projection);
        for (bool inverted : {false, true}) {
            map->setInvertYIndex(inverted);
            for (const Tile& t : kTiles) {
                check(map->tileURLForTileZoomTileXTileY(t.z, t.x, t.y), size);
                check(map->dynamicReplacePatternForTileZoomTileXTileY(text, t.z, t.x, t.y), size);
                KSError error;
                auto request = map->requestForTileZoomTileXTileYTimeout(t.z, t.x, t.y, 6, &error);
                FUZZ_CHECK(request.has_value() != bool(error));
            }
        }
        map->setServerPartsWithString("a, b ,c");
    }
    return 0;
}
