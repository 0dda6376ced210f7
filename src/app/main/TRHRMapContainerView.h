#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "ui/WebView.h"
#include "uikit/snap/KSContentView.h"

class TRHRMapContainerView;

class TRHRMapContainerViewDelegate {
public:
    virtual ~TRHRMapContainerViewDelegate() = default;
    virtual void mapContainerDidClickCloseButton(TRHRMapContainerView& container) = 0;
    virtual void mapContainerDidPickCoordinate(const TRCoordinate2D& coordinate) = 0;
};

// A web map under a fixed centre pointer, with zoom, map-type and close
// buttons and a read-out of the centre that can be picked. The page
// "WebRoot/item/cpicker_map_ol.html" is driven through script calls; it
// asks for the centre to be read again by navigating to
// "trps://centerDidUpdate".
// Made with std::make_shared.
class TRHRMapContainerView : public platform::View, public KSContentView {
public:
    // Web map types: satellite and street, outside and inside China.
    static constexpr int32_t kMapTypeNone = 0;
    static constexpr int32_t kMapTypeSatellite = 1;
    static constexpr int32_t kMapTypeStreet = 2;
    static constexpr int32_t kMapTypeSatelliteInChina = 3;
    static constexpr int32_t kMapTypeStreetInChina = 4;

    // Info.json keys of the page's tile URL templates ({z}, {x}, {y}); an
    // empty or missing one draws a plain grid instead.
    static constexpr const char* kSatelliteTileURLKey = "TRCoordinatePickerSatelliteTileURL";
    static constexpr const char* kStreetTileURLKey = "TRCoordinatePickerStreetTileURL";

    TRHRMapContainerView(const platform::Rect& frame, const TRCoordinate2D& coordinate, float zoom);
    ~TRHRMapContainerView() override;

    int32_t initZoom() const { return initZoom_; }
    int32_t currentMapType() const { return currentMapType_; }
    void setCurrentMapType(int32_t type);
    bool isSatelliteMap() const;
    int32_t webViewInitialized() const { return webViewInitialized_; }
    const TRCoordinate2D& initCoordinate() const { return initCoordinate_; }
    const TRCoordinate2D& currentCoordinate() const { return currentCoordinate_; }

    // Not retained.
    void setDelegate(const std::shared_ptr<TRHRMapContainerViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    const std::shared_ptr<platform::WebView>& mapView() const { return mapView_; }
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<platform::Button>& zoomInButton() const { return zoomInButton_; }
    const std::shared_ptr<platform::Button>& zoomOutButton() const { return zoomOutButton_; }
    const std::shared_ptr<platform::Button>& mapTypeButton() const { return mapTypeButton_; }
    const std::shared_ptr<platform::ImageView>& centerPointer() const { return centerPointer_; }
    const std::shared_ptr<platform::View>& pickerGroup() const { return pickerGroup_; }
    const std::shared_ptr<platform::Label>& pickerLatTitle() const { return pickerLatTitle_; }
    const std::shared_ptr<platform::Label>& pickerLngTitle() const { return pickerLngTitle_; }
    const std::shared_ptr<platform::Label>& pickerLatValue() const { return pickerLatValue_; }
    const std::shared_ptr<platform::Label>& pickerLngValue() const { return pickerLngValue_; }
    const std::shared_ptr<platform::Button>& pickerButton() const { return pickerButton_; }
    double valueLabelWidth() const { return valueLabelWidth_; }
    double valueLabelHeight() const { return valueLabelHeight_; }

    void clickZoomInButton();
    void clickZoomOutButton();
    void clickMapTypeButton();
    void clickCloseButton();
    void clickPickButton();

    void handleMapCenerDidChange();
    void currentMapCenterFromWebView(std::function<void(const TRCoordinate2D&)> completion);
    void zoomInMapInWebView();
    void zoomOutMapInWebView();
    void setMapTypeInWebView(int32_t type);
    void initializeMapInWebView();

    // A page answer "latitude,longitude" read as the centre: both parts
    // must be whole numbers, else the invalid coordinate. The type is
    // GCJ-02 inside mainland China on every map but type 1.
    static TRCoordinate2D coordinateFromPageAnswer(const std::string& answer, int32_t mapType);
    // The script the page finds its tile templates and Leaflet's folder in.
    static std::string pageSettingsScript();

    // Navigation delegate.
    bool webViewShouldStartNavigation(platform::WebView& webView,
                                      const platform::WebNavigationAction& action);
    void webViewDidFinishNavigation(platform::WebView& webView);

    platform::Size contentSizeThatFits(platform::Size size) override { return size; }
    void layoutSubviews() override;
    void layoutPickerGroupWithLeftMargin(double left);
    std::string className() const override { return "TRHRMapContainerView"; }

private:
    class NavigationForwarder;

    std::shared_ptr<platform::Button> makeButton(const std::string& imageName,
                                                 void (TRHRMapContainerView::*action)());
    void makePickerGroup();
    void measureValueLabels();
    void showCoordinate(const TRCoordinate2D& coordinate);
    void updateTitleKeys();

    int32_t initZoom_ = 0;
    int32_t currentMapType_ = kMapTypeNone;
    int32_t webViewInitialized_ = 0;
    std::weak_ptr<TRHRMapContainerViewDelegate> delegate_;
    std::shared_ptr<platform::WebView> mapView_;
    std::shared_ptr<platform::Button> closeButton_;
    std::shared_ptr<platform::Button> zoomInButton_;
    std::shared_ptr<platform::Button> zoomOutButton_;
    std::shared_ptr<platform::Button> mapTypeButton_;
    std::shared_ptr<platform::ImageView> centerPointer_;
    std::shared_ptr<platform::View> pickerGroup_;
    std::shared_ptr<platform::ImageView> pickerBG_;
    std::shared_ptr<platform::Label> pickerLatTitle_;
    std::shared_ptr<platform::Label> pickerLngTitle_;
    std::shared_ptr<platform::Label> pickerLatValue_;
    std::shared_ptr<platform::Label> pickerLngValue_;
    std::shared_ptr<platform::Button> pickerButton_;
    double valueLabelWidth_ = 0;
    double valueLabelHeight_ = 0;
    TRCoordinate2D initCoordinate_ = TRCoordinate2DInvalid;
    TRCoordinate2D currentCoordinate_ = TRCoordinate2DInvalid;
    std::shared_ptr<NavigationForwarder> forwarder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
