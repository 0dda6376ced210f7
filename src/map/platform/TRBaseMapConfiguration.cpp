/*
 * Reads the base-map sources from JSON, from the home's file or else the bundle's, and builds
 * tiled maps from them. Parsing fills sources_, keyed by layer type, and later lookups and map
 * building work from that table alone. An entry in it has a URL, a file or both, and the URL wins
 * when a map is built. Online maps also get a cache id hashed from the type and the URL.
 */
#include "map/platform/TRBaseMapConfiguration.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "foundation/data/KSDigest.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "platform/Paths.h"
#include "platform/Value.h"

namespace {

constexpr const char* kBaseMapConfigurationErrorDomain = "TRBaseMapConfigurationError";

// A value of another kind and an empty string both give none, so callers need a single test.
std::optional<std::string> baseMapNonEmptyString(const platform::Value& value) {
    if (!value.isString() || value.string().empty())
        return std::nullopt;
    return value.string();
}

// None means that opening or reading failed. An empty file gives an empty string, which goes on to
// the parser.
std::optional<std::string> baseMapReadWholeFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return text;
}

} // namespace

std::string TRBaseMapConfiguration::defaultPath() {
    return platform::paths::join(platform::paths::library(), fileName);
}

std::optional<std::string> TRBaseMapConfiguration::bundledDefaultPath() {
    return platform::Bundle::main()->pathForResourceOfType("BaseMaps", "json");
}

TRBaseMapConfiguration TRBaseMapConfiguration::homeConfiguration(KSError* error) {
    const std::string own = defaultPath();
    // Only existence counts: a home file that cannot be read or parsed gives an empty
    // configuration and does not fall back to the bundle's.
    if (::access(own.c_str(), F_OK) == 0)
        return configurationAtPath(own, error);
    const char* url = std::getenv(defaultURLVariable);
    std::optional<std::string> bundled = bundledDefaultPath();
    // An unset variable is a null pointer and goes on to the bundle's file; a set but empty one
    // ends here.
    if (!bundled || (url && !*url))
        return {};
    TRBaseMapConfiguration configuration = configurationAtPath(*bundled, error);
    if (!url)
        return configuration;
    // One template replaces the URL of each online entry, whatever its type; entries with a file
    // keep it.
    for (auto& [type, source] : configuration.sources_)
        if (source.url)
            source.url = url;
    return configuration;
}

std::optional<std::string> TRBaseMapConfiguration::keyForLayerType(int64_t type) {
    switch (type) {
    case 0:
        return std::string("roadmap");
    case 1:
        return std::string("satellite");
    case 2:
        return std::string("hybrid");
    default:
        return std::nullopt;
    }
}

TRBaseMapConfiguration TRBaseMapConfiguration::configurationAtPath(const std::string& path,
                                                                   KSError* error) {
    std::optional<std::string> text = baseMapReadWholeFile(path);
    if (!text)
        return {};
    return configurationWithText(*text, error);
}

TRBaseMapConfiguration TRBaseMapConfiguration::configurationWithText(std::string_view text,
                                                                     KSError* error) {
    TRBaseMapConfiguration configuration;
    std::string message;
    std::optional<platform::Value> root = platform::Value::fromJSON(text, &message);
    // On this path the configuration is still empty, so a caller that passes no error sees the
    // same result as for a missing file.
    if (!root || !root->isDictionary()) {
        KSSetError(error,
                   KSError::errorWithDomainCodeSimpleMessage(
                       kBaseMapConfigurationErrorDomain, 1,
                       KSFormat("The base-map configuration is no JSON object. %@", message)));
        return configuration;
    }
    // The bounds have to match keyForLayerType, whose result is unpacked here without a test; a
    // new type needs both changed.
    for (int64_t type = 0; type <= 2; ++type) {
        const platform::Value& entry = (*root)[*keyForLayerType(type)];
        if (!entry.isDictionary())
            continue;
        TRBaseMapSource source;
        source.url = baseMapNonEmptyString(entry["url"]);
        if (!source.url) {
            source.file = baseMapNonEmptyString(entry["file"]);
            // front() is valid because baseMapNonEmptyString never returns an empty string.
            // "Maps/a.mbtiles" is joined to the home folder, while "/data/a.mbtiles" stays as it
            // is.
            if (source.file && source.file->front() != '/')
                source.file = platform::paths::join(platform::paths::home(), *source.file);
        }
        if (!source.url && !source.file)
            continue;
        source.attribution = baseMapNonEmptyString(entry["attribution"]).value_or("");
        configuration.sources_[type] = std::move(source);
    }
    return configuration;
}

std::optional<TRBaseMapSource> TRBaseMapConfiguration::sourceForLayerType(int64_t type) const {
    auto it = sources_.find(type);
    if (it == sources_.end())
        return std::nullopt;
    return it->second;
}

void TRBaseMapConfiguration::setSourceForLayerType(int64_t type,
                                                   std::optional<TRBaseMapSource> source) {
    // A source with neither URL nor file removes the entry, just as none does, so isEmpty() does
    // not count sources that lead nowhere.
    if (source && (source->url || source->file))
        sources_[type] = std::move(*source);
    else
        sources_.erase(type);
}

uint64_t TRBaseMapConfiguration::cacheIDForLayerTypeURL(int64_t type, const std::string& url) {
    // The newline keeps the type's digits apart from the URL: without it, type 1 with "2x" and
    // type 12 with "x" would both hash "12x".
    const std::string named = std::to_string(type) + "\n" + url;
    uint8_t digest[KSDigestSHA1Length] = {};
    KSDigestSHA1(named.data(), named.size(), digest);
    uint64_t bits = 0;
    // Packs the first 8 digest bytes with the first one highest, so the id does not depend on the
    // machine's byte order.
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | digest[i];
    // Between 2^62 and 2^63: above every stored item, and a positive number
    // wherever the id is read as signed.
    return (uint64_t(1) << 62) | (bits & ((uint64_t(1) << 62) - 1));
}

// Makes a new object on each call from a copy of the source, so later changes to sources_ do not
// reach maps already made.
std::shared_ptr<TRMapTiledMap> TRBaseMapConfiguration::newTiledMapForLayerType(int64_t type) const {
    std::optional<TRBaseMapSource> source = sourceForLayerType(type);
    if (!source)
        return nullptr;
    std::shared_ptr<TRMapTiledMap> map;
    if (source->url) {
        auto online = std::make_shared<TRMapOnlineTiledMap>();
        online->setTiledMapType(TRTiledMapTypeOnlineURL);
        online->setUrl(source->url);
        online->setItemID(cacheIDForLayerTypeURL(type, *source->url));
        map = online;
    } else {
        // The file alternative is set here, because a stored source without a URL has a file.
        map = TRMapOfflineTiledMap::initWithSqliteFilePath(*source->file);
        if (!map)
            return nullptr;
    }
    map->setTitle(*keyForLayerType(type));
    // Our base maps are all on WGS-84 web Mercator, whatever a foreign
    // tile database's format assumes.
    map->setProjectionID(TRMapProjectionIDWebMercator);
    return map;
}
