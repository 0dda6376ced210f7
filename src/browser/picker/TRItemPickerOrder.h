#pragma once

#include <memory>
#include <string>
#include <vector>

class TRItem;

// The items under one tap on the map, grouped in the order the picker lists
// them: the position marker, shapes (each followed by its route's tapped
// step markers and its editing handles), the other step markers and
// handles, search results by number, drop pins, album photos in the map's
// order, then the rest by title.
std::vector<std::shared_ptr<TRItem>>
TRGroupItemsForPicker(const std::vector<std::shared_ptr<TRItem>>& items);

// The current date and time in the device's zone ("yyyy-MM-dd HH:mm"): the
// default title of new items.
std::string TRCurrentDateTitle();
