#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "markup/canvas/MUContainerView.h"
#include "markup/defaults/TRMarkupDefaultStyles.h"
#include "markup/defaults/TRMarkupItemType.h"
#include "markup/editors/MUEditor.h"
#include "markup/handdraw/MUHandDrawOverlayView.h"
#include "platform/Value.h"
#include "ui/Button.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/shadow/KSShadowPanel.h"

class KSMediaItem;
class MUAnnotation;
class TRMarkUpViewController;
class TRSettingsDAO;

// The markup editor screen's modes: an animation between two modes runs,
// the normal editing mode, free-hand drawing.
enum TRMarkUpUIState : int32_t {
    TRMarkUpUIStateTransition = 0,
    TRMarkUpUIStateNormal = 1,
    TRMarkUpUIStateHandDrawing = 2,
};

// The owner of the edited image's markup: it hands the stored drawing in
// and takes the new one after a save.
class TRMarkUpViewControllerDelegate {
public:
    virtual ~TRMarkUpViewControllerDelegate() = default;
    // The stored markup data of the image, or nil; asked once on loading.
    virtual std::optional<platform::Bytes>
    existingEncodedMarkupDataForVC(TRMarkUpViewController& controller) = 0;
    // After a successful save: the image path and the whole drawing's
    // encoding, nil when the drawing is empty (the image is unmarked again).
    virtual void markupVCDidSavedMarkupOnImageAtPathWithEncodedData(
        TRMarkUpViewController& controller, const std::string& path,
        const std::optional<platform::Bytes>& data) = 0;
    // Declared for owners that restore the image themselves; never sent.
    virtual void markupVCDidRestore(TRMarkUpViewController& controller) = 0;
};

// The full-screen screen on which the user draws markup over one image
// file. Saving burns the markup into the file and keeps the unmarked image
// beside it as "<file>.origin"; the annotations go to the delegate as markup
// data, so the next session starts from the unmarked image with every
// annotation editable. Main thread only; made with std::make_shared.
class TRMarkUpViewController : public TRBasicViewController,
                               public MUContainerViewDelegate,
                               public MUHandDrawViewDelegate,
                               public KSShadowPanelDelegate {
public:
    // The tool buttons, in the order of the screen's fields.
    enum Button : size_t {
        ButtonBack,
        ButtonSave,
        ButtonRecover,
        ButtonAdd,
        ButtonMove,
        ButtonCopy,
        ButtonQuitMove,
        ButtonDeletePoint,
        ButtonBringToFront,
        ButtonSendToBack,
        ButtonDeleteItem,
        ButtonLineColor,
        ButtonFillColor,
        ButtonLineWidth,
        ButtonAlpha,
        ButtonText,
        ButtonTextSize,
        ButtonCount,
    };
    // The group a button's tag names.
    enum ButtonGroup : int64_t { ButtonGroupScreen = 0, ButtonGroupStyle = 1, ButtonGroupItem = 2 };

    // The settings are not owned; the shared settings when none are given.
    explicit TRMarkUpViewController(std::string imageSaveFilePath,
                                    TRSettingsDAO* settings = nullptr);
    static std::shared_ptr<TRMarkUpViewController>
    initWithImageSaveFilePath(const std::string& path);
    ~TRMarkUpViewController() override;

    // ---- Whole drawings and kinds of annotation.
    // Version 1, the count as an LB integer, then each annotation record as
    // LB data; nil for no annotations.
    static std::optional<platform::Bytes>
    encodedDataOfAnnotations(const std::vector<std::shared_ptr<MUAnnotation>>* annotations);
    // The annotations of markup data; nil for nil or empty data and for data
    // refused as a whole (version 0, a count below 1). Records that do not
    // decode are skipped; a record that cannot be read ends the list.
    static std::optional<std::vector<std::shared_ptr<MUAnnotation>>>
    annotationsFromEncodedData(const std::optional<platform::Bytes>& data);
    static TRMarkupItemType markupItemTypeForAnnotation(const MUAnnotation* annotation);
    // The localised title of a kind (nil outside 1-10) and its menu icon.
    static std::optional<std::string> titleForMarkupItemType(TRMarkupItemType type);
    static std::string menuIconNameForMarkupItemType(TRMarkupItemType type);
    // A new annotation of a kind 1-7 in the visible part of the canvas with
    // a copy of its default style; nil for other kinds.
    std::shared_ptr<MUAnnotation> annotationForMarkupItemType(TRMarkupItemType type);

    // ---- State.
    const std::string& saveFilePath() const { return saveFilePath_; }
    // saveFilePath with the extension "origin": the unmarked image.
    std::string originFilePath() const;
    std::shared_ptr<TRMarkUpViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRMarkUpViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    bool hasUnsavedChange() const { return hasUnsavedChange_; }
    void setHasUnsavedChange(bool changed);
    int32_t uiState() const { return uiState_; }
    const std::shared_ptr<MUContainerView>& containerView() const { return containerView_; }
    const std::shared_ptr<MUHandDrawOverlayView>& handDrawView() const { return handDrawView_; }
    std::shared_ptr<MUEditor> currentEditor() const { return currentEditor_.lock(); }
    const std::shared_ptr<platform::Button>& button(Button which) const { return buttons_[which]; }
    const TRMarkupDefaultStyles& defaultStyles() const { return defaultStyles_; }

    // ---- Buttons.
    void adjustButtonsAndLayout(bool layout);
    void refreshButtonsAnimated(bool animated);
    void layoutButtons();
    // The content view's area left free for menus, in the asking view.
    platform::Rect viewportForButtonMenuInView(const platform::View* view) const;

    // ---- Actions (the buttons' and the menus').
    void onClickBackOperation() override;
    void saveAction();
    void clearAllAction();
    void showShapeMenu();
    void addAnnotationOfType(TRMarkupItemType type);
    void duplicateSelectedAnnotation();
    void setMoveMode(bool on);
    void deleteSelectedAnnotation();
    void deleteSelectedPoint();
    void sendSelectedToBack();
    void bringSelectedToFront();
    void showLineColorEditor();
    void showFillColorEditor();
    void showAlphaEditor();
    void showLineWidthEditor();
    void showTextSizeEditor();
    void showTextEditor();
    void showFillImageSourceSheet();
    void handleDidPickFillImage(std::shared_ptr<KSImage> image);
    void handleDidPickAlbumItems(const std::vector<std::shared_ptr<KSMediaItem>>& items);
    void handleDidPickDocument(const std::optional<std::string>& path);
    void startHandDrawing();

    // ---- The canvas, the overlay and the menu.
    void markupViewDidSelectAnnotation(MUContainerView* view, MUAnnotation* annotation) override;
    void markupViewDidDeselectAnnotation(MUContainerView* view) override;
    void markupViewDidAddAnnotation(MUContainerView* view, MUAnnotation* annotation) override;
    void markupViewDidRemoveAnnotation(MUContainerView* view, MUAnnotation* annotation) override;
    void markupViewDidEditAnnotation(MUContainerView* view, MUAnnotation* annotation) override;
    void markupViewDidTapSelectedAnnotation(MUContainerView* view,
                                            MUAnnotation* annotation) override;
    void markupViewDidLongPressOnAnnotation(MUContainerView* view,
                                            MUAnnotation* annotation) override;
    void markupViewDidChangeSelectedPoint(MUContainerView* view) override;
    void handDrawViewDidFinishDrawingShape(MUHandDrawView* view,
                                           std::shared_ptr<MUAnnotation> annotation) override;

    // ---- Screen.
    bool needFullScreen() const override { return true; }
    bool willLoadHeaderViewWhenInit() const override { return false; }
    bool willLoadFooterViewWhenInit() const override { return false; }
    bool enableAdjustsScrollViewInsets() const override { return false; }
    void loadContentView() override;
    void viewDidLoad() override;
    bool layoutSubviews() override;
    std::string className() const override { return "TRMarkUpViewController"; }

private:
    void createButtons();
    void loadExistingMarkup();
    void showOldMarkupAlert();
    void leaveScreen();
    std::shared_ptr<platform::Button> buttonForAction(Button which);
    void runButtonAction(Button which);
    bool isStyleButtonShownForType(Button which, TRMarkupItemType type) const;
    // A style edit of the selected annotation: defaults follow, redraws.
    void didEditSelectedStyle(bool copyToDefaults);
    void showBarEditor(const std::shared_ptr<class MUBarEditor>& editor, Button target);
    void endHandDrawing();
    void runSaveSequence();
    bool restoreOriginFile();
    bool backupOriginFile();

    std::string saveFilePath_;
    bool hasUnsavedChange_ = false;
    int32_t uiState_ = TRMarkUpUIStateNormal;
    std::weak_ptr<TRMarkUpViewControllerDelegate> delegate_;
    std::array<std::shared_ptr<platform::Button>, ButtonCount> buttons_;
    std::shared_ptr<MUContainerView> containerView_;
    std::shared_ptr<MUHandDrawOverlayView> handDrawView_;
    std::weak_ptr<MUEditor> currentEditor_;
    TRMarkupDefaultStyles defaultStyles_;
};
