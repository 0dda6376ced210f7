#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Value.h"
#include "store/settings/TRBulkEditPropertySetting.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"
#include "uikit/snap/KSContentView.h"

class TRBasicViewController;
class TRItem;
class TRPropertyItem;

// The screen the form works through: its alerts, child panels, busy
// screens, tips and posts. Nothing is asked of it beyond a screen's calls.
class TRBulkSetPropertyValuesViewDelegate {
public:
    virtual ~TRBulkSetPropertyValuesViewDelegate() = default;
};

// The form of the bulk panel: a target feature class, a condition that
// narrows the items, the property's name and the value as display text,
// and Cancel, the setting menu and Set. Set writes the value to every
// remaining item that has a value row of a user-defined property of that
// name, in one store transaction. What is typed is kept as the current
// setting of the settings store; settings can be saved and loaded. Main
// thread only, apart from its two background reads and the Set run.
class TRBulkSetPropertyValuesView : public platform::View,
                                    public KSContentView,
                                    public platform::TextFieldDelegate,
                                    public platform::TextViewDelegate,
                                    public TRKeyboardButtonAccessoryViewDelegate {
public:
    using Items = std::vector<std::shared_ptr<TRItem>>;
    using Properties = std::vector<std::shared_ptr<TRPropertyItem>>;

    static constexpr double kMargin = 20;
    static constexpr double kRowHeight = 48;
    static constexpr double kFieldHeight = 32;
    static constexpr double kButtonHeight = 42;
    static constexpr double kEditingTextViewHeight = 60;
    static constexpr double kExpressionFontSize = 15;

    // Made through this call: the view hands itself to its subviews. The
    // delegate is a screen adopting the protocol above, not retained.
    static std::shared_ptr<TRBulkSetPropertyValuesView>
    viewWithItemsDelegate(Items items, const std::shared_ptr<TRBasicViewController>& delegate);
    TRBulkSetPropertyValuesView(Items items,
                                const std::shared_ptr<TRBasicViewController>& delegate);
    ~TRBulkSetPropertyValuesView() override;

    // ---- Pure rules of the form.
    // The prefix followed by one more than the largest number after it
    // among the titles (0 when none).
    static std::string suggestedTitleWithPrefix(const std::vector<TRBulkEditPropertySetting>& saved,
                                                const std::string& prefix);
    // The 37 function templates with their description keys, sorted by
    // template ignoring case.
    static const std::vector<std::pair<std::string, std::string>>& functionTemplates();
    // The width of the three buttons for the device window's width.
    static double buttonWidthForWindowWidth(double windowWidth);

    const Items& items() const { return items_; }
    const platform::IndexSet& featureClassIDs() const { return featureClassIDs_; }
    const Properties& propertyItems() const { return propertyItems_; }
    bool hasLoadedPublicProperties() const { return loaded_; }
    bool showSettingContent() const { return showSettingContent_; }
    const std::shared_ptr<TRBulkEditPropertySetting>& setting() const { return setting_; }
    // Shows the setting in the fields; the same object changes nothing.
    void setSetting(const std::shared_ptr<TRBulkEditPropertySetting>& setting);
    void updatePropertyItems();
    void updateTextAttributesWithText(const std::optional<std::string>& text);

    // ---- Subviews (for the panel and tests).
    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::TextField>& featureClassField() const { return classField_; }
    const std::shared_ptr<platform::Button>& featureClassButton() const { return classButton_; }
    const std::shared_ptr<platform::Button>& notSpecifiedButton() const {
        return notSpecifiedButton_;
    }
    const std::shared_ptr<platform::TextField>& filterField() const { return filterField_; }
    const std::shared_ptr<platform::TextView>& filterTextView() const { return filterTextView_; }
    const std::shared_ptr<platform::Button>& addPropertyButton() const {
        return addPropertyButton_;
    }
    const std::shared_ptr<platform::Button>& addFunctionButton() const {
        return addFunctionButton_;
    }
    const std::shared_ptr<platform::TextField>& nameField() const { return nameField_; }
    const std::shared_ptr<platform::Button>& namePlusButton() const { return namePlusButton_; }
    const std::shared_ptr<platform::TextField>& valueField() const { return valueField_; }
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::Button>& settingButton() const { return settingButton_; }
    const std::shared_ptr<platform::Button>& doneButton() const { return doneButton_; }

    // ---- Actions.
    void didClickSelectFeatureClass(platform::View* sender);
    void didClickFilterExpressionAddPropertyButton(platform::View* sender);
    void didClickFilterExpressionAddFunctionButton(platform::View* sender);
    void didClickPropertyNameButton(platform::View* sender);
    void didClickCancelButton(platform::View* sender);
    void didClickSettingButton(platform::View* sender);
    void didClickDoneButton(platform::View* sender);
    // The setting menu's entries, as the menu runs them.
    void saveCurrentSettingWithTitle();
    void showLoadSettingPanel();

    // ---- Layout.
    double caculateHeightAndLayoutSubviews(bool layout, const platform::Rect& bounds);
    platform::Size contentSizeThatFits(platform::Size size) override;
    void layoutSubviews() override;

    // ---- Text.
    bool textFieldShouldBeginEditing(platform::TextField& field) override;
    void textFieldDidBeginEditing(platform::TextField& field) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    bool textFieldShouldClear(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;
    void textViewDidBeginEditing(platform::TextView& textView) override;
    void textViewDidEndEditing(platform::TextView& textView) override;
    void textViewDidChange(platform::TextView& textView) override;
    platform::View* currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) override;

    std::string className() const override { return "TRBulkSetPropertyValuesView"; }

private:
    template <typename T> std::shared_ptr<T> roleOfView() {
        auto self = sharedView();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(this)) : nullptr;
    }
    std::shared_ptr<TRBasicViewController> delegateScreen() const { return delegate_.lock(); }
    void makeSubviews();
    void wireSubviews();
    void loadPublicPropertiesInBackground();
    void saveSetting();
    void updateFeatureClassRow();
    void relayoutAnimated();
    void endEditing();
    void insertIntoFilter(const std::string& text);
    void showPropertyNameChooserInsertingIntoFilter(bool intoFilter, bool nameHadFocus);
    void setTargetFeatureClassID(uint64_t classID);
    void runSetWithSetting(const TRBulkEditPropertySetting& setting);

    Items items_;
    platform::IndexSet featureClassIDs_;
    Properties allPublicCustomProperties_;
    std::map<uint64_t, platform::IndexSet> itemIDAndPublicPropertyIDsDict_;
    Properties propertyItems_;
    bool loaded_ = false;
    bool isUpdatingAttrText_ = false;
    bool showSettingContent_ = false;
    bool filterEditing_ = false;
    std::shared_ptr<TRBulkEditPropertySetting> setting_;
    std::weak_ptr<TRBasicViewController> delegate_;

    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::Label> descriptionLabel_;
    std::vector<std::shared_ptr<platform::View>> separators_;
    std::shared_ptr<platform::TextField> classField_;
    std::shared_ptr<platform::Button> classButton_;
    std::shared_ptr<platform::Button> notSpecifiedButton_;
    std::shared_ptr<platform::TextField> filterField_;
    std::shared_ptr<platform::TextView> filterTextView_;
    std::shared_ptr<platform::Button> addPropertyButton_;
    std::shared_ptr<platform::Button> addFunctionButton_;
    std::shared_ptr<platform::TextField> nameField_;
    std::shared_ptr<platform::Button> namePlusButton_;
    std::shared_ptr<platform::TextField> valueField_;
    std::shared_ptr<platform::Button> cancelButton_;
    std::shared_ptr<platform::Button> settingButton_;
    std::shared_ptr<platform::Button> doneButton_;
};
