#pragma once

#include <cstdint>
#include <memory>

class TRDetailInfoViewController;
class TRItem;

// The title view's icon tapped: the style editor or, while editing, the
// item's icon chooser, as the item's style support allows (both through
// the style-editing binding of the screen's seams).
void TRDetailOpenStyleEditingOfTitleIcon(TRDetailInfoViewController& screen);

// The chooser's new icon of the item: a feature class keeps it for Done,
// any other item stores it at once and tells the map.
void TRDetailSetChosenIconOfItem(TRDetailInfoViewController& screen,
                                 const std::shared_ptr<TRItem>& item, uint64_t iconID);
