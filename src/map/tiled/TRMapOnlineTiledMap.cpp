/*
 * Builds the web requests for single tiles and holds the settings they depend on: URL template,
 * server parts, script, referer and credentials. A request starts from the tile's URL and gains
 * method and headers only when the map asks for them. Text settings are copied in and out under
 * the shared field mutex, while the numeric and boolean ones are atomics. The script evaluator is
 * made lazily under that same mutex and must be dropped whenever the script changes. The rest
 * produces share and debug texts and checks URL templates.
 */
#include "map/tiled/TRMapOnlineTiledMap.h"

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringSearch.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "model/item/TRBundleImages.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "model/script/KSLUAScriptEvaluator.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"

namespace {

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::string trimmed(std::string_view text) {
    return KSString::stringByTrimmingCharactersInSet(
        text, KSCharacterSet::whitespaceAndNewlineCharacterSet());
}

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// The text is escaped because it is placed inside HTML, where a "<" in a script would otherwise
// start a tag. It is passed as an argument, not as part of the format, so a "%" in it is harmless.
std::string scriptBox(const std::string& text, bool paddedBothWays) {
    const char* style =
        paddedBothWays
            ? "magin:20px; padding:20px 20px;background-color: rgb(232, 255, 228);max-width: 400px;"
            : "magin:20px; padding:20px;background-color: rgb(232, 255, 228);max-width: 400px;";
    return KSFormat("<div style=\"%s\">%@</div>", style, KSString::stringForHTMLInnerText(text));
}

} // namespace

const TRItemClass& TRMapOnlineTiledMap::classObject() {
    static const TRItemClass cls{"TRMapOnlineTiledMap", &TRMapTiledMap::classObject(),
                                 &TRItemClassMake<TRMapOnlineTiledMap>};
    return cls;
}

TRMapOnlineTiledMap::TRMapOnlineTiledMap() {
    setBackgroundColor(KSColorNone);
}

TRMapOnlineTiledMap::~TRMapOnlineTiledMap() = default;

// For example 5 becomes 20 and 21 stays 21. Zero and negative values fall outside the raised range
// and are stored as given.
void TRMapOnlineTiledMap::setValidDuration(int32_t seconds) {
    // Shorter validities would refetch tiles while the map is still drawn.
    validDuration_.store(seconds >= 1 && seconds <= 20 ? 20 : seconds);
}

// A password alone does not count, since it is only sent together with a user name.
bool TRMapOnlineTiledMap::requiresExtraRequestHeaders() const {
    return nonEmpty(requestReferer()) || nonEmpty(authUserName());
}

std::optional<net::URLRequest>
TRMapOnlineTiledMap::requestForTileZoomTileXTileYTimeout(int32_t z, int32_t x, int32_t y,
                                                         double timeout, KSError* error) const {
    std::optional<std::string> url = tileURLForTileZoomTileXTileY(z, x, y);
    // Trimming comes before the empty check, so a URL made up of blanks or line breaks is reported
    // as no URL.
    if (url)
        url = trimmed(*url);
    if (!url || url->empty()) {
        KSSetError(error, TRTiledMapDAOError(TRTiledMapDAOErrorNoURL));
        return std::nullopt;
    }
    net::URLRequest request(*url, net::URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    // Plain GET maps leave here, before the locked reads of referer and credentials that would
    // otherwise run for each tile.
    if (!requestUsingPOST() && !requiresExtraRequestHeaders())
        return request;
    if (requestUsingPOST())
        request.setHTTPMethod("POST");
    std::optional<std::string> referer = requestReferer();
    if (nonEmpty(referer)) {
        // A referer can hold the same placeholders as the tile URL. It is checked again after
        // filling because the replacement can yield none, in which case the request goes out
        // without the header.
        if (referer->find('{') != std::string::npos)
            referer =
                stringByReplacingDynamicMapParametersForUrlTileZoomTileXTileY(referer, z, x, y);
        if (nonEmpty(referer))
            request.setValueForHTTPHeaderField(*referer, "Referer");
    }
    std::optional<std::string> user = authUserName();
    if (nonEmpty(user)) {
        std::optional<std::string> password = authPassword();
        // With a password the pair is sent as Basic authentication: user "a" and password "b" form
        // "a:b", sent as "Basic YTpi". Without one the user name is the complete header value,
        // which lets a map supply a ready-made token.
        if (nonEmpty(password)) {
            std::string pair = KSFormat("%@:%@", *user, *password);
            std::string encoded =
                platform::Base64Encode(reinterpret_cast<const uint8_t*>(pair.data()), pair.size());
            request.setValueForHTTPHeaderField(KSFormat("Basic %@", encoded), "Authorization");
        } else {
            request.setValueForHTTPHeaderField(*user, "Authorization");
        }
    }
    return request;
}

// Reads script_ directly because script() would lock the same non-recursive mutex again and
// deadlock. Callers must not hold the field mutex either.
std::shared_ptr<KSScriptEvaluator> TRMapOnlineTiledMap::scriptEvaluator() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    if (scriptEvaluator_ || scriptEvaluatorTried_)
        return scriptEvaluator_;
    // A script that does not load is not retried on every tile; a new
    // script or an invalidation tries again.
    scriptEvaluatorTried_ = true;
    std::string message;
    switch (tiledMapType()) {
    case TRTiledMapTypeOnlineJS:
        scriptEvaluator_ = KSJavaScriptEvaluator::initWithScriptErrorMessage(script_, &message);
        break;
    case TRTiledMapTypeOnlineLUA:
        scriptEvaluator_ = KSLUAScriptEvaluator::initWithScriptErrorMessage(script_, &message);
        break;
    default:
        break;
    }
    return scriptEvaluator_;
}

void TRMapOnlineTiledMap::invalidateScriptEvaulator() {
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the evaluator is torn down with the mutex already released. Callers still holding a pointer
    // from scriptEvaluator keep theirs alive.
    std::shared_ptr<KSScriptEvaluator> dropped;
    std::lock_guard<std::mutex> lock(fieldMutex());
    dropped.swap(scriptEvaluator_);
    scriptEvaluatorTried_ = false;
}

std::shared_ptr<KSImage> TRMapOnlineTiledMap::defaultIconImageForList() const {
    return TRBundleImageNamed("menu_icon_onlinemap");
}

// Appends to the parent's rows only what the type uses: a URL map shows its template and request
// options, a script map its source. Inversion, server parts and referer appear only when set, but
// the URL or script row is added even if its text is empty.
std::vector<std::pair<std::string, std::string>> TRMapOnlineTiledMap::propertiesForShare() const {
    auto rows = TRMapTiledMap::propertiesForShare();
    switch (tiledMapType()) {
    case TRTiledMapTypeOnlineURL: {
        if (invertYIndex())
            rows.emplace_back(localized("Detail_Title_TiledMap_InvertY"), localized("Enabled"));
        std::optional<std::vector<std::string>> parts = serverParts();
        if (parts && !parts->empty()) {
            std::string joined;
            // Joined with a comma and a blank for reading; the stored form from serverPartsString
            // has the comma alone.
            for (const std::string& part : *parts)
                joined += (joined.empty() ? "" : ", ") + part;
            rows.emplace_back(localized("Detail_Title_TiledMap_ServerParts"), joined);
        }
        std::optional<std::string> referer = requestReferer();
        if (nonEmpty(referer))
            rows.emplace_back(localized("Detail_Title_TiledMap_RequestReferer"), *referer);
        rows.emplace_back(localized("Detail_Title_TiledMap_URL"),
                          scriptBox(url().value_or(""), false));
        break;
    }
    case TRTiledMapTypeOnlineLUA:
        rows.emplace_back(localized("Detail_Title_TiledMap_LuaScripts"),
                          scriptBox(script().value_or(""), false));
        break;
    case TRTiledMapTypeOnlineJS:
        rows.emplace_back(localized("Detail_Title_TiledMap_JavaScripts"),
                          scriptBox(script().value_or(""), true));
        break;
    default:
        break;
    }
    return rows;
}

std::string TRMapOnlineTiledMap::formatedSimpleDescription() const {
    return TRMapTiledMap::formatedSimpleDescription() + "\n" +
           KSFormat(localized("ShareItem_Footer_ShareFrom"),
                    TRAppInfo::appLocalizedName().value_or(""));
}

// Returns a copy, as do the other text getters, because a reference would outlive the lock and
// could be changed by a setter on another thread.
std::optional<std::string> TRMapOnlineTiledMap::url() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return url_;
}

void TRMapOnlineTiledMap::setUrl(std::optional<std::string> url) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    url_ = std::move(url);
}

std::optional<std::vector<std::string>> TRMapOnlineTiledMap::serverParts() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return serverParts_;
}

void TRMapOnlineTiledMap::setServerParts(std::optional<std::vector<std::string>> parts) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    serverParts_ = std::move(parts);
}

// Keeps none and an empty list apart, but setServerPartsWithString turns both results back into
// none.
std::optional<std::string>
TRMapOnlineTiledMap::serverPartsString(const std::optional<std::vector<std::string>>& parts) {
    if (!parts)
        return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < parts->size(); ++i) {
        if (i)
            joined += ',';
        joined += (*parts)[i];
    }
    return joined;
}

// "a, b,,c" gives "a", "b" and "c", and "a b" gives "a" and "b". Once a comma is present, blanks
// inside a part are kept: "a b,c" gives "a b" and "c".
void TRMapOnlineTiledMap::setServerPartsWithString(const std::optional<std::string>& text) {
    if (!text) {
        setServerParts(std::nullopt);
        return;
    }
    char separator = text->find(',') != std::string::npos ? ',' : ' ';
    std::vector<std::string> parts;
    size_t start = 0;
    // The last part ends at the text's size, which moves start one past it and ends the loop.
    // Start may equal the size after a trailing separator; that yields an empty part, which is
    // dropped.
    while (start <= text->size()) {
        size_t end = text->find(separator, start);
        if (end == std::string::npos)
            end = text->size();
        std::string part = trimmed(std::string_view(*text).substr(start, end - start));
        if (!part.empty())
            parts.push_back(std::move(part));
        start = end + 1;
    }
    if (parts.empty())
        setServerParts(std::nullopt);
    else
        setServerParts(std::move(parts));
}

std::optional<std::string> TRMapOnlineTiledMap::script() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return script_;
}

// The inner scope releases the field mutex before invalidateScriptEvaulator takes it again; one
// lock over both steps would deadlock. The invalidation also clears the tried flag, so a corrected
// script is loaded on next use.
void TRMapOnlineTiledMap::setScript(std::optional<std::string> script) {
    {
        std::lock_guard<std::mutex> lock(fieldMutex());
        script_ = std::move(script);
    }
    invalidateScriptEvaulator();
}

std::optional<std::string> TRMapOnlineTiledMap::requestReferer() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return requestReferer_;
}

void TRMapOnlineTiledMap::setRequestReferer(std::optional<std::string> referer) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    requestReferer_ = std::move(referer);
}

std::optional<std::string> TRMapOnlineTiledMap::authUserName() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return authUserName_;
}

void TRMapOnlineTiledMap::setAuthUserName(std::optional<std::string> user) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    authUserName_ = std::move(user);
}

std::optional<std::string> TRMapOnlineTiledMap::authPassword() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return authPassword_;
}

void TRMapOnlineTiledMap::setAuthPassword(std::optional<std::string> password) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    authPassword_ = std::move(password);
}

// The calendar is copied out under the lock, so a time zone change affects later calls and not one
// already working with its copy.
TRTileURLCalendar TRMapOnlineTiledMap::calendar() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return calendar_;
}

void TRMapOnlineTiledMap::setCalendar(TRTileURLCalendar calendar) {
    std::lock_guard<std::mutex> lock(fieldMutex());
    calendar_ = std::move(calendar);
}

std::string TRMapOnlineTiledMap::debugDescription() const {
    std::string text = TRMapTiledMap::debugDescription();
    // Removes the last character of the parent's text, its closing brace, so this class's block
    // can go inside; the brace is put back at the end. The parent's text must therefore not be
    // empty and must end in that brace.
    text.pop_back();
    std::string lines =
        KSFormat("\turl: %@\n\tinvert y: %d\n\tvalid duration: %d\n\tPOST: %d\n",
                 url().value_or(""), int(invertYIndex()), validDuration(), int(requestUsingPOST()));
    return text + debugBlock("TRMapOnlineTiledMap", lines) + "\n}";
}

const TRItemClass& TRUserOnlineTiledMap::classObject() {
    static const TRItemClass cls{"TRUserOnlineTiledMap", &TRMapOnlineTiledMap::classObject(),
                                 &TRItemClassMake<TRUserOnlineTiledMap>};
    return cls;
}

namespace TRMapOnlineTiledMapText {

// Returns the fixed lower-case spelling, not the one found: "{S}" gives "{s}". If a text holds
// several forms, the order of this list decides, not their position in the text.
std::optional<std::string> serverpartsParam(std::string_view text) {
    for (const char* param : {"{s}", "{$s}", "{$serverpart}"}) {
        if (KSString::containsCaseInsensitiveSubstring(text, param))
            return std::string(param);
    }
    // This form carries its parts in the placeholder and is matched case-sensitively.
    // "{$serverpart-a,b}" gives "{$serverpart-a,b" without the brace; while the brace is still
    // untyped, the rest of the text is returned.
    size_t start = text.find("{$serverpart-");
    if (start == std::string_view::npos)
        return std::nullopt;
    size_t end = text.find('}', start);
    return std::string(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

bool isValidForTiledMapURLPattern(std::string_view text) {
    if (text.empty())
        return false;
    if (!KSString::hasCaseInsensitivePrefix(text, std::string("http://")) &&
        !KSString::hasCaseInsensitivePrefix(text, std::string("https://")))
        return false;
    auto has = [&](const char* part) {
        return KSString::containsCaseInsensitiveSubstring(text, part);
    };
    // The two spellings are tested as separate sets, so a mix such as "{$x}/{y}/{z}" does not
    // pass. "{$invY}" can stand in for "{$y}", and "{zoom}" for "{z}" in the plain set only.
    bool dollarXYZ = has("{$x}") && (has("{$y}") || has("{$invY}")) && has("{$z}");
    bool plainXYZ = has("{x}") && has("{y}") && (has("{z}") || has("{zoom}"));
    // A quadkey or a bounding box identifies the tile by itself, so x, y and z are not needed.
    // "{$bbox" is left without a closing brace so that longer placeholders starting that way match
    // too.
    return dollarXYZ || plainXYZ || has("{$q}") || has("{q}") || has("{$bbox");
}

} // namespace TRMapOnlineTiledMapText
