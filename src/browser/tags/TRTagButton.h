#pragma once

#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class TRTagButton;

class TRTagButtonDelegate {
public:
    virtual ~TRTagButtonDelegate() = default;
    virtual void tagButtonDidClickAdd() = 0;
    virtual void tagButtonDidSelect(TRTagButton& button) = 0;
    virtual void tagButtonDidDeselect(TRTagButton& button) = 0;
};

// One tag chip: the name over a stretchable background, with the
// feature-class mark at the right end on chips of a feature class. The add
// chip shows only the add image. While editing a tap flips the chip between
// selected and unselected and tells the delegate. Main thread only.
class TRTagButton : public platform::View {
public:
    static constexpr double kInitialSide = 34;
    static constexpr double kMaxTitleWidth = 250;

    // A tag chip, sized to fit.
    TRTagButton(const std::string& title, bool belongsToFeatureClass, bool selected, bool editable,
                const std::shared_ptr<TRTagButtonDelegate>& delegate);
    // The add chip.
    struct ForAdding {};
    TRTagButton(ForAdding, const std::shared_ptr<TRTagButtonDelegate>& delegate);
    static std::shared_ptr<TRTagButton>
    initForAddingAndWithDelegate(const std::shared_ptr<TRTagButtonDelegate>& delegate);

    bool isEditable() const { return editable_; }
    bool isSelected() const { return selected_; }
    bool isEditing() const { return editing_; }
    bool isForAdding() const { return forAdding_; }
    // Stored only on editable chips.
    void setEditing(bool editing);
    // Not retained.
    std::shared_ptr<TRTagButtonDelegate> delegate() const { return delegate_.lock(); }

    std::string title() const { return titleLabel_->text(); }
    bool belongsToFeatureClass() const { return featureClassIconView_ != nullptr; }
    // Adds or removes the mark, then resizes.
    void setBelongsToFeatureClass(bool belongs);
    // The title colour of the state.
    void updateWithSelect(bool selected);
    void resizeToFit();

    const std::shared_ptr<platform::ImageView>& backgroundImage() const { return backgroundImage_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Button>& editingButton() const { return editingButton_; }
    const std::shared_ptr<platform::ImageView>& featureClassIconView() const {
        return featureClassIconView_;
    }

    void layoutSubviews() override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchList& touches,
                          const platform::Event& event) override;
    std::string className() const override { return "TRTagButton"; }

private:
    void makeCommonViews();
    // The image button is on the chip and can be seen.
    bool showsEditingButton() const;

    bool editable_ = false;
    bool selected_ = false;
    bool editing_ = false;
    bool forAdding_ = false;
    std::weak_ptr<TRTagButtonDelegate> delegate_;
    std::shared_ptr<platform::ImageView> backgroundImage_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Button> editingButton_;
    std::shared_ptr<platform::ImageView> featureClassIconView_;
};
