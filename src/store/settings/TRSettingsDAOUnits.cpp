// Unit, GPS and direction settings.
#include "store/settings/TRSettingsDAO.h"

#include <iterator>

#include "foundation/log/KSFileLog.h"
#include "store/settings/TRSettingsKeys.h"

using namespace TRSettingsKeys;

namespace {

// Used when no track colour is stored. The top byte 0x50 is 80, the same alpha as in the route
// palette below.
constexpr KSColor kDefaultTrackLineColor = 0x50FF7400;
// The least opacity gpsCurrentPositionMaxAlpha hands out, and the value it writes back when the
// stored one is lower.
constexpr float kMinCurrentPositionAlpha = 0.1f;

// Colours of routes whose slot holds none, each at alpha 80.
constexpr KSColor kRouteColorPalette[] = {0x50153FF4, 0x50F415B8, 0x50D8371D,
                                          0x5023E22C, 0x50048CD3, 0x50149214};
// Follows the palette, so the two cannot disagree. Changing the number of colours also changes
// which slot, and so which stored key, a route index falls on.
constexpr uint64_t kRouteColorSlotCount = std::size(kRouteColorPalette);

// Slot 2 gives "PK_DIRECTION_ROUTE_DEFAULT_COLOR2". Callers pass an index already reduced to a
// slot.
std::string routeColorKey(uint64_t slot) {
    return KSFormat("%@%ld", kDirectionRouteDefaultColor, int64_t(slot));
}

} // namespace

// ---- Cached unit formats and recording thresholds ----

void TRSettingsDAO::setSpeedFormat(int8_t format) {
    // Each setter in this group writes an atomic copy as well as the stored entry. Leave one out
    // and the value in memory and the saved one drift apart. Relaxed order is enough for a lone
    // value, but it gives no ordering against other data, so a reader may see one new format next
    // to another old one.
    speedFormat_fast_.store(format, std::memory_order_relaxed);
    setIntegerForKey(format, kSpeedFormat);
}
void TRSettingsDAO::setAltitudeFormat(int8_t format) {
    altitudeFormat_fast_.store(format, std::memory_order_relaxed);
    setIntegerForKey(format, kAltitudeFormat);
}
void TRSettingsDAO::setDistanceFormat(int8_t format) {
    distanceFormat_fast_.store(format, std::memory_order_relaxed);
    setIntegerForKey(format, kDistanceFormat);
}
void TRSettingsDAO::setAreaFormat(int8_t format) {
    areaFormat_fast_.store(format, std::memory_order_relaxed);
    setIntegerForKey(format, kAreaFormat);
}
void TRSettingsDAO::setLatlngFormat(int8_t format) {
    latlngFormat_fast_.store(format, std::memory_order_relaxed);
    setIntegerForKey(format, kLatlngFormat);
}
// Same double write as for the formats: the atomic copy first, then the stored entry.
void TRSettingsDAO::setGpsTrackMinDistanceToRecord(double metres) {
    gpsTrackMinDistanceToRecord_fast_.store(metres, std::memory_order_relaxed);
    setDoubleForKey(metres, kGpsTrackMinDeltaMeter);
}
void TRSettingsDAO::setGpsTrackMinTimeToRecord(double seconds) {
    gpsTrackMinTimeToRecord_fast_.store(seconds, std::memory_order_relaxed);
    setDoubleForKey(seconds, kGpsTrackMinTimeInterval);
}

// ---- GPS ----

double TRSettingsDAO::realtimeGraphTimeRange() const {
    return doubleForKey(kRealtimeGraphTimeRange);
}
void TRSettingsDAO::setRealtimeGraphTimeRange(double seconds) {
    setDoubleForKey(seconds, kRealtimeGraphTimeRange);
}
int64_t TRSettingsDAO::gpsActivityType() const {
    return integerForKey(kGpsActivityType);
}
void TRSettingsDAO::setGpsActivityType(int64_t type) {
    setIntegerForKey(type, kGpsActivityType);
}
double TRSettingsDAO::gpsAccuracy() const {
    return doubleForKey(kGpsLocatingAccuracy);
}
void TRSettingsDAO::setGpsAccuracy(double accuracy) {
    setDoubleForKey(accuracy, kGpsLocatingAccuracy);
}
bool TRSettingsDAO::gpsAutoStart() const {
    return flagForKey(kGpsAutoStart);
}
void TRSettingsDAO::setGpsAutoStart(bool start) {
    setFlagForKey(start, kGpsAutoStart);
}
bool TRSettingsDAO::gpsAutoResumeTracking() const {
    return flagForKey(kGpsAutoResumeTracking);
}
void TRSettingsDAO::setGpsAutoResumeTracking(bool resume) {
    setFlagForKey(resume, kGpsAutoResumeTracking);
}
bool TRSettingsDAO::gpsAddLastPoint() const {
    return flagForKey(kGpsAddLastPoint);
}
void TRSettingsDAO::setGpsAddLastPoint(bool add) {
    setFlagForKey(add, kGpsAddLastPoint);
}
bool TRSettingsDAO::gpsStartEditingAfterSave() const {
    return flagForKey(kGpsStartEditWhenSave);
}
void TRSettingsDAO::setGpsStartEditingAfterSave(bool start) {
    setFlagForKey(start, kGpsStartEditWhenSave);
}

KSColor TRSettingsDAO::gpsDefaultTrackLineColor() const {
    // The fallback is only returned, not saved, so a later change of the default reaches
    // installations that never chose a colour.
    KSColor color = packedColorForKey(kGpsTrackLineColor);
    return KSColorIsNone(color) ? kDefaultTrackLineColor : color;
}
void TRSettingsDAO::setGpsDefaultTrackLineColor(KSColor color) {
    // "No colour" is refused and logged, and the colour saved before stays in force. This setter
    // therefore cannot be used to go back to the default.
    if (KSColorIsNone(color)) {
        KSLogError("Invalid Color failed set for gps track line, %@", KSColorDebugString(color));
        return;
    }
    setPackedColorForKey(color, kGpsTrackLineColor);
}
float TRSettingsDAO::gpsDefaultTrackLineWidth() const {
    return floatForKey(kGpsTrackLineWidth);
}
void TRSettingsDAO::setGpsDefaultTrackLineWidth(float width) {
    setFloatForKey(width, kGpsTrackLineWidth);
}

// Not const, because a value that is too low is repaired in the store while being read.
float TRSettingsDAO::gpsCurrentPositionMaxAlpha() {
    // Compared in double precision; 0.1f itself lies just above 0.1.
    double alpha = doubleForKey(kGpsCurrentPositionAlpha);
    // A stored 0.05 is replaced by 0.1f and 0.1f is returned. On the next call the stored value,
    // about 0.1000000015 as a double, is no longer below 0.1, so the repair is not repeated. Only
    // the lower end is checked.
    if (alpha < 0.1) {
        setGpsCurrentPositionMaxAlpha(kMinCurrentPositionAlpha);
        return kMinCurrentPositionAlpha;
    }
    return floatForKey(kGpsCurrentPositionAlpha);
}
// Stores the value as given; the lower limit is applied on reading, by the getter above.
void TRSettingsDAO::setGpsCurrentPositionMaxAlpha(float alpha) {
    setFloatForKey(alpha, kGpsCurrentPositionAlpha);
}
// Narrowed from the 64-bit stored integer; the setter takes int32_t, so what it wrote fits.
int32_t TRSettingsDAO::gpsCurrentPositionColorIndex() const {
    return static_cast<int32_t>(integerForKey(kGpsCurrentPositionColorIndex));
}
void TRSettingsDAO::setGpsCurrentPositionColorIndex(int32_t index) {
    setIntegerForKey(index, kGpsCurrentPositionColorIndex);
}
int64_t TRSettingsDAO::gpsCurrentPositionSize() const {
    return integerForKey(kGpsCurrentPositionSize);
}
void TRSettingsDAO::setGpsCurrentPositionSize(int64_t size) {
    setIntegerForKey(size, kGpsCurrentPositionSize);
}
bool TRSettingsDAO::gpsCurrentPositionScaleWithMap() const {
    return flagForKey(kGpsCurrentPositionScaleWithMap);
}
void TRSettingsDAO::setGpsCurrentPositionScaleWithMap(bool scale) {
    setFlagForKey(scale, kGpsCurrentPositionScaleWithMap);
}
bool TRSettingsDAO::gpsCurrentPositionSimpleModeEnabled() const {
    return flagForKey(kGpsCurrentPositionSimpleMode);
}
void TRSettingsDAO::setGpsCurrentPositionSimpleModeEnabled(bool enabled) {
    setFlagForKey(enabled, kGpsCurrentPositionSimpleMode);
}
bool TRSettingsDAO::neverAlertForGPSBackgroundRunning() const {
    return flagForKey(kNeverAlertGpsBackgroundRunning);
}
void TRSettingsDAO::setNeverAlertForGPSBackgroundRunning(bool never) {
    setFlagForKey(never, kNeverAlertGpsBackgroundRunning);
}

// ---- Directions ----

KSColor TRSettingsDAO::directionRouteColorOfIndex(uint64_t index) const {
    // Routes share six slots in turn: index 8 falls on slot 2, which reads its own stored colour
    // or else takes 0x50D8371D from the palette.
    uint64_t slot = index % kRouteColorSlotCount;
    KSColor color = packedColorForKey(routeColorKey(slot));
    return KSColorIsNone(color) ? kRouteColorPalette[slot] : color;
}
// The slot is taken mod 6 here as in the getter: a colour stored under the
// raw index of a seventh route would never be read.
void TRSettingsDAO::setDirectionRouteColorOfIndex(KSColor color, uint64_t index) {
    // Unlike the track line setter, this one does not filter out "no colour". The getter shows the
    // palette colour whenever the value it reads back is none.
    setPackedColorForKey(color, routeColorKey(index % kRouteColorSlotCount));
}
// One width serves all routes, whereas colours are kept per slot.
float TRSettingsDAO::directionRouteDefaultWidth() const {
    return floatForKey(kDirectionRouteDefaultWidth);
}
void TRSettingsDAO::setDirectionRouteDefaultWidth(float width) {
    setFloatForKey(width, kDirectionRouteDefaultWidth);
}
int64_t TRSettingsDAO::directionRouteSpeechLanguage() const {
    return integerForKey(kDirectionRouteSpeechLanguage);
}
void TRSettingsDAO::setDirectionRouteSpeechLanguage(int64_t language) {
    setIntegerForKey(language, kDirectionRouteSpeechLanguage);
}
bool TRSettingsDAO::muteDirectionRouteSpeech() const {
    return flagForKey(kMuteDirectionRouteSpeech);
}
void TRSettingsDAO::setMuteDirectionRouteSpeech(bool mute) {
    setFlagForKey(mute, kMuteDirectionRouteSpeech);
}
