#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/media/KSMediaFunctions.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/KSError.h"

class TRUserPlacemark;

// Photos and videos as placemarks that carry them.

// A new placemark (display mode: icon, scaled with the map, photo mode,
// auto grouping; the device's time zone) at the coordinate, added to the
// category with the file as its media; the source file is deleted. The
// date, when given, becomes the place's time. Joins the caller's open
// transaction when inTransaction is NO. Nil when the file does not exist
// or the store refused (the error says why).
std::shared_ptr<TRUserPlacemark>
TRImportMediaFileAsPlacemark(const std::string& path, TRCoordinateType coordinateType,
                             bool showOnMap, const std::optional<std::string>& title,
                             const std::optional<std::string>& subtitle, std::optional<double> date,
                             uint64_t categoryID, bool inTransaction, double latitude,
                             double longitude, float altitude, KSError* error);

using TRImportAssetCompletion =
    std::function<void(const std::shared_ptr<TRUserPlacemark>& placemark, const KSError& error)>;

// Copies the asset's photo or video out of the photo library and imports it
// as above, titled with TRAssetDescriptionText and subtitled with
// TRAssetDurationText, dated by the asset. A coordinate that is not valid
// (or of type 100) gives way to the asset's own location, as WGS-84 without
// altitude. The completion runs once on the queue the export answers on,
// with the placemark or without one (and the error when there is one);
// never when the stop flag is set before the export starts.
void TRImportAssetAsPlacemark(const std::shared_ptr<const KSMediaAsset>& asset,
                              TRCoordinateType coordinateType, bool showOnMap, uint64_t categoryID,
                              bool inTransaction, const KSProgressBlock& progress,
                              const KSMediaStopFlag& stopFlag,
                              const TRImportAssetCompletion& completion, double latitude,
                              double longitude, float altitude);

// The asset's creation date in date format 5, with the localized video word
// for a video; nil for no asset.
std::optional<std::string> TRAssetDescriptionText(const std::shared_ptr<const KSMediaAsset>& asset);
// The duration in the long clock format; nil for no asset and for durations
// not above 0.
std::optional<std::string> TRAssetDurationText(const std::shared_ptr<const KSMediaAsset>& asset);
