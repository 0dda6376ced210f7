#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/tags/TRTagButton.h"
#include "uikit/container/KSLayoutRowView.h"

class TRTagContainerView;

class TRTagContainerViewDelegate {
public:
    // Sets the flags a proposed name deserves; flags are only ever set.
    using ValidationBlock =
        std::function<void(const std::string& name, bool* exists, bool* alreadySelected)>;
    // The name the delegate accepted (nil: none).
    using CompletionBlock = std::function<void(const std::optional<std::string>& name)>;

    virtual ~TRTagContainerViewDelegate() = default;
    virtual void tagViewDidClickAddButtonOnValidationAndCompletion(TRTagContainerView& view,
                                                                   ValidationBlock validation,
                                                                   CompletionBlock completion) = 0;
    virtual void tagViewDidSelectTag(TRTagContainerView& view, const std::string& tag) = 0;
    virtual void tagViewDidDeselectTag(TRTagContainerView& view, const std::string& tag) = 0;
};

// The tags of an item as flowing chips: the tags its feature class gives it
// (marked, fixed), then its own. While editing every other known tag name
// follows as an unselected chip, and the add chip comes last; taps move
// chips between the groups. The container only reports; storing tags is
// the delegate's work. Main thread only.
class TRTagContainerView : public KSLayoutRowView, public TRTagButtonDelegate {
public:
    explicit TRTagContainerView(const std::shared_ptr<TRTagContainerViewDelegate>& delegate);
    ~TRTagContainerView() override;

    // Not retained.
    std::shared_ptr<TRTagContainerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRTagContainerViewDelegate>& d) { delegate_ = d; }

    // Nil lists are empty.
    void setItemTagsWithFeatureClassTags(const std::optional<std::vector<std::string>>& itemTags,
                                         const std::optional<std::vector<std::string>>& classTags);
    void setFeatureClassTags(const std::optional<std::vector<std::string>>& tags);
    void updateItemFeatureClassTags(const std::vector<std::string>& tags);
    void clearTags();
    bool hasAnyTags() const;
    bool isEditing() const { return editing_; }
    void setEditingAnimated(bool editing, bool animated) override;

    const std::vector<std::string>& tags() const { return tags_; }
    const std::vector<std::string>& featureClassTags() const { return featureClassTags_; }
    bool isForFeatureClass() const { return forFeatureClass_; }
    const std::shared_ptr<TRTagButton>& addButton() const { return addButton_; }
    // The chips in their order (the add chip included while it shows).
    std::vector<std::shared_ptr<TRTagButton>> chips() const;

    // From the chips.
    void tagButtonDidClickAdd() override;
    void tagButtonDidSelect(TRTagButton& button) override;
    void tagButtonDidDeselect(TRTagButton& button) override;

    std::string className() const override { return "TRTagContainerView"; }

private:
    class ChipRelay;

    // Every known tag name, read from the store on first need.
    const std::vector<std::string>& allTags();
    bool isSelectedTag(const std::string& name) const;
    bool addButtonShows() const;
    std::shared_ptr<TRTagButton> makeChip(const std::string& title, bool mark, bool selected,
                                          bool editable);
    // Before the add chip when it shows, else at the end.
    void insertBeforeAddButton(const std::shared_ptr<TRTagButton>& chip);
    // Just before the first unselected chip or the add chip.
    void moveToEndOfSelected(const std::shared_ptr<TRTagButton>& chip);
    void addUnselectedChips();
    void giveSubviewsEditingState();
    std::shared_ptr<TRTagButton> sharedChip(TRTagButton& button) const;
    // A name the delegate accepted through the add chip, not yet selected.
    void acceptNewTag(const std::string& name);

    std::optional<std::vector<std::string>> allTags_;
    std::vector<std::string> featureClassTags_;
    std::vector<std::string> tags_;
    bool forFeatureClass_ = false;
    std::shared_ptr<TRTagButton> addButton_;
    bool editing_ = false;
    std::weak_ptr<TRTagContainerViewDelegate> delegate_;
    // Hands the chips' taps to this container; chips hold it weakly.
    std::shared_ptr<ChipRelay> relay_;
};
