/*
 * Builds and runs the form that holds a target class, a filter expression, a property name and a
 * value in one setting object. The factory constructs the view, wires it, gives it a copy of the
 * stored setting and starts a background read of public properties, whose results arrive on the
 * main queue. Typed text reaches the setting when editing ends; setting the target class or
 * clearing the filter does so at once, and these changes are saved straight away. The list of
 * properties on offer follows the target class, and one routine both measures and places the rows.
 */
#include "detail/properties/TRBulkSetPropertyValuesView.h"

#include <algorithm>
#include <cmath>

#include "detail/input/TRInputTextPanelView.h"
#include "foundation/text/KSStringCore.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Screen.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Window.h"
#include "uikit/extension/TRStyledText.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

std::string bulkFormLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

const Color& bulkFormTextColor() {
    static const Color color = Color::white(47 / 255.0);
    return color;
}

// A coloured rounded button with a white title.
std::shared_ptr<platform::Button> bulkFormRoundButton(const std::string& title, const Color& color,
                                                      double fontSize,
                                                      const platform::EdgeInsets& insets) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    // The image is 10 by 10 with corner radius 4. Caps of 4 on each side leave a 2 by 2 middle to
    // stretch, so the corners keep their shape at any button size.
    auto background =
        KSImageProcess::imageOfRoundRectWithSizeRadiusColor(KSGSize{10, 10}, 4, color);
    if (background)
        background->setCapInsets(KSImageCapInsets{4, 4, 4, 4});
    button->setBackgroundImageForState(background, platform::ControlStateNormal);
    button->setTitleForState(title, platform::ControlStateNormal);
    button->setTitleColorForState(Color::whiteColor(), platform::ControlStateNormal);
    button->titleLabel()->setFont(platform::Font::systemFont(fontSize));
    button->setContentEdgeInsets(insets);
    // Measured only after title, font and insets are set, since the size depends on them. The
    // layout code later reuses this frame's width and height for the add buttons instead of
    // measuring again.
    Size fitted = button->sizeThatFits(Size{1000, 1000});
    button->setFrame(Rect{0, 0, std::ceil(fitted.width), std::ceil(fitted.height)});
    return button;
}

std::shared_ptr<platform::Label> bulkFormLeftLabel(const std::string& key) {
    auto label = std::make_shared<platform::Label>(Rect{});
    label->setText(bulkFormLocalized(key));
    label->setFont(platform::Font::systemFont(16));
    label->setTextColor(bulkFormTextColor());
    Size fitted = label->sizeThatFits(Size{1000, 1000});
    // The extra 8 points keep the field's text off the label: a fitted width of 61.3 gives 62 + 8
    // = 70. The class row also subtracts this width when it places its button.
    label->setFrame(Rect{0, 0, std::ceil(fitted.width) + 8, 32});
    return label;
}

// A right-aligned row field with a left label, font 16, no corrections.
std::shared_ptr<platform::TextField> bulkFormField(const std::string& labelKey,
                                                   const std::string& placeholder) {
    auto field = std::make_shared<platform::TextField>(Rect{});
    field->setLeftView(bulkFormLeftLabel(labelKey));
    field->setLeftViewMode(platform::TextFieldViewMode::Always);
    field->setPlaceholder(placeholder);
    field->setTextAlignment(platform::TextAlignment::Right);
    field->setFont(platform::Font::systemFont(16));
    field->setTextColor(bulkFormTextColor());
    field->setBackgroundColor(Color::whiteColor());
    field->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    field->setReturnKeyType(platform::ReturnKeyType::Done);
    // The fields may hold names and values that must stay exactly as typed, so the keyboard's own
    // rewriting is turned off.
    platform::TextInputTraits& traits = field->traits();
    traits.autocorrectionType = 1;     // no
    traits.autocapitalizationType = 0; // none
    traits.smartDashesType = 1;        // no
    traits.smartQuotesType = 1;        // no
    return field;
}

} // namespace

std::shared_ptr<TRBulkSetPropertyValuesView> TRBulkSetPropertyValuesView::viewWithItemsDelegate(
    Items items, const std::shared_ptr<TRBasicViewController>& delegate) {
    // Construction takes two steps because wiring and the background load hand out shared
    // references to the view, and those exist only once make_shared has returned.
    auto view = std::make_shared<TRBulkSetPropertyValuesView>(std::move(items), delegate);
    view->wireSubviews();
    // A separate copy, so edits in the form change the stored setting only through saveSetting. If
    // the items belong to classes 3 and 5 and the stored target is 9, the target falls back to 0,
    // meaning no particular class.
    auto stored = std::make_shared<TRBulkEditPropertySetting>(
        TRSettingsDAO::sharedDAO().bulkEditPropertySetting());
    // Kept only in memory until the next save.
    if (!view->featureClassIDs_.count(stored->targetFeatureClassID()))
        stored->setTargetFeatureClassID(0);
    view->setSetting(stored);
    view->loadPublicPropertiesInBackground();
    return view;
}

TRBulkSetPropertyValuesView::TRBulkSetPropertyValuesView(
    Items items, const std::shared_ptr<TRBasicViewController>& delegate)
    : platform::View(Rect{0, 0, 390, 400}), items_(std::move(items)), delegate_(delegate) {
    // Collects the distinct classes of the items. An item that is not a classified item counts as
    // class 0, the same value that stands for no class elsewhere in this form.
    for (const auto& item : items_) {
        const auto* classified = dynamic_cast<const TRClassifiedItem*>(item.get());
        featureClassIDs_.insert(classified ? classified->associatedClassID() : 0);
    }
    makeSubviews();
}

TRBulkSetPropertyValuesView::~TRBulkSetPropertyValuesView() {
    // The button actions capture a raw pointer to this view, and the buttons are shared objects
    // that can outlive it. Removing the actions here keeps a late tap from calling into a
    // destroyed view.
    for (const auto& button :
         {classButton_, notSpecifiedButton_, addPropertyButton_, addFunctionButton_,
          namePlusButton_, cancelButton_, settingButton_, doneButton_})
        if (button)
            button->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

std::string TRBulkSetPropertyValuesView::suggestedTitleWithPrefix(
    const std::vector<TRBulkEditPropertySetting>& saved, const std::string& prefix) {
    // Starting from 0 means that titles without a number, or with a negative one, never raise the
    // result. With no matching title the suggestion is the prefix followed by 1.
    int64_t largest = 0;
    for (const auto& setting : saved) {
        const std::string title = setting.title().value_or("");
        if (title.size() < prefix.size() || title.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The rest's integer value: its leading digits, 0 without any.
        const std::string rest = title.substr(prefix.size());
        // Blanks between prefix and number are skipped, then one sign is accepted. With prefix
        // "Set", the title "Set 7b" skips the blank, reads 7 and stops at the letter.
        size_t start = rest.find_first_not_of(" \t");
        int64_t value = 0;
        bool negative = false;
        size_t i = start == std::string::npos ? rest.size() : start;
        if (i < rest.size() && (rest[i] == '-' || rest[i] == '+'))
            negative = rest[i++] == '-';
        for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
            value = std::min<int64_t>(value * 10 + (rest[i] - '0'), INT64_MAX / 10);
        largest = std::max(largest, negative ? -value : value);
    }
    // One more than the largest number found, not the first gap: "Set 2" and "Set 7" with prefix
    // "Set " give "Set 8", even though 3 is free.
    return KSFormat("%@%lld", prefix, static_cast<long long>(largest + 1));
}

const std::vector<std::pair<std::string, std::string>>&
TRBulkSetPropertyValuesView::functionTemplates() {
    // Built on the first call and then shared by later ones. The list is allocated and
    // deliberately not freed, so the returned reference stays valid until the process ends.
    static const auto* templates = [] {
        auto* list = new std::vector<std::pair<std::string, std::string>>{
            {"sin(x)", "Sin"},
            {"cos(x)", "Cos"},
            {"tan(x)", "Tan"},
            {"asin(x)", "Asin"},
            {"acos(x)", "Acos"},
            {"atan(x)", "Atan"},
            {"abs(x)", "Abs"},
            {"max(x, y[,...])", "Max"},
            {"min(x, y[,...])", "Min"},
            {"floor(x)", "Floor"},
            {"round(x)", "Round"},
            {"ceil(x)", "Ceil"},
            {"sqrt(x)", "Sqrt"},
            {"pow(x, n)", "Pow"},
            {"pow10(n)", "Pow10"},
            {"exp(n)", "Exp"},
            {"log(x)", "Log"},
            {"log10(x)", "Log10"},
            {"substr(x, from [,len])", "Substr"},
            {"format(x [,fmt])", "Format"},
            {"num(x)", "Num"},
            {"tail(x, len)", "Tail"},
            {"upper(x)", "Upper"},
            {"lower(x)", "Lower"},
            {"length(x)", "Length"},
            {"if(cond, v1, v2)", "If"},
            {"now()", "Now"},
            {"date(x)", "Date"},
            {"year(x)", "Year"},
            {"month(x)", "Month"},
            {"day(x)", "Day"},
            {"weekday(x)", "Weekday"},
            {".beginswith(x)", "Beginwith"},
            {".endswith(x)", "Endwith"},
            {".contains(x)", "Contain"},
            {".matches(x)", "Match"},
            {".isin(x[,...])", "In"},
        };
        // Turns the short tag into a full localization key, so "Sin" becomes
        // "PropertyDetail_Condition_Expression_Sin_MSG". The pair then holds the template text and
        // the key of its description.
        for (auto& entry : *list)
            entry.second = "PropertyDetail_Condition_Expression_" + entry.second + "_MSG";
        // Orders by the template text, not by the description key, so the order is the same in
        // every language. New entries can be added to the table at any place.
        std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) {
            return KSString::caseInsensitiveCompare(a.first, b.first) < 0;
        });
        return list;
    }();
    return *templates;
}

double TRBulkSetPropertyValuesView::buttonWidthForWindowWidth(double windowWidth) {
    // The limit belongs to the narrow side: a window 400 wide gets 74, one 401 wide gets 84. The
    // three bottom buttons share this width.
    return windowWidth <= 400 ? 74 : 84;
}

void TRBulkSetPropertyValuesView::makeSubviews() {
    // Subviews added later lie above earlier ones, so the order matters: the class button must
    // come after the class field and the filter text view after the filter field, or the fields
    // would cover them.
    scrollView_ = TRInputPanelScrollView(*this);
    descriptionLabel_ = TRInputPanelDescriptionLabel(*scrollView_);
    descriptionLabel_->setText(bulkFormLocalized("EditTool_BulkProperty_Description"));
    // Five lines for four rows: the layout uses 0 to 3 above the class, filter, name and value
    // rows, and 4 below the last one.
    for (int i = 0; i < 5; ++i) {
        auto line = std::make_shared<platform::View>(Rect{});
        line->setBackgroundColor(Color::white(247 / 255.0));
        scrollView_->addSubview(line);
        separators_.push_back(line);
    }

    classField_ = bulkFormField("EditTool_BulkProperty_Target_Class_TT", "");
    // This field never enters editing, so a clear button shown only while editing would never
    // appear. Whether it shows then depends on the field having text.
    classField_->setClearButtonMode(platform::TextFieldViewMode::Always);
    scrollView_->addSubview(classField_);
    // Not added to the scroll view here: updateFeatureClassRow installs it as the class field's
    // right view while no class is chosen.
    notSpecifiedButton_ = bulkFormRoundButton(bulkFormLocalized("NOT_SPECIFIED"),
                                              Color::rgb(150, 170, 250), 16, {4, 8, 4, 8});
    classButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    classButton_->setBackgroundColor(Color::white(240 / 255.0));
    classButton_->setTitleColorForState(bulkFormTextColor(), platform::ControlStateNormal);
    classButton_->titleLabel()->setFont(platform::Font::systemFont(16));
    classButton_->setContentEdgeInsets({2, 4, 2, 4});
    classButton_->setHidden(true);
    scrollView_->addSubview(classButton_);

    filterField_ =
        bulkFormField("EditTool_BulkProperty_Filter_Expression_TT", bulkFormLocalized("None"));
    // Hidden until the text view starts editing. The field itself never edits, so the mode is
    // switched by hand in the text view's begin and end callbacks.
    filterField_->setClearButtonMode(platform::TextFieldViewMode::Never);
    scrollView_->addSubview(filterField_);
    filterTextView_ = std::make_shared<platform::TextView>(Rect{});
    filterTextView_->setFont(platform::Font::systemFont(kExpressionFontSize));
    filterTextView_->setTextColor(Color::white(100 / 255.0));
    filterTextView_->setBackgroundColor(Color::whiteColor());
    // Curly quotes or long dashes put in by the keyboard would change the characters of the
    // expression before it is parsed, so those substitutions are off.
    platform::TextInputTraits& traits = filterTextView_->traits();
    traits.autocorrectionType = 1;
    traits.autocapitalizationType = 0;
    traits.spellCheckingType = 1;
    traits.smartQuotesType = 1;
    traits.smartDashesType = 1;
    scrollView_->addSubview(filterTextView_);
    addPropertyButton_ =
        bulkFormRoundButton("+ " + bulkFormLocalized("StyleRule_Button_TT_Add_Property"),
                            Color::rgb(234, 152, 62), 13, {4, 6, 4, 6});
    addFunctionButton_ =
        bulkFormRoundButton("+ " + bulkFormLocalized("StyleRule_Button_TT_Add_Function"),
                            Color::rgb(0, 112, 182), 13, {4, 6, 4, 6});
    addPropertyButton_->setHidden(true);
    addFunctionButton_->setHidden(true);
    scrollView_->addSubview(addPropertyButton_);
    scrollView_->addSubview(addFunctionButton_);

    nameField_ =
        bulkFormField("EditTool_BulkProperty_Property_Name_TT", bulkFormLocalized("Required"));
    namePlusButton_ = bulkFormRoundButton("+", Color::rgb(234, 152, 62), 16, {0, 4, 0, 4});
    // Gives the small plus button a tap area at least 24 points wide and exactly 24 high, whatever
    // its title measured.
    namePlusButton_->setFrame(Rect{0, 0, std::max(24.0, namePlusButton_->frame().width), 24});
    nameField_->setRightView(namePlusButton_);
    nameField_->setRightViewMode(platform::TextFieldViewMode::Never);
    scrollView_->addSubview(nameField_);
    valueField_ =
        bulkFormField("EditTool_BulkProperty_Property_Value_TT", bulkFormLocalized("None"));
    scrollView_->addSubview(valueField_);

    cancelButton_ =
        TRInputPanelActionButton(bulkFormLocalized("Cancel"), TRInputPanelCancelColor());
    settingButton_ =
        TRInputPanelActionButton(bulkFormLocalized("EditTool_BulkProperty_Property_Setting_Btn_TT"),
                                 Color::rgb(255, 194, 63));
    doneButton_ = TRInputPanelActionButton(
        bulkFormLocalized("EditTool_BulkProperty_Property_Set_Btn_TT"), Color::rgb(22, 221, 45));
    for (const auto& button : {cancelButton_, settingButton_, doneButton_})
        scrollView_->addSubview(button);
}

// Connects what needs the finished view: delegates, keyboard accessories and button actions. It
// must run before setSetting in the factory only by convention, but before any user input by need,
// because the fields rely on these callbacks to store their text.
void TRBulkSetPropertyValuesView::wireSubviews() {
    auto fieldDelegate = roleOfView<platform::TextFieldDelegate>();
    for (const auto& field : {classField_, filterField_, nameField_, valueField_})
        field->setDelegate(fieldDelegate);
    filterTextView_->setTextViewDelegate(roleOfView<platform::TextViewDelegate>());
    filterTextView_->setInputAccessoryView(
        TRUIResourceManager::currentScheme().conditionExpressionKeyboardAccessoryViewWithDelagte(
            roleOfView<TRKeyboardButtonAccessoryViewDelegate>()));
    // Without a delegate screen the name and value fields simply go without the accessory view;
    // the filter's accessory does not depend on the screen.
    if (auto screen = delegateScreen()) {
        nameField_->setInputAccessoryView(screen->keyboardAccessoryView());
        valueField_->setInputAccessoryView(screen->keyboardAccessoryView());
    }
    // Binds a button to a member function. The inner closure copies the member pointer, so it
    // stays valid after this helper goes out of scope, and registering under this is what lets the
    // destructor remove it.
    auto on = [this](const std::shared_ptr<platform::Button>& button, auto action) {
        button->addTargetActionForControlEvents(
            this,
            [this, action](platform::Control& sender, const platform::Event*) {
                (this->*action)(&sender);
            },
            platform::ControlEventTouchUpInside);
    };
    on(classButton_, &TRBulkSetPropertyValuesView::didClickSelectFeatureClass);
    on(notSpecifiedButton_, &TRBulkSetPropertyValuesView::didClickSelectFeatureClass);
    on(addPropertyButton_, &TRBulkSetPropertyValuesView::didClickFilterExpressionAddPropertyButton);
    on(addFunctionButton_, &TRBulkSetPropertyValuesView::didClickFilterExpressionAddFunctionButton);
    on(namePlusButton_, &TRBulkSetPropertyValuesView::didClickPropertyNameButton);
    on(cancelButton_, &TRBulkSetPropertyValuesView::didClickCancelButton);
    on(settingButton_, &TRBulkSetPropertyValuesView::didClickSettingButton);
    on(doneButton_, &TRBulkSetPropertyValuesView::didClickDoneButton);
}

void TRBulkSetPropertyValuesView::loadPublicPropertiesInBackground() {
    // The closures hold a shared pointer, so the view stays alive until the results are delivered,
    // even if its panel closes first. The items are copied so that the background work does not
    // read the view's fields.
    auto self = std::static_pointer_cast<TRBulkSetPropertyValuesView>(sharedView());
    Items items = items_;
    platform::DispatchQueue::global()->async([self, items] {
        Properties all;
        // Stays empty if the read yields nothing. The form then still offers the properties that
        // belong to the items' classes.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            if (auto read = dao.allPublicCustomProperties())
                all = std::move(*read);
        });
        std::map<uint64_t, platform::IndexSet> valued;
        // Asks once per item, so the cost grows with the selection; this is why it runs off the
        // main queue.
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
            for (const auto& item : items)
                valued[item->itemID()] = dao.publicCustomPropertyIDsForItemOfID(item->itemID());
        });
        platform::DispatchQueue::main()->async(
            [self, all = std::move(all), valued = std::move(valued)] {
                // The view's fields are written only here on the main queue, so no lock is needed.
                // loaded_ has to be set before updatePropertyItems, which returns at once while it
                // is false.
                self->allPublicCustomProperties_ = all;
                self->itemIDAndPublicPropertyIDsDict_ = valued;
                self->loaded_ = true;
                self->updatePropertyItems();
            });
    });
}

void TRBulkSetPropertyValuesView::updatePropertyItems() {
    // Before the load finishes the public properties are unknown, so no partial list is built. A
    // class change made earlier is not lost, as the load calls this method again and it reads the
    // current target.
    if (!loaded_)
        return;
    auto& manager = TRUserFeatureClassManager::sharedManager();
    Properties candidates;
    platform::IndexSet publicIDs;
    // Gathers the IDs of public properties recorded for the items, optionally for one class only.
    // Several items may share a property, and the set keeps its ID once.
    auto collectItemsOfClass = [&](std::optional<uint64_t> classID) {
        for (const auto& item : items_) {
            if (classID) {
                const auto* classified = dynamic_cast<const TRClassifiedItem*>(item.get());
                if (!classified || classified->associatedClassID() != *classID)
                    continue;
            }
            auto found = itemIDAndPublicPropertyIDsDict_.find(item->itemID());
            if (found != itemIDAndPublicPropertyIDsDict_.end())
                publicIDs.insert(found->second.begin(), found->second.end());
        }
    };
    auto target = manager.featureClassOfID(setting_ ? setting_->targetFeatureClassID() : 0);
    // With items of classes 3, 5 and 0, target 3 offers class 3's properties and the public ones
    // recorded on its items. Without a target, or when its class cannot be found, the classes 3
    // and 5 and the public properties of all items are used.
    if (target && setting_->targetFeatureClassID() != 0) {
        for (const auto& relation : target->customPropertyRelations())
            if (relation && relation->property())
                candidates.push_back(relation->property());
        collectItemsOfClass(target->itemID());
    } else {
        for (uint64_t classID : featureClassIDs_) {
            if (classID == 0)
                continue;
            if (auto featureClass = manager.featureClassOfID(classID))
                for (const auto& relation : featureClass->customPropertyRelations())
                    if (relation && relation->property())
                        candidates.push_back(relation->property());
        }
        collectItemsOfClass(std::nullopt);
    }
    // Turns IDs into property objects. An ID with no match among the loaded public properties is
    // dropped without notice.
    for (uint64_t propertyID : publicIDs)
        for (const auto& property : allPublicCustomProperties_)
            if (property && property->propertyID() == propertyID) {
                candidates.push_back(property);
                break;
            }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        // Puts unnamed properties last: when exactly one name is empty, the result is true only if
        // that one is b. Two empty names fall through to the ordinary comparison.
        if (a->name().empty() != b->name().empty())
            return b->name().empty();
        return KSString::localizedStandardCompare(a->name(), b->name()) < 0;
    });
    propertyItems_ = std::move(candidates);
    // Covers the case where the list changes while the user is already typing. Otherwise nothing
    // needs updating now, because the begin-editing callbacks check the list themselves.
    if (filterTextView_->isFirstResponder()) {
        addPropertyButton_->setHidden(propertyItems_.empty());
    } else if (nameField_->isEditing()) {
        nameField_->setRightViewMode(propertyItems_.empty()
                                         ? platform::TextFieldViewMode::Never
                                         : platform::TextFieldViewMode::UnlessEditing);
    }
}

void TRBulkSetPropertyValuesView::setSetting(const std::shared_ptr<TRBulkEditPropertySetting>& s) {
    // Compares pointers, not contents. Changing the current setting in place and passing it again
    // refreshes nothing; a refresh needs another object.
    if (s == setting_)
        return;
    setting_ = s;
    updateFeatureClassRow();
    updateTextAttributesWithText(s ? s->filterExpression() : std::nullopt);
    // The expression is shown by the text view, not by this field. A single blank marks the field
    // as filled, which hides its placeholder and lets the clear button show during editing.
    filterField_->setText(s && !s->filterExpression().value_or("").empty() ? " " : "");
    nameField_->setText(s ? s->propertyName().value_or("") : "");
    valueField_->setText(s ? s->propertyFormatedValue().value_or("") : "");
    setNeedsLayout();
}

void TRBulkSetPropertyValuesView::updateFeatureClassRow() {
    // Shows one of two states: the class button with title and icon, or the "not specified" button
    // inside the field. An ID whose class cannot be found gets the second state, though the
    // setting keeps its ID.
    auto featureClass = TRUserFeatureClassManager::sharedManager().featureClassOfID(
        setting_ ? setting_->targetFeatureClassID() : 0);
    if (featureClass && setting_->targetFeatureClassID() != 0) {
        // One blank keeps the clear button showing.
        classField_->setText(" ");
        classField_->setRightView(nullptr);
        classButton_->setTitleForState(featureClass->titleForList(), platform::ControlStateNormal);
        classButton_->setImageForState(featureClass->iconImageForList(),
                                       platform::ControlStateNormal);
        classButton_->setHidden(false);
    } else {
        classField_->setText("");
        classField_->setRightView(notSpecifiedButton_);
        classField_->setRightViewMode(platform::TextFieldViewMode::Always);
        classButton_->setHidden(true);
    }
    setNeedsLayout();
}

void TRBulkSetPropertyValuesView::updateTextAttributesWithText(
    const std::optional<std::string>& text) {
    // Replacing the text may report a change, and textViewDidChange calls this method again. The
    // flag stops that loop, so it must be cleared on the way out; keep early returns out of the
    // part between.
    if (isUpdatingAttrText_)
        return;
    isUpdatingAttrText_ = true;
    if (!text || text->empty()) {
        filterTextView_->setText(text.value_or(""));
    } else {
        auto expression = DTExpression::expressionWithStringGramma(
            *text, DTExpressionComplexConditionGramma::sharedGramma());
        std::optional<DTAttributedString> styled;
        // Only an expression that compiles to components is coloured. Half-typed or invalid input
        // takes the plain branch below, so the user's text is kept as it is.
        if (expression && expression->RPNComponents())
            styled = expression->defaultAttributedStringWithFontNameFontSize(std::nullopt,
                                                                             kExpressionFontSize);
        if (styled) {
            // Length and selection must be read before the text is replaced, because the
            // assignment can move the cursor.
            const int64_t before = int64_t(KSString::length(filterTextView_->text()));
            const platform::TextRange selection = filterTextView_->selectedRange();
            filterTextView_->setAttributedText(
                TRAttributedTextOfStyledString(*styled, filterTextView_->font()));
            // The old selection is put back only if the length is unchanged. After typing "a+x"
            // both lengths are 3 and the cursor stays; with a different length the old range could
            // point to the wrong place or past the end.
            if (before != 0 && int64_t(KSString::length(styled->string)) == before)
                filterTextView_->setSelectedRange(selection);
        } else {
            filterTextView_->setText(*text);
        }
    }
    isUpdatingAttrText_ = false;
}

void TRBulkSetPropertyValuesView::saveSetting() {
    // Saves the whole setting, not just the changed part. A target class reset to 0 when the form
    // opened is therefore stored along with the first later edit.
    if (setting_)
        TRSettingsDAO::sharedDAO().setBulkEditPropertySetting(*setting_);
}

void TRBulkSetPropertyValuesView::relayoutAnimated() {
    setNeedsLayout();
    // The panel is told about the new size only if the screen is a snap panel. If it is another
    // kind or already gone, only the layout request remains.
    if (auto panel = std::dynamic_pointer_cast<TRBasicSnapPanelViewController>(delegateScreen()))
        panel->handlePanelContentViewSizeChangeAnimatedWithDuration(true, 0.25);
}

void TRBulkSetPropertyValuesView::endEditing() {
    // The base class is named because this overload without arguments hides the one taking a flag.
    // Ending the editing runs the end callbacks, which is how text still being typed gets into the
    // setting.
    platform::View::endEditing(true);
}

void TRBulkSetPropertyValuesView::setTargetFeatureClassID(uint64_t classID) {
    // Needs a setting in place. The ID is stored first because both the class row and the property
    // list are rebuilt from it.
    setting_->setTargetFeatureClassID(classID);
    saveSetting();
    updateFeatureClassRow();
    setNeedsLayout();
    updatePropertyItems();
}

// ---- Text

bool TRBulkSetPropertyValuesView::textFieldShouldBeginEditing(platform::TextField& field) {
    // The class row only looks like a text field. A tap opens the class choice, and false keeps
    // the keyboard from appearing for it.
    if (&field == classField_.get()) {
        didClickSelectFeatureClass(&field);
        return false;
    }
    // Passes the focus on to the text view, where the expression is really edited. Returning false
    // keeps the field from taking it back.
    if (&field == filterField_.get()) {
        filterTextView_->becomeFirstResponder();
        return false;
    }
    return true;
}

void TRBulkSetPropertyValuesView::textFieldDidBeginEditing(platform::TextField& field) {
    // Reached only for the name and value fields, as the other two refuse to edit. The hint is
    // removed while typing and put back when editing ends.
    field.setPlaceholder("");
    if (&field == nameField_.get() && !propertyItems_.empty())
        nameField_->setRightViewMode(platform::TextFieldViewMode::UnlessEditing);
}

void TRBulkSetPropertyValuesView::textFieldDidEndEditing(platform::TextField& field) {
    if (!setting_)
        return;
    const std::string text = field.text();
    if (&field == nameField_.get()) {
        field.setPlaceholder(bulkFormLocalized("Required"));
        nameField_->setRightViewMode(platform::TextFieldViewMode::Never);
        // Saves when the text differs or when no name was stored yet. Leaving an unset name empty
        // thus stores an empty string once; after that, unchanged text causes no write.
        if (setting_->propertyName().value_or("") != text || !setting_->propertyName()) {
            setting_->setPropertyName(text);
            saveSetting();
        }
    } else if (&field == valueField_.get()) {
        field.setPlaceholder(bulkFormLocalized("None"));
        if (setting_->propertyFormatedValue().value_or("") != text ||
            !setting_->propertyFormatedValue()) {
            setting_->setPropertyFormatedValue(text);
            saveSetting();
        }
    }
}

bool TRBulkSetPropertyValuesView::textFieldShouldClear(platform::TextField& field) {
    // Returns false because setTargetFeatureClassID already refreshes the row, including the
    // field's text.
    if (&field == classField_.get()) {
        setTargetFeatureClassID(0);
        return false;
    }
    if (&field == filterField_.get()) {
        // Clears the stored value, the text view and the marker blank together, since the field's
        // own clearing would remove only the blank. If editing goes on and ends with no text, the
        // filter stays unset.
        setting_->setFilterExpression(std::nullopt);
        saveSetting();
        filterTextView_->setText("");
        filterField_->setText("");
        setNeedsLayout();
        return false;
    }
    // The name and value fields clear themselves. The emptied text is stored when their editing
    // ends.
    return true;
}

bool TRBulkSetPropertyValuesView::textFieldShouldReturn(platform::TextField& field) {
    // Giving up focus ends the editing, so the Return key also stores the text.
    field.resignFirstResponder();
    return true;
}

void TRBulkSetPropertyValuesView::textViewDidBeginEditing(platform::TextView&) {
    // The layout reads this flag for the text view's height and the button line, so it must change
    // before relayoutAnimated asks for a new size.
    filterEditing_ = true;
    filterField_->setPlaceholder("");
    filterField_->setClearButtonMode(platform::TextFieldViewMode::Always);
    addPropertyButton_->setHidden(propertyItems_.empty());
    addFunctionButton_->setHidden(false);
    relayoutAnimated();
}

void TRBulkSetPropertyValuesView::textViewDidEndEditing(platform::TextView& textView) {
    filterEditing_ = false;
    filterField_->setPlaceholder(bulkFormLocalized("None"));
    filterField_->setClearButtonMode(platform::TextFieldViewMode::Never);
    addPropertyButton_->setHidden(true);
    addFunctionButton_->setHidden(true);
    const std::string text = textView.text();
    // An unset filter and an empty text count as equal here, so opening and leaving an empty
    // filter writes nothing and keeps it unset.
    if (setting_ && setting_->filterExpression().value_or("") != text) {
        setting_->setFilterExpression(text);
        saveSetting();
    }
    relayoutAnimated();
}

void TRBulkSetPropertyValuesView::textViewDidChange(platform::TextView& textView) {
    // Marked text is input still being composed, for example with a Chinese or Japanese keyboard.
    // Replacing the text then would break the composition, so colouring waits until it is
    // finished.
    if (!textView.markedTextRange())
        updateTextAttributesWithText(textView.text());
    filterField_->setText(textView.text().empty() ? "" : " ");
}

platform::View*
TRBulkSetPropertyValuesView::currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView&) {
    // The keys of the accessory view belong to the filter, so they act on its text view. The
    // pointer is borrowed; this form keeps the ownership.
    return filterTextView_.get();
}

// ---- Layout

double TRBulkSetPropertyValuesView::caculateHeightAndLayoutSubviews(bool layout,
                                                                    const Rect& bounds) {
    // One pass serves both measuring and placing: top moves down the same way in both cases, and
    // frames are written only when layout is true. New rows must advance top outside the layout
    // checks, or the measured height will no longer match.
    const double width = bounds.width;
    const double fieldWidth = std::max(0.0, width - 2 * kMargin);
    Size described = descriptionLabel_->sizeThatFits(Size{fieldWidth, 10000});
    const double descriptionHeight = std::ceil(described.height);
    // A description 36 points high makes the first row start at 76; without a description it
    // starts at 20.
    double top = descriptionHeight > 0 ? descriptionHeight + 40 : 20;
    if (layout) {
        scrollView_->setFrame(bounds);
        descriptionLabel_->setFrame(Rect{kMargin, kMargin, fieldWidth, descriptionHeight});
    }
    // Reads top by reference but does not move it, so the caller has to advance it after each row.
    auto row = [&](size_t separator, const std::shared_ptr<platform::TextField>& field) {
        if (layout) {
            separators_[separator]->setFrame(Rect{0, top, width, 1});
            field->setFrame(Rect{kMargin, top + 9, fieldWidth, kFieldHeight});
        }
    };
    // Feature class.
    row(0, classField_);
    if (layout && !classButton_->isHidden()) {
        const double leftWidth =
            classField_->leftView() ? classField_->leftView()->frame().width : 0;
        // Keeps 28 points free at the right end for the clear button. With a field width of 358
        // and a label of 110 the area is 220; a button 151 wide then starts 179 points into the
        // field and ends 28 before its edge.
        const double area = std::max(0.0, fieldWidth - leftWidth - 28);
        Size fitted = classButton_->sizeThatFits(Size{area, kFieldHeight});
        const double buttonWidth = std::min(std::ceil(fitted.width), area);
        classButton_->setFrame(Rect{kMargin + leftWidth + area - buttonWidth, top + 9 + 2,
                                    buttonWidth, kFieldHeight - 4});
    }
    top += kRowHeight + 1;
    // Filter.
    row(1, filterField_);
    // The text starts 28 points below the top of the filter field, under its label line. This row
    // therefore grows with its content and does not use kRowHeight.
    const double textTop = top + 9 + 28;
    double textHeight = 0;
    const std::string expression = filterTextView_->text();
    // While editing the height is fixed, so the form does not jump with each typed line. Otherwise
    // the text view takes what the text needs up to that same height, and an empty filter takes
    // none.
    if (filterEditing_) {
        textHeight = kEditingTextViewHeight;
    } else if (!expression.empty()) {
        textHeight =
            std::min(kEditingTextViewHeight,
                     std::ceil(filterTextView_->sizeThatFits(Size{fieldWidth, 10000}).height));
    }
    double bottom = textTop + textHeight;
    if (layout)
        filterTextView_->setFrame(Rect{kMargin, textTop, fieldWidth, textHeight});
    if (filterEditing_) {
        double x = kMargin;
        const double buttonsTop = bottom + 6;
        double buttonsHeight = addFunctionButton_->frame().height;
        // If there are no properties to offer, the first button is hidden and the function button
        // moves to the left margin. The line is as high as the taller visible button.
        if (!addPropertyButton_->isHidden()) {
            if (layout)
                addPropertyButton_->setFrame(Rect{x, buttonsTop, addPropertyButton_->frame().width,
                                                  addPropertyButton_->frame().height});
            x += addPropertyButton_->frame().width + 8;
            buttonsHeight = std::max(buttonsHeight, addPropertyButton_->frame().height);
        }
        if (layout)
            addFunctionButton_->setFrame(Rect{x, buttonsTop, addFunctionButton_->frame().width,
                                              addFunctionButton_->frame().height});
        bottom = buttonsTop + buttonsHeight;
    }
    top = bottom + 8;
    // Name and value.
    row(2, nameField_);
    top += kRowHeight + 1;
    row(3, valueField_);
    top += kRowHeight + 1;
    if (layout)
        separators_[4]->setFrame(Rect{0, top, width, 1});
    const double buttonsTop = top + 1 + 20;
    // The form can be measured before it is in a window. The main screen's width then decides the
    // button size instead.
    auto window = this->window();
    const double windowWidth = window ? window->bounds().width : platform::mainScreenSize().width;
    const double buttonWidth = buttonWidthForWindowWidth(windowWidth);
    if (layout) {
        cancelButton_->setFrame(Rect{kMargin, buttonsTop, buttonWidth, kButtonHeight});
        doneButton_->setFrame(
            Rect{width - kMargin - buttonWidth, buttonsTop, buttonWidth, kButtonHeight});
        // Rounded so that the middle button starts on a whole point: a width of 390 with buttons
        // of 74 gives 158.
        settingButton_->setFrame(
            Rect{std::round((width - buttonWidth) / 2), buttonsTop, buttonWidth, kButtonHeight});
    }
    return buttonsTop + kButtonHeight + kMargin;
}

Size TRBulkSetPropertyValuesView::contentSizeThatFits(Size size) {
    // Measures without moving any subview. The height passed in is 0 because the measuring pass
    // does not use it; only the width affects the result.
    return Size{size.width, caculateHeightAndLayoutSubviews(false, Rect{0, 0, size.width, 0})};
}

void TRBulkSetPropertyValuesView::layoutSubviews() {
    platform::View::layoutSubviews();
    double height = caculateHeightAndLayoutSubviews(true, bounds());
    // The scroll view fills the bounds, while its content keeps the full form height. When the
    // panel is lower than the form, the rest can be reached by scrolling.
    scrollView_->setContentSize(Size{bounds().width, height});
}
