// Writing items into a GIS file through an OGR driver: one OGR layer per
// export layer option, one feature per item, in the asked CRS.
//
// The dataset is written into a work folder beside the target and moved
// into place only when every feature was taken: a refused feature or a quit
// leaves nothing of the export at the target (a half-written file would look
// like a complete one to the user's desktop GIS).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/zip/KSZipArchive.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/projection/TRUserProjection.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRExportReadGroups.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALDAOExportFields.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALExportFiles.h"
#include "io/gdal/TRGDALLibrary.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Serves twice: as the target when the options name no CRS, and as the source of every
// transformation, because item coordinates are taken as WGS84 longitude and latitude.
constexpr const char* kGDALExportWGS84 = "+proj=longlat +datum=WGS84 +no_defs";

// Flushes a file, or a folder and everything under it, to disk. It works from the inside out:
// entries are synced before the directory that lists them, and the first failure stops the walk.
// An export may be one file or a folder of files, so callers need not know which they hold.
bool gdalExportSyncTree(const std::string& path) {
    std::error_code code;
    if (std::filesystem::is_regular_file(path, code))
        return KSFileSyncFileAtPath(path, nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(path, code))
        if (!gdalExportSyncTree(entry.path().string()))
            return false;
    return KSFileSyncDirectoryAtPath(path, nullptr);
}

// Moves the finished file or folder over the target.
bool gdalExportMoveIntoPlace(const std::string& written, const std::string& target,
                             KSError* error) {
    // The contents have to reach the disk before the move. Otherwise a power cut soon after could
    // leave the target's name pointing at data that was never written.
    if (!gdalExportSyncTree(written))
        return false;
    // The shared move sets an old folder aside until the new one is in
    // place, so a kill never leaves the target without either.
    KSError moveError;
    if (!KSFileMoveItem(written, target, &moveError)) {
        KSLogError("Can not move the export into place at %@: %@", target, moveError.description());
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorExportCannotCreateFile,
                                                 "GDAL_Error_MSG_Export_CannotCreateFile"));
        return false;
    }
    // A rename is an entry in the parent directory, so that directory needs its own sync before
    // the move itself is sure to survive a crash.
    return KSFileSyncParentDirectoryOfPath(target, nullptr);
}

// Gives the geometry type that decides which system fields a layer gets and in what shape. A GIS
// layer states its geometry directly, while a feature class is judged by its preferred type. No
// other kind of item is expected as a layer item, so a new kind needs a branch here.
TRGDALLayerGeometryType gdalExportLayerGeometryType(const TRItem* layerItem) {
    if (const auto* layer = dynamic_cast<const TRUserGISLayer*>(layerItem))
        return TRGDALLayer::layerGeometryTypeOfGISLayerGeometryType(layer->geoType());
    if (const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(layerItem))
        return TRGDALLayer::layerGeometryTypeOfFeatureClassPreferType(featureClass->preferType());
    KSExpect(false);
    return TRGDALLayerGeometryTypeUnknown;
}

// The option's relations, each replaced by the item's own relation of the
// same property, then the item's other relations.
std::vector<std::shared_ptr<TRPropertyRelationItem>>
gdalExportRelationsOfItem(const TRUserItemExportLayerOption& option, TRUserDataDAO& dao,
                          uint64_t itemID) {
    // A read that yields nothing is treated like an item without relations, so the option's
    // relations then go through unchanged.
    auto own = dao.customPropertyRelationsForItemOfIDOnlyPrivate(itemID, false)
                   .value_or(TRUserDataDAO::RelationList{});
    std::vector<std::shared_ptr<TRPropertyRelationItem>> relations;
    // Marks which own relations have been placed. Each one can stand in for at most one of the
    // option's relations, and only the unmarked ones are appended at the end.
    std::vector<bool> used(own.size(), false);
    for (const auto& relation : option.propertyRelations()) {
        // Without a match the option's relation stays, value included. With option relations A and
        // B and own relations B' and C', the result is A, B', C'. A null entry in the option is
        // kept as null, which the readers of the list have to skip.
        auto chosen = relation;
        for (size_t i = 0; i < own.size(); ++i)
            if (!used[i] && own[i] && own[i]->property() && relation && relation->property() &&
                own[i]->property()->propertyID() == relation->property()->propertyID()) {
                chosen = own[i];
                used[i] = true;
                break;
            }
        relations.push_back(chosen);
    }
    for (size_t i = 0; i < own.size(); ++i)
        if (!used[i])
            relations.push_back(own[i]);
    return relations;
}

// The name a layer is created under. Where the driver writes a file per
// layer the name becomes a file name, so a title holding a folder separator
// (a layer named in an imported file, say) must not lead out of the dataset.
std::string gdalExportLayerName(const TRGDALFormat& traits, const TRItem& layerItem) {
    std::string name = layerItem.title().value_or("");
    // Only formats with a file per layer are changed: "Roads/North" becomes "Roads_North". In a
    // single-file format the title is stored inside the file and keeps its separators.
    if (!traits.singleFile())
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
    return name;
}

// Keeps the order of the relations and drops null ones and those without a property. Repeated
// properties stay in, since the functions that add fields skip a property they have already
// indexed.
std::vector<std::shared_ptr<TRPropertyItem>>
gdalExportPropertiesOf(const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations) {
    std::vector<std::shared_ptr<TRPropertyItem>> properties;
    for (const auto& relation : relations)
        if (relation && relation->property())
            properties.push_back(relation->property());
    return properties;
}

} // namespace

// Fills the caller's reference system with the export CRS and makes the transformation leading to
// it from WGS84. A null transformation together with a true result means the two systems are the
// same and coordinates need no conversion, so callers must judge success by the return value and
// not by the pointer.
bool TRGDALDAO::targetSRSRefFromOptionsCoordinateTransformationTo(
    void* srs, const platform::Dictionary& options, void** transformation, KSError* error) {
    *transformation = nullptr;
    std::string crs = KSDictionary::exportCRS(options);
    // An EPSG string is translated to its PROJ.4 text. Text that has no such translation is passed
    // on as it is, so a PROJ.4 definition can be given directly as the CRS.
    std::string text =
        crs.empty() ? kGDALExportWGS84 : TRProj4StringFromEPSGString(crs).value_or(crs);
    auto* target = static_cast<OGRSpatialReferenceH>(srs);
    // Clears errors left by earlier GDAL calls, so that a message read later belongs to this
    // import.
    CPLErrorReset();
    if (OSRImportFromProj4(target, text.c_str()) != OGRERR_NONE) {
        KSLogError("Can not init projection from string %@", text);
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorExportInvalidCRS,
                                                 "GDAL_Error_MSG_Export_InvalidCRS"));
        return false;
    }
    // x stays the longitude whatever axis order the CRS's authority declares.
    OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromProj4(wgs84, kGDALExportWGS84);
    // Both ends need the same axis order. With only the target set to x as longitude, a
    // transformation could swap the coordinates.
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    bool ok = true;
    if (!OSRIsSame(wgs84, target)) {
        *transformation = OCTNewCoordinateTransformation(wgs84, target);
        if (!*transformation) {
            KSLogError("Can not transform coordinates");
            KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorTransform,
                                                     "GDAL_Error_MSG_Export_Transform"));
            ok = false;
        }
    }
    // The transformation keeps its own copies of both systems, so the temporary source can go on
    // success and on failure alike.
    OSRDestroySpatialReference(wgs84);
    return ok;
}

// Runs the export in fixed stages: complete the options, prepare the CRS, create the dataset in a
// work folder, plan the layers, write layer by layer and item by item, close the dataset, then
// pack it if asked and move it to the target. Each early return comes before the move, which is
// how the target stays untouched by a failed or stopped export. False is also returned for an
// empty list of root items and for a quit, so it doesn't by itself mean an error was set.
bool TRGDALDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    if (rootItems.empty())
        return false;
    initialize();
    // Without a table of system fields (an export that never showed the
    // option screen) the settings' choice is copied in once, as the screen
    // does, rather than read from the settings for every feature.
    platform::Dictionary withFields = options ? *options : platform::Dictionary();
    // Works on a copy, so the caller's dictionary doesn't change. An entry that exists but isn't a
    // dictionary is replaced as well, because the per-field setters below need a dictionary to
    // write into.
    if (!withFields.count(TRExportOptionAttributeInfosOfSystemFields) ||
        !withFields.at(TRExportOptionAttributeInfosOfSystemFields).isDictionary()) {
        withFields[TRExportOptionAttributeInfosOfSystemFields] = platform::Dictionary();
        for (const auto& [field, info] :
             TRSettingsDAO::sharedDAO().attributeMappingInfosOfSystemFields()) {
            KSDictionary::setAttributeNameForSystemField(withFields, info.second, uint8_t(field));
            KSDictionary::setAttributeNeedExportForSystemField(withFields, info.first,
                                                               uint8_t(field));
        }
    }
    const platform::Dictionary& opts = withFields;
    const TRGDALFormat& traits = format();
    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao || !traits.driverName())
        return false;

    TRGDALExportHandles handles;
    if (!handles.prepareTargetWithOptions(opts, error))
        return false;

    TRGDALExportWorkFolder work(path);
    if (!work.create())
        return false;
    // Packing applies only to formats that write several files. A single-file format ignores the
    // option, and its file is moved as it is.
    bool archive = !traits.singleFile() && KSDictionary::exportMakeArchive(opts);
    // A single file gets the target's own file name from the start, so a driver that looks at the
    // name or extension sees the final one. Several files go into a subfolder, which keeps them
    // apart from the zip written beside them later.
    std::string datasetPath = platform::paths::join(
        work.path(), traits.singleFile() ? std::filesystem::path(path).filename().string()
                                         : std::string("layers"));
    if (archive && !KSFileCreateDirectoryAtPath(datasetPath, nullptr))
        return false;

    GDALDriverH driver = GDALGetDriverByName(traits.driverName()->c_str());
    TRGDALOptionList creationOptions(traits.datasetCreationOptionsWithOptions(opts));
    // Zero width, height and bands with an unknown pixel type is GDAL's way of asking for a
    // dataset that holds vector layers only. A driver that isn't registered gives a null dataset
    // and so ends in the same error as a failed creation.
    handles.dataset = driver ? GDALCreate(driver, datasetPath.c_str(), 0, 0, 0, GDT_Unknown,
                                          creationOptions.papszOptions())
                             : nullptr;
    if (!handles.dataset) {
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorExportCannotCreateFile,
                                                 "GDAL_Error_MSG_Export_CannotCreateFile"));
        return false;
    }

    bool withProperties = KSDictionary::exportWithCustomProperties(opts);
    // The store's reads in groups, not one file lock per statement, the
    // layer plan's among them: never beside another thread's write on the
    // same connection.
    TRExportReadGroups readGroups(*dao);
    readGroups.step();
    auto layerOptions = KSDictionary::exportLayerOptions(opts);
    if (!layerOptions) {
        // No plan from the option screen: the store's plan, every layer on.
        layerOptions =
            dao->gdalLayerOptionsFromRootItemsForExportTypeExportTextOverlayExportWithCustomProperties(
                rootItems, static_cast<int32_t>(traits.exportType()),
                KSDictionary::exportTextOverlay(opts), withProperties);
    }
    // Counts items only in layers that will be exported, so that progress can reach its end:
    // enabled layers of 3 and 5 items beside a disabled one of 10 give a total of 8.
    uint64_t total = 0;
    for (const auto& option : *layerOptions)
        if (option && option->needExport())
            total += option->subitemIDs().size();
    auto counter =
        progress
            ? KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(total, 2, progress)
            : nullptr;

    TRGDALOptionList layerCreationOptions(traits.layerCreationOptionsWithOptions(opts));
    bool arbitrary = traits.supportArbitraryFieldCreation();
    // There are two ways to hold fields. Normally they are created once on the layer before its
    // first feature. Where the format lets each feature carry its own definition, nothing is added
    // to the layer and the fields are built anew for every item below.
    bool ownDefn = arbitrary && traits.featureHasItsOwnDefn();
    // Maps each system field and property to its column in the current layer or feature
    // definition. The functions that add fields fill it and setFieldsForFeature reads it, so it
    // must be cleared whenever the definition changes.
    TRGDALExportFieldIndexes indexes;
    OGRLayerH singleLayer = nullptr;
    // The format holds a single layer, so the items of every option end up in it. It is created
    // before the loop and has no layer item to take a geometry from, hence the 0 passed for the
    // system fields.
    if (traits.onlyOneLayer()) {
        singleLayer = GDALDatasetCreateLayer(
            handles.dataset, traits.nameOfOnlyOneLayer().value_or("").c_str(), handles.srs,
            wkbUnknown, layerCreationOptions.papszOptions());
        if (!singleLayer)
            return false;
        if (arbitrary && !ownDefn &&
            !TRGDALExportFields::addSystemFieldsToLayer(traits, opts, singleLayer, 0, indexes))
            return false;
    }

    for (const auto& option : *layerOptions) {
        if (!option || !option->needExport() || !option->layerItem())
            continue;
        OGRLayerH layer = singleLayer;
        if (!layer) {
            // The geometry type only shapes the system fields. The OGR layer is always created
            // with wkbUnknown, which lets it take features of differing geometry.
            TRGDALLayerGeometryType geometry =
                gdalExportLayerGeometryType(option->layerItem().get());
            // Column numbers of the previous layer mean nothing in this one. A leftover entry
            // would also make addCustomPropertiesToLayer skip a property as already added.
            indexes.clear();
            layer = GDALDatasetCreateLayer(
                handles.dataset, gdalExportLayerName(traits, *option->layerItem()).c_str(),
                handles.srs, wkbUnknown, layerCreationOptions.papszOptions());
            if (!layer) {
                KSLogError("The driver refused the layer %@: %@",
                           option->layerItem()->title().value_or(""), CPLGetLastErrorMsg());
                KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorExportCannotCreateFile,
                                                         "GDAL_Error_MSG_Export_CannotCreateFile"));
                return false;
            }
            // System fields come first, because a custom property with the same name as an
            // existing column shares that column instead of creating another.
            if (arbitrary && !ownDefn &&
                (!TRGDALExportFields::addSystemFieldsToLayer(traits, opts, layer, geometry,
                                                             indexes) ||
                 (withProperties && !option->propertyRelations().empty() &&
                  !TRGDALExportFields::addCustomPropertiesToLayer(
                      traits, gdalExportPropertiesOf(option->propertyRelations()), layer,
                      indexes)))) {
                KSLogError("The driver refused a field of layer %@: %@",
                           option->layerItem()->title().value_or(""), CPLGetLastErrorMsg());
                return false;
            }
        }
        for (uint64_t itemID : option->subitemIDs()) {
            readGroups.step();
            auto item = dao->itemOfIDWithDetail(itemID, true, nullptr);
            // An item that can't be read from the store is passed over and doesn't fail the
            // export.
            if (!item)
                continue;
            std::vector<std::shared_ptr<TRPropertyRelationItem>> relations;
            if (arbitrary && withProperties)
                relations = gdalExportRelationsOfItem(*option, *dao, itemID);
            OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
            OGRFeatureDefnH ownDefinition = nullptr;
            if (ownDefn) {
                indexes.clear();
                ownDefinition = OGR_FD_Create("");
                // A new definition starts with a reference count of zero. This reference keeps it
                // alive until the release below, which has to come after the feature using it is
                // destroyed.
                OGR_FD_Reference(ownDefinition);
                TRGDALExportFields::addSystemFieldsToFeatureDefn(
                    traits, opts, ownDefinition, TRItemTypeOfClass(item->itemClass()), indexes);
                if (withProperties)
                    TRGDALExportFields::addCustomPropertiesToFeatureDefn(
                        traits, gdalExportPropertiesOf(relations), ownDefinition, indexes);
                defn = ownDefinition;
            }
            auto* feature = static_cast<OGRFeatureH>(
                createFeatureFromItemWithFeatureDefnCoordinateTransformation(
                    *item, defn, handles.transformation));
            // No feature for an item is not a refusal: the item is left out and still counted in
            // the progress. Only the driver turning down a finished feature ends the export.
            bool refused = false;
            if (feature) {
                TRGDALExportFields::setFieldsForFeature(traits, feature, *item, *dao, opts, indexes,
                                                        relations);
                refused = OGR_L_CreateFeature(layer, feature) != OGRERR_NONE;
                // The layer writes from the feature without taking it over, so it is destroyed
                // here whether or not it was accepted.
                OGR_F_Destroy(feature);
            }
            if (ownDefinition)
                OGR_FD_Release(ownDefinition);
            if (refused) {
                KSLogError("The driver refused the feature of item %llu: %@",
                           (unsigned long long)itemID, CPLGetLastErrorMsg());
                return false;
            }
            // Checked after each item, so a stop request takes effect within one item. The early
            // return leaves before anything reaches the target.
            if (quit && *quit)
                return false;
            if (counter)
                counter->increase();
        }
    }

    // The last read of the store is done. Ending the group here keeps it from staying open through
    // the closing, zipping and moving of files.
    readGroups.end();
    // Drivers may hold back data until the dataset is closed, so the files are complete only after
    // this call. Syncing, zipping or moving must not come earlier. The handle is cleared next, so
    // the closed dataset isn't used again.
    GDALClose(handles.dataset);
    handles.dataset = nullptr;
    if (quit && *quit)
        return false;
    if (!archive)
        return gdalExportMoveIntoPlace(datasetPath, path, error);
    std::string zipPath = platform::paths::join(work.path(), "archive.zip");
    // The quit flag is handed on so that packing a large export can be stopped too. The zip is
    // built in the work folder and reaches the target only when complete.
    if (!KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
            datasetPath, zipPath, "", false, -1, nullptr, quit, error))
        return false;
    return gdalExportMoveIntoPlace(zipPath, path, error);
}
