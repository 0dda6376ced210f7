#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "detail/cells/TRCustomPropertyRelationCell.h"

// A file property: the name on the left, the file's list icon and title on
// a button at the right, where the value text would be. The file is found
// and its metadata read off the main thread; a result for content the cell
// no longer shows is dropped.
class TRFilePropertyRelationCell : public TRCustomPropertyRelationCell {
public:
    // The store's document of a file id, as the cell looks it up (on the
    // high-priority global queue).
    using DocumentLoader = std::function<std::shared_ptr<TRDocumentItem>(uint64_t fileID)>;

    TRFilePropertyRelationCell(
        const std::string& reuseIdentifier,
        const std::shared_ptr<TRCustomPropertyRelationCellDelegate>& delegate);

    const std::shared_ptr<platform::Button>& valueButton() const { return valueButton_; }
    const std::shared_ptr<TRDocumentItem>& documentItem() const { return documentItem_; }
    void setDocumentItem(const std::shared_ptr<TRDocumentItem>& document) {
        documentItem_ = document;
    }

    // Starts a new content generation and loads the file when needed.
    void setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::shared_ptr<TRDocumentItem>& documentItem, bool enableEditValue,
        bool showValueAsEllipsis);
    void refresh();
    void setHighlightedAnimated(bool highlighted, bool animated) override;
    void prepareForReuse() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRFilePropertyRelationCell"; }

    static std::shared_ptr<TRDocumentItem> loadDocumentOfFileID(uint64_t fileID);
    // Tests hold a lookup back; empty restores loadDocumentOfFileID.
    static void setDocumentLoaderForTesting(DocumentLoader loader);

private:
    void readMetadataOfDocument(const std::shared_ptr<TRDocumentItem>& document,
                                uint64_t generation);

    std::shared_ptr<platform::Button> valueButton_;
    std::shared_ptr<TRDocumentItem> documentItem_;
    // The content generation, read by the loading thread.
    std::shared_ptr<std::atomic<uint64_t>> generation_;
};
