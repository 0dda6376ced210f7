/*
 * Runs a two-section table, one row for the title and one for the photo, over a position marker
 * and a photo area. Typed text goes straight into the marker, while the photo area is the one
 * place that holds the media item. A camera result is either taken as a file or re-encoded on a
 * background queue, and both ways end in updateMediaWithFilePathAndCoordinate, which swaps the
 * item and reloads the row. The screen owns the file behind its current item and deletes it on
 * replacing, clearing or destruction. Create it through initWithAnnotationTimeDelegate, since the
 * constructor alone leaves the photo area unset.
 */
#include "location/ui/TRAddPointViewController.h"

#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "location/temp/TRTemporaryLocationManager.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/UIClock.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/navigation/TRCameraPickerViewController.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCellEditingStyle;

namespace {

constexpr const char* kAddPointSelectAllKey = "selectAllTitle";
constexpr const char* kAddPointFocusKey = "focusTitle";
constexpr int32_t kAddPointToolStyle = 1;
constexpr int32_t kAddPointMediaBackgroundStyle = 5;
constexpr double kAddPointPhotoAreaWidth = 320;
constexpr double kAddPointPhotoAreaHeight = 100;
constexpr double kAddPointPhotoAreaInset = 10;

std::string addPointLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

// What the temporary location manager knew when the photo was taken.
struct TRAddPointViewController::CameraValues {
    TRLocationCoordinate coordinate = TRLocationCoordinateInvalid;
    float altitude = TRTemporaryLocationManager::kNoAltitude;
    double heading = TRTemporaryLocationManager::kNoHeading;
};

TRAddPointViewController::TRAddPointViewController(
    std::shared_ptr<TRMapCurrentPositionAnnotation> annotation, double time,
    const std::shared_ptr<TRAddPointViewControllerDelegate>& delegate)
    : delegate_(delegate), annotation_(std::move(annotation)), time_(time) {
    setTitle(addPointLocalized("AddPoint_SaveCurrentPosition_TT"));
}

std::shared_ptr<TRAddPointViewController> TRAddPointViewController::initWithAnnotationTimeDelegate(
    std::shared_ptr<TRMapCurrentPositionAnnotation> annotation, double time,
    const std::shared_ptr<TRAddPointViewControllerDelegate>& d) {
    auto screen = std::make_shared<TRAddPointViewController>(std::move(annotation), time, d);
    // A separate step after construction: the photo area's callbacks need a weak pointer to this
    // screen, and none can be had before a shared_ptr owns it.
    screen->makeImageContentView();
    return screen;
}

TRAddPointViewController::~TRAddPointViewController() {
    // The focus and select-all requests are registered under this address, so they must be
    // withdrawn before it goes away.
    platform::UIClock::cancelPreviousPerformRequests(this);
    // The delegate has copied what it keeps by now.
    removeFileOfMedia(media());
}

void TRAddPointViewController::removeFileOfMedia(const std::shared_ptr<KSMediaItem>& item) {
    if (item && item->fileURL())
        KSFileRemoveIfExistAtPath(KSURL::path(*item->fileURL()));
}

void TRAddPointViewController::makeImageContentView() {
    // Weak, because the screen owns the photo area that receives these callbacks. Strong pointers
    // kept there would form a cycle, and the destructor with its file removal would not run.
    std::weak_ptr<TRAddPointViewController> weak = selfAs<TRAddPointViewController>();
    TRAddPointPhotoAreaActions actions;
    actions.didClickAdd = [weak] {
        if (auto self = weak.lock())
            self->imageViewDidClickAdd();
    };
    actions.didTapImage = [weak] {
        if (auto self = weak.lock())
            self->imageViewDidTapImage();
    };
    actions.playerPresenter = [weak]() -> std::shared_ptr<platform::ViewController> {
        return weak.lock();
    };
    const double inset = kAddPointPhotoAreaInset;
    imageContentView_ = TRAddPointMakePhotoArea(
        platform::Rect{0, 0, kAddPointPhotoAreaWidth, kAddPointPhotoAreaHeight},
        addPointLocalized("Detail_Operation_AddImage_From_Camera2"),
        platform::EdgeInsets{inset, inset, inset, inset}, std::move(actions));
}

std::shared_ptr<KSMediaItem> TRAddPointViewController::media() const {
    return imageContentView_ ? imageContentView_->media() : nullptr;
}

// ---- Screen ----

void TRAddPointViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    // Editing, so that the photo row can show its delete control.
    if (auto* table = tableView())
        table->setEditingAnimated(true, false);
}

void TRAddPointViewController::insertOrUpdateAllSubviewsForContainer(KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // Other containers keep what the base class gave them. The cast below relies on this check:
    // only the footer's own tool container gets past it.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    tools.removeButtonOfViewID(kBackToolViewID);
    tools.addOrFindButtonOfViewIDWithStyle(kCloseToolViewID, kAddPointToolStyle);
    tools.addOrFindButtonOfViewIDWithStyle(kSaveToolViewID, kAddPointToolStyle);
}

void TRAddPointViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kSaveToolViewID:
        save();
        break;
    case kCloseToolViewID:
        onClickBackOperation();
        break;
    default:
        TRBasicTableViewController::didSelectToolView(toolView);
    }
}

void TRAddPointViewController::save() {
    // A delegate that is gone counts as a failed save: the alert appears and the screen stays open
    // with its title and photo, so the user can try again.
    auto delegate = delegate_.lock();
    if (delegate && delegate->addPointViewControllerDidClickSave(*this)) {
        onClickBackOperation();
        return;
    }
    showAlertWithTitleMessage(addPointLocalized("Common_Error_TT"),
                              addPointLocalized("Common_Error_MSG"));
}

// ---- Table ----

int64_t TRAddPointViewController::numberOfSectionsInTableView(TableView&) { return 2; }

// reloadMediaRow counts on this single row when it addresses the photo as row 0.
int64_t TRAddPointViewController::tableViewNumberOfRowsInSection(TableView&, int64_t) { return 1; }

std::optional<std::string> TRAddPointViewController::tableViewTitleForHeaderInSection(TableView&,
                                                                                      int64_t s) {
    return addPointLocalized(s == kTitleSection ? "Title" : "AddPoint_Media_TT");
}

std::shared_ptr<platform::TableViewCell>
TRAddPointViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section == kTitleSection) {
        // A new cell is built on each call and filled from the marker. That keeps typed text
        // across a reload, because textFieldCellDidChangeText has already stored it there.
        auto cell = TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
            annotation_ ? annotation_->title().value_or("") : std::string(), "",
            platform::TextFieldViewMode::Always, platform::KeyboardType::Default,
            roleOfSelf<TRTextFieldCellDelegate>());
        titleCell_ = cell;
        // Focus is taken for the first title cell only, so a later rebuild of the row does not
        // pull the keyboard up again.
        if (!onceSetFirstResponder_) {
            onceSetFirstResponder_ = true;
            cell->becomeFirstResponder();
            std::weak_ptr<TRTextFieldCell> weakCell = cell;
            // A cell made during the table's first pass is not in the
            // window yet: it takes the focus once it is.
            platform::UIClock::performAfterDelay(this, kAddPointFocusKey, 0, [weakCell] {
                if (auto c = weakCell.lock(); c && !c->isFirstResponder())
                    c->becomeFirstResponder();
            });
            // Runs half a second later than the focus request, so that editing has begun when the
            // whole title is selected and typing can replace it. If the cell is gone by then,
            // nothing happens.
            platform::UIClock::performAfterDelay(
                this, kAddPointSelectAllKey, kSelectAllDelay, [weakCell] {
                    if (auto c = weakCell.lock())
                        KSUITextField::selectAllText(c->textField());
                });
        }
        return cell;
    }
    auto cell = std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Default,
                                                  kAddPointMediaBackgroundStyle, std::string());
    // The photo area's view outlives the cells: each new cell takes the same view, so the media
    // survives a reload.
    if (imageContentView_)
        cell->setSubContentView(imageContentView_->view());
    return cell;
}

double TRAddPointViewController::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                                  IndexPath indexPath) {
    if (indexPath.section == kTitleSection)
        return kTitleRowHeight;
    if (!media())
        return kEmptyMediaRowHeight;
    // media() returned an item, which proves that imageContentView_ is set. The area picks the
    // height from the table width.
    return imageContentView_->bestHeightThatFitsWidth(tableView.bounds().width);
}

bool TRAddPointViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&,
                                                                               IndexPath) {
    return false;
}

TableViewCellEditingStyle
TRAddPointViewController::tableViewEditingStyleForRowAtIndexPath(TableView&, IndexPath indexPath) {
    // The delete control needs both the media section and a photo, so the title row and an empty
    // photo row get none.
    return indexPath.section == kMediaSection && media() ? TableViewCellEditingStyle::Delete
                                                         : TableViewCellEditingStyle::None;
}

void TRAddPointViewController::tableViewCommitEditingStyleForRowAtIndexPath(
    TableView&, TableViewCellEditingStyle style, IndexPath indexPath) {
    if (style == TableViewCellEditingStyle::Delete && indexPath.section == kMediaSection)
        clearMedia();
}

void TRAddPointViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                IndexPath indexPath) {
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.section == kTitleSection)
        if (auto cell = titleCell())
            cell->becomeFirstResponder();
}

// ---- The title ----

bool TRAddPointViewController::isTitleCell(const TRTextFieldCell& cell) const {
    auto* table = tableView();
    if (!table)
        return false;
    // The cell is recognised by its place in the table, not by titleCell_; a cell without a path
    // in the table is ignored.
    auto path = table->indexPathForCell(&cell);
    return path && path->section == kTitleSection;
}

void TRAddPointViewController::textFieldCellDidChangeText(TRTextFieldCell& cell) {
    if (!isTitleCell(cell) || !annotation_)
        return;
    // A cleared field is an empty title, never a missing one.
    annotation_->setTitle(std::string(cell.textField().text()));
}

// ---- The photo ----

void TRAddPointViewController::imageViewDidClickAdd() {
    // The flags in order: controls shown, no editing, not limited to photos, temporary locating
    // started. The picker may therefore hand back a media file as well as image data, and both are
    // handled below. The locating is stopped again when the picker finishes or is cancelled.
    presentSystemCameraPickerWithControlsAllowsEditingPhotoOnlyStartTempLocatingDelegateOnCompletion(
        true, false, false, true, roleOfSelf<TRImagePickerDelegate>(), nullptr);
}

void TRAddPointViewController::imageViewDidTapImage() {
    auto shown = media();
    if (!shown)
        return;
    if (auto presenter = TRAddPointMakeMediaPresenter(shown))
        pushViewControllerAnimated(presenter, true);
}

void TRAddPointViewController::imagePickerControllerDidCancel(platform::ViewController&) {
    dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
}

void TRAddPointViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    platform::ViewController&, const platform::Dictionary& info) {
    CameraValues values;
    // The last readings are copied before the manager is stopped, so the result does not depend on
    // what stopping does to them. The copy also ties them to this photo while the encoding runs
    // later.
    values.coordinate = TRTemporaryLocationManager::lastTempCoordinate();
    values.altitude = TRTemporaryLocationManager::lastTempAltitude();
    values.heading = TRTemporaryLocationManager::lastTempTrueNorthHeading();
    TRTemporaryLocationManager::stopTempManager();
    auto source = info.find(kTRImagePickerSourceType);
    // A result from another source, or with no source, changes nothing; the picker is just
    // dismissed.
    if (source != info.end() && source->second.int64Value() == kTRImagePickerSourceTypeCamera) {
        auto url = info.find(kTRImagePickerMediaURL);
        if (url != info.end() && url->second.isString() && !url->second.string().empty()) {
            // A file from the picker is used as it is, with the coordinate set on the item.
            // Altitude and heading go unused on this path, and no JPEG is written.
            updateMediaWithFilePathAndCoordinate(url->second.string(), values.coordinate);
        } else {
            auto image = info.find(kTRImagePickerOriginalImageData);
            if (image != info.end() && image->second.isBytes() && !image->second.bytes().empty()) {
                platform::Dictionary metadata;
                // Metadata is optional: if it is missing or of another type, the photo starts from
                // an empty dictionary plus the fields addPointWritePhoto adds.
                if (auto m = info.find(kTRImagePickerMediaMetadata);
                    m != info.end() && m->second.isDictionary())
                    metadata = m->second.dictionary();
                processCameraImage(image->second.bytes(), std::move(metadata), values);
            } else {
                KSLogError("Save Image From Camera Failed With nil image");
                failCameraImage();
            }
        }
    }
    // Reached on failure too. For image data the encoding may still be running, since
    // processCameraImage does not wait for it.
    dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
}

void TRAddPointViewController::failCameraImage() {
    showAlertWithTitleMessage(std::nullopt,
                              addPointLocalized("Detail_Operation_AddImage_Failed_MSG"));
}

namespace {

// The photo scaled for the quality setting and written as a JPEG with the
// camera's metadata, the new size, the position (when there is one) and the
// program's name; its path, or the error.
std::optional<std::string> addPointWritePhoto(const platform::Bytes& encoded,
                                              platform::Dictionary metadata,
                                              TRLocationCoordinate coordinate, float altitude,
                                              double heading, KSError* error) {
    auto image = KSImageCodecDecodeData(encoded, error);
    if (!image)
        return std::nullopt;
    // One level drives both the scaling here and the JPEG compression in the save call.
    const uint8_t level = KSPhotoQualityFromInteger(TRSettingsDAO::sharedDAO().photoQuality());
    auto resized = KSImageResizedForPhotoQuality(image, level);
    // The camera's metadata describes the picture before scaling, so size and orientation are
    // overwritten with those of the scaled image. With the old values a viewer could report wrong
    // dimensions or turn the picture wrongly.
    KSImageMetadataSetPixelSizeAndOrientation(
        &metadata, KSEXIFOrientationFromImageOrientation(resized->orientation()),
        resized->pixelWidth(), resized->pixelHeight());
    // Either a valid position or a heading from 0 up is enough. A heading of 90 without a position
    // still gets here, and a photo with neither gains no GPS fields from this function.
    if (TRLocationCoordinateIsValid(coordinate) || heading >= 0) {
        // The manager's no-altitude mark becomes INFINITY; other altitudes pass through unchanged.
        const float gpsAltitude =
            altitude == TRTemporaryLocationManager::kNoAltitude ? INFINITY : altitude;
        KSImageMetadataSetGPS(&metadata, false, platform::wallSeconds(), coordinate.latitude,
                              coordinate.longitude, gpsAltitude, -1, -1, heading);
    }
    KSImageMetadataSetSoftware(&metadata, TRAppInfo::appSoftwareNameSaveToExif());
    // A name of its own even for two photos within one second.
    auto path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(
        TRAddPointViewController::kCameraTemporaryFolder,
        KSFormat("%.0f.jpg", platform::wallSeconds()));
    if (!path) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              "TRAddPoint", 1, "Can not make the photo's file",
                              TRAddPointViewController::kCameraTemporaryFolder));
        return std::nullopt;
    }
    if (!KSImageSaveToURL(resized, metadata, KSImageSaveFormatJPEG, *path, error,
                          KSPhotoQualityCompression(level))) {
        // The caller gets no path on failure, so a partly written file would have no one left to
        // delete it.
        KSFileRemoveIfExistAtPath(*path);
        return std::nullopt;
    }
    return path;
}

} // namespace

void TRAddPointViewController::processCameraImage(platform::Bytes encoded,
                                                  platform::Dictionary metadata,
                                                  const CameraValues& values) {
    // There is no cancel button: the busy screen stays until the main-queue block below hides it,
    // on success and on failure alike.
    showBusyScreenWithTitleCancelButtonAnimated(
        addPointLocalized("Detail_Operation_AddFile_Loading"), false, true);
    std::weak_ptr<TRAddPointViewController> weak = selfAs<TRAddPointViewController>();
    // Decoding, scaling and writing run off the main thread. The bytes, metadata and readings are
    // captured by value, because the caller's copies may be gone by then.
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([weak, encoded = std::move(encoded), metadata = std::move(metadata), values] {
            KSError error;
            auto path = addPointWritePhoto(encoded, metadata, values.coordinate,
                                           values.altitude, values.heading, &error);
            // Back to the main queue, where the media and the views are touched. The path carries
            // ownership of the file: the screen takes it, or this block deletes it.
            platform::DispatchQueue::main()->async([weak, path, error, values] {
                auto self = weak.lock();
                if (!self) {
                    // Nobody will take the file any more.
                    if (path)
                        KSFileRemoveIfExistAtPath(*path);
                    return;
                }
                self->hideAllBusyScreenAnimated(true);
                if (path) {
                    self->updateMediaWithFilePathAndCoordinate(*path, values.coordinate);
                    return;
                }
                KSLogError("Save Image From Camera Failed: %@", error.description());
                self->failCameraImage();
            });
        });
}

void TRAddPointViewController::updateMediaWithFilePathAndCoordinate(
    const std::string& path, const TRLocationCoordinate& coordinate) {
    // The old photo's file goes first, except when the new path is the same one; deleting that
    // would remove the file about to be shown.
    if (auto previous = media();
        previous && previous->fileURL() && KSURL::path(*previous->fileURL()) != path)
        removeFileOfMedia(previous);
    // May yield null, in which case the row falls back to its empty state.
    auto item = KSMediaItem::initWithFilePath(path);
    if (item) {
        item->setCoordinate(TRLocationCoordinateIsValid(coordinate)
                                ? KSMediaCoordinate{coordinate.latitude, coordinate.longitude}
                                : KSMediaCoordinateInvalid);
    }
    if (imageContentView_)
        imageContentView_->setMedia(item);
    // The reload makes the table ask again for height and editing style, both of which depend on
    // media().
    reloadMediaRow();
}

void TRAddPointViewController::clearMedia() {
    // Must come before the item is dropped, as the item is the only source of the file's path
    // here.
    removeFileOfMedia(media());
    if (imageContentView_)
        imageContentView_->setMedia(nullptr);
    reloadMediaRow();
}

void TRAddPointViewController::reloadMediaRow() {
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({IndexPath{kMediaSection, 0}},
                                                      platform::TableViewRowAnimation::Automatic);
}
