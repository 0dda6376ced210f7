#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/picking/TRMediaItemPickerViewController.h"
#include "ui/DocumentPicker.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/screen/TRBasicViewController.h"

// The one way to add a photo: an action sheet offering the album, the
// camera and a file (and the current photo's preview when there is one),
// which hands one file path to the completion. One controller at a time is
// current, from the sheet until the chosen source reports back; a second
// sheet reuses it with the new screen and block.
class TRMediaPickingController : public TRMediaItemPickerViewControllerDelegate,
                                 public TRImagePickerDelegate,
                                 public std::enable_shared_from_this<TRMediaPickingController> {
public:
    using Completion = std::function<void(const std::string& path)>;

    static constexpr const char* kCameraTemporaryFolder = "com.kesora.tervio.camera";

    static void
    showActionSheetToSelectImageInViewControllerPhotoOnlyAtViewOnCompletionWithPreviewBlock(
        const std::shared_ptr<TRBasicViewController>& screen, bool photoOnly,
        const std::shared_ptr<platform::View>& atView, Completion completion,
        std::function<void()> previewBlock);
    static std::shared_ptr<TRMediaPickingController> currentController();
    static void clearCurrentController();

    std::shared_ptr<TRBasicViewController> showInViewController() const { return screen_.lock(); }
    const Completion& completionBlock() const { return completion_; }
    // The sheet shown last (for tests).
    const std::shared_ptr<KSPopAlertController>& actionSheet() const { return sheet_; }

    // The album.
    void mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController& picker,
                                           const std::optional<TRMediaItemList>& medias,
                                           const std::shared_ptr<KSMediaItemGroup>& group) override;
    bool mediaPickerDidCancel(TRMediaItemPickerViewController& picker) override;
    // The camera.
    void
    imagePickerControllerDidFinishPickingMediaWithInfo(platform::ViewController& picker,
                                                       const platform::Dictionary& info) override;
    void imagePickerControllerDidCancel(platform::ViewController& picker) override;
    // The file.
    void documentPickerDidPickDocument(const std::optional<std::string>& path);

private:
    void showSheet(bool photoOnly, const std::shared_ptr<platform::View>& atView,
                   std::function<void()> previewBlock);
    void openAlbum(bool photoOnly, const std::shared_ptr<platform::View>& atView);
    void openCamera(bool photoOnly);
    void openFile(bool photoOnly, const std::shared_ptr<platform::View>& atView);
    void exportAlbumItem(const std::shared_ptr<KSMediaItem>& item,
                         const std::shared_ptr<TRMediaItemPickerViewController>& picker);
    void dismissAlbumPicker(TRMediaItemPickerViewController& picker);
    std::optional<std::string>
    saveCameraPhoto(const platform::Dictionary& info,
                    const std::shared_ptr<TRBasicViewController>& screen);
    void failAlert(const std::shared_ptr<TRBasicViewController>& screen);

    std::weak_ptr<TRBasicViewController> screen_;
    Completion completion_;
    std::shared_ptr<KSPopAlertController> sheet_;
    // Answers the desktop's file dialog (which does not hold it).
    std::shared_ptr<platform::DocumentPickerDelegate> fileDialogAnswer_;
};
