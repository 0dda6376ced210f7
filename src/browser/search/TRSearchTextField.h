#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Color.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "ui/Button.h"
#include "ui/TextField.h"
#include "uikit/views/KSRoundRectLabel.h"

class TRMapAnnotation;
class TRSearchTextField;
// The directions back ends' condition lives on a higher floor; the field
// reaches it through the makers bound at start-up.
class TRGeoQueryDirectionCondition;

class TRSearchTextFieldDelegate : public platform::TextFieldDelegate {
public:
    virtual void textFieldDidChangeText(TRSearchTextField& field) { (void)field; }
    virtual void textFieldDidClickBookmark(TRSearchTextField& field, platform::Button& bookmark) {
        (void)field;
        (void)bookmark;
    }
};

// How a field's content becomes a directions condition.
struct TRSearchTextFieldConditionMakers {
    std::function<std::shared_ptr<TRGeoQueryDirectionCondition>(const TRCoordinate2D&)>
        conditionOfCoordinate;
    std::function<std::shared_ptr<TRGeoQueryDirectionCondition>(const std::optional<std::string>&)>
        conditionOfText;
    std::function<bool(const TRGeoQueryDirectionCondition&)> isValidForSearch;
};
void TRSearchTextFieldBindConditionMakers(TRSearchTextFieldConditionMakers makers);

// What a search field takes and gives: an item, a text, or anything else
// (which empties the field).
using TRSearchConditionObject = platform::Value;

// The search field of the search screens and the item browser: text, or an
// item shown as a coloured badge in place of the text. Any key typed while
// an item is held drops the item. Main thread only.
class TRSearchTextField : public platform::TextField {
public:
    explicit TRSearchTextField(const platform::Rect& frame = {}, bool showBookmark = true);
    // As made from a nib: always a bookmark button, no kept text colour.
    static std::shared_ptr<TRSearchTextField> initWithCoder();
    ~TRSearchTextField() override;

    void setLeftViewAsSearchIndicator();
    void setLeftViewAsImage(const std::shared_ptr<KSImage>& image);
    void setLeftViewWithString(const std::string& text);
    void setRightViewAsBookmarkButton();

    const std::shared_ptr<TRMapAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation);
    const std::shared_ptr<KSRoundRectLabel>& annotationLabel() const { return annotationLabel_; }
    bool isUsingAnnotationAsInput() const { return annotation_ != nullptr; }
    void updateAnnotationLableVisibility();
    void synchronizeAnnotationLableText();

    TRSearchConditionObject conditionObject() const;
    void setTextWithConditionObject(const TRSearchConditionObject& object);
    std::shared_ptr<TRGeoQueryDirectionCondition> searchCondition() const;
    bool isValidForSearch() const;
    void exchangeWithSearchTextField(TRSearchTextField& other);

    std::shared_ptr<TRSearchTextFieldDelegate> searchDelegate() const;

    void handleClickBookmark(platform::Button& button);
    void handleTextDidChangeNotification(const platform::Notification& notification);

    void layoutSubviews() override;
    platform::Rect editingRectForBounds(const platform::Rect& bounds) const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void firstResponderWasDropped() override;
    std::string className() const override { return "TRSearchTextField"; }

    static constexpr KSColor kLabelColorFocused = KSColorMake(50, 123, 246, 100);
    static constexpr KSColor kLabelColorIdle = KSColorMake(156, 201, 251, 100);

private:
    struct NibTag {};
    TRSearchTextField(const platform::Rect& frame, NibTag);
    void observeTextChanges();
    std::string annotationLabelText() const;

    std::shared_ptr<TRMapAnnotation> annotation_;
    std::shared_ptr<KSRoundRectLabel> annotationLabel_;
    std::optional<platform::Color> m_originalTextColor;
    platform::NotificationCenter::Token textObserver_ = 0;
    // Queued drops of a held item find the field through this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
