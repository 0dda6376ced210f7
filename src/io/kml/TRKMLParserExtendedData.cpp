#include "io/kml/TRKMLParser.h"

void TRKMLParser::buildSchemaTypeTables() {}
