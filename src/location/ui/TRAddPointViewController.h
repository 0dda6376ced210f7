#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/media/KSMediaItem.h"
#include "location/ui/TRAddPointSeams.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "uikit/cells/TRTextFieldCell.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRAddPointViewController;

class TRAddPointViewControllerDelegate {
public:
    virtual ~TRAddPointViewControllerDelegate() = default;
    // YES when the point was saved. The delegate copies the photo's file it
    // keeps: the screen deletes the file it still holds when it goes.
    virtual bool addPointViewControllerDidClickSave(TRAddPointViewController& controller) = 0;
};

// Saves the current position as a new point: the title is edited in place
// on the position marker, and one photo taken with the camera now may go
// with it, written as a JPEG carrying the temporary location manager's
// position, altitude and heading. The delegate stores the point. Made with
// initWithAnnotationTimeDelegate; main thread only.
class TRAddPointViewController : public TRBasicTableViewController,
                                 public TRTextFieldCellDelegate,
                                 public TRImagePickerDelegate {
public:
    static constexpr int64_t kTitleSection = 0;
    static constexpr int64_t kMediaSection = 1;
    static constexpr int64_t kSaveToolViewID = 26;
    static constexpr double kTitleRowHeight = 44;
    static constexpr double kEmptyMediaRowHeight = 88;
    static constexpr double kSelectAllDelay = 0.5;
    static constexpr const char* kCameraTemporaryFolder = "com.kesora.tervio.camera";

    TRAddPointViewController(std::shared_ptr<TRMapCurrentPositionAnnotation> annotation,
                             double time,
                             const std::shared_ptr<TRAddPointViewControllerDelegate>& delegate);
    static std::shared_ptr<TRAddPointViewController>
    initWithAnnotationTimeDelegate(std::shared_ptr<TRMapCurrentPositionAnnotation> annotation,
                                   double time,
                                   const std::shared_ptr<TRAddPointViewControllerDelegate>& d);
    ~TRAddPointViewController() override;

    const std::shared_ptr<TRMapCurrentPositionAnnotation>& annotation() const {
        return annotation_;
    }
    double time() const { return time_; }
    std::shared_ptr<KSMediaItem> media() const;
    const std::shared_ptr<TRAddPointPhotoArea>& imageContentView() const {
        return imageContentView_;
    }
    // The title row's cell once made.
    std::shared_ptr<TRTextFieldCell> titleCell() const { return titleCell_.lock(); }

    // --- Screen.
    void viewDidLoad() override;
    bool needLayoutWithKeyboard() const override { return true; }
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    // Asks the delegate; YES closes the screen, NO shows the error alert.
    void save();

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                      platform::TableViewCellEditingStyle style,
                                                      platform::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;

    // --- The title field.
    void textFieldCellDidChangeText(TRTextFieldCell& cell) override;

    // --- The photo area and the camera.
    void imageViewDidClickAdd();
    void imageViewDidTapImage();
    void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ViewController& picker,
                                                            const platform::Dictionary& info) override;
    void imagePickerControllerDidCancel(platform::ViewController& picker) override;

    std::string className() const override { return "TRAddPointViewController"; }

private:
    struct CameraValues;
    // This screen as one of the roles it hands to its views.
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRAddPointViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    void makeImageContentView();
    void processCameraImage(platform::Bytes encoded, platform::Dictionary metadata,
                            const CameraValues& values);
    void failCameraImage();
    void updateMediaWithFilePathAndCoordinate(const std::string& path,
                                              const TRLocationCoordinate& coordinate);
    void clearMedia();
    static void removeFileOfMedia(const std::shared_ptr<KSMediaItem>& item);
    void reloadMediaRow();
    bool isTitleCell(const TRTextFieldCell& cell) const;

    std::weak_ptr<TRAddPointViewControllerDelegate> delegate_;
    bool onceSetFirstResponder_ = false;
    std::shared_ptr<TRAddPointPhotoArea> imageContentView_;
    std::shared_ptr<TRMapCurrentPositionAnnotation> annotation_;
    double time_ = 0;
    std::weak_ptr<TRTextFieldCell> titleCell_;
};
