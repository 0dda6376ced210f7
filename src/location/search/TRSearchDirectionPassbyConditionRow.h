#pragma once

#include <memory>

#include "browser/search/TRSearchTextField.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/View.h"

class TRSearchDirectionPassbyConditionRow;

// The directions screen: it owns the rows and removes them.
class TRSearchDirectionPassbyConditionRowDelegate : public TRSearchTextFieldDelegate {
public:
    virtual void searchRowDidClickRemove(TRSearchDirectionPassbyConditionRow& row) = 0;
};

// One via point of the directions screen: a close button, the input box and
// the via point's search field. Main thread only.
class TRSearchDirectionPassbyConditionRow : public platform::View {
public:
    // The delegate is not retained.
    TRSearchDirectionPassbyConditionRow(
        const platform::Rect& frame, const std::shared_ptr<platform::View>& inputAccessoryView,
        const std::shared_ptr<TRSearchDirectionPassbyConditionRowDelegate>& delegate);
    static std::shared_ptr<TRSearchDirectionPassbyConditionRow>
    initWithFrameInputAccessoryViewDelegate(
        const platform::Rect& frame, const std::shared_ptr<platform::View>& inputAccessoryView,
        const std::shared_ptr<TRSearchDirectionPassbyConditionRowDelegate>& delegate);

    const std::shared_ptr<TRSearchTextField>& inputField() const { return inputField_; }
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<platform::ImageView>& backgroundImageView() const {
        return backgroundImageView_;
    }

    void clickLeftButton(platform::Button& button);
    void layoutSubviews() override;
    std::string className() const override { return "TRSearchDirectionPassbyConditionRow"; }

private:
    std::weak_ptr<TRSearchDirectionPassbyConditionRowDelegate> delegate_;
    std::shared_ptr<platform::Button> closeButton_;
    std::shared_ptr<platform::ImageView> backgroundImageView_;
    std::shared_ptr<TRSearchTextField> inputField_;
};
