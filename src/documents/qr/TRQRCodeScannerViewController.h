/*
 * Declares a screen that is the delegate of both its sources: the live scanner view and the album
 * picker report back through the overrides below, and text from either leaves through one
 * completion. Outside code can read the views, the stored result and the crop side, but only the
 * completion has a setter.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "documents/qr/TRQRCodeScannerHostView.h"
#include "foundation/qr/KSQRCodeScannerView.h"
#include "media/picking/TRMediaItemPickerViewController.h"
#include "ui/Label.h"
#include "uikit/screen/TRBasicViewController.h"

// A full-screen screen that reads one QR code, live from the camera inside
// a square box or from an album photo, and hands the text to its caller's
// completion, which decides whether it is accepted: the screen closes only
// then. Main thread only; made with std::make_shared.
class TRQRCodeScannerViewController : public TRBasicViewController,
                                      public KSQRCodeScannerViewDelegate,
                                      public TRMediaItemPickerViewControllerDelegate {
public:
    // The text read (nil: the photo held no code) and whether it came from
    // the album; answers whether it is accepted.
    using Completion = std::function<bool(const std::optional<std::string>& text, bool fromAlbum)>;

    static constexpr double kPhoneCropSide = 200;
    static constexpr double kTabletCropSide = 400;
    static constexpr int32_t kAlbumPickerMode = 3;
    static constexpr int32_t kAlbumPickerFilter = 1;

    static std::shared_ptr<TRQRCodeScannerViewController>
    viewControllerWithDescriptionCompletion(const std::string& guide, Completion completion);
    static std::shared_ptr<TRQRCodeScannerViewController>
    viewControllerWithCompletion(Completion completion);

    // Public because std::make_shared constructs the object from outside the class and could not
    // reach a private constructor.
    TRQRCodeScannerViewController(std::string guide, Completion completion);
    ~TRQRCodeScannerViewController() override;

    // Refers to the member itself, so copy the block before running code that may call
    // setCompletionBlock.
    const Completion& completionBlock() const { return completionBlock_; }
    // The screen keeps the block, with what it captures, until the block is replaced or the screen
    // destroyed. A block that captures a shared_ptr to this screen therefore forms a cycle that
    // keeps both alive.
    void setCompletionBlock(Completion block) { completionBlock_ = std::move(block); }
    const std::optional<std::string>& result() const { return result_; }
    double cropSideLength() const { return cropSideLength_; }
    const std::shared_ptr<TRQRCodeScannerHostView>& scannerHostView() const { return hostView_; }
    const std::shared_ptr<platform::Label>& guideLabel() const { return guideLabel_; }

    // --- Scanner view.
    void scannerViewDidFetchResultContinueScan(KSQRCodeScannerView& view,
                                               const std::optional<std::string>& result,
                                               bool* continueScan) override;
    void scannerViewConfigFailedWithReason(KSQRCodeScannerView& view, int32_t reason) override;
    std::optional<KSGEdgeInsets> contentInsetForScannerView(KSQRCodeScannerView& view) override;

    // --- Album.
    void mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController& picker,
                                           const std::optional<TRMediaItemList>& medias,
                                           const std::shared_ptr<KSMediaItemGroup>& group) override;
    bool mediaPickerDidCancel(TRMediaItemPickerViewController& picker) override;
    std::optional<std::string> titleForKeyOperationButton() const override;
    void onClickKeyOperation() override;

    // --- Screen.
    bool needFullScreen() const override { return true; }
    bool enableAdjustsScrollViewInsets() const override { return false; }
    void loadContentView() override;
    void loadHeaderView() override;
    void loadFooterView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSizeWithTransitionCoordinator(
        platform::Size size, platform::TransitionCoordinator& coordinator) override;
    bool layoutSubviews() override;
    // A literal not tied to the type, so a rename must change it too, and a subclass inherits this
    // name unless it overrides the method.
    std::string className() const override { return "TRQRCodeScannerViewController"; }

private:
    void closeScreen();
    // nullopt means a photo without a code, which is distinct from a code holding an empty text.
    void handleAlbumText(const std::optional<std::string>& text);

    std::string guide_;
    std::shared_ptr<TRQRCodeScannerHostView> hostView_;
    std::shared_ptr<platform::Label> guideLabel_;
    std::optional<std::string> result_;
    // Begins at the phone side, so cropSideLength() answers 200 until another value, such as the
    // 400 of kTabletCropSide, is assigned.
    double cropSideLength_ = kPhoneCropSide;
    // Can be empty, and calling an empty std::function throws std::bad_function_call, so test it
    // first.
    Completion completionBlock_;
    bool albumInPopover_ = false;
};
