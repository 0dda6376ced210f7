/*
 * Shows a file property as an icon and title on a button that takes the place of the value label.
 * The setter shows what it was given at once, then looks the document up by file ID if none was
 * passed, and finally has its metadata read, each on a background queue with a return to the main
 * thread. Each step carries the generation number taken when the content was set, and stops once
 * the shared atomic holds another. The cell's own fields and views are touched only on the main
 * thread.
 */
#include "detail/cells/TRFilePropertyRelationCell.h"

#include <algorithm>
#include <mutex>

#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/Label.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Used both for the title's shift and for the extra width in layoutSubviews; the two must agree or
// the title is cut.
constexpr double kFileCellTitleInset = 4;

std::mutex& fileCellLoaderLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

// Guarded by fileCellLoaderLock. Empty until a test sets it, in which case loadDocumentOfFileID is
// used.
TRFilePropertyRelationCell::DocumentLoader& fileCellLoader() {
    static auto* loader = new TRFilePropertyRelationCell::DocumentLoader();
    return *loader;
}

} // namespace

TRFilePropertyRelationCell::TRFilePropertyRelationCell(
    const std::string& reuseIdentifier,
    const std::shared_ptr<TRCustomPropertyRelationCellDelegate>& delegate)
    : TRCustomPropertyRelationCell(reuseIdentifier, delegate),
      generation_(std::make_shared<std::atomic<uint64_t>>(0)) {
    // The detail label keeps its place: the button is laid out against it.
    detailTextLabel()->setText(" ");
    valueButton_ = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    valueButton_->titleLabel()->setFont(detailTextLabel()->font());
    valueButton_->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
    valueButton_->setContentEdgeInsets(platform::EdgeInsets{2, 4, 2, 0});
    // The title sits 4 points after the icon; the layout gives the button
    // those 4 points, so the title keeps its full width.
    valueButton_->setTitleEdgeInsets(
        platform::EdgeInsets{0, kFileCellTitleInset, 0, -kFileCellTitleInset});
    valueButton_->setTitleColorForState(detailTextLabel()->textColor(),
                                        platform::ControlStateNormal);
    // The button only displays: without interaction of its own, a tap on it goes to the row.
    valueButton_->setUserInteractionEnabled(false);
    contentView()->addSubview(valueButton_);
    generation_->store(syncFlag());
}

// The block writes to a local by reference, so this relies on queryWithBlock running it before
// returning. The result stays null if no document is found.
std::shared_ptr<TRDocumentItem> TRFilePropertyRelationCell::loadDocumentOfFileID(uint64_t fileID) {
    std::shared_ptr<TRDocumentItem> document;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { document = dao.documentItemOfFileID(fileID); });
    return document;
}

void TRFilePropertyRelationCell::setDocumentLoaderForTesting(DocumentLoader loader) {
    std::lock_guard<std::mutex> guard(fileCellLoaderLock());
    fileCellLoader() = std::move(loader);
}

// A document with a URL goes straight to the metadata read. One without a URL is shown as it is,
// with no loading. Only when no document is passed is the relation's file ID looked up, and an ID
// of 0 leaves the button empty.
void TRFilePropertyRelationCell::
    setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::shared_ptr<TRDocumentItem>& documentItem, bool enableEditValue,
        bool showValueAsEllipsis) {
    setPropertyRelationEnableEditValueShowValueAsEllipsis(relation, enableEditValue,
                                                          showValueAsEllipsis);
    detailTextLabel()->setText(" ");
    documentItem_ = documentItem;
    // Shows the passed document right away; a null one clears the icon and title left by the
    // previous row.
    refresh();
    const uint64_t generation = syncFlag();
    // Stored before any work is queued, since the workers compare against it as soon as they
    // start.
    generation_->store(generation);
    if (documentItem && documentItem->url()) {
        readMetadataOfDocument(documentItem, generation);
        return;
    }
    const uint64_t fileID = relation ? relation->fileIDValue() : 0;
    if (documentItem || fileID == 0)
        return;
    DocumentLoader loader;
    {
        // The lock covers only the copy, so a lookup held back by a test does not block other
        // cells.
        std::lock_guard<std::mutex> guard(fileCellLoaderLock());
        loader = fileCellLoader();
    }
    if (!loader)
        loader = &TRFilePropertyRelationCell::loadDocumentOfFileID;
    std::shared_ptr<std::atomic<uint64_t>> current = generation_;
    std::weak_ptr<platform::View> weakCell = sharedView();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([loader, fileID, current, generation, weakCell] {
            if (current->load() != generation)
                return;
            std::shared_ptr<TRDocumentItem> document = loader(fileID);
            // An unknown file leaves the button empty. The second comparison spares the main queue
            // a block whose result would be dropped.
            if (!document || current->load() != generation)
                return;
            platform::DispatchQueue::main()->async([document, current, generation, weakCell] {
                auto cell = std::static_pointer_cast<TRFilePropertyRelationCell>(weakCell.lock());
                // Checked again because the row may have been given other content while this block
                // waited.
                if (!cell || current->load() != generation)
                    return;
                cell->documentItem_ = document;
                cell->refresh();
                // Passes on the original generation, not the current syncFlag, so the whole chain
                // ends together when the content changes.
                cell->readMetadataOfDocument(document, generation);
            });
        });
}

// Hands no result to the main thread: the second block just refreshes, which reads icon and title
// from documentItem_ again. Capturing the document keeps it alive even if the cell lets go of it.
void TRFilePropertyRelationCell::readMetadataOfDocument(
    const std::shared_ptr<TRDocumentItem>& document, uint64_t generation) {
    std::shared_ptr<std::atomic<uint64_t>> current = generation_;
    std::weak_ptr<platform::View> weakCell = sharedView();
    platform::DispatchQueue::global(platform::QueuePriority::High)
        ->async([document, current, generation, weakCell] {
            if (current->load() != generation)
                return;
            KSError error;
            document->getMetadatasFromFile(&error);
            platform::DispatchQueue::main()->async([current, generation, weakCell] {
                auto cell = std::static_pointer_cast<TRFilePropertyRelationCell>(weakCell.lock());
                if (!cell || current->load() != generation)
                    return;
                cell->refresh();
            });
        });
}

void TRFilePropertyRelationCell::refresh() {
    valueButton_->setImageForState(documentItem_ ? documentItem_->iconForList() : nullptr,
                                   platform::ControlStateNormal);
    valueButton_->setTitleForState(documentItem_ ? documentItem_->title().value_or("")
                                                 : std::string(),
                                   platform::ControlStateNormal);
    TRCustomPropertyRelationCell::refresh();
}

// The button does not follow the detail label's colours by itself, so they are copied at each
// change of highlight.
void TRFilePropertyRelationCell::setHighlightedAnimated(bool highlighted, bool animated) {
    TRCustomPropertyRelationCell::setHighlightedAnimated(highlighted, animated);
    platform::Color color = detailTextLabel()->textColor();
    if (highlighted && detailTextLabel()->highlightedTextColor())
        color = *detailTextLabel()->highlightedTextColor();
    valueButton_->setTitleColorForState(color, platform::ControlStateNormal);
}

// Stops pending loads only if the base reset changed syncFlag. documentItem_ stays in place until
// the next setter call.
void TRFilePropertyRelationCell::prepareForReuse() {
    TRCustomPropertyRelationCell::prepareForReuse();
    generation_->store(syncFlag());
}

void TRFilePropertyRelationCell::layoutSubviews() {
    TRCustomPropertyRelationCell::layoutSubviews();
    // The button's title sits kFileCellTitleInset after the icon: the width
    // it is given includes that inset.
    const platform::Size value = valueButton_->sizeThatFits(platform::Size{1e7, 1e7});
    // The base pass has already laid the row out around the blank detail label; this second pass
    // places name and mark again, now against the button. A button that fits in 100 asks for 104.
    layoutNameMarkAndValue(*valueButton_,
                           platform::Size{value.width + kFileCellTitleInset, value.height});
}
