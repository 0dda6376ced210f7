/*
 * Streams a GPX file into user items: waypoints become placemarks, track segments become lines or
 * timed track paths, and routes become step-by-step directions. An import runs the parse inside
 * one data-store update, and the start and end hooks save items as their elements close. The hooks
 * share the current parent ID, the first segment and multi-polyline of the open track, and the
 * route and step being built. Parents must be stored before children, because a child is filed
 * under the ID its parent got. The first store failure sets a flag that stops the parse and fails
 * the update.
 */
#include "io/gpx/TRGPXParser.h"

#include <charconv>
#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/gpx/TRGPXStyle.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr uint32_t kGPXSegmentCapacity = 512;
constexpr uint8_t kGPXSegmentDimension = 7; // coordinates, altitudes, time stamps
constexpr TRAnnotationType kGPXWayPointAnnotationType = 30;
// Points of a route are typed as they arrive: the first gets 10, each later one 12. Which point is
// last is known only when the route closes, so that one is changed from 12 to 13 then.
constexpr TRAnnotationType kGPXRouteStartAnnotationType = 10;
constexpr TRAnnotationType kGPXRouteStepAnnotationType = 12;
constexpr TRAnnotationType kGPXRouteEndAnnotationType = 13;
constexpr TRMapItemDisplayMode kGPXDashedLineDisplayMode = 5;

std::string gpxLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Treats an absent text and a zero-length one alike. Blanks are not trimmed, so a name of one
// space counts as given and no default title replaces it.
bool gpxIsEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

// A decimal number filling the whole text (blanks around allowed); nothing
// for an absent, empty or malformed text. A point whose position cannot be
// read is no point at all: reading it as 0 would put it off Africa.
std::optional<double> gpxStrictDouble(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    size_t first = text->find_first_not_of(" \t\r\n");
    size_t last = text->find_last_not_of(" \t\r\n");
    // Text that is empty or all blanks has no first character to keep. Past this check `last` is a
    // real index too, so the pointer arithmetic below stays inside the string: " 52.5 " gives
    // first 1, last 4 and the range "52.5".
    if (first == std::string::npos)
        return std::nullopt;
    const char* begin = text->data() + first;
    const char* end = text->data() + last + 1;
    // std::from_chars does not accept a leading plus sign, so "+13.4" has to be read from its "1".
    if (*begin == '+')
        ++begin;
    double value = 0;
    auto [stop, ec] = std::from_chars(begin, end, value);
    // The number must reach the end of the trimmed range, so "52.5N" and "52,5" are refused rather
    // than cut to 52. The finite check is needed because from_chars also reads "inf" and "nan".
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> gpxChildText(const KSXMLElementData& element, std::string_view name) {
    auto child = element.subElementDataAtPath(name);
    return child ? child->content() : std::nullopt;
}

} // namespace

TRGPXParser::TRGPXParser() {
    setExpectedRootElement("gpx");
}

TRGPXParser::TRGPXParser(std::shared_ptr<KSConnection> connection)
    : KSXMLParser(std::move(connection)) {
    setExpectedRootElement("gpx");
}

// The path is kept besides being opened: the import refuses to run without it, and the root
// category takes its first title from the file name.
std::shared_ptr<TRGPXParser> TRGPXParser::initWithFilePath(const std::string& path) {
    auto parser = KSXMLParser::initWithFilePath<TRGPXParser>(path);
    if (parser)
        parser->m_filePath = path;
    return parser;
}

std::optional<platform::Dictionary> TRGPXParser::fileMetadatas(KSError*) {
    return std::nullopt;
}

// Drops the half-built segment and the collected items before the base class cancels, so nothing
// gathered so far is left to be reported as a result.
bool TRGPXParser::cancel() {
    m_currentCoordinate4DList.reset();
    m_resultRootItemArray.clear();
    m_showOnMapItems.clear();
    return KSXMLParser::cancel();
}

bool TRGPXParser::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    if (!m_filePath) {
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    // All of this must be set before the parse starts, since the hooks read it. The parent ID is
    // the destination category only until the parse opens, when the file's own category takes its
    // place.
    m_addToDB = true;
    m_currentParentID = categoryID;
    m_resultRootItemArray.clear();
    m_showOnMapItems.clear();
    m_storeFailed = false;
    m_coordinateType = KSDictionary::coordinateType(options);
    m_placemarkIconID = KSDictionary::placemarkIconID(options);
    m_visibility = KSDictionary::visibility(options);
    // The runner only reads the flag.
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* runnerError) {
            // The DAO is borrowed for the length of this callback. The store steps reach it
            // through the member, which is cleared again before the callback returns so that no
            // later call uses it.
            m_userDataDAO = &dao;
            bool parsed = parseOnProgressQuit(onProgress, runnerQuit, runnerError);
            m_userDataDAO = nullptr;
            // Both conditions count: a store failure has to fail the update even if the parser
            // itself reports success after being stopped.
            return parsed && !m_storeFailed;
        });
    if (!ok)
        return false;
    // Results are handed over only after the update succeeded. Items are appended to arrays the
    // caller already put in the dictionary, so earlier entries stay, and an array that is absent
    // is passed over.
    if (results) {
        if (auto appended = KSDictionary::appendedRootItems(*results))
            appended->insert(appended->end(), m_resultRootItemArray.begin(),
                             m_resultRootItemArray.end());
        if (auto shown = KSDictionary::showOnMapItems(*results))
            shown->insert(shown->end(), m_showOnMapItems.begin(), m_showOnMapItems.end());
    }
    return true;
}

// ---- Store steps

void TRGPXParser::stopWithStoreError(const KSError& error) {
    // The flag is set before the parse is stopped, because the element hooks test it and do no
    // more work if they are still called. An empty error is replaced by the unknown-import code,
    // so a failure is never reported without one.
    m_storeFailed = true;
    setError(error ? error : TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
    stopParse();
}

// Returns true without storing when the parser is not importing, so true alone does not mean the
// item has an ID. Callers that go on to read itemID() check m_addToDB as well. After one failure
// each further call returns false.
bool TRGPXParser::storeItem(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
    if (!m_addToDB)
        return true;
    if (m_storeFailed || !m_userDataDAO)
        return false;
    KSError error;
    if (m_userDataDAO->addItemToParentOfID(item, parentID, &error))
        return true;
    KSLogError("Failed add item with name %@: %@", item->title().value_or(""), error);
    stopWithStoreError(error);
    return false;
}

// Runs after the item itself is stored, as the note is written by item ID. An absent or empty note
// leaves the item untouched and is no error.
void TRGPXParser::storeNote(uint64_t itemID, const std::optional<std::string>& note) {
    if (m_addToDB && m_userDataDAO && !gpxIsEmpty(note) &&
        !m_userDataDAO->updateItemOfIDNote(itemID, note))
        stopWithStoreError(KSError());
}

// Reads the item's own visibility, so setShowOnMap must be called before this. Items of a type
// that cannot be shown on the map are ignored.
void TRGPXParser::joinShownItems(const std::shared_ptr<TRItem>& item) {
    auto showable = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    if (showable && showable->isShowOnMap())
        m_showOnMapItems.push_back(item);
}

// ---- Parse hooks

void TRGPXParser::didStartParse() {
    std::string title = m_filePath ? KSString::lastPathComponent(*m_filePath) : std::string();
    std::string extension = KSString::pathExtension(title);
    // Takes off the extension and its dot: "tour.gpx" has 8 characters, less 3 and 1 leaves
    // "tour". A name without an extension is kept whole, since there is no dot to remove.
    if (!extension.empty())
        title.resize(title.size() - extension.size() - 1);
    auto category = TRUserCategory::categoryWithID(0);
    category->setTitle(title);
    // The category must be stored first, for its ID is the parent of what follows: the waypoint
    // folder, tracks and routes. From here on the current parent is this category and no longer
    // the import's destination.
    if (m_addToDB && storeItem(category, m_currentParentID)) {
        m_rootCategoryID = category->itemID();
        m_currentParentID = m_rootCategoryID;
    }
    // This is the front entry of the array, which the end hook relies on when the file's own name
    // replaces the title taken from the path.
    m_resultRootItemArray.push_back(category);
    m_wayPointsCategoryID = 0;
    m_wayPointIndex = 0;
    m_routePointIndex = 0;
}

void TRGPXParser::didStartElementAttributes(const std::string& elementName,
                                            const KSXMLAttributesRef&) {
    if (m_storeFailed)
        return;
    if (currentPathEndMatch("trk>trkseg")) {
        m_currentCoordinate4DList = std::make_shared<TRCoordinateList>(
            kGPXSegmentCapacity, kGPXSegmentDimension, TRCoordinateListGeometryLine);
        // Cleared for each segment, so time stamps in one segment do not turn the next one into a
        // track path. One track can therefore hold both kinds of line.
        m_currentCoordinateListHasValidTimestamp = false;
    } else if (elementName == "wpt" && currentPathMatch("wpt")) {
        // A nonzero ID means the folder is already stored, so one import puts its waypoints into a
        // single folder. It is made when a `wpt` opens so that its ID is ready when that element
        // closes.
        if (m_wayPointsCategoryID != 0)
            return;
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(gpxLocalized("GPX_Import_All_Waypoints"));
        if (m_addToDB && storeItem(category, m_rootCategoryID))
            m_wayPointsCategoryID = category->itemID();
    } else if (currentPathMatch("trk")) {
        // A track with several segments moves the current parent down to its multi-polyline, so
        // each track starts again from the root category with no first segment and no
        // multi-polyline.
        m_currentParentID = m_rootCategoryID;
        m_firstTrackSement.reset();
        m_currentMultiline.reset();
    } else if (currentPathMatch("rte")) {
        m_currentStep.reset();
        m_currentRoute = std::make_shared<TRUserDirectionRoute>();
    }
}

void TRGPXParser::didEndElement(const std::string&) {
    if (m_storeFailed)
        return;
    // The name may stand directly under the root or inside `metadata`. If a file has both, the one
    // that closes later wins. The full path is matched, so the name of a waypoint or track does
    // not rename the category.
    if (currentPathMatchOneOf({"name", "metadata>name"})) {
        std::string title = currentStringValue();
        if (!m_resultRootItemArray.empty())
            m_resultRootItemArray.front()->setTitle(title);
        if (m_addToDB && m_userDataDAO &&
            !m_userDataDAO->updateItemOfIDName(m_rootCategoryID, title))
            stopWithStoreError(KSError());
    } else if (currentPathMatchOneOf({"desc", "metadata>desc"})) {
        storeNote(m_rootCategoryID, currentStringValue());
    } else if (currentPathMatch("wpt")) {
        handleEndPointElementOf(kWayPoint);
        // Removal must follow the handler, which reads the attributes and children from the
        // current element data. The same order holds for the segments, tracks and routes below.
        removeCurrentElementData();
    } else if (currentPathMatch("trk>trkseg>trkpt")) {
        handleEndPointElementOf(kTrackPoint);
        removeCurrentElementData();
    } else if (currentPathMatch("rte>rtept")) {
        handleEndPointElementOf(kRoutePoint);
        removeCurrentElementData();
    } else if (currentPathMatch("trk>trkseg")) {
        trackSegmentEnd();
        m_currentCoordinate4DList.reset();
        removeCurrentElementData();
    } else if (currentPathMatch("trk")) {
        trackEnd();
        removeCurrentElementData();
    } else if (currentPathMatch("rte")) {
        routeEnd();
        removeCurrentElementData();
    }
}

// ---- Points

void TRGPXParser::handleEndPointElementOf(PointKind kind) {
    auto element = currentElementData();
    if (!element)
        return;
    std::optional<double> latitude = gpxStrictDouble(element->attributeNamed("lat"));
    std::optional<double> longitude = gpxStrictDouble(element->attributeNamed("lon"));
    // The bounds themselves are valid: latitude 90 and longitude -180 pass, 90.1 does not. A bad
    // point is logged and left out, and the import goes on with the next one.
    if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180) {
        KSLog("GPX point skipped, no valid position: lat [%@] lon [%@]",
              element->attributeNamed("lat").value_or("(none)"),
              element->attributeNamed("lon").value_or("(none)"));
        return;
    }
    TRLocationCoordinate coordinate = TRLocationCoordinateMake(*latitude, *longitude);
    TRCoordinateType type = TRCoordinateTypeForCoordinate(m_coordinateType, coordinate);
    // Unlike the position, height and time may be missing or unreadable without losing the point:
    // the height then stays at the "none" value and the time at 0.
    float altitude = TRCoordinateAltitudeNone;
    if (std::optional<double> ele = gpxStrictDouble(gpxChildText(*element, "ele")))
        altitude = float(*ele);
    double time = 0;
    if (auto text = gpxChildText(*element, "time"))
        time = KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(text, std::nullopt)
                   .value_or(0);
    switch (kind) {
    case kWayPoint:
        wayPointEnd(coordinate, type, altitude, time, gpxChildText(*element, "name"),
                    gpxChildText(*element, "cmt"), gpxChildText(*element, "desc"));
        break;
    case kTrackPoint:
        if (!m_currentCoordinate4DList)
            return;
        // Only the first point of a segment passes the type worked out for its own position. Later
        // ones repeat the type the list has recorded, so a line is not given mixed types when its
        // points would be classed differently.
        m_currentCoordinate4DList->addCoordinateOfTypeAltitudeTimestamp(
            coordinate,
            m_currentCoordinate4DList->count() == 0
                ? type
                : m_currentCoordinate4DList->recordCoordinateType(),
            altitude, time);
        // One point with a positive time is enough to make the whole segment a track path. Points
        // without a time are kept in it with 0.
        if (time > 0)
            m_currentCoordinateListHasValidTimestamp = true;
        break;
    case kRoutePoint:
        routePointEnd(coordinate, type, gpxChildText(*element, "name"),
                      gpxChildText(*element, "cmt"), gpxChildText(*element, "desc"));
        break;
    }
}

void TRGPXParser::wayPointEnd(TRLocationCoordinate coordinate, TRCoordinateType type,
                              float altitude, double time, const std::optional<std::string>& name,
                              const std::optional<std::string>& comment,
                              const std::optional<std::string>& description) {
    auto placemark =
        std::make_shared<TRUserPlacemark>(coordinate, type, kGPXWayPointAnnotationType);
    placemark->setRecordAltitude(altitude);
    // The default number counts unnamed and named waypoints together: if the first is named and
    // the second is not, the second gets number 2. Points skipped for a bad position never get
    // here and use up no number.
    if (gpxIsEmpty(name))
        placemark->setTitle(
            KSFormat(gpxLocalized("GPX_Import_Default_Waypoint_Name"), m_wayPointIndex + 1));
    else
        placemark->setTitle(name);
    placemark->setSubtitle(comment);
    placemark->setShowOnMap(m_visibility != 0);
    placemark->setMapIconID(m_placemarkIconID);
    ++m_wayPointIndex;
    if (!m_addToDB)
        return;
    if (!storeItem(placemark, m_wayPointsCategoryID))
        return;
    joinShownItems(placemark);
    // The time is written by ID, so the placemark has to be stored first. A time of 0 stands for
    // none and is not written.
    if (time != 0 && !m_userDataDAO->updatePlaceOfIDTimestamp(placemark->itemID(), time)) {
        stopWithStoreError(KSError());
        return;
    }
    storeNote(placemark->itemID(), description);
}

// Each step is added one point late, because its line runs to the following point. With points A,
// B and C, the arrival of B adds step A with line A–B and the arrival of C adds step B with line
// B–C. C stays in m_currentStep until routeEnd() adds it as the end step.
void TRGPXParser::routePointEnd(TRLocationCoordinate coordinate, TRCoordinateType type,
                                const std::optional<std::string>& name,
                                const std::optional<std::string>& comment,
                                const std::optional<std::string>& description) {
    if (!m_currentRoute)
        return;
    TRAnnotationType annotationType = kGPXRouteStartAnnotationType;
    if (m_currentStep) {
        TRCoordinate2D from = m_currentStep->recordCoordinate2D();
        TRCoordinateList line(2, TRCoordinateListDimension2D, TRCoordinateListGeometryLine);
        // The two ends may have different coordinate types. The line takes the type of the earlier
        // point as its own, and each end is still passed in with the type it came with.
        line.setRecordCoordinateType(from.type);
        line.addCoordinateOfType(from.latlng, from.type);
        line.addCoordinateOfType(coordinate, type);
        m_currentRoute->addStepWithCoordinateList(m_currentStep, &line);
        annotationType = kGPXRouteStepAnnotationType;
    }
    auto step = std::make_shared<TRMapDirectionStepAnnotation>(coordinate, type, annotationType);
    step->setNeedRotateWithMap(true);
    step->setTitle(name);
    std::optional<std::string> subtitle;
    // With both texts present they are joined by a break: "Turn left" and "At the church" give
    // "Turn left<br>", a newline, then "At the church". Otherwise the one that exists is used.
    if (comment && !gpxIsEmpty(description))
        subtitle = KSFormat("%@<br>\n%@", *comment, *description);
    else if (comment)
        subtitle = comment;
    else
        subtitle = description;
    step->setSubtitle(subtitle);
    m_currentStep = step;
    ++m_routePointIndex;
}

// ---- Tracks and routes

bool TRGPXParser::startMultiPolylineOfTrack(const KSXMLElementData* track) {
    std::optional<std::string> trackName = track ? gpxChildText(*track, "name") : std::nullopt;
    auto multi = std::make_shared<TRUserMultiPolyline>();
    multi->setTitle(gpxIsEmpty(trackName) ? gpxLocalized("GPX_Import_Default_Track_Name")
                                          : *trackName);
    multi->setSubtitle(track ? gpxChildText(*track, "cmt") : std::nullopt);
    multi->setShowOnMap(m_visibility != 0);
    if (m_addToDB) {
        if (!storeItem(multi, m_currentParentID))
            return false;
        joinShownItems(multi);
        storeNote(multi->itemID(), track ? gpxChildText(*track, "desc") : std::nullopt);
        KSError error;
        // The first segment was stored directly under the root category, when nothing showed that
        // another would follow. It is moved only now because the multi-polyline needs its ID
        // first.
        if (!m_userDataDAO->updateItemOfIDParentCategoryID(m_firstTrackSement->itemID(),
                                                           multi->itemID(), &error)) {
            stopWithStoreError(error);
            return false;
        }
        // Segments stored from here on go under the multi-polyline, until the track ends and the
        // parent returns to the root category.
        m_currentParentID = multi->itemID();
    }
    multi->addPolyline(m_firstTrackSement);
    m_currentMultiline = multi;
    return true;
}

// Builds, styles, names and stores one line. A segment without valid points leaves before anything
// is counted, so a track with 3, 0 and 4 points gives two lines numbered 1 and 2.
void TRGPXParser::trackSegmentEnd() {
    auto& list = m_currentCoordinate4DList;
    auto segment = currentElementData();
    auto track = currentParentElementData();
    if (!list || list->count() == 0 || !segment)
        return;
    std::shared_ptr<TRMapPolyline> line;
    if (m_currentCoordinateListHasValidTimestamp) {
        auto path = std::make_shared<TRUserTrackPath>();
        path->setCoordinateList(list);
        line = path;
    } else {
        // No point had a usable time, so that dimension is dropped and a plain polyline is enough.
        list->purgeTimestampDimension();
        line = std::make_shared<TRUserPolyline>(list);
    }
    // Asked of the texts, not of the line: an unsaved track path answers a
    // title of its own when it has none.
    std::optional<std::string> segmentName = gpxChildText(*segment, "name");
    std::optional<std::string> segmentComment = gpxChildText(*segment, "cmt");
    line->setTitle(segmentName);
    line->setSubtitle(segmentComment);

    KSColor color = KSXMLElementDataGPXStyle::lineColor(*segment);
    // The segment's own colour comes first and the track's is the fallback. If neither has one,
    // the line keeps its default. The width below follows the same order.
    if (KSColorIsNone(color) && track)
        color = KSXMLElementDataGPXStyle::lineColor(*track);
    if (!KSColorIsNone(color))
        line->setLineColor(color);
    double width = KSXMLElementDataGPXStyle::lineWidth(*segment);
    if (!(width > 0) && track)
        width = KSXMLElementDataGPXStyle::lineWidth(*track);
    if (width > 0)
        line->setLineWidth(width);
    // Dashing is not a fallback like colour and width: either element can switch it on, so a
    // segment cannot undo the dash of its track.
    if (KSXMLElementDataGPXStyle::usingDash(*segment) ||
        (track && KSXMLElementDataGPXStyle::usingDash(*track)))
        line->setDisplayMode(kGPXDashedLineDisplayMode);

    // This must come before the line is stored, since it changes the parent the line is filed
    // under. It acts once per track, for the second line; later ones find the multi-polyline in
    // place.
    if (m_firstTrackSement && !m_currentMultiline && !startMultiPolylineOfTrack(track.get()))
        return;
    if (m_currentMultiline)
        m_currentMultiline->addPolyline(line);

    std::optional<std::string> trackName = track ? gpxChildText(*track, "name") : std::nullopt;
    // The line has already been added to the multi-polyline, so the size is its own number: the
    // second segment gets 2. Without a multi-polyline it is the first and gets 1.
    if (gpxIsEmpty(segmentName))
        line->setTitle(
            KSFormat(gpxLocalized("GPX_Import_Default_Segment_Name"),
                     m_currentMultiline ? int(m_currentMultiline->polylines().size()) : 1));
    if (gpxIsEmpty(segmentComment) && !gpxIsEmpty(trackName))
        line->setSubtitle(
            KSFormat(gpxLocalized("GPX_Import_Default_Segment_Subtitle"), *trackName));

    auto showable = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(line);
    // Visibility has to be set before the line is stored and before joinShownItems() asks for it.
    if (showable)
        showable->setShowOnMap(m_visibility != 0);
    if (m_addToDB) {
        if (!storeItem(line, m_currentParentID))
            return;
        joinShownItems(line);
        storeNote(line->itemID(), gpxChildText(*segment, "desc"));
    }
    // Kept because a second segment needs this line to start the multi-polyline, and trackEnd()
    // renames it if none follows.
    if (!m_firstTrackSement)
        m_firstTrackSement = line;
}

void TRGPXParser::trackEnd() {
    auto track = currentElementData();
    // Without a multi-polyline the track has one line, which stands for the whole track. It takes
    // the track's name, or the default track name, even over a segment name of its own. The
    // segment's subtitle is replaced only if the track has a comment.
    if (m_firstTrackSement && !m_currentMultiline && track) {
        std::optional<std::string> name = gpxChildText(*track, "name");
        std::optional<std::string> comment = gpxChildText(*track, "cmt");
        m_firstTrackSement->setTitle(
            gpxIsEmpty(name) ? gpxLocalized("GPX_Import_Default_Track_Name") : *name);
        if (!gpxIsEmpty(comment))
            m_firstTrackSement->setSubtitle(comment);
        if (m_addToDB && m_userDataDAO) {
            // The line was stored when its segment ended, so the new title and subtitle must be
            // written to the stored item as well.
            if (!m_userDataDAO->updateItemOfIDNameDescription(m_firstTrackSement->itemID(),
                                                              m_firstTrackSement->title(),
                                                              m_firstTrackSement->subtitle())) {
                stopWithStoreError(KSError());
                return;
            }
            storeNote(m_firstTrackSement->itemID(), gpxChildText(*track, "desc"));
        }
    }
    m_firstTrackSement.reset();
    m_currentMultiline.reset();
    m_currentParentID = m_rootCategoryID;
}

void TRGPXParser::routeEnd() {
    // Moving both out of the members clears them on each way out of this method, so an unfinished
    // route cannot pass its step to the next one.
    auto route = std::move(m_currentRoute);
    auto step = std::move(m_currentStep);
    auto element = currentElementData();
    if (!route || !element)
        return;
    // A route needs a line: one point alone makes no step to end.
    if (!step || route->steps().empty()) {
        KSLog("GPX route skipped, fewer than two valid points: %@",
              gpxChildText(*element, "name").value_or(""));
        return;
    }
    // The last point was made as an ordinary step that turns with the map. It becomes the end step
    // here and is added without a line, as nothing follows it.
    step->setAnnotationType(kGPXRouteEndAnnotationType);
    step->setNeedRotateWithMap(false);
    route->addEndStep(step);
    std::optional<std::string> name = gpxChildText(*element, "name");
    std::optional<std::string> comment = gpxChildText(*element, "cmt");
    if (!gpxIsEmpty(name))
        route->setTitle(name);
    if (!gpxIsEmpty(comment))
        route->setSubtitle(comment);
    route->setShowOnMap(m_visibility != 0);
    if (!m_addToDB)
        return;
    // Routes go straight under the root category, not into a folder as waypoints do. The
    // description becomes the note, which again needs the stored item's ID.
    if (!storeItem(route, m_rootCategoryID))
        return;
    joinShownItems(route);
    storeNote(route->itemID(), gpxChildText(*element, "desc"));
}
