/*
 * Lets the user pick an export format and its options, runs the export on a background queue and
 * hands the resulting path to completionBlock. The constructor works out which formats fit the
 * items; didSelectExportType then turns the chosen one into a list of row numbers and starts
 * loading its layers. Attachment counts arrive later and cause the rows to be laid out again.
 * m_options is the shared state: laying out rows both reads and changes it, and the export works
 * on a copy. onClickKeyOperation writes into a temporary folder, and finishExport moves the result
 * to its destination back on the main queue.
 */
#include "options/export/TRExportOptionViewController.h"

#include <algorithm>
#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRGDALLayer.h"
#include "model/item/TRItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/media/TRStaticMediaInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "store/undo/TRStaticFileInfo.h"
#include "ui/TableView.h"

using platform::TableView;

namespace {

std::string exportLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Item type ids as they occur in m_itemTypes. Placemarks decide whether row 9 is shown, text
// overlays whether row 7 and system field 9 are.
constexpr uint32_t kItemTypePlacemark = 2;
constexpr uint32_t kItemTypeTextOverlay = 60;

// Decides whether a format has layers to load. The range test depends on the numeric order of the
// export type constants, so a constant inserted between MapInfo and GeoJSON becomes a layered
// format too; DXF lies outside the range and is tested by itself.
bool isGISType(uint8_t type) {
    return (type >= TRItemExportTypeMapInfo && type <= TRItemExportTypeGeoJSON) ||
           type == TRItemExportTypeDXF;
}

// Formats whose unarchived result is a directory: onClickKeyOperation creates a folder for them
// instead of an empty file, unless a single attachment is exported.
bool isFolderType(uint8_t type) {
    return type == TRItemExportTypeMapInfo || type == TRItemExportTypeShapefile ||
           type == TRItemExportTypeMediaAttachments || type == TRItemExportTypeFileAttachments;
}

// Replaces an empty description, so that the alert's format never receives a blank reason.
std::string exportErrorReason(const KSError& error) {
    const std::string reason = error.localizedDescription();
    return reason.empty() ? std::string("Unknown") : reason;
}

} // namespace

// ---- Creation ----

TRExportOptionViewController::TRExportOptionViewController(Request request)
    : m_items(std::move(request.items)), m_title(std::move(request.title)),
      m_exportTitle(std::move(request.exportTitle)),
      m_exportFooterTitle(std::move(request.exportFooterTitle)),
      m_canExportNone(request.canExportNone), m_canExportFolder(request.canExportFolder),
      m_directoryPath(std::move(request.directoryPath)),
      m_messageFormat(std::move(request.messageFormat)),
      completionBlock(std::move(request.completion)) {
    setTitle(m_title ? *m_title : exportLocalized("Export_Setting"));
    // m_itemTypes has to be filled before collectValidTypes, which tests the formats against it.
    // That method opens a query of its own inside this one, so queryWithBlock must allow nesting,
    // and the block must have run before m_validTypes is read below.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        m_itemTypes = dao.typesOfItemsFromRootItems(m_items);
        collectValidTypes();
        m_hasTrackPathWithTime = dao.hasTrackPathWithTimeFromRootItems(m_items);
    });
    const std::string description = request.description.value_or("");
    if (!description.empty()) {
        fileNameWithoutExtension_ = KSFileSafeFileName(description, true);
        // The original description travels as an option just when making it a legal file name
        // altered it; otherwise the name already carries it.
        if (fileNameWithoutExtension_ != description)
            m_options[TRExportOptionFileDescription] = description;
    } else {
        fileNameWithoutExtension_ = exportLocalized("Export");
    }
    if (!m_canExportFolder)
        m_options[TRExportOptionMakeArchive] = true;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const int64_t stored = settings.exportFileType();
    // The stored format may not suit the present items. It then gives way to the first offered
    // one, which exists in any case because TRZ is added unconditionally, and the replacement is
    // stored at once.
    const auto offered = std::find(m_validTypes.begin(), m_validTypes.end(), stored);
    if (offered != m_validTypes.end()) {
        m_selectedType = *offered;
    } else {
        m_selectedType = m_validTypes.front();
        settings.setExportFileType(m_selectedType);
    }
}

TRExportOptionViewController::~TRExportOptionViewController() = default;

void TRExportOptionViewController::collectValidTypes() {
    // A format fits when at least one of the item types present is among those it can export; a
    // format without such a list does not fit.
    auto fits = [&](uint8_t type) {
        auto types = TRExportableItemTypesOfExportType(type);
        if (!types)
            return false;
        return std::any_of(types->begin(), types->end(),
                           [&](uint64_t t) { return m_itemTypes.count(t) != 0; });
    };
    // The order of insertion is the order of m_validTypes. TRZ and CSV are added without a test,
    // and TRZ must stay first as the constructor's fallback.
    m_validTypes = {TRItemExportTypeTRZ};
    for (uint8_t type : {TRItemExportTypeKML, TRItemExportTypeKMZ, TRItemExportTypeGPX})
        if (fits(type))
            m_validTypes.push_back(type);
    m_validTypes.push_back(TRItemExportTypeCSV);
    for (uint8_t type : {TRItemExportTypeMapInfo, TRItemExportTypeShapefile, TRItemExportTypeDXF,
                         TRItemExportTypeGML, TRItemExportTypeGeoJSON})
        if (fits(type))
            m_validTypes.push_back(type);
    // The original file can be handed out for exactly one selected item, and then just if its
    // class allows it.
    if (m_items.size() == 1 &&
        TRCanExportItemAsType(m_items.front()->itemClass(), TRItemExportTypeOriginalFile))
        m_validTypes.push_back(TRItemExportTypeOriginalFile);
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        if (dao.hasMediaAttachmentFromRootItemsIncludePhotoCustomPropertyValue(m_items, true))
            m_validTypes.push_back(TRItemExportTypeMediaAttachments);
        if (dao.hasFileAttachmentFromRootItems(m_items))
            m_validTypes.push_back(TRItemExportTypeFileAttachments);
    });
}

void TRExportOptionViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    setTableViewEditingAnimated(true, false);
    // Must precede didSelectExportType, because the CSV rows depend on m_hasPlacemark: with
    // placemarks they are 0, 31, 3, 8, 9, 20, 21, 22, without them row 9 is left out.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        m_hasPlacemark = dao.hasAtLeastOneItemWithTypesFromRootItemsOnlyInCategory(
            {kItemTypePlacemark}, m_items, false);
    });
    if (!m_hasPlacemark)
        m_options[TRExportOptionSeparatePlaceLonAndLatColumn] = false;
    // Lays out the rows with no attachment counts yet. The statistics come back through the main
    // queue and complete the image and attachment rows afterwards.
    didSelectExportType();
    startReadStatistics();
}

// ---- Parameters of a type ----

bool TRExportOptionViewController::itemTypesContain(uint32_t itemType) const {
    return m_itemTypes.count(itemType) != 0;
}

// The cast gives null for an exporter that is not GDAL based as well as for a null one, so such
// formats never get the custom property row 22 through this test.
bool TRExportOptionViewController::writerAcceptsArbitraryFields(uint8_t type) const {
    auto gdal =
        std::dynamic_pointer_cast<TRGDALDAO>(TRUserItemExportDAO::daoClassOfExportType(type));
    return gdal && gdal->format().supportArbitraryFieldCreation();
}

// Picks the row that edits the name: 0 stands for a full file name, 2 for a folder name without
// extension. onClickKeyOperation looks for row 0 to decide which of the two names to use, so the
// numbers must agree there.
uint64_t TRExportOptionViewController::nameRow() const {
    if (!m_canExportFolder)
        return 0;
    return KSDictionary::exportMakeArchive(m_options) ? 0 : 2;
}

// Returns the row numbers of a format in display order. It is not a pure query: for folder formats
// and attachments it may also set the archive option and the single file name. The type passed
// must equal m_selectedType, since the attachment count is taken from that member.
std::vector<uint64_t> TRExportOptionViewController::parameterRowsOfType(uint8_t type) {
    const bool images = _staticMediaInfo && _staticMediaInfo->imageCount > 0;
    const bool reduce = KSDictionary::reduceSizeOfLargeImage(m_options);
    std::vector<uint64_t> rows;
    switch (type) {
    case TRItemExportTypeTRZ:
        return {0, 1};
    case TRItemExportTypeKML:
    case TRItemExportTypeKMZ:
        rows = {0, 1, 19, 20};
        if (m_hasTrackPathWithTime)
            rows.push_back(10);
        rows.insert(rows.end(), {23, 24});
        if (KSDictionary::exportCustomPropertiesToExtendedData(m_options))
            rows.push_back(25);
        rows.push_back(13);
        // Until the statistics are read, images is false and these rows are absent. A KMZ with
        // attached images, size reduction on, no timed track and no extended data ends up with 0,
        // 1, 19, 20, 23, 24, 13, 11, 16, 17, 18, 12.
        if (type == TRItemExportTypeKMZ && images) {
            if (_staticMediaInfo->attachmentImageCount > 0)
                rows.push_back(11);
            rows.push_back(16);
            if (reduce)
                rows.insert(rows.end(), {17, 18});
            if (_staticMediaInfo->attachmentImageCount > 0)
                rows.push_back(12);
        }
        return rows;
    case TRItemExportTypeGPX:
        return {0, 1, 20};
    case TRItemExportTypeCSV:
        rows = {0, 31, 3, 8};
        if (m_hasPlacemark)
            rows.push_back(9);
        rows.insert(rows.end(), {20, 21, 22});
        return rows;
    case TRItemExportTypeMapInfo:
    case TRItemExportTypeShapefile:
        // Without a folder to export into, a format made of several files has to be packed. The
        // option is set again here because choosing a format without row 29 switches it off.
        if (!m_canExportFolder)
            m_options[TRExportOptionMakeArchive] = true;
        rows = {29, nameRow(), 4};
        if (itemTypesContain(kItemTypeTextOverlay))
            rows.push_back(7);
        if (writerAcceptsArbitraryFields(type))
            rows.push_back(22);
        return rows;
    case TRItemExportTypeGML:
    case TRItemExportTypeGeoJSON:
    case TRItemExportTypeDXF:
        rows = {0, 4};
        if (type == TRItemExportTypeGML)
            rows.push_back(6);
        if (type == TRItemExportTypeDXF)
            rows.push_back(5);
        if (itemTypesContain(kItemTypeTextOverlay))
            rows.push_back(7);
        if (writerAcceptsArbitraryFields(type))
            rows.push_back(22);
        if (type == TRItemExportTypeDXF)
            rows.insert(rows.end(), {26, 27, 28});
        return rows;
    case TRItemExportTypeOriginalFile:
        return {0};
    case TRItemExportTypeMediaAttachments:
    case TRItemExportTypeFileAttachments: {
        const uint64_t count = fileCountOfExportingAttachment();
        // Several attachments can leave as one file only inside an archive. With three images and
        // no folder allowed, the option becomes true and the rows begin 29, 30, 0.
        if (!m_canExportFolder && count > 1)
            m_options[TRExportOptionMakeArchive] = true;
        // A lone attachment goes out as itself, under a name of its own. Before the statistics
        // arrive the count is 0, so neither this branch nor the one above runs and the archive
        // option keeps its value.
        if (!m_canExportFolder && count == 1 && statisticsRead_) {
            m_options[TRExportOptionMakeArchive] = false;
            if (type == TRItemExportTypeFileAttachments && _staticFileInfo)
                singleFileName_ = _staticFileInfo->firstFileName();
            else
                adjustMediaAttachmentSingleFileName();
        }
        rows = {29};
        if (count > 1 && KSDictionary::exportMakeArchive(m_options))
            rows.push_back(30);
        rows.push_back(nameRow());
        if (type == TRItemExportTypeMediaAttachments) {
            rows.push_back(13);
            if (images) {
                rows.insert(rows.end(), {14, 16});
                if (reduce)
                    rows.insert(rows.end(), {17, 18});
            }
        }
        return rows;
    }
    default:
        return rows;
    }
}

// Lists the system fields that apply to the items, or none when the format has no row 22. Point
// items without text overlays give 0, 1, 2, 3, 4, 5, 6; didSelectExportType compares this list
// with the previous one.
std::vector<uint8_t> TRExportOptionViewController::systemFieldsOfType(bool withFieldRow) const {
    if (!withFieldRow)
        return {};
    std::vector<uint8_t> fields = {0, 1, 2};
    const bool points = std::any_of(m_itemTypes.begin(), m_itemTypes.end(), [](uint64_t t) {
        return TRGDALLayer::layerGeometryTypeOfItemType(uint32_t(t)) == 1;
    });
    if (points)
        fields.insert(fields.end(), {3, 4});
    fields.insert(fields.end(), {5, 6});
    if (itemTypesContain(kItemTypeTextOverlay))
        fields.push_back(9);
    return fields;
}

void TRExportOptionViewController::didSelectExportType() {
    // The rows come first, because computing them can still change the archive option; the checks
    // below then switch off options whose row is not offered, so a choice made for another format
    // does not leak into this one.
    std::vector<uint64_t> rows = parameterRowsOfType(m_selectedType);
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setExportFileType(m_selectedType);
    m_parameters = rows;
    auto has = [&](uint64_t row) { return std::count(rows.begin(), rows.end(), row) != 0; };
    if (!has(29))
        m_options[TRExportOptionMakeArchive] = false;
    if (!has(22))
        m_options[TRExportOptionWithCustomProperties] = false;
    // The on/off choices are read from the layer list in m_options, so they have to be saved
    // before that list is erased.
    rememberLayerChoices();
    m_options.erase(TRExportOptionLayers);
    std::vector<uint8_t> fields = systemFieldsOfType(has(22));
    // The attribute table is rebuilt from the settings just when the list of fields changes.
    // Switching between two formats with the same fields therefore keeps the names and switches
    // already in m_options.
    if (fields != systemFields_) {
        systemFields_ = fields;
        platform::Dictionary table;
        m_options[TRExportOptionAttributeInfosOfSystemFields] = table;
        for (const auto& [field, info] : settings.attributeMappingInfosOfSystemFields()) {
            KSDictionary::setAttributeNameForSystemField(m_options, info.second, uint8_t(field));
            KSDictionary::setAttributeNeedExportForSystemField(m_options, info.first,
                                                               uint8_t(field));
        }
    }
    if (TableView* table = tableView())
        table->reloadData();
    startReloadGDALLayerOptions();
}

// ---- Statistics ----

void TRExportOptionViewController::startReadStatistics() {
    // The worker holds a weak reference, so a screen closed while the counting runs can go away
    // and the result is dropped.
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    auto items = m_items;
    platform::DispatchQueue::global()->async([weak, items] {
        std::shared_ptr<TRStaticMediaInfo> media;
        std::shared_ptr<TRStaticFileInfo> files;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            media = dao.staticMediaAttachmentFromRootItemsOnlyCountQuit(items, false, nullptr);
            files = dao.staticFileAttachmentFromRootItemsOnlyCountQuit(items, false, nullptr);
        });
        platform::DispatchQueue::main()->async([weak, media, files] {
            if (auto self = weak.lock())
                self->didReadStatistics(media, files);
        });
    });
}

void TRExportOptionViewController::didReadStatistics(std::shared_ptr<TRStaticMediaInfo> media,
                                                     std::shared_ptr<TRStaticFileInfo> files) {
    // A missing result becomes an empty object, so after this point the counts can be read as zero
    // without waiting for another answer.
    _staticMediaInfo = media ? media : std::make_shared<TRStaticMediaInfo>();
    _staticFileInfo = files ? files : std::make_shared<TRStaticFileInfo>();
    statisticsRead_ = true;
    // The counts decide the archive, the single-file name and the image
    // rows; the rows are laid out again as the type lays them out.
    m_parameters = parameterRowsOfType(m_selectedType);
    if (TableView* table = tableView())
        table->reloadData();
}

void TRExportOptionViewController::adjustMediaAttachmentSingleFileName() {
    // Builds the name of a lone media file as D, the device id, M and the media id: id "A1" and
    // media 42 with type "jpg" give "DA1M42.jpg".
    if (!_staticMediaInfo)
        return;
    const TRStaticMediaInfo& media = *_staticMediaInfo;
    std::string extension = media.firstMediaFileType.value_or("");
    const uint32_t limit = KSDictionary::imageLimitSize(m_options);
    // The extension changes just when size reduction is on and both sides exceed the limit. With a
    // limit of 1000, a 3000 by 2000 image becomes png or jpg, while a 3000 by 800 one keeps its
    // own type.
    if (media.imageCount > 0 && media.firstMediaFilePath && media.firstImage &&
        KSDictionary::reduceSizeOfLargeImage(m_options) && limit > 0 &&
        media.firstImage->pixelWidth() > limit && media.firstImage->pixelHeight() > limit) {
        // The answer is cached, since finding it means reading the image file and this method runs
        // on each new layout of the rows.
        if (!_mediaAttachmentSingleImageHasAlphaChannel)
            _mediaAttachmentSingleImageHasAlphaChannel =
                KSImageFileHasAlpha(*media.firstMediaFilePath, nullptr);
        extension = *_mediaAttachmentSingleImageHasAlphaChannel ? "png" : "jpg";
    }
    singleFileName_ =
        KSFormat("D%@M%@", TRConfigurationsDAO::sharedDAO().uniqueDeviceID().value_or(""),
                 KSFormat("%llu", (unsigned long long)media.firstMediaID));
    if (!extension.empty())
        *singleFileName_ += "." + extension;
}

// ---- Layer options ----

void TRExportOptionViewController::startReloadGDALLayerOptions() {
    if (!isGISType(m_selectedType)) {
        applyLayerOptions({});
        return;
    }
    loadingLayers_ = true;
    showBusyScreenAnimated(true);
    std::weak_ptr<TRExportOptionViewController> weak = selfAs<TRExportOptionViewController>();
    auto items = m_items;
    // Type and overlay choice are copied here because the worker must not read members that the
    // main thread may change meanwhile.
    const uint8_t type = m_selectedType;
    const bool overlay = KSDictionary::exportTextOverlay(m_options);
    platform::DispatchQueue::global()->async([weak, items, type, overlay] {
        std::vector<std::shared_ptr<TRUserItemExportLayerOption>> layers;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            layers =
                dao.gdalLayerOptionsFromRootItemsForExportTypeExportTextOverlayExportWithCustomProperties(
                    items, type, overlay, true);
        });
        platform::DispatchQueue::main()->async([weak, layers, type] {
            auto self = weak.lock();
            if (!self)
                return;
            // The busy screen is taken down even for a result that is no longer wanted. Layers are
            // applied only if the format is still the one they were loaded for, so a late answer
            // for Shapefile cannot end up under GeoJSON.
            self->hideBusyScreenAnimated(true);
            self->loadingLayers_ = false;
            if (self->m_selectedType == type)
                self->applyLayerOptions(layers);
        });
    });
}

void TRExportOptionViewController::applyLayerOptions(
    std::vector<std::shared_ptr<TRUserItemExportLayerOption>> layers) {
    if (layers.empty()) {
        m_options.erase(TRExportOptionLayers);
    } else {
        // A single layer is forced on, as an export without it would be empty. This is no choice
        // of the user, and rememberLayerChoices skips such lists for that reason.
        if (layers.size() == 1) {
            layers.front()->setNeedExport(true);
        } else {
            // Saves the switches of a list that is still in m_options before it is replaced. After
            // didSelectExportType the list is already erased and this adds nothing.
            rememberLayerChoices();
            const auto& previous = layerChoices_;
            const auto same = TRUserItemExportLayerOption::equalComparator();
            // The comparator answers 0 for equal layers. A layer with no remembered counterpart
            // keeps the setting it was loaded with.
            for (const auto& layer : layers)
                for (const auto& old : previous)
                    if (same(layer, old) == 0) {
                        layer->setNeedExport(old->needExport());
                        break;
                    }
        }
        platform::Array array;
        for (const auto& layer : layers)
            array.push_back(platform::Value::object(layer));
        m_options[TRExportOptionLayers] = array;
    }
    if (TableView* table = tableView())
        table->reloadData();
}

// The user's on/off choice of each layer outlives type changes (and
// detours through types without layers or with one layer only) for the
// layers a later type offers again; the last choice of each layer counts.
void TRExportOptionViewController::rememberLayerChoices() {
    const auto shown = layerOptions();
    if (shown.size() < 2)
        return;
    const auto same = TRUserItemExportLayerOption::equalComparator();
    for (const auto& layer : shown) {
        auto known = std::find_if(layerChoices_.begin(), layerChoices_.end(),
                                  [&](const auto& old) { return same(layer, old) == 0; });
        // Replacing the earlier entry keeps one entry per layer, so the search in
        // applyLayerOptions finds the latest choice.
        if (known != layerChoices_.end())
            *known = layer;
        else
            layerChoices_.push_back(layer);
    }
}

std::vector<std::shared_ptr<TRUserItemExportLayerOption>>
TRExportOptionViewController::layerOptions() const {
    if (!m_options.count(TRExportOptionLayers))
        return {};
    return KSDictionary::exportLayerOptions(m_options).value_or(
        std::vector<std::shared_ptr<TRUserItemExportLayerOption>>{});
}

// ---- File name ----

uint64_t TRExportOptionViewController::fileCountOfExportingAttachment() const {
    // Zero means either no attachments, statistics not read yet, or a format that exports none;
    // statisticsRead_ tells the first two apart.
    if (m_selectedType == TRItemExportTypeFileAttachments)
        return _staticFileInfo ? _staticFileInfo->fileCount() : 0;
    if (m_selectedType == TRItemExportTypeMediaAttachments)
        return _staticMediaInfo ? _staticMediaInfo->imageCount + _staticMediaInfo->videoCount : 0;
    return 0;
}

// True when the exporter is to deliver one attachment as a plain file. Where folders are allowed
// even a single attachment goes into a folder, so the answer is no.
bool TRExportOptionViewController::hasChosenSingleFileInsteadOfMakingArchive() const {
    if (m_canExportFolder)
        return false;
    return !KSDictionary::exportMakeArchive(m_options) && fileCountOfExportingAttachment() == 1;
}

// The archive is tested first, so its name wins over a single file name left from an earlier
// layout. For a base name "Trip" an archive gives "Trip.zip", and a format with extension "kml"
// gives "Trip.kml".
std::string TRExportOptionViewController::fileName() const {
    if (KSDictionary::exportMakeArchive(m_options))
        return fileNameWithoutExtension_ + ".zip";
    if (hasChosenSingleFileInsteadOfMakingArchive() && singleFileName_)
        return *singleFileName_;
    auto extension = TRFileExtensionOfItemExportTypeAndItems(m_selectedType, m_items);
    if (!extension || extension->empty())
        return fileNameWithoutExtension_;
    return fileNameWithoutExtension_ + "." + *extension;
}

// These two formats consist of several files sharing one base name; this is the extension of the
// one that stands for the set. Other formats have no such file.
std::optional<std::string> TRExportOptionViewController::mainFileExtension() const {
    if (m_selectedType == TRItemExportTypeMapInfo)
        return std::string("tab");
    if (m_selectedType == TRItemExportTypeShapefile)
        return std::string("shp");
    return std::nullopt;
}

// Rejects characters that are path separators or are reserved in file names on Windows. The
// message pointer may be null when just the verdict is needed; on success the message is left
// untouched.
bool TRExportOptionViewController::checkFileName(const std::string& name,
                                                 std::optional<std::string>* message) {
    if (name.find_first_of("\\/:*?\"<>|") == std::string::npos)
        return true;
    if (message)
        *message = exportLocalized("Export_File_Name_Contains_Invalid_Char");
    return false;
}

// Accepts whole numbers from 100 to 2000, both included: "100" passes, "99", "+500" and "12.5" do
// not. The limit of nine digits keeps std::stol within the range of long, so it cannot throw on an
// overlong input.
bool TRExportOptionViewController::checkImageMaxDisplaySize(const std::string& text,
                                                            std::optional<std::string>* message) {
    const bool digits =
        !text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long value = digits ? std::stol(text) : 0;
    if (digits && value >= 100 && value <= 2000)
        return true;
    if (message)
        *message = exportLocalized("Export_Image_Max_Display_Size_Invalid_MSG");
    return false;
}

// ---- Choices ----

void TRExportOptionViewController::selectExportType(uint8_t type) {
    // A format that was not offered is ignored, which keeps m_selectedType a member of
    // m_validTypes.
    if (std::find(m_validTypes.begin(), m_validTypes.end(), type) == m_validTypes.end())
        return;
    m_selectedType = type;
    TRSettingsDAO::sharedDAO().setExportFileType(type);
    didSelectExportType();
}

void TRExportOptionViewController::setFileNameWithoutExtension(const std::string& name) {
    // Renaming a lone attachment keeps its extension, because the user types the base name:
    // "DA1M42.jpg" renamed to "beach" becomes "beach.jpg". The general base name stays as it was.
    if (hasChosenSingleFileInsteadOfMakingArchive() && singleFileName_) {
        const auto dot = singleFileName_->rfind('.');
        singleFileName_ = dot == std::string::npos ? name : name + singleFileName_->substr(dot);
    } else {
        fileNameWithoutExtension_ = name;
    }
    if (TableView* table = tableView())
        table->reloadData();
}

// Stores the size for this export and as the default for later ones. The range is not tested here;
// checkImageMaxDisplaySize does that on the typed text.
void TRExportOptionViewController::setImageMaxDisplaySize(uint32_t size) {
    m_options[TRExportOptionImageMaxDisplaySize] = size;
    TRSettingsDAO::sharedDAO().setImageMaxDisplaySizeForExport(size);
    reloadParameterRow(12);
}

// ---- The export ----

std::optional<std::string> TRExportOptionViewController::titleForKeyOperationButton() const {
    return exportLocalized("Continue");
}

// Going back reports no path with the cancelled flag true, which distinguishes it from the choice
// not to export, reported with false.
void TRExportOptionViewController::onClickBackOperation() {
    TRBasicTableViewController::onClickBackOperation();
    if (completionBlock)
        completionBlock(std::nullopt, true);
}

void TRExportOptionViewController::showExportFailure(const KSError& error) {
    showAlertWithTitleMessage(
        exportLocalized("Export_Failed_Alert_TT"),
        KSFormat(exportLocalized("Export_Failed_Alert_MSG_With_Reason"), exportErrorReason(error)));
}

// Checks the name, prepares a working folder and starts the worker. Each early failure shows an
// alert and leaves the screen open without calling completionBlock, so the user can change
// something and try again.
void TRExportOptionViewController::onClickKeyOperation() {
    if (runningExport_)
        return;
    if (m_noExport) {
        popViewControllerAnimated(true);
        if (completionBlock)
            completionBlock(std::nullopt, false);
        return;
    }
    // Row 0 means the name carries an extension. Without it the result is a folder, which takes
    // the bare name.
    const bool listsName = std::count(m_parameters.begin(), m_parameters.end(), 0) != 0;
    const std::string name = listsName ? fileName() : fileNameWithoutExtension_;
    if (!KSExpect(!name.empty()))
        return;
    // If no unique name can be found the plain name is used, which is why the existence of the
    // destination is still tested afterwards.
    const std::string resultName =
        KSFileUniqueNameInDirectory(m_directoryPath, name).value_or(name);
    const std::string destination = platform::paths::join(m_directoryPath, resultName);
    if (KSItemExistAtPath(destination)) {
        showAlertWithTitleMessage(
            std::nullopt,
            KSFormat(exportLocalized("Export_File_Name_Already_Exist_Format"), resultName));
        return;
    }
    m_options[TRExportOptionTotalCount] = fileCountOfExportingAttachment();
    if (m_selectedType == TRItemExportTypeKML || m_selectedType == TRItemExportTypeKMZ ||
        m_selectedType == TRItemExportTypeGPX)
        m_options[TRExportOptionCoordinateType] = uint8_t(0);

    // The export is written to a folder of its own and moved when complete, so a cancelled or
    // failed run does not leave a half-written file in the target directory. The UUID keeps
    // separate runs apart.
    const std::string workFolder = platform::paths::join(
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.export"),
        KSString::aUUID());
    KSError error;
    if (!KSFileCreateDirectoryAtPath(workFolder, &error)) {
        KSFileRemoveIfExistAtPath(workFolder);
        KSLogError("Failed exporting while can not creat temp folder %@", workFolder);
        showExportFailure(error);
        return;
    }
    // For a lone attachment the exporter is given the working folder and names the file itself;
    // finishExport then looks up what it wrote. Otherwise the target is created beforehand, as a
    // directory or an empty file.
    const bool singleFile = hasChosenSingleFileInsteadOfMakingArchive();
    std::string target = workFolder;
    if (!singleFile) {
        target = platform::paths::join(workFolder, resultName);
        const bool folder =
            isFolderType(m_selectedType) && !KSDictionary::exportMakeArchive(m_options);
        const bool made = folder ? KSFileCreateDirectoryAtPath(target, &error)
                                 : KSFileCreateFileAtPath(target, &error);
        if (!made) {
            KSFileRemoveIfExistAtPath(workFolder);
            KSLogError("Failed exporting while can not creat temp file/folder %@", target);
            showExportFailure(error);
            return;
        }
    }

    runningExport_ = true;
    showBusyScreenWithTitleProgressCancelButtonAnimated(KSFormat(m_messageFormat, resultName), true,
                                                        true, true);
    // The worker reads the cancel flag, a member of this screen: the screen
    // is kept alive until the export is over, and let go on the main thread.
    auto keep = selfAs<TRExportOptionViewController>();
    // Points into this screen, so it is valid only as long as keep holds the screen.
    KSQuitFlag* quit = pointerOfDidClickCancel();
    auto progress = updateProgressBlock();
    auto items = m_items;
    // A copy, so that edits to m_options during the run do not reach the worker, and changes the
    // exporter makes through the pointer do not come back.
    auto options = m_options;
    const uint8_t type = m_selectedType;
    platform::DispatchQueue::global()->async([=, keep = std::move(keep)]() mutable {
        KSError exportError;
        auto dao = TRUserDataDAO::sharedDAO();
        // The data stays locked for the whole export. The unlock below is a separate call, so a
        // return added between the two would leave the lock held.
        if (dao)
            dao->lockForAccess();
        const bool succeeded =
            TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                items, type, &options, target, progress, quit, &exportError);
        if (dao)
            dao->unlockForAccess();
        const bool cancelled = KSQuitRequested(quit);
        // The reference is moved, not copied, on to the main queue; otherwise the worker's own
        // copy could be the last one and destroy the screen off the main thread. The move needs
        // the enclosing lambda to be mutable.
        platform::DispatchQueue::main()->async([=, keep = std::move(keep)] {
            keep->finishExport(workFolder, target, destination, singleFile, succeeded, cancelled,
                               exportError);
        });
    });
}

// Runs on the main queue and ends the export in one of three ways: success reports the
// destination, cancelling reports no path, and a failure shows an alert and keeps the screen open
// without calling completionBlock.
void TRExportOptionViewController::finishExport(const std::string& workFolder,
                                                const std::string& target,
                                                const std::string& destination, bool singleFile,
                                                bool succeeded, bool cancelled,
                                                const KSError& error) {
    runningExport_ = false;
    std::optional<std::string> result;
    // Cancelling is tested before success, so a run that was stopped is not shown as an error, and
    // one that finished despite the request is discarded with the working folder.
    if (!cancelled) {
        if (!succeeded) {
            KSFileRemoveIfExistAtPath(workFolder);
            hideBusyScreenAnimated(true);
            KSLogError("Can not export with error %@", error.description());
            showExportFailure(error);
            return;
        }
        std::string source = target;
        if (singleFile) {
            // An exporter that wrote nothing leaves no entry: the working
            // folder itself must not be moved to the caller as the file.
            source.clear();
            std::error_code ec;
            // The first entry is enough, since this mode is chosen for exactly one attachment.
            // With the error code passed, an unreadable folder yields an empty loop instead of an
            // exception and source stays empty.
            for (const auto& entry : std::filesystem::directory_iterator(workFolder, ec)) {
                source = entry.path().string();
                break;
            }
        }
        // A move that fails leaves nothing at the destination: the caller
        // must not be told the file is there.
        KSError moveError;
        if (source.empty() || !KSFileMoveItem(source, destination, &moveError)) {
            KSFileRemoveIfExistAtPath(workFolder);
            hideBusyScreenAnimated(true);
            KSLogError("Can not move the export to %@: %@", destination,
                       moveError.localizedDescription());
            showExportFailure(moveError);
            return;
        }
        result = destination;
    }
    // On success the result has already left this folder, so what is removed here is the rest;
    // after a cancelled run it is also the partial output.
    KSFileRemoveIfExistAtPath(workFolder);
    hideBusyScreenAnimated(true);
    popViewControllerAnimated(true);
    if (completionBlock)
        completionBlock(result, cancelled);
}
