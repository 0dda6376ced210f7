/*
 * Runs the markup editor's screen: it shows the picture with its annotations, follows changes on
 * the canvas and turns whole drawings into bytes and back. loadContentView builds the canvas over
 * the origin file if there is one, then viewDidLoad loads the default styles, creates the buttons
 * and asks the delegate for the stored markup. From then on the canvas reports to this controller,
 * which keeps the unsaved flag and the buttons in step. The default styles are written to the
 * settings when the controller is destroyed.
 */
#include "markup/editor/TRMarkUpViewController.h"

#include <filesystem>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "markup/annotation/MUAnnotation.h"
#include "markup/annotation/MUShapes.h"
#include "markup/editor/TRMarkUpLocalized.h"
#include "markup/encoding/MUByteView.h"
#include "markup/encoding/MUEncoding.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"

using platform::Rect;

TRMarkUpViewController::TRMarkUpViewController(std::string imageSaveFilePath,
                                               TRSettingsDAO* settings)
    : saveFilePath_(std::move(imageSaveFilePath)), defaultStyles_(settings) {
    setPreferredStatusBarStyle(platform::StatusBarStyle::LightContent);
    uiState_ = TRMarkUpUIStateNormal;
}

std::shared_ptr<TRMarkUpViewController>
TRMarkUpViewController::initWithImageSaveFilePath(const std::string& path) {
    return std::make_shared<TRMarkUpViewController>(path);
}

TRMarkUpViewController::~TRMarkUpViewController() {
    // The canvas is shared and may outlive this controller, so it must stop reporting to it. It is
    // null if the content view was never loaded.
    if (containerView_)
        containerView_->setDelegate(nullptr);
    defaultStyles_.saveDefaultStylesToSettingDAO();
}

// The picture as it was before markup was burnt into the save file. Its presence is used
// throughout as the sign that such a save took place.
std::string TRMarkUpViewController::originFilePath() const {
    return saveFilePath_ + ".origin";
}

TRMarkupItemType
TRMarkUpViewController::markupItemTypeForAnnotation(const MUAnnotation* annotation) {
    return TRMarkupItemTypeForAnnotation(annotation);
}

std::optional<std::string> TRMarkUpViewController::titleForMarkupItemType(TRMarkupItemType type) {
    // Indexed by the kind's number, so the order must match TRMarkupItemType. The three
    // free-drawing kinds, 8 to 10, share one text.
    static const char* const keys[] = {
        nullptr,
        "PhotoMarkup_Shape_Menu_TT_Line",
        "PhotoMarkup_Shape_Menu_TT_Arrow",
        "PhotoMarkup_Shape_Menu_TT_Measure",
        "PhotoMarkup_Shape_Menu_TT_Box",
        "PhotoMarkup_Shape_Menu_TT_Polygon",
        "PhotoMarkup_Shape_Menu_TT_Text",
        "PhotoMarkup_Shape_Menu_TT_Circle",
        "PhotoMarkup_Shape_Menu_TT_FreeDraw",
        "PhotoMarkup_Shape_Menu_TT_FreeDraw",
        "PhotoMarkup_Shape_Menu_TT_FreeDraw",
    };
    // Kind 0 has to be refused as well, because its entry is null and cannot become a string. A
    // new kind needs both a table entry and a higher limit.
    if (type < 1 || type > 10)
        return std::nullopt;
    return TRMarkUpLocalizedString(keys[type]);
}

std::string TRMarkUpViewController::menuIconNameForMarkupItemType(TRMarkupItemType type) {
    static const char* const names[] = {
        "markup_icon_shape_none",    "markup_icon_shape_line",   "markup_icon_shape_arrow",
        "markup_icon_shape_measure", "markup_icon_shape_box",    "markup_icon_shape_polygon",
        "markup_icon_shape_text",    "markup_icon_shape_circle", "markup_icon_shape_free",
        "markup_icon_shape_free",    "markup_icon_shape_free",
    };
    // Unlike the title, an unknown kind still gets a name, that of entry 0.
    return type <= 10 ? names[type] : names[0];
}

// ---- Loading ----------------------------------------------------------------------

void TRMarkUpViewController::loadContentView() {
    if (contentView())
        return;
    // Used only while there is no key window to take the size from.
    platform::Rect screen{0, 0, 390, 844};
    if (auto* window = platform::Window::keyWindow().get())
        screen = window->bounds();
    auto content = std::make_shared<platform::View>(screen);
    content->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                 platform::ViewAutoresizingFlexibleHeight);
    // layoutSubviews sets the children's frames itself.
    content->setAutoresizesSubviews(false);
    content->setBackgroundColor(platform::Color{0, 0, 0, 1});
    setContentView(content);
    // The origin is preferred because the save file may already contain the markup; adding the
    // annotations over that would show them twice.
    std::string base = std::filesystem::exists(originFilePath()) ? originFilePath() : saveFilePath_;
    containerView_ = platform::View::make<MUContainerView>(
        content->bounds(), platform::EdgeInsets{86, 60, 70, 60}, base);
    containerView_->setDelegate(this);
    content->addSubview(containerView_);
}

void TRMarkUpViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    // Needs the canvas, which suggests the line width when none is stored.
    defaultStyles_.loadDefaultStylesFromSettingDAO(containerView_.get());
    createButtons();
    loadExistingMarkup();
}

void TRMarkUpViewController::loadExistingMarkup() {
    if (containerView_->hasMarkup())
        containerView_->removeAllAnnotations();
    auto owner = delegate();
    std::optional<platform::Bytes> data;
    if (owner)
        data = owner->existingEncodedMarkupDataForVC(*this);
    if (data && !data->empty()) {
        if (auto annotations = annotationsFromEncodedData(data))
            containerView_->addAnnotations(*annotations);
    }
    // Covers markup that was not delivered as well as markup that could not be decoded: in both
    // cases the canvas is still empty here.
    if (std::filesystem::exists(originFilePath()) && !containerView_->hasMarkup())
        showOldMarkupAlert();
    // Must come last, since adding or removing annotations above can report back to this
    // controller and set the flag.
    setHasUnsavedChange(false);
}

// An earlier save burnt markup into the file but no markup came back: the
// user either drops that markup (the origin returns) or keeps it as part of
// the picture.
void TRMarkUpViewController::showOldMarkupAlert() {
    std::string discard =
        TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_UpdateOld_Discard_Act");
    std::string merge = TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_UpdateOld_Merge_Act");
    // The message names both choices by their button titles, so the texts cannot drift apart.
    std::string message = KSFormat(
        TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_UpdateOld_MSG").c_str(), discard, merge);
    // The actions hold the controller weakly: an open alert does not keep it alive, and a late tap
    // does nothing.
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    KSPopAlertActions actions;
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(discard, [weakSelf]() {
        if (auto self = weakSelf.lock())
            self->restoreOriginFile();
    }));
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(merge, [weakSelf]() {
        auto self = weakSelf.lock();
        if (!self)
            return;
        std::error_code ec;
        // With an error code the call does not throw, and a file that is already gone is not an
        // error.
        std::filesystem::remove(self->originFilePath(), ec);
        if (ec)
            KSLogError("Can not remove markup origin file: %@", ec.message());
        else
            KSFileSyncParentDirectoryOfPath(self->originFilePath(), nullptr);
        // The canvas was opened on the origin, so it is moved to the save file, whose pixels
        // include the old markup.
        self->containerView_->resetWithBaseImageFilePath(self->saveFilePath_);
    }));
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_UpdateOld_Cancel_Act"),
        KSPopAlertActionStyleCancel, [weakSelf]() {
            if (auto self = weakSelf.lock())
                self->leaveScreen();
        }));
    KSPopAlertController::showAlertWithTitleMessageActionsInViewController(
        TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_UpdateOld_TT"), message, actions, this);
}

bool TRMarkUpViewController::layoutSubviews() {
    bool result = TRBasicViewController::layoutSubviews();
    const auto& content = contentView();
    if (!content || !containerView_)
        return result;
    Rect b = content->bounds();
    containerView_->setFrame(b);
    if (handDrawView_)
        handDrawView_->setFrame(b);
    layoutButtons();
    // An editor that is not in a view yet has no bounds to be fitted to and is skipped.
    if (auto editor = currentEditor(); editor && editor->superview())
        editor->setFrame(editor->frameThatFits(editor->superview()->bounds()));
    return result;
}

void TRMarkUpViewController::setHasUnsavedChange(bool changed) {
    hasUnsavedChange_ = changed;
    // Before createButtons has run there is nothing to adjust, and only the flag is stored.
    if (buttons_[ButtonBack])
        adjustButtonsAndLayout(false);
}

void TRMarkUpViewController::leaveScreen() {
    // The qualified call goes straight to the base class, bypassing any override of the back
    // operation.
    TRBasicViewController::onClickBackOperation();
}

// ---- The canvas and the overlay -----------------------------------------------------

void TRMarkUpViewController::markupViewDidSelectAnnotation(MUContainerView*, MUAnnotation*) {
    refreshButtonsAnimated(true);
}

void TRMarkUpViewController::markupViewDidDeselectAnnotation(MUContainerView*) {
    refreshButtonsAnimated(true);
}

void TRMarkUpViewController::markupViewDidChangeSelectedPoint(MUContainerView*) {
    refreshButtonsAnimated(true);
}

void TRMarkUpViewController::markupViewDidAddAnnotation(MUContainerView*, MUAnnotation*) {
    // Read before the flag is set, because that adjusts the buttons and could change the opacity
    // tested here.
    bool recoverHidden = buttons_[ButtonRecover] && buttons_[ButtonRecover]->alpha() < 0.5;
    setHasUnsavedChange(true);
    if (recoverHidden)
        refreshButtonsAnimated(true);
}

void TRMarkUpViewController::markupViewDidRemoveAnnotation(MUContainerView* view, MUAnnotation*) {
    // Removing what was never saved brings the file back to its stored state.
    setHasUnsavedChange(std::filesystem::exists(originFilePath()) || view->hasMarkup());
    // While other annotations remain, the button adjustment made by setHasUnsavedChange is enough.
    if (!view->hasMarkup())
        refreshButtonsAnimated(true);
}

void TRMarkUpViewController::markupViewDidEditAnnotation(MUContainerView*, MUAnnotation*) {
    setHasUnsavedChange(true);
}

void TRMarkUpViewController::markupViewDidTapSelectedAnnotation(MUContainerView*,
                                                                MUAnnotation* annotation) {
    // Null or another kind of annotation fails the cast and is ignored.
    if (dynamic_cast<MUText*>(annotation))
        showTextEditor();
}

void TRMarkUpViewController::markupViewDidLongPressOnAnnotation(MUContainerView*, MUAnnotation*) {}

// ---- Whole drawings -----------------------------------------------------------------

std::optional<platform::Bytes> TRMarkUpViewController::encodedDataOfAnnotations(
    const std::vector<std::shared_ptr<MUAnnotation>>* annotations) {
    if (!annotations || annotations->empty())
        return std::nullopt;
    // Layout: a version byte of 1, the number of annotations, then one length-carrying record for
    // each in list order. annotationsFromEncodedData reads the same order, so both must change
    // together.
    platform::Bytes out;
    KSData::appendByte(out, 1);
    KSData::appendLBEncodedInt(out, int64_t(annotations->size()));
    for (const auto& annotation : *annotations)
        KSData::appendLBEncodedData(out, MUEncodedDataOfAnnotation(annotation.get(), 1));
    return out;
}

std::optional<std::vector<std::shared_ptr<MUAnnotation>>>
TRMarkUpViewController::annotationsFromEncodedData(const std::optional<platform::Bytes>& data) {
    if (!data || data->empty())
        return std::nullopt;
    // The scanner and the records below point into the caller's bytes, which must stay alive and
    // unchanged during the loop.
    auto scanner = KSDataScanner::scannerWithDataNoCopyBigEndian(&*data, false);
    uint8_t version = 0;
    int64_t count = 0;
    if (!scanner || !scanner->scanUInt8(&version) || !scanner->scanLBEncodedInt(&count) ||
        version == 0)
        return std::nullopt;
    // The count only limits the loop and reserves no memory, so an overlarge one ends at the first
    // record that cannot be read.
    if (count <= 0)
        return std::nullopt;
    std::vector<std::shared_ptr<MUAnnotation>> result;
    for (int64_t i = 0; i < count; ++i) {
        MUByteView record;
        // Without a readable record the start of the next one is unknown, so reading stops and
        // what was decoded so far is kept: a failure at index 3 of 5 returns at most three
        // annotations.
        if (!MUScanLBView(*scanner, data->data(), data->size(), &record) || record.absent ||
            record.length == 0) {
            KSLogError("Can not decode full markup at %ld of %ld", i, count);
            break;
        }
        std::shared_ptr<MUAnnotation> annotation =
            MUAnnotationFromEncodedBytes(record.bytes, record.length, version);
        if (!annotation) {
            KSLogError("Can not decode markup annotation from data of length %ld",
                       int64_t(record.length));
            // Here the record's length was read, so the scanner already stands at the next one and
            // only this annotation is dropped.
            continue;
        }
        result.push_back(std::move(annotation));
    }
    // The list can be empty if no record could be decoded; callers must not take a present result
    // as proof of markup.
    return result;
}
