#include "geometry/projection/TRUserProjection.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <sstream>
#include <vector>

#include <proj.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTextScanner.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

constexpr const char* wgs84Definition = "+proj=longlat +datum=WGS84 +no_defs";
constexpr const char* webMercatorDefinition =
    "+proj=merc +a=6378137 +b=6378137 +lat_ts=0.0 +lon_0=0.0 +x_0=0.0 +y_0=0 +k=1.0 +units=m "
    "+nadgrids=@null +wktext  +no_defs";

std::atomic<bool> finderInstalled{false};

// PROJ's own search path, read once: proj_info() rebuilds it on every call
// and must not run on two threads at once.
const std::vector<std::string>& projDataFolders() {
    static const auto* folders = new std::vector<std::string>([] {
        PJ_INFO info = proj_info();
        std::istringstream path(info.searchpath ? info.searchpath : "");
        std::vector<std::string> out;
        for (std::string folder; std::getline(path, folder, ':');) {
            if (!folder.empty())
                out.push_back(folder);
        }
        return out;
    }());
    return *folders;
}

// A PROJ resource file in the bundle's "share/proj", else in PROJ's own
// data folders, which stand in for a bundle that lacks it.
std::optional<std::string> locatePROJFile(const std::string& file) {
    if (auto path = platform::Bundle::main()->pathForResourceOfType(file, "", "share/proj"))
        return path;
    for (const std::string& folder : projDataFolders()) {
        std::error_code ec;
        std::filesystem::path candidate = std::filesystem::path(folder) / file;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate.string();
    }
    return std::nullopt;
}

// Init files that PROJ's database stands in for when none is installed:
// not finding them is no failure worth a log line.
bool isDatabaseInitFile(const char* name) {
    return std::strcmp(name, "epsg") == 0 || std::strcmp(name, "IGNF") == 0;
}

// PROJ asks for its resource files through this; an answer of null lets it
// go on searching its own way.
const char* findFileForPROJ(PJ_CONTEXT*, const char* name, void*) {
    thread_local std::string path;
    if (name && isDatabaseInitFile(name)) {
        std::optional<std::string> installed = locatePROJFile(name);
        if (!installed)
            return nullptr;
        path = *installed;
        return path.c_str();
    }
    std::optional<std::string> found = TRProjFindFile(name);
    if (!found || *found == name)
        return nullptr;
    path = *found;
    return path.c_str();
}

// A context of our own for each projection: PROJ contexts and the objects
// made in them must not be used by two threads at once.
PJ_CONTEXT* makeContext() {
    PJ_CONTEXT* context = proj_context_create();
    if (!context)
        return nullptr;
    // Failures are reported through our errors, not PROJ's own log.
    proj_log_level(context, PJ_LOG_NONE);
    if (finderInstalled.load())
        proj_context_set_file_finder(context, findFileForPROJ, nullptr);
    return context;
}

// The process-wide WGS-84 system every transform goes from or to. Made on
// first use, never freed; projections take copies of it under the lock.
struct SharedWGS84 {
    std::mutex mutex;
    PJ_CONTEXT* context = nullptr;
    PJ* crs = nullptr;
};

SharedWGS84& sharedWGS84() {
    static SharedWGS84* shared = [] {
        auto* s = new SharedWGS84();
        s->context = makeContext();
        if (s->context)
            s->crs = proj_create(s->context, (std::string(wgs84Definition) + " +type=crs").c_str());
        return s;
    }();
    return *shared;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

bool isDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The definition PROJ is given, and whether PROJ must expand "+init=" in it.
struct PROJDefinition {
    std::string text;
    bool initRules = false;
};

// PROJ no longer reads "+init=epsg:N" by default: a definition of that code
// alone names the database's "EPSG:N". One with parameters of its own (a
// datum shift, say) keeps them, and PROJ is told to expand the "+init="
// part the way its tools do, from its database when no init file exists.
// Other PROJ strings are read as coordinate systems ("+type=crs").
PROJDefinition definitionForPROJ(const std::string& text) {
    std::vector<std::string> tokens = words(text);
    std::optional<std::string> code;
    bool init = false;
    bool onlyFlags = true;
    for (const std::string& token : tokens) {
        std::string lower = KSString::lowercaseString(token);
        if (lower.rfind("+init=", 0) == 0)
            init = true;
        if (lower.rfind("+init=epsg:", 0) == 0 && isDigits(lower.substr(11)))
            code = lower.substr(11);
        else if (lower != "+no_defs" && lower != "+wktext" && lower != "+type=crs")
            onlyFlags = false;
    }
    if (code && onlyFlags)
        return {"EPSG:" + *code, false};
    if (!tokens.empty() && tokens[0][0] == '+' && text.find("+type=") == std::string::npos)
        return {text + " +type=crs", init};
    return {text, init};
}

// A coordinate system's own system when it is bound to a datum shift.
PJ* baseCRS(PJ_CONTEXT* context, PJ* crs) {
    if (proj_get_type(crs) == PJ_TYPE_BOUND_CRS)
        return proj_get_source_crs(context, crs);
    if (proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS)
        return proj_crs_get_sub_crs(context, crs, 0);
    return proj_clone(context, crs);
}

// Radians per unit of the first axis of a geographic system; 0 for a
// system that is not geographic.
double radiansPerAngularUnit(PJ_CONTEXT* context, PJ* crs) {
    PJ* base = baseCRS(context, crs);
    if (!base)
        return 0;
    double factor = 0;
    PJ_TYPE type = proj_get_type(base);
    if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
        type == PJ_TYPE_GEOGRAPHIC_CRS) {
        factor = std::numbers::pi / 180;
        if (PJ* cs = proj_crs_get_coordinate_system(context, base)) {
            double conversion = 0;
            if (proj_cs_get_axis_info(context, cs, 0, nullptr, nullptr, nullptr, &conversion,
                                      nullptr, nullptr, nullptr) &&
                conversion > 0)
                factor = conversion;
            proj_destroy(cs);
        }
    }
    proj_destroy(base);
    return factor;
}

KSError projectionError(int64_t code, const std::string& text) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        std::string(TRProjectionErrorDomain), code, text, std::nullopt);
}

} // namespace

// ---- File finder ----

void TRProjInstallFileFinder() {
    if (finderInstalled.exchange(true))
        return;
    proj_context_set_file_finder(nullptr, findFileForPROJ, nullptr);
    SharedWGS84& shared = sharedWGS84();
    std::lock_guard lock(shared.mutex);
    if (shared.context)
        proj_context_set_file_finder(shared.context, findFileForPROJ, nullptr);
}

std::optional<std::string> TRProjFindFile(const char* name) {
    if (!name)
        return std::nullopt;
    std::string file(name);
    if (auto path = locatePROJFile(file))
        return path;
    if (file != "null")
        KSLogError("Can not find nad file for %s", name);
    return file;
}

std::optional<std::string> TRProj4StringFromEPSGString(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    if (KSString::uppercaseString(*text) == "EPSG:4326")
        return std::string(wgs84Definition);
    std::string part = *text;
    if (KSString::length(*text) > 5 &&
        KSString::lowercaseString(KSString::substringToIndex(*text, 5)) == "epsg:")
        part = KSString::substringFromIndex(*text, 5);
    KSTextScanner scanner(part);
    int32_t code = 0;
    if (scanner.scanInt(&code) && scanner.isAtEnd())
        return KSFormat("+init=epsg:%d", code);
    return text;
}

// ---- Projection ----

struct TRUserProjection::Core {
    PJ_CONTEXT* context = nullptr;
    PJ* crs = nullptr;         // the projected (or target) system
    PJ* fromWGS84 = nullptr;   // WGS-84 longitude, latitude -> crs x, y
    double radiansPerUnit = 0; // for a geographic target, else 0

    ~Core() {
        proj_destroy(fromWGS84);
        proj_destroy(crs);
        if (context)
            proj_context_destroy(context);
    }

    bool prepare(const std::string& definition) {
        context = makeContext();
        if (!context)
            return false;
        PROJDefinition forPROJ = definitionForPROJ(definition);
        if (forPROJ.initRules)
            proj_context_use_proj4_init_rules(context, 1);
        crs = proj_create(context, forPROJ.text.c_str());
        if (!crs || !proj_is_crs(crs))
            return false;
        PJ* wgs84 = nullptr;
        {
            SharedWGS84& shared = sharedWGS84();
            std::lock_guard lock(shared.mutex);
            if (shared.crs)
                wgs84 = proj_clone(context, shared.crs);
        }
        if (!wgs84)
            return false;
        PJ* operation = proj_create_crs_to_crs_from_pj(context, wgs84, crs, nullptr, nullptr);
        proj_destroy(wgs84);
        if (!operation)
            return false;
        // Longitude before latitude and easting before northing, whatever
        // the systems' own axis order, as transforms always were.
        fromWGS84 = proj_normalize_for_visualization(context, operation);
        proj_destroy(operation);
        radiansPerUnit = radiansPerAngularUnit(context, crs);
        return fromWGS84 != nullptr;
    }
};

TRUserProjection::TRUserProjection() {
    TRProjInstallFileFinder();
}

TRUserProjection::~TRUserProjection() = default;

std::shared_ptr<TRUserProjection>
TRUserProjection::initWithProj4String(const std::optional<std::string>& proj4String) {
    if (!proj4String || proj4String->empty()) {
        KSLogError("Can not init projection with undefined id");
        return nullptr;
    }
    auto projection = std::make_shared<TRUserProjection>();
    if (!projection->setProj4String(proj4String)) {
        KSLogError("Can not init projection with string %@", *proj4String);
        return nullptr;
    }
    return projection;
}

std::shared_ptr<TRUserProjection> TRUserProjection::EPSG3857() {
    return initWithProj4String(std::string(webMercatorDefinition));
}

std::shared_ptr<TRUserProjection> TRUserProjection::EPSG4326() {
    return initWithProj4String(std::string(wgs84Definition));
}

std::shared_ptr<TRUserProjection>
TRUserProjection::UTMForZoneNorthHemisphere(int32_t zone, bool northHemisphere) {
    if (zone < 1 || zone > 60)
        return nullptr;
    return initWithProj4String(
        KSFormat("+proj=utm +zone=%lu %@ +ellps=WGS84 +datum=WGS84 +units=m +no_defs",
                 uint64_t(zone), std::string(northHemisphere ? "" : "+south")));
}

bool TRUserProjection::setProj4String(const std::optional<std::string>& proj4String) {
    if (proj4String && proj4String_ && *proj4String == *proj4String_)
        return core_ != nullptr;
    proj4String_.reset();
    core_.reset();
    if (!proj4String)
        return false;
    auto core = std::make_unique<Core>();
    if (!core->prepare(*proj4String))
        return false;
    core_ = std::move(core);
    proj4String_ = proj4String;
    return true;
}

bool TRUserProjection::transform(double& x, double& y, bool forward, KSError* error) {
    if (!core_ || !core_->fromWGS84 || !sharedWGS84().crs) {
        KSSetError(error, projectionError(0, "Projection not prepared."));
        return false;
    }
    PJ* operation = core_->fromWGS84;
    proj_errno_reset(operation);
    PJ_COORD in = proj_coord(x, y, 0, 0);
    PJ_COORD out = proj_trans(operation, forward ? PJ_FWD : PJ_INV, in);
    int code = proj_errno(operation);
    if (code != 0 || !std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) {
        KSSetError(error, projectionError(
                              code, KSFormat("Projection Transform failed with code %d", code)));
        return false;
    }
    x = out.xy.x;
    y = out.xy.y;
    return true;
}

TRProjectedPoint TRUserProjection::transformFromCoordinate(TRLocationCoordinate coordinate,
                                                           KSError* error) {
    if (!TRLocationCoordinateIsValid(coordinate))
        return TRProjectedPointInvalid;
    double x = coordinate.longitude;
    double y = coordinate.latitude;
    if (!transform(x, y, true, error))
        return TRProjectedPointInvalid;
    // A geographic target answers in radians.
    if (core_->radiansPerUnit > 0) {
        x *= core_->radiansPerUnit;
        y *= core_->radiansPerUnit;
    }
    return TRProjectedPoint{x, y, false};
}

TRLocationCoordinate TRUserProjection::reverseTransformToCoordinate(TRProjectedPoint point,
                                                                    KSError* error) {
    if (point.invalid)
        return TRLocationCoordinateInvalid;
    double x = point.x;
    double y = point.y;
    if (core_ && core_->radiansPerUnit > 0) {
        x /= core_->radiansPerUnit;
        y /= core_->radiansPerUnit;
    }
    if (!transform(x, y, false, error))
        return TRLocationCoordinateInvalid;
    return TRLocationCoordinateMake(y, x);
}
