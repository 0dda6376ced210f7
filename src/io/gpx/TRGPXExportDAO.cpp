/*
 * Writes map items as a GPX document by filling an XML template from the store. The template gives
 * the text before the root, the root itself and one sample each for a waypoint, a track and a
 * route. While the XML creator writes the root, a callback walks the items and hands them to the
 * item writer, which fills the samples. All text passes through one buffer into a work file, which
 * takes the destination's place after the last flush succeeded. A failed write does not stop the
 * walk; it is remembered and checked at the end.
 */
#include "io/gpx/TRGPXExportDAO.h"

#include <charconv>
#include <cmath>

#include "foundation/files/KSFileHandleExtension.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/xml/KSXMLCreator.h"
#include "foundation/xml/KSXMLParser.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRExportReadGroups.h"
#include "io/export/TRExportText.h"
#include "io/export/TRUserItemExportDAO.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "platform/WorkFiles.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRAppInfo.h"

namespace {

constexpr const char* kGPXTemplateResource = "Template/UserItemExportToGPS";
constexpr const char* kGPXNamespace = "http://www.topografix.com/GPX/1/1";
constexpr const char* kGPXSchema = "http://www.topografix.com/GPX/1/1/gpx.xsd";
constexpr const char* kGPXSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kGPXStyleNamespace = "http://www.topografix.com/GPX/gpx_style/0/2";
constexpr const char* kGPXStyleSchema = "http://www.topografix.com/GPX/gpx_style/0/2/gpx_style.xsd";
// 1048576 bytes. The buffer is flushed once it reaches this size, so it can exceed it by the last
// text added.
constexpr size_t kGPXOutputChunk = 1 << 20;

const platform::Dictionary& gpxEmptyOptions() {
    // Never freed, so the reference stays valid even while the program shuts down.
    static const auto* empty = new platform::Dictionary();
    return *empty;
}

// The template's text and tree, with its samples.
struct GPXTemplate {
    std::string head; // the text before the root's start tag
    KSXMLElementDataRef root;
    KSXMLElementDataRef wpt;
    KSXMLElementDataRef trk;
    KSXMLElementDataRef rte;
};

// Reads and splits the template; each failure is logged and gives no template, so the export can
// stop before it touches the destination.
std::optional<GPXTemplate> gpxLoadTemplate() {
    auto path = platform::Bundle::main()->pathForResourceOfType(kGPXTemplateResource, "xml");
    auto handle = path ? platform::FileHandle::fileHandleForReadingAtPath(*path) : nullptr;
    if (!handle) {
        KSLogError("Could not read template %@.", std::string(kGPXTemplateResource));
        return std::nullopt;
    }
    platform::Bytes bytes = handle->readDataToEndOfFile();
    std::string text(bytes.begin(), bytes.end());
    KSError error;
    GPXTemplate loaded;
    loaded.root = KSXMLParser::parseUTF8String(text, &error);
    // The place of the root's start tag in the raw text. What stands before it is copied verbatim,
    // because the creator writes from the root on.
    size_t rootStart = loaded.root ? text.find("<" + loaded.root->name()) : std::string::npos;
    KSXMLElementDataRef samples =
        loaded.root ? loaded.root->subElementDataAtPath("KS_Samples") : nullptr;
    if (!loaded.root || loaded.root->name() != "gpx" || rootStart == std::string::npos ||
        !samples) {
        KSLogError("The GPX template is not usable: %@", error);
        return std::nullopt;
    }
    loaded.head = text.substr(0, rootStart);
    // The samples are only copied from: the root pass writes the root
    // without them.
    loaded.wpt = samples->subElementDataAtPath("wpt");
    loaded.trk = samples->subElementDataAtPath("trk");
    loaded.rte = samples->subElementDataAtPath("rte");
    // Removed after the three lookups, which go through this element.
    loaded.root->removeSubElementOfName("KS_Samples");
    // One missing sample rejects the template even if no item would need it, so the item writer
    // can use all three without checking.
    if (!loaded.wpt || !loaded.trk || !loaded.rte) {
        KSLogError("The GPX template lacks a sample element.");
        return std::nullopt;
    }
    return loaded;
}

// The root's attributes in the published order; the template's version and
// creator are kept, the creator followed by the program's version.
void gpxSetRootAttributes(KSXMLElementData& root) {
    // Read before the new attribute set replaces the one that holds them.
    std::string version = root.attributeNamed("version").value_or("1.1");
    std::string creator = root.attributeNamed("creator").value_or("");
    auto attributes = std::make_shared<KSXMLAttributes>();
    attributes->setObjectForKey(kGPXNamespace, "xmlns");
    attributes->setObjectForKey(kGPXSchemaInstanceNamespace, "xmlns:xsi");
    attributes->setObjectForKey(kGPXStyleNamespace, "xmlns:gpx_style");
    // The schema location is a list of pairs, a namespace followed by the place of its schema.
    attributes->setObjectForKey(
        KSFormat("%s %s %s %s", kGPXNamespace, kGPXSchema, kGPXStyleNamespace, kGPXStyleSchema),
        "xsi:schemaLocation");
    attributes->setObjectForKey(version, "version");
    // A creator of "Map" and a version of "1.2" give "Map 1.2".
    attributes->setObjectForKey(
        KSFormat("%@ %@", creator, TRAppInfo::appVersionString().value_or("")), "creator");
    // The declarations are attributes now; written twice they would be
    // duplicate attributes.
    root.setNamespaceDeclarations({});
    root.setAttributes(attributes);
}

// Buffered output to the work file; remembers a failed write.
class GPXOutput {
public:
    explicit GPXOutput(std::shared_ptr<platform::FileHandle> handle) : handle_(std::move(handle)) {}
    void write(std::string_view text) {
        if (text.empty())
            return;
        TRExportTextAppendReplacingInvalidUTF8(pending_, text);
        // The flush result is not needed here: a failure stays in failed_ and the final flush
        // reports it.
        if (pending_.size() >= kGPXOutputChunk)
            flush();
    }
    bool flush() {
        // After a failure nothing more is written, but the buffer is still emptied, so it does not
        // grow during the rest of a long walk.
        if (!failed_ && !pending_.empty() && !KSFileHandle::writeUTF8String(*handle_, pending_))
            failed_ = true;
        pending_.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }
    platform::FileHandle& handle() { return *handle_; }

private:
    std::shared_ptr<platform::FileHandle> handle_;
    std::string pending_;
    bool failed_ = false;
};

using GPXSlotBlock =
    std::function<std::optional<std::string>(const std::string& path, uint64_t index)>;

// Writes the items of the walk at the insertion indentation.
class GPXItemWriter {
public:
    // Writes through the sink: the creator's own output, so items land
    // after the root's start tag it holds.
    GPXItemWriter(const GPXTemplate& loaded, const KSXMLCreatorOutputBlock& sink,
                  TRUserDataDAO& dao, const platform::Dictionary& options, uint64_t indentation)
        : template_(loaded), sink_(sink), dao_(dao), indentation_(indentation) {
        // An invalid type means that no conversion was asked for and coordinates go out as
        // recorded.
        coordinateType_ = KSDictionary::exportCoordinateType(options);
        withNotes_ = KSDictionary::exportWithNotes(options);
    }

    void startItem(uint64_t itemID, uint32_t itemType);
    void endItem(uint32_t itemType);

    // Both are set by the caller after construction and before the walk; without a counter nothing
    // is reported.
    std::shared_ptr<KSProgressCounter> progressCounter;
    platform::IndexSet types;

private:
    // Only the types of the set are in the total; categories are walked
    // but not counted.
    void count(uint32_t itemType) {
        if (progressCounter && types.count(itemType))
            progressCounter->increase();
    }
    void writeWayPoint(const TRUserPlacemark& placemark);
    void writeTrack(const TRMapPolyline& line);
    void writeMultiPolyline(const TRUserMultiPolyline& multi);
    void writeRoute(const TRUserDirectionRoute& route);
    void writeTrackOfSegments(const TRItem& item, const KSXMLElementDataRef& trk,
                              const std::vector<const TRCoordinateList*>& segments);
    void writeThroughCreator(const KSXMLElementDataRef& element, const GPXSlotBlock& slots);
    void fillCommonSlots(const TRItem& item, const std::string& path,
                         std::optional<std::string>* answer, bool* handled);
    std::optional<std::string> noteOf(const TRItem& item);
    TRLocationCoordinate exported(TRLocationCoordinate coordinate, TRCoordinateType type) const;
    void write(const std::string& text) {
        if (text.empty())
            return;
        sink_(text);
        // Remembered across items, so that newLine adds a break between two elements but no blank
        // line after text that already ended in one.
        endsWithNewLine_ = text.back() == '\n';
    }
    void newLine() {
        if (!endsWithNewLine_)
            write("\n");
    }

    // The template, the sink and the store are held by reference and must outlive the writer,
    // which lives inside one callback of the export.
    const GPXTemplate& template_;
    const KSXMLCreatorOutputBlock& sink_;
    // True from the start because the export writes a line break before it makes the writer.
    bool endsWithNewLine_ = true;
    TRUserDataDAO& dao_;
    uint64_t indentation_;
    TRCoordinateType coordinateType_ = TRCoordinateTypeInvalid;
    bool withNotes_ = false;
    // The sub-items of a written multi-polyline (its lines) are not
    // written again; depth of the walk inside it.
    uint64_t skippedDepth_ = 0;
};

TRLocationCoordinate GPXItemWriter::exported(TRLocationCoordinate coordinate,
                                             TRCoordinateType type) const {
    // Nothing is converted when no type was chosen or the coordinate already has it.
    if (coordinateType_ == TRCoordinateTypeInvalid || coordinateType_ == type)
        return coordinate;
    return TRCoordinateConvertType(type, coordinateType_, coordinate);
}

std::optional<std::string> GPXItemWriter::noteOf(const TRItem& item) {
    if (!withNotes_)
        return std::nullopt;
    std::optional<std::string> note = dao_.noteOfItemID(item.itemID());
    // An empty note counts as none, so that no empty desc element is written for it.
    if (!note || note->empty())
        return std::nullopt;
    return note;
}

void GPXItemWriter::startItem(uint64_t itemID, uint32_t itemType) {
    // Inside a skipped item each start raises the depth and each end lowers it, so the walk must
    // report an end for each start. A multi-polyline with two lines runs 1, 2, 1, 2, 1, 0, and
    // writing resumes at 0. The skipped items still count, as they are part of the total.
    if (skippedDepth_ > 0) {
        ++skippedDepth_;
        count(itemType);
        return;
    }
    KSError error;
    std::shared_ptr<TRItem> item = dao_.itemOfIDWithDetail(itemID, true, &error);
    if (!item) {
        KSLogError("Can not load item %llu for the GPX export: %@", (unsigned long long)itemID,
                   error);
        // The sub-items of a container that did not load are skipped with it; its own end brings
        // the depth back.
        if (TRItemTypeMayHaveSubitems(itemType))
            ++skippedDepth_;
        return;
    }
    TRItem* raw = item.get();
    bool isCategory = dynamic_cast<TRUserCategory*>(raw) != nullptr;
    // An item that GPX cannot hold is passed over, but the depth stays at 0, so its sub-items are
    // still tried. Categories pass this check and write nothing of their own.
    if (!isCategory && !TRCanExportItemAsType(item->itemClass(), TRItemExportTypeGPX))
        return;
    // A route is a polyline too, so it must be tested before the plain polyline, or it would be
    // written as a track without its steps.
    if (auto placemark = dynamic_cast<TRUserPlacemark*>(raw)) {
        writeWayPoint(*placemark);
    } else if (auto route = dynamic_cast<TRUserDirectionRoute*>(raw)) {
        // A route that is not simple is written twice, as a track with its full line and as a
        // route with its steps; a simple one gives the route alone.
        if (!route->isSimpleRoute())
            writeTrack(*route);
        writeRoute(*route);
    } else if (auto multi = dynamic_cast<TRUserMultiPolyline*>(raw)) {
        writeMultiPolyline(*multi);
        skippedDepth_ = 1; // its lines follow as sub-items, written already
    } else if (auto line = dynamic_cast<TRMapPolyline*>(raw)) {
        writeTrack(*line);
    }
    count(itemType);
}

void GPXItemWriter::endItem(uint32_t) {
    // At depth 0 the end belongs to an item that was written or passed over and needs nothing.
    if (skippedDepth_ > 0)
        --skippedDepth_;
}

// Attributes and contents are asked from the same slot block, which tells them apart by path.
// Content without an answer is not written. The output goes through the member write, so the line
// break state stays right for the next item.
void GPXItemWriter::writeThroughCreator(const KSXMLElementDataRef& element,
                                        const GPXSlotBlock& slots) {
    KSXMLCreator::
        createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
            element, indentation_,
            [&](const std::string& path, uint64_t index) { return slots(path, index); },
            [&](const std::string& path, uint64_t index, uint64_t, bool*,
                const KSXMLCreatorWriterBlock& write) {
                if (std::optional<std::string> text = slots(path, index))
                    write(*text, true, false);
            },
            nullptr, [&](const std::string& text) { write(text); });
}

// The handled flag parts two cases that both leave the answer empty: a common slot for which the
// item has no value, and a path the caller must answer itself.
void GPXItemWriter::fillCommonSlots(const TRItem& item, const std::string& path,
                                    std::optional<std::string>* answer, bool* handled) {
    *handled = true;
    if (path == "name")
        *answer = item.title();
    else if (path == "cmt")
        *answer = item.subtitle();
    else if (path == "desc")
        *answer = noteOf(item);
    else
        *handled = false;
}

// ---- Waypoints

void GPXItemWriter::writeWayPoint(const TRUserPlacemark& placemark) {
    // A waypoint is completed in memory and written as one string, while tracks and routes are
    // filled slot by slot as they are written, which suits their long point lists.
    KSXMLElementDataRef wpt = template_.wpt->dataWithEmptySubElements();
    TRCoordinate3D record = placemark.recordCoordinate();
    // Without a chosen type the recorded position is used, otherwise the placemark's own
    // coordinate for that type.
    TRLocationCoordinate position = coordinateType_ == TRCoordinateTypeInvalid
                                        ? record.latlng
                                        : placemark.coordinate2DForType(coordinateType_);
    auto attributes = std::make_shared<KSXMLAttributes>();
    attributes->setObjectForKey(TRGPXExportDAO::numberText(position.latitude), "lat");
    attributes->setObjectForKey(TRGPXExportDAO::numberText(position.longitude), "lon");
    wpt->setAttributes(attributes);
    // The elements are set in the order GPX 1.1 asks for: ele, time, name, cmt, desc, extensions.
    // A value that is not there leaves its element unset.
    if (record.altitude != TRCoordinateAltitudeNone)
        wpt->setObjectForKeyedSubscript(TRGPXExportDAO::numberTextOfFloat(record.altitude), "ele");
    if (std::optional<std::string> time =
            TRGPXExportDAO::timeText(dao_.timestampOfPlaceID(placemark.itemID())))
        wpt->setObjectForKeyedSubscript(time, "time");
    if (placemark.title())
        wpt->setObjectForKeyedSubscript(placemark.title(), "name");
    if (placemark.subtitle())
        wpt->setObjectForKeyedSubscript(placemark.subtitle(), "cmt");
    if (std::optional<std::string> note = noteOf(placemark))
        wpt->setObjectForKeyedSubscript(note, "desc");
    // Label looks are written for placemarks that show their text on the map, and then just where
    // they differ from opaque black.
    if (placemark.needDisplayTextOnMap()) {
        KSColor color = placemark.labelOpaqueColor();
        if (!KSColorIsNone(color) && color != KSColorBlack)
            wpt->setObjectForKeyedSubscript(KSColorHexString(color),
                                            "extensions>gpx_style:text>gpx_style:color");
        float alpha = placemark.labelAlpha();
        if (alpha < 1)
            wpt->setObjectForKeyedSubscript(TRGPXExportDAO::numberTextOfFloat(alpha),
                                            "extensions>gpx_style:text>gpx_style:opacity");
    }
    // Ends the line of the element before, if it is still open.
    newLine();
    write(wpt->xmlStringWithBaseIndentation(indentation_));
}

// ---- Tracks

// Sets the gpx_style line looks of the shape below the holder (a `trk` or a
// `trkseg`), or removes the holder's `extensions` when the line has none.
void gpxApplyLineLooks(KSXMLElementData& holder, const TRMapShape& shape) {
    auto line = holder.subElementDataAtPath("extensions>gpx_style:line");
    // A line that is not stroked has no looks to state, whatever its colour or width.
    if (!line || !shape.isDisplayModeMaskEnable(TRShapeDisplayModeStroke)) {
        holder.removeSubElementOfName("extensions");
        return;
    }
    // Tells whether a look was set from the shape; if none was, the whole extensions element goes
    // at the end.
    bool written = false;
    KSColor color = shape.lineOpaqueColor();
    // Black is left out like no colour at all, and the sample's own value is removed so that it
    // does not reach the file.
    if (!KSColorIsNone(color) && color != KSColorBlack) {
        line->setObjectForKeyedSubscript(KSColorHexString(color), "gpx_style:color");
        written = true;
    } else {
        line->removeSubElementOfName("gpx_style:color");
    }
    double alpha = shape.lineAlpha();
    // Full opacity is left out in the same way.
    if (alpha < 1) {
        line->setObjectForKeyedSubscript(TRGPXExportDAO::numberText(alpha), "gpx_style:opacity");
        written = true;
    } else {
        line->removeSubElementOfName("gpx_style:opacity");
    }
    if (shape.lineWidth() > 0) {
        // The shape's width is scaled by 1000: 0.5 is written as 500.
        line->setObjectForKeyedSubscript(TRGPXExportDAO::numberText(shape.lineWidth() * 1000),
                                         "gpx_style:width");
        written = true;
    } else {
        line->removeSubElementOfName("gpx_style:width");
    }
    // A dashed line keeps the sample's dash pattern as it stands. It does not set the flag, so it
    // stays in the file when a colour, an opacity or a width was written too.
    if (!shape.isDisplayModeMaskEnable(TRShapeDisplayModeDash))
        line->removeSubElementOfName("gpx_style:dasharray");
    if (!written)
        holder.removeSubElementOfName("extensions");
}

void GPXItemWriter::writeTrack(const TRMapPolyline& line) {
    // Works on a copy, since the looks change the tree and the sample serves the tracks that
    // follow.
    KSXMLElementDataRef trk = template_.trk->dataByCopyStructure();
    gpxApplyLineLooks(*trk, line);
    // The list may be null here; the slots check for it and then give no points.
    writeTrackOfSegments(line, trk, {line.coordinateList().get()});
}

void GPXItemWriter::writeMultiPolyline(const TRUserMultiPolyline& multi) {
    KSXMLElementDataRef trk = template_.trk->dataByCopyStructure();
    // The first `trkseg` is the sample; the last one only marks its repetition.
    auto segmentSamples = trk->subElementDatasAtPath("trkseg");
    KSXMLElementDataRef segmentSample =
        segmentSamples && !segmentSamples->empty() ? segmentSamples->front() : nullptr;
    // Without a sample segment there is nothing to repeat, and no track is written.
    if (!segmentSample)
        return;
    // Taken before the removal below, because each segment gets a copy of it.
    KSXMLElementDataRef looksSample = trk->subElementDataAtPath("extensions");
    // The multi-polyline's own looks draw only the connectors; each
    // segment carries its line's looks instead.
    trk->removeSubElementOfName("extensions");
    trk->removeSubElementOfName("trkseg");
    std::vector<const TRCoordinateList*> segments;
    for (const auto& line : multi.polylines()) {
        // A line without points gets neither a trkseg nor an entry in the list. The two must stay
        // in step, as points are matched to segments by position alone.
        if (!line || !line->coordinateList() || line->coordinateList()->count() == 0)
            continue;
        KSXMLElementDataRef segment = segmentSample->dataByCopyStructure();
        if (!segment->subElements())
            segment->setSubElements(std::make_shared<KSXMLElementDataArray>());
        // Added behind the sample's points: in a GPX segment the extensions follow the trkpt
        // elements.
        if (looksSample)
            segment->subElements()->push_back(looksSample->dataByCopyStructure());
        gpxApplyLineLooks(*segment, *line);
        trk->subElements()->push_back(segment);
        segments.push_back(line->coordinateList().get());
    }
    // If no line has points, the whole track is left out.
    if (segments.empty())
        return;
    writeTrackOfSegments(multi, trk, segments);
}

void GPXItemWriter::writeTrackOfSegments(const TRItem& item, const KSXMLElementDataRef& trk,
                                         const std::vector<const TRCoordinateList*>& segments) {
    // Every segment's first point is asked for at index 0; that is where
    // the next segment begins.
    int64_t segment = -1;
    // The index of the point being written. The questions for its lat, lon, ele and time come
    // after the one for the trkpt itself and rely on this value.
    uint64_t point = 0;
    newLine();
    writeThroughCreator(
        trk, [&](const std::string& path, uint64_t index) -> std::optional<std::string> {
            std::optional<std::string> answer;
            bool handled = false;
            fillCommonSlots(item, path, &answer, &handled);
            if (handled)
                return answer;
            // One answer per trkseg of the tree, since each line already has its own. An empty
            // text means that the element is there without text of its own, no value that there
            // are no more.
            if (path == "trkseg")
                return index == 0 ? std::optional<std::string>("") : std::nullopt;
            if (path == "trkseg>trkpt") {
                // With segments of 3 and 2 points the indices run 0, 1, 2, 3 and then 0, 1, 2.
                // Index 3 gets no value and ends the first segment, and the second 0 moves on to
                // the next one. This works because the creator asks in document order.
                if (index == 0)
                    ++segment;
                if (segment < 0 || size_t(segment) >= segments.size() || !segments[segment] ||
                    index >= segments[segment]->count())
                    return std::nullopt;
                point = index;
                return std::string();
            }
            // Guards the point slots when the list is null or there are no segments.
            if (segment < 0 || size_t(segment) >= segments.size() || !segments[segment])
                return std::nullopt;
            const TRCoordinateList& list = *segments[segment];
            if (point >= list.count())
                return std::nullopt;
            if (path == "trkseg>trkpt>lat" || path == "trkseg>trkpt>lon") {
                TRLocationCoordinate c =
                    exported(list.recordCoordinateAtIndex(point), list.recordCoordinateType());
                // The last letter tells the two paths apart: "lat" ends in t, "lon" in n.
                return TRGPXExportDAO::numberText(path.back() == 't' ? c.latitude : c.longitude);
            }
            if (path == "trkseg>trkpt>ele") {
                float altitude = list.altitudeAtIndexDefaultValue(point, TRCoordinateAltitudeNone);
                // A point without an altitude gets no ele, rather than the marker value.
                if (altitude == TRCoordinateAltitudeNone)
                    return std::nullopt;
                return TRGPXExportDAO::numberTextOfFloat(altitude);
            }
            if (path == "trkseg>trkpt>time")
                return TRGPXExportDAO::timeText(list.timestampsAtIndex(point));
            return std::nullopt;
        });
}

// ---- Routes

void GPXItemWriter::writeRoute(const TRUserDirectionRoute& route) {
    KSXMLElementDataRef rte = template_.rte->dataByCopyStructure();
    const auto& steps = route.steps();
    // The step being written; the slots below rtept read it, as point does for tracks.
    uint64_t current = 0;
    newLine();
    writeThroughCreator(
        rte, [&](const std::string& path, uint64_t index) -> std::optional<std::string> {
            std::optional<std::string> answer;
            bool handled = false;
            fillCommonSlots(route, path, &answer, &handled);
            if (handled)
                return answer;
            if (path == "rtept") {
                // The first index past the last step ends the repetition, so a route without steps
                // gets no rtept.
                if (index >= steps.size())
                    return std::nullopt;
                current = index;
                return std::string();
            }
            if (current >= steps.size() || !steps[current])
                return std::nullopt;
            const TRMapDirectionStepAnnotation& step = *steps[current];
            if (path == "rtept>lat" || path == "rtept>lon") {
                TRCoordinate2D record = step.recordCoordinate2D();
                // Steps carry their coordinate type one by one, while a coordinate list has one
                // type for all its points.
                TRLocationCoordinate c = exported(record.latlng, record.type);
                return TRGPXExportDAO::numberText(path.back() == 't' ? c.latitude : c.longitude);
            }
            if (path == "rtept>name")
                return step.title();
            if (path == "rtept>cmt")
                return step.subtitle();
            return std::nullopt;
        });
}

// Reports a work file that could not be created or opened; it returns false so that the caller can
// return the call itself.
bool gpxFail(const std::string& path, KSError* error) {
    KSLogError("Could not write to file %@, fileHandle not created. ", path);
    KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorOpenForWritingFailed));
    return false;
}

} // namespace

std::string TRGPXExportDAO::numberText(double value) {
    // Infinity and NaN have no decimal form, so they become 0.
    if (!std::isfinite(value))
        return "0";
    // Shortest fixed form that reads back exactly: at most 309 integer
    // digits and 1074 fraction digits.
    char buffer[1100];
    // The fixed format avoids exponents and to_chars ignores the locale: 1e-7 becomes "0.0000001",
    // with a point in every language.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return "0";
    return std::string(buffer, end);
}

// Kept apart from the double form because the shortest text depends on the type: 0.1f gives "0.1"
// here, but widened to a double it would give "0.10000000149011612".
std::string TRGPXExportDAO::numberTextOfFloat(float value) {
    if (!std::isfinite(value))
        return "0";
    // Enough for the 39 integer digits of the largest float and the 149 fraction digits of the
    // smallest.
    char buffer[200];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return "0";
    return std::string(buffer, end);
}

std::optional<std::string> TRGPXExportDAO::timeText(double time) {
    // Zero stands for no recorded time, so the callers write no time element.
    if (time == 0 || !std::isfinite(time))
        return std::nullopt;
    // Rounding down keeps the fraction positive for times before the epoch: -0.25 becomes second
    // -1 and 750 milliseconds.
    double seconds = std::floor(time);
    auto milliseconds = static_cast<int>(std::llround((time - seconds) * 1000));
    // Rounding can fill up the second: 10.9996 gives 1000 milliseconds, which is carried over as
    // second 11 and 0.
    if (milliseconds == 1000) {
        seconds += 1;
        milliseconds = 0;
    }
    std::optional<std::string> text = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        seconds, std::nullopt, KSMeasurementFormatter::KSDateFormatXMLUTC);
    // Whole seconds keep the short form, and a text that does not end in Z is returned unchanged
    // because the insertion below relies on it.
    if (!text || milliseconds == 0 || text->empty() || text->back() != 'Z')
        return text;
    // The fraction goes before the Z: with 250 milliseconds "12:00:05Z" becomes "12:00:05.250Z".
    text->insert(text->size() - 1, KSFormat(".%03d", milliseconds));
    return text;
}

bool TRGPXExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    if (rootItems.empty())
        return false;
    const platform::Dictionary& opts = options ? *options : gpxEmptyOptions();
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;
    // Loaded before any file is opened, so an unusable template leaves the destination as it was.
    std::optional<GPXTemplate> loaded = gpxLoadTemplate();
    if (!loaded) {
        KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorOpenForReadingFailed));
        return false;
    }
    // The document is written beside the destination and renamed over it
    // once complete: a failed or cancelled export never leaves half a file.
    if (!KSFileHandleForWritingAtPath(path, nullptr)) {
        KSLogError("Could not create export file %@.", path);
        KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorOpenForWritingFailed));
        return false;
    }
    std::string partPath = platform::workFilePathBeside(path, "part");
    if (!KSFileTruncateOrCreate(partPath))
        return gpxFail(partPath, error);
    auto handle = KSFileHandleForWritingAtPath(partPath, nullptr);
    if (!handle) {
        KSFileRemoveIfExistAtPath(partPath);
        return gpxFail(partPath, error);
    }
    GPXOutput out(handle);
    // The creator starts at the root element, so the text before it must be written first.
    out.write(loaded->head);
    gpxSetRootAttributes(*loaded->root);

    // Without a known set of types it is empty, and then no item counts towards the progress.
    platform::IndexSet types =
        TRExportableItemTypesOfExportType(TRItemExportTypeGPX).value_or(platform::IndexSet());
    KSXMLCreator::
        createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
            loaded->root, 0, nullptr,
            [&](const std::string& elementPath, uint64_t, uint64_t, bool*,
                const KSXMLCreatorWriterBlock& write) {
                // The time of the export is the one root value filled in here; other paths get no
                // text from this block.
                if (elementPath != "metadata>time")
                    return;
                if (auto now = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
                        platform::wallSeconds(), std::nullopt,
                        KSMeasurementFormatter::KSDateFormatXMLUTC))
                    write(*now, true, false);
            },
            [&](const std::string&, uint64_t indentation, const KSXMLCreatorOutputBlock& output) {
                output("\n");
                // Made inside the callback, so the items land between the start and end tags of
                // the root, at the indentation the creator reports.
                GPXItemWriter writer(*loaded, output, *dao, opts, indentation);
                writer.types = types;
                // The shared store is read in read groups, never beside
                // another thread's write on the same connection; a writer
                // gets in between groups.
                TRExportReadGroups groups(*dao);
                // Called before the count as well as before each item, so that both kinds of
                // reading fall into a group.
                groups.step();
                // Uses the same roots and types as the walk below, so that the total fits the
                // items the writer counts.
                uint64_t total = dao->itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(
                    rootItems, types, true, quit);
                writer.progressCounter =
                    KSProgressCounter::counterWithTotalCountOnProgress(total, progress);
                dao->traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
                    rootItems, types,
                    [&](uint64_t itemID, uint32_t itemType, bool*) {
                        groups.step();
                        writer.startItem(itemID, itemType);
                    },
                    [&](uint64_t, uint32_t itemType, bool*) { writer.endItem(itemType); }, quit);
            },
            [&](const std::string& text) { out.write(text); });

    // Writes what is left in the buffer and also reports a failure from any earlier flush.
    bool failed = !out.flush();
    // Checked before the commit, because a walk that was stopped early still ends in a well-formed
    // but incomplete document. Both the work file and the destination are removed, and no error is
    // set.
    if (KSQuitRequested(quit)) {
        handle->closeFile();
        KSFileRemoveIfExistAtPath(partPath);
        KSFileRemoveIfExistAtPath(path);
        return false;
    }
    // The commit is given the handle still open, so it is closed here just when there is nothing
    // to commit.
    if (failed)
        handle->closeFile();
    else
        failed = !KSFileCommitWorkFile(*handle, partPath, path);
    // Covers both a failed write and a failed commit. Unlike after a cancel, the destination is
    // not removed.
    if (failed) {
        KSFileRemoveIfExistAtPath(partPath);
        KSLogError("Could not write to file %@.", path);
        KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorOpenForWritingFailed));
        return false;
    }
    return true;
}
