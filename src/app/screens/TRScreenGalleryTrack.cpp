/*
 * Draws two sample pictures of track panels, each over a painted map ground that is added first so
 * that the panels lie above it. The realtime panel gets a computed recording, while the dashboards
 * get fixed texts. The device description is shared by the whole process, and the tablet dashboard
 * replaces it only while it is being built.
 */
#include "app/screens/TRScreenGalleryTrack.h"

#include <cmath>
#include <memory>
#include <string>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/ui/TRLocationDashBoardView.h"
#include "location/ui/TRRealtimePanel.h"
#include "platform/Device.h"
#include "ui/Label.h"

using namespace platform;

namespace {

// A quiet map-like ground: fields, a river and two roads.
class GalleryTrackGround : public View {
public:
    explicit GalleryTrackGround(const Rect& frame) : View(frame) {}
    void drawRect(const Rect&) override {
        GraphicsContext* c = GraphicsContext::current();
        if (!c)
            return;
        const Rect b = bounds();
        c->setFillColor(Color::rgb(238, 234, 222));
        c->fillRect(b);
        c->setFillColor(Color::rgb(205, 228, 190));
        c->fillRect(Rect{0, 150, 230, 260});
        c->fillRect(Rect{250, 480, 140, 220});
        c->setStrokeColor(Color::rgb(170, 210, 240));
        c->setLineWidth(14);
        Path river;
        river.moveTo(Point{-10, 620});
        river.curveTo(Point{120, 560}, Point{220, 760}, Point{400, 700});
        c->beginPath();
        c->addPath(river);
        c->strokePath();
        c->setStrokeColor(Color::whiteColor());
        c->setLineWidth(9);
        Path roads;
        roads.moveTo(Point{0, 440});
        roads.lineTo(Point{390, 400});
        // A second moveTo starts a new line in the same path, so both roads are stroked at once
        // without a stretch joining them.
        roads.moveTo(Point{240, 0});
        roads.lineTo(Point{300, 844});
        c->beginPath();
        c->addPath(roads);
        c->strokePath();
    }
};

void galleryTrackCaption(View& root, const std::string& text, double y) {
    auto label = std::make_shared<Label>(Rect{16, y, 358, 16});
    label->setFont(Font::boldSystemFont(12));
    label->setTextColor(Color::rgb(60, 60, 66));
    label->setText(text);
    root.addSubview(label);
}

// Forty minutes at one fix a second: a walk up a hill, a ride down.
TRCoordinateList galleryTrackRecording(double start) {
    // 2400 fixes at 60 a minute make 40 minutes: 24 of walking, then 16 of riding.
    const uint32_t count = 2400;
    TRCoordinateList list(count, TRCoordinateListDimension4D, 2);
    TRLocationCoordinate place{46.62, 8.04};
    for (uint32_t i = 0; i < count; ++i) {
        const double minute = i / 60.0;
        // With one fix a second, the speed in metres a second is also the length of the step in
        // metres. The walk stays between 0.95 and 1.65, the ride between 3.8 and 7.2.
        const double speed = minute < 24 ? 1.3 + 0.25 * std::sin(i / 37.0) + 0.1 * std::sin(i / 5.0)
                                         : 5.5 + 1.4 * std::sin(i / 61.0) + 0.3 * std::sin(i / 7.0);
        // The two slopes meet at minute 24: 812 + 6.2 * 24 is 960.8, and the ride starts from 961.
        // Sixteen minutes at 7.5 down end near 841, apart from the small waves.
        const double altitude = minute < 24 ? 812 + 6.2 * minute + 3 * std::sin(i / 90.0)
                                            : 961 - 7.5 * (minute - 24) + 2 * std::sin(i / 45.0);
        // Each place is reckoned from the one before, so the order of the loop shapes the track;
        // the slow sine bends its heading.
        place = TRCoordinateAtDistanceAndAzimuth(place, 0.6 + 0.4 * std::sin(i / 300.0), speed);
        list.addCoordinateOfTypeAltitudeTimestamp(place, 0, float(altitude), start + i);
    }
    return list;
}

std::shared_ptr<TRLocationDashBoardView> galleryTrackDashBoard(View& root, Point origin,
                                                               bool largeTablet) {
    // Kept so that the real description can be put back; the tablet's is a copy with only the kind
    // and the screen size changed.
    const DeviceDescription phone = currentDevice();
    if (largeTablet) {
        DeviceDescription tablet = phone;
        tablet.isTablet = true;
        tablet.screenWidth = 834;
        tablet.screenHeight = 1194;
        setCurrentDevice(tablet);
    }
    auto board = std::make_shared<TRLocationDashBoardView>();
    // Put back at once: only the board's constructor sees the tablet, and everything made later
    // gets the usual device again.
    setCurrentDevice(phone);
    board->setAltitudeEnable(true);
    board->setTrackInfoEnable(true);
    board->setSpeedSpeedUnitAltitudeAltitudeUnit("12.6", "km/h", "961", "m");
    board->setTrackStatusDurationInSecondsDistanceDistanceUnit(
        TRLocationDashBoardRecordStatusRecording, 2417.4, "6.84", "km");
    // Asked for after both rows are switched on and the texts are set, so that the frame fits the
    // board as it is shown.
    const Size size = board->contentSize();
    board->setFrame(Rect{origin.x, origin.y, size.width, size.height});
    root.addSubview(board);
    return board;
}

} // namespace

namespace TRScreenGalleryTrack {

void realtimePanel(View& root, TestDriver& driver) {
    root.addSubview(std::make_shared<GalleryTrackGround>(root.bounds()));
    auto panel = TRRealtimePanel::loadFromNib();
    if (!panel)
        return;
    panel->setMode(TRRealtimePanelModeRecorded);
    panel->graph()->setGraphTimeRange(3600);
    panel->addDataFromCoordinateListRefreshUI(galleryTrackRecording(1.75e9), true);
    panel->presentInViewFrameAnimated(root, Rect{0, 47, 390, panel->contentHeight()}, true);
    // Gives the animated presentation half a second to run.
    driver.advance(0.5);
}

void dashBoard(View& root, TestDriver& driver) {
    root.addSubview(std::make_shared<GalleryTrackGround>(root.bounds()));
    galleryTrackCaption(root, "Phone", 58);
    galleryTrackDashBoard(root, Point{16, 78}, false);
    galleryTrackCaption(root, "Large tablet (every size doubled)", 230);
    galleryTrackDashBoard(root, Point{16, 250}, true);
    driver.advance(0.3);
}

} // namespace TRScreenGalleryTrack
