#pragma once

#include <memory>
#include <string>

#include "io/ozi/TROziExplorerFileDAO.h"

// The five OziExplorer readers. Each reads its file inside one store
// transaction (when asked) and fails as a whole: a wrong first line, a
// record line with too few fields or a failed store call leaves the store
// as it was. Points whose position lies outside the globe are skipped with
// a log line.

// Track files ("plt"): one polyline of all track points, named by line 4.
class TROziExplorerTrackFileDAO : public TROziExplorerFileDAO {
public:
    using TROziExplorerFileDAO::TROziExplorerFileDAO;
    static std::shared_ptr<TROziExplorerTrackFileDAO> initWithFilePath(const std::string& path);
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
};

// Point files ("pnt"): placemarks in a category named after the file.
class TROziExplorerPointFileDAO : public TROziExplorerFileDAO {
public:
    using TROziExplorerFileDAO::TROziExplorerFileDAO;
    static std::shared_ptr<TROziExplorerPointFileDAO> initWithFilePath(const std::string& path);
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
};

// Route files ("rte"): direction routes of "R" records with the steps of
// their "W" records, in a category named after the file.
class TROziExplorerRouteFileDAO : public TROziExplorerFileDAO {
public:
    using TROziExplorerFileDAO::TROziExplorerFileDAO;
    static std::shared_ptr<TROziExplorerRouteFileDAO> initWithFilePath(const std::string& path);
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
};

// Waypoint ("wpt") and event ("evt") files: one placemark per data line in
// a category named after the file, made with the first placemark.
class TROziExplorerWaypointFileDAO : public TROziExplorerFileDAO {
public:
    using TROziExplorerFileDAO::TROziExplorerFileDAO;
    static std::shared_ptr<TROziExplorerWaypointFileDAO> initWithFilePath(const std::string& path);
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
};

class TROziExplorerEventFileDAO : public TROziExplorerFileDAO {
public:
    using TROziExplorerFileDAO::TROziExplorerFileDAO;
    static std::shared_ptr<TROziExplorerEventFileDAO> initWithFilePath(const std::string& path);
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
};
