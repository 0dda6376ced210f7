#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TRItem;
class TRMapTrackPath;

// Saves what the user has on the map into a category: a stored item is
// moved there, a transient one (drop pin, search result, track mark, the
// current position, a recorded track, a measured line or area) becomes a
// new stored item with a suggested title. Answers the stored item, or nil
// when the item cannot be saved (logged). Runs on the main thread and
// writes through the shared store's runners.
std::shared_ptr<TRItem> TRSaveMapItemToCategory(const std::shared_ptr<TRItem>& item,
                                                uint64_t categoryID);

// "distance, duration" of a track in the settings' distance format and the
// short duration format 4; the distance alone when there is no duration text.
std::string TRTrackPathSummaryText(const TRMapTrackPath& track);
