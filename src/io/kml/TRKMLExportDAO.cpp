/*
 * Writes a tree of items as one KML document, shaped by an XML template. The template's opening
 * goes to a part file, while the walk over the items writes folders and placemarks into a side
 * file. Extended data collects property IDs and feature classes in the shared state as items pass,
 * so the schemas come after the walk, and the side file is appended behind them. Closing tags
 * follow, and the part file is then committed over the destination. The writer expects paired
 * start and end calls, and a final flush before its side file is closed.
 */
#include "io/kml/TRKMLExportDAO.h"

#include <filesystem>

#include "foundation/files/KSFileHandleExtension.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/xml/KSXMLParser.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRExportReadGroups.h"
#include "io/export/TRExportText.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/kml/TRKMLExportWriter.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// A fixed name in the destination's folder, so two exports into one folder at the same time
// collide and the second is refused.
constexpr const char* kSideFileName = "items";
constexpr const char* kTemplateResource = "Template/UserItemExportToKML";
// Serves both as the size at which the writer flushes its buffer and as the read size when the
// side file is copied.
constexpr size_t kSideFileChunk = 1000000;

const platform::Dictionary& emptyOptions() {
    // Stands in for null options. It is not deleted, so the pointer kept in the export state stays
    // valid.
    static const auto* empty = new platform::Dictionary();
    return *empty;
}

KSXMLElementDataRef firstChildElement(const KSXMLElementData& element) {
    if (!element.subElements())
        return nullptr;
    for (const auto& child : *element.subElements())
        if (child)
            return child;
    return nullptr;
}

// The template's text and tree. The tree needs the text's head as well, so
// the file is read once.
struct KMLTemplate {
    std::string text;
    KSXMLElementDataRef root;
    KSXMLElementDataRef document;
};

std::optional<KMLTemplate> loadTemplate() {
    auto path = platform::Bundle::main()->pathForResourceOfType(kTemplateResource, "xml");
    auto handle = path ? platform::FileHandle::fileHandleForReadingAtPath(*path) : nullptr;
    if (!handle) {
        KSLogError("Could not read template %@.", std::string(kTemplateResource));
        return std::nullopt;
    }
    platform::Bytes bytes = handle->readDataToEndOfFile();
    KMLTemplate loaded;
    loaded.text.assign(bytes.begin(), bytes.end());
    KSError error;
    loaded.root = KSXMLParser::parseUTF8String(loaded.text, &error);
    loaded.document = loaded.root ? firstChildElement(*loaded.root) : nullptr;
    // The export uses root and document unchecked later on, so a template is accepted only with a
    // kml root whose first child has children of its own.
    if (!loaded.root || loaded.root->name() != "kml" || !loaded.document ||
        !loaded.document->hasSubElements()) {
        KSLogError("The KML template is not usable: %@", error);
        return std::nullopt;
    }
    return loaded;
}

// The text before the document element's start tag, less its indentation
// (the element is written again at indentation 1).
std::optional<std::string> headOfTemplate(const KMLTemplate& loaded) {
    // The first match counts, so the template must not mention this tag earlier, in a comment for
    // instance. With the tag at offset 60 the head is the first 58 characters; the two dropped are
    // the indentation that is written anew.
    size_t at = loaded.text.find("<" + loaded.document->name());
    if (at == std::string::npos || at < 2)
        return std::nullopt;
    return loaded.text.substr(0, at - 2);
}

// A work file of the export (the side file, the document being written),
// gone however the export ends.
class RemovedOnExit {
public:
    // Make the guard only once the file is known to belong to this export, since the destructor
    // removes whatever has that path. Copying is disabled because the end of a copy would remove
    // the file early.
    explicit RemovedOnExit(std::string path) : path_(std::move(path)) {}
    ~RemovedOnExit() { KSFileRemoveIfExistAtPath(path_); }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

private:
    std::string path_;
};

bool writeText(platform::FileHandle& handle, std::string_view text, bool& failed) {
    // A failure is sticky: later calls write nothing, so a run of writes can be checked once at
    // the end.
    if (!failed &&
        !KSFileHandle::writeUTF8String(handle, TRExportTextWithInvalidUTF8Replaced(text)))
        failed = true;
    return !failed;
}

bool setWriteError(const std::string& path, KSError* error) {
    KSLogError("Could not write to file %@.", path);
    platform::Dictionary info;
    info[KSFilePathErrorKey] = platform::Value(path);
    KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorOpenForWritingFailed, info));
    return false;
}

// Appends the side file to the output in chunks.
bool appendSideFile(const std::string& sidePath, platform::FileHandle& output, bool& failed,
                    KSError* error) {
    // A false result means only that the side file could not be opened. Read and write failures go
    // into the failed flag while the result stays true, so callers must look at both.
    auto reading = KSFileHandleForReadingAtPath(sidePath, error);
    if (!reading)
        return false;
    writeText(output, "\n", failed);
    std::vector<uint8_t> chunk(kSideFileChunk);
    for (;;) {
        // If reads fill the buffer, 2,500,000 bytes arrive as 1,000,000, 1,000,000 and 500,000,
        // and the zero that follows ends the loop. A negative count marks the copy as failed.
        int64_t n = reading->readBytes(chunk.data(), chunk.size());
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        if (!failed && !output.writeBytes(chunk.data(), size_t(n)))
            failed = true;
    }
    reading->closeFile();
    return true;
}

} // namespace

// ---- the export

bool TRKMLExportDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    // Having nothing to export answers false without setting an error, as does a missing store
    // below.
    if (rootItems.empty())
        return false;
    const platform::Dictionary& opts = options ? *options : emptyOptions();
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;

    TRKMLExportState state;
    state.options = &opts;
    state.dirPath = std::filesystem::path(path).parent_path().string();
    // A bare name such as "out.kml" has an empty parent path; the current folder then takes the
    // side file.
    if (state.dirPath.empty())
        state.dirPath = ".";
    state.coordinateType = KSDictionary::exportCoordinateType(opts);
    state.extendFiles = KSDictionary::extendFiles(opts);
    // This class is the exporter of plain KML; KMZ mode carries the richer
    // item set of KMZ.
    state.exportType = state.extendFiles ? TRItemExportTypeKMZ : TRItemExportTypeKML;
    state.dao = dao.get();

    std::string sidePath = platform::paths::join(state.dirPath, kSideFileName);
    // A side file found here belongs to another export: refuse, keep it.
    if (!KSFileCreateFileAtPath(sidePath, error))
        return false;
    // Set only after the creation succeeded: any earlier, and a refused export would delete the
    // other export's side file.
    RemovedOnExit sideGuard(sidePath);
    auto items = KSFileHandleForWritingAtPath(sidePath, error);
    if (!items)
        return false;
    // The document is written beside the destination and renamed over it
    // once complete: a failed or interrupted export leaves the destination
    // as the caller prepared it, never half a document. The destination is
    // still opened first, so one that cannot be written fails at once.
    if (!KSFileHandleForWritingAtPath(path, error))
        return false;
    // Named by the work-file rule: one that a killed export leaves behind
    // is told from a document and swept with its folder's work files.
    std::string partPath = platform::workFilePathBeside(path, "part");
    // Placed before the file is created, so the steps below can return early without leaving a
    // part file behind. After a successful commit the name is gone and the guard has nothing to
    // remove.
    RemovedOnExit partGuard(partPath);
    if (!KSFileTruncateOrCreate(partPath)) {
        KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorOpenForWritingFailed));
        return false;
    }
    state.output = KSFileHandleForWritingAtPath(partPath, error);
    if (!state.output)
        return false;

    std::optional<KMLTemplate> loaded = loadTemplate();
    std::optional<std::string> head = loaded ? headOfTemplate(*loaded) : std::nullopt;
    if (!head) {
        KSSetError(error, KSError(KSErrorDomainFileUltilities, KSFileErrorOpenForReadingFailed));
        return false;
    }
    bool failed = false;
    writeText(*state.output, *head, failed);
    // Leaves the document element open; its closing tag is written after the items have been
    // appended.
    writeText(*state.output, loaded->document->xmlStringWithBaseIndentationRootNoClosure(1, true),
              failed);

    TRKMLExportWriter writer(state, loaded->root, items, quit);
    // These switches are read while items are written, so they must be set before the walk starts.
    writer.withGUID = KSDictionary::exportWithGUID(opts);
    writer.withNotes = KSDictionary::exportWithNotes(opts);
    writer.customPropertiesToDescription = KSDictionary::exportCustomPropertiesToDescription(opts);
    writer.customPropertiesToExtendedData =
        KSDictionary::exportCustomPropertiesToExtendedData(opts);
    writer.trackPathWithTime = KSDictionary::exportTrackPathWithTime(opts);

    platform::IndexSet types =
        TRExportableItemTypesOfExportType(state.exportType).value_or(platform::IndexSet());
    // The count reads the shared store as the walk does: inside a read
    // group, never beside another thread's write on the same connection.
    TRExportReadGroups groups(*dao);
    groups.step();
    // Containers are counted too, to match startItem, which advances the counter for folders as
    // well as for leaf items.
    uint64_t total =
        dao->itemsCountFromRootItemsOnlyForTypesIncludeContainerQuit(rootItems, types, true, quit);
    writer.progressCounter = KSProgressCounter::counterWithTotalCountOnProgress(total, progress);

    dao->traverseItemsFromRootItemsOnlyForTypesOnStartBlockEndBlockQuit(
        rootItems, types,
        [&](uint64_t itemID, uint32_t itemType, bool*) {
            groups.step();
            writer.startItem(itemID, itemType);
        },
        [&](uint64_t itemID, uint32_t itemType, bool*) { writer.endItem(itemID, itemType); }, quit);
    groups.end();

    // A quit also removes the destination itself, unlike a failed write, and reports no error
    // here. The guards take away both work files.
    if (KSQuitRequested(quit)) {
        items->closeFile();
        state.output->closeFile();
        KSFileRemoveIfExistAtPath(path);
        return false;
    }
    if (writer.progressCounter && !writer.progressCounter->hasFinished())
        ks_detail::expectationFailed("!progressCounter || [progressCounter hasFinished]",
                                     __PRETTY_FUNCTION__, __FILE__, __LINE__);

    // Called after the walk, when the state holds what the items' extended data recorded, and
    // before the side file is appended, so anything it writes to the output stands ahead of the
    // items.
    if (!TRKMLWriteSchemas(state) || state.outputFailed)
        failed = true;
    // Just under 1,000,000 bytes may still wait in the buffer. Flushing has to come before the
    // close, and before hasFailed is asked, or a failed last write would go unseen.
    writer.flush();
    items->closeFile();
    if (writer.hasFailed()) {
        state.output->closeFile();
        return setWriteError(sidePath, error);
    }
    if (!appendSideFile(sidePath, *state.output, failed, error)) {
        state.output->closeFile();
        return false;
    }
    writeText(*state.output, loaded->document->xmlRootClosureStringWithBaseIndentation(1), failed);
    // The kml start tag came with the template's head as plain text, so its end tag is written by
    // hand.
    writeText(*state.output, "</kml>\n", failed);
    // A KML document stays where it is written: its name must survive a
    // crash too. The KMZ writer's document lives in a work folder that is
    // zipped and removed.
    if (failed)
        state.output->closeFile();
    else
        failed = !KSFileCommitWorkFile(*state.output, partPath, path, !state.extendFiles);
    // One check covers the head, schemas, copy, closing tags and commit, because each of their
    // failures was collected in the flag.
    if (failed)
        return setWriteError(path, error);
    return true;
}

std::optional<std::string> TRKMLExportDAO::xmlValueOfIconHotspotUnit(uint32_t unit) {
    switch (unit) {
    case 1:
        return "fraction";
    case 2:
        return "pixels";
    case 3:
        return "insetPixels";
    // Other units, 0 included, answer nil instead of a default, so the caller has to decide what
    // to write.
    default:
        return std::nullopt;
    }
}

// ---- the writer's walk

TRKMLExportWriter::TRKMLExportWriter(TRKMLExportState& state, KSXMLElementDataRef templateRoot,
                                     std::shared_ptr<platform::FileHandle> items,
                                     const KSQuitFlag* quit)
    : state_(state), templateRoot_(std::move(templateRoot)), items_(std::move(items)), quit_(quit) {
    // Null when the template has no Folder; folders are then left out and their items are written
    // at the surrounding depth.
    folderSample_ = templateRoot_->subElementDataAtPath("Folder");
}

KSXMLElementDataRef TRKMLExportWriter::sample(const std::string& sampleID) const {
    // Looked up once per id: every item asks for its sample.
    auto found = samples_.find(sampleID);
    if (found == samples_.end()) {
        // A failed lookup is cached as null as well. Callers get a clone of what is found, because
        // filling in the cached element would carry one item's values into the next.
        auto holder = templateRoot_->subElementDataAtPathWithAttributeIsEqualTo("KS_Template", "id",
                                                                                sampleID);
        found = samples_.emplace(sampleID, holder ? firstChildElement(*holder) : nullptr).first;
    }
    return found->second ? found->second->clone() : nullptr;
}

KSXMLElementDataRef TRKMLExportWriter::folderSample() const {
    return folderSample_ ? folderSample_->clone() : nullptr;
}

void TRKMLExportWriter::output(std::string_view text) {
    if (failed_)
        return;
    // Text gathers in memory and reaches the side file in large writes: 999,990 pending bytes plus
    // 20 valid new ones make 1,000,010 and trigger a flush.
    TRExportTextAppendReplacingInvalidUTF8(pending_, text);
    if (pending_.size() >= kSideFileChunk)
        flush();
}

bool TRKMLExportWriter::flush() {
    if (!failed_ && !pending_.empty() && !KSFileHandle::writeUTF8String(*items_, pending_))
        failed_ = true;
    // Cleared even after a failed write, since the export is lost by then and the buffer need not
    // be kept.
    pending_.clear();
    return !failed_;
}

void TRKMLExportWriter::writeElement(const KSXMLElementData& element, uint64_t depth) {
    output(element.xmlStringWithBaseIndentation(depth));
}

void TRKMLExportWriter::writeThroughCreator(const KSXMLElementDataRef& element, uint64_t depth,
                                            const SlotBlock& slots) {
    // One slot block answers for attributes and content alike, keyed by path and index. Content
    // for which it has no text is not written. The result goes through output, so it stays in
    // order with the items written as whole elements.
    KSXMLCreator::
        createWithTemplateDataBaseIndentationOnFillAttributeOnFillContentOnInsertSubElementsOnOutput(
            element, depth,
            [&](const std::string& path, uint64_t index) { return slots(path, index); },
            [&](const std::string& path, uint64_t index, uint64_t, bool*,
                const KSXMLCreatorWriterBlock& write) {
                if (std::optional<std::string> text = slots(path, index))
                    write(*text, true, false);
            },
            nullptr, [&](const std::string& text) { output(text); });
}

void TRKMLExportWriter::startItem(uint64_t itemID, uint32_t itemType) {
    // Above zero, the walk is below an item whose sub-items must not be written. Each start adds
    // one and each end takes one, leaf items included, so the count returns to zero at the end of
    // the item that set it.
    if (skippedDepth_ > 0) {
        ++skippedDepth_;
        if (progressCounter)
            progressCounter->increase();
        return;
    }
    KSError error;
    std::shared_ptr<TRItem> item =
        state_.dao->itemOfIDWithDetailAndLayerStyleApplied(itemID, &error);
    if (!item) {
        KSLogError("Can not load item %llu for the KML export: %@", (unsigned long long)itemID,
                   error);
        if (TRItemTypeMayHaveSubitems(itemType))
            ++skippedDepth_; // its end must not close a folder never opened
        return;
    }
    bool isCategory = dynamic_cast<TRUserCategory*>(item.get()) != nullptr;
    // Categories pass whatever the export type allows, as they give the document its folder
    // structure.
    if (!isCategory && !TRCanExportItemAsType(item->itemClass(), state_.exportType))
        return;
    if (TRItemTypeMayHaveSubitems(itemType))
        startFolder(item);
    else if (!writeByKind(item))
        return;
    if (progressCounter)
        progressCounter->increase();
}

void TRKMLExportWriter::endItem(uint64_t, uint32_t itemType) {
    if (skippedDepth_ > 0) {
        --skippedDepth_;
        return;
    }
    // Depth 2 is the level directly under the document, so at 2 no folder is open. A folder
    // started at 2 raises the depth to 3; its end lowers it first, which puts the closing tag at 2
    // again, in line with its start tag.
    if (!TRItemTypeMayHaveSubitems(itemType) || depth_ <= 2 || !folderSample_)
        return;
    --depth_;
    output(folderSample_->xmlRootClosureStringWithBaseIndentation(depth_));
}

void TRKMLExportWriter::startFolder(const std::shared_ptr<TRItem>& item) {
    // Writes just the start of the folder with its own children filled in; the items that follow
    // land inside it until endItem closes it.
    KSXMLElementDataRef folder = folderSample();
    if (!folder)
        return;
    fillCommonChildren(*item, styleURLOfItem(*item), *folder);
    // Folders at the top level are marked open, while deeper ones lose the element and fall back
    // to KML's default, which is closed.
    if (depth_ > 2)
        folder->removeSubElementOfName("open");
    else
        folder->setObjectForKeyedSubscript("1", "open");
    output(folder->xmlStringWithBaseIndentationRootNoClosure(depth_, true));
    ++depth_;
}

bool TRKMLExportWriter::writeByKind(const std::shared_ptr<TRItem>& item) {
    TRItem* raw = item.get();
    // The first matching class wins, so tracks and routes are tried before the plain polyline,
    // which would take any item that is also a polyline. A false result means nothing was written,
    // and startItem then leaves the counter alone.
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
        writePlacemark(placemark);
    } else if (auto track = std::dynamic_pointer_cast<TRUserTrackPath>(item)) {
        // The bit with value 4 in the dimension marks a timed list: 7 has it, 3 does not. Such a
        // track is written with its times only when the option asks for it.
        bool timed = track->coordinateList() && (track->coordinateList()->dimension() & 4);
        if (timed && trackPathWithTime) {
            writeTimedTrack(track);
        } else {
            writeTrackEnds(track, true);
            writePolyline(item, track->coordinateList().get(), styleURLOfItem(*item));
            writeTrackEnds(track, false);
        }
    } else if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item)) {
        writeDirectionRoute(route);
    } else if (auto polyline = std::dynamic_pointer_cast<TRUserPolyline>(item)) {
        writePolyline(item, polyline->coordinateList().get(), styleURLOfItem(*item));
    } else if (auto polygon = std::dynamic_pointer_cast<TRUserPolygon>(item)) {
        writePolygon(polygon);
    } else if (auto region = dynamic_cast<TRUserRegion*>(raw)) {
        // The bounds become a coordinate list in the region's own coordinate type; conversion to
        // the export's type waits until the text is made.
        TRCoordinateRegionWithType bounds = region->recordBoundingRegionWithType();
        writeClosedRing(item,
                        TRCoordinateList::init2DListWithCoordinateRegionCoordinateTypeGeometryType(
                            bounds.region, bounds.type, 3));
    } else if (auto circle = dynamic_cast<TRUserCircle*>(raw)) {
        // KML has no circle, so a ring of points stands for it, 16 per quadrant or about 64 in
        // all.
        writeClosedRing(item, circle->coordinateListForPointsOnCircleWithCountInQuadrant(16));
    } else if (auto image = std::dynamic_pointer_cast<TRUserImageOverlay>(item)) {
        writeImageOverlay(image);
    } else if (auto text = std::dynamic_pointer_cast<TRUserTextOverlay>(item)) {
        if (!state_.extendFiles)
            return false;
        writeTextOverlay(text);
    } else if (auto multi = std::dynamic_pointer_cast<TRUserMultiPolyline>(item)) {
        writeMultiPolyline(multi);
        // With 1 set here, the start of the first line makes 2 and its end 1 again; the end of
        // this item itself then brings the count to 0.
        skippedDepth_ = 1; // its lines follow as sub-items
    } else {
        return false;
    }
    return true;
}

// ---- common children

std::optional<std::string> TRKMLExportWriter::styleURLOfItem(const TRItem& item) {
    // Items that are not map items have no style, and fillCommonChildren then drops the sample's
    // styleUrl.
    const auto* mapItem = dynamic_cast<const TRMapItem*>(&item);
    if (!mapItem)
        return std::nullopt;
    return TRKMLStyleURLOfItem(state_, *mapItem, TRStyleDataOfMapItem(*mapItem, *state_.dao));
}

void TRKMLExportWriter::fillCommonChildren(const TRItem& item,
                                           const std::optional<std::string>& styleURL,
                                           KSXMLElementData& element, bool allowID) {
    // An id must be unique within an XML document, so a caller that writes a second element for
    // the same item can leave it out through allowID.
    if (withGUID && allowID && !dynamic_cast<const TRUserDirectionRoute*>(&item)) {
        std::optional<std::string> guid = state_.dao->itemGUIDOfID(item.itemID());
        if (guid && !guid->empty()) {
            if (!element.attributes())
                element.setAttributes(std::make_shared<KSXMLAttributes>());
            element.attributes()->setObjectForKey(*guid, "id");
        }
    }
    // An untitled item gets an empty name, so that the sample's own text does not show up in the
    // document.
    element.setObjectForKeyedSubscript(item.title().value_or(""), "name");
    const auto* showable = dynamic_cast<const TRShowOnMapSupportItem*>(&item);
    // KML treats a missing visibility as visible, so shown items drop the element. A hidden item
    // gets 0, except a timed track exported with its times, which gets 1.
    if (!showable || showable->isShowOnMap()) {
        element.removeSubElementOfName("visibility");
    } else {
        const auto* track = dynamic_cast<const TRUserTrackPath*>(&item);
        bool timed = track && track->coordinateList() &&
                     (track->coordinateList()->dimension() & 4) && trackPathWithTime;
        element.setObjectForKeyedSubscript(timed ? "1" : "0", "visibility");
    }
    setDescription(element, item);
    if (styleURL)
        element.setObjectForKeyedSubscript(*styleURL, "styleUrl");
    else
        element.removeSubElementOfName("styleUrl");
    // Items of the walk are held by shared pointers; the extended data keeps
    // its own reference while it reads the item.
    if (auto shared = std::const_pointer_cast<TRItem>(item.weak_from_this().lock()))
        setExtendedData(shared, element);
    else
        element.removeSubElementOfName("ExtendedData");
}

void TRKMLExportWriter::setDescription(KSXMLElementData& element, const TRItem& item) {
    auto description = element.subElementDataAtPathCreateIfNotExist("description", true);
    description->setContent(descriptionOfItem(item));
    // CDATA lets markup in the description stand without entity escapes.
    description->setContentCDATAPriority(true);
}

void TRKMLExportWriter::setExtendedData(const std::shared_ptr<TRItem>& item,
                                        KSXMLElementData& element) {
    KSXMLElementDataRef sampleData = element.subElementDataAtPath("ExtendedData");
    if (!sampleData)
        return;
    // This call has a second result: it records in the state the properties, classes and system
    // data flags it meets, and TRKMLWriteSchemas receives that state after the walk. Skipping the
    // call for an item would leave its entries out.
    KSXMLElementDataRef data = TRKMLExportDAO::
        extendedDataOfItemDirPathOptionsImageIDFileHrefsPropertyIDsAddToFeatureClassesAddToHasSystemDataHasSystemRelationship(
            item, state_.dirPath, *state_.options, state_.imageHrefs, &state_.propertyIDs,
            state_.featureClasses, &state_.hasSystemData, &state_.hasSystemRelationship);
    if (!data || !data->hasSubElements()) {
        element.removeSubElementOfName("ExtendedData");
        return;
    }
    // The sample's element is kept and given new children, so it stays in the place among its
    // siblings that the template gave it.
    sampleData->setContent(std::nullopt);
    sampleData->setSubElements(data->subElements());
}

// ---- coordinates

std::string TRKMLExportWriter::coordinateText(TRCoordinate3D c) const {
    // Converts only when the export asks for a coordinate type and the point has another one.
    if (state_.coordinateType != TRCoordinateTypeInvalid && state_.coordinateType != c.type)
        c = TRCoordinate3DConvertToType(c, state_.coordinateType);
    // KML wants longitude before latitude. Eight decimals of a degree are about a millimetre on
    // the ground, and the altitude is rounded to a whole number: longitude 2.5, latitude 48.25 and
    // altitude 35 give 2.50000000,48.25000000,35. A point without altitude has just the first two
    // numbers.
    if (c.altitude == TRCoordinateAltitudeNone)
        return KSFormat("%.8lf,%.8lf", c.latlng.longitude, c.latlng.latitude);
    return KSFormat("%.8lf,%.8lf,%.0f", c.latlng.longitude, c.latlng.latitude, double(c.altitude));
}

std::string TRKMLExportWriter::multiPointText(const TRCoordinateList* list, uint32_t from,
                                              uint32_t to, uint64_t indentation,
                                              bool closeRing) const {
    std::string text;
    std::string lead = "\n" + KSXMLElementData::xmlSpaceOfIndentation(indentation);
    // An empty or missing list still gives one coordinate, a default one with altitude 0, so the
    // text is not left empty.
    if (!list || list->count() == 0) {
        TRCoordinate3D zero;
        zero.altitude = 0;
        return lead + coordinateText(zero);
    }
    // Clamping lets a caller pass a limit past the end of the list. A range that starts at or
    // after its end gives empty text.
    to = std::min(to, list->count());
    for (uint32_t i = from; i < to; ++i) {
        text += lead;
        text += coordinateText(list->coordinate3DAtIndex(i));
    }
    // A ring that ends on its first point (the region's does) is closed
    // already: a second copy would make a zero-length edge.
    if (closeRing && from < to &&
        list->recordCoordinateAtIndex(to - 1) != list->recordCoordinateAtIndex(from)) {
        // The ring closes on the first point of the range, not of the list: A, B, C gains a second
        // A, while A, B, C, A is left as it is.
        text += lead;
        text += coordinateText(list->coordinate3DAtIndex(from));
    }
    return text;
}

TRCoordinateRegion
TRKMLExportWriter::regionInExportType(const TRCoordinateRegionWithType& region) const {
    // Follows the same rule as coordinateText, so region edges and written points end up in one
    // coordinate type.
    if (state_.coordinateType == TRCoordinateTypeInvalid || state_.coordinateType == region.type)
        return region.region;
    return TRCoordinateRegionConvertType(region.type, state_.coordinateType, region.region);
}

bool TRKMLExportWriter::ensureFilesFolder(std::string* folderPath) const {
    std::string folder = platform::paths::join(state_.dirPath, "files");
    // An existing folder is accepted, so repeated calls within an export are fine. The path is
    // handed back only on success, and a null pointer skips it.
    if (!KSDirectoryExistAtPath(folder) && !KSFileCreateDirectoryAtPath(folder, nullptr))
        return false;
    if (folderPath)
        *folderPath = folder;
    return true;
}
