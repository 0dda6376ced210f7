#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The banners across the top of the map while an item is edited and while
// measuring (distance, area, a stretch of a line, and a tip asking to
// pick), shown over a list screen on a phone.
namespace TRScreenGalleryMeasure {

void editingBanner(platform::View& root, platform::TestDriver& driver);
void measuringDistance(platform::View& root, platform::TestDriver& driver);
void measuringArea(platform::View& root, platform::TestDriver& driver);
void measuringLineSegment(platform::View& root, platform::TestDriver& driver);
void measuringTip(platform::View& root, platform::TestDriver& driver);
// The measuring panel measuring a stretch of a line between two points.
void measurePanelStretch(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryMeasure
