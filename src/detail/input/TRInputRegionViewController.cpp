/*
 * Edits a geographic region through four text fields, one for each bound, and hands the result to
 * a completion block. The views are built first, then filled from the initial region if its bounds
 * are in range. Return in a field checks that field and moves the focus on, while Save checks all
 * four in turn and stops at the first bad one. The checks and the save read the fields afresh
 * through the same parsing helpers, so the text on screen is the working state and inputRegion_
 * changes only after a complete success.
 */
#include "detail/input/TRInputRegionViewController.h"

#include <limits>

#include "detail/input/TRInputScreenContent.h"
#include "foundation/text/KSStringNumbers.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Tells whether the bounds can be put into the fields. South must not exceed north, but west and
// east are only checked for range, so west 170 with east -170 passes while south 10 with north 5
// fails. A NaN fails too, because each comparison with it is false.
bool regionBoundsShowable(const TRCoordinateRegion& r) {
    const double s = r.southwest.latitude, w = r.southwest.longitude;
    const double n = r.northeast.latitude, e = r.northeast.longitude;
    return -90 <= s && s <= n && n <= 90 && -180 <= w && w <= 180 && -180 <= e && e <= 180;
}

// A field's text as a bound; nothing when the parser flags it.
std::optional<double> regionFieldValue(const platform::TextField* field, bool latitude) {
    // A field that has not been built counts as unreadable, so the checks can run before the views
    // exist.
    if (!field)
        return std::nullopt;
    bool invalid = false;
    const std::string text = field->text();
    const double value = latitude ? KSString::latitudeValue(text, &invalid)
                                  : KSString::longitudeValue(text, &invalid);
    if (invalid)
        return std::nullopt;
    return value;
}

// The west and east bounds: the parser reads the antimeridian as 180
// whichever way it is written, which as a west bound would leave a region
// of the whole world (west -180, east 180) no width at all. As a west bound
// it is -180; an east one of -180 is 180.
std::optional<double> regionWestValue(const platform::TextField* field) {
    // With 180 typed in both the west and the east field, this gives -180 and the east stays 180,
    // a region 360 degrees wide. Other values pass through, and an unreadable text stays empty.
    const auto value = regionFieldValue(field, false);
    return value && *value == 180 ? std::optional<double>(-180) : value;
}

std::optional<double> regionEastValue(const platform::TextField* field) {
    const auto value = regionFieldValue(field, false);
    return value && *value == -180 ? std::optional<double>(180) : value;
}

} // namespace

std::shared_ptr<TRInputRegionViewController>
TRInputRegionViewController::inputViewControllerWithTitleSubTitleInitRegionCompletion(
    const std::string& title, const std::optional<std::string>& subTitle,
    const TRCoordinateRegion& initRegion, Completion completion) {
    // The block is moved on to avoid a second copy of whatever it captures.
    return std::make_shared<TRInputRegionViewController>(title, subTitle, initRegion,
                                                         std::move(completion));
}

// Only stores the arguments and sets the title. The region is kept as given; its bounds are first
// looked at in viewDidLoad().
TRInputRegionViewController::TRInputRegionViewController(const std::string& title,
                                                         const std::optional<std::string>& subTitle,
                                                         const TRCoordinateRegion& initRegion,
                                                         Completion completion)
    : inputTitle_(title), inputDescription_(subTitle), inputRegion_(initRegion),
      completionBlock_(std::move(completion)) {
    setTitle(title);
}

// Creates the views without the description text or the bounds, which viewDidLoad() adds. The
// layout code takes innerContentView_ as the sign that the other views exist, so they have to be
// created together here.
void TRInputRegionViewController::loadContentView() {
    innerContentView_ = std::make_shared<platform::View>();
    scrollView_ = TRInputScreenContent::scrollViewHolding(innerContentView_);
    inputTitleLabel_ = TRInputScreenContent::makeHeaderLabel("");
    northField_ = TRInputScreenContent::makeInputField();
    westField_ = TRInputScreenContent::makeInputField();
    eastField_ = TRInputScreenContent::makeInputField();
    southField_ = TRInputScreenContent::makeInputField();
    inputDescriptionLabel_ = TRInputScreenContent::makeDescriptionLabel(std::nullopt);
    for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{
             inputTitleLabel_, northField_, westField_, eastField_, southField_,
             inputDescriptionLabel_})
        innerContentView_->addSubview(v);
    setContentView(scrollView_);
}

void TRInputRegionViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    inputDescriptionLabel_->setText(inputDescription_.value_or(""));
    // Shares ownership with the screen's own pointer while pointing at its text field delegate
    // part. A separate shared_ptr made from "this" would start a second count and delete the
    // screen twice.
    auto delegate = std::shared_ptr<platform::TextFieldDelegate>(sharedScreen(), this);
    const std::pair<platform::TextField*, const char*> titled[] = {
        {northField_.get(), "North_Short"},
        {westField_.get(), "West_Short"},
        {southField_.get(), "South_Short"},
        {eastField_.get(), "East_Short"},
    };
    // Fetched once before the loop, so the four fields share one accessory view.
    auto accessory = keyboardAccessoryView();
    for (const auto& [field, key] : titled) {
        addTitleToTextField(TRInputScreenContent::localized(key), *field);
        field->setInputAccessoryView(accessory);
        field->setKeyboardType(platform::KeyboardType::NumbersAndPunctuation);
        field->setDelegate(delegate);
    }
    // Bounds that are out of order or out of range leave the four fields without text, rather than
    // showing some of them.
    if (regionBoundsShowable(inputRegion_)) {
        // The user's coordinate format decides how the bounds are written; the southwest corner
        // supplies south and west, the northeast corner north and east.
        const TRCoordinateFormat format = TRSettingsDAO::sharedDAO().latlngFormat();
        const TRLocationCoordinate& sw = inputRegion_.southwest;
        const TRLocationCoordinate& ne = inputRegion_.northeast;
        southField_->setText(
            TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(sw, format,
                                                                                      true)
                .value_or(""));
        westField_->setText(
            TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(sw, format,
                                                                                       true)
                .value_or(""));
        northField_->setText(
            TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(ne, format,
                                                                                      true)
                .value_or(""));
        eastField_->setText(
            TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(ne, format,
                                                                                       true)
                .value_or(""));
    }
    view()->setNeedsLayout();
}

// Puts the title inside the field as its left view. Font and colour are read from the field at
// this moment, so set them on the field beforehand, as makeInputField() does for the font.
void TRInputRegionViewController::addTitleToTextField(const std::string& title,
                                                      platform::TextField& field) {
    auto label = std::make_shared<platform::Label>();
    label->setFont(field.font());
    label->setTextColor(field.textColor());
    label->setBackgroundColor(platform::Color::clearColor());
    label->setTextAlignment(platform::TextAlignment::Left);
    label->setText(title + ": ");
    // Measured without a limit on width or height, so the label gets the full size of its text and
    // is not wrapped or cut.
    const platform::Size fit = label->sizeThatFits(
        platform::Size{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()});
    label->setFrame(platform::Rect{0, 0, fit.width, fit.height});
    field.setLeftView(label);
    field.setLeftViewMode(platform::TextFieldViewMode::Always);
}

void TRInputRegionViewController::viewDidAppear(bool animated) {
    TRBasicViewController::viewDidAppear(animated);
    // Editing starts at the north field, which is also where the Return key's round begins.
    if (northField_ && northField_->canBecomeFirstResponder())
        northField_->becomeFirstResponder();
}

void TRInputRegionViewController::viewWillDisappear(bool animated) {
    // Uses the view only if it is already loaded, so that leaving the screen does not build it
    // just to end editing.
    if (auto v = viewIfLoaded())
        v->endEditing(true);
    TRBasicViewController::viewWillDisappear(animated);
}

std::optional<std::string> TRInputRegionViewController::titleForKeyOperationButton() const {
    return TRInputScreenContent::localized("Save");
}

std::shared_ptr<platform::View> TRInputRegionViewController::keyboardAccessoryView() {
    // Created on the first request and kept, so later calls give the same view. The delegate
    // pointer is built like the text field one, sharing the screen's ownership.
    if (!coordinateAccessory_) {
        coordinateAccessory_ =
            TRUIResourceManager::currentScheme().coordinateKeyboardAccessoryViewWithDelagte(
                std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>(sharedScreen(), this));
        setKeyboardAccessoryView(coordinateAccessory_);
    }
    return coordinateAccessory_;
}

platform::View*
TRInputRegionViewController::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView&) {
    // The accessory is shared, so it has to ask which field it serves. The field with the focus is
    // the answer, and null means that none of the four has it.
    for (const auto& field : {eastField_, westField_, northField_, southField_})
        if (field && field->isFirstResponder())
            return field.get();
    return nullptr;
}

void TRInputRegionViewController::showInvalidAlert(const std::string& key) {
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        std::nullopt, TRInputScreenContent::localized(key), nullptr);
}

// True only when both latitudes can be read, so an unreadable north does not also put the blame on
// the south. South 50 with north 40 is refused; 40 with 40 is accepted as a region without height.
bool TRInputRegionViewController::southLiesAboveNorth() const {
    const auto south = regionFieldValue(southField_.get(), true);
    const auto north = regionFieldValue(northField_.get(), true);
    return south && north && *south > *north;
}

// Works on any latitude field, but compares the two bounds only when asked about the south field.
// Lowering the north below the south therefore passes at the north field and is caught at the
// south field or on Save.
bool TRInputRegionViewController::checkIsValidLatitudeInTextFiledPopAlert(
    platform::TextField* field, bool popAlert) {
    bool valid = regionFieldValue(field, true).has_value();
    // A south above the north is no region: it is refused on the south
    // field, like an unreadable bound.
    if (valid && field == southField_.get() && southLiesAboveNorth())
        valid = false;
    if (!valid && popAlert)
        showInvalidAlert("Detail_Edit_Latitude_Invalid");
    return valid;
}

bool TRInputRegionViewController::checkIsValidLongitudeInTextFiledPopAlert(
    platform::TextField* field, bool popAlert) {
    const bool valid = regionFieldValue(field, false).has_value();
    if (!valid && popAlert)
        showInvalidAlert("Detail_Edit_Longitude_Invalid");
    return valid;
}

// Checks and then stores. The region is written in one assignment after the loop, so a refused
// save leaves the earlier inputRegion_ untouched.
bool TRInputRegionViewController::saveRegion() {
    // South is checked before north. If only the north is unreadable, the south passes, since the
    // comparison needs both, and the alert and focus go to the north field.
    const std::pair<platform::TextField*, bool> order[] = {
        {southField_.get(), true},
        {northField_.get(), true},
        {westField_.get(), false},
        {eastField_.get(), false},
    };
    for (const auto& [field, latitude] : order) {
        const bool valid = latitude ? checkIsValidLatitudeInTextFiledPopAlert(field, true)
                                    : checkIsValidLongitudeInTextFiledPopAlert(field, true);
        // Stops at the first bad bound, so one press of Save raises a single alert, and the focus
        // goes to the field it is about.
        if (!valid) {
            if (field)
                field->becomeFirstResponder();
            return false;
        }
    }
    // The optionals are dereferenced without a test because the loop has returned for any bound
    // that did not read, and the west and east helpers are empty only when the plain parse is.
    // Keep the loop ahead of this.
    inputRegion_ =
        TRCoordinateRegion{TRLocationCoordinateMake(*regionFieldValue(southField_.get(), true),
                                                    *regionWestValue(westField_.get())),
                           TRLocationCoordinateMake(*regionFieldValue(northField_.get(), true),
                                                    *regionEastValue(eastField_.get()))};
    return true;
}

void TRInputRegionViewController::onClickKeyOperation() {
    // Without a completion block the screen stays open, although saveRegion() has already stored
    // the new region.
    if (!saveRegion() || !completionBlock_)
        return;
    std::optional<std::string> message;
    // The local copy owns the callable while it runs, whatever the call does to the member.
    auto block = completionBlock_;
    const bool accepted = block(inputRegion_, &message);
    // Message and result are independent: an accepted region can still bring a message, and a
    // refusal without one just leaves the screen open for another try.
    if (message && !message->empty())
        TRInputScreenContent::showMessageAlert(*message, nullptr);
    if (accepted)
        popViewControllerAnimated(true);
}

// Handles the Return key: an invalid field raises its alert and the focus is not moved on. The
// field's address decides whether it is parsed as a latitude or a longitude.
bool TRInputRegionViewController::textFieldShouldReturn(platform::TextField& field) {
    const bool latitude = &field == northField_.get() || &field == southField_.get();
    const bool valid = latitude ? checkIsValidLatitudeInTextFiledPopAlert(&field, true)
                                : checkIsValidLongitudeInTextFiledPopAlert(&field, true);
    if (!valid)
        return false;
    // The round is north, west, east, south and back to north, which follows the fields on screen
    // from top to bottom, not the order in which Save checks them.
    platform::TextField* next = nullptr;
    if (&field == northField_.get())
        next = westField_.get();
    else if (&field == westField_.get())
        next = eastField_.get();
    else if (&field == eastField_.get())
        next = southField_.get();
    else
        next = northField_.get();
    if (next)
        next->becomeFirstResponder();
    return true;
}

void TRInputRegionViewController::handleLayoutContentAtScrollable(const platform::Rect& rect,
                                                                  bool scrollable) {
    TRBasicViewController::handleLayoutContentAtScrollable(rect, scrollable);
    // A layout pass can come before the views are built; there is nothing to place then.
    if (!innerContentView_)
        return;
    const double m = TRInputScreenContent::kSideMargin;
    const double h = TRInputScreenContent::kFieldHeight;
    const double w = rect.width;
    // Two fields and three margins fill the width. For a width of 320 and a margin of 10, half is
    // 145: west spans 10 to 155, east 165 to 310, and north and south start at 87.5 to be centred.
    const double half = (w - 3 * m) / 2;
    // North on top, west and east side by side, south under them.
    inputTitleLabel_->setFrame(platform::Rect{m, 20, w - 2 * m, 0});
    northField_->setFrame(platform::Rect{(w - half) / 2, 20, half, h});
    westField_->setFrame(platform::Rect{m, northField_->frame().maxY() + m, half, h});
    eastField_->setFrame(platform::Rect{2 * m + half, northField_->frame().maxY() + m, half, h});
    southField_->setFrame(platform::Rect{(w - half) / 2, westField_->frame().maxY() + m, half, h});
    // Each row hangs on the one above, so the frames have to be set from top to bottom. With
    // 44-point fields the rows start at 20, 74 and 128, and the description at 182. Its height is
    // kept from its present frame, not computed here.
    inputDescriptionLabel_->setFrame(platform::Rect{m, southField_->frame().maxY() + 10, w - 2 * m,
                                                    inputDescriptionLabel_->frame().height});
    // The container ends where the description ends, so this has to follow the line that places
    // it.
    innerContentView_->setFrame(platform::Rect{0, 0, w, inputDescriptionLabel_->frame().maxY()});
}
