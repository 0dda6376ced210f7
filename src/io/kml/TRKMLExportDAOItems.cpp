// The KML writer's placemarks, lines, areas, tracks and routes.

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSLocale.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMLExportWriter.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Writes placemarks, lines, areas, tracks and routes as KML elements. Each writer takes a sample
// element tree, fills in the item's values, removes what doesn't apply and returns without output
// if the sample is missing. Small elements are written whole; long coordinate lists go through
// writeThroughCreator, which asks a callback for content by element path and index. The callback
// answers with text, with an empty string for a container whose children follow, or with nil when
// there is nothing at that index. For repeated containers it remembers the current index in a
// captured variable, so a container must be asked for before its children.
constexpr const char* kArraySchemaURL = "#TervioCustomArrayProperties";
// The callback compares whole paths as strings, so this must match the sample's element names
// exactly; the name and value paths are made by appending to it.
constexpr const char* kTrackArrayPath = "gx:Track>ExtendedData>SchemaData>gx:SimpleArrayData";

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The text is in the time zone of utcOffset; an offset of 0 gives GMT.
std::optional<std::string> dateText(double date, int32_t utcOffset, int8_t format) {
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        date, KSTimeZoneForGMTOffset(utcOffset), format);
}

// The inline look of a drop pin or search result that has no style of its
// own: the paddle of its label when the built-in icons have one.
void setInlinePinStyle(const TRUserPlacemark& item, KSXMLElementData& placemark) {
    KSXMLElementDataRef style = placemark.subElementDataAtPathCreateIfNotExist("Style", true);
    style->setContent(std::nullopt);
    // Colour and scale are set for drop pins, not for search results. KML writes colours as
    // aabbggrr, so ffff00ff is opaque magenta.
    if (item.annotationType() == TRAnnotationTypeDropPin) {
        style->setObjectForKeyedSubscript("ffff00ff", "IconStyle>color");
        style->setObjectForKeyedSubscript("1.2", "IconStyle>scale");
    }
    const std::string label = item.labelText().value_or("");
    const TRBundleResourceDAO& bundle = TRBundleResourceDAO::sharedDAO();
    std::string href = TRKMLPaddleIconURLWithName(label + ".png");
    // Label "A" looks up the paddle "A.png". An empty label skips the lookup, since ".png" names
    // no icon, and ends in the default paddle like a label without a built-in icon.
    const TRBundleIconData* row =
        label.empty() ? nullptr : bundle.pBundleIconDataOfID(bundle.bundleImageIDOfURL(href));
    // These defaults belong to the red-circle paddle chosen below when no row is found; a found
    // row replaces all of them together, as hotspot and icon must fit each other.
    std::string x = "32", y = "1", xUnits = "pixels", yUnits = "pixels";
    std::string listHref = TRKMLPaddleIconURLWithName("red-circle-lv.png");
    if (row) {
        // %g drops trailing zeros, so 0.5 is written "0.5" and 32 is written "32".
        x = KSFormat("%g", double(row->hotspotX));
        y = KSFormat("%g", double(row->hotspotY));
        // A unit outside 1 to 3 has no KML name and falls back to "fraction".
        xUnits = TRKMLExportDAO::xmlValueOfIconHotspotUnit(row->hotspotXUnit).value_or("fraction");
        yUnits = TRKMLExportDAO::xmlValueOfIconHotspotUnit(row->hotspotYUnit).value_or("fraction");
        // The list icon follows the map icon: label "A" gives "A-lv.png".
        listHref = TRKMLPaddleIconURLWithName(label + "-lv.png");
    } else {
        href = TRKMLPaddleIconURLWithName("red-circle.png");
    }
    style->setObjectForKeyedSubscript(href, "IconStyle>Icon>href");
    KSXMLElementDataRef hotSpot =
        style->subElementDataAtPathCreateIfNotExist("IconStyle>hotSpot", true);
    auto attributes = std::make_shared<KSXMLAttributes>();
    attributes->setObjectForKey(x, "x");
    attributes->setObjectForKey(y, "y");
    attributes->setObjectForKey(xUnits, "xunits");
    attributes->setObjectForKey(yUnits, "yunits");
    hotSpot->setAttributes(attributes);
    style->setObjectForKeyedSubscript(listHref, "ListStyle>ItemIcon>href");
}

} // namespace

// A style URL wins over an inline look. Without one, drop pins and search results get their look
// written into the placemark itself, and other types go without a Style element.
void TRKMLExportWriter::writePlacemark(const std::shared_ptr<TRUserPlacemark>& item) {
    KSXMLElementDataRef element = sample("Placemark");
    if (!element)
        return;
    std::optional<std::string> styleURL = styleURLOfItem(*item);
    fillCommonChildren(*item, styleURL, *element);
    TRAnnotationType type = item->annotationType();
    // The sample's Style element has to go whenever it isn't filled in, or its contents would be
    // exported as the item's look.
    if (styleURL || (type != TRAnnotationTypeDropPin && type != TRAnnotationTypeSearchResult))
        element->removeSubElementOfName("Style");
    else
        setInlinePinStyle(*item, *element);
    element->setObjectForKeyedSubscript(coordinateText(item->recordCoordinate()),
                                        "Point>coordinates");
    writeElement(*element, depth_);
}

// The points and style URL come from the caller, not from the item, so any item that can be shown
// as one line may use this. A null list is written as zero points.
void TRKMLExportWriter::writePolyline(const std::shared_ptr<TRItem>& item,
                                      const TRCoordinateList* list,
                                      const std::optional<std::string>& styleURL) {
    KSXMLElementDataRef element = sample("Polyline");
    if (!element)
        return;
    fillCommonChildren(*item, styleURL, *element);
    uint64_t pointDepth = depth_ + 3; // Placemark > LineString > coordinates, one deeper
    writeThroughCreator(element, depth_,
                        [&](const std::string& path, uint64_t index) -> std::optional<std::string> {
                            // Nil from index 1 on limits the line to a single coordinates element.
                            if (path != "LineString>coordinates" || index > 0)
                                return std::nullopt;
                            return multiPointText(list, 0, list ? list->count() : 0, pointDepth,
                                                  false);
                        });
}

// One call writes one end; start picks the style record, style ID, annotation, time and point
// together, so these choices must stay in step.
void TRKMLExportWriter::writeTrackEnds(const std::shared_ptr<TRUserTrackPath>& track, bool start) {
    KSXMLElementDataRef element = sample("Placemark");
    if (!element)
        return;
    std::string styleURL =
        TRKMLStyleURLOfFixedRecord(state_,
                                   start ? TRUserItemStyleData::trackPathStartPointData()
                                         : TRUserItemStyleData::trackPathEndPointData(),
                                   start ? kTRKMLTrackStartStyleID : kTRKMLTrackEndStyleID, false);
    std::shared_ptr<TRMapAnnotation> mark =
        start ? track->startAnnotation() : track->endAnnotation();
    element->setObjectForKeyedSubscript(mark ? mark->title().value_or("") : "", "name");
    // KML takes a missing visibility as 1, so the element is needed just for hidden tracks.
    if (track->isShowOnMap())
        element->removeSubElementOfName("visibility");
    else
        element->setObjectForKeyedSubscript("0", "visibility");
    double time = start ? track->timestampStart() : track->timestampEnd();
    // A balloon the person reads: the time in the user's region.
    std::string description = KSFormat(
        "<div><b>%@: </b>%@</div>", localized(start ? "GPSTrack_Start_Time" : "GPSTrack_Stop_Time"),
        dateText(time, track->timeZoneUTCOffset(), 3).value_or(""));
    element->setObjectForKeyedSubscript(description, "description");
    element->setObjectForKeyedSubscript(styleURL, "styleUrl");
    element->removeSubElementOfName("Style");
    element->removeSubElementOfName("ExtendedData");
    const TRCoordinateList* list = track->coordinateList().get();
    TRCoordinate3D point;
    // A track without points still gets its mark; there is no first or last coordinate to ask for,
    // so the altitude is set here.
    if (list && list->count() > 0)
        point = start ? list->firstCoordinate3D() : list->lastCoordinate3D();
    else
        point.altitude = 0;
    element->setObjectForKeyedSubscript(coordinateText(point), "Point>coordinates");
    writeElement(*element, depth_);
}

// Segments of the coordinate list serve as rings: segment 0 is the outer boundary and each later
// one an inner boundary.
void TRKMLExportWriter::writePolygon(const std::shared_ptr<TRUserPolygon>& item) {
    KSXMLElementDataRef element = sample("Polygon");
    if (!element)
        return;
    fillCommonChildren(*item, styleURLOfItem(*item), *element);
    const TRCoordinateList* list = item->coordinateList().get();
    // The outer ring is counted even without a list or segments, so rings is at least 1.
    uint32_t rings = list ? std::max<uint32_t>(list->segmentCount(), 1) : 1;
    uint64_t currentRing = 0;
    // Placemark > Polygon > boundary > LinearRing > coordinates puts coordinates 4 levels down,
    // and the points stand one deeper.
    uint64_t pointDepth = depth_ + 5;
    writeThroughCreator(
        element, depth_,
        [&](const std::string& path, uint64_t index) -> std::optional<std::string> {
            if (path == "Polygon>outerBoundaryIs>LinearRing>coordinates") {
                if (index > 0)
                    return std::nullopt;
                // The end index is exclusive: with segments starting at 0 and 5, the outer ring
                // takes points 0 to 4.
                return multiPointText(list, 0, list ? list->nextSegmentStartIndexOf(0) : 0,
                                      pointDepth, false);
            }
            if (path == "Polygon>innerBoundaryIs") {
                // With 3 segments, indexes 0 and 1 open the inner boundaries for segments 1 and 2,
                // and index 2 ends the series.
                if (!list || rings < 2 || index >= rings - 1)
                    return std::nullopt;
                // The coordinates request that follows carries its own index, not that of the
                // boundary, so the ring has to be remembered here.
                currentRing = index + 1;
                return std::string();
            }
            if (path == "Polygon>innerBoundaryIs>LinearRing>coordinates" && index == 0) {
                uint32_t ring = uint32_t(currentRing);
                // list is used without a check: this relies on the coordinates being asked for
                // after an inner boundary was opened, which doesn't happen for a null list.
                return multiPointText(list, list->segmentStartIndexOf(ring),
                                      list->nextSegmentStartIndexOf(ring), pointDepth, false);
            }
            return std::nullopt;
        });
}

// Writes a line as an area from segment 0 alone. Requests for inner boundaries get nil, and the
// last argument of multiPointText is true here, unlike in the other writers, as a KML LinearRing
// must end on its first point.
void TRKMLExportWriter::writeClosedRing(const std::shared_ptr<TRItem>& item,
                                        const std::shared_ptr<TRCoordinateList>& ring) {
    KSXMLElementDataRef element = sample("Polygon");
    if (!element)
        return;
    fillCommonChildren(*item, styleURLOfItem(*item), *element);
    uint64_t pointDepth = depth_ + 5;
    writeThroughCreator(element, depth_,
                        [&](const std::string& path, uint64_t index) -> std::optional<std::string> {
                            if (path != "Polygon>outerBoundaryIs>LinearRing>coordinates" ||
                                index > 0)
                                return std::nullopt;
                            uint32_t end = ring ? ring->nextSegmentStartIndexOf(0) : 0;
                            return multiPointText(ring.get(), 0, end, pointDepth, true);
                        });
}

// Streams the track as a gx:Track, in which the nth when belongs to the nth gx:coord. Both series
// stop at the same count, which keeps the pairs aligned.
void TRKMLExportWriter::writeTimedTrack(const std::shared_ptr<TRUserTrackPath>& track) {
    KSXMLElementDataRef element = sample("TrackPath");
    if (!element)
        return;
    fillCommonChildren(*track, styleURLOfItem(*track), *element);
    std::vector<std::pair<std::shared_ptr<TRPropertyItem>, std::vector<std::string>>> arrays;
    // With the option off, arrays stays empty and the DAO isn't asked, which leads to the removal
    // of the track's ExtendedData below.
    if (customPropertiesToExtendedData)
        arrays = state_.dao->customArrayPropertiesForItemOfID(track->itemID());
    KSXMLElementDataRef schemaData =
        element->subElementDataAtPath("gx:Track>ExtendedData>SchemaData");
    if (!arrays.empty() && schemaData) {
        // The IDs are gathered in the shared state because the schemas are written after the walk
        // and have to declare these arrays.
        for (const auto& [property, values] : arrays)
            if (property)
                state_.arrayPropertyIDs.insert(property->propertyID());
        if (!schemaData->attributes())
            schemaData->setAttributes(std::make_shared<KSXMLAttributes>());
        // The leading # makes this a reference inside the document, so the rest must equal the id
        // of the Schema element for array properties.
        schemaData->attributes()->setObjectForKey(kArraySchemaURL, "schemaUrl");
    } else if (auto trackElement = element->subElementDataAtPath("gx:Track")) {
        // Without arrays the sample's empty array block must not be exported. This removes the
        // ExtendedData inside gx:Track, not the one directly under the placemark.
        trackElement->removeSubElementOfName("ExtendedData");
    }
    const TRCoordinateList* list = track->coordinateList().get();
    uint64_t count = list ? list->count() : 0;
    uint64_t currentArray = 0;
    const std::string arrayPath = kTrackArrayPath;
    TRCoordinateType exportType = state_.coordinateType;
    writeThroughCreator(
        element, depth_, [&](const std::string& path, uint64_t i) -> std::optional<std::string> {
            // Offset 0 writes the times in GMT, so the file doesn't depend on the zone of the
            // track or the device.
            if (path == "gx:Track>when")
                return i < count ? dateText(list->coordinate4DAtIndex(i).timestamp, 0, 13)
                                 : std::nullopt;
            if (path == "gx:Track>gx:coord") {
                if (i >= count)
                    return std::nullopt;
                TRCoordinate4D c = list->coordinate4DAtIndex(i);
                // An invalid export type means that coordinates keep the type they were recorded
                // in; otherwise only points of a different type are converted, so a list may mix
                // types.
                if (exportType != TRCoordinateTypeInvalid && exportType != c.type)
                    c = TRCoordinate4DConvertToType(c, exportType);
                // gx:coord wants longitude first and spaces between the values, not the commas of
                // coordinates: longitude 116.5, latitude 39.25 and altitude 50 give "116.50000000
                // 39.25000000 50.000000".
                return KSFormat("%.8f %.8f %f", c.latlng.longitude, c.latlng.latitude,
                                double(c.altitude));
            }
            if (path == arrayPath) {
                if (i >= arrays.size())
                    return std::nullopt;
                // The name and value requests below refer to this array; their own index i counts
                // within it.
                currentArray = i;
                return std::string();
            }
            if (path == arrayPath + ">name")
                return currentArray < arrays.size() && arrays[currentArray].first
                           ? std::optional(arrays[currentArray].first->name())
                           : std::nullopt;
            if (path == arrayPath + ">gx:value") {
                // Each array ends at its own length, independent of the number of track points.
                if (currentArray >= arrays.size() || i >= arrays[currentArray].second.size())
                    return std::nullopt;
                return arrays[currentArray].second[i];
            }
            return std::nullopt;
        });
}

// Writes one placemark whose MultiGeometry holds a LineString for each polyline, in their stored
// order.
void TRKMLExportWriter::writeMultiPolyline(const std::shared_ptr<TRUserMultiPolyline>& item) {
    KSXMLElementDataRef element = sample("MultiPolyline");
    if (!element)
        return;
    fillCommonChildren(*item, styleURLOfItem(*item), *element);
    std::vector<std::shared_ptr<TRMapPolyline>> lines = item->polylines();
    uint64_t currentLine = 0;
    // MultiGeometry adds a level compared with a single line: coordinates are 3 levels below the
    // placemark and the points 4.
    uint64_t pointDepth = depth_ + 4;
    writeThroughCreator(
        element, depth_, [&](const std::string& path, uint64_t i) -> std::optional<std::string> {
            if (path == "MultiGeometry>LineString") {
                if (i >= lines.size())
                    return std::nullopt;
                currentLine = i;
                return std::string();
            }
            // Index 0 alone is answered, giving each LineString one coordinates element, filled
            // from the line opened last.
            if (path == "MultiGeometry>LineString>coordinates" && i == 0 &&
                currentLine < lines.size()) {
                const TRCoordinateList* list = lines[currentLine]->coordinateList().get();
                return multiPointText(list, 0, list ? list->count() : 0, pointDepth, false);
            }
            return std::nullopt;
        });
}

// Writes a route as a folder with one placemark per step, followed by the whole route as a line.
// The folder's start and end are output separately so that its contents can be written one by one
// in between.
void TRKMLExportWriter::writeDirectionRoute(const std::shared_ptr<TRUserDirectionRoute>& route) {
    KSXMLElementDataRef folder = folderSample();
    KSXMLElementDataRef line = sample("Polyline");
    // Both samples are checked before the first output, as leaving after the folder has been
    // opened would leave it unclosed.
    if (!folder || !line)
        return;
    if (withGUID) {
        std::optional<std::string> guid = state_.dao->itemGUIDOfID(route->itemID());
        if (guid && !guid->empty()) {
            if (!folder->attributes())
                folder->setAttributes(std::make_shared<KSXMLAttributes>());
            folder->attributes()->setObjectForKey(*guid, "id");
        }
    }
    folder->setObjectForKeyedSubscript(route->title().value_or(""), "name");
    bool shown = route->isShowOnMap();
    if (shown)
        folder->removeSubElementOfName("visibility");
    else
        folder->setObjectForKeyedSubscript("0", "visibility");
    folder->setObjectForKeyedSubscript(route->subtitle().value_or(""), "description");
    folder->removeSubElementOfName("open");
    folder->removeSubElementOfName("styleUrl");
    folder->removeSubElementOfName("ExtendedData");
    // Outputs the opening tag and the children set above without the closing tag; each path from
    // here on must reach the closure at the end.
    output(folder->xmlStringWithBaseIndentationRootNoClosure(depth_, true));

    for (const auto& step : route->steps()) {
        KSXMLElementDataRef mark = sample("Placemark");
        // A missing step is skipped rather than ending the method, so the folder is still
        // completed.
        if (!step || !mark)
            continue;
        mark->setObjectForKeyedSubscript(step->instructionForTurningWithHTMLTags(true).value_or(""),
                                         "name");
        // Steps take their visibility from the route, so hiding the route hides its marks as well.
        if (shown)
            mark->removeSubElementOfName("visibility");
        else
            mark->setObjectForKeyedSubscript("0", "visibility");
        setDescription(*mark, *step);
        const char* fixedID = nullptr;
        // Pass points and ordinary steps share one style ID; a type not listed leaves fixedID null
        // and gets an empty style URL.
        switch (step->annotationType()) {
        case TRAnnotationTypeRouteStart:
            fixedID = "tervio.style.routestart";
            break;
        case TRAnnotationTypeRoutePass:
        case TRAnnotationTypeRouteStep:
            fixedID = "tervio.style.routestep";
            break;
        case TRAnnotationTypeRouteEnd:
            fixedID = "tervio.style.routeend";
            break;
        default:
            break;
        }
        std::string styleURL =
            fixedID ? TRKMLStyleURLOfFixedRecord(state_, TRStyleDataOfMapItem(*step, *state_.dao),
                                                 fixedID, true)
                    : std::string();
        mark->setObjectForKeyedSubscript(styleURL, "styleUrl");
        mark->removeSubElementOfName("Style");
        setExtendedData(step, *mark);
        mark->setObjectForKeyedSubscript(coordinateText(step->recordCoordinate()),
                                         "Point>coordinates");
        writeElement(*mark, depth_ + 1);
    }

    fillCommonChildren(*route, styleURLOfItem(*route), *line, false);
    const TRCoordinateList* list = route->coordinateList().get();
    // The line's points are built as one string here, not streamed. Its placemark sits at depth_ +
    // 1, and points lie 3 levels below a line's placemark, hence depth_ + 4.
    line->setObjectForKeyedSubscript(
        multiPointText(list, 0, list ? list->count() : 0, depth_ + 4, false),
        "LineString>coordinates");
    writeElement(*line, depth_ + 1);
    // Uses the same folder element and depth as the opening, so that the tags match and line up.
    output(folder->xmlRootClosureStringWithBaseIndentation(depth_));
}
