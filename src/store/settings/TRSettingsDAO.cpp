/*
 * Reads and writes the settings through typed helpers over the user defaults, and does the work of
 * a program start. Building the shared instance climbs the version ladder, records the launch and
 * then fills the cached settings, in that order. The launch and rating accessors each map one key
 * to a helper, and the reader and writer of a key must use the same kind of helper. Copying the
 * sample files is a separate step that a caller asks for.
 */
#include "store/settings/TRSettingsDAO.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/settings/KSUserDefaultsExtension.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsKeys.h"

using platform::Value;

namespace {

constexpr double kSecondsPerDay = 86400.0;

std::mutex& sharedMutex() {
    // Allocated and never freed, so the mutex is still usable while other static objects are
    // destroyed at exit.
    static auto* m = new std::mutex();
    return *m;
}

std::atomic<TRSettingsDAO*>& sharedInstance() {
    static std::atomic<TRSettingsDAO*> instance{nullptr};
    return instance;
}

// Instances replaced by resetSharedDAOForTesting stay reachable here, so
// references still held stay valid and nothing counts as leaked.
std::vector<TRSettingsDAO*>& retiredInstances() {
    static auto* retired = new std::vector<TRSettingsDAO*>();
    return *retired;
}

} // namespace

// ---- Shared instance ----

TRSettingsDAO& TRSettingsDAO::sharedDAO() {
    // Once the instance exists, callers take this path without locking. The acquire load pairs
    // with the release store below, so a thread that sees the pointer also sees the finished
    // object.
    if (TRSettingsDAO* dao = sharedInstance().load(std::memory_order_acquire))
        return *dao;
    std::lock_guard lock(sharedMutex());
    // Checked again under the lock, because another thread may have built the instance while this
    // one waited. Relaxed order is enough here, since the mutex already orders the accesses.
    TRSettingsDAO* dao = sharedInstance().load(std::memory_order_relaxed);
    if (!dao) {
        // The constructor runs with the mutex held and the pointer still null, so nothing it calls
        // may use sharedDAO(): the same thread would try to lock the mutex a second time.
        dao = new TRSettingsDAO();
        sharedInstance().store(dao, std::memory_order_release);
    }
    return *dao;
}

void TRSettingsDAO::resetSharedDAOForTesting() {
    std::lock_guard lock(sharedMutex());
    if (TRSettingsDAO* dao = sharedInstance().exchange(nullptr))
        retiredInstances().push_back(dao);
}

TRSettingsDAO::TRSettingsDAO() {
    // The ladder comes first because it writes the defaults that the next two steps build on. The
    // cache is loaded last, so it picks up what the ladder wrote.
    didRunLadderRung_ = runDefaultsLadder();
    recordLaunch(didRunLadderRung_);
    initializFastAccessSettings();
}

// ---- Typed access ----

bool TRSettingsDAO::flagForKey(const std::string& key) {
    return defaults().boolForKey(key);
}

void TRSettingsDAO::setFlagForKey(bool value, const std::string& key) {
    defaults().setBool(key, value);
}

int64_t TRSettingsDAO::integerForKey(const std::string& key) {
    return defaults().integerForKey(key);
}

void TRSettingsDAO::setIntegerForKey(int64_t value, const std::string& key) {
    defaults().setInteger(key, value);
}

double TRSettingsDAO::doubleForKey(const std::string& key) {
    return defaults().doubleForKey(key);
}

void TRSettingsDAO::setDoubleForKey(double value, const std::string& key) {
    defaults().setDouble(key, value);
}

float TRSettingsDAO::floatForKey(const std::string& key) {
    return defaults().floatForKey(key);
}

void TRSettingsDAO::setFloatForKey(float value, const std::string& key) {
    defaults().setFloat(key, value);
}

std::optional<std::string> TRSettingsDAO::textForKey(const std::string& key) {
    auto v = defaults().objectForKey(key);
    // A value of another kind, such as a number, reads as nil and is not converted to text.
    if (!v || !v->isString())
        return std::nullopt;
    return v->string();
}

void TRSettingsDAO::setTextForKey(const std::optional<std::string>& value,
                                  const std::string& key) {
    defaults().setString(key, value);
}

bool TRSettingsDAO::yesNoFlagForKey(const std::string& key) {
    // Exactly "Y" is true. A missing key, "N", "y" or a value that is not text reads as false.
    return textForKey(key) == "Y";
}

void TRSettingsDAO::setYesNoFlagForKey(bool value, const std::string& key) {
    defaults().setString(key, std::string(value ? "Y" : "N"));
}

std::optional<double> TRSettingsDAO::dateForKey(const std::string& key) {
    return defaults().dateForKey(key);
}

void TRSettingsDAO::setDateForKey(std::optional<double> value, const std::string& key) {
    defaults().setDate(key, value);
}

KSColor TRSettingsDAO::packedColorForKey(const std::string& key) {
    auto text = textForKey(key);
    // A missing text gives KSColorNone, which lets callers tell "nothing stored" from a colour and
    // put in their own default.
    return text ? KSColorFromHexString(*text) : KSColorNone;
}

void TRSettingsDAO::setPackedColorForKey(KSColor color, const std::string& key) {
    defaults().setString(key, KSColorKMLHexString(color));
}

void TRSettingsDAO::removeKey(const std::string& key) {
    defaults().removeObjectForKey(key);
}

// ---- Store and life cycle ----

bool TRSettingsDAO::synchronize() {
    return defaults().synchronize();
}

int64_t TRSettingsDAO::version() const {
    return integerForKey(TRSettingsKeys::kSettingVersion);
}

void TRSettingsDAO::setVersion(int64_t version) {
    setIntegerForKey(version, TRSettingsKeys::kSettingVersion);
    synchronize();
}

// Copies the stored values into the members that the inline getters read. A key changed directly
// in the user defaults stays unseen by those getters until this runs again.
void TRSettingsDAO::initializFastAccessSettings() {
    using namespace TRSettingsKeys;
    // The cast keeps the low 8 bits, so formats must lie within -128 to 127: a stored 300 would be
    // cached as 44.
    speedFormat_fast_ = static_cast<int8_t>(integerForKey(kSpeedFormat));
    altitudeFormat_fast_ = static_cast<int8_t>(integerForKey(kAltitudeFormat));
    distanceFormat_fast_ = static_cast<int8_t>(integerForKey(kDistanceFormat));
    areaFormat_fast_ = static_cast<int8_t>(integerForKey(kAreaFormat));
    latlngFormat_fast_ = static_cast<int8_t>(integerForKey(kLatlngFormat));
    gpsTrackMinDistanceToRecord_fast_ = doubleForKey(kGpsTrackMinDeltaMeter);
    gpsTrackMinTimeToRecord_fast_ = doubleForKey(kGpsTrackMinTimeInterval);
    // A negative stored count would wrap to a huge one, -1 becoming 4294967295.
    maxSearchSuggestionCount_fast_ =
        static_cast<uint32_t>(integerForKey(kMaxSearchSuggestionCount));
    lastUseRegion_fast_ = integerForKey(kLastDetectUseRegion);
}

std::string TRSettingsDAO::debugDescription() const {
    TRCoordinateRegion region = mapRegion();
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
    TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(region);
    return KSFormat("mapCenterLat:[%lf], mapCenterLng:[%lf], mapSpanLat:[%lf], mapSpanLng:[%lf], "
                    "mapCenterCoordinateType:[%d]",
                    centre.latitude, centre.longitude, span.latitudeDelta, span.longitudeDelta,
                    int32_t(mapRegionCoordinateType()));
}

std::optional<std::string> TRSettingsDAO::latestCustomConfigSHA1_deprecated() const {
    // Keys are passed from the innermost outwards: the dictionary under kCustomConfig holds
    // "Latest", which in turn holds "SHA1".
    Value v = KSUserDefaults::objectForKeyOfParentKeyGrandParentKey(
        defaults(), "SHA1", "Latest", TRSettingsKeys::kCustomConfig);
    if (!v.isString())
        return std::nullopt;
    return v.string();
}

// Launch statistics, after the ladder and before the cache is loaded.
void TRSettingsDAO::recordLaunch(bool ladderRan) {
    double now = platform::wallSeconds();
    setAppLanuchLatestTime(now);
    std::optional<std::string> versionText = TRAppInfo::appVersionString();
    // Both sides are optional, so two nil versions count as the same version. With "2.0" stored
    // and a count of 4, another start of "2.0" gives 5, while a start of "2.1" gives 1 and a new
    // first time. Any difference counts, a downgrade included.
    if (versionText == appLanuchLatestVersion()) {
        setAppLaunchTimesOfLatestVersion(appLaunchTimesOfLatestVersion() + 1);
    } else {
        // Called before the stored version is replaced, so appLanuchLatestVersion() still answers
        // the previous one at this point.
        handleAppVersionUpdate();
        setAppLanuchLatestVersion(versionText);
        setAppLaunchTimesOfLatestVersion(1);
        setAppLanuchFirstTimeOfLastVersion(now);
    }
    if (ladderRan) {
        // A rung that ran puts the rating question off for a week, even when it was marked done
        // (0.0). Only a negative timestamp, the user's "never", is left alone.
        if (!neverAlertForRateTheApp())
            setNextAlertTimestampForDaysLater(7);
        // Writes the ladder's changes and the launch record to disk together. On a start without a
        // rung, this method does not force a write.
        synchronize();
    }
}

// ---- Life-cycle keys ----

int64_t TRSettingsDAO::appLaunchTimes() const {
    return integerForKey(TRSettingsKeys::kAppRunCount);
}
void TRSettingsDAO::setAppLaunchTimes(int64_t times) {
    setIntegerForKey(times, TRSettingsKeys::kAppRunCount);
}
std::optional<std::string> TRSettingsDAO::appLanuchFirstVersion() const {
    return textForKey(TRSettingsKeys::kAppFirstRunVersion);
}
void TRSettingsDAO::setAppLanuchFirstVersion(const std::optional<std::string>& version) {
    setTextForKey(version, TRSettingsKeys::kAppFirstRunVersion);
}
std::optional<double> TRSettingsDAO::appLanuchFirstTime() const {
    return dateForKey(TRSettingsKeys::kAppFirstRunTime);
}
void TRSettingsDAO::setAppLanuchFirstTime(std::optional<double> time) {
    setDateForKey(time, TRSettingsKeys::kAppFirstRunTime);
}
std::optional<std::string> TRSettingsDAO::appLanuchLatestVersion() const {
    return textForKey(TRSettingsKeys::kAppLastRunVersion);
}
void TRSettingsDAO::setAppLanuchLatestVersion(const std::optional<std::string>& version) {
    setTextForKey(version, TRSettingsKeys::kAppLastRunVersion);
}
std::optional<double> TRSettingsDAO::appLanuchLatestTime() const {
    return dateForKey(TRSettingsKeys::kAppLastRunTime);
}
void TRSettingsDAO::setAppLanuchLatestTime(std::optional<double> time) {
    setDateForKey(time, TRSettingsKeys::kAppLastRunTime);
}
std::optional<double> TRSettingsDAO::appLanuchFirstTimeOfLastVersion() const {
    return dateForKey(TRSettingsKeys::kAppFirstRunTimeOfLastVersion);
}
void TRSettingsDAO::setAppLanuchFirstTimeOfLastVersion(std::optional<double> time) {
    setDateForKey(time, TRSettingsKeys::kAppFirstRunTimeOfLastVersion);
}
int64_t TRSettingsDAO::appLaunchTimesOfLatestVersion() const {
    return integerForKey(TRSettingsKeys::kAppLastVersionCount);
}
void TRSettingsDAO::setAppLaunchTimesOfLatestVersion(int64_t times) {
    setIntegerForKey(times, TRSettingsKeys::kAppLastVersionCount);
}
bool TRSettingsDAO::disableAskForUpdate() const {
    // Kept as "Y" or "N" text, unlike startupNeedRepair, which is a bool entry, so the two kinds
    // of helper must not be mixed on one key.
    return yesNoFlagForKey(TRSettingsKeys::kDisableAskUpdate);
}
void TRSettingsDAO::setDisableAskForUpdate(bool disable) {
    setYesNoFlagForKey(disable, TRSettingsKeys::kDisableAskUpdate);
}
bool TRSettingsDAO::startupNeedRepair() const {
    return flagForKey(TRSettingsKeys::kStartupRepair);
}
void TRSettingsDAO::setStartupNeedRepair(bool need) {
    setFlagForKey(need, TRSettingsKeys::kStartupRepair);
}
uint32_t TRSettingsDAO::startupContinuouslyFailedTimes() const {
    return static_cast<uint32_t>(integerForKey(TRSettingsKeys::kStartupContinuouslyFailedTimes));
}
void TRSettingsDAO::setStartupContinuouslyFailedTimes(uint32_t times) {
    setIntegerForKey(times, TRSettingsKeys::kStartupContinuouslyFailedTimes);
}

// ---- Rate the app ----

double TRSettingsDAO::nextAlertTimestampForRateTheApp() const {
    // Stored as a plain double, not as a date like the launch times, because it also carries the
    // marks -1.0 and 0.0.
    return doubleForKey(TRSettingsKeys::kNextTimeRateTheApp);
}
void TRSettingsDAO::setNextAlertTimestampForRateTheApp(double timestamp) {
    setDoubleForKey(timestamp, TRSettingsKeys::kNextTimeRateTheApp);
}
bool TRSettingsDAO::shouldShowAlertForRateTheAppNow() const {
    double next = nextAlertTimestampForRateTheApp();
    // The lower bound keeps out both marks, -1.0 for never and 0.0 for done. A missing key reads
    // as 0.0 and so does not ask either.
    return next > 1.0 && next <= platform::wallSeconds();
}
bool TRSettingsDAO::neverAlertForRateTheApp() const {
    return nextAlertTimestampForRateTheApp() < 0;
}
void TRSettingsDAO::setNextAlertTimestampForNever() {
    setNextAlertTimestampForRateTheApp(-1.0);
}
void TRSettingsDAO::setNextAlertTimestampForDone() {
    setNextAlertTimestampForRateTheApp(0.0);
}
void TRSettingsDAO::setNextAlertTimestampForDaysLater(int64_t days) {
    // Counts from the present moment, not from an earlier alert: 7 days add 604800 seconds to the
    // current time.
    setNextAlertTimestampForRateTheApp(platform::wallSeconds() + double(days) * kSecondsPerDay);
}

// ---- Sample files ----

namespace {

// One sample per file format; adding a row to the table below is enough to have another file
// copied.
struct SampleFile {
    // Serves both to find the file in the bundle and as the ending of the copy's name, without the
    // dot.
    const char* extension;
    // Key of the localized name, so the copy is named in the user's language.
    const char* nameKey;
    // Must hold one "%@", which takes the error.
    const char* failureFormat;
};

constexpr SampleFile kSampleFiles[] = {
    {"gpx", "Sample_FileName_GPX", "Can not copy sample file for GPX, error: %@"},
    {"kml", "Sample_FileName_KML", "Can not copy sample file for kml, error: %@"},
    {"kmz", "Sample_FileName_KMZ", "Can not copy sample file for kmz, error: %@"},
    {"mbtiles", "Sample_FileName_MBTiles", "Can not copy sample file for offline map, error: %@"},
};

// Hidden entries and the log folder are the program's own, not the user's.
bool documentsHoldUserFiles(const std::string& documents, bool* listed) {
    std::error_code ec;
    // The overload with an error code reports an unreadable folder through ec instead of throwing.
    // Subfolders are not entered, but a folder counts as an entry like a file does.
    std::filesystem::directory_iterator it(documents, ec);
    *listed = !ec;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(".") && name != "log")
            return true;
    }
    // A failed increment also ends the loop, so the error is checked again: a listing that broke
    // off must not pass for an empty folder.
    if (ec)
        *listed = false;
    return false;
}

void copySampleFile(const platform::Bundle& bundle, const std::string& documents,
                    const SampleFile& sample) {
    auto source = bundle.pathForResourceOfType("Sample", sample.extension, "Samples");
    std::string name = bundle.localizedStringForKeyValueTable(sample.nameKey, std::nullopt);
    std::string target = platform::paths::join(documents, name + "." + sample.extension);
    KSError error;
    if (!source) {
        error = KSFileUtilitiesError(KSFileErrorSourceNotExist);
    } else if (KSFileCopyItem(*source, target, &error)) {
        // The copy stands even if it cannot be left out of the backup; that failure is only
        // logged.
        if (!KSFileExcludePathFromBackup(target))
            KSLogError("Can not add skip-back-attr to sample file %@", target);
        return;
    }
    // Reached when the source is missing or the copy failed. Nothing is thrown here, so the loop
    // in addSampleFileIfNecessary goes on to the next sample.
    KSLogError(sample.failureFormat, error);
}

} // namespace

void TRSettingsDAO::addSampleFileIfNecessary() {
    std::string documents = platform::paths::documents();
    if (!KSDirectoryExistAtPath(documents))
        return;
    bool listed = false;
    // An incomplete listing stops the copying just as user files do. Samples copied earlier count
    // as user files too, so a later call adds nothing while one of them, under a visible name, is
    // still there.
    if (documentsHoldUserFiles(documents, &listed) || !listed)
        return;
    try {
        auto bundle = platform::Bundle::main();
        for (const auto& sample : kSampleFiles)
            copySampleFile(*bundle, documents, sample);
    } catch (const std::exception& e) {
        KSLogError("Can not copy sample files with exception: %@", std::string(e.what()));
    }
}
