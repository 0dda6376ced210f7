// The rows the overlay shows for a selected item: each operation decides
// whether its row is shown and fills it; a row not added is swept.

#include <cctype>

#include "app/overlay/TRCoordinateInfoView.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/media/KSMediaItem.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/ui/TRDirectionRouteInfoViews.h"
#include "location/ui/TRTrackInfoView.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/info/TRDescriptionInfoViews.h"
#include "uikit/info/TRDummyInfoView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

std::string rowsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Items that are not map items, and a null item, answer false.
bool rowsIsNeatCallout(const std::shared_ptr<TRItem>& item) {
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
    return mapItem && mapItem->isNeatCallout();
}

// Every state other than stopped counts as running; a missing recorder counts as not running.
bool rowsRecorderRuns() {
    auto recorder = TRGPSTrackManager::sharedManager();
    return recorder && !recorder->isStopped();
}

// ---- Meta tags at the start of a note ----

// A scanner over the note that ignores case and skips white space before
// every token it takes.
class RowsMetaScanner {
public:
    // Only a reference to the text is kept, so the string must outlive the scanner and stay
    // unchanged while it is in use.
    explicit RowsMetaScanner(const std::string& text) : text_(text) {}

    // Searches from the current position and stops on the character without consuming it. When
    // nothing is found, the position does not move.
    bool skipTo(char c) {
        auto found = text_.find(c, at_);
        if (found == std::string::npos)
            return false;
        at_ = found;
        return true;
    }
    bool take(const std::string& token) {
        skipSpace();
        // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
        // It also keeps the loop below from reading past the end.
        if (text_.size() - at_ < token.size())
            return false;
        // The casts to unsigned char are needed because std::tolower is undefined for negative
        // values, which bytes of non-ASCII text can have. On a mismatch only the skipped white
        // space has been consumed.
        for (size_t i = 0; i < token.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text_[at_ + i])) !=
                std::tolower(static_cast<unsigned char>(token[i])))
                return false;
        at_ += token.size();
        return true;
    }
    // A quoted value: the opening mark, the text up to the same mark, the
    // mark.
    std::optional<std::string> quoted() {
        skipSpace();
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
            return std::nullopt;
        const char mark = text_[at_];
        // Looks for the same mark that opened the value, so the other kind of quote may appear
        // inside: "it's" yields it's. A value without a closing mark gives no result. An empty
        // pair of quotes gives an empty string, which the caller filters out.
        auto end = text_.find(mark, at_ + 1);
        if (end == std::string::npos)
            return std::nullopt;
        std::string value = text_.substr(at_ + 1, end - at_ - 1);
        at_ = end + 1;
        return value;
    }

private:
    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    const std::string& text_;
    size_t at_ = 0;
};

// Cheap test made before any scanning: the tag has to open the note, in any letter case, with at
// most one newline before it. The lengths 6 and 7 match the two literals compared, and substr()
// simply returns less for a shorter note.
bool rowsStartsWithMetaTag(const std::string& text) {
    auto lower = [](const std::string& s, size_t n) {
        std::string out = s.substr(0, n);
        for (auto& c : out)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    return lower(text, 6) == "<meta " || lower(text, 7) == "\n<meta ";
}

} // namespace

// ---- Title ----

std::shared_ptr<TRItemTitleInfoView>
TROnMapOverlayViewController::appendOrUpdateTitleInfoViewWhileKeepOrder(bool keepOrder) {
    // Reset before any check, so an item without a title row does not leave the guide line of the
    // previous one behind.
    alignTitleGuideLine_ = 0;
    if (!infoViewContainer_ || !isForItem() || !item_ || rowsIsNeatCallout(item_))
        return nullptr;
    bool existed = false;
    auto row =
        infoViewContainer_->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<TRItemTitleInfoView>(
            TROnMapOverlayRowTitle, &existed, !keepOrder);
    if (!row)
        return nullptr;
    applyTitleForItem(row, existed);
    // The left edge of the title text: a padding of 12 and a margin of 8 would give 20. Read only
    // after the row has been filled.
    alignTitleGuideLine_ = row->titlePaddingLeft() + row->margin().left;
    return row;
}

// Chooses the layout by the kind of item, and the order of the tests matters: a followed item gets
// the following header whatever its type. The row must not be null, since it is dereferenced at
// once.
void TROnMapOverlayViewController::applyTitleForItem(
    const std::shared_ptr<TRItemTitleInfoView>& titleRow, bool existed) {
    auto& row = *titleRow;
    const auto& largeFont = TRUIResourceManager::currentScheme().largeTextFont();
    // A followed item and an album photo use the simple mode. The first shows a fixed header above
    // the item's title, while the second puts its title in the header and has no title line.
    if (isFollowedItem()) {
        row.setSimpleModeWithHeaderTextTitleDetectHeightChange(
            rowsLocalized("FollowItem_Title_Header"), item_->titleForList(), existed);
    } else if (std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(item_)) {
        row.setSimpleModeWithHeaderTextTitleDetectHeightChange(item_->titleForList(), std::nullopt,
                                                               existed);
    } else if (std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item_) ||
               std::dynamic_pointer_cast<TRMapControlPoint>(item_)) {
        // Direction steps and control points get no subtitle, and their icon is fetched right here
        // instead of in the background.
        row.setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
            std::nullopt, largeFont, item_->titleForList(), std::nullopt, item_->iconImageForList(),
            existed);
    } else if (isCurrentPositionItem()) {
        row.setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
            std::nullopt, largeFont, item_->titleForList(), item_->subtitleForList(),
            item_->iconImageForList(), existed);
    } else {
        // The text is shown at once with no icon. loadLateTitleIcon() then adds one if the item
        // has it, so fetching the image does not hold up the row.
        row.setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
            std::nullopt, largeFont, item_->titleForList(), item_->subtitleForList(), nullptr,
            existed);
        loadLateTitleIcon(titleRow);
    }
}

// Fetches the icon on a global queue and returns to the main queue to set it. The controller and
// the row are held weakly, so a pending load does not keep a closed overlay alive, while the item
// is held strongly because the background block uses it. The controller must already be owned by a
// shared_ptr for shared_from_this() to work.
void TROnMapOverlayViewController::loadLateTitleIcon(
    const std::shared_ptr<TRItemTitleInfoView>& row) {
    std::weak_ptr<TROnMapOverlayViewController> weak = shared_from_this();
    std::weak_ptr<TRItemTitleInfoView> weakRow = row;
    auto item = item_;
    // The ID is taken now, to be compared with the item shown when the icon arrives.
    const uint64_t itemID = item->itemID();
    platform::DispatchQueue::global()->async([weak, weakRow, item, itemID] {
        auto icon = item->iconImageForList();
        if (!icon)
            return;
        platform::DispatchQueue::main()->async([weak, weakRow, icon, itemID] {
            auto self = weak.lock();
            auto titleRow = weakRow.lock();
            // The overlay may have moved on to another item meanwhile.
            if (!self || !titleRow || !self->isForItem() || !self->item_ ||
                self->item_->itemID() != itemID)
                return;
            titleRow->setIconImageDetectHeightChange(icon, true);
        });
    });
}

// ---- Photo ----

std::shared_ptr<TRPhotoInfoView>
TROnMapOverlayViewController::appendOrUpdatePhotoInfoViewWhileKeepOrder(bool keepOrder) {
    // Only an annotation in photo mode gets this row, and neat callouts are left out. The cast
    // gives null for a null item, so there is no separate test for one.
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item_);
    if (!infoViewContainer_ || !isForItem() || !point || !point->isPhotoModeEnable() ||
        point->isNeatCallout())
        return nullptr;
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRPhotoInfoView>(
        TROnMapOverlayRowPhoto, !keepOrder);
    if (row)
        loadPhoto(row);
    return row;
}

// Empties the row, then loads a thumbnail and its metadata and shows both in one step. The tag
// ties the results to this load: a result is dropped when the row no longer accepts its tag, as it
// should after a newer load has begun on the same row.
void TROnMapOverlayViewController::loadPhoto(const std::shared_ptr<TRPhotoInfoView>& row) {
    // Clears the previous picture first, so a reused row does not show another item's photo while
    // loading, or when nothing can be loaded.
    row->setImageWithExifMetadataDetectHeightChange(nullptr, platform::Dictionary{}, false);
    const uint32_t tag = row->startAsynchronizeLoading();
    std::weak_ptr<TRPhotoInfoView> weakRow = row;
    // The loads may finish on another thread, so the row is touched only on the main queue. An
    // image without metadata, or metadata without an image, is still shown; with neither, the row
    // stays empty.
    auto apply = [weakRow, tag](const std::shared_ptr<KSImage>& image,
                                const std::optional<platform::Dictionary>& metadata) {
        platform::DispatchQueue::main()->async([weakRow, tag, image, metadata] {
            auto photoRow = weakRow.lock();
            if (!photoRow || !photoRow->checkAsynchronizeLoading(tag) || (!image && !metadata))
                return;
            photoRow->setImageWithExifMetadataDetectHeightChange(
                image, metadata.value_or(platform::Dictionary{}), true);
        });
    };
    auto loadMedia = [apply](const std::shared_ptr<KSMediaItem>& media) {
        if (!media)
            return;
        // The two loads are chained, not parallel: the metadata request starts in the thumbnail's
        // callback, which carries the image along. Errors are not examined, so a failed thumbnail
        // still lets the metadata load go ahead, and apply() judges by what arrived.
        KSMediaItemLoadThumbnailAsync(
            media, true,
            [media, apply](const std::shared_ptr<KSImage>& image, const KSError&) {
                KSMediaItemLoadMetadataAsync(
                    media, true,
                    [image, apply](const std::optional<platform::Dictionary>& metadata,
                                   const KSError&) { apply(image, metadata); });
            },
            200);
    };
    // An album photo brings its own asset, so it needs no database lookup and no detour through
    // the background queue.
    if (auto album = std::dynamic_pointer_cast<TRMapAssetPhotoAnnotation>(item_)) {
        loadMedia(KSMediaItem::mediaWithAsset(album->mediaAsset()));
        return;
    }
    // Copied to a local because the block runs later, when item_ may already be another item. The
    // block captures this copy and not the controller.
    auto item = item_;
    platform::DispatchQueue::global()->async([item, loadMedia] {
        std::shared_ptr<KSMediaItem> media;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { media = dao.mediaOfItemID(item->itemID()); });
        // For a user placemark, the media's coordinate is replaced by the placemark's real
        // coordinate before loading begins. The static cast is sound because the dynamic cast in
        // the condition has just succeeded.
        if (media && std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
            auto real = std::static_pointer_cast<TRUserPlacemark>(item)->realCoordinate();
            media->setCoordinate(KSMediaCoordinate{real.latitude, real.longitude});
        }
        loadMedia(media);
    });
}

// ---- Separator, track, notes, coordinate, belongs-to, footer ----

std::shared_ptr<TRSeperatorInfoView>
TROnMapOverlayViewController::appendOrUpdateSeperatorWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_)
        return nullptr;
    // 0 means that no separator is wanted, so the row IDs used here must be non-zero. The
    // screenshot page always asks for one, the current position only while the recorder runs.
    int64_t rowID = 0;
    if (isForScreenShot())
        rowID = TROnMapOverlayRowScreenShotSeparator;
    else if (isForItem() && isCurrentPositionItem() && rowsRecorderRuns())
        rowID = TROnMapOverlayRowSeparator;
    if (rowID == 0)
        return nullptr;
    return infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRSeperatorInfoView>(
        rowID, !keepOrder);
}

// Shown in two cases: the item is the path being recorded, or it is the current position while the
// recorder runs.
std::shared_ptr<TRTrackInfoView>
TROnMapOverlayViewController::appendOrUpdateTrackInfoViewWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return nullptr;
    auto recorder = TRGPSTrackManager::sharedManager();
    auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item_);
    const bool position = isCurrentPositionItem();
    const bool recorded = recorder && mapItem && recorder->isCurrentTrackingPath(mapItem);
    if (!recorded && !(position && rowsRecorderRuns()))
        return nullptr;
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRTrackInfoView>(
        TROnMapOverlayRowTrack, !keepOrder);
    if (!row)
        return nullptr;
    // Reaching this point means one of the two conditions above held, and both require a recorder,
    // so it is used without another check.
    if (position) {
        auto track = recorder->trackPath();
        row->titleLabel()->setText(track ? track->titleForList()
                                         : rowsLocalized("GPSTrack_Current_Path_Name"));
    } else {
        // Set explicitly, since a found row may still carry the track name written for the current
        // position.
        row->titleLabel()->setText("");
    }
    row->refreshUIAndTimer();
    return row;
}

// Builds the note from the stored text and the notes of the feature class, reads the meta tags at
// its start, and finally puts a script in front. The row is added even when there is no text at
// all. The steps must keep this order, because each one works on the text as the previous one left
// it.
std::shared_ptr<TRNotesInfoView>
TROnMapOverlayViewController::appendOrUpdateNoteInfoViewWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return nullptr;
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRNotesInfoView>(
        TROnMapOverlayRowNotes, !keepOrder);
    if (!row)
        return nullptr;
    std::optional<std::string> text;
    const uint64_t itemID = item_->itemID();
    // An ID of 0 has no stored note to look up, but the item can still receive notes from its
    // class below.
    if (itemID != 0)
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { text = dao.noteOfItemID(itemID); });
    if (const uint64_t classID = TRAssociatedClassIDOfItem(item_.get()); classID != 0) {
        auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(classID);
        // Class notes are appended directly, with no separator: a note "A" and class notes "B"
        // give "AB". Without a stored note they become the whole text.
        if (featureClass && featureClass->notes() && !featureClass->notes()->empty())
            text = text.value_or("") + *featureClass->notes();
    }
    row->setMinHeight(rowsIsNeatCallout(item_) ? 48 : 0);
    // Taken before the script is added, so a script alone does not count as a note. Notes that
    // come only from the feature class do count, and so does a stored note that is empty.
    containsValidNotesInDB_ = text.has_value();
    // Runs for every refresh, even without a text, and before the tags are parsed, so that values
    // from the previous note are not mixed with the new ones.
    resetDataForHTMLNoteChanged();
    if (text && willStartParseMetaTagInHTMLNote() && rowsStartsWithMetaTag(*text)) {
        RowsMetaScanner scanner(*text);
        if (scanner.skipTo('<') && scanner.take("<") && scanner.take("meta ")) {
            // Each pass takes one tag of the form name="k" value="v" up to its closing mark, then
            // moves to the next '<'. The attributes must come in this order. The first tag of
            // another shape ends the scan, as does any other element, but pairs already reported
            // stay reported. Pairs with an empty name or value are skipped without ending it.
            while (true) {
                if (!scanner.take("name") || !scanner.take("="))
                    break;
                auto name = scanner.quoted();
                if (!name || !scanner.take("value") || !scanner.take("="))
                    break;
                auto value = scanner.quoted();
                if (!value || !scanner.take(">"))
                    break;
                if (!name->empty() && !value->empty())
                    parseMetaTagInHTMLNoteForNameValue(*name, *value);
                if (!scanner.skipTo('<') || !scanner.take("<") || !scanner.take("meta "))
                    break;
            }
        }
    }
    std::optional<std::string> baseURL;
    // The script is derived from the text after the class notes were added. It is put in front
    // only now because a leading script element would make rowsStartsWithMetaTag() fail. The base
    // URL is filled by the same call and goes to the row whether or not a script came back.
    if (auto script = TRFeatureNoteScriptOfItem(item_, text, true, &baseURL);
        script && !script->empty())
        text = "<script>" + *script + "</script>\n" + text.value_or("");
    row->setNotesBaseURLDetectHeightChange(text, baseURL, false);
    return row;
}

std::shared_ptr<TRCoordinateInfoView>
TROnMapOverlayViewController::appendOrUpdateCoordinateInfoViewWhileKeepOrder(bool keepOrder) {
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item_);
    if (!infoViewContainer_ || !isForItem() || !point)
        return nullptr;
    const bool controlPoint = std::dynamic_pointer_cast<TRMapControlPoint>(point) != nullptr;
    // A control point shows its coordinate at any time, other annotations only while the map is
    // being edited. Neat callouts and photo mode suppress the row for both.
    if ((!controlPoint && !mapIsInEditingMode()) || point->isNeatCallout() ||
        point->isPhotoModeEnable())
        return nullptr;
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRCoordinateInfoView>(
        TROnMapOverlayRowCoordinate, !keepOrder);
    if (row)
        row->setCoordinateAndAssistType(point->recordCoordinate(),
                                        TRSettingsDAO::sharedDAO().assistCoordinateType());
    return row;
}

// Finds the item's parent from the cheapest source to the most costly one, then its feature class,
// and decides whether the class may be changed here. The row is added even when neither a parent
// nor a class is found.
std::shared_ptr<TRBelongsToInfoView>
TROnMapOverlayViewController::appendOrUpdateBelongsInfoViewWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return nullptr;
    bool existed = false;
    auto row =
        infoViewContainer_->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<TRBelongsToInfoView>(
            TROnMapOverlayRowBelongsTo, &existed, !keepOrder);
    if (!row)
        return nullptr;
    std::shared_ptr<TRItem> parent;
    // A control point counts its target as parent only when the target has a non-zero ID. Its
    // superitem is not consulted, because the second branch is for other map items.
    if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item_)) {
        if (auto target = point->targetItem(); target && target->itemID() != 0)
            parent = target;
    } else if (auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item_)) {
        parent = mapItem->superitem();
    }
    auto member = std::dynamic_pointer_cast<TRGISLayerSupportItem>(item_);
    // Each database lookup runs only while no parent is known, so a parent found in memory wins
    // over the layer, and the layer wins over the stored parent.
    if (!parent && member && member->GISLayerID() != 0) {
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            parent = dao.itemOfIDWithDetail(member->GISLayerID(), true, nullptr);
        });
    }
    if (!parent && item_->isInDB())
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { parent = dao.parentOfItemID(item_->itemID()); });
    std::shared_ptr<TRUserFeatureClass> featureClass;
    auto classified = std::dynamic_pointer_cast<TRClassifiedItem>(item_);
    if (classified && classified->associatedClassID() != 0)
        featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(
            classified->associatedClassID());
    // The class can be selected only if every condition here and below holds: the item is
    // editable, stored and able to carry a class, an annotation is also a user placemark, and the
    // item type is known and not subordinate. The later lines can only turn the flag off.
    bool enableSelect = item_->isEditable() && item_->isInDB() && classified;
    if (auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item_))
        enableSelect = enableSelect && point->annotationType() == TRAnnotationTypeUserPlacemark;
    const TRItemType type = TRItemTypeOfClass(item_->itemClass());
    enableSelect = enableSelect && type != 0 && !TRItemTypeIsSubordinate(type);
    row->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
        parent, featureClass, mapIsInEditingMode(), enableSelect, existed);
    return row;
}

std::shared_ptr<TRDummyInfoView>
TROnMapOverlayViewController::appendOrUpdateDummyFooterWhileKeepOrder(bool keepOrder) {
    if (!infoViewContainer_)
        return nullptr;
    // As with the separator, 0 stands for no row. Items and downloads use different IDs for the
    // same kind of footer, and the item takes precedence.
    int64_t rowID = 0;
    if (isForItem() && item_)
        rowID = TROnMapOverlayRowFooter;
    else if (isForDownloading())
        rowID = TROnMapOverlayRowDownloadFooter;
    if (rowID == 0)
        return nullptr;
    return infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(rowID,
                                                                                      !keepOrder);
}

// The caller supplies the text, and an absent one is handed on as it is, so the row exists either
// way.
std::shared_ptr<TRItemDescriptionInfoView>
TROnMapOverlayViewController::appendOrUpdateDescriptionInfoViewWithTextWhileKeepOrder(
    const std::optional<std::string>& text, bool keepOrder) {
    if (!infoViewContainer_ || !isForItem() || !item_)
        return nullptr;
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRItemDescriptionInfoView>(
        TROnMapOverlayRowDescription, !keepOrder);
    if (row)
        row->setDescriptionTextDetectHeightChange(text, true);
    return row;
}

// ---- Direction steps and following ----

void TROnMapOverlayViewController::appendOrUpdateInfoViewsForDirectionStepWhileKeepOrder(
    bool keepOrder) {
    // A null item or one of another type ends the method here. Otherwise the instruction is
    // requested first and the usual title, property, parent and footer rows after it.
    auto step = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item_);
    if (!infoViewContainer_ || !isForItem() || !step)
        return;
    bool existed = false;
    auto row = infoViewContainer_->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<
        TRDirectionRouteInstructionInfoView>(TROnMapOverlayRowInstruction, &existed, !keepOrder);
    if (row) {
        // The font size is set once, when the row is created, and before its first text goes in.
        if (!existed)
            row->setCustomStyleFontSize(14);
        row->setNotesBaseURLDetectHeightChange(step->instructionForTurningWithHTMLTags(true),
                                               std::nullopt, true);
    }
    appendOrUpdateTitleInfoViewWhileKeepOrder(keepOrder);
    appendOrUpdatePropertyInfoViewWhileKeepOrder(keepOrder);
    appendOrUpdateBelongsInfoViewWhileKeepOrder(keepOrder);
    appendOrUpdateDummyFooterWhileKeepOrder(keepOrder);
}

// Shows how far along a line the user is: a distance row, a progress row and a footer. A negative
// remaining distance means there is none to show, which leaves only the footer.
void TROnMapOverlayViewController::appendOrUpdatePolylineFollowingInfoViewWhileKeepOrder(
    bool keepOrder) {
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(item_);
    if (!infoViewContainer_ || !isForItem() || !line)
        return;
    const double left = line->distanceLeftInLine();
    if (left >= 0) {
        auto row = infoViewContainer_
                       ->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteDistanceInfoView>(
                           TROnMapOverlayRowFollowingDistance, !keepOrder);
        // Being off the line takes priority over the distance left: the row then shows the offset,
        // flagged as now once it is 1 metre or less.
        if (row && line->hasSignificateOffset()) {
            const double offset = line->offsetInMeters();
            row->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(offset, offset <= 1, true,
                                                                         std::nullopt, true);
        } else if (row) {
            row->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(
                left, false, false, rowsLocalized("Distance_Subfix_Then_Arrive"), true);
        }
    }
    const double total = line->totalDistanceInLine();
    // The total must be positive for progress to make sense. With a total of 1000 and 250 left,
    // 750 is passed as done. The -1 stands for no next step, as in the route version below.
    if (total > 0 && left >= 0) {
        auto row = infoViewContainer_
                       ->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteProgressInfoView>(
                           TROnMapOverlayRowFollowingProgress, !keepOrder);
        if (row)
            row->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
                total, total - left, -1, line->durationLeftInLine(), true);
    }
    infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(
        TROnMapOverlayRowFollowingFooter, !keepOrder);
}

// The counterpart for routes with steps. It uses the same row IDs as the polyline version for
// distance, progress and footer, and the same instruction row ID as a single direction step.
void TROnMapOverlayViewController::appendOrUpdateDirectionRouteFollowingInfoViewWhileKeepOrder(
    bool keepOrder) {
    auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item_);
    if (!infoViewContainer_ || !isForItem() || !route)
        return;
    const auto& state = route->routeFollowingInfo();
    auto current = route->currentRunningStep();
    auto next = route->nextFollowingStep();
    if (state.distanceToNextStep >= 0) {
        auto row = infoViewContainer_
                       ->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteDistanceInfoView>(
                           TROnMapOverlayRowFollowingDistance, !keepOrder);
        // A simple route never shows its offset here, even when the state reports one, and falls
        // through to the distance to the next step.
        if (row && !route->isSimpleRoute() && state.hasSignificateOffset)
            row->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(
                state.offsetDistance, false, true, std::nullopt, true);
        else if (row)
            row->setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(
                state.distanceToNextStep, state.distanceToNextStep <= 60, false, std::nullopt,
                true);
    }
    if (current || next) {
        // The coming step is preferred, so the instruction announces the next turn. The current
        // step is used only when nothing follows it, and the condition above ensures that step is
        // not null.
        auto step = next ? next : current;
        auto instruction =
            infoViewContainer_
                ->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteInstructionInfoView>(
                    TROnMapOverlayRowInstruction, !keepOrder);
        if (instruction)
            instruction->setNotesBaseURLDetectHeightChange(
                step->instructionForTurningWithHTMLTags(true), std::nullopt, true);
        auto progress =
            infoViewContainer_
                ->addOrFindInfoViewOfIDWithClassReorder<TRDirectionRouteProgressInfoView>(
                    TROnMapOverlayRowFollowingProgress, !keepOrder);
        // The done distance comes from the following state here and is not computed from the
        // total. The next step's position is the distance finished on reaching it, or -1 when the
        // route has no further step.
        if (progress)
            progress
                ->setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
                    route->totalDistanceInLine(), state.doneDistance,
                    next ? double(next->distanceFinishedInMeters()) : -1, state.leftDuration, true);
    }
    // Requested last and without conditions, so the footer is present even when the state yields
    // no distance and no step.
    infoViewContainer_->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(
        TROnMapOverlayRowFollowingFooter, !keepOrder);
}
