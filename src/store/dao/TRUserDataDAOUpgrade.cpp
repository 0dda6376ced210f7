#include "store/dao/TRUserDataDAO.h"

#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringSearch.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRDataModelVersion.h"
#include "store/dao/TRUserDataDAOUpgradeInline.h"

namespace {

// The last step run inside the driver's own ladder; older databases need it.
constexpr const char* kLastInlineStepVersion = "2.5.0";
// Databases below it went through the big 2.5 -> 2.6.1 rewrite and are compacted after.
constexpr const char* kVacuumBelowVersion = "2.6.0";

struct LadderRun {
    TRUserDataDAO& dao;
    bool forImport;
    const KSProgressBlock& progress;
};

// The steps after 2.6.1, each run when the version found is below its own.
struct UpgradeStep {
    const char* version;
    bool (*run)(const LadderRun& ladder, KSError* error);
};
using Run = const LadderRun&;
const UpgradeStep kLaterUpgradeSteps[] = {
    {"2.6.1.1",
     [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_1_1OnProgress(r.progress, e); }},
    {"2.6.1.2",
     [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_1_2ForImport(r.forImport, e); }},
    {"2.6.4",
     [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_4OnProgress(r.progress, e); }},
    {"2.6.4.2", [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_4_2(e); }},
    {"2.6.5",
     [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_5OnProgress(r.progress, e); }},
    {"2.6.7",
     [](Run r, KSError* e) {
         return r.dao.versionUpdateTo2_6_7ForImportOnProgress(r.forImport, r.progress, e);
     }},
    {"2.6.8", [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_8(e); }},
    {"2.6.10", [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_10(e); }},
    {"2.6.12", [](Run r, KSError* e) { return r.dao.versionUpdateTo2_6_12(e); }},
    {"2.7", [](Run r, KSError* e) { return r.dao.versionUpdateTo2_7(e); }},
    {"2.8", [](Run r, KSError* e) { return r.dao.versionUpdateTo2_8(e); }},
    {"2.8.14", [](Run r, KSError* e) { return r.dao.versionUpdateTo2_8_14(e); }},
};

} // namespace

// Every step the found version lacks, oldest first.
static bool runUpgradeLadder(TRUserDataDAO& dao, const std::string& version, bool forImport,
                             const KSProgressBlock& progress,
                             const TRUserDataDAO::AlertBlock& alertBlock, KSError* error) {
    if (KSString::isBelowVersion(version, kLastInlineStepVersion) &&
        !TRUserDataDAORunInlineUpgradeSteps(dao, version, forImport, alertBlock, error))
        return false;
    if (KSString::isBelowVersion(version, "2.6.1")) {
        bool converted =
            KSString::isBelowVersion(version, "2.6.0")
                ? dao.versionUpdateFrom2_5To2_6_1ForImportOnProgress(forImport, progress, error)
                : dao.versionUpdateFrom2_6To2_6_1OnProgress(progress, error);
        if (!converted)
            return false;
    }
    LadderRun ladder{dao, forImport, progress};
    for (const UpgradeStep& step : kLaterUpgradeSteps) {
        if (KSString::isBelowVersion(version, step.version) && !step.run(ladder, error))
            return false;
    }
    return true;
}

// The version records change only here and only to the current model, so a
// database never shows a version in between.
static bool recordUpgradedVersion(KSSqliteDatabase& db, const std::string& previous,
                                  KSError* error) {
    double now = platform::wallSeconds();
    platform::Value current(TRCurrentDataModelVersion);
    return db.executeUpdateWithArguments(
               "INSERT INTO t_version (version, previous, update_date) VALUES (?, ?, ?)",
               platform::Array{current, platform::Value(previous), platform::Value(now)}, error) &&
           db.executeUpdateWithArguments(
               "UPDATE t_metadata SET value = ?, update_date = ? WHERE name = ?",
               platform::Array{current, platform::Value(now), platform::Value("version")}, error);
}

static void logUpgradeFailure(KSSqliteDatabase& db, const std::string& version,
                              const KSError& failure) {
    std::optional<std::string> description;
    if (failure)
        description = failure.localizedDescription();
    KSLogError("Update user database(%@) failed! (V%@ -> V%@) error: %@", db.databasePath(),
               version, std::string(TRCurrentDataModelVersion), description);
}

bool TRUserDataDAO::versionUpdateWithTransactionForImportOnProgressAlertBlock(
    bool forImport, const KSProgressBlock& progress, const AlertBlock& alertBlock, KSError* error) {
    if (needVersionUpdateFromV1() && !version1UpdateWithTransactionOnProgress(progress, error))
        return false;
    if (!beginTransactionWithError(error))
        return false;
    std::string version = currentVersion();
    if (version.empty()) {
        rollback();
        return false;
    }
    // Kept here as well, so the log names the cause even for a caller that
    // passes no out-parameter.
    KSError failure;
    bool upgraded = runUpgradeLadder(*this, version, forImport, progress, alertBlock, &failure);
    bool below = KSString::isBelowVersion(version, TRCurrentDataModelVersion);
    if (upgraded && below)
        upgraded = recordUpgradedVersion(*m_sqliteDB, version, &failure);
    if (!upgraded) {
        rollback();
    } else if (!commitWithError(&failure)) {
        // The commit rolled everything back: the database is still at the
        // found version and must not be reported as upgraded.
        upgraded = false;
    }
    if (!upgraded) {
        if (failure)
            KSSetError(error, failure);
        logUpgradeFailure(*m_sqliteDB, version, failure);
        return false;
    }
    if (!forImport && KSString::isBelowVersion(version, kVacuumBelowVersion))
        m_sqliteDB->vacuumWithError(nullptr);
    return true;
}
