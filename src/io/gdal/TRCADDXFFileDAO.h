#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/gdal/TRCADDXFTexts.h"
#include "io/gdal/TRGDALDAO.h"
#include "platform/graphics/GraphicsTypes.h"

// The traits of AutoCAD DXF: every entity of a drawing lies in the one OGR
// layer "entities", its drawing layer only a text field of it.
class TRCADDXFFormat : public TRGDALFormat {
public:
    const char* className() const override { return "TRCADDXFFileDAO"; }
    bool layerSupportMultiGeometryTypes() const override { return true; }
    std::optional<std::string> driverName() const override { return "DXF"; }
    int64_t stringFieldMaxLength() const override { return 1000; }
    // The export front and the layer plan write DXF as type 12.
    uint64_t exportType() const override { return 12; }
    bool layerCanHaveCRS() const override { return false; }
    bool singleFile() const override { return true; }
    bool onlyOneLayer() const override { return true; }
    std::optional<std::string> nameOfOnlyOneLayer() const override { return "entities"; }
    bool featureHasItsOwnDefn() const override { return false; }
    bool supportArbitraryFieldCreation() const override { return true; }
    bool usingUTF8EncodingForLayerName() const override { return true; }
    bool usingUTF8EncodingForField() const override { return true; }
    // "ESCAPE_XDATA_UNICODE" after the import option.
    TRGDALOptionsRef openOptionsWithOptions(const platform::Dictionary& options) const override;
    // "HEADER" and "TRAILER" = the reference drawing when one is given, then
    // "ESCAPE_XDATA_UNICODE" after the export option.
    TRGDALOptionsRef
    datasetCreationOptionsWithOptions(const platform::Dictionary& options) const override;
    TRGDALOptionsRef
    layerCreationOptionsWithOptions(const platform::Dictionary& options) const override;
    // "BlockScale" is a number (13) when it is a list of reals.
    TRPropertyValueType
    propertyValueTypeOfFieldTypeWithFieldName(int fieldType,
                                              const std::string& fieldName) const override;
    static const TRCADDXFFormat& shared();
};

// The reader and writer of AutoCAD DXF drawings: lists, imports and exports
// by the entities' drawing layer; styles travel as OGR style strings, custom
// properties as extended data under an application name, placemarks as
// block inserts.
class TRCADDXFFileDAO : public TRGDALFormatDAO<TRCADDXFFormat> {
public:
    explicit TRCADDXFFileDAO(std::string filePath);
    static std::shared_ptr<TRCADDXFFileDAO> initWithFilePath(const std::string& path) {
        return std::make_shared<TRCADDXFFileDAO>(path);
    }

    static std::string customPropertyDefaultAppName() {
        return kTRCADDXFCustomPropertyDefaultAppName;
    }
    static const std::vector<std::string>& customPropertyBuiltInFormats() {
        return TRCADDXFCustomPropertyBuiltInFormats();
    }

    // The bounding size of the text in the program's system font of that
    // size, word-wrapped, left-aligned, without width or height limit.
    static platform::Size sizeOfTextWithFontSize(const std::string& text, double fontSize);
    // The height of "A".
    static double singleLineTextHeightWithFontSize(double fontSize);
    // Height of one line at font size 15, measured when made.
    double singleLineTextHeight() const { return m_singleLineTextHeight; }

    // One entry per drawing-layer name and geometry type, in order of first
    // appearance, with the property names found in extended data and the
    // block fields of point layers.
    std::optional<std::vector<std::shared_ptr<TRGDALLayer>>>
    layersFromDatasetWithOptions(const TRGDALDatasetRef& dataset,
                                 const platform::Dictionary& options) const override;

    bool importDatasetToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        const TRGDALDatasetRef& dataset, uint64_t categoryID, const platform::Dictionary& options,
        bool inTransaction, const KSProgressBlock& onProgress, platform::Dictionary* results,
        const KSQuitFlag* quit, KSError* error) override;

    // Written beside the target and moved into place only when complete: a
    // refused feature or a quit leaves nothing at the target and answers NO.
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;

    // The geometry type an entity lists under: texts are points whose
    // subclass markers (joined by ":") hold "AcDbText" or "AcDbMText".
    static TRGDALLayerGeometryType layerGeometryTypeOfEntity(void* feature);

private:
    double m_singleLineTextHeight = 0;
};
