/*
 * Turns the coordinate text of KML points, lines, polygon rings and tracks into user items. A
 * point, line or ring is handled in one call, from the finished element's coordinates text. A
 * track is built over many calls: when steps append timed entries, coord steps fill them in the
 * same order, and the end step wraps the list in an item. Finished items go through
 * addGeometryItem into currentItem or m_currentSubItems, and an inner ring later looks for its
 * polygon in those same two places, so the outer ring has to come first.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTextScanner.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/kml/TRKMLParser.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"

namespace {

// Annotation type of the placemarks a KML Point makes.
constexpr TRAnnotationType kKMLPlacemarkAnnotationType = 30;

// The coordinate type of a file's coordinates, decided at the first valid
// one: "not given" means GCJ-02 inside mainland China, WGS-84 elsewhere;
// GCJ-02 applies only near China.
TRCoordinateType coordinateTypeForFirstCoordinate(TRCoordinateType preferType,
                                                  TRLocationCoordinate coordinate) {
    if (preferType == TRCoordinateTypeInvalid)
        return TRCoordinateIsInMainlandChina(TRCoordinateTypeGCJ02, coordinate)
                   ? TRCoordinateTypeGCJ02
                   : TRCoordinateTypeReal;
    return TRCoordinateTypeForCoordinate(preferType, coordinate);
}

// A "longitude,latitude" pair at the scanner; the longitude wrapped into
// [-180, 180].
bool scanLongitudeLatitude(KSTextScanner& scanner, TRLocationCoordinate* coordinate) {
    // KML writes the longitude first, while TRLocationCoordinateMake takes the latitude first. On
    // a failed scan the caller's coordinate is left untouched.
    double longitude = 0;
    double latitude = 0;
    if (!scanner.scanDouble(&longitude) || !scanner.scanString(",") ||
        !scanner.scanDouble(&latitude))
        return false;
    *coordinate = TRLocationCoordinateMake(latitude, longitude);
    // 190 becomes -170 here. An infinite or NaN longitude has no wrapped value and is passed on as
    // it is; the range check is left to the callers.
    if (std::isfinite(longitude))
        TRCoordinateNormalizeLongitude(*coordinate, true);
    return true;
}

// An altitude after a ",", when one follows; the scanner stays put otherwise.
std::optional<double> scanAltitude(KSTextScanner& scanner) {
    uint64_t location = scanner.scanLocation();
    double altitude = 0;
    if (scanner.scanString(",") && scanner.scanDouble(&altitude))
        return altitude;
    // Undoes a comma that was consumed without a number behind it, so the next scan starts right
    // after the latitude.
    scanner.setScanLocation(location);
    return std::nullopt;
}

// Up to the first three parts of a gx:coord text, split at runs of white
// space, without allocating: a track has one such text per fix.
size_t whiteSpaceSeparatedParts(std::string_view text, std::array<std::string_view, 3>& parts) {
    // The parts are views into the text, so they are usable only while the caller's text lives.
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    size_t count = 0;
    size_t i = 0;
    while (i < text.size() && count < parts.size()) {
        while (i < text.size() && isSpace(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isSpace(text[i]))
            ++i;
        // Trailing blanks bring the outer loop round once more with start equal to i; without this
        // test they would count as an empty part. "7.5  46.2 " gives 2 parts.
        if (i > start)
            parts[count++] = text.substr(start, i - start);
    }
    return count;
}

// The text of a geometry's last "coordinates" child, read in place: a line's
// text can be megabytes long and is only scanned.
const std::string* coordinatesTextOf(const KSXMLElementDataRef& element) {
    if (!element || !element->subElements())
        return nullptr;
    const auto& children = *element->subElements();
    // Walking backwards makes the last child win. If that one has no content the result is null,
    // even when an earlier one has text. The pointer refers into the element and must not outlive
    // it.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (*it && (*it)->name() == "coordinates")
            return (*it)->content() ? &*(*it)->content() : nullptr;
    return nullptr;
}

} // namespace

std::shared_ptr<TRCoordinateList>
TRKMLParser::coordinateListFromStringPreferCoordinateTypeGeometryType(std::string_view text,
                                                                      TRCoordinateType preferType,
                                                                      uint8_t geometryType) const {
    KSTextScanner scanner(text);
    // A guess of about 40 characters per tuple, with a floor of 8: a text of 4000 characters
    // reserves 100 entries, one of 100 characters reserves 8.
    auto capacity = static_cast<uint32_t>(std::max<size_t>(text.size() / 40, 8));
    std::shared_ptr<TRCoordinateList> list;
    TRCoordinateType type = preferType;
    TRLocationCoordinate coordinate;
    // Ends at the first tuple that does not parse; the tuples read up to there are kept.
    while (scanLongitudeLatitude(scanner, &coordinate)) {
        // Read before the validity check so that a skipped tuple is consumed whole. In "10,95,300
        // 11,46,5" the latitude 95 is out of range, and without this the next scan would begin at
        // ",300" and end the loop.
        auto altitude = scanAltitude(scanner);
        if (!TRLocationCoordinateIsValid(coordinate))
            continue;
        // Created at the first valid tuple, which fixes the dimension and the coordinate type for
        // the whole list: a line that crosses a border keeps the type of its first point.
        if (!list) {
            type = coordinateTypeForFirstCoordinate(preferType, coordinate);
            list = std::make_shared<TRCoordinateList>(
                capacity, altitude ? TRCoordinateListDimension3D : TRCoordinateListDimension2D,
                geometryType);
            list->setRecordCoordinateType(type);
        }
        list->addCoordinateOfTypeAltitude(
            coordinate, type, altitude ? static_cast<float>(*altitude) : TRCoordinateAltitudeNone);
    }
    // Null when the text held no valid tuple, which callers have to test before counting.
    return list;
}

bool TRKMLParser::isInMultiGeometry() const {
    return currentPathContain("MultiGeometry") || currentPathContain("gx:MultiTrack");
}

// Inside a multi geometry the items collect, paired with the category they belong to. Elsewhere a
// new geometry replaces whatever currentItem held.
void TRKMLParser::addGeometryItem(const std::shared_ptr<TRItem>& item) {
    if (isInMultiGeometry())
        m_currentSubItems.emplace_back(m_currentCategoryID, item);
    else
        currentItem = item;
}

void TRKMLParser::pointStep(const KSXMLElementDataRef& element) {
    const std::string* text = coordinatesTextOf(element);
    if (!text)
        return;
    KSTextScanner scanner(*text);
    TRLocationCoordinate coordinate;
    // A latitude out of range is no position: such a point is skipped, as a
    // line skips such a tuple.
    if (!scanLongitudeLatitude(scanner, &coordinate) || !TRLocationCoordinateIsValid(coordinate)) {
        KSLog("Can not import invalid coordinate: [%@]", *text);
        return;
    }
    auto placemark = std::make_shared<TRUserPlacemark>(
        coordinate, coordinateTypeForFirstCoordinate(m_coordinateType, coordinate),
        kKMLPlacemarkAnnotationType);
    // The scanner still stands right behind the latitude, so the optional third number is next.
    if (auto altitude = scanAltitude(scanner))
        placemark->setRecordAltitude(static_cast<float>(*altitude));
    addGeometryItem(placemark);
}

void TRKMLParser::lineStringStep(const KSXMLElementDataRef& element) {
    const std::string* text = coordinatesTextOf(element);
    if (!text)
        return;
    auto list = coordinateListFromStringPreferCoordinateTypeGeometryType(
        *text, m_coordinateType, TRCoordinateListGeometryLine);
    if (!list || list->count() < 2)
        return;
    addGeometryItem(std::make_shared<TRUserPolyline>(list));
}

void TRKMLParser::ringStep(const KSXMLElementDataRef& element) {
    auto parent = currentParentElementData();
    const std::string* text = coordinatesTextOf(element);
    if (!parent || !text)
        return;
    if (parent->name() == "outerBoundaryIs") {
        auto list = coordinateListFromStringPreferCoordinateTypeGeometryType(
            *text, m_coordinateType, TRCoordinateListGeometryPolygon);
        if (list && list->count() >= 3)
            addGeometryItem(std::make_shared<TRUserPolygon>(list));
        return;
    }
    if (parent->name() != "innerBoundaryIs")
        return;
    // A polygon outside a multi geometry is in currentItem. Inside one, its outer ring was
    // appended to m_currentSubItems, so the last entry is taken, provided it belongs to the
    // current category; if that entry is not a polygon, the cast gives null and the ring is
    // dropped.
    std::shared_ptr<TRUserPolygon> polygon = std::dynamic_pointer_cast<TRUserPolygon>(currentItem);
    if (!polygon && std::dynamic_pointer_cast<TRUserCategory>(currentItem) &&
        !m_currentSubItems.empty() && m_currentSubItems.back().first == m_currentCategoryID)
        polygon = std::dynamic_pointer_cast<TRUserPolygon>(m_currentSubItems.back().second);
    // An inner ring before its outer ring has no polygon to go to.
    auto outer = polygon ? polygon->coordinateList() : nullptr;
    if (!outer || outer->count() == 0)
        return;
    auto ring = coordinateListFromStringPreferCoordinateTypeGeometryType(
        *text, m_coordinateType, TRCoordinateListGeometryPolygon);
    if (ring && ring->count() >= 3)
        outer->addCoordinateListAsSegment(ring.get());
}

void TRKMLParser::trackWhenStep(const std::string& text) {
    if (!m_currentCoordinate4DList)
        return;
    // A time that cannot be read becomes 0 instead of being skipped, so that the n-th coord still
    // meets the n-th when.
    double time = KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(text, std::nullopt)
                      .value_or(0);
    // Appends a placeholder holding just the time; trackCoordStep overwrites its position later.
    m_currentCoordinate4DList->addCoordinateOfTypeAltitudeTimestamp(
        TRLocationCoordinateInvalid, TRCoordinateTypeInvalid, TRCoordinateAltitudeNone, time);
}

void TRKMLParser::trackCoordStep(const std::string& text) {
    auto& list = m_currentCoordinate4DList;
    // Coords are matched to whens by position, so one that has no when before it is dropped: after
    // two whens, a third coord finds index 2 equal to the count and returns.
    if (!list || m_currentCoordinate4DIndex >= list->count())
        return;
    // Writers separate the numbers by one blank, several blanks or tabs.
    std::array<std::string_view, 3> parts;
    size_t partCount = whiteSpaceSeparatedParts(text, parts);
    if (partCount < 2)
        return;
    TRLocationCoordinate coordinate =
        TRLocationCoordinateMake(KSString::doubleValue(parts[1]), KSString::doubleValue(parts[0]));
    float altitude = partCount >= 3 ? static_cast<float>(KSString::doubleValue(parts[2]))
                                    : TRCoordinateAltitudeNone;
    // Decided once per track; later fixes reuse the recorded type.
    if (list->recordCoordinateType() == TRCoordinateTypeInvalid)
        list->setRecordCoordinateType(
            coordinateTypeForFirstCoordinate(m_coordinateType, coordinate));
    uint64_t index = m_currentCoordinate4DIndex;
    // The setter writes the timestamp too, so the one stored by trackWhenStep is read back and
    // passed in again.
    list->setCoordinateOfTypeAltitudeTimestampAtIndex(
        coordinate, list->recordCoordinateType(), altitude, list->timestampsAtIndex(index), index);
    ++m_currentCoordinate4DIndex;
}

void TRKMLParser::trackEndStep() {
    // Reset ahead of the early return, so the next track starts filling at its first entry even
    // when this one is too short to keep.
    m_currentCoordinate4DIndex = 0;
    if (!m_currentCoordinate4DList || m_currentCoordinate4DList->count() < 2)
        return;
    auto track = std::make_shared<TRUserTrackPath>();
    track->setCoordinateList(std::move(m_currentCoordinate4DList));
    // Leaves the member null whatever the setter did with its argument, so later when and coord
    // steps cannot alter the finished track.
    m_currentCoordinate4DList.reset();
    addGeometryItem(track);
}
