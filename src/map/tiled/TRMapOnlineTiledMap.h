#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/URLSession.h"
#include "foundation/text/KSTimeZone.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/KSError.h"

class KSScriptEvaluator;
class KSXMLElementData;

// What the online tile store and the tile download ask of an online map.
class TRTiledMapOnlineDAOURLFormatter {
public:
    virtual ~TRTiledMapOnlineDAOURLFormatter() = default;
    // The tile URL, or none when the tile does not exist for the map.
    virtual std::optional<std::string> tileURLForTileZoomTileXTileY(int32_t z, int32_t x,
                                                                    int32_t y) const = 0;
    // The request for a tile, or none with the error ("TRTiledMapDAOError"
    // code 3 when there is no URL).
    virtual std::optional<net::URLRequest>
    requestForTileZoomTileXTileYTimeout(int32_t z, int32_t x, int32_t y, double timeout,
                                        KSError* error) const = 0;
};

// The default validity of cached online tiles: 90 days.
inline constexpr int32_t TRTiledMapDefaultValidDuration = 7776000;

// The Gregorian calendar of the date placeholders, in a time zone (the
// device's unless set).
class TRTileURLCalendar {
public:
    struct Components {
        int64_t year, month, day, hour, minute, second;
    };
    TRTileURLCalendar() : timeZone_(KSTimeZone::localTimeZone()) {}
    explicit TRTileURLCalendar(KSTimeZone zone) : timeZone_(std::move(zone)) {}
    const KSTimeZone& timeZone() const { return timeZone_; }
    Components componentsOfDate(double secondsSince1970) const;

private:
    KSTimeZone timeZone_;
};

// A tiled map whose tiles come from a web server: by a URL template with
// placeholders (type 100) or by the function getTileUrl of a JavaScript
// (101) or Lua (102) tile script.
class TRMapOnlineTiledMap : public TRMapTiledMap, public TRTiledMapOnlineDAOURLFormatter {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    TRMapOnlineTiledMap();
    ~TRMapOnlineTiledMap() override;

    // ---- URLs and requests ----

    std::optional<std::string> tileURLForTileZoomTileXTileY(int32_t z, int32_t x,
                                                            int32_t y) const override;
    // The text with its placeholders filled for the tile; none for no text
    // or a tile that does not exist in the map's projection. A text without
    // "{" comes back unchanged.
    std::optional<std::string> stringByReplacingDynamicMapParametersForUrlTileZoomTileXTileY(
        const std::optional<std::string>& text, int32_t z, int32_t x, int32_t y) const;
    // The same for texts with "{"; others (and none) come back unchanged.
    std::optional<std::string>
    dynamicReplacePatternForTileZoomTileXTileY(const std::optional<std::string>& pattern, int32_t z,
                                               int32_t x, int32_t y) const;
    // Whether the placeholder is the expected integer one, written with an
    // optional offset ("+n", "-n") and width (":w"); on YES the value with
    // the offset, in that width, is appended to out.
    static bool checkAndAppendIntParamWithOptionExpectedParamAppendToReplaceValueDefaultFmtLength(
        std::string_view placeholder, std::string_view expected, std::string& out, int64_t value,
        int64_t defaultWidth);
    std::optional<net::URLRequest>
    requestForTileZoomTileXTileYTimeout(int32_t z, int32_t x, int32_t y, double timeout,
                                        KSError* error) const override;
    bool requiresExtraRequestHeaders() const;

    // ---- Definitions (tile source files, links and QR codes) ----

    // Fill the map from a definition; NO leaves no usable map. An XML
    // element must be a "customMapSource" or "customWmsMapSource"; line
    // groups need at least two lines; scripts must define getTileUrl.
    bool loadFromXMLElementData(const KSXMLElementData* element);
    bool loadFromTRFormatedLines(const std::vector<std::string>& lines);
    bool loadFromJavaScripts(const std::string& script);
    bool loadFromLUAScripts(const std::string& script);
    // Reads the settings variables of the script; NO without an evaluator.
    bool loadDetailsFromScript();
    // The value syntax of definitions.
    static TRMapProjectionID decodeProjectionIDFromString(const std::optional<std::string>& text);
    static int32_t decodeValidDurationFromString(const std::optional<std::string>& text);

    // ---- Scripts ----

    // Built on first use under the map's lock: JavaScript for type 101, Lua
    // for 102, none otherwise (and for a script that does not load).
    std::shared_ptr<KSScriptEvaluator> scriptEvaluator() const;
    void invalidateScriptEvaulator();

    // ---- The tile store ----

    std::shared_ptr<TRTiledMapDAO> newTiledDAO() const override;
    int32_t validDuration() const override { return validDuration_.load(); }
    // Stored values 1 to 20 read as 20.
    void setValidDuration(int32_t seconds);
    bool invertYIndex() const override { return invertYIndex_.load(); }
    void setInvertYIndex(bool invert) { invertYIndex_.store(invert); }

    // ---- Texts ----

    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::vector<std::pair<std::string, std::string>> propertiesForShare() const override;
    std::string formatedSimpleDescription() const override;

    // ---- Fields ----

    std::optional<std::string> url() const;
    void setUrl(std::optional<std::string> url);
    std::optional<std::vector<std::string>> serverParts() const;
    void setServerParts(std::optional<std::vector<std::string>> parts);
    // Split at "," when the text has one, else at blanks; parts trimmed,
    // empty ones dropped; nothing left sets none.
    void setServerPartsWithString(const std::optional<std::string>& text);
    // The stored form: the parts joined with ","; none for none, "" for an
    // empty list.
    static std::optional<std::string>
    serverPartsString(const std::optional<std::vector<std::string>>& parts);
    std::optional<std::string> script() const;
    // Drops the evaluator.
    void setScript(std::optional<std::string> script);
    bool requestUsingPOST() const { return requestUsingPOST_.load(); }
    void setRequestUsingPOST(bool post) { requestUsingPOST_.store(post); }
    std::optional<std::string> requestReferer() const;
    void setRequestReferer(std::optional<std::string> referer);
    std::optional<std::string> authUserName() const;
    void setAuthUserName(std::optional<std::string> user);
    std::optional<std::string> authPassword() const;
    void setAuthPassword(std::optional<std::string> password);
    TRTileURLCalendar calendar() const;
    void setCalendar(TRTileURLCalendar calendar);

    // The clock of the date placeholders; an empty function restores the
    // wall clock.
    static void setDateClockForTesting(std::function<double()> clock);

    std::string debugDescription() const override;

private:
    std::optional<std::string> replacementOfPlaceholder(std::string_view name, int64_t x, int64_t y,
                                                        int64_t z, int32_t givenZ, int32_t givenX,
                                                        int32_t givenY) const;

    std::optional<std::string> url_;
    std::optional<std::vector<std::string>> serverParts_;
    std::optional<std::string> script_;
    std::optional<std::string> requestReferer_;
    std::optional<std::string> authUserName_;
    std::optional<std::string> authPassword_;
    TRTileURLCalendar calendar_;
    mutable std::shared_ptr<KSScriptEvaluator> scriptEvaluator_;
    mutable bool scriptEvaluatorTried_ = false;
    std::atomic<int32_t> validDuration_{TRTiledMapDefaultValidDuration};
    std::atomic<bool> invertYIndex_{false};
    std::atomic<bool> requestUsingPOST_{false};
};

// The stored online map: adds the show-on-map flag.
class TRUserOnlineTiledMap : public TRMapOnlineTiledMap,
                             public TRUserItem,
                             public TRShowOnMapSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // None when the definition gives no map.
    static std::shared_ptr<TRUserOnlineTiledMap>
    initWithXMLElementData(const KSXMLElementData* element);
    static std::shared_ptr<TRUserOnlineTiledMap>
    initWithTRFormatedLines(const std::vector<std::string>& lines);
    static std::shared_ptr<TRUserOnlineTiledMap> initWithJavaScripts(const std::string& script);
    static std::shared_ptr<TRUserOnlineTiledMap> initWithLUAScripts(const std::string& script);

    bool isShowOnMap() const override { return showOnMap_.load(); }
    void setShowOnMap(bool show) override { showOnMap_.store(show); }

private:
    std::atomic<bool> showOnMap_{false};
};

// Tests of template texts while the user edits one.
namespace TRMapOnlineTiledMapText {
// "{s}", "{$s}" or "{$serverpart}" (any case, in that order) when the text
// holds it, else the text from "{$serverpart-" up to the next "}", else none.
std::optional<std::string> serverpartsParam(std::string_view text);
// An http(s) text with x, y and z placeholders, a quadkey or a bbox.
bool isValidForTiledMapURLPattern(std::string_view text);
} // namespace TRMapOnlineTiledMapText
