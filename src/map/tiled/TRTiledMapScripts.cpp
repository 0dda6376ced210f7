/*
 * Builds online maps from JavaScript or Lua tile scripts. A loader first stores the type and the
 * script in the map, then asks the map for an evaluator and insists on a getTileUrl function.
 * After that, loadDetailsFromScript reads the settings from the script's global variables. The
 * helpers turn a missing or unusable variable into none, so that each setting can choose its own
 * fallback. If loading fails halfway, the init functions drop the partly filled map.
 */
#include <cmath>
#include <limits>

#include "foundation/log/KSFileLog.h"
#include "foundation/values/KSColor.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRTiledMapDefinitionValues.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "model/script/KSScriptEvaluator.h"
#include "platform/Format.h"

namespace {

using namespace TRTiledMapDefinitionValue;

// Scripts may compare the cache answers of their tile requests with these.
constexpr const char* kTileUpdateLine =
    "TileUpdate = {IfNoneMatch: 1,ETag: 2,IfModifiedSince: 3,LastModified: 4,None: 5,};\n";

// A value of another kind counts as absent. JavaScript answers a text for
// any expression ("undefined" for a missing global), so its kind is asked
// first; Lua answers texts and numbers only.
std::optional<std::string> scriptText(KSScriptEvaluator& evaluator, const std::string& name) {
    if (auto* js = dynamic_cast<KSJavaScriptEvaluator*>(&evaluator)) {
        // In JavaScript, typeof on an undeclared name gives "undefined" instead of throwing.
        std::string kind = js->evaluateScript(KSFormat("typeof %@", name));
        // Booleans are let through so that a switch may be written as true. The kind of null is
        // "object", so null counts as absent, as do functions and arrays.
        if (kind != "string" && kind != "number" && kind != "boolean")
            return std::nullopt;
    }
    return evaluator.stringOfVariableNamed(name);
}

std::optional<std::string> nonEmptyScriptText(KSScriptEvaluator& evaluator,
                                              const std::string& name) {
    std::optional<std::string> text = scriptText(evaluator, name);
    if (text && text->empty())
        return std::nullopt;
    return text;
}

std::optional<double> scriptNumber(KSScriptEvaluator& evaluator, const std::string& name) {
    std::optional<platform::Value> number = evaluator.numberOfVariableNamed(name);
    // A variable that holds something other than a number is treated as missing, so the caller's
    // default applies.
    if (!number || !number->isNumber())
        return std::nullopt;
    double value = number->doubleValue();
    // NaN fails every comparison, so it would slip past the range checks, and converting it to an
    // integer is undefined.
    if (std::isnan(value))
        return std::nullopt;
    return value;
}

// The whole part, kept within 32 bits.
int32_t wholePart(double value) {
    // Cuts toward zero: 3.9 gives 3 and -2.7 gives -2. The limits are tested before the cast
    // because converting a double outside the range is undefined; 3e9 becomes 2147483647.
    double whole = std::trunc(value);
    if (whole >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (whole <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(whole);
}

// Scripts count in single precision; 0 switches the tile cache off.
int32_t validDurationOfScriptDays(double days) {
    // Whole negative days give -1: both -1 and -3.5 do.
    if (std::trunc(days) < 0)
        return -1;
    // Rounding up keeps a tiny positive duration from becoming 0, which would switch the cache
    // off: 0.000001 days is 0.0864 seconds and gives 1. Half a day gives 43200.
    float seconds = std::ceil(float(days) * 86400.0f);
    // As a float the limit rounds up to 2147483648, so just values strictly below it may be cast.
    // 30000 days would be 2592000000 seconds and is capped.
    if (!(seconds < float(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return int32_t(seconds);
}

TRMapProjectionID scriptProjection(KSScriptEvaluator& evaluator) {
    // A projection that can be decoded wins; otherwise the numeric coordinateType is tried.
    TRMapProjectionID projection =
        TRMapOnlineTiledMap::decodeProjectionIDFromString(scriptText(evaluator, "projection"));
    if (projection)
        return projection;
    std::optional<double> index = scriptNumber(evaluator, "coordinateType");
    if (!index || *index < 0)
        return TRProjectionIDAtIndex(100);
    // The cap keeps huge or infinite numbers within what the cast can hold, and a fraction is
    // dropped, so 2.9 gives index 2.
    return TRProjectionIDAtIndex(uint64_t(std::min(*index, 1e9)));
}

} // namespace

bool TRMapOnlineTiledMap::loadFromJavaScripts(const std::string& script) {
    // A script that cannot answer tile URLs is never run.
    if (script.find("getTileUrl") == std::string::npos) {
        KSLogError("Not a valid Javascript scripts, must contains function of getTileUrl");
        return false;
    }
    setTiledMapType(TRTiledMapTypeOnlineJS);
    // The table goes in front so that it exists before the script's own statements run. The stored
    // script therefore begins with this line.
    setScript(std::string(kTileUpdateLine) + script);
    std::shared_ptr<KSScriptEvaluator> evaluator = scriptEvaluator();
    // The text search above is also satisfied by a comment or a string that mentions the name;
    // this asks whether such a function really exists.
    if (!evaluator || !evaluator->isFunctionExistsWithName("getTileUrl")) {
        KSLogError("Not a valid Javascript scripts, must contains function of getTileUrl");
        return false;
    }
    return loadDetailsFromScript();
}

bool TRMapOnlineTiledMap::loadFromLUAScripts(const std::string& script) {
    // Refused before the map is changed. Unlike the JavaScript loader, this one stores the script
    // as given, without the table in front.
    if (script.empty())
        return false;
    setTiledMapType(TRTiledMapTypeOnlineLUA);
    setScript(script);
    std::shared_ptr<KSScriptEvaluator> evaluator = scriptEvaluator();
    if (!evaluator) {
        KSLogError("Not a valid LUA scripts");
        return false;
    }
    if (!evaluator->isFunctionExistsWithName("getTileUrl")) {
        KSLogError("LUA scripts must contains function named: getTileUrl");
        return false;
    }
    return loadDetailsFromScript();
}

// Needs the type and script to be set already. Once there is an evaluator it returns true whatever
// the variables hold, since each has a fallback or may stay absent.
bool TRMapOnlineTiledMap::loadDetailsFromScript() {
    std::shared_ptr<KSScriptEvaluator> evaluator = scriptEvaluator();
    if (!evaluator)
        return false;
    KSScriptEvaluator& e = *evaluator;
    setMinTileZoom(wholePart(scriptNumber(e, "minZoom").value_or(0)));
    setMaxTileZoom(wholePart(scriptNumber(e, "maxZoom").value_or(20)));
    setXOffset(wholePart(scriptNumber(e, "xOffset").value_or(0)));
    setYOffset(wholePart(scriptNumber(e, "yOffset").value_or(0)));
    setScale(float(scriptNumber(e, "scale").value_or(1)));
    setAlpha(float(scriptNumber(e, "alpha").value_or(1)));
    setTitle(scriptText(e, "name"));
    setSubtitle(scriptText(e, "description"));
    setTileType(scriptText(e, "tileType"));
    setServerPartsWithString(scriptText(e, "serverParts"));
    setInstallMessage(scriptText(e, "installMessage"));
    setInstallMessageButtonTitle(scriptText(e, "installMessageButtonTitle"));
    setInstallMessageButtonLink(scriptText(e, "installMessageButtonLink"));
    setProjectionID(scriptProjection(e));
    std::optional<double> days = scriptNumber(e, "expireDays");
    // A missing expireDays gives the default duration, while a written 0 stays 0.
    setValidDuration(days ? validDurationOfScriptDays(*days) : TRTiledMapDefaultValidDuration);
    std::optional<std::string> colour = scriptText(e, "backgroundColor");
    setBackgroundColor(colour ? KSColorFromHexString(*colour) : KSColorNone);
    const TRCoordinateRegionWithType world = worldRegion();
    // The world region is the starting value and has to be set before the script's bounds are
    // applied.
    setRecordBoundingRegionWithType(world.region, world.type);
    applyBounds(*this, scriptText(e, "bounds"));
    setDrawBoundsEnbale(isSwitchOn(scriptText(e, "strokeBounds")));
    setRequestUsingPOST(isSwitchOn(scriptText(e, "requestUsePOST")));
    setIsTopLayerEnable(isSwitchOn(scriptText(e, "isTopLayer")));
    // An empty referer, user name or password is passed over, so the map keeps the value it had.
    if (auto referer = nonEmptyScriptText(e, "requestReferer"))
        setRequestReferer(referer);
    if (auto user = nonEmptyScriptText(e, "authUsername"))
        setAuthUserName(user);
    if (auto password = nonEmptyScriptText(e, "authPassword"))
        setAuthPassword(password);
    return true;
}

std::shared_ptr<TRUserOnlineTiledMap>
TRUserOnlineTiledMap::initWithJavaScripts(const std::string& script) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    return map->loadFromJavaScripts(script) ? map : nullptr;
}

std::shared_ptr<TRUserOnlineTiledMap>
TRUserOnlineTiledMap::initWithLUAScripts(const std::string& script) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    return map->loadFromLUAScripts(script) ? map : nullptr;
}
