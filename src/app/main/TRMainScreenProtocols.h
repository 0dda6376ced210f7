#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TROnMapButton.h"
#include "browser/picker/TRItemPickerPanel.h"
#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "detail/properties/TRFilePropertyEditingSupportViewController.h"
#include "detail/screen/TRDetailInfoViewControllerDelegate.h"
#include "foundation/values/TRLocationCoordinate.h"
#include "location/ui/TRAddPointViewController.h"
#include "location/ui/TRRealtimePanel.h"
#include "map/manager/TRMapViewManagerProtocols.h"
#include "map/platform/TROnMapEditView.h"
#include "media/present/TRMediaPresentViewController.h"
#include "platform/KSError.h"
#include "platform/photos/PhotoLibrary.h"
#include "ui/NavigationController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/shadow/KSShadowPanel.h"

// The protocols the main map screen answers for the views and screens it
// opens over the map, and the types those views will be. The views are not
// all built yet: their delegate protocols live here until they are, so the
// screen already has its whole shape. Optional operations have bodies that
// do what "not implemented" means.

namespace net {
class URLRequest;
}
namespace platform {
class View;
class WebView;
enum class WebNavigationType;
struct KeyCommand;
} // namespace platform

class KSMediaItem;
class KSMediaItemGroup;
class KSShadowPanel;
class TRAddPointViewController;
class TRDetailInfoViewController;
class TREditToolShadowMenu;
class TREditingInfoPanelViewController;
class TRHRPanelViewController;
class TRItem;
class TRLocationDashBoardView;
class TRMainMapHeaderView;
class TRMapAnnotation;
class TRMapItem;
class TRMapRectangle;
class TRMapShape;
class TRMeasureInfoPanelViewController;
class TRMediaItemPickerViewController;
class TRMediaPresentViewController;
class TROnMapButton;
class TROnMapOverlayViewController;
class TRPropertyRelationItem;
class TRSearchDirectionViewController;
class TRSearchPlaceViewController;
class TRShadowMenu;
class TRShadowMenuCell;
class TRUserCategory;
class TRUserFeatureClass;
class TRUserPlacemark;
class TRUserScreenshot;

// ---- On-map overlay ----

class TROnMapOverlayViewControllerDelegate {
public:
    using Controller = std::shared_ptr<TROnMapOverlayViewController>;
    using Item = std::shared_ptr<TRItem>;
    virtual ~TROnMapOverlayViewControllerDelegate() = default;
    virtual void controllerDidSelectToShowDetailOfItem(const Controller& controller,
                                                       const Item& item) = 0;
    virtual bool controllerEnableShowStyleOfItem(const Controller& controller,
                                                 const Item& item) = 0;
    virtual void controllerDidSelectToShowStyleOfItem(const Controller& controller,
                                                      const Item& item) = 0;
    virtual void controllerDidDidTapPhotoOfItem(const Controller& controller, const Item& item) = 0;
    virtual void controllerDidSelectedOperationOfIDOnItem(const Controller& controller,
                                                          int64_t operationID,
                                                          const Item& item) = 0;
    virtual void controllerDidClickBelongsToOnItemWithParentItem(const Controller& controller,
                                                                 const Item& item,
                                                                 const Item& parent) = 0;
    virtual void controllerDidClickFeatureClassOnItemWithFeatureClass(
        const Controller& controller, const Item& item,
        const std::shared_ptr<TRUserFeatureClass>& featureClass) = 0;
    virtual void controllerDidDismiss(const Controller& controller) = 0;
    virtual void controllerDidAppear(const Controller& controller) = 0;
    virtual void controllerWillChangeOccupySize(const Controller& controller) = 0;
    virtual void controllerDidPickItem(const Controller& controller, const Item& item) {
        (void)controller;
        (void)item;
    }
    virtual void controllerDidDeSelectItem(const Controller& controller, const Item& item) {
        (void)controller;
        (void)item;
    }
    virtual bool controllerHeadingInfoIsValid(const Controller& controller) = 0;
    virtual double contentMarginTopForController(const Controller& controller) = 0;
    virtual double contentMarginBottomForController(const Controller& controller) = 0;
    virtual double contentMarginLeftForController(const Controller& controller) = 0;
    virtual double contentMarginRightForController(const Controller& controller) = 0;
    // False keeps the note page from loading the request.
    virtual bool controllerWebViewNavigationTypeShouldStartLoadWithRequest(
        const Controller& controller, platform::WebView& webView,
        platform::WebNavigationType navigationType, const net::URLRequest& request) {
        (void)controller;
        (void)webView;
        (void)navigationType;
        (void)request;
        return true;
    }
};

// ---- Album picker and media browser ----

// The main screen's own answers to its album pickers. Named apart from the
// media picker's delegate class: two classes of one name in one program
// share their type information and may share their tables of virtual calls.
class TRMainMediaPickerDelegate {
public:
    using Picker = std::shared_ptr<TRMediaItemPickerViewController>;
    virtual ~TRMainMediaPickerDelegate() = default;
    virtual void
    mediaPickerDidPickedMediasInGroup(const Picker& picker,
                                      const std::vector<std::shared_ptr<KSMediaItem>>& medias,
                                      const std::shared_ptr<KSMediaItemGroup>& group) = 0;
    virtual void mediaPickerDidCancel(const Picker& picker) { (void)picker; }
};

// ---- Main map header ----

// The header is a basic header too; the screen already answers the basic
// header's delegate through its screen base, so this protocol carries only
// the main header's own calls. The header sends its style changes
// (headerViewNeedsUpdateStyleBar) to the same object when it answers the
// basic header's delegate too.
class TRMainMapHeaderViewDelegate {
public:
    using Header = std::shared_ptr<TRMainMapHeaderView>;
    virtual ~TRMainMapHeaderViewDelegate() = default;
    // The header's content changed its height: the screen lays out again.
    virtual void headerContentDidChangeHeight(const Header& header) { (void)header; }
    virtual bool modeHeaderShowDoneButton(const Header& header) {
        (void)header;
        return false;
    }
    virtual void modeHeaderDidClickDoneButton(const Header& header) { (void)header; }
};

// ---- Measuring and editing banners ----

class TRMeasureInfoPanelViewControllerDelegate {
public:
    using Panel = std::shared_ptr<TRMeasureInfoPanelViewController>;
    virtual ~TRMeasureInfoPanelViewControllerDelegate() = default;
    // False keeps the panel: the delegate leaves the measuring mode itself.
    virtual bool measurePanelWillHideByCloseButton(const Panel& panel) = 0;
    virtual void measurePanelDidChangeHeight(const Panel& panel) = 0;
    virtual bool reserveStatusBarSpaceForMeasurePanel(const Panel& panel) = 0;
    virtual void showItemPickerForItemsAtCoordinateDelegate(
        const TRMapItemArray& items, TRLocationCoordinate coordinate,
        const std::shared_ptr<TRItemPickerPanelDelegate>& delegate) = 0;
    virtual void
    measurePanelDidClickPointCountButton(const Panel& panel,
                                         const std::shared_ptr<platform::View>& button) = 0;
};

class TREditingInfoPanelViewControllerDelegate {
public:
    using Panel = std::shared_ptr<TREditingInfoPanelViewController>;
    virtual ~TREditingInfoPanelViewControllerDelegate() = default;
    virtual void editingInfoPanelDidChangeHeight(const Panel& panel) { (void)panel; }
    virtual void editingInfoPanelDidClickCloseButton(const Panel& panel) { (void)panel; }
    virtual bool reserveStatusBarSpaceForEditingInfoPanel(const Panel& panel) = 0;
};

// ---- Accurate coordinate panel ----

class TRHRPanelViewControllerDelegate {
public:
    virtual ~TRHRPanelViewControllerDelegate() = default;
    virtual void hrPanelVCDidEditItem(const std::shared_ptr<TRHRPanelViewController>& panel,
                                      const std::shared_ptr<TRMapItem>& item) = 0;
};

// ---- Detail screen: its delegate is the detail screen's own
// (detail/screen/TRDetailInfoViewControllerDelegate.h). ----

// ---- Edit-tool menu ----

// Virtual base: the screen answers this menu and the item picker panel
// (TRItemPickerPanelDelegate) through one panel delegate.
class TREditToolShadowMenuDelegate : public virtual KSShadowPanelDelegate {
public:
    using Menu = std::shared_ptr<TREditToolShadowMenu>;
    virtual void editToolShadowMenuDidChooseMakeDirectionRouteAtCell(
        const std::shared_ptr<TRShadowMenuCell>& cell) = 0;
    virtual void editToolShadowMenuDidChooseAddPolyline(const Menu& menu) = 0;
    virtual void editToolShadowMenuDidChooseAddPolygon(const Menu& menu) = 0;
    virtual void editToolShadowMenuDidChooseAddCircle(const Menu& menu) = 0;
    virtual void editToolShadowMenuDidChooseAddRectangle(const Menu& menu) = 0;
    virtual void editToolShadowMenuDidChooseAddTextOverlay(const Menu& menu) = 0;
    virtual void editToolShadowMenuDidChooseAddPlace(const Menu& menu) = 0;
    virtual void editToolShadowMenuDidChooseAddWithItem(const Menu& menu,
                                                        const std::shared_ptr<TRItem>& item) = 0;
    // True when the new state was taken.
    virtual bool editToolShadowMenuDidChooseEnableSnapEnable(const Menu& menu, bool enable) = 0;
    virtual void editToolShadowMenuDidChooseQuitEditingMode(const Menu& menu) = 0;
};

// ---- Add-point screen ----

// The add-point screen's delegate is the screen's own
// (location/ui/TRAddPointViewController.h).
