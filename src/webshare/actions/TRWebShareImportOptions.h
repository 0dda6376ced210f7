#pragma once

#include "platform/Value.h"

class TRUserItemImportDAO;

// A GIS file (Shapefile, MapInfo, GML, GeoJSON, DXF) is imported through
// the layer mappings of its import options, which the import option screen
// lets the user choose; an upload through the share has no such screen, and
// without mappings nothing of the file would be imported. This puts in the
// mappings the screen starts from: every layer with its attributes as custom
// properties and the feature class named after it (a new one when none is
// stored), as a GIS layer where its geometry allows, the last choices carried
// over where the layout matches. Options of other files are left as they are.
void TRWebShareAddDefaultLayersMapping(TRUserItemImportDAO& importDAO,
                                       platform::Dictionary& options);
