/*
 * Lays out and fills the rows that show one custom property: a base row of name, mark and value, a
 * photo row that loads its picture in the background, and a script row that can swap in an
 * evaluated value. Setting content raises syncFlag, and the photo row copies that number into a
 * shared atomic, which a load compares before it starts and again on the main thread before its
 * result is shown. The derived setters run the base setter first and then replace what it wrote
 * into the detail label. Layout works the same way: the superclass places the labels, and each
 * level then moves frames that are already set.
 */
#include "detail/cells/TRCustomPropertyRelationCell.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/text/KSURLExtension.h"
#include "model/item/TRUserImage.h"
#include "platform/Dispatch.h"
#include "platform/Screen.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Points kept free between the value and the name with its mark.
constexpr double kCprcGap = 12;

// Allocated once and never freed, so the lock stays usable while other statics are destroyed at
// exit.
std::mutex& cprcLoaderLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

// Read or write this only under cprcLoaderLock. It starts empty, and empty means that loadPhoto is
// used.
TRPhotoPropertyRelationCell::PhotoLoader& cprcLoader() {
    static auto* loader = new TRPhotoPropertyRelationCell::PhotoLoader();
    return *loader;
}

double cprcCenterY(const platform::Rect& r) {
    return r.y + r.height / 2;
}

} // namespace

// --- Relation cell ------------------------------------------------------------

TRCustomPropertyRelationCell::TRCustomPropertyRelationCell(
    const std::string& reuseIdentifier,
    const std::shared_ptr<TRCustomPropertyRelationCellDelegate>& delegate)
    : TRSimpleCell(platform::TableViewCellStyle::Value1, 1, reuseIdentifier),
      relationDelegate_(delegate) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The title label keeps its place; the name shows on the button.
    textLabel()->setText(" ");
    nameButton_ = scheme.defaultButtonWithTitleIcon(std::nullopt, std::nullopt);
    nameButton_->titleLabel()->setFont(textLabel()->font());
    nameButton_->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateTail);
    nameButton_->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
    nameButton_->setContentEdgeInsets(platform::EdgeInsets{2, 0, 2, 0});
    nameButton_->setTitleColorForState(scheme.commonActionColor(), platform::ControlStateNormal);
    // The handler captures a bare this. The cell is also the target key, which is what lets the
    // destructor remove the handler again.
    nameButton_->addTargetActionForControlEvents(
        this, [this](platform::Control&, const platform::Event*) { handleDidClickName(); },
        platform::ControlEventTouchUpInside);
    contentView()->addSubview(nameButton_);
    mark_ = std::make_shared<platform::ImageView>();
    mark_->setImage(KSImageNamed("icon_featureclass_mark"));
    mark_->setHidden(true);
    contentView()->addSubview(mark_);
}

// The name button may be held elsewhere: it must not call back into a freed
// cell.
TRCustomPropertyRelationCell::~TRCustomPropertyRelationCell() {
    nameButton_->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

// An empty text stays empty even with the flag set, so a property without a value does not look
// like one whose value is hidden.
std::string TRCustomPropertyRelationCell::displayedText(const std::string& text) const {
    return showValueAsEllipsis_ && !text.empty() ? std::string("...") : text;
}

// A null relation, or one without a property, gives an empty name and a hidden mark; a null
// relation also gives an empty value. Each part is set on every call, because a reused cell still
// carries the previous row's state.
void TRCustomPropertyRelationCell::setPropertyRelationEnableEditValueShowValueAsEllipsis(
    const std::shared_ptr<TRPropertyRelationItem>& relation, bool enableEditValue,
    bool showValueAsEllipsis) {
    // The new number makes loads begun for the earlier content stale. Derived setters read
    // syncFlag only after this call has raised it.
    setSyncFlag(syncFlag() + 1);
    relation_ = relation;
    enableEditValue_ = enableEditValue;
    showValueAsEllipsis_ = showValueAsEllipsis;
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const TRPropertyItem* property = relation ? relation->property().get() : nullptr;
    nameButton_->setTitleForState(property ? property->name() : std::string(),
                                  platform::ControlStateNormal);
    mark_->setHidden(!property || property->featureClassID() == 0);

    // Shown to the person: numbers in the user's region.
    std::string text = relation ? relation->formattedPropertyValue().value_or("") : "";
    // The value has one line here, so a script "a\nb" is shown as "a b".
    if (property && property->valueType() == TRPropertyValueTypeScript)
        std::replace(text.begin(), text.end(), '\n', ' ');
    detailTextLabel()->setText(displayedText(text));
    if (enableEditValue) {
        detailTextLabel()->setTextColor(scheme.cellValueTitleColor());
        setEditingAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_edit"));
    } else {
        detailTextLabel()->setTextColor(scheme.cellDisabledTitleColor());
        setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    }
    refresh();
}

// Only asks for a layout pass; the frames change when layoutSubviews next runs.
void TRCustomPropertyRelationCell::refresh() {
    setNeedsLayout();
}

// The delegate is held weakly, so a tap after it has gone does nothing.
void TRCustomPropertyRelationCell::handleDidClickName() {
    if (auto delegate = relationDelegate_.lock())
        delegate->customPropertyRelationCellDidTapName(*this);
}

// The name is a button with its own title colour, so the highlight has to be passed on by hand.
// Without a highlighted colour on the title label the button keeps the action colour.
void TRCustomPropertyRelationCell::setHighlightedAnimated(bool highlighted, bool animated) {
    TRSimpleCell::setHighlightedAnimated(highlighted, animated);
    platform::Color color = TRUIResourceManager::currentScheme().commonActionColor();
    if (highlighted && textLabel()->highlightedTextColor())
        color = *textLabel()->highlightedTextColor();
    nameButton_->setTitleColorForState(color, platform::ControlStateNormal);
}

void TRCustomPropertyRelationCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    // The huge bounds make sizeThatFits return the natural, uncut size of the text.
    layoutNameMarkAndValue(*detailTextLabel(),
                           detailTextLabel()->sizeThatFits(platform::Size{1e7, 1e7}));
}

// The value is sized first and the name gets the rest. With a content width of 300, x 15, right
// 285, a name 200 wide and a mark of 10, the free room is 285 - 215 - 10 - 12 = 48; a third of the
// row is 100, so a long value gets 100 and the name is cut to 285 - 100 - 12 - 10 - 15 = 148.
void TRCustomPropertyRelationCell::layoutNameMarkAndValue(platform::View& value,
                                                          const platform::Size& valueSize) {
    platform::Rect content = contentView()->bounds();
    platform::Rect title = textLabel()->frame();
    // Copied before any frame is set: value may be the detail label itself, and its old right edge
    // and centre are still needed below.
    platform::Rect detail = detailTextLabel()->frame();
    double x = title.x;
    double right = detail.x + detail.width;
    // A hidden mark takes no width, which leaves its room to the name and the value.
    double markWidth = mark_->isHidden() ? 0 : mark_->image() ? mark_->image()->width() : 0;
    platform::Size button = nameButton_->sizeThatFits(platform::Size{1e7, 1e7});

    double valueWidth =
        std::min(valueSize.width,
                 std::max(content.width / 3, right - (x + button.width) - markWidth - kCprcGap));
    valueWidth = std::max(0.0, valueWidth);
    value.setFrame(platform::Rect{right - valueWidth, cprcCenterY(detail) - valueSize.height / 2,
                                  valueWidth, valueSize.height});

    double buttonWidth =
        std::max(0.0, std::min(button.width, right - valueWidth - kCprcGap - markWidth - x));
    nameButton_->setFrame(
        platform::Rect{x, cprcCenterY(title) - button.height / 2, buttonWidth, button.height});
    // The mark starts where the button ends after any shortening, so it stays next to the visible
    // name.
    if (auto image = mark_->image())
        mark_->setFrame(platform::Rect{x + buttonWidth, cprcCenterY(content) - image->height() / 2,
                                       image->width(), image->height()});
}

// --- Photo cell -----------------------------------------------------------------

TRPhotoPropertyRelationCell::TRPhotoPropertyRelationCell(
    const std::string& reuseIdentifier, double noPhotoCellDefaultHeight,
    const std::shared_ptr<TRCustomPropertyRelationCellDelegate>& delegate)
    : TRCustomPropertyRelationCell(reuseIdentifier, delegate),
      noPhotoCellDefaultHeight_(noPhotoCellDefaultHeight),
      generation_(std::make_shared<std::atomic<uint64_t>>(0)) {
    photoView_ = std::make_shared<platform::ImageView>();
    photoView_->setContentMode(platform::ViewContentMode::ScaleAspectFill);
    // Aspect fill scales the photo past the frame on one axis; without clipping it would draw over
    // its surroundings.
    photoView_->setClipsToBounds(true);
    contentView()->addSubview(photoView_);
    generation_->store(syncFlag());
}

// A file takes precedence: if it gives no image, the image ID is not tried. With neither a file
// nor an ID the result is null.
std::shared_ptr<KSImage>
TRPhotoPropertyRelationCell::loadPhoto(const TRPropertyPhotoSource& source) {
    if (source.fileURL) {
        std::error_code error;
        // The error_code overload reports a missing or unreadable file without throwing, and such
        // a file is asked only for its embedded thumbnail. A file of exactly 5242880 bytes still
        // counts as small enough for a full decode.
        auto size = std::filesystem::file_size(KSURL::path(*source.fileURL), error);
        // Decoding a large photo in full only for a list row costs too much
        // memory and time: such files show their embedded thumbnail or none.
        int64_t mode = !error && size <= kFullDecodeMaxFileSize ? KSMediaThumbnailModeEmbeddedOrFull
                                                                : KSMediaThumbnailModeEmbeddedOnly;
        return KSMediaThumbnailOfImageURL(*source.fileURL, kThumbnailPoints, mode, nullptr);
    }
    if (source.imageID == 0)
        return nullptr;
    auto image = TRUserImage::imageWithIDForUsageUseCache(source.imageID,
                                                          TRUserImageUsageMediaProperty, true);
    return image ? image->image() : nullptr;
}

// Affects later loads only; a load already queued holds its own copy of the loader.
void TRPhotoPropertyRelationCell::setPhotoLoaderForTesting(PhotoLoader loader) {
    std::lock_guard<std::mutex> guard(cprcLoaderLock());
    cprcLoader() = std::move(loader);
}

void TRPhotoPropertyRelationCell::
    setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::shared_ptr<TRDocumentItem>& documentItem, bool enableEditValue,
        bool showValueAsEllipsis) {
    setPropertyRelationEnableEditValueShowValueAsEllipsis(relation, enableEditValue,
                                                          showValueAsEllipsis);
    // The base setter has just written the value as text here. A blank replaces it, since the
    // photo stands for the value.
    detailTextLabel()->setText(" ");
    // Cleared at once, so a reused row does not show the previous photo while the new one loads.
    photoView_->setImage(nullptr);
    uint64_t generation = syncFlag();
    // Must come before the dispatch below: a worker that still saw the old number would drop its
    // own load.
    generation_->store(generation);

    // A document without a URL counts as no document, and the relation's image ID is used instead.
    // If both are absent the ID stays 0, for which loadPhoto returns null.
    TRPropertyPhotoSource source;
    if (documentItem && documentItem->url())
        source.fileURL = documentItem->url();
    else if (relation)
        source.imageID = relation->imageIDValue();
    // Copied under the lock but called outside it, so a slow load does not block other cells.
    PhotoLoader loader;
    {
        std::lock_guard<std::mutex> guard(cprcLoaderLock());
        loader = cprcLoader();
    }
    if (!loader)
        loader = &TRPhotoPropertyRelationCell::loadPhoto;
    std::shared_ptr<std::atomic<uint64_t>> current = generation_;
    // Held weakly, so a pending load does not keep a discarded cell alive.
    std::weak_ptr<platform::View> weakCell = sharedView();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([source, loader, current, generation, weakCell] {
            // Content replaced while the block waited in the queue costs no file access or
            // decoding.
            if (current->load() != generation)
                return;
            std::shared_ptr<KSImage> photo = loader(source);
            platform::DispatchQueue::main()->async([photo, current, generation, weakCell] {
                auto cell = std::static_pointer_cast<TRPhotoPropertyRelationCell>(weakCell.lock());
                // The content may also have changed during the load. If the load began with 5 and
                // the cell has since stored 6, this photo is dropped.
                if (!cell || current->load() != generation)
                    return;
                cell->photoView_->setImage(photo);
                cell->refresh();
            });
        });
}

void TRPhotoPropertyRelationCell::prepareForReuse() {
    TRCustomPropertyRelationCell::prepareForReuse();
    // Read after the base reset, so a change made there to syncFlag also cancels a load under way.
    generation_->store(syncFlag());
}

void TRPhotoPropertyRelationCell::layoutSubviews() {
    TRCustomPropertyRelationCell::layoutSubviews();
    platform::Rect content = contentView()->bounds();
    platform::Rect button = nameButton()->frame();
    // Centres the name in the height of a row without a photo. With a default height of 44 and a
    // button of 24, n is 10 and the button spans 10 to 34; the photo starts at 34 + 5 = 39 and, in
    // a row 200 high, ends at 190.
    double n = (noPhotoCellDefaultHeight_ - button.height) / 2;
    // Taken before button.y is overwritten; the mark moves by the same distance to stay level with
    // the name.
    double shift = n - button.y;
    button.y = n;
    nameButton()->setFrame(button);
    if (!featureClassMark()->isHidden()) {
        platform::Rect mark = featureClassMark()->frame();
        mark.y += shift;
        featureClassMark()->setFrame(mark);
    }
    platform::Rect title = textLabel()->frame();
    platform::Rect detail = detailTextLabel()->frame();
    double top = button.y + button.height + n / 2;
    double bottom = content.height - n;
    // The base layout resizes the detail label but keeps its right edge, so the photo spans the
    // full text width. A row too low for a photo gives height 0, not a negative one.
    photoView_->setFrame(platform::Rect{title.x, top,
                                        std::max(0.0, detail.x + detail.width - title.x),
                                        std::max(0.0, bottom - top)});
}

// --- Script cell ----------------------------------------------------------------

void TRScriptPropertyRelationCell::
    setPropertyRelationWithScriptValueEnableEditValueShowValueAsEllipsis(
        const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::optional<std::string>& scriptValue, bool enableEditValue,
        bool showValueAsEllipsis) {
    setPropertyRelationEnableEditValueShowValueAsEllipsis(relation, enableEditValue,
                                                          showValueAsEllipsis);
    // An empty result still replaces the script text; only an absent one leaves it. Line breaks in
    // the evaluated value are kept, unlike those in the script text.
    if (scriptValue)
        detailTextLabel()->setText(displayedText(*scriptValue));
    refresh();
}
