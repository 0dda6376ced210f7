#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "model/document/TRDocumentItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "uikit/cells/TRSimpleCell.h"

class TRCustomPropertyRelationCell;

class TRCustomPropertyRelationCellDelegate {
public:
    virtual ~TRCustomPropertyRelationCellDelegate() = default;
    virtual void customPropertyRelationCellDidTapName(TRCustomPropertyRelationCell& cell) = 0;
};

// A row of the item detail screen showing one custom property: the name
// on a tappable button (the title label keeps a blank so the layout keeps
// its place), a mark for feature-class properties and the value, with an
// edit accessory when the value may be edited.
class TRCustomPropertyRelationCell : public TRSimpleCell {
public:
    TRCustomPropertyRelationCell(
        const std::string& reuseIdentifier,
        const std::shared_ptr<TRCustomPropertyRelationCellDelegate>& delegate);
    ~TRCustomPropertyRelationCell() override;

    // Not retained.
    std::shared_ptr<TRCustomPropertyRelationCellDelegate> relationDelegate() const {
        return relationDelegate_.lock();
    }
    const std::shared_ptr<platform::Button>& nameButton() const { return nameButton_; }
    const std::shared_ptr<platform::ImageView>& featureClassMark() const { return mark_; }
    bool enableEditValue() const { return enableEditValue_; }
    bool showValueAsEllipsis() const { return showValueAsEllipsis_; }

    // Starts a new content generation (syncFlag).
    void setPropertyRelationEnableEditValueShowValueAsEllipsis(
        const std::shared_ptr<TRPropertyRelationItem>& relation, bool enableEditValue,
        bool showValueAsEllipsis);
    void refresh();
    void handleDidClickName();
    void setHighlightedAnimated(bool highlighted, bool animated) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRCustomPropertyRelationCell"; }

protected:
    const std::shared_ptr<TRPropertyRelationItem>& relation() const { return relation_; }
    // The value as shown: "..." for a non-empty text with the ellipsis flag.
    std::string displayedText(const std::string& text) const;
    // Places the name button at the title's left, the mark right after it
    // and value at the right end of the detail row, sized from valueSize;
    // the value keeps at least a third of the row.
    void layoutNameMarkAndValue(platform::View& value, const platform::Size& valueSize);

private:
    std::shared_ptr<platform::Button> nameButton_;
    std::shared_ptr<platform::ImageView> mark_;
    std::shared_ptr<TRPropertyRelationItem> relation_;
    std::weak_ptr<TRCustomPropertyRelationCellDelegate> relationDelegate_;
    bool enableEditValue_ = false;
    bool showValueAsEllipsis_ = false;
};

// Where a photo comes from: a document file, else a stored user image.
struct TRPropertyPhotoSource {
    std::optional<std::string> fileURL;
    uint64_t imageID = 0;
};

// A photo property: the name row above the photo, which loads off the main
// thread and shows only while the cell still holds the same content.
class TRPhotoPropertyRelationCell : public TRCustomPropertyRelationCell {
public:
    using PhotoLoader = std::function<std::shared_ptr<KSImage>(const TRPropertyPhotoSource&)>;
    // Files larger than this give only their embedded thumbnail.
    static constexpr uint64_t kFullDecodeMaxFileSize = 5242880;
    static constexpr double kThumbnailPoints = 320;

    TRPhotoPropertyRelationCell(
        const std::string& reuseIdentifier, double noPhotoCellDefaultHeight,
        const std::shared_ptr<TRCustomPropertyRelationCellDelegate>& delegate);

    double noPhotoCellDefaultHeight() const { return noPhotoCellDefaultHeight_; }
    const std::shared_ptr<platform::ImageView>& photoView() const { return photoView_; }

    void setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::shared_ptr<TRDocumentItem>& documentItem, bool enableEditValue,
        bool showValueAsEllipsis);
    void prepareForReuse() override;
    void layoutSubviews() override;
    std::string className() const override { return "TRPhotoPropertyRelationCell"; }

    // The photo as the cell loads it (on the high-priority global queue).
    static std::shared_ptr<KSImage> loadPhoto(const TRPropertyPhotoSource& source);
    // Tests hold a load back or count loads; empty restores loadPhoto.
    static void setPhotoLoaderForTesting(PhotoLoader loader);

private:
    double noPhotoCellDefaultHeight_ = 44;
    std::shared_ptr<platform::ImageView> photoView_;
    // The content generation, read by the loading thread: it never touches
    // the cell itself.
    std::shared_ptr<std::atomic<uint64_t>> generation_;
};

// A script property: shows the evaluated value when one is given, else the
// script text on one line.
class TRScriptPropertyRelationCell : public TRCustomPropertyRelationCell {
public:
    using TRCustomPropertyRelationCell::TRCustomPropertyRelationCell;

    void setPropertyRelationWithScriptValueEnableEditValueShowValueAsEllipsis(
        const std::shared_ptr<TRPropertyRelationItem>& relation,
        const std::optional<std::string>& scriptValue, bool enableEditValue,
        bool showValueAsEllipsis);
    std::string className() const override { return "TRScriptPropertyRelationCell"; }
};
