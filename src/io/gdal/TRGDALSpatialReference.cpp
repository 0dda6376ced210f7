/*
 * Wraps GDAL's spatial reference and coordinate transformation handles in owning objects. The
 * factories create or clone a handle, return null when GDAL refuses it, and otherwise pass it to
 * the constructor, which sets the axis order before the object can be used. A transformation runs
 * from such a reference to a fresh WGS-84 one, so both ends agree that x is the longitude or
 * easting.
 */
#include "io/gdal/TRGDALSpatialReference.h"

#include "foundation/text/KSTextScanner.h"
#include "geometry/projection/TRUserProjection.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALLibrary.h"

namespace {

constexpr const char* gdalSRSInitPrefix = "+init=epsg:";

// GDAL 3 otherwise follows the authority's axis order, in which EPSG:4326 puts latitude first, and
// x and y would come out swapped.
OGRSpatialReferenceH gdalSRSTraditional(OGRSpatialReferenceH srs) {
    if (srs)
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// The code of an "+init=epsg:n" text with nothing after it; 0 otherwise.
int gdalSRSEPSGCodeOfInitText(const std::string& text) {
    if (text.rfind(gdalSRSInitPrefix, 0) != 0)
        return 0;
    // For "+init=epsg:4326" the scanner sees "4326" and the code is 4326. For "+init=epsg:4326
    // +over" text is left after the number, so the answer is 0 and fromCRSText imports the whole
    // text as PROJ.4.
    KSTextScanner scanner(text.substr(std::char_traits<char>::length(gdalSRSInitPrefix)));
    int32_t code = 0;
    if (scanner.scanInt(&code) && scanner.isAtEnd() && code > 0)
        return code;
    return 0;
}

} // namespace

TRGDALSpatialReference::TRGDALSpatialReference(void* handle) : handle_(handle) {
    gdalSRSTraditional(static_cast<OGRSpatialReferenceH>(handle_));
}

TRGDALSpatialReference::~TRGDALSpatialReference() {
    if (handle_)
        OSRRelease(static_cast<OGRSpatialReferenceH>(handle_));
}

std::shared_ptr<TRGDALSpatialReference> TRGDALSpatialReference::cloneOfHandle(void* handle) {
    if (!handle)
        return nullptr;
    // The clone has its own lifetime and axis setting, so the constructor's change does not reach
    // the reference GDAL owns.
    OGRSpatialReferenceH copy = OSRClone(static_cast<OGRSpatialReferenceH>(handle));
    return copy ? std::make_shared<TRGDALSpatialReference>(copy) : nullptr;
}

std::shared_ptr<TRGDALSpatialReference> TRGDALSpatialReference::fromCRSText(const std::string& text) {
    TRGDALEnvironmentSetup();
    std::optional<std::string> proj4 = TRProj4StringFromEPSGString(text);
    if (!proj4 || proj4->empty())
        return nullptr;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (!srs)
        return nullptr;
    OGRErr result = OGRERR_FAILURE;
    if (int code = gdalSRSEPSGCodeOfInitText(*proj4))
        result = OSRImportFromEPSG(srs, code);
    else
        result = OSRImportFromProj4(srs, proj4->c_str());
    // No wrapper owns the handle yet, so a failed import has to release it here.
    if (result != OGRERR_NONE) {
        OSRRelease(srs);
        return nullptr;
    }
    return std::make_shared<TRGDALSpatialReference>(srs);
}

std::shared_ptr<TRGDALSpatialReference> TRGDALSpatialReference::wgs84() {
    TRGDALEnvironmentSetup();
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    if (!srs)
        return nullptr;
    if (OSRSetWellKnownGeogCS(srs, "WGS84") != OGRERR_NONE) {
        OSRRelease(srs);
        return nullptr;
    }
    return std::make_shared<TRGDALSpatialReference>(srs);
}

std::optional<std::string> TRGDALSpatialReference::proj4Text() const {
    // GDAL allocates this text, so both paths return it through CPLFree, which accepts null.
    char* text = nullptr;
    if (OSRExportToProj4(static_cast<OGRSpatialReferenceH>(handle_), &text) != OGRERR_NONE ||
        !text) {
        CPLFree(text);
        return std::nullopt;
    }
    std::string out(text);
    CPLFree(text);
    // Trailing spaces have to go because isSameAsWGS84 compares this text exactly.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool TRGDALSpatialReference::isSameAsWGS84() const {
    auto reference = wgs84();
    if (!reference)
        return false;
    const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    if (OSRIsSameEx(static_cast<OGRSpatialReferenceH>(handle_),
                    static_cast<OGRSpatialReferenceH>(reference->handle()), options) != 0)
        return true;
    // A second chance for references GDAL reports as different although they export the same
    // PROJ.4 text. A failed export gives nullopt, which never equals the literal.
    return proj4Text() == std::optional<std::string>("+proj=longlat +datum=WGS84 +no_defs");
}

std::unique_ptr<TRGDALTransformation>
TRGDALTransformation::toWGS84From(const TRGDALSpatialReference& source) {
    auto target = TRGDALSpatialReference::wgs84();
    if (!target)
        return nullptr;
    // GDAL copies both references, so the local target may go away when this returns.
    OGRCoordinateTransformationH transformation = OCTNewCoordinateTransformation(
        static_cast<OGRSpatialReferenceH>(source.handle()),
        static_cast<OGRSpatialReferenceH>(target->handle()));
    if (!transformation)
        return nullptr;
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<TRGDALTransformation>(new TRGDALTransformation(transformation));
}

TRGDALTransformation::~TRGDALTransformation() {
    if (handle_)
        OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(handle_));
}

bool TRGDALTransformation::transformGeometry(void* geometry) const {
    return OGR_G_Transform(static_cast<OGRGeometryH>(geometry),
                           static_cast<OGRCoordinateTransformationH>(handle_)) == OGRERR_NONE;
}
