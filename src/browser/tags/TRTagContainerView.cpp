/*
 * Keeps a row of tag chips in step with the list of selected names. The order of the subviews is
 * the state that matters: selected chips first, then unselected ones in the tag table's order,
 * then the add chip, and the insert helpers find their place by walking that order. A tapped chip
 * flips itself and reports through the relay; the container then updates tags_, moves the chip to
 * its new group and tells its own delegate last. New names come in through two callbacks handed to
 * the delegate, which may run later.
 */
#include "browser/tags/TRTagContainerView.h"

#include <algorithm>

#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr double kTagContainerMarginVertical = 8;
constexpr double kTagContainerMarginHorizontal = 10;
constexpr double kTagContainerGap = 5;

bool tagListContains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

// Stands between the chips and the container because chips keep a weak_ptr to their delegate, and
// the container cannot produce a shared pointer to itself inside its own constructor, where the
// add chip is made. Once the container drops relay_, a chip that lives on finds its delegate
// expired.
class TRTagContainerView::ChipRelay : public TRTagButtonDelegate {
public:
    explicit ChipRelay(TRTagContainerView* container) : container_(container) {}
    void tagButtonDidClickAdd() override { container_->tagButtonDidClickAdd(); }
    void tagButtonDidSelect(TRTagButton& button) override {
        container_->tagButtonDidSelect(button);
    }
    void tagButtonDidDeselect(TRTagButton& button) override {
        container_->tagButtonDidDeselect(button);
    }

private:
    TRTagContainerView* container_; // owns the relay
};

TRTagContainerView::TRTagContainerView(const std::shared_ptr<TRTagContainerViewDelegate>& delegate)
    : delegate_(delegate) {
    tags_.reserve(10);
    relay_ = std::make_shared<ChipRelay>(this);
    addButton_ = TRTagButton::initForAddingAndWithDelegate(relay_);
    setEdgeMargin(platform::EdgeInsets{kTagContainerMarginVertical, kTagContainerMarginHorizontal,
                                       kTagContainerMarginVertical, kTagContainerMarginHorizontal});
    setGapSpacing(platform::Size{kTagContainerGap, kTagContainerGap});
}

TRTagContainerView::~TRTagContainerView() = default;

// The optional tells "not read yet" from "read and empty", so an empty table is not queried again.
// The names are kept from then on; acceptNewTag appends to them instead of reading the store anew.
const std::vector<std::string>& TRTagContainerView::allTags() {
    if (!allTags_) {
        std::vector<std::string> names;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { names = dao.allTagNamesMatchKeyword(std::nullopt); });
        allTags_ = std::move(names);
    }
    return *allTags_;
}

bool TRTagContainerView::isSelectedTag(const std::string& name) const {
    return tagListContains(tags_, name);
}

bool TRTagContainerView::addButtonShows() const {
    return addButton_->superview() == this;
}

std::vector<std::shared_ptr<TRTagButton>> TRTagContainerView::chips() const {
    std::vector<std::shared_ptr<TRTagButton>> chips;
    for (const auto& view : subviews())
        if (auto chip = std::dynamic_pointer_cast<TRTagButton>(view))
            chips.push_back(chip);
    return chips;
}

// Finds the owning pointer by address, so callers can hold the chip while they move it among the
// subviews. Null when the button is not a direct subview, and the tap callbacks then do nothing.
std::shared_ptr<TRTagButton> TRTagContainerView::sharedChip(TRTagButton& button) const {
    for (const auto& view : subviews())
        if (view.get() == &button)
            return std::static_pointer_cast<TRTagButton>(view);
    return nullptr;
}

std::shared_ptr<TRTagButton> TRTagContainerView::makeChip(const std::string& title, bool mark,
                                                          bool selected, bool editable) {
    return std::make_shared<TRTagButton>(title, mark, selected, editable, relay_);
}

void TRTagContainerView::insertBeforeAddButton(const std::shared_ptr<TRTagButton>& chip) {
    if (addButtonShows())
        insertSubviewBelowSubview(chip, addButton_.get());
    else
        addSubview(chip);
}

// With a and b selected and c, d unselected, selecting d gives a, b, d, c and the add chip. The
// chip's own state must already be selected. The loop returns right after the insert, as that
// changes the list being walked.
void TRTagContainerView::moveToEndOfSelected(const std::shared_ptr<TRTagButton>& chip) {
    for (const auto& view : subviews()) {
        auto other = std::dynamic_pointer_cast<TRTagButton>(view);
        if (!other || other == chip)
            continue;
        if (other == addButton_ || !other->isSelected()) {
            insertSubviewBelowSubview(chip, other.get());
            return;
        }
    }
    addSubview(chip);
}

// isSelectedTag looks at tags_ alone, so a name that comes just from the feature class still gets
// an unselected chip that can be picked as the item's own tag.
void TRTagContainerView::addUnselectedChips() {
    for (const std::string& name : allTags())
        if (!isSelectedTag(name))
            insertBeforeAddButton(makeChip(name, false, false, true));
}

void TRTagContainerView::giveSubviewsEditingState() {
    for (const auto& chip : chips())
        chip->setEditing(editing_);
    setNeedsLayout();
}

void TRTagContainerView::setItemTagsWithFeatureClassTags(
    const std::optional<std::vector<std::string>>& itemTags,
    const std::optional<std::vector<std::string>>& classTags) {
    forFeatureClass_ = false;
    featureClassTags_ = classTags.value_or(std::vector<std::string>{});
    tags_ = itemTags.value_or(std::vector<std::string>{});
    // Walks a copy, because removing a view changes the list of subviews. The add chip stays in
    // place, so the new chips are inserted in front of it.
    for (const auto& view : std::vector<std::shared_ptr<platform::View>>(subviews()))
        if (view != addButton_)
            view->removeFromSuperview();
    for (const std::string& name : featureClassTags_)
        insertBeforeAddButton(makeChip(name, true, true, false));
    for (const std::string& name : tags_)
        insertBeforeAddButton(makeChip(name, false, true, true));
    if (editing_) {
        addUnselectedChips();
        if (!addButtonShows())
            addSubview(addButton_);
    }
    // New chips start with editing off, so this has to follow the inserts.
    giveSubviewsEditingState();
}

// Here the tags being edited are the feature class's own: they go into tags_ and their chips are
// both marked and editable, unlike the fixed marked chips of an item.
void TRTagContainerView::setFeatureClassTags(const std::optional<std::vector<std::string>>& tags) {
    forFeatureClass_ = true;
    featureClassTags_.clear();
    tags_ = tags.value_or(std::vector<std::string>{});
    for (const auto& view : std::vector<std::shared_ptr<platform::View>>(subviews()))
        if (view != addButton_)
            view->removeFromSuperview();
    for (const std::string& name : tags_)
        insertBeforeAddButton(makeChip(name, true, true, true));
    if (editing_) {
        addUnselectedChips();
        if (!addButtonShows())
            addSubview(addButton_);
    }
    giveSubviewsEditingState();
}

void TRTagContainerView::updateItemFeatureClassTags(const std::vector<std::string>& tags) {
    featureClassTags_ = tags;
    for (const auto& chip : chips())
        if (!chip->title().empty() && chip->belongsToFeatureClass())
            chip->removeFromSuperview();
    // Taken once, after the old marked chips are gone. Inserting each new chip just below this
    // same view keeps the list's order: x becomes A x, then A B x.
    std::shared_ptr<platform::View> first = subviews().empty() ? nullptr : subviews().front();
    for (const std::string& name : featureClassTags_) {
        auto chip = makeChip(name, true, true, false);
        chip->setEditing(editing_);
        if (first)
            insertSubviewBelowSubview(chip, first.get());
        else
            addSubview(chip);
    }
    setNeedsLayout();
}

void TRTagContainerView::clearTags() {
    setItemTagsWithFeatureClassTags(std::nullopt, std::nullopt);
}

bool TRTagContainerView::hasAnyTags() const {
    return !featureClassTags_.empty() || !tags_.empty();
}

void TRTagContainerView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    if (editing == editing_)
        return;
    editing_ = editing;
    if (editing) {
        // The add chip is not in the row yet, so these chips are appended, and adding it
        // afterwards puts it last.
        addUnselectedChips();
        addSubview(addButton_);
    } else {
        for (const auto& chip : chips())
            if (!chip->title().empty() && !chip->belongsToFeatureClass() &&
                !isSelectedTag(chip->title()))
                chip->removeFromSuperview();
        addButton_->removeFromSuperview();
    }
    giveSubviewsEditingState();
}

// --- Chips -------------------------------------------------------------------

void TRTagContainerView::tagButtonDidSelect(TRTagButton& button) {
    auto chip = sharedChip(button);
    if (!chip)
        return;
    const std::string title = chip->title();
    // Appending matches the chip's new place at the end of the selected group, so tags_ and the
    // row keep the same order. The delegate is called after both have changed and can read the new
    // tags().
    tags_.push_back(title);
    chip->setBelongsToFeatureClass(forFeatureClass_);
    moveToEndOfSelected(chip);
    setNeedsLayout();
    if (auto d = delegate())
        d->tagViewDidSelectTag(*this, title);
}

void TRTagContainerView::tagButtonDidDeselect(TRTagButton& button) {
    auto chip = sharedChip(button);
    if (!chip)
        return;
    const std::string title = chip->title();
    // Must come before the order list is built, so that the name counts as unselected and gets a
    // rank of its own.
    tags_.erase(std::remove(tags_.begin(), tags_.end(), title), tags_.end());
    chip->setBelongsToFeatureClass(false);
    // The known names that are not selected, in the tag table's order; a
    // name missing there goes last, before the add chip.
    std::vector<std::string> order;
    for (const std::string& name : allTags())
        if (!isSelectedTag(name))
            order.push_back(name);
    auto rank = [&](const std::string& name) {
        return size_t(std::find(order.begin(), order.end(), name) - order.begin());
    };
    // With art, book and cook unselected and book just released, place is 1; art has rank 0 and is
    // passed, cook has rank 2, so book goes before cook. A name missing from the table ranks as
    // order.size(), which fails the test below and leaves the add chip as the stop.
    const size_t place = rank(title);
    std::shared_ptr<platform::View> before;
    for (const auto& other : chips()) {
        if (other == chip)
            continue;
        if (other == addButton_ || (!other->isSelected() && !other->belongsToFeatureClass() &&
                                    (place < order.size() && rank(other->title()) > place))) {
            before = other;
            break;
        }
    }
    if (before)
        insertSubviewBelowSubview(chip, before.get());
    else
        addSubview(chip);
    setNeedsLayout();
    if (auto d = delegate())
        d->tagViewDidDeselectTag(*this, title);
}

void TRTagContainerView::tagButtonDidClickAdd() {
    auto d = delegate();
    if (!d)
        return;
    // The delegate may keep the callbacks for as long as it likes. They hold the container weakly
    // and do nothing once it has gone.
    std::weak_ptr<platform::Responder> weakSelf = weak_from_this();
    auto container = [weakSelf] {
        return std::dynamic_pointer_cast<TRTagContainerView>(weakSelf.lock());
    };
    TRTagContainerViewDelegate::ValidationBlock validation =
        [container](const std::string& name, bool* exists, bool* alreadySelected) {
            auto self = container();
            if (!self)
                return;
            // A selected name also counts as existing, even if the table does not list it. Either
            // pointer may be null when the caller does not want that flag.
            if (self->isSelectedTag(name)) {
                if (exists)
                    *exists = true;
                if (alreadySelected)
                    *alreadySelected = true;
            } else if (tagListContains(self->allTags(), name) && exists) {
                *exists = true;
            }
        };
    TRTagContainerViewDelegate::CompletionBlock completion =
        [container](const std::optional<std::string>& name) {
            auto self = container();
            if (!self || !name || self->isSelectedTag(*name))
                return;
            self->acceptNewTag(*name);
        };
    d->tagViewDidClickAddButtonOnValidationAndCompletion(*this, std::move(validation),
                                                         std::move(completion));
}

// The caller has checked that the name is not in tags_ yet. A known name loses its unselected chip
// and gets a fresh selected one, while a fixed mark chip of the same name on an item stays. The
// view delegate is not called back here, since the name came from it.
void TRTagContainerView::acceptNewTag(const std::string& name) {
    tags_.push_back(name);
    if (tagListContains(allTags(), name)) {
        for (const auto& chip : chips()) {
            if (chip->title() != name || (chip->belongsToFeatureClass() && !forFeatureClass_))
                continue;
            chip->removeFromSuperview();
            break;
        }
    } else {
        // allTags() in the condition above has filled the optional, so it can be dereferenced.
        allTags_->push_back(name);
    }
    auto chip = makeChip(name, forFeatureClass_, true, true);
    chip->setEditing(editing_);
    // Added at the end first, then moved in front of the unselected chips and the add chip.
    addSubview(chip);
    moveToEndOfSelected(chip);
    setNeedsLayout();
}
