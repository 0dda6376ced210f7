#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/document/TRDocumentItem.h"
#include "ui/Label.h"
#include "uikit/cells/TREnablableCell.h"
#include "uikit/cells/TRSimpleCell.h"

// One row of a document list: icon, name, a detail line (the file's
// description, picture size, date or cloud progress) with the file size
// right after it, and a download button for cloud documents not on the
// device. The file's metadata are read on a worker the first time the row
// shows it; the row fills again when they arrive, unless it was reused.
// Main thread only.
class TRDocumentItemCell : public TRSimpleCell, public TREnablableCell {
public:
    // Starts a download of a cloud document; true when it started. Empty:
    // the cloud metadata query's.
    using CloudDownloader = std::function<bool(const std::string& url, KSError* error)>;
    static void setCloudDownloader(CloudDownloader downloader);

    TRDocumentItemCell(platform::TableViewCellStyle style, std::string reuseIdentifier);

    const std::shared_ptr<TRDocumentItem>& item() const { return item_; }
    void setItem(const std::shared_ptr<TRDocumentItem>& item);
    bool isEnabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;
    bool disableIfInvalid() const { return disableIfInvalid_; }
    void setDisableIfInvalid(bool v) { disableIfInvalid_ = v; }
    void setDetailText(const std::optional<std::string>& text);
    void setFileSizeNumber(std::optional<uint64_t> bytes);
    void setDownloadingProgress(float progress);
    void setUploadingProgress(float progress);
    const std::shared_ptr<platform::Label>& fileSizeLabel() const { return fileSizeLabel_; }
    bool detailIsEmpty() const { return detailEmpty_; }

    void handleTapButtonAccessoryView(platform::Button& button) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRDocumentItemCell"; }

private:
    void fillFileDetail(const TRDocumentItem& item);
    void readMetadataInBackground(const std::shared_ptr<TRDocumentItem>& item);
    void setProgressText(const std::string& key, float progress);

    std::shared_ptr<TRDocumentItem> item_;
    bool enabled_ = true;
    std::shared_ptr<platform::Label> fileSizeLabel_;
    bool detailEmpty_ = false;
    bool disableIfInvalid_ = false;
};
