/*
 * Decodes the records of a Garmin MPS file into placemarks, tracks and direction routes and gives
 * them to the import session. readHead has to run first: it sets m_version, on which the field
 * widths in waypoint and route records depend. importRecords then takes one record at a time until
 * the 'V' record. Waypoints are kept in two lookup lists, normal and route-only, and a route looks
 * its points up there, so it can match only waypoints that stand before it in the file.
 */
#include "io/garmin/TRGarminMPSFileDAO.h"

#include <cstring>

#include "foundation/files/KSFileHandleExtension.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/garmin/TRGarminRecord.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr TRAnnotationType kMPSWaypointAnnotationType = 30;
constexpr TRAnnotationType kMPSRouteStartAnnotationType = 10;
constexpr TRAnnotationType kMPSRouteStepAnnotationType = 12;
constexpr TRAnnotationType kMPSRouteEndAnnotationType = 13;
constexpr TRMapItemDisplayMode kMPSRouteDisplayMode = 5;
// Size of the buffer that readHead reads the format text into.
constexpr int32_t kMPSHeaderTextLength = 128;
// Waypoint classes: one of its own, one only routes use.
constexpr int32_t kMPSWaypointClassNormal = 0;
// Waypoints of this class are kept for route lookups but not stored as items.
constexpr int32_t kMPSWaypointClassRoute = 8;
// The bytes a track point, a link point and a route waypoint take at least.
constexpr size_t kMPSTrackPointMinimumBytes = 31;
// 8 bytes of position and 9 of optional altitude (flag and double) make 17. A track point adds a
// time flag, 4 bytes of time and another optional double: 17 + 1 + 4 + 9 = 31.
constexpr size_t kMPSLinkPointMinimumBytes = 17;
// Counted for version 3 with empty texts: name 1, class 4, second text 1, then 17 and 18 skipped
// bytes. Later versions take more, so this stays a lower bound.
constexpr size_t kMPSRouteWaypointMinimumBytes = 41;
// What follows a route waypoint's link points, not used.
constexpr size_t kMPSLinkTrailerBytes = 1 + 4 + 4 + 9 + 4 + 4 + 9;

} // namespace

std::shared_ptr<TRGarminMPSFileDAO> TRGarminMPSFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TRGarminMPSFileDAO>(path);
}

// ---- Primitive fields

// A flag byte and 8 bytes, used only when the flag is 1.
std::optional<double> TRGarminMPSFileDAO::readOptionalDouble(TRGarminRecordReader& reader) {
    bool present = reader.readByte() == 1;
    // Read even when the flag is not 1: the field takes 9 bytes either way, and leaving them would
    // shift every field after it.
    double value = reader.readDouble();
    return present ? std::optional(value) : std::nullopt;
}

double TRGarminMPSFileDAO::readOptionalAltitude(TRGarminRecordReader& reader) {
    std::optional<double> altitude = readOptionalDouble(reader);
    // A missing value, one at or above the limit and a NaN, which fails the comparison, all end as
    // TRGarminNoAltitude.
    return altitude && *altitude < TRGarminAltitudeLimit ? *altitude : TRGarminNoAltitude;
}

// ---- Header

bool TRGarminMPSFileDAO::readHead() {
    platform::FileHandle& handle = *m_fileHandle;
    char magic[6];
    KSFileHandle::readDataOfLengthToBufferBufferLength(handle, 6, magic, 6);
    // Six bytes are compared, so the NUL after "MsRcd" has to match as well.
    if (std::memcmp(magic, "MsRcd", 6) != 0)
        return false;
    int32_t formatLength = KSFileHandle::readInt32(handle);
    char format[kMPSHeaderTextLength];
    KSFileHandle::readCStringToBufferBufferLength(handle, format, kMPSHeaderTextLength);
    if (format[0] != 'D')
        return false;
    char letter = format[1];
    // The letter after 'D' gives the version: 'd' is 3, 'e' to 'h' are 4, 'i' is 5, and anything
    // else refuses the file.
    if (letter == 'd')
        m_version = 3;
    else if (letter >= 'e' && letter <= 'h')
        m_version = 4;
    else if (letter == 'i')
        m_version = 5;
    else
        return false;
    // Keeps the subtraction below from wrapping round to a huge unsigned offset.
    if (formatLength < 2)
        return false;
    // The length leaves out the leading 'D' but counts the letter and its NUL, which are already
    // read. A length of 2 therefore moves by 0.
    KSFileHandle::seekForwardOffset(handle, uint64_t(formatLength) - 2);
    int32_t nextLength = KSFileHandle::readInt32(handle);
    // The second header record is passed over unread. Its length leaves out the type byte, hence
    // the 1 added: a length of 10 moves by 11. A negative length must not reach the unsigned cast.
    if (nextLength >= 0)
        KSFileHandle::seekForwardOffset(handle, uint64_t(nextLength) + 1);
    return true;
}

// ---- Waypoints

std::shared_ptr<TRUserPlacemark>
TRGarminMPSFileDAO::readPlacemarkWithCustomPropertiesAddToIconHrefToType(
    TRGarminRecordReader& reader, TRGarminCustomProperties* properties,
    std::optional<std::string>* iconHref, int32_t* type) {
    // The fields follow each other without markers, so every one has to be read or skipped in file
    // order, even those whose value is dropped.
    std::optional<std::string> name = readString(reader);
    int32_t waypointClass = reader.readInt32();
    reader.skipThroughNul();
    // The width of this unused stretch depends on the version, and a wrong one would misplace the
    // position read next.
    reader.skip(m_version >= 4 ? 22 : 17);
    TRLocationCoordinate coordinate = reader.readPosition();
    double altitude = readOptionalAltitude(reader);
    std::optional<std::string> comment = readString(reader);
    readOptionalDouble(reader);
    reader.skip(12);
    int32_t symbol = reader.readInt32();
    std::optional<std::string> city = readString(reader);
    std::optional<std::string> state = readString(reader);
    std::optional<std::string> facility = readString(reader);
    reader.skip(1);
    std::optional<double> depth = readOptionalDouble(reader);
    std::optional<std::string> note;
    // Version 3 has no note; it stays unset, and TRGarminSetText then leaves the property alone.
    if (m_version >= 4) {
        reader.skip(6);
        note = readString(reader);
    } else {
        reader.skip(2);
    }

    auto placemark = std::make_shared<TRUserPlacemark>(coordinate, typeOfCoordinate(coordinate),
                                                       kMPSWaypointAnnotationType);
    placemark->setTitle(name);
    placemark->setSubtitle(comment);
    // The marker for "no altitude" must not be stored as if it were a height.
    if (altitude != TRGarminNoAltitude)
        placemark->setRecordAltitude(float(altitude));
    TRItemProperties& places = *placemark->mutableProperties();
    TRGarminSetText(places, TRSystemPropertyIDCity, city);
    TRGarminSetText(places, TRSystemPropertyIDState, state);
    TRGarminSetText(places, TRSystemPropertyIDNote, note);
    if (properties) {
        if (facility)
            properties->emplace_back("Facility", DTValue::stringValueOf(*facility));
        if (depth)
            properties->emplace_back("Depth", DTValue::doubleValueOf(*depth));
    }
    if (iconHref)
        *iconHref = TRGarminSymbolIconHref(symbol);
    // The placemark is built for every class; the caller decides by this value whether to store
    // it.
    if (type)
        *type = waypointClass;
    return placemark;
}

// Sorts a waypoint by its class: route-only ones are just remembered, normal ones are stored and
// then remembered. It returns false only when storing the placemark itself fails, which ends the
// import.
bool TRGarminMPSFileDAO::importWaypoint(TRGarminImportSession& session,
                                        TRGarminRecordReader& reader, Placemarks& normalWaypoints,
                                        Placemarks& routeWaypoints, KSError* error) {
    TRGarminCustomProperties properties;
    std::optional<std::string> iconHref;
    int32_t waypointClass = -1;
    auto placemark = readPlacemarkWithCustomPropertiesAddToIconHrefToType(
        reader, &properties, &iconHref, &waypointClass);
    if (waypointClass == kMPSWaypointClassRoute) {
        routeWaypoints.add(placemark);
        return true;
    }
    // Other classes are dropped, and true lets the import go on with the next record.
    if (waypointClass != kMPSWaypointClassNormal)
        return true;
    uint64_t iconID = iconHref ? session.iconIDOfHref(*iconHref) : 0;
    // Without a symbol link, or when its icon could not be stored, the ID is 0 and the icon from
    // the options is used.
    placemark->setMapIconID(iconID != 0 ? iconID : session.placemarkIconID());
    if (!session.storeItem(placemark, error))
        return false;
    // A separate error keeps a failure here from failing the import; it is only logged. The
    // properties come after storeItem because they are filed under the item's ID.
    KSError propertiesError;
    if (!session.storeCustomProperties(placemark->itemID(), properties, &propertiesError))
        KSLogError("Garmin MPS file(%@): custom properties of %@ not stored: %@",
                   KSString::lastPathComponent(m_filePath), placemark->title().value_or(""),
                   propertiesError.description());
    normalWaypoints.add(placemark);
    return true;
}

// ---- Tracks

std::shared_ptr<TRItem> TRGarminMPSFileDAO::readTrackPathOrPolyline(TRGarminRecordReader& reader) {
    std::optional<std::string> name = readString(reader);
    reader.readByte();
    reader.readInt32();
    int32_t count = reader.readInt32();
    // A null item makes importRecords pass over this record and go on.
    if (count < 0)
        return nullptr;
    // The count is checked against the bytes a point needs at least before the list is sized by
    // it.
    uint32_t points = reader.boundedCount(count, kMPSTrackPointMinimumBytes);
    std::shared_ptr<TRCoordinateList> list;
    for (uint32_t i = 0; i < points; ++i) {
        TRLocationCoordinate point = reader.readPosition();
        double altitude = readOptionalAltitude(reader);
        bool timed = reader.readByte() == 1;
        uint32_t time = reader.readUInt32();
        readOptionalDouble(reader);
        // The first point fixes the dimensions for the whole list. If it has no time, the track
        // becomes a polyline, even when later points are timed.
        if (!list) {
            uint8_t dimension = TRCoordinateListDimensionCoordinates;
            if (altitude != TRGarminNoAltitude)
                dimension |= TRCoordinateListDimensionAltitudes;
            if (timed)
                dimension |= TRCoordinateListDimensionTimestamps;
            list =
                std::make_shared<TRCoordinateList>(points, dimension, TRCoordinateListGeometryLine);
        }
        // A point lacking what the first one had still fills its place, with the no-altitude
        // marker or time 0.
        list->addCoordinateOfTypeAltitudeTimestamp(point, typeOfCoordinate(point), float(altitude),
                                                   timed ? double(time) : 0);
    }
    // A track without points gets an empty list, which has no timestamps and so ends as a
    // polyline.
    if (!list)
        list = std::make_shared<TRCoordinateList>(0, TRCoordinateListDimension2D,
                                                  TRCoordinateListGeometryLine);
    std::shared_ptr<TRMapPolyline> line;
    if (list->dimension() & TRCoordinateListDimensionTimestamps) {
        auto path = std::make_shared<TRUserTrackPath>();
        path->setCoordinateList(list);
        line = path;
    } else {
        line = std::make_shared<TRUserPolyline>(list);
    }
    line->setTitle(name);
    return line;
}

// ---- Routes

void TRGarminMPSFileDAO::Placemarks::add(const std::shared_ptr<TRUserPlacemark>& placemark) {
    TRLocationCoordinate at = placemark->recordCoordinate().latlng;
    // try_emplace keeps the entry already there, so of two waypoints at one place, or with one
    // title, the earlier in the file is found.
    byCoordinate_.try_emplace({at.latitude, at.longitude}, placemark);
    if (std::optional<std::string> title = placemark->title())
        byTitle_.try_emplace(*title, placemark);
}

std::shared_ptr<TRUserPlacemark>
TRGarminMPSFileDAO::Placemarks::firstAtCoordinate(TRLocationCoordinate coordinate) const {
    // Positions come from whole semicircles: never NaN, so the ordering of
    // the map matches equality.
    auto found = byCoordinate_.find({coordinate.latitude, coordinate.longitude});
    return found != byCoordinate_.end() ? found->second : nullptr;
}

std::shared_ptr<TRUserPlacemark>
TRGarminMPSFileDAO::Placemarks::firstWithTitle(const std::string& title) const {
    // The title has to match exactly, letter case included.
    auto found = byTitle_.find(title);
    return found != byTitle_.end() ? found->second : nullptr;
}

std::shared_ptr<TRUserPlacemark>
TRGarminMPSFileDAO::findPlacemarkWithTitleOrCoordinateInNormalWaypointsAndRouteWaypoints(
    const std::optional<std::string>& title, TRLocationCoordinate coordinate,
    const Placemarks& normalWaypoints, const Placemarks& routeWaypoints) {
    // The normal list is tried completely before the route list, so a title match there wins over
    // a coordinate match among the route-only waypoints. Within a list the coordinate goes first.
    for (const Placemarks* list : {&normalWaypoints, &routeWaypoints}) {
        if (auto placemark = list->firstAtCoordinate(coordinate))
            return placemark;
        if (title)
            if (auto placemark = list->firstWithTitle(*title))
                return placemark;
    }
    return nullptr;
}

void TRGarminMPSFileDAO::skipRouteWaypointHead(TRGarminRecordReader& reader,
                                               std::optional<std::string>* name) {
    *name = readString(reader);
    reader.readInt32();
    reader.skipThroughNul();
    // From version 4 on the skipped stretch is longer and a further text follows it.
    if (m_version >= 4) {
        reader.skip(22);
        reader.skipThroughNul();
    } else {
        reader.skip(17);
    }
}

std::shared_ptr<TRUserDirectionRoute>
TRGarminMPSFileDAO::readRouteWithNormalWaypointsAndRouteWaypointsCustomPropertiesAddTo(
    TRGarminRecordReader& reader, const Placemarks& normalWaypoints,
    const Placemarks& routeWaypoints, TRGarminCustomProperties*) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setDisplayMode(kMPSRouteDisplayMode);
    route->setTitle(readString(reader));
    reader.readByte();
    // A 0 here means that 34 unused bytes follow, 8 + 9 + 8 + 9; they must be passed to reach the
    // waypoint count.
    if (reader.readByte() == 0) {
        reader.skip(8);
        readOptionalDouble(reader);
        reader.skip(8);
        readOptionalDouble(reader);
    }
    int32_t count = reader.readInt32();
    if (count < 0)
        return nullptr;
    uint32_t waypoints = reader.boundedCount(count, kMPSRouteWaypointMinimumBytes);
    // The last link point read: where the last waypoint stands when no
    // waypoint of the file names it.
    TRLocationCoordinate lastLink{0, 0};
    double lastLinkAltitude = TRGarminNoAltitude;
    // Stops before the last waypoint, which has no link points and is read after the loop: with 3
    // waypoints, i is 0 and 1. Written as i + 1 because waypoints - 1 would wrap round for a count
    // of 0.
    for (uint32_t i = 0; i + 1 < waypoints; ++i) {
        std::optional<std::string> name;
        skipRouteWaypointHead(reader, &name);
        reader.skip(18);
        int32_t linkCount = reader.readInt32();
        // The first link point gives the waypoint's position, so the route cannot be built without
        // one. Only this route is given up; the next record has a body of its own.
        if (linkCount < 1) {
            KSLog("Garmin MPS file(%@) error occurred: linkCount < 1",
                  KSString::lastPathComponent(m_filePath));
            return nullptr;
        }
        uint32_t links = reader.boundedCount(linkCount, kMPSLinkPointMinimumBytes);
        TRLocationCoordinate first = reader.readPosition();
        double firstAltitude = readOptionalAltitude(reader);
        // Set here as well as in the inner loop, so that a waypoint with a single link point also
        // leaves its place for the last waypoint.
        lastLink = first;
        lastLinkAltitude = firstAltitude;
        auto placemark = findPlacemarkWithTitleOrCoordinateInNormalWaypointsAndRouteWaypoints(
            name, first, normalWaypoints, routeWaypoints);
        // A placemark made here only supplies the step's place and title; it is neither stored nor
        // added to the lookup lists.
        if (!placemark) {
            placemark = std::make_shared<TRUserPlacemark>(first, typeOfCoordinate(first),
                                                          kMPSWaypointAnnotationType);
            placemark->setRecordAltitude(float(firstAltitude));
            placemark->setTitle(name);
        }
        TRCoordinate3D at = placemark->recordCoordinate();
        TRCoordinateList segment(links, TRCoordinateListDimension3D, TRCoordinateListGeometryLine);
        segment.setRecordCoordinateType(at.type);
        // The segment starts at the placemark, not at the link point, as a match by title may lie
        // elsewhere. The loop starts at 1 because this point takes the place of the first link
        // point.
        segment.addCoordinateOfTypeAltitude(at.latlng, at.type, float(firstAltitude));
        for (uint32_t k = 1; k < links; ++k) {
            TRLocationCoordinate point = reader.readPosition();
            double altitude = readOptionalAltitude(reader);
            segment.addCoordinateOfTypeAltitude(point, typeOfCoordinate(point), float(altitude));
            lastLink = point;
            lastLinkAltitude = altitude;
        }
        // These 35 bytes end each waypoint except the last; the next waypoint's name starts right
        // after them.
        reader.skip(kMPSLinkTrailerBytes);
        auto step = std::make_shared<TRMapDirectionStepAnnotation>(
            at.latlng, at.type,
            i == 0 ? kMPSRouteStartAnnotationType : kMPSRouteStepAnnotationType);
        step->setNeedRotateWithMap(true);
        step->setRecordAltitude(at.altitude);
        step->setTitle(placemark->title());
        route->addStepWithCoordinateList(step, &segment);
    }
    // The route is returned without steps; importRecords logs it and leaves it out.
    if (waypoints == 0)
        return route;
    std::optional<std::string> name;
    skipRouteWaypointHead(reader, &name);
    reader.skip(18 + 5);
    // The last waypoint carries no position that is read here, so it is looked up where the leg
    // leading to it ended.
    auto placemark = findPlacemarkWithTitleOrCoordinateInNormalWaypointsAndRouteWaypoints(
        name, lastLink, normalWaypoints, routeWaypoints);
    if (!placemark) {
        placemark = std::make_shared<TRUserPlacemark>(lastLink, typeOfCoordinate(lastLink),
                                                      kMPSWaypointAnnotationType);
        placemark->setRecordAltitude(float(lastLinkAltitude));
        placemark->setTitle(name);
    }
    TRCoordinate3D at = placemark->recordCoordinate();
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(at.latlng, at.type,
                                                               kMPSRouteEndAnnotationType);
    step->setNeedRotateWithMap(false);
    step->setRecordAltitude(at.altitude);
    step->setTitle(placemark->title());
    route->addEndStep(step);
    return route;
}

// ---- Import

bool TRGarminMPSFileDAO::importRecords(TRGarminImportSession& session, const KSQuitFlag* quit,
                                       KSError* error) {
    Placemarks normalWaypoints;
    Placemarks routeWaypoints;
    for (;;) {
        // Asked before each record; returning false makes the whole import fail instead of keeping
        // the items stored so far.
        if (KSQuitRequested(quit))
            return false;
        TRGarminRecord record = TRGarminReadRecord(*m_fileHandle);
        // The reader works on this record's body alone, so fields left unread at its end do not
        // disturb the next record.
        TRGarminRecordReader reader(record.body);
        switch (record.type) {
        // This record ends the file and is the only way to a successful return.
        case 'V':
            return true;
        case 'W':
            if (!importWaypoint(session, reader, normalWaypoints, routeWaypoints, error))
                return false;
            break;
        case 'T':
            // A null item was given up while reading and is passed over; only a failure to store
            // ends the import.
            if (auto item = readTrackPathOrPolyline(reader);
                item && !session.storeItem(item, error))
                return false;
            break;
        case 'R': {
            auto route = readRouteWithNormalWaypointsAndRouteWaypointsCustomPropertiesAddTo(
                reader, normalWaypoints, routeWaypoints, nullptr);
            if (!route)
                break;
            if (route->steps().empty()) {
                KSLog("Garmin MPS file(%@) route %@ skipped: no route points",
                      KSString::lastPathComponent(m_filePath), route->title().value_or(""));
                break;
            }
            if (!session.storeItem(route, error))
                return false;
            break;
        }
        // Records of other types are passed over, as their bodies are already read from the file.
        default:
            break;
        }
    }
}

bool TRGarminMPSFileDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock&, platform::Dictionary* results, const KSQuitFlag* quit, KSError* error) {
    return importFileOfKind(
        "MPS", categoryID, options, inTransaction, results, quit, error,
        [&](TRGarminImportSession& session, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // A refused header ends the import before any item, and therefore before the category,
            // is added.
            if (!readHead()) {
                KSLogError("Not a Garmin MPS file of versions 3 to 5: %@", m_filePath);
                return false;
            }
            return importRecords(session, runnerQuit, runnerError);
        });
}
