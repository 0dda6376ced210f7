#pragma once

#include <string>

#include "map/tiles/TRTiledMapTRTilesDAO.h"

// The failure-rate row of a map being downloaded, at set-up and as the
// download goes on: the failed share of the attempted tiles (failed over
// downloaded + failed), "<1%" for a share above 0 and below 1 percent.
std::string TRDetailDownloadFailedRateText(const TRTiledMapDownloadInfo& info);
