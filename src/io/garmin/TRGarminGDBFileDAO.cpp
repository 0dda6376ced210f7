/*
 * Imports the waypoints, routes and tracks of a Garmin GDB file into the store. The header must be
 * read first: it sets m_version, on which the layout of the records depends, and it leaves the
 * file handle at the first record. importRecords then takes record after record, puts a reader on
 * the body, has a read method build the item and gives that to the session to store. The read
 * methods follow the field order of the file strictly, so unused values are still read to move the
 * reader on. m_routeNote carries the note of a route from its read method to the step that stores
 * it.
 */
#include "io/garmin/TRGarminGDBFileDAO.h"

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

constexpr TRAnnotationType kGDBWaypointAnnotationType = 30;
constexpr TRAnnotationType kGDBRouteStartAnnotationType = 10;
constexpr TRAnnotationType kGDBRouteStepAnnotationType = 12;
constexpr TRAnnotationType kGDBRouteEndAnnotationType = 13;
constexpr TRMapItemDisplayMode kGDBRouteDisplayMode = 5;
// Both the size of the header text buffer and the upper bound of the skip length that readHead
// accepts.
constexpr int32_t kGDBHeaderTextLength = 128;
// The fewest bytes a track point, a link point and a string take.
constexpr size_t kGDBTrackPointMinimumBytes = 12;
// A position of eight bytes and the flag byte of the altitude. A track point has three more flag
// bytes, which gives the 12 above.
constexpr size_t kGDBLinkPointMinimumBytes = 9;
// A lower bound for a point with empty strings and no link points: the two fixed skips alone take
// 22 + 17 = 39 bytes, and numbers, string ends and flag bytes make up the rest.
constexpr size_t kGDBRoutePointMinimumBytes = 50;

// Adds nothing for a null list, a missing text or an empty one. Callers read the text as an
// argument, so the reader moves on in all of these cases.
void gdbAddText(TRGarminCustomProperties* properties, const char* name,
                const std::optional<std::string>& text) {
    if (properties && text && !text->empty())
        properties->emplace_back(name, DTValue::stringValueOf(*text));
}

// Only a missing number is left out; a depth of 0 is a value and is kept.
void gdbAddNumber(TRGarminCustomProperties* properties, const char* name,
                  const std::optional<double>& number) {
    if (properties && number)
        properties->emplace_back(name, DTValue::doubleValueOf(*number));
}

// A header text of at most 128 bytes with its NUL.
std::string gdbReadHeaderText(platform::FileHandle& handle) {
    char buffer[kGDBHeaderTextLength];
    KSFileHandle::readCStringToBufferBufferLength(handle, buffer, kGDBHeaderTextLength);
    return std::string(buffer);
}

} // namespace

std::shared_ptr<TRGarminGDBFileDAO> TRGarminGDBFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TRGarminGDBFileDAO>(path);
}

// ---- Primitive fields

void TRGarminGDBFileDAO::skipASCIIString(TRGarminRecordReader& reader) {
    reader.skipThroughNul();
}

// A count and that many strings, none of them used.
void TRGarminGDBFileDAO::skipStrings(TRGarminRecordReader& reader) {
    // An empty string still takes its NUL, hence at least one byte for each counted entry.
    uint32_t count = reader.readBoundedCount(1);
    for (uint32_t i = 0; i < count; ++i)
        reader.skipThroughNul();
}

// The flag byte is always consumed; the eight bytes of the number are read only when it is 1, so
// an absent value takes one byte and a present one nine.
std::optional<double> TRGarminGDBFileDAO::readOptionalDouble(TRGarminRecordReader& reader) {
    if (reader.readByte() != 1)
        return std::nullopt;
    return reader.readDouble();
}

double TRGarminGDBFileDAO::readOptionalAltitude(TRGarminRecordReader& reader) {
    std::optional<double> altitude = readOptionalDouble(reader);
    // A missing value, one at or above the limit and a NaN, which fails the comparison, all become
    // the one marker that callers test for.
    return altitude && *altitude < TRGarminAltitudeLimit ? *altitude : TRGarminNoAltitude;
}

// ---- Header

bool TRGarminGDBFileDAO::readHead() {
    platform::FileHandle& handle = *m_fileHandle;
    char magic[6];
    KSFileHandle::readDataOfLengthToBufferBufferLength(handle, 6, magic, 6);
    // Six bytes are compared, so the NUL that ends the literal must be in the file as well.
    if (std::memcmp(magic, "MsRcf", 6) != 0)
        return false;
    KSFileHandle::readInt32(handle);
    std::string format = gdbReadHeaderText(handle);
    // The length is tested before the characters are looked at. The second letter gives the
    // version: k is 1, l is 2 and m is 3.
    if (format.size() < 2 || format[0] != 'D' || format[1] < 'k' || format[1] > 'm')
        return false;
    m_version = format[1] - 'k' + 1;
    int32_t skipped = KSFileHandle::readInt32(handle);
    // One byte more than the stated length is skipped, so -1 is the smallest length that makes
    // sense and skips nothing, while 127 skips 128 bytes. The check also keeps a negative number
    // from turning into a huge unsigned offset.
    if (skipped < -1 || skipped >= kGDBHeaderTextLength)
        return false;
    KSFileHandle::seekForwardOffset(handle, uint64_t(skipped + 1));
    std::string creator = gdbReadHeaderText(handle);
    return creator == "MapSource" || creator == "BaseCamp";
}

// ---- Waypoints

std::shared_ptr<TRUserPlacemark>
TRGarminGDBFileDAO::readPlacemarkWithCustomPropertiesAddToIconHrefTo(
    TRGarminRecordReader& reader, TRGarminCustomProperties* properties,
    std::optional<std::string>* iconHref) {
    // The reads from here on mirror the layout of the record. Calls whose result is dropped step
    // over a field; removing or moving one would shift all the fields after it.
    std::optional<std::string> name = readString(reader);
    reader.readInt32();
    skipASCIIString(reader);
    reader.skip(22);
    TRLocationCoordinate coordinate = reader.readPosition();
    double altitude = readOptionalAltitude(reader);
    std::optional<std::string> comment = readString(reader);
    readOptionalDouble(reader);
    reader.readInt32();
    reader.readInt32();
    int32_t symbol = reader.readInt32();
    std::optional<std::string> city = readString(reader);
    std::optional<std::string> state = readString(reader);
    gdbAddText(properties, "Facility", readString(reader));
    reader.skip(1);
    gdbAddNumber(properties, "Depth", readOptionalDouble(reader));

    auto placemark = std::make_shared<TRUserPlacemark>(coordinate, typeOfCoordinate(coordinate),
                                                       kGDBWaypointAnnotationType);
    placemark->setTitle(name);
    // Without this test the marker for a missing altitude would be recorded as a height.
    if (altitude != TRGarminNoAltitude)
        placemark->setRecordAltitude(float(altitude));
    TRItemProperties& places = *placemark->mutableProperties();
    TRGarminSetText(places, TRSystemPropertyIDNote, comment);
    TRGarminSetText(places, TRSystemPropertyIDCity, city);
    TRGarminSetText(places, TRSystemPropertyIDState, state);

    uint8_t flag = 0;
    if (m_version < 3) {
        reader.skip(2);
        flag = reader.readByte();
        // The flag moves one byte: with 0 three bytes are skipped here, otherwise two here and the
        // third after the temperature. It stays 0 for version 3, which has no such byte.
        reader.skip(flag == 0 ? 3 : 2);
        skipASCIIString(reader);
        skipASCIIString(reader);
    } else {
        TRGarminSetText(places, TRSystemPropertyIDStreet, readString(reader));
        reader.skip(5);
        placemark->setSubtitle(readString(reader));
        skipStrings(reader);
    }
    reader.readInt16();
    gdbAddNumber(properties, "Temperature", readOptionalDouble(reader));
    if (m_version < 3 && flag != 0)
        reader.skip(1);
    // An optional integer with its own flag byte; the value is passed over.
    if (reader.readByte() == 1)
        reader.readInt32();
    if (m_version >= 3) {
        // In this place the flag is a whole 32-bit integer, not a byte. When it is 1 two strings
        // follow, of which the first is kept.
        if (reader.readInt32() == 1) {
            gdbAddText(properties, "Phone Number", readString(reader));
            readString(reader);
        }
        TRGarminSetText(places, TRSystemPropertyIDCountry, readString(reader));
        TRGarminSetText(places, TRSystemPropertyIDZipCode, readString(reader));
    }
    // The symbol only yields an address here; the icon itself is looked up by importWaypoint,
    // which has the session.
    if (iconHref)
        *iconHref = TRGarminSymbolIconHref(symbol);
    return placemark;
}

bool TRGarminGDBFileDAO::importWaypoint(TRGarminImportSession& session,
                                        TRGarminRecordReader& reader, KSError* error) {
    TRGarminCustomProperties properties;
    std::optional<std::string> iconHref;
    auto placemark =
        readPlacemarkWithCustomPropertiesAddToIconHrefTo(reader, &properties, &iconHref);
    uint64_t iconID = iconHref ? session.iconIDOfHref(*iconHref) : 0;
    // An icon id of 0 means that none was found, and the placemark then gets the session's own
    // placemark icon.
    placemark->setMapIconID(iconID != 0 ? iconID : session.placemarkIconID());
    if (!session.storeItem(placemark, error))
        return false;
    // Stored second, since the custom properties are filed under the id of the placemark that was
    // just stored.
    return session.storeCustomProperties(placemark->itemID(), properties, error);
}

// ---- Routes

std::shared_ptr<TRUserDirectionRoute>
TRGarminGDBFileDAO::readRouteWithCustomPropertiesAddTo(TRGarminRecordReader& reader,
                                                       TRGarminCustomProperties*) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setDisplayMode(kGDBRouteDisplayMode);
    route->setTitle(readString(reader));
    reader.readByte();
    // Here 0 means that the block is present, the reverse of the flag that readOptionalDouble
    // reads. The same block comes back after the link points of each route point.
    if (reader.readByte() == 0) {
        reader.skip(8);
        readOptionalDouble(reader);
        reader.skip(8);
        readOptionalDouble(reader);
    }
    uint32_t count = reader.readBoundedCount(kGDBRoutePointMinimumBytes);
    // Where the route has got to: a route point without link points stands
    // there.
    TRLocationCoordinate lastCoordinate{0, 0};
    TRCoordinateType lastType = m_coordinateType;
    double lastAltitude = TRGarminNoAltitude;
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<std::string> name = readString(reader);
        reader.readInt32();
        skipASCIIString(reader);
        reader.skip(22);
        if (reader.readByte() != 0)
            reader.skip(m_version >= 3 ? 16 : 8);
        uint8_t state = reader.readByte();
        reader.skip(17);
        // States 0, 1 and 3 are read on. Any other state gives up the whole route, not just this
        // point; the null answer makes importRecords go on with the next record.
        if (state == 2 || state > 3) {
            KSLog("Garmin GDB file(%@) route %@ dropped: route point state %d",
                  KSString::lastPathComponent(m_filePath), route->title().value_or(""), int(state));
            return nullptr;
        }
        uint32_t linkCount = reader.readBoundedCount(kGDBLinkPointMinimumBytes);
        TRCoordinateList links(linkCount, TRCoordinateListDimension3D,
                               TRCoordinateListGeometryLine);
        for (uint32_t k = 0; k < linkCount; ++k) {
            TRLocationCoordinate point = reader.readPosition();
            double altitude = readOptionalAltitude(reader);
            TRCoordinateType type = typeOfCoordinate(point);
            // The type of the first link point is recorded for the whole list, while each point is
            // also added with its own type.
            if (k == 0)
                links.setRecordCoordinateType(type);
            links.addCoordinateOfTypeAltitude(point, type, float(altitude));
            // The step stands at the first point of its own line. With lines A-B-C and C-D and a
            // last point without links, the three steps stand at A, C and D.
            if (k == 0) {
                lastCoordinate = point;
                lastType = type;
                lastAltitude = altitude;
            }
        }
        if (reader.readByte() == 0) {
            reader.skip(8);
            readOptionalDouble(reader);
            reader.skip(8);
            readOptionalDouble(reader);
        }
        if (m_version >= 2)
            reader.skip(m_version >= 3 ? 10 : 8);
        if (linkCount == 0)
            KSLog("Garmin GDB file(%@) error occurred: linkCount is 0",
                  KSString::lastPathComponent(m_filePath));

        bool last = i + 1 == count;
        // The test for the first point wins: a route with a single point gets the start type,
        // although it is added as the end step below.
        TRAnnotationType annotationType = i == 0 ? kGDBRouteStartAnnotationType
                                          : last ? kGDBRouteEndAnnotationType
                                                 : kGDBRouteStepAnnotationType;
        auto step = std::make_shared<TRMapDirectionStepAnnotation>(lastCoordinate, lastType,
                                                                   annotationType);
        if (lastAltitude != TRGarminNoAltitude)
            step->setRecordAltitude(float(lastAltitude));
        step->setTitle(name);
        // False only for the last point of a route with two or more points.
        step->setNeedRotateWithMap(i == 0 || !last);
        // Link points read for the last route point are not passed on, because no step follows
        // that they could lead to.
        if (last)
            route->addEndStep(step);
        else
            route->addStepWithCoordinateList(step, &links);
        // Must come after the step is made, or the step would stand at the end of its line instead
        // of the start.
        if (linkCount > 0) {
            // The route goes on from the end of this step's line.
            TRCoordinate3D end = links.coordinate3DAtIndex(linkCount - 1);
            lastCoordinate = end.latlng;
            lastType = end.type;
            lastAltitude = end.altitude;
        }
    }
    if (m_version < 3) {
        skipASCIIString(reader);
    } else {
        skipStrings(reader);
        reader.readInt32();
        reader.readByte();
        std::optional<std::string> note = readString(reader);
        // Handed over through the member, since the return value is the route alone; importRecords
        // stores it once the route has an id to file it under.
        if (note)
            m_routeNote = note;
    }
    return route;
}

// ---- Tracks

std::shared_ptr<TRItem> TRGarminGDBFileDAO::readTrackPathOrPolyline(TRGarminRecordReader& reader) {
    std::optional<std::string> name = readString(reader);
    reader.readByte();
    reader.readInt32();
    uint32_t count = reader.readBoundedCount(kGDBTrackPointMinimumBytes);
    std::shared_ptr<TRCoordinateList> list;
    for (uint32_t i = 0; i < count; ++i) {
        TRLocationCoordinate point = reader.readPosition();
        double altitude = readOptionalAltitude(reader);
        std::optional<uint32_t> time;
        if (reader.readByte() == 1)
            time = reader.readUInt32();
        readOptionalDouble(reader);
        readOptionalDouble(reader);
        // The first point decides for the whole track which dimensions the list has. If it has an
        // altitude but no time, the list gets coordinates and altitudes, and times of later points
        // do not turn the track into a track path.
        if (!list) {
            uint8_t dimension = TRCoordinateListDimensionCoordinates;
            if (altitude != TRGarminNoAltitude)
                dimension |= TRCoordinateListDimensionAltitudes;
            if (time)
                dimension |= TRCoordinateListDimensionTimestamps;
            list =
                std::make_shared<TRCoordinateList>(count, dimension, TRCoordinateListGeometryLine);
        }
        // A point without a time is passed with 0, and one without an altitude with the marker
        // value.
        list->addCoordinateOfTypeAltitudeTimestamp(point, typeOfCoordinate(point), float(altitude),
                                                   time ? double(*time) : 0);
    }
    if (m_version < 3)
        skipASCIIString(reader);
    else
        skipStrings(reader);
    // A track without points still needs a list, because its dimensions are read just below.
    if (!list)
        list = std::make_shared<TRCoordinateList>(0, TRCoordinateListDimension2D,
                                                  TRCoordinateListGeometryLine);
    std::shared_ptr<TRMapPolyline> line;
    // Timestamps make the difference between a recorded track path and a plain polyline.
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

// ---- Import

bool TRGarminGDBFileDAO::importRecords(TRGarminImportSession& session, const KSQuitFlag* quit,
                                       KSError* error) {
    for (;;) {
        // Looked at once before each record, so a quit takes effect between records and not in the
        // middle of storing one.
        if (KSQuitRequested(quit))
            return false;
        TRGarminRecord record = TRGarminReadRecord(*m_fileHandle);
        // Each record gets a reader over its own body, so bytes that a read method leaves unread
        // do not disturb the next record.
        TRGarminRecordReader reader(record.body);
        switch (record.type) {
        // The only record type that ends the import with success; the loop has no other way out
        // with YES.
        case 'V':
            return true;
        case 'W':
            if (!importWaypoint(session, reader, error))
                return false;
            break;
        case 'R': {
            // Cleared before each route, or a route without a note would be stored with the note
            // of an earlier one.
            m_routeNote.reset();
            auto route = readRouteWithCustomPropertiesAddTo(reader, nullptr);
            // The break leaves the switch, not the loop: a dropped route costs only itself, and
            // the import goes on.
            if (!route)
                break;
            if (route->steps().empty()) {
                KSLog("Garmin GDB file(%@) route %@ skipped: no route points",
                      KSString::lastPathComponent(m_filePath), route->title().value_or(""));
                break;
            }
            if (!session.storeItem(route, error))
                return false;
            // The note is written by a separate update under the route's id, so the route has to
            // be stored first. If the update fails, the whole import fails.
            if (m_routeNote && !session.dao().updateItemOfIDNote(route->itemID(), m_routeNote))
                return TRGarminStoreFailed(session.dao(), error);
            break;
        }
        case 'T':
            if (!session.storeItem(readTrackPathOrPolyline(reader), error))
                return false;
            break;
        // Records of other types are passed over; their body has already been read, so the file
        // handle stands at the next one.
        default:
            break;
        }
    }
}

bool TRGarminGDBFileDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock&, platform::Dictionary* results, const KSQuitFlag* quit, KSError* error) {
    return importFileOfKind(
        "GDB", categoryID, options, inTransaction, results, quit, error,
        [&](TRGarminImportSession& session, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // Nothing has been stored yet at this point, so a file with a wrong header adds no
            // items.
            if (!readHead()) {
                KSLogError("Not a Garmin GDB file of versions 1 to 3: %@", m_filePath);
                return false;
            }
            // Has to happen between header and records, because the version is known only now and
            // the texts of the records are still to be read.
            if (m_version >= 3)
                m_encoding = KSUTF8StringEncoding;
            return importRecords(session, runnerQuit, runnerError);
        });
}
