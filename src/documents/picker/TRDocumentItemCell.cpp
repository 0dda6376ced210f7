/*
 * Fills a list row from a document and keeps it right while rows are reused. setItem() raises the
 * sync flag, sets icon and title, and for file URLs lets fillFileDetail() choose one detail text
 * and the accessory. Missing metadata is read on a worker, which comes back to setItem() on the
 * main queue if the row has not changed since. The text setters and layoutSubviews() share
 * detailEmpty_, which tells a truly empty detail from the single space that stands in for it
 * beside a file size.
 */
#include "documents/picker/TRDocumentItemCell.h"

#include <algorithm>
#include <mutex>

#include "documents/picker/TRCloudMetadataQuery.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/ImageView.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kDocCellSizeGap = 5;
constexpr double kDocCellTrailingGap = 10;
// Date and time in the system's medium styles.
constexpr int8_t kDocCellDateFormat = 2;

std::mutex& docCellDownloaderLock() {
    static std::mutex lock;
    return lock;
}

TRDocumentItemCell::CloudDownloader& docCellDownloader() {
    static TRDocumentItemCell::CloudDownloader downloader;
    return downloader;
}

std::string docCellLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

bool docCellIsFileURL(const std::optional<std::string>& url) {
    return url && url->rfind("file://", 0) == 0;
}

double docCellTextWidth(const platform::Label* label) {
    if (!label || label->text().empty())
        return 0;
    // Measured in practically unlimited room, so this is the full width of the text before any
    // truncation.
    return label->sizeThatFits(platform::Size{1e9, 1e9}).width;
}

} // namespace

void TRDocumentItemCell::setCloudDownloader(CloudDownloader downloader) {
    std::lock_guard<std::mutex> hold(docCellDownloaderLock());
    docCellDownloader() = std::move(downloader);
}

TRDocumentItemCell::TRDocumentItemCell(platform::TableViewCellStyle style,
                                       std::string reuseIdentifier)
    : TRSimpleCell(style, std::move(reuseIdentifier)) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    textLabel()->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
    fileSizeLabel_ = std::make_shared<platform::Label>();
    // Not every cell style has a detail label, so each use of it in this class is guarded; without
    // one the size label takes its font from the scheme.
    if (auto* detail = detailTextLabel()) {
        detail->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
        fileSizeLabel_->setFont(detail->font());
    } else {
        fileSizeLabel_->setFont(scheme.cellDescriptionFont());
    }
    fileSizeLabel_->setNumberOfLines(0);
    fileSizeLabel_->setBackgroundColor(platform::Color::clearColor());
    fileSizeLabel_->setClipsToBounds(true);
    contentView()->addSubview(fileSizeLabel_);
}

void TRDocumentItemCell::setItem(const std::shared_ptr<TRDocumentItem>& item) {
    // Makes any metadata read still under way stale, even when the same item is set again.
    setSyncFlag(syncFlag() + 1);
    item_ = item;
    if (!item) {
        imageView()->setImage(nullptr);
        textLabel()->setText("");
        setDetailText(std::nullopt);
        setFileSizeNumber(std::nullopt);
        return;
    }
    imageView()->setImage(item->iconForList());
    textLabel()->setText(item->title().value_or(""));
    if (item->type() == TRDocumentItemTypeFolder) {
        // Cleared before the detail text, so setDetailText() does not see the size of the row's
        // former item and put in a space for it.
        setFileSizeNumber(std::nullopt);
        setDetailText(item->subtitle());
        setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    } else if (!docCellIsFileURL(item->url())) {
        setFileSizeNumber(std::nullopt);
        setDetailText(item->subtitle());
        setAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    } else {
        fillFileDetail(*item);
        // Once the read succeeds the item has metadata, so the second setItem() does not start
        // another read.
        if (enabled_ && !item->fileMetadatas())
            readMetadataInBackground(item);
    }
    setNeedsLayout();
}

void TRDocumentItemCell::fillFileDetail(const TRDocumentItem& item) {
    setFileSizeNumber(item.fileSize());
    // Progress takes the place of any other detail; an item marked both ways shows its download.
    if (item.isFromiCloud() && item.isDownloading()) {
        setDownloadingProgress(item.downloadingProgress());
    } else if (item.isFromiCloud() && item.isUploading()) {
        setUploadingProgress(item.uploadingProgress());
    } else {
        std::optional<std::string> detail;
        const std::optional<platform::Dictionary> metadata = item.fileMetadatas();
        if (metadata) {
            // The first text found wins: the reason the file is invalid, its description (not for
            // cloud items), the picture size, the subtitle, and last the modification date.
            auto invalid = KSDictionary::invalidDescription(*metadata);
            if (invalid && !invalid->empty())
                detail = invalid;
            if (!detail && !item.isFromiCloud()) {
                auto it = metadata->find(TRDocumentItemMetadataDescriptionKey);
                if (it != metadata->end() && it->second.isString() &&
                    !it->second.stringValue().empty())
                    detail = it->second.stringValue();
            }
            if (!detail && item.type() == TRDocumentItemTypeImage &&
                metadata->count(TRDocumentItemMetadataImageSizeKey)) {
                const KSGSize size = KSDictionary::imageSize(*metadata);
                // A picture of 1024 by 768 gives "1024 x 768"; 0 by 0 counts as unknown and falls
                // through to the subtitle.
                if (size.width != 0 || size.height != 0)
                    detail = KSFormat("%.0f x %.0f", size.width, size.height);
            }
        }
        if (!detail)
            detail = item.subtitle();
        if (!detail)
            detail = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
                item.modificationDate(), std::nullopt, kDocCellDateFormat);
        setDetailText(detail);
    }
    // The same condition is tested again in handleTapButtonAccessoryView(), so keep the two in
    // step or the button will show and do nothing.
    if (item.isFromiCloud() && !item.isDownloaded() && !item.isDownloading())
        setAccessoryViewWithButtonOfImage(KSImageNamed("cell_button_download"));
    else
        setAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
}

void TRDocumentItemCell::readMetadataInBackground(const std::shared_ptr<TRDocumentItem>& item) {
    const uint64_t flag = syncFlag();
    // Held weakly so the worker does not prolong the cell's life; the item is held strongly
    // because the worker reads into it.
    std::weak_ptr<TRDocumentItemCell> weak =
        std::static_pointer_cast<TRDocumentItemCell>(sharedResponder());
    platform::DispatchQueue::global(platform::QueuePriority::Default)->async([weak, item, flag] {
        KSError error;
        if (!item->getMetadatasFromFile(&error) || bool(error))
            return;
        auto metadata = item->fileMetadatas();
        // With a failed read or empty metadata the row keeps the text it already has.
        if (!metadata || metadata->empty())
            return;
        platform::DispatchQueue::main()->async([weak, item, flag] {
            auto self = weak.lock();
            // The flag catches a row that was refilled during the read, the item check a row that
            // now shows another document.
            if (!self || self->syncFlag() != flag || self->item_ != item)
                return;
            self->setItem(item);
            // setItem() leaves the colours alone, so this asks item->invalid() again now that the
            // metadata are in.
            self->setEnabled(self->enabled_);
        });
    });
}

void TRDocumentItemCell::setEnabled(bool enabled) {
    // With disableIfInvalid_ set, a request to enable an invalid item is turned down and
    // isEnabled() then returns false.
    if (enabled && disableIfInvalid_ && item_ && item_->invalid())
        enabled = false;
    enabled_ = enabled;
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    textLabel()->setTextColor(enabled ? scheme.cellDefaultTitleColor()
                                      : scheme.cellDisabledTitleColor());
    if (auto* detail = detailTextLabel()) {
        detail->setTextColor(enabled ? scheme.cellSubtitleColor()
                                     : scheme.cellDisabledTitleColor());
        fileSizeLabel_->setTextColor(detail->textColor());
    }
    imageView()->setAlpha(enabled ? 1.0 : 0.2);
}

void TRDocumentItemCell::setDetailText(const std::optional<std::string>& text) {
    detailEmpty_ = !text || text->empty();
    auto* detail = detailTextLabel();
    if (!detail)
        return;
    if (!fileSizeLabel_->text().empty() && detailEmpty_)
        detail->setText(" ");
    else
        detail->setText(text.value_or(""));
}

void TRDocumentItemCell::setFileSizeNumber(std::optional<uint64_t> bytes) {
    if (bytes)
        fileSizeLabel_->setText(
            KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(*bytes, 1, 0)
                .value_or(""));
    else
        fileSizeLabel_->setText("");
    // Mirrors setDetailText(), so the two may be called in either order: no text and then a size
    // gives a space, and clearing the size takes it away.
    if (detailEmpty_ && detailTextLabel())
        detailTextLabel()->setText(bytes ? " " : "");
}

void TRDocumentItemCell::setProgressText(const std::string& key, float progress) {
    std::string text = docCellLocalized(key);
    // Progress is a fraction: 0.42 adds "42%" right after the localized words, while 0 shows the
    // words alone.
    if (progress > 0)
        text += KSFormat("%.0f%%", double(progress) * 100);
    setDetailText("[" + text + "]");
    setNeedsLayout();
}

void TRDocumentItemCell::setDownloadingProgress(float progress) {
    setProgressText("iCloud_Downloading", progress);
}

void TRDocumentItemCell::setUploadingProgress(float progress) {
    setProgressText("iCloud_Uploading", progress);
}

void TRDocumentItemCell::handleTapButtonAccessoryView(platform::Button& button) {
    auto item = item_;
    if (item && item->type() != TRDocumentItemTypeFolder && item->isFromiCloud() &&
        !item->isDownloaded() && !item->isDownloading()) {
        CloudDownloader downloader;
        {
            // Copied out so that the downloader runs without the lock and may itself call
            // setCloudDownloader() without a deadlock.
            std::lock_guard<std::mutex> hold(docCellDownloaderLock());
            downloader = docCellDownloader();
        }
        KSError error;
        bool started = false;
        const std::string url = item->url().value_or("");
        started = downloader
                      ? downloader(url, &error)
                      : TRCloudMetadataQuery::startDownloadingUbiquitousItemAtURL(url, &error);
        // After a failed start the item is marked as not downloading and the button stays, so the
        // user can tap again.
        item->setIsDownloading(started);
        if (started) {
            setAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
            setDownloadingProgress(item->downloadingProgress());
        } else {
            KSLogError("Can not download from iCloud with error: %@", error.description());
        }
    }
    // Runs for every tap, whether or not a download was started.
    TRSimpleCell::handleTapButtonAccessoryView(button);
}

void TRDocumentItemCell::layoutSubviews() {
    // Must come first: the detail frame adjusted below is read after the base class has done its
    // layout.
    TRSimpleCell::layoutSubviews();
    auto* detail = detailTextLabel();
    if (!detail)
        return;
    const double W = contentView()->bounds().width;
    platform::Rect frame = detail->frame();
    const double d = docCellTextWidth(detail);
    const double s = docCellTextWidth(fileSizeLabel_.get());
    // The size keeps its full width and the detail gives way. With W 300, x 50 and s 40 there is
    // room for 300 - 50 - 5 - 40 - 10 = 195: a text of 250 is cut to 195, one of 120 keeps 120 and
    // the size starts at 175. The outer max avoids a negative width in narrow rows.
    frame.width =
        std::max(0.0, std::min(d, W - frame.x - kDocCellSizeGap - s - kDocCellTrailingGap));
    detail->setFrame(frame);
    // Without a detail the size moves to where the detail would begin.
    const double x = detailEmpty_ ? frame.x : frame.x + frame.width + kDocCellSizeGap;
    fileSizeLabel_->setFrame(platform::Rect{x, frame.y, s, frame.height});
    detail->setHidden(detailEmpty_ && !detail->text().empty());
}
