/*
 * Shows a map page in a web view under a fixed centre pointer, and lets the user pick the
 * coordinate beneath that pointer. Control goes to the page as script calls for zoom, map type and
 * centre; news comes back as navigations to a private scheme, which are caught and answered by
 * asking the page for its centre. That answer is parsed, given a coordinate type, stored and shown
 * in the bar, and the pick button hands over the stored value. The page's functions are first
 * called when its load finishes, which sets the map type and then the starting centre. Late script
 * answers and navigation callbacks are each guarded against a container that is gone.
 */
#include "app/main/TRHRMapContainerView.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Window.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "webshare/server/TRWebShareConnection.h"

using namespace platform;

namespace {

constexpr double kHRButtonSize = 48;
constexpr double kHRFontSize = 10;

std::string hrText(const std::string& key) {
    return Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A JavaScript string literal of the text, safe inside a script element.
std::string hrScriptString(const std::string& text) {
    // For example, a"b<c becomes "a\"b\x3cc" with the outer quotes included.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '<':
            // Written as an escape so that a closing script tag inside the text cannot end the
            // element early; the script still reads it as the same character.
            out += "\\x3c";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

std::string hrInfoString(const char* key) {
    Value value = Bundle::main()->infoValueForKey(key);
    // A missing or non-text entry becomes an empty string, so the settings script still gets a
    // valid literal.
    return value.isString() ? value.stringValue() : std::string();
}

// Surrounding blanks aside, the whole text must be one finite number.
std::optional<double> hrWholeNumber(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin == end)
        return std::nullopt;
    std::string part = text.substr(begin, end - begin);
    char* stop = nullptr;
    // The conversion reports a range error through errno but does not clear an old one, so it is
    // reset first.
    errno = 0;
    double value = platform::cStrtod(part.c_str(), &stop);
    // Parsing must stop exactly at the end: " 12.5 " gives 12.5, while "12.5x" stops before the x
    // and is refused. Out-of-range, infinite and not-a-number results are refused too.
    if (stop != part.c_str() + part.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "scheme" and "host" of a URL, the scheme in lower case.
std::pair<std::string, std::string> hrSchemeAndHost(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) != 0)
        return {scheme, ""};
    rest = rest.substr(2);
    size_t stop = rest.find_first_of("/?#");
    return {scheme, rest.substr(0, stop)};
}

std::shared_ptr<Label> hrLabel(const Color& color) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFont(kHRFontSize));
    label->setTextColor(color);
    label->setBackgroundColor(Color::clearColor());
    return label;
}

// The button shows the map a click would switch to, not the one on screen: the street picture
// while satellite is shown, and the other way round. An unknown type gives an empty name, which
// clears the button.
std::string hrMapTypeImageName(int32_t type) {
    switch (type) {
    case TRHRMapContainerView::kMapTypeNone:
        return "coords_picker_btn_blank";
    case TRHRMapContainerView::kMapTypeSatellite:
    case TRHRMapContainerView::kMapTypeSatelliteInChina:
        return "coords_picker_btn_street";
    case TRHRMapContainerView::kMapTypeStreet:
    case TRHRMapContainerView::kMapTypeStreetInChina:
        return "coords_picker_btn_sat";
    default:
        return "";
    }
}

void hrSetButtonImage(Button& button, const std::string& name) {
    if (name.empty()) {
        button.setImageForState(nullptr, ControlStateNormal);
        button.setImageForState(nullptr, ControlStateHighlighted);
        return;
    }
    button.setImageForState(KSImageNamed(name), ControlStateNormal);
    // Each name needs a partner image ending in "_hl" for the pressed state.
    button.setImageForState(KSImageNamed(name + "_hl"), ControlStateHighlighted);
}

} // namespace

// The web view keeps its navigation delegate weakly: the container owns
// this small object and the web view points at it.
class TRHRMapContainerView::NavigationForwarder : public WebViewNavigationDelegate {
public:
    explicit NavigationForwarder(TRHRMapContainerView* owner) : owner_(owner) {}
    bool webViewShouldStartNavigation(WebView& webView,
                                      const WebNavigationAction& action) override {
        // Once the owner is gone, navigation is refused.
        return owner_ ? owner_->webViewShouldStartNavigation(webView, action) : false;
    }
    void webViewDidFinishNavigation(WebView& webView) override {
        if (owner_)
            owner_->webViewDidFinishNavigation(webView);
    }
    // Called by the container's destructor, since the forwarder may outlive it if something else
    // still holds it for a moment.
    void forget() { owner_ = nullptr; }

private:
    TRHRMapContainerView* owner_;
};

// The zoom loses its fraction here: 14.9 is kept as 14. The coordinate is both the start position
// for the page and the first value a pick would return, until the page answers.
TRHRMapContainerView::TRHRMapContainerView(const Rect& frame, const TRCoordinate2D& coordinate,
                                           float zoom)
    : View(frame), initZoom_(int32_t(zoom)), initCoordinate_(coordinate),
      currentCoordinate_(coordinate) {
    setBackgroundColor(Color::white(0.9));
    WebViewConfiguration configuration;
    // The settings script has to be in the configuration before it is moved into the web view.
    configuration.userScripts.push_back(WebUserScript{pageSettingsScript(), false, true});
    mapView_ = std::make_shared<WebView>(bounds(), std::move(configuration));
    forwarder_ = std::make_shared<NavigationForwarder>(this);
    // Set before the load starts, so that the end of the load, which triggers the map setup, is
    // not missed.
    mapView_->setNavigationDelegate(forwarder_);
    addSubview(mapView_);
    std::string page =
        paths::join(paths::join(paths::join(Bundle::main()->bundlePath(), "WebRoot"), "item"),
                    "cpicker_map_ol.html");
    mapView_->loadRequest(net::URLRequest("file://" + page));

    centerPointer_ = std::make_shared<ImageView>(KSImageNamed("coords_picker_pointer"),
                                                 KSImageNamed("coords_picker_pointer_hl"));
    // The pointer lies over the middle of the map; without this it would take touches meant for
    // dragging the map.
    centerPointer_->setUserInteractionEnabled(false);
    addSubview(centerPointer_);

    // Starts blank, as the map type is chosen after the page has loaded.
    mapTypeButton_ =
        makeButton("coords_picker_btn_blank", &TRHRMapContainerView::clickMapTypeButton);
    zoomInButton_ =
        makeButton("coords_picker_btn_zoomin", &TRHRMapContainerView::clickZoomInButton);
    zoomOutButton_ =
        makeButton("coords_picker_btn_zoomout", &TRHRMapContainerView::clickZoomOutButton);
    closeButton_ = makeButton("coords_picker_btn_close", &TRHRMapContainerView::clickCloseButton);
    makePickerGroup();
    measureValueLabels();
    setNeedsLayout();
}

// Two guards are needed: the flag stops script answers that captured this object, and the
// forwarder's cleared owner stops navigation callbacks.
TRHRMapContainerView::~TRHRMapContainerView() {
    *alive_ = false;
    if (forwarder_)
        forwarder_->forget();
}

std::shared_ptr<Button> TRHRMapContainerView::makeButton(const std::string& imageName,
                                                         void (TRHRMapContainerView::*action)()) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect{0, 0, kHRButtonSize, kHRButtonSize});
    button->setAdjustsImageWhenHighlighted(true);
    hrSetButtonImage(*button, imageName);
    button->addTargetActionForControlEvents(
        this, [this, action](Control&, const Event*) { (this->*action)(); },
        ControlEventTouchUpInside);
    addSubview(button);
    return button;
}

void TRHRMapContainerView::makePickerGroup() {
    pickerGroup_ = std::make_shared<View>();
    addSubview(pickerGroup_);
    pickerBG_ = std::make_shared<ImageView>();
    // The background is added before the labels and the button so that it lies behind them.
    if (auto background = KSImageNamed("coords_picker_bar_bg")) {
        // Stretched between its shadow edges.
        background->setCapInsets(KSImageCapInsets{12, 12, 12, 12});
        pickerBG_->setImage(background);
    } else {
        pickerBG_->setBackgroundColor(Color::whiteColor());
    }
    pickerGroup_->addSubview(pickerBG_);
    const Color titleColor = Color::white(0.196);
    const Color valueColor = Color::white(0.58);
    pickerLatTitle_ = hrLabel(titleColor);
    pickerLngTitle_ = hrLabel(titleColor);
    pickerLatValue_ = hrLabel(valueColor);
    pickerLngValue_ = hrLabel(valueColor);
    // The labels must exist before their titles are set below.
    for (const auto& label : {pickerLatTitle_, pickerLngTitle_, pickerLatValue_, pickerLngValue_})
        pickerGroup_->addSubview(label);
    updateTitleKeys();

    pickerButton_ = Button::buttonWithType(ButtonType::Custom);
    pickerButton_->setTitleForState(hrText("AccuratePicking_Pick_Button_TT"), ControlStateNormal);
    pickerButton_->setTitleColorForState(Color::whiteColor(), ControlStateNormal);
    pickerButton_->titleLabel()->setFont(Font::systemFont(13));
    auto fill =
        KSImageProcess::imageOfRoundRectWithSizeRadiusColor(KSGSize{8, 8}, 2, Color{0, 0.5, 1, 1});
    if (fill) {
        // The insets go on a copy, leaving the drawn image unchanged. Of its 8 points, 3 are kept
        // at each edge and the middle 2 stretch, so the corners of radius 2 keep their shape at
        // any button size.
        auto stretchable = std::make_shared<KSImage>(*fill);
        stretchable->setCapInsets(KSImageCapInsets{3, 3, 3, 3});
        pickerButton_->setBackgroundImageForState(stretchable, ControlStateNormal);
    }
    pickerButton_->addTargetActionForControlEvents(
        this, [this](Control&, const Event*) { clickPickButton(); }, ControlEventTouchUpInside);
    pickerGroup_->addSubview(pickerButton_);
}

// The widest value a longitude can need in the current format.
void TRHRMapContainerView::measureValueLabels() {
    auto probe = hrLabel(Color{0, 0, 0, 1});
    // A negative value with three whole digits stands for the long case, written in the format the
    // user has chosen.
    probe->setText(TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                       TRLocationCoordinateMake(0, -155.932097),
                       TRSettingsDAO::sharedDAO().latlngFormat(), true)
                       .value_or(hrText("N/A")));
    Size size = probe->sizeThatFits(Size{1000, 1000});
    // Layout uses this as a minimum width, so the bar does not change size with every shorter
    // value while the map moves.
    valueLabelWidth_ = size.width + 8;
    valueLabelHeight_ = size.height;
}

void TRHRMapContainerView::updateTitleKeys() {
    // Before the view is in a window, its own width has to do. A width of exactly 400 still gets
    // the short titles.
    double width = window() ? window()->bounds().width : bounds().width;
    const bool shortTitles = width <= 400;
    pickerLatTitle_->setText(
        hrText(shortTitles ? "AccuratePicking_Latitude_TT_Short" : "AccuratePicking_Latitude_TT"));
    pickerLngTitle_->setText(hrText(shortTitles ? "AccuratePicking_Longitude_TT_Short"
                                                : "AccuratePicking_Longitude_TT"));
}

bool TRHRMapContainerView::isSatelliteMap() const {
    return currentMapType_ == kMapTypeSatellite || currentMapType_ == kMapTypeSatelliteInChina;
}

void TRHRMapContainerView::setCurrentMapType(int32_t type) {
    // Choosing the same type again does not touch the button, the pointer or the page.
    if (type == currentMapType_)
        return;
    // Stored first because the pointer's highlight below is worked out from it. Later answers from
    // the page are also typed by it.
    currentMapType_ = type;
    hrSetButtonImage(*mapTypeButton_, hrMapTypeImageName(type));
    centerPointer_->setHighlighted(isSatelliteMap());
    setMapTypeInWebView(type);
}

void TRHRMapContainerView::clickZoomInButton() {
    zoomInMapInWebView();
}
void TRHRMapContainerView::clickZoomOutButton() {
    zoomOutMapInWebView();
}

// Anything that is not satellite, including no type yet, switches to satellite. The setting is
// read at each click, so a plain satellite map moves to the in-China street map if the setting has
// since been turned on.
void TRHRMapContainerView::clickMapTypeButton() {
    const bool satellite = isSatelliteMap();
    if (TRSettingsDAO::sharedDAO().isUsingInChina())
        setCurrentMapType(satellite ? kMapTypeStreetInChina : kMapTypeSatelliteInChina);
    else
        setCurrentMapType(satellite ? kMapTypeStreet : kMapTypeSatellite);
}

void TRHRMapContainerView::clickCloseButton() {
    if (auto delegate = delegate_.lock())
        delegate->mapContainerDidClickCloseButton(*this);
}

void TRHRMapContainerView::clickPickButton() {
    if (auto delegate = delegate_.lock())
        delegate->mapContainerDidPickCoordinate(currentCoordinate_);
}

// ---- The page ----

std::string TRHRMapContainerView::pageSettingsScript() {
    // The three values become script literals in one global object, which the page can read for
    // its tile addresses and its leaflet directory.
    return KSFormat("window.trPickerSettings = {satellite: %@, street: %@, leaflet: %@};",
                    hrScriptString(hrInfoString(kSatelliteTileURLKey)),
                    hrScriptString(hrInfoString(kStreetTileURLKey)),
                    hrScriptString("file://" + TRWebShareConnection::leafletDirectory()));
}

void TRHRMapContainerView::handleMapCenerDidChange() {
    // No completion is needed: the answer updates the stored coordinate and the labels by itself.
    currentMapCenterFromWebView(nullptr);
}

TRCoordinate2D TRHRMapContainerView::coordinateFromPageAnswer(const std::string& answer,
                                                              int32_t mapType) {
    if (answer.empty())
        return TRCoordinate2DInvalid;
    // Exactly one comma is accepted: "1,2" passes, while "12" and "1,2,3" are invalid.
    size_t comma = answer.find(',');
    if (comma == std::string::npos || answer.find(',', comma + 1) != std::string::npos)
        return TRCoordinate2DInvalid;
    // A part that is not a number would otherwise read as 0: a valid place
    // the item could be moved to by mistake.
    std::optional<double> latitude = hrWholeNumber(answer.substr(0, comma));
    std::optional<double> longitude = hrWholeNumber(answer.substr(comma + 1));
    if (!latitude || !longitude)
        return TRCoordinate2DInvalid;
    TRCoordinate2D coordinate{TRLocationCoordinateMake(*latitude, *longitude),
                              TRCoordinateTypeReal};
    // The numbers carry no type, so it is inferred. On any map but kMapTypeSatellite, a point that
    // tests as mainland China when read as GCJ02 is marked GCJ02; elsewhere, and on that one map,
    // it stays real. A pair out of range also stays real and is caught when it is shown.
    if (TRLocationCoordinateIsValid(coordinate.latlng) && mapType != kMapTypeSatellite &&
        TRCoordinateIsInMainlandChina(TRCoordinateTypeGCJ02, coordinate.latlng))
        coordinate.type = TRCoordinateTypeGCJ02;
    return coordinate;
}

void TRHRMapContainerView::currentMapCenterFromWebView(
    std::function<void(const TRCoordinate2D&)> completion) {
    // The answer may arrive after the container is destroyed. Holding the flag weakly lets the
    // callback find that out before it uses any member.
    std::weak_ptr<bool> alive = alive_;
    mapView_->evaluateJavaScript(
        "getCenter();", [this, alive, completion](const WebScriptAnswer& answer) {
            auto living = alive.lock();
            if (!living || !*living)
                return;
            // With no text in the answer, the old coordinate and labels stay and the completion is
            // not called. An empty text is different: it counts as an invalid coordinate and is
            // shown as such.
            if (!KSExpect(answer.text.has_value()))
                return;
            // The map type is the one in force when the answer arrives, not when the question was
            // asked.
            TRCoordinate2D coordinate = coordinateFromPageAnswer(*answer.text, currentMapType_);
            showCoordinate(coordinate);
            if (completion)
                completion(coordinate);
        });
}

void TRHRMapContainerView::showCoordinate(const TRCoordinate2D& coordinate) {
    // Stored even when invalid, so that a pick matches what the labels say.
    currentCoordinate_ = coordinate;
    std::optional<std::string> latitude;
    std::optional<std::string> longitude;
    if (coordinate.type != TRCoordinateTypeInvalid &&
        TRLocationCoordinateIsValid(coordinate.latlng)) {
        const int8_t format = TRSettingsDAO::sharedDAO().latlngFormat();
        latitude = TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
            coordinate.latlng, format, true);
        longitude = TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
            coordinate.latlng, format, true);
    }
    pickerLatValue_->setText(latitude.value_or(hrText("N/A")));
    pickerLngValue_->setText(longitude.value_or(hrText("N/A")));
    // The new texts may be wider or narrower, and the bar is sized from them.
    setNeedsLayout();
}

void TRHRMapContainerView::zoomInMapInWebView() {
    mapView_->evaluateJavaScript("zoomin();", nullptr);
}

void TRHRMapContainerView::zoomOutMapInWebView() {
    mapView_->evaluateJavaScript("zoomout();", nullptr);
}

void TRHRMapContainerView::setMapTypeInWebView(int32_t type) {
    // The type's number goes to the page unchanged, so these constants and the page's script must
    // agree on it.
    mapView_->evaluateJavaScript(KSFormat("setMapType(%d);", type), nullptr);
}

void TRHRMapContainerView::initializeMapInWebView() {
    const bool inChina = TRSettingsDAO::sharedDAO().isUsingInChina();
    // The type comes before the centre because the answer to the centre request is interpreted by
    // it.
    setCurrentMapType(inChina ? kMapTypeSatelliteInChina : kMapTypeSatellite);
    if (initCoordinate_.type == TRCoordinateTypeInvalid ||
        !TRLocationCoordinateIsValid(initCoordinate_.latlng)) {
        // Without a usable start the page keeps its own centre, and the labels are filled from
        // that.
        handleMapCenerDidChange();
        return;
    }
    // The start is converted to the kind of coordinate the map is to show: GCJ02 when the in-China
    // setting is on and the point lies in mainland China, otherwise real.
    const bool gcj =
        inChina && TRCoordinateIsInMainlandChina(initCoordinate_.type, initCoordinate_.latlng);
    TRLocationCoordinate shown = TRCoordinateConvertType(
        initCoordinate_.type, gcj ? TRCoordinateTypeGCJ02 : TRCoordinateTypeReal,
        initCoordinate_.latlng);
    // Stored zooms of 0 or 1 open at 3; others open one step closer, up to 19. So 14 gives 15, and
    // both 18 and 25 give 19.
    const int32_t zoom = initZoom_ <= 1 ? 3 : std::min(initZoom_ + 1, 19);
    std::weak_ptr<bool> alive = alive_;
    mapView_->evaluateJavaScript(
        KSFormat("setMapCenterAndZoom(%.6f,%.6f,%d);", shown.latitude, shown.longitude, zoom),
        [this, alive](const WebScriptAnswer&) {
            // The centre is read back after the page has handled the move, so the labels show
            // where the map really is.
            auto living = alive.lock();
            if (living && *living)
                handleMapCenerDidChange();
        });
}

bool TRHRMapContainerView::webViewShouldStartNavigation(WebView&,
                                                        const WebNavigationAction& action) {
    auto [scheme, host] = hrSchemeAndHost(action.request.url());
    // Ordinary addresses, the map page itself among them, load as usual.
    if (scheme != "trps")
        return true;
    if (host == "centerDidUpdate")
        handleMapCenerDidChange();
    // Messages in the private scheme are never loaded, known or not, so the page stays in place.
    return false;
}

void TRHRMapContainerView::webViewDidFinishNavigation(WebView&) {
    // Setup runs for the first finished load. Repeating it would throw away the map type and
    // position the user has chosen since.
    if (webViewInitialized_)
        return;
    webViewInitialized_ = 1;
    initializeMapInWebView();
}

// ---- Layout ----

void TRHRMapContainerView::layoutSubviews() {
    View::layoutSubviews();
    const double w = bounds().width;
    const double h = bounds().height;
    mapView_->setFrame(bounds());
    Size pointer = centerPointer_->sizeThatFits(Size{w, h});
    centerPointer_->setFrame(
        Rect{w / 2 - pointer.width / 2, h / 2 - pointer.height / 2, pointer.width, pointer.height});
    // Buttons are 48 wide, so a centre at 32 leaves 8 points to the edge. The zoom buttons cover 8
    // to 56 and 58 to 106, with a gap of 2.
    auto centre = [](Button& button, double x, double y) {
        button.setFrame(
            Rect{x - kHRButtonSize / 2, y - kHRButtonSize / 2, kHRButtonSize, kHRButtonSize});
    };
    centre(*mapTypeButton_, 32, 32);
    centre(*zoomInButton_, w - 32, 32);
    centre(*zoomOutButton_, w - 32, 82);
    centre(*closeButton_, 32, h - 32);
    // The width may have changed, and the titles must have their final text before the bar
    // measures them.
    updateTitleKeys();
    layoutPickerGroupWithLeftMargin(closeButton_->frame().x + closeButton_->frame().width);
}

void TRHRMapContainerView::layoutPickerGroupWithLeftMargin(double left) {
    const double w = bounds().width;
    const double h = bounds().height;
    const Size unbounded{1000, 1000};
    const Size latTitle = pickerLatTitle_->sizeThatFits(unbounded);
    const Size lngTitle = pickerLngTitle_->sizeThatFits(unbounded);
    const Size latValue = pickerLatValue_->sizeThatFits(unbounded);
    const Size lngValue = pickerLngValue_->sizeThatFits(unbounded);
    // What is left beside the close button: a view 375 wide with a left margin of 56 has 303.
    const double room = w - left - 16;
    const double t = std::max(latTitle.width, lngTitle.width);
    const double v = std::max({latValue.width, lngValue.width, valueLabelWidth_});
    // The fixed parts add up to 96. With titles of 60 and values of 90 the full bar is 246, which
    // leaves the button 64 wide.
    const double full = t + 16 + 8 + v + 8 + 64;
    double barWidth = 0;
    bool titles = true;
    // Taking those widths, a room of 303 gets the full 246. A room of 238 is used whole and the
    // button shrinks to 56. A room of 228 is too small, so the titles are hidden and the bar is
    // 162 with a button of 48.
    if (room > full) {
        barWidth = full;
    } else if (room > full - 16) {
        barWidth = room;
    } else {
        titles = false;
        barWidth = v + 16 + 8 + 48;
    }
    pickerGroup_->setFrame(Rect{w - 8 - barWidth, h - 8 - 48, barWidth, 48});
    // The background reaches 4 points past the bar on each side, making space for its shadow
    // edges.
    pickerBG_->setFrame(Rect{-4, -4, barWidth + 8, 48 + 8});
    pickerLatTitle_->setHidden(!titles);
    pickerLngTitle_->setHidden(!titles);

    const double h1 = latTitle.height;
    const double h2 = lngTitle.height;
    // Two rows share the 40 points inside a margin of 4, with equal gaps above, between and below.
    // Titles 12 high give gaps of about 5.3 and row centres near 15.3 and 32.7.
    const double gap = (40 - h1 - h2) / 3;
    const double y1 = h1 / 2 + gap + 4;
    const double y2 = y1 + h1 / 2 + gap + h2 / 2;
    pickerLatTitle_->setFrame(Rect{12, y1 - h1 / 2, latTitle.width, h1});
    pickerLngTitle_->setFrame(Rect{12, y2 - h2 / 2, lngTitle.width, h2});
    // With the titles hidden, the values move left into their place.
    const double valueX = titles ? 12 + t + 8 : 12;
    // A label that measures no height falls back to the sample's height, so its frame does not
    // collapse.
    const double latHeight = latValue.height > 0 ? latValue.height : valueLabelHeight_;
    const double lngHeight = lngValue.height > 0 ? lngValue.height : valueLabelHeight_;
    pickerLatValue_->setFrame(Rect{valueX, y1 - latHeight / 2, v, latHeight});
    pickerLngValue_->setFrame(Rect{valueX, y2 - lngHeight / 2, v, lngHeight});
    const double buttonX = valueX + v + 4;
    // The button takes what remains up to a right margin of 8, and its width is kept from going
    // negative.
    pickerButton_->setFrame(Rect{buttonX, 8, std::max(0.0, barWidth - 8 - buttonX), 32});
}
