#pragma once

// An offline tile database whose tiles can be told apart by colour alone:
// a raster of n x n tiles of one zoom, each filled with a colour of its own,
// placed on its tiles in Web Mercator and turned into an MBTiles file by
// GDAL's own tools (gdal_translate, then gdaladdo for the two zooms above),
// nearest neighbour so that every tile keeps its colour to its edges.
// Picture tests probe where a tile's colour lands on the screen.

#include <cmath>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace tervio::test {

struct TileColour {
    int r, g, b;
};

// Sixteen colours far apart from each other and from white.
// clang-format off
inline const TileColour kTileColours[16] = {
    {230, 25, 75},   {60, 180, 75},   {255, 225, 25}, {0, 130, 200},
    {245, 130, 48},  {145, 30, 180},  {70, 240, 240}, {240, 50, 230},
    {210, 245, 60},  {250, 190, 212}, {0, 128, 128},  {220, 190, 255},
    {170, 110, 40},  {255, 250, 200}, {128, 0, 0},    {170, 255, 195}};
// clang-format on

struct ColouredTiles {
    // The tile (column from the west, row from the north) of zoom `zoom`
    // at the raster's north-west corner; `count` tiles each way (at most 4).
    int firstColumn = 16;
    int firstRow = 12;
    int count = 4;
    int zoom = 5;

    // The colour of the tile `column` and `row` steps from the corner.
    const TileColour& colourAt(int column, int row) const {
        return kTileColours[row * count + column];
    }
    // The map point at the middle of that tile.
    TRMapPoint middleOf(int column, int row) const {
        const double length = TRMapWorldLength / std::pow(2.0, zoom);
        return TRMapPoint{(firstColumn + column + 0.5) * length, (firstRow + row + 0.5) * length};
    }

    // Writes "<folder>/<name>" (zoom, zoom - 1, zoom - 2) and answers its path, or
    // "" with the tools' output in `failure`.
    std::string writeMBTiles(const std::string& folder, const std::string& name,
                             std::string* failure) const {
        const std::string ppm = folder + "/" + name + ".ppm";
        const std::string mbtiles = folder + "/" + name;
        std::string palette = "[";
        for (int i = 0; i < count * count; ++i)
            palette +=
                KSFormat("(%d,%d,%d),", kTileColours[i].r, kTileColours[i].g, kTileColours[i].b);
        palette += "]";
        runPython(
            KSFormat("pal = %@\n"
                     "n, side = %d, 256\n"
                     "rows = []\n"
                     "for r in range(n):\n"
                     "    line = b''.join(bytes(pal[r * n + c]) * side for c in range(n))\n"
                     "    rows.append(line * side)\n"
                     "open(%@, 'wb').write(b'P6\\n%%d %%d\\n255\\n' %% (n * side, n * side) + "
                     "b''.join(rows))\n",
                     palette, count, "'" + ppm + "'"));
        const double half = 20037508.342789244;
        const double tile = 2 * half / std::pow(2.0, zoom);
        const double west = -half + firstColumn * tile;
        const double north = half - firstRow * tile;
        const CommandResult result = runCommand(KSFormat(
            "gdal_translate -q -of MBTILES -a_srs EPSG:3857 -a_ullr %.9f %.9f %.9f %.9f "
            "-co TILE_FORMAT=PNG -co RESAMPLING=NEAREST %@ %@ && gdaladdo -q -r nearest %@ 2 4",
            west, north, west + count * tile, north - count * tile, shellQuoted(ppm),
            shellQuoted(mbtiles), shellQuoted(mbtiles)));
        if (result.status != 0) {
            if (failure)
                *failure = result.output;
            return "";
        }
        return mbtiles;
    }
};

} // namespace tervio::test
