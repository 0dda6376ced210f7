#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "platform/Value.h"

class TRItem;
class TRUserDataDAO;
class TRUserDirectionRoute;

// What the update of a version-1 store needs from the readers above the
// store (directions answers, KML files, tiled maps), which the store does
// not link. The layer that has them installs them once at start-up; an
// update without them fails rather than drop the routes and tracks.
struct TRUserDataDAOVersion1Readers {
    // The routes of a stored directions answer; nil with the error when it
    // does not parse.
    std::function<std::optional<std::vector<std::shared_ptr<TRUserDirectionRoute>>>(
        const platform::Bytes& xmlData, KSError* error)>
        directionRoutesFromXMLData;
    // The items of a KML file, read without storing them; nil with the error.
    std::function<std::optional<std::vector<std::shared_ptr<TRItem>>>(const std::string& path,
                                                                      KSError* error)>
        itemsOfKMLFileAtPath;
    // Adds the offline map file as a map item of category 1 inside the open
    // transaction, its file copied into the attached-file folder; a failure
    // leaves no row behind and is not the caller's.
    std::function<void(TRUserDataDAO& dao, const std::string& path, bool hidden)>
        addOfflineMapFileAtPath;
};

void TRUserDataDAOSetVersion1Readers(TRUserDataDAOVersion1Readers readers);
TRUserDataDAOVersion1Readers TRUserDataDAOCurrentVersion1Readers();
