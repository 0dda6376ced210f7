#include "io/kml/TRKMLParser.h"
