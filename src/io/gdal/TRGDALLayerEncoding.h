#pragma once

#include <optional>
#include <string_view>

#include "foundation/text/KSStringEncoding.h"

// The encoding a code page text names, as a Shapefile's ".cpg" or ".cst"
// file holds it ("CP936", "UTF-8", "ANSI 1251", "88591", "GBK", ...);
// nil for a text naming no encoding we can decode.
std::optional<KSStringEncoding> TRGDALEncodingOfCodePageText(std::string_view text);

// The text encoding to decode a layer's field names and texts with, when
// the dataset hands them over unconverted: the chosen one, unless some name
// or text of the layer does not decode in it while the ".cpg" or ".cst"
// file beside the layer's file names another encoding. A fresh install
// chooses UTF-8, so without this a file written in a local code page
// would import with every text empty. `dataset` and `layer` are a
// GDALDatasetH and an OGRLayerH; the layer's reading is reset afterwards.
KSStringEncoding TRGDALTextEncodingOfLayer(void* dataset, void* layer, KSStringEncoding chosen);
