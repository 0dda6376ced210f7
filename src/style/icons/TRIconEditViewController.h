#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/media/KSMediaItem.h"
#include "model/item/TRUserImage.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRIconEditViewController;
class TRDocumentItem;
class TRIconPreviewCellView;

// What the icon library hears of the editor.
class TRIconEditViewControllerDelegate {
public:
    virtual ~TRIconEditViewControllerDelegate() = default;
    virtual void iconEditViewControllerDidEditIcon(TRIconEditViewController& controller,
                                                   const std::shared_ptr<TRUserImage>& icon) = 0;
    virtual void iconEditViewControllerDidDeleteIconOfID(TRIconEditViewController& controller,
                                                         uint64_t imageID) = 0;
    virtual void iconEditViewControllerDidDismiss(TRIconEditViewController& controller) = 0;
};

// Edits one icon of the library: its hot spot for every icon, and for a
// custom icon also its picture (album, file, a new link or downloading
// again) and its deletion. Works on its own clone of the record; every
// stored change reaches the delegate. A store write that fails shows
// "Common_Error_TT" / "Common_Error_MSG" and leaves screen and record as
// they were. Main thread only.
class TRIconEditViewController : public TRBasicTableViewController {
public:
    static constexpr int64_t kOperationsToolViewID = 81;
    static constexpr int64_t kDeleteToolViewID = 20;
    static constexpr int64_t kSaveToolViewID = 26;
    // The URL keyboard of the link input.
    static constexpr int64_t kURLKeyboardType = 3;

    static std::shared_ptr<TRIconEditViewController>
    controllerWithIcon(const std::shared_ptr<TRUserImage>& icon);
    explicit TRIconEditViewController(const std::shared_ptr<TRUserImage>& icon);
    ~TRIconEditViewController() override;

    const std::shared_ptr<TRUserImage>& icon() const { return icon_; }
    const std::shared_ptr<TRIconPreviewCellView>& previewCellView() const { return previewView_; }
    std::shared_ptr<TRIconEditViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRIconEditViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    bool isCustomIcon() const;

    // --- The operations, as the tool bar and menu start them.
    void save();
    void askDelete();
    void showOperationsMenu();
    // Album and file through the pickers bound at start-up
    // (TRIconPickerSeams); unbound, nothing opens.
    void pickFromAlbum();
    void pickFromFile();
    void mediaPickerDidPickedMedias(const std::vector<std::shared_ptr<KSMediaItem>>& medias);
    void mediaPickerDidCancel();
    void documentPickerDidPickDocument(const std::shared_ptr<TRDocumentItem>& document);
    void editURL();
    void askDownload();
    void startDownload();
    // The link input's answer: true closes it, false with a message keeps it.
    bool urlEntered(const std::string& text, std::optional<std::string>* message);
    // Replaces the picture from a file (the link becomes "files/<name>" when
    // asked); the hot spot goes back to the centre.
    bool updateImageWithFileAtPathUpdateHref(const std::string& path, bool updateHref);

    // --- Screen.
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                    int64_t section) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::string className() const override { return "TRIconEditViewController"; }

private:
    void showStoreError(platform::ViewController* over);
    void iconDidChange();

    std::shared_ptr<TRUserImage> icon_;
    std::shared_ptr<TRIconPreviewCellView> previewView_;
    std::shared_ptr<platform::TableViewCell> previewCell_;
    std::weak_ptr<TRIconEditViewControllerDelegate> delegate_;
};
