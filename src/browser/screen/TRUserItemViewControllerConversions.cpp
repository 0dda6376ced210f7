#include "browser/screen/TRUserItemViewController.h"

#include "map/gis/TRMapGISLayer.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"

void TRUserItemViewController::performConvertGISLayerToCategory(
    const std::shared_ptr<TRUserGISLayer>& layer) {
    (void)layer;
}

void TRUserItemViewController::performConvertCategoryToGISLayerWithSubitemTypes(
    const std::shared_ptr<TRUserCategory>& category, const platform::IndexSet& subitemTypes) {
    (void)category;
    (void)subitemTypes;
}

void TRUserItemViewController::performCreateGISLayerByFeatureClass(
    const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    (void)featureClass;
}

void TRUserItemViewController::performMakePolylineFromDirectionRoute(
    const std::shared_ptr<TRUserDirectionRoute>& route) {
    (void)route;
}
