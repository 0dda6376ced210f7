/*
 * Turns one kind of browser item into another: a folder into a map layer and back, a feature class
 * into a new layer, and a direction route into a polyline. The two folder and layer conversions
 * first check or ask, then hand a store job to the job runner. Its store callback fills a shared
 * result, and the callbacks for success, failure or cancelling read that result to post
 * notifications or show an alert. The other two build a new item, add it in a single update block
 * and report the outcome directly. A row that is still selected when a job, refusal or update ends
 * is deselected there.
 */
#include "browser/screen/TRUserItemViewController.h"

#include "browser/screen/TRBrowserStoreJob.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Open mode of the detail screen for an item just made.
constexpr int32_t kConversionDetailOpenNew = 5;
// Date and time in the user's style.
constexpr int8_t kConversionSubtitleDateFormat = 4;

std::string conversionText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Does nothing without a table or a selected row, so the callbacks below can call it at their end
// without checking first.
void conversionDeselectRow(TRUserItemViewController& browser) {
    auto table = browser.tableView();
    if (!table)
        return;
    if (auto selected = table->indexPathForSelectedRow())
        table->deselectRowAtIndexPathAnimated(*selected, true);
}

// Asks before a conversion: "Cancel" deselects the row, "Convert" runs it.
void conversionConfirm(const std::shared_ptr<TRUserItemViewController>& browser,
                       const char* titleKey, const char* messageKey,
                       std::function<void()> convert) {
    // The alert's cancel handler holds the browser only weakly, so an open alert does not keep the
    // screen alive. The convert closure is passed on untouched, so callers must make their own
    // capture weak as well.
    std::weak_ptr<TRUserItemViewController> weak = browser;
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            conversionText(titleKey), conversionText(messageKey),
            KSPopAlertController::defaultCancelButtonTitle(),
            [weak] {
                if (auto browser = weak.lock())
                    conversionDeselectRow(*browser);
            },
            conversionText("Convert"), std::move(convert), browser.get());
}

// Every refusal has the same title and differs only in its message. No conversion has started at
// this point, so deselecting the row is all the tidying needed.
void conversionRefuse(TRUserItemViewController& browser, const char* messageKey) {
    browser.showAlertWithTitleMessage(conversionText("GISLayer_Convert_Invalid_Alert_TT"),
                                      conversionText(messageKey));
    conversionDeselectRow(browser);
}

// What the store fills while a folder becomes a layer; read on the main
// queue only after the transaction has ended.
struct FolderToLayerResult {
    // IDs the store reports as taken into the layer. On success they are posted as deleted single
    // items, together with the subset that was shown.
    platform::IndexSet subitemIDs;
    platform::IndexSet shownSubitemIDs;
    // Decides whether the new layer is announced to the map. It stays false unless the store sets
    // it.
    bool layerShown = false;
    // Kept here because the failure callback takes no argument and has no other way to reach the
    // error.
    KSError error;
};

// The same hand-over for the opposite direction. The shown IDs are the items that must appear on
// the map by themselves once the layer's overlay is gone.
struct LayerToFolderResult {
    platform::IndexSet shownItemIDs;
    KSError error;
};

// A feature class ID of 0 means the layer gets no class. The job's callbacks hold the browser
// strongly, so it stays alive for as long as the job keeps them, even if the user leaves the
// screen.
void conversionRunFolderToLayer(const std::shared_ptr<TRUserItemViewController>& self,
                                const std::shared_ptr<TRUserCategory>& category,
                                TRMapGISLayerGeometryType geometryType, uint64_t featureClassID) {
    // Shared ownership, because the store and finishing callbacks are kept by the job and all need
    // the same result after this function has returned.
    auto result = std::make_shared<FolderToLayerResult>();
    TRBrowserStoreJob job;
    job.title = conversionText("GISLayer_Folder2Layer_Progress_TT");
    job.progressScale = 1.0;
    job.retitlesOnSuccess = false;
    job.store = [category, geometryType, featureClassID, result](TRUserDataDAO& dao,
                                                                 const KSProgressBlock& progress,
                                                                 KSQuitFlag* quit, KSError* error) {
        bool done =
            dao.convertCategoryAsGeometryTypeWithFeatureClassIDToGISLayerOnProgressWithSubitemIDsAddToShownSubitemIDsAddToShowOnMapQuit(
                category, geometryType, featureClassID, progress, &result->subitemIDs,
                &result->shownSubitemIDs, &result->layerShown, quit, &result->error);
        // The error goes two ways: the result keeps it for the failure callback, and the job
        // runner gets a copy if it passed a place for one.
        if (error)
            *error = result->error;
        return done;
    };
    job.succeeded = [self, category, result] {
        // The layer keeps the folder's ID, so this one number refreshes the row, identifies the
        // old folder and finds the new layer.
        const uint64_t folderID = category->itemID();
        auto& configurations = TRConfigurationsDAO::sharedDAO();
        auto working = configurations.workingCategory();
        // The working category is used as the parent for new items, as in
        // performCreateGISLayerByFeatureClass. If folder 12 was the working one, 12 is now a
        // layer, so the setting falls back to the root folder.
        if (working && working->itemID() == folderID)
            configurations.setWorkingCategory(TRUserCategory::userRootCategory());
        self->handleDidEditItemOfIDs({folderID});
        // Posted before the layer is shown. Both notifications concern the same ID, so a deletion
        // arriving afterwards could be taken to mean the new layer.
        self->postNotificationForDidDeleteItem(category);
        if (result->layerShown) {
            std::shared_ptr<TRItem> layer;
            // The object in hand still describes the folder, so the layer has to be read afresh
            // under the same ID. If nothing is found, no show is posted.
            TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                layer = dao.itemOfIDWithDetail(folderID, true, nullptr);
            });
            if (layer)
                self->postNotificationForDidEditItemOnMapOperation(layer, TROnMapOperationShow);
        }
        // The former items leave the map as single items.
        if (!result->subitemIDs.empty())
            self->postNotificationForDidDeleteItemOfIDsShownItemOfIDs(result->subitemIDs,
                                                                      result->shownSubitemIDs);
        conversionDeselectRow(*self);
    };
    job.failed = [self, result] {
        // The store's own description is preferred; the general text stands in when there is no
        // error object or its description is empty.
        std::string message = result->error ? result->error.localizedDescription() : "";
        if (message.empty())
            message = conversionText("Common_Error_MSG");
        self->showAlertWithTitleMessage(conversionText("GISLayer_Convert_Failed_Alert_TT"),
                                        message);
        conversionDeselectRow(*self);
    };
    job.cancelled = [self] { conversionDeselectRow(*self); };
    TRRunBrowserStoreJob(self, std::move(job));
}

void conversionRunLayerToFolder(const std::shared_ptr<TRUserItemViewController>& self,
                                const std::shared_ptr<TRUserGISLayer>& layer) {
    auto result = std::make_shared<LayerToFolderResult>();
    // The flag as the layer was drawn: the overlay goes only when it was.
    const bool wasShown = layer->isShowOnMap();
    TRBrowserStoreJob job;
    job.title = conversionText("GISLayer_Convert2Folder_Progress_TT");
    job.progressScale = 1.0;
    job.retitlesOnSuccess = false;
    job.store = [layer, result](TRUserDataDAO& dao, const KSProgressBlock& progress,
                                KSQuitFlag* quit, KSError* error) {
        bool done = dao.convertGISLayerToCategoryOnProgressShownItemIDsAddToQuit(
            layer, progress, &result->shownItemIDs, quit, &result->error);
        if (error)
            *error = result->error;
        return done;
    };
    job.succeeded = [self, layer, result, wasShown] {
        // The ID survives this conversion too, so the existing row is refreshed rather than
        // removed and added.
        self->handleDidEditItemOfIDs({layer->itemID()});
        if (wasShown) {
            // Hide comes before show: for layer 7 with shown items 21 and 22, the overlay of 7
            // goes first, then 21 and 22 are shown as single items.
            self->postNotificationForDidEditItemOnMapOperation(layer, TROnMapOperationHide);
            self->postNotificationForDidEditItemOfIDsKeyItemShownItemOfIDsOnMapOperation(
                {layer->itemID()}, nullptr, result->shownItemIDs, TROnMapOperationShow);
        } else {
            // The layer was not on the map, so the edit is announced without a map change and the
            // collected item IDs are not used.
            self->postNotificationForDidEditItemOnMapOperation(layer, TROnMapOperationNone);
        }
        conversionDeselectRow(*self);
    };
    job.failed = [self, result] {
        // The fixed text always comes first, and the store's description follows in brackets only
        // if there is one.
        std::string message = conversionText("GISLayer_Convert2Folder_Failed_Alert_MSG");
        if (result->error && !result->error.localizedDescription().empty())
            message += KSFormat(" (%@)", result->error.localizedDescription());
        self->showAlertWithTitleMessage(conversionText("GISLayer_Convert_Failed_Alert_TT"),
                                        message);
        conversionDeselectRow(*self);
    };
    job.cancelled = [self] { conversionDeselectRow(*self); };
    TRRunBrowserStoreJob(self, std::move(job));
}

// The sheet of the three geometry types for an empty folder, at the cell of
// the selected row.
void conversionChooseGeometryType(const std::shared_ptr<TRUserItemViewController>& browser,
                                  const std::shared_ptr<TRUserCategory>& category) {
    std::weak_ptr<TRUserItemViewController> weak = browser;
    KSPopAlertActions actions;
    // Each action captures its own type by value and shares ownership of the folder, so both are
    // still valid when the user picks one later.
    for (TRMapGISLayerGeometryType type : TRMapGISLayer::allValidGeometryTypes()) {
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            TRMapGISLayer::titleOfGeometryType(type).value_or(""), [weak, category, type] {
                // An empty folder has no items to take a class from, hence 0. Picking a type
                // starts the job at once, without a further confirmation.
                if (auto browser = weak.lock())
                    conversionRunFolderToLayer(browser, category, type, 0);
            }));
    }
    // Stays null when there is no table or no selected row, and is passed on like that.
    std::shared_ptr<platform::View> anchor;
    if (auto table = browser->tableView())
        if (auto selected = table->indexPathForSelectedRow())
            anchor = table->cellForRowAtIndexPath(*selected);
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        conversionText("GISLayer_Folder2Layer_ChooseGeoType_TT"), actions,
        [weak] {
            if (auto browser = weak.lock())
                conversionDeselectRow(*browser);
        },
        nullptr, browser.get(), anchor);
}

} // namespace

void TRUserItemViewController::performConvertGISLayerToCategory(
    const std::shared_ptr<TRUserGISLayer>& layer) {
    if (!layer)
        return;
    auto self = selfAs<TRUserItemViewController>();
    std::weak_ptr<TRUserItemViewController> weak = self;
    conversionConfirm(self, "GISLayer_Convert2Folder_Confirm_TT",
                      "GISLayer_Convert2Folder_Confirm_MSG", [weak, layer] {
                          if (auto browser = weak.lock())
                              conversionRunLayerToFolder(browser, layer);
                      });
}

// A layer has one geometry type and at most one feature class, so the checks narrow the folder
// down in that order. No item types leads to the type sheet, several are refused, and a single one
// must map to a geometry type. The user is asked to confirm only after all checks have passed.
void TRUserItemViewController::performConvertCategoryToGISLayerWithSubitemTypes(
    const std::shared_ptr<TRUserCategory>& category, const platform::IndexSet& subitemTypes) {
    if (!category)
        return;
    if (subitemTypes.empty()) {
        conversionChooseGeometryType(selfAs<TRUserItemViewController>(), category);
        return;
    }
    if (subitemTypes.size() > 1) {
        conversionRefuse(*this, "GISLayer_Folder2Layer_Type_Toomany_Type_MSG");
        return;
    }
    // Exactly one type is left here, so reading the first element is valid. A result of 0 means
    // that no geometry type fits it.
    const TRMapGISLayerGeometryType geometryType =
        TRUserGISLayer::geometryTypeSupportsItemType(*subitemTypes.begin());
    if (geometryType == 0) {
        conversionRefuse(*this, "GISLayer_Folder2Layer_Type_Missmatch_MSG");
        return;
    }
    platform::IndexSet classIDs;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        classIDs = dao.featureClassIDsOfItemsInCategoryOfID(category->itemID());
    });
    // 0 stands for items without a class and must not count as one. {0, 8} becomes {8} and passes
    // with class 8, {0} becomes empty and passes with 0, while {0, 8, 9} still holds two and is
    // refused.
    classIDs.erase(0);
    if (classIDs.size() > 1) {
        conversionRefuse(*this, "GISLayer_Folder2Layer_Type_Toomany_Class_MSG");
        return;
    }
    const uint64_t featureClassID = classIDs.empty() ? 0 : *classIDs.begin();
    auto self = selfAs<TRUserItemViewController>();
    std::weak_ptr<TRUserItemViewController> weak = self;
    conversionConfirm(self, "GISLayer_Folder2Layer_Confirm_TT", "GISLayer_Folder2Layer_Confirm_MSG",
                      [weak, category, geometryType, featureClassID] {
                          if (auto browser = weak.lock())
                              conversionRunFolderToLayer(browser, category, geometryType,
                                                         featureClassID);
                      });
}

void TRUserItemViewController::performCreateGISLayerByFeatureClass(
    const std::shared_ptr<TRUserFeatureClass>& featureClass) {
    if (!featureClass)
        return;
    const TRMapGISLayerGeometryType geometryType =
        TRMapGISLayer::geoTypeCanApplyFeatureClassOfPreferType(featureClass->preferType());
    if (geometryType == 0)
        return;
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setTitle(featureClass->title());
    // The subtitle is the moment of creation, formatted as date and time.
    layer->setSubtitle(KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        platform::wallSeconds(), std::nullopt, kConversionSubtitleDateFormat));
    layer->setGeoType(geometryType);
    auto working = TRConfigurationsDAO::sharedDAO().workingCategory();
    const uint64_t parentID = working ? working->itemID() : TRUserCategoryIDUserRoot;
    const bool added =
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
            // The association runs only if the layer was added, and the block reports failure if
            // either step fails.
            return dao.addItemToParentOfID(layer, parentID, error) &&
                   dao.associateItemWithFeatureClassStyleChangedByValues(layer, featureClass,
                                                                         nullptr, error);
        });
    if (added) {
        // Sets the class on the object in hand too, since this same object is passed to the detail
        // screen below.
        layer->setAssociatedClassID(featureClass->itemID());
        // A row is added only if the list currently shows the parent folder; otherwise the layer
        // would appear in a folder it does not belong to.
        if (userItemHeaderView() && userItemHeaderView()->isListingUserCategoryOfID(parentID))
            handleDidAddItems({layer});
        // The layer has no members yet: nothing to post.
        pushDetailOfItemOpenMode(layer, kConversionDetailOpenNew);
    } else {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            conversionText("Common_Error_TT"), conversionText("Common_Error_MSG"), this);
    }
    conversionDeselectRow(*this);
}

void TRUserItemViewController::performMakePolylineFromDirectionRoute(
    const std::shared_ptr<TRUserDirectionRoute>& route) {
    if (!route)
        return;
    // Loads the route's detail into the object before its coordinate list is read below.
    TRUserDataDAO::accessWithBlock(
        [&](TRUserDataDAO& dao) { dao.getDetailDataOfItem(route, nullptr); });
    // The polyline is an item of its own: editing it later must not move the
    // route's line.
    std::shared_ptr<TRCoordinateList> line;
    if (auto list = route->coordinateList())
        line = std::make_shared<TRCoordinateList>(*list);
    auto polyline = std::make_shared<TRUserPolyline>(std::move(line));
    polyline->setTitle(route->title());
    polyline->setSubtitle(route->subtitle());
    polyline->setShowOnMap(route->isShowOnMap());
    polyline->setLineColor(route->lineColor());
    polyline->setLineWidth(route->lineWidth());
    polyline->setDisplayMode(route->displayMode());
    // The parent here is the folder preferred for saving, not the working category used for new
    // layers, with the root folder as the fallback.
    auto folder = preferCategoryForSave();
    const uint64_t folderID = folder ? folder->itemID() : TRUserCategoryIDUserRoot;
    const bool added =
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(polyline, folderID, error);
        });
    if (added) {
        if (userItemHeaderView() && userItemHeaderView()->isListingUserCategoryOfID(folderID))
            handleDidAddItems({polyline});
        // Posted whether or not the list shows the target folder, because the map has to learn of
        // the polyline in both cases.
        postNotificationForDidImportItemCategoryIDTryToShow(polyline, folderID, true);
    } else {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            conversionText("Common_Error_TT"), conversionText("Common_Error_MSG"), this);
    }
    conversionDeselectRow(*this);
}
