#pragma once

#include <memory>
#include <optional>
#include <string>

// A GDAL spatial reference in the traditional GIS axis order (x is the
// longitude or easting), whatever order its definition prescribes.
class TRGDALSpatialReference {
public:
    // Takes ownership of the handle (an OGRSpatialReferenceH).
    explicit TRGDALSpatialReference(void* handle);
    ~TRGDALSpatialReference();
    TRGDALSpatialReference(const TRGDALSpatialReference&) = delete;
    TRGDALSpatialReference& operator=(const TRGDALSpatialReference&) = delete;

    // A copy of a reference GDAL owns (a layer's); nil for null.
    static std::shared_ptr<TRGDALSpatialReference> cloneOfHandle(void* handle);
    // The reference of a CRS text: an EPSG text ("EPSG:n" or a bare n, which
    // keep the "+init=epsg:n" form for display) is built from the code, any
    // other text as a PROJ.4 definition. Nil when GDAL accepts neither.
    static std::shared_ptr<TRGDALSpatialReference> fromCRSText(const std::string& text);
    static std::shared_ptr<TRGDALSpatialReference> wgs84();

    void* handle() const { return handle_; }
    // The PROJ.4 text (nil when it has none). GDAL 3 may leave a datum
    // shift out of it: a layer's own reference is the one to transform with.
    std::optional<std::string> proj4Text() const;
    // The same system as WGS-84 longitude and latitude; axis order aside.
    bool isSameAsWGS84() const;

private:
    void* handle_ = nullptr;
};

// A transformation from one reference to WGS-84, applied to OGR
// geometries in place.
class TRGDALTransformation {
public:
    // Nil when GDAL finds no transformation.
    static std::unique_ptr<TRGDALTransformation> toWGS84From(const TRGDALSpatialReference& source);
    ~TRGDALTransformation();
    TRGDALTransformation(const TRGDALTransformation&) = delete;
    TRGDALTransformation& operator=(const TRGDALTransformation&) = delete;

    // An OGRGeometryH; answers whether every point transformed.
    bool transformGeometry(void* geometry) const;

private:
    explicit TRGDALTransformation(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};
