/*
 * Routes GDAL calls through addresses found at run time while callers keep GDAL's own names and
 * types. The function list yields one enumerator per name, TR_GDAL_CALLED casts the address for
 * that enumerator to the type GDAL's header declares, and the macros at the end put this
 * expression in place of each name. GDAL's headers must come before those macros, which would
 * otherwise rewrite the declarations. A new function needs both a list entry and a macro: without
 * the entry its enumerator is missing and calls do not compile, without the macro calls go to a
 * symbol the link lacks.
 */
#pragma once

// GDAL, opened at its first call instead of at exec (see
// platform/LibraryOnFirstUse.h): its formats' libraries are most of what the
// dynamic loader would do before the first window. Every source of ours that
// calls GDAL includes this header in place of GDAL's own; each function
// named below then goes through an address looked up once. A GDAL function
// not named here fails the link, never the run: the program is not linked
// against GDAL.

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_core.h>
#include <ogr_srs_api.h>

#include <cstddef>

// clang-format off
#define TR_GDAL_FUNCTIONS(X) \
    X(CPLErrorReset) \
    X(CPLFindFile) \
    X(CPLFormFilename) \
    X(CPLGetLastErrorMsg) \
    X(CPLGetPath) \
    X(CPLSetConfigOption) \
    X(CPLSetErrorHandler) \
    X(CSLDestroy) \
    X(GDALAllRegister) \
    X(GDALClose) \
    X(GDALCreate) \
    X(GDALDatasetCreateLayer) \
    X(GDALDatasetGetLayer) \
    X(GDALDatasetGetLayerByName) \
    X(GDALDatasetGetLayerCount) \
    X(GDALGetDescription) \
    X(GDALGetDriverByName) \
    X(GDALGetDriverShortName) \
    X(GDALIdentifyDriverEx) \
    X(GDALOpenEx) \
    X(GDALVectorTranslate) \
    X(GDALVectorTranslateOptionsFree) \
    X(GDALVectorTranslateOptionsNew) \
    X(OCTDestroyCoordinateTransformation) \
    X(OCTNewCoordinateTransformation) \
    X(OCTTransform) \
    X(OGR_FD_AddFieldDefn) \
    X(OGR_FD_Create) \
    X(OGR_FD_GetFieldCount) \
    X(OGR_FD_GetFieldDefn) \
    X(OGR_FD_GetFieldIndex) \
    X(OGR_FD_Reference) \
    X(OGR_FD_Release) \
    X(OGR_F_Create) \
    X(OGR_F_Destroy) \
    X(OGR_F_GetFID) \
    X(OGR_F_GetFieldAsDateTimeEx) \
    X(OGR_F_GetFieldAsDouble) \
    X(OGR_F_GetFieldAsDoubleList) \
    X(OGR_F_GetFieldAsInteger) \
    X(OGR_F_GetFieldAsInteger64) \
    X(OGR_F_GetFieldAsString) \
    X(OGR_F_GetFieldIndex) \
    X(OGR_F_GetGeometryRef) \
    X(OGR_F_GetStyleString) \
    X(OGR_F_IsFieldSetAndNotNull) \
    X(OGR_F_SetFID) \
    X(OGR_F_SetFieldDouble) \
    X(OGR_F_SetFieldDoubleList) \
    X(OGR_F_SetFieldInteger) \
    X(OGR_F_SetFieldInteger64) \
    X(OGR_F_SetFieldString) \
    X(OGR_F_SetFrom) \
    X(OGR_F_SetGeometryDirectly) \
    X(OGR_F_SetStyleString) \
    X(OGR_Fld_Create) \
    X(OGR_Fld_Destroy) \
    X(OGR_Fld_GetNameRef) \
    X(OGR_Fld_GetType) \
    X(OGR_Fld_SetType) \
    X(OGR_Fld_SetWidth) \
    X(OGR_GT_Flatten) \
    X(OGR_G_AddGeometryDirectly) \
    X(OGR_G_AddPoint) \
    X(OGR_G_AddPoint_2D) \
    X(OGR_G_CloseRings) \
    X(OGR_G_CreateGeometry) \
    X(OGR_G_DestroyGeometry) \
    X(OGR_G_GetGeometryCount) \
    X(OGR_G_GetGeometryRef) \
    X(OGR_G_GetGeometryType) \
    X(OGR_G_GetPointCount) \
    X(OGR_G_GetX) \
    X(OGR_G_GetY) \
    X(OGR_G_IsEmpty) \
    X(OGR_G_SetPoint) \
    X(OGR_G_SetPoint_2D) \
    X(OGR_G_Transform) \
    X(OGR_L_CreateFeature) \
    X(OGR_L_CreateField) \
    X(OGR_L_GetExtent) \
    X(OGR_L_GetFeatureCount) \
    X(OGR_L_GetGeomType) \
    X(OGR_L_GetLayerDefn) \
    X(OGR_L_GetName) \
    X(OGR_L_GetNextFeature) \
    X(OGR_L_GetSpatialRef) \
    X(OGR_L_ResetReading) \
    X(OGR_L_SetSpatialFilterRect) \
    X(OSRClone) \
    X(OSRDestroySpatialReference) \
    X(OSRExportToProj4) \
    X(OSRImportFromEPSG) \
    X(OSRImportFromProj4) \
    X(OSRIsSame) \
    X(OSRIsSameEx) \
    X(OSRNewSpatialReference) \
    X(OSRRelease) \
    X(OSRSetAxisMappingStrategy) \
    X(OSRSetPROJSearchPaths) \
    X(OSRSetWellKnownGeogCS) \
    X(VSIFCloseL) \
    X(VSIFOpenL) \
    X(VSIFReadL) \
    X(VSIFSeekL) \
    X(VSIFree) \
    X(VSIReadDirRecursive) \
    X(VSIStatL)
// clang-format on

enum TRGDALFunction : size_t {
// The paste takes the name as written, so a macro of the same name is not expanded into it.
#define TR_GDAL_FUNCTION_INDEX(name) TRGDALFunction_##name,
    // Numbering starts at 0 in list order, so TRGDALFunctionCount equals the number of entries.
    TR_GDAL_FUNCTIONS(TR_GDAL_FUNCTION_INDEX)
#undef TR_GDAL_FUNCTION_INDEX
    TRGDALFunctionCount
};

// The address of the function, GDAL opened on the first call.
void* TRGDALFunctionAddress(TRGDALFunction function);

// A name below stands for its function's address: in a call, or passed on.
#define TR_GDAL_CALLED(name) \
    (reinterpret_cast<decltype(&::name)>(TRGDALFunctionAddress(TRGDALFunction_##name)))
// clang-format off
#define CPLErrorReset TR_GDAL_CALLED(CPLErrorReset)
// A macro is not expanded again inside itself, so the name within decltype still means GDAL's
// declaration, and decltype needs no linked symbol. Callers must write the name without a leading
// "::", which would end up before a parenthesis.
#define CPLFindFile TR_GDAL_CALLED(CPLFindFile)
// The result lies in a buffer GDAL reuses, so callers copy it before further path calls.
#define CPLFormFilename TR_GDAL_CALLED(CPLFormFilename)
// The message is GDAL's own storage; copy it before another GDAL call can replace it.
#define CPLGetLastErrorMsg TR_GDAL_CALLED(CPLGetLastErrorMsg)
#define CPLGetPath TR_GDAL_CALLED(CPLGetPath)
#define CPLSetConfigOption TR_GDAL_CALLED(CPLSetConfigOption)
// Returns the previous handler, which a caller needs in order to put it back.
#define CPLSetErrorHandler TR_GDAL_CALLED(CPLSetErrorHandler)
// Frees a whole string list, such as the one VSIReadDirRecursive returns, and accepts null.
#define CSLDestroy TR_GDAL_CALLED(CSLDestroy)
// Has to run before files are opened or drivers looked up by name, as GDAL knows no drivers until
// then.
#define GDALAllRegister TR_GDAL_CALLED(GDALAllRegister)
// Ends the life of the dataset's layers as well: layer handles are borrowed from it and must not
// be used afterwards.
#define GDALClose TR_GDAL_CALLED(GDALClose)
#define GDALCreate TR_GDAL_CALLED(GDALCreate)
#define GDALDatasetCreateLayer TR_GDAL_CALLED(GDALDatasetCreateLayer)
#define GDALDatasetGetLayer TR_GDAL_CALLED(GDALDatasetGetLayer)
#define GDALDatasetGetLayerByName TR_GDAL_CALLED(GDALDatasetGetLayerByName)
#define GDALDatasetGetLayerCount TR_GDAL_CALLED(GDALDatasetGetLayerCount)
#define GDALGetDescription TR_GDAL_CALLED(GDALGetDescription)
#define GDALGetDriverByName TR_GDAL_CALLED(GDALGetDriverByName)
#define GDALGetDriverShortName TR_GDAL_CALLED(GDALGetDriverShortName)
#define GDALIdentifyDriverEx TR_GDAL_CALLED(GDALIdentifyDriverEx)
#define GDALOpenEx TR_GDAL_CALLED(GDALOpenEx)
#define GDALVectorTranslate TR_GDAL_CALLED(GDALVectorTranslate)
// Pairs with GDALVectorTranslateOptionsNew; the translation itself does not free its options.
#define GDALVectorTranslateOptionsFree TR_GDAL_CALLED(GDALVectorTranslateOptionsFree)
#define GDALVectorTranslateOptionsNew TR_GDAL_CALLED(GDALVectorTranslateOptionsNew)
#define OCTDestroyCoordinateTransformation TR_GDAL_CALLED(OCTDestroyCoordinateTransformation)
#define OCTNewCoordinateTransformation TR_GDAL_CALLED(OCTNewCoordinateTransformation)
// Overwrites the coordinate arrays it is given, so keep a copy where the originals are still
// needed.
#define OCTTransform TR_GDAL_CALLED(OCTTransform)
// Copies the field definition, so the caller still destroys its own with OGR_Fld_Destroy.
#define OGR_FD_AddFieldDefn TR_GDAL_CALLED(OGR_FD_AddFieldDefn)
#define OGR_FD_Create TR_GDAL_CALLED(OGR_FD_Create)
#define OGR_FD_GetFieldCount TR_GDAL_CALLED(OGR_FD_GetFieldCount)
#define OGR_FD_GetFieldDefn TR_GDAL_CALLED(OGR_FD_GetFieldDefn)
#define OGR_FD_GetFieldIndex TR_GDAL_CALLED(OGR_FD_GetFieldIndex)
#define OGR_FD_Reference TR_GDAL_CALLED(OGR_FD_Reference)
// Drops one reference and frees the definition when none is left, so it balances OGR_FD_Reference.
#define OGR_FD_Release TR_GDAL_CALLED(OGR_FD_Release)
#define OGR_F_Create TR_GDAL_CALLED(OGR_F_Create)
// Needed for each feature from OGR_L_GetNextFeature or OGR_F_Create; texts and geometry references
// taken from the feature end with it.
#define OGR_F_Destroy TR_GDAL_CALLED(OGR_F_Destroy)
#define OGR_F_GetFID TR_GDAL_CALLED(OGR_F_GetFID)
#define OGR_F_GetFieldAsDateTimeEx TR_GDAL_CALLED(OGR_F_GetFieldAsDateTimeEx)
#define OGR_F_GetFieldAsDouble TR_GDAL_CALLED(OGR_F_GetFieldAsDouble)
#define OGR_F_GetFieldAsDoubleList TR_GDAL_CALLED(OGR_F_GetFieldAsDoubleList)
#define OGR_F_GetFieldAsInteger TR_GDAL_CALLED(OGR_F_GetFieldAsInteger)
#define OGR_F_GetFieldAsInteger64 TR_GDAL_CALLED(OGR_F_GetFieldAsInteger64)
#define OGR_F_GetFieldAsString TR_GDAL_CALLED(OGR_F_GetFieldAsString)
// Answers -1 for a name the feature lacks, which must not be passed on as an index.
#define OGR_F_GetFieldIndex TR_GDAL_CALLED(OGR_F_GetFieldIndex)
#define OGR_F_GetGeometryRef TR_GDAL_CALLED(OGR_F_GetGeometryRef)
#define OGR_F_GetStyleString TR_GDAL_CALLED(OGR_F_GetStyleString)
// Tells a field with a value from an unset or null one, which the typed getters read as 0 or an
// empty text.
#define OGR_F_IsFieldSetAndNotNull TR_GDAL_CALLED(OGR_F_IsFieldSetAndNotNull)
#define OGR_F_SetFID TR_GDAL_CALLED(OGR_F_SetFID)
#define OGR_F_SetFieldDouble TR_GDAL_CALLED(OGR_F_SetFieldDouble)
#define OGR_F_SetFieldDoubleList TR_GDAL_CALLED(OGR_F_SetFieldDoubleList)
#define OGR_F_SetFieldInteger TR_GDAL_CALLED(OGR_F_SetFieldInteger)
#define OGR_F_SetFieldInteger64 TR_GDAL_CALLED(OGR_F_SetFieldInteger64)
#define OGR_F_SetFieldString TR_GDAL_CALLED(OGR_F_SetFieldString)
#define OGR_F_SetFrom TR_GDAL_CALLED(OGR_F_SetFrom)
// The feature takes ownership of the geometry, so the caller must not destroy it afterwards.
#define OGR_F_SetGeometryDirectly TR_GDAL_CALLED(OGR_F_SetGeometryDirectly)
#define OGR_F_SetStyleString TR_GDAL_CALLED(OGR_F_SetStyleString)
#define OGR_Fld_Create TR_GDAL_CALLED(OGR_Fld_Create)
#define OGR_Fld_Destroy TR_GDAL_CALLED(OGR_Fld_Destroy)
#define OGR_Fld_GetNameRef TR_GDAL_CALLED(OGR_Fld_GetNameRef)
#define OGR_Fld_GetType TR_GDAL_CALLED(OGR_Fld_GetType)
#define OGR_Fld_SetType TR_GDAL_CALLED(OGR_Fld_SetType)
#define OGR_Fld_SetWidth TR_GDAL_CALLED(OGR_Fld_SetWidth)
// Drops the Z and M marks from a geometry type, so that a 3D point compares equal to wkbPoint.
#define OGR_GT_Flatten TR_GDAL_CALLED(OGR_GT_Flatten)
// The parent geometry takes over the part added, unlike a call that clones it.
#define OGR_G_AddGeometryDirectly TR_GDAL_CALLED(OGR_G_AddGeometryDirectly)
#define OGR_G_AddPoint TR_GDAL_CALLED(OGR_G_AddPoint)
// Adds no height, whereas OGR_G_AddPoint makes the geometry three-dimensional.
#define OGR_G_AddPoint_2D TR_GDAL_CALLED(OGR_G_AddPoint_2D)
#define OGR_G_CloseRings TR_GDAL_CALLED(OGR_G_CloseRings)
#define OGR_G_CreateGeometry TR_GDAL_CALLED(OGR_G_CreateGeometry)
#define OGR_G_DestroyGeometry TR_GDAL_CALLED(OGR_G_DestroyGeometry)
#define OGR_G_GetGeometryCount TR_GDAL_CALLED(OGR_G_GetGeometryCount)
// The part still belongs to its parent: it is not destroyed by the caller and does not outlive the
// parent.
#define OGR_G_GetGeometryRef TR_GDAL_CALLED(OGR_G_GetGeometryRef)
#define OGR_G_GetGeometryType TR_GDAL_CALLED(OGR_G_GetGeometryType)
#define OGR_G_GetPointCount TR_GDAL_CALLED(OGR_G_GetPointCount)
#define OGR_G_GetX TR_GDAL_CALLED(OGR_G_GetX)
#define OGR_G_GetY TR_GDAL_CALLED(OGR_G_GetY)
#define OGR_G_IsEmpty TR_GDAL_CALLED(OGR_G_IsEmpty)
#define OGR_G_SetPoint TR_GDAL_CALLED(OGR_G_SetPoint)
#define OGR_G_SetPoint_2D TR_GDAL_CALLED(OGR_G_SetPoint_2D)
// Changes the geometry itself, so a borrowed geometry is altered inside its feature too.
#define OGR_G_Transform TR_GDAL_CALLED(OGR_G_Transform)
#define OGR_L_CreateFeature TR_GDAL_CALLED(OGR_L_CreateFeature)
#define OGR_L_CreateField TR_GDAL_CALLED(OGR_L_CreateField)
#define OGR_L_GetExtent TR_GDAL_CALLED(OGR_L_GetExtent)
// Can be -1 when the count is not forced and the driver would have to scan for it.
#define OGR_L_GetFeatureCount TR_GDAL_CALLED(OGR_L_GetFeatureCount)
#define OGR_L_GetGeomType TR_GDAL_CALLED(OGR_L_GetGeomType)
#define OGR_L_GetLayerDefn TR_GDAL_CALLED(OGR_L_GetLayerDefn)
#define OGR_L_GetName TR_GDAL_CALLED(OGR_L_GetName)
// Advances the layer's one reading position, which everyone holding the layer shares; null marks
// the end.
#define OGR_L_GetNextFeature TR_GDAL_CALLED(OGR_L_GetNextFeature)
// Borrowed from the layer; take an OSRClone to keep or change it.
#define OGR_L_GetSpatialRef TR_GDAL_CALLED(OGR_L_GetSpatialRef)
#define OGR_L_ResetReading TR_GDAL_CALLED(OGR_L_ResetReading)
// Limits later reads to features meeting the rectangle and stays in force until it is replaced or
// cleared.
#define OGR_L_SetSpatialFilterRect TR_GDAL_CALLED(OGR_L_SetSpatialFilterRect)
#define OSRClone TR_GDAL_CALLED(OSRClone)
#define OSRDestroySpatialReference TR_GDAL_CALLED(OSRDestroySpatialReference)
// Allocates the text it hands back, which the caller frees with CPLFree.
#define OSRExportToProj4 TR_GDAL_CALLED(OSRExportToProj4)
#define OSRImportFromEPSG TR_GDAL_CALLED(OSRImportFromEPSG)
#define OSRImportFromProj4 TR_GDAL_CALLED(OSRImportFromProj4)
#define OSRIsSame TR_GDAL_CALLED(OSRIsSame)
#define OSRIsSameEx TR_GDAL_CALLED(OSRIsSameEx)
#define OSRNewSpatialReference TR_GDAL_CALLED(OSRNewSpatialReference)
// Gives up one reference, while OSRDestroySpatialReference deletes the object whatever its count.
#define OSRRelease TR_GDAL_CALLED(OSRRelease)
// From GDAL 3 on, EPSG:4326 puts latitude first unless the traditional GIS order is set here, so x
// and y would trade places for code that expects longitude first.
#define OSRSetAxisMappingStrategy TR_GDAL_CALLED(OSRSetAxisMappingStrategy)
#define OSRSetPROJSearchPaths TR_GDAL_CALLED(OSRSetPROJSearchPaths)
#define OSRSetWellKnownGeogCS TR_GDAL_CALLED(OSRSetWellKnownGeogCS)
#define VSIFCloseL TR_GDAL_CALLED(VSIFCloseL)
#define VSIFOpenL TR_GDAL_CALLED(VSIFOpenL)
// Returns the number of items read, which is a byte count only with an item size of 1.
#define VSIFReadL TR_GDAL_CALLED(VSIFReadL)
#define VSIFSeekL TR_GDAL_CALLED(VSIFSeekL)
// CPLFree is GDAL's macro for this name, so it comes through here as well.
#define VSIFree TR_GDAL_CALLED(VSIFree)
#define VSIReadDirRecursive TR_GDAL_CALLED(VSIReadDirRecursive)
// Returns 0 on success; the stat buffer means nothing otherwise.
#define VSIStatL TR_GDAL_CALLED(VSIStatL)
// clang-format on
