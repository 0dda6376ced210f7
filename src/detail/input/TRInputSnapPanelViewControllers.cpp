/*
 * Runs three input panels: one for a line of text, one that resizes a map rectangle by width and
 * height, and one that moves an annotation by angle and distance. Each builds its input view on
 * the first request and returns the same view afterwards. Done reads the fields and starts hiding
 * the panel, and the result is applied only in the completion of that hide. The text panel passes
 * its text to a save block; the other two check the input, change the map item and then tell their
 * delegate. Those two share a base class for building the view, the first focus and Cancel.
 */
#include "detail/input/TRInputSnapPanelViewControllers.h"

#include <cmath>
#include <cstdlib>

#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSStringNumbers.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "model/item/TRMapAnnotation.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"

namespace {

std::string snapInputLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The number a text starts with, as the platform's texts read it (0 for
// none).
double snapInputNumber(const std::string& text) {
    // Trailing characters are ignored, so "12abc" reads as 12. Code that acts on the number
    // therefore also asks KSString::isNumber() about the whole text.
    return platform::cStrtod(text.c_str(), nullptr);
}

} // namespace

// --- Text panel.

TRInputTextPanelViewController::TRInputTextPanelViewController(const std::string& text,
                                                               const std::string& placeholder,
                                                               const std::string& description,
                                                               const std::string& suffix,
                                                               SaveBlock didSaveBlock)
    : suffix_(suffix), saveBlock_(std::move(didSaveBlock)), inputPlaceholder_(placeholder),
      inputInitText_(text), descriptionText_(description) {}

TRInputTextPanelViewController::~TRInputTextPanelViewController() = default;

std::shared_ptr<platform::View> TRInputTextPanelViewController::panelContentView() {
    // A repeated request must not build a second view, which would lose the text typed so far.
    if (inputView_)
        return inputView_;
    inputView_ = std::make_shared<TRInputTextPanelView>(platform::Rect{});
    inputView_->setDelegate(roleOfSelf<TRInputTextPanelViewDelegate>());
    platform::TextField& field = *inputView_->textField();
    field.setText(inputInitText_);
    field.setPlaceholder(inputPlaceholder_);
    field.setKeyboardType(platform::KeyboardType::Default);
    field.traits().autocapitalizationType = 1; // words
    field.setInputAccessoryView(keyboardAccessoryView());
    inputView_->descriptioLabel()->setText(descriptionText_);
    inputView_->suffixLabel()->setText(suffix_);
    inputView_->saveButton()->setTitleForState(snapInputLocalized("Save"),
                                               platform::ControlStateNormal);
    return inputView_;
}

int32_t TRInputTextPanelViewController::defaultSnapPanelViewMode() const {
    return TRSnapPanelViewModeCenterCard;
}

// Focus waits until the panel is on screen. The view may not have been requested yet, hence the
// test.
void TRInputTextPanelViewController::handleDidShowInParentViewController() {
    if (inputView_)
        inputView_->textField()->becomeFirstResponder();
}

void TRInputTextPanelViewController::inputViewDidClickCancel(TRInputTextPanelView&) {
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

void TRInputTextPanelViewController::inputViewDidClickDone(TRInputTextPanelView& view) {
    // The text as it was at the tap, handed on once the panel is gone.
    std::string text = view.textField()->text();
    // The block and text are captured by value, so the completion needs neither the panel nor its
    // field to be alive when it runs.
    SaveBlock save = saveBlock_;
    hideFromParentViewControllerAnimatedCompletion(true, [save, text] {
        if (save)
            save(text);
    });
}

// --- Two-row panels.

TRInputTwoRowPanelViewController::TRInputTwoRowPanelViewController(
    std::shared_ptr<TRMapItem> mapItem)
    : mapItem_(std::move(mapItem)) {}

TRInputTwoRowPanelViewController::~TRInputTwoRowPanelViewController() = default;

// Creates the shared two-row view with its labels and accessory. A derived panel has to call this
// before it touches inputView_, and then fills in units and starting values itself.
void TRInputTwoRowPanelViewController::makeInputView(const std::string& descriptionKey,
                                                     const std::string& title1Key,
                                                     const std::string& title2Key) {
    inputView_ = std::make_shared<TRInputTwoRowView>(platform::Rect{});
    // The delegate pointer shares ownership with the panel's own pointer. If that cannot be had,
    // no delegate is set.
    auto self = selfAs<TRInputTwoRowPanelViewController>();
    inputView_->setDelegate(self ? std::shared_ptr<TRInputTwoRowViewDelegate>(self, self.get())
                                 : nullptr);
    inputView_->descriptioLabel()->setText(snapInputLocalized(descriptionKey));
    inputView_->titleLabel1()->setText(snapInputLocalized(title1Key));
    inputView_->titleLabel2()->setText(snapInputLocalized(title2Key));
    inputView_->valueField1()->setInputAccessoryView(keyboardAccessoryView());
    inputView_->valueField2()->setInputAccessoryView(keyboardAccessoryView());
}

int32_t TRInputTwoRowPanelViewController::defaultSnapPanelViewMode() const {
    return TRSnapPanelViewModeBottomSheetDim;
}

void TRInputTwoRowPanelViewController::handleDidShowInParentViewController() {
    // The first field is the width in the size panel and the angle in the move panel.
    if (inputView_)
        inputView_->valueField1()->becomeFirstResponder();
}

void TRInputTwoRowPanelViewController::inputViewDidClickCancel(TRInputTwoRowView&) {
    hideFromParentViewControllerAnimatedCompletion(true, nullptr);
}

// --- Size panel.

TRInputSizePanelViewController::TRInputSizePanelViewController(std::shared_ptr<TRMapItem> mapItem)
    : TRInputTwoRowPanelViewController(std::move(mapItem)) {}

TRInputSizePanelViewController::~TRInputSizePanelViewController() = default;

std::shared_ptr<platform::View> TRInputSizePanelViewController::panelContentView() {
    if (inputView_)
        return inputView_;
    makeInputView("OMInputSize_Description", "OMInputSize_Width_Title", "OMInputSize_Height_Title");
    std::string metre = KSLibraryLocalizedString("Unit_METER_Short");
    inputView_->unitLabel1()->setText(metre);
    inputView_->unitLabel2()->setText(metre);
    double width = 0;
    double height = 0;
    // An item that is not a rectangle leaves both sizes at 0, and Done then does nothing with it.
    if (auto rectangle = std::dynamic_pointer_cast<TRMapRectangle>(mapItem_)) {
        TRCoordinateRegion region = rectangle->recordBoundingRegion();
        TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
        // Width is measured along the centre's latitude, because a degree of longitude shrinks
        // towards the poles: at 60 degrees it is about half as long as at the equator. Height is
        // measured along the centre's meridian.
        width = TRMetersBetweenCoodinates({centre.latitude, region.southwest.longitude},
                                          {centre.latitude, region.northeast.longitude});
        height = TRMetersBetweenCoodinates({region.southwest.latitude, centre.longitude},
                                           {region.northeast.latitude, centre.longitude});
    }
    // Shown in whole metres, so 12.4 appears as 12, and pressing Done without an edit resizes to
    // 12.
    inputView_->valueField1()->setText(KSFormat("%.0f", width));
    inputView_->valueField2()->setText(KSFormat("%.0f", height));
    return inputView_;
}

void TRInputSizePanelViewController::inputViewDidClickDone(TRInputTwoRowView& view) {
    auto rectangle = std::dynamic_pointer_cast<TRMapRectangle>(mapItem_);
    if (!rectangle)
        return;
    TRCoordinateType type = rectangle->recordBoundingRegionType();
    TRCoordinateRegion region = rectangle->recordBoundingRegion();
    // The distances are laid out in real coordinates. The original type is remembered so that the
    // result can be converted back and stored as the kind the rectangle already had.
    if (type != TRCoordinateTypeReal)
        region = TRCoordinateRegionConvertType(type, TRCoordinateTypeReal, region);
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);

    std::string widthText = view.valueField1()->text();
    std::string heightText = view.valueField2()->text();
    // A width that is not a number becomes 0, so the one test below refuses it together with typed
    // zeros and negatives. Writing the test as !(x > 0) also refuses NaN.
    double width = KSString::isNumber(widthText) ? snapInputNumber(widthText) : 0;
    if (!KSString::isNumber(heightText) || !(width > 0) || !(snapInputNumber(heightText) > 0)) {
        showAlertWithTitleMessage(std::nullopt,
                                  snapInputLocalized("OMInputSize_Input_Invalid_MSG"));
        return;
    }
    double height = snapInputNumber(heightText);
    // Half of each size goes to either side, so the rectangle grows or shrinks about its centre: a
    // width of 200 puts the edges 100 m east and 100 m west. Azimuths are in radians clockwise
    // from north: 0 north, pi/2 east, pi south and 3*pi/2 west.
    double north = TRCoordinateAtDistanceAndAzimuth(centre, 0, height / 2).latitude;
    double south = TRCoordinateAtDistanceAndAzimuth(centre, M_PI, height / 2).latitude;
    double east = TRCoordinateAtDistanceAndAzimuth(centre, M_PI / 2, width / 2).longitude;
    double west = TRCoordinateAtDistanceAndAzimuth(centre, 3 * M_PI / 2, width / 2).longitude;
    TRCoordinateRegion resized = TRCoordinateRegionMake(south, west, north, east);
    if (type != TRCoordinateTypeReal)
        resized = TRCoordinateRegionConvertType(TRCoordinateTypeReal, type, resized);
    // Tested after the conversion back, on the values that would be stored. A corner that is not
    // valid leaves the rectangle unchanged and the panel open.
    if (!TRLocationCoordinateIsValid(resized.southwest) ||
        !TRLocationCoordinateIsValid(resized.northeast))
        return;
    std::weak_ptr<TRInputSizePanelViewController> weak = selfAs<TRInputSizePanelViewController>();
    // The rectangle is held strongly and the panel weakly, so the edit is made even if the panel
    // is gone by then; only the delegate call is skipped. The edit comes first so that the
    // delegate finds the item already resized.
    hideFromParentViewControllerAnimatedCompletion(true, [weak, rectangle, resized, type] {
        rectangle->setRecordBoundingRegionWithType(resized, type);
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate_.lock())
            delegate->inputSizeVCDidEditItem(*self, self->mapItem_);
    });
}

// --- Move panel.

TRInputMovePanelViewController::TRInputMovePanelViewController(std::shared_ptr<TRMapItem> mapItem)
    : TRInputTwoRowPanelViewController(std::move(mapItem)) {}

TRInputMovePanelViewController::~TRInputMovePanelViewController() = default;

std::shared_ptr<platform::View> TRInputMovePanelViewController::panelContentView() {
    if (inputView_)
        return inputView_;
    makeInputView("OMInputMove_Description", "OMInputMove_Angle_Title",
                  "OMInputMove_Distance_Title");
    // Starts with no angle and 100 m. The view has to exist before the angle unit is updated,
    // since that method uses inputView_ without a test.
    inputView_->valueField1()->setText("");
    inputView_->valueField2()->setText("100");
    inputView_->unitLabel2()->setText(KSLibraryLocalizedString("Unit_METER_Short"));
    updateAngleUnitWithText("");
    return inputView_;
}

void TRInputMovePanelViewController::updateAngleUnitWithText(const std::string& text) {
    double degrees = snapInputNumber(text);
    auto word = TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(degrees * M_PI / 180, 0);
    inputView_->unitLabel1()->setText(word.value_or(""));
    // The new word may differ in length from the old one, so the row is laid out again.
    inputView_->setNeedsLayout();
}

void TRInputMovePanelViewController::inputViewDidChangeFiled(TRInputTwoRowView& view,
                                                             platform::TextField& field) {
    // Only the angle has a text that depends on its value; edits to the distance need no update.
    if (&field == view.valueField1().get())
        updateAngleUnitWithText(field.text());
}

// Moves the annotation from its recorded position. An angle of 90 with a distance of 100 puts it
// 100 m to the east.
void TRInputMovePanelViewController::inputViewDidClickDone(TRInputTwoRowView& view) {
    auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(mapItem_);
    if (!annotation)
        return;
    std::string angleText = view.valueField1()->text();
    std::string distanceText = view.valueField2()->text();
    // The value -1 marks an angle that is not a number, so the test for negative angles below
    // refuses both cases. An angle of 0 is valid and means north.
    double angle = KSString::isNumber(angleText) ? snapInputNumber(angleText) * M_PI / 180 : -1;
    double distance = snapInputNumber(distanceText);
    // A distance of 0 is accepted, unlike a size of 0 in the size panel.
    if (!KSString::isNumber(distanceText) || angle < 0 || distance < 0) {
        showAlertWithTitleMessage(std::nullopt,
                                  snapInputLocalized("OMInputMove_Input_Invalid_MSG"));
        return;
    }
    TRCoordinate3D record = annotation->recordCoordinate();
    TRLocationCoordinate moved = TRCoordinateAtDistanceAndAzimuth(record.latlng, angle, distance);
    // A target that is not a valid coordinate leaves the annotation where it was and the panel
    // open.
    if (!TRLocationCoordinateIsValid(moved))
        return;
    // Carried into the completion so that the moved position is stored under the type of the
    // record it was computed from.
    TRCoordinateType type = record.type;
    std::weak_ptr<TRInputMovePanelViewController> weak = selfAs<TRInputMovePanelViewController>();
    // Ownership works as in the size panel: the annotation is kept alive until it has been moved,
    // while the panel may already be gone, in which case no delegate is told.
    hideFromParentViewControllerAnimatedCompletion(true, [weak, annotation, moved, type] {
        annotation->setRecordCoordinateRecordType(moved, type);
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate_.lock())
            delegate->inputMoveVCDidEditItem(*self, self->mapItem_);
    });
}
