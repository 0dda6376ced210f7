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

// Saves a recorded track into a category once per recording session: the
// new item carries `session` as its GUID, written in the same transaction.
// When an item of that GUID is there already, a run that saved the track
// ended before the track's recovery store was emptied: that item is the
// answer (`*savedBefore` YES, `*item` nil) and nothing is written. An empty
// session saves without the check. Answers the item's id, 0 when the track
// could not be saved (logged); `*item` is the new item when one was made.
uint64_t TRSaveRecordedTrackOnce(const std::shared_ptr<TRMapTrackPath>& track, uint64_t categoryID,
                                 const std::string& session, bool* savedBefore,
                                 std::shared_ptr<TRItem>* item = nullptr);

// "distance, duration" of a track in the settings' distance format and the
// short duration format 4; the distance alone when there is no duration text.
std::string TRTrackPathSummaryText(const TRMapTrackPath& track);
