// The directions screen's conditions: via-point rows, the main screen's
// entry points, suggestions while a field is edited and the sources behind
// each field's bookmark button.
#include <algorithm>

#include "browser/screen/TRUserItemViewController.h"
#include "foundation/values/TRLocationCoordinate.h"
#include "location/directions/TRGeoQuery.h"
#include "location/search/TRContactAddressPickerViewController.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRRecentItem.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

std::string conditionsText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Cuts spaces and tabs only. No text stays nil while a blank text becomes "", and the caller's
// comparison of keywords tells the two apart.
std::optional<std::string> conditionsTrimmed(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const auto first = text->find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const auto last = text->find_last_not_of(" \t");
    // For " ab " first is 1 and last is 2, so the length is 2 and "ab" remains.
    return text->substr(first, last - first + 1);
}

constexpr double kPassbyAnimationDuration = 0.3;

// The same rows: the same kinds of items, ids, titles and subtitles in the
// same order.
bool conditionsSameSuggestions(const TRSearchDirectionViewController::ItemList& a,
                               const TRSearchDirectionViewController::ItemList& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The same object always matches, whatever its ID; so do two nulls.
        if (a[i] == b[i])
            continue;
        // Different objects match only with a real ID: 0 identifies nothing, so two such items
        // count as different even with equal titles. Classes are compared by the address of their
        // class object.
        if (!a[i] || !b[i] || &a[i]->itemClass() != &b[i]->itemClass() ||
            a[i]->itemID() != b[i]->itemID() || a[i]->itemID() == 0 ||
            a[i]->title() != b[i]->title() || a[i]->subtitle() != b[i]->subtitle())
            return false;
    }
    return true;
}

} // namespace

// Tells only that the marker exists and is switched on. Whether its coordinate can be used is a
// separate test, made where it matters, as in textFieldDidClickBookmark.
std::shared_ptr<TRMapAnnotation>
TRSearchDirectionViewController::currentPositionAnnotationWhenOn() const {
    auto manager = TRMapViewManager::mainMapViewManager();
    auto marker = manager ? manager->currentUserPositionAnnotation() : nullptr;
    if (!marker || !marker->isOn())
        return nullptr;
    return marker;
}

// Needs the fields to exist. With the marker off the start is emptied, so an earlier content does
// not survive either way.
void TRSearchDirectionViewController::putCurrentPositionOrEmptyIntoStart() {
    auto marker = currentPositionAnnotationWhenOn();
    startField_->setTextWithConditionObject(marker ? platform::Value::object<TRItem>(marker)
                                                   : ConditionObject{});
}

// ---- Entry points ----

void TRSearchDirectionViewController::setStartAnnotation(const ConditionObject& object) {
    // Routes already listed belong to the old conditions, so the entry points, like the other
    // changes of a condition below, drop them before touching a field.
    clearResultWhenListed();
    // Before the view is loaded there is no field to fill, so the object waits. A second call
    // replaces the first.
    if (!startField_) {
        tmpStartConditionObjectBeforeLoad_ = object;
        return;
    }
    startField_->setTextWithConditionObject(object);
    startField_->becomeFirstResponder();
}

void TRSearchDirectionViewController::setEndAnnotation(const ConditionObject& object) {
    clearResultWhenListed();
    if (!endField_) {
        // With no fields yet, the start is chosen here as well: the current position or nothing.
        // It replaces a start that was already waiting, so a caller with a start of its own sets
        // it after the end.
        auto marker = currentPositionAnnotationWhenOn();
        tmpStartConditionObjectBeforeLoad_ =
            marker ? platform::Value::object<TRItem>(marker) : ConditionObject{};
        tmpEndConditionObjectBeforeLoad_ = object;
        return;
    }
    endField_->setTextWithConditionObject(object);
    endField_->becomeFirstResponder();
    // Once the fields exist, a start that can be searched is kept, and only an unusable one is
    // replaced.
    if (!startField_->isValidForSearch())
        putCurrentPositionOrEmptyIntoStart();
}

void TRSearchDirectionViewController::addPassbyAnnotation(const ConditionObject& object) {
    clearResultWhenListed();
    if (!startField_) {
        // Via points queue up in the order of the calls, unlike start and end, which hold one
        // object each.
        tmpPassbyConditionObjectsBeforeLoad_.push_back(object);
        return;
    }
    // Added without animation, so the row is in place and the last of passbyRowViews_ when the
    // next line gives it the focus.
    addPassbyRowWithConditionObjectAnimatedRefreshTable(object, false, true);
    passbyRowViews_.back()->inputField()->becomeFirstResponder();
}

// ---- Rows ----

void TRSearchDirectionViewController::addPassbyRowWithConditionObjectAnimatedRefreshTable(
    const ConditionObject& object, bool animated, bool refreshTable) {
    if (passbyRowViews_.capacity() < kMaxPassbyRowsByButton)
        passbyRowViews_.reserve(kMaxPassbyRowsByButton);
    clearResultWhenListed();
    // Taken before the row joins the list, so the size is the new row's index. With two via rows
    // present it goes two row heights below the start row, and the end row moves to three.
    const double y = startRowBottom() + kConditionRowHeight * double(passbyRowViews_.size());
    const double width = searchBar_->bounds().width;
    auto self = strongSelf();
    // The delegate pointer shares ownership with the screen but points at its delegate base; a
    // separate shared_ptr made from this would delete the screen a second time.
    auto row = TRSearchDirectionPassbyConditionRow::initWithFrameInputAccessoryViewDelegate(
        platform::Rect{0, y, width, kConditionRowHeight}, keyboardAccessoryView(),
        std::shared_ptr<TRSearchDirectionPassbyConditionRowDelegate>(
            self, static_cast<TRSearchDirectionPassbyConditionRowDelegate*>(this)));
    row->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                             platform::ViewAutoresizingFlexibleBottomMargin);
    row->setAlpha(animated ? 0 : 1);
    row->inputField()->setTextWithConditionObject(object);
    passbyRowViews_.push_back(row);
    searchBar_->addSubview(row);
    const platform::Rect endFrame{0, y + kConditionRowHeight, width, kConditionRowHeight};
    // The height is asked for after the row has joined passbyRowViews_, just as removal asks after
    // erasing it.
    searchBar_->setFrame(platform::Rect{0, 0, width, conditionsRowHeight()});
    if (animated) {
        // The blocks hold the two views and not the screen, so they may finish after the screen
        // has gone. The focus waits for the end of the animation.
        auto endRow = endRow_;
        platform::View::animateWithDurationAnimationsCompletion(
            kPassbyAnimationDuration,
            [endRow, row, endFrame] {
                endRow->setFrame(endFrame);
                row->setAlpha(1);
            },
            [row](bool) { row->inputField()->becomeFirstResponder(); });
    } else {
        endRow_->setFrame(endFrame);
    }
    if (refreshTable)
        reloadSections({kConditionsSection}, false);
    // The limit only switches the button off. This method refuses nothing, so addPassbyAnnotation
    // can go beyond it, which is why the test is ">=".
    if (passbyRowViews_.size() >= kMaxPassbyRowsByButton)
        buttonAddWaypoint_->setEnabled(false);
}

void TRSearchDirectionViewController::removePassbyRowAnimated(
    const std::shared_ptr<TRSearchDirectionPassbyConditionRow>& row, bool animated) {
    // A row that has already left the bar, or was never in it, is ignored.
    if (passbyRowViews_.empty() || !row || row->superview() != searchBar_.get())
        return;
    auto it = std::find(passbyRowViews_.begin(), passbyRowViews_.end(), row);
    if (it == passbyRowViews_.end())
        return;
    clearResultWhenListed();
    // The row still counts here, hence the minus one: with three via rows, the end row moves up to
    // two row heights below the start row.
    const double y = startRowBottom() + kConditionRowHeight * double(passbyRowViews_.size() - 1);
    const double width = searchBar_->bounds().width;
    const platform::Rect endFrame{0, y, width, kConditionRowHeight};
    // The row is erased by value, not through the iterator found above: after an animation other
    // rows may have come or gone and the iterator could be invalid. A row that is no longer there
    // is simply not found.
    auto finish = [this, row] {
        row->removeFromSuperview();
        passbyRowViews_.erase(std::remove(passbyRowViews_.begin(), passbyRowViews_.end(), row),
                              passbyRowViews_.end());
        if (passbyRowViews_.size() < kMaxPassbyRowsByButton)
            buttonAddWaypoint_->setEnabled(true);
        searchBar_->setFrame(
            platform::Rect{0, 0, searchBar_->bounds().width, conditionsRowHeight()});
        reloadSections({kConditionsSection}, false);
    };
    if (!animated) {
        endRow_->setFrame(endFrame);
        finish();
        return;
    }
    const auto index = size_t(it - passbyRowViews_.begin());
    // The rows below the one removed, copied so that the animation does not depend on the list.
    std::vector<std::shared_ptr<TRSearchDirectionPassbyConditionRow>> moving(
        passbyRowViews_.begin() + int64_t(index) + 1, passbyRowViews_.end());
    const double top = startRowBottom();
    auto endRow = endRow_;
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    platform::View::animateWithDurationAnimationsCompletion(
        kPassbyAnimationDuration,
        [moving, index, top, endRow, endFrame, row] {
            for (size_t i = 0; i < moving.size(); ++i) {
                platform::Rect frame = moving[i]->frame();
                // Each row moves up one slot. Removing index 1 of four leaves rows 2 and 3 to
                // move, and they take slots 1 and 2.
                frame.y = top + kConditionRowHeight * double(index + i);
                moving[i]->setFrame(frame);
            }
            endRow->setFrame(endFrame);
            row->setAlpha(0);
        },
        [weak, finish](bool) {
            // finish works on the screen itself: keep it alive throughout.
            if (auto self = weak.lock())
                finish();
        });
}

void TRSearchDirectionViewController::clickAddWayPoint(platform::Button& button) {
    (void)button;
    addPassbyRowWithConditionObjectAnimatedRefreshTable(ConditionObject{}, true, true);
}

void TRSearchDirectionViewController::clickExchange(platform::Button& button) {
    (void)button;
    clearResultWhenListed();
    // Only start and end change places; the via points keep their order.
    startField_->exchangeWithSearchTextField(*endField_);
}

void TRSearchDirectionViewController::searchRowDidClickRemove(
    TRSearchDirectionPassbyConditionRow& row) {
    // The row arrives as a plain reference, but removal needs its shared pointer, so it is looked
    // up by address. The loop is left right after, as removal may change the list it runs over.
    for (const auto& candidate : passbyRowViews_)
        if (candidate.get() == &row) {
            removePassbyRowAnimated(candidate, true);
            return;
        }
}

// ---- Suggestions ----

TRSearchTextField* TRSearchDirectionViewController::currentEditingTextField() const {
    // The pointer is not an owner and is valid only while the screen keeps the field. Null means
    // that none of the condition fields is being edited, which includes the time before they
    // exist.
    if (startField_ && startField_->isFirstResponder())
        return startField_.get();
    if (endField_ && endField_->isFirstResponder())
        return endField_.get();
    for (const auto& row : passbyRowViews_)
        if (row->inputField()->isFirstResponder())
            return row->inputField().get();
    return nullptr;
}

// Builds the list in steps: query the store if the keyword is new, put the current position on
// top, take out the place the field already holds, then reload the table only if the rows differ.
// The steps work on suggestList_ itself, so a repeated keyword starts from the list left by the
// last call.
void TRSearchDirectionViewController::
    reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(
        const std::optional<std::string>& keyword, bool refreshTable, bool clearPreviousResults,
        const std::shared_ptr<TRMapAnnotation>& exceptAnnotation) {
    (void)clearPreviousResults;
    // A field that holds a place shows that place's title, which would only find the place again.
    // The empty keyword is used instead.
    const std::optional<std::string> key =
        exceptAnnotation ? std::optional<std::string>(std::string()) : conditionsTrimmed(keyword);
    // Kept for the comparison at the end, since the steps below change suggestList_.
    const ItemList shown = suggestList_;
    // The flag is needed beside the keyword because nil is a possible keyword: without it, a first
    // call with no text would look as if it had been answered already.
    if (!recentKeywordLoaded_ || key != recentKeyword_) {
        recentKeyword_ = key;
        recentKeywordLoaded_ = true;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            suggestList_ = dao.suggestionsForSearchRouteMatchKeyword(key.value_or(std::string()));
        });
    }
    const bool fieldHoldsPosition =
        exceptAnnotation && exceptAnnotation->annotationType() == TRAnnotationTypeCurrentPosition;
    // The current position is not offered to a field that already holds it.
    if (!fieldHoldsPosition) {
        auto manager = TRMapViewManager::mainMapViewManager();
        auto marker = manager ? manager->currentUserPositionAnnotation() : nullptr;
        // The search for the marker matters when the query was skipped: the list may still have it
        // from the last call, and it would appear twice.
        if (marker && marker->isOn() &&
            TRLocationCoordinateIsValid(marker->recordCoordinate2D().latlng) &&
            marker->recordCoordinateType() != TRCoordinateTypeInvalid &&
            std::find(suggestList_.begin(), suggestList_.end(), marker) == suggestList_.end())
            suggestList_.insert(suggestList_.begin(), marker);
    }
    if (exceptAnnotation) {
        // Comparing pointers is not enough, because the store may return another object for the
        // same place. IDs count only for stored items.
        suggestList_.erase(std::remove_if(suggestList_.begin(), suggestList_.end(),
                                          [&](const std::shared_ptr<TRItem>& item) {
                                              return item == exceptAnnotation ||
                                                     (item->isInDB() &&
                                                      item->itemID() == exceptAnnotation->itemID());
                                          }),
                           suggestList_.end());
    }
    if (!refreshTable)
        return;
    // A longer text often lists the same places: the rows shown stay.
    if (conditionsSameSuggestions(shown, suggestList_) &&
        suggestionsShownWhileInputing_ == int(isInputing_)) {
        // The earlier objects go back in, so the list keeps matching the rows on screen, which
        // were made from them.
        suggestList_ = shown;
        return;
    }
    reloadSections({kSuggestionsSection, kRoutesSection}, true);
    // Set only when the table has really been reloaded. The value is 0 or 1 after a reload and -1
    // after clearing, so the first list after a clear is shown even if it equals the old one.
    suggestionsShownWhileInputing_ = int(isInputing_);
    reloadToolViewsWhenKeyOperationChanged();
}

// A new list of suggestions changes the tool views only through the key
// operation's title: rebuilding them on every key would measure the same
// texts again. They are rebuilt unless they show that title already.
void TRSearchDirectionViewController::reloadToolViewsWhenKeyOperationChanged() {
    const auto& footer = footerView();
    if (!footer || !footer->toolContainer()) {
        reloadAllToolViews();
        return;
    }
    const auto title = titleForKeyOperationButton();
    auto key = footer->toolContainer()->subviewOfIDAs<TRButtonToolView>(kKeyToolViewID);
    // Without a title the footer is right if it has no key button; with one, if the button exists
    // and shows exactly that title. A key button left over from an earlier title therefore also
    // leads to a rebuild.
    const bool shown =
        (!title || title->empty())
            ? !key
            : key && key->button() &&
                  key->button()->titleForState(platform::ControlStateNormal) == title;
    if (!shown)
        reloadAllToolViews();
}

void TRSearchDirectionViewController::
    reloadSuggestionsForCurrentEditingFieldAndRefreshTablehClearPreviousResults(
        bool refreshTable, bool clearPreviousResults) {
    // Text and place are taken from the field with the focus, so the list follows it when editing
    // moves on. With no such field the list is emptied.
    if (auto* field = currentEditingTextField())
        reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(
            field->text(), refreshTable, clearPreviousResults, field->annotation());
    else
        clearAllSuggestionsAndRefreshTableClearPreviousResults(refreshTable, clearPreviousResults);
}

void TRSearchDirectionViewController::clearAllSuggestionsAndRefreshTableClearPreviousResults(
    bool refreshTable, bool clearPreviousResults) {
    (void)clearPreviousResults;
    // Forgetting the keyword makes the next reload query the store again, even for the same text.
    recentKeyword_.reset();
    recentKeywordLoaded_ = false;
    suggestList_.clear();
    suggestionsShownWhileInputing_ = -1;
    if (refreshTable) {
        reloadSections({kSuggestionsSection, kRoutesSection}, false);
        reloadAllToolViews();
    }
}

void TRSearchDirectionViewController::pickSuggestionAtIndex(size_t index) {
    auto* field = currentEditingTextField();
    // With no field being edited, or an index past the end, nothing is filled in and only the
    // scrolling below takes place.
    if (field && index < suggestList_.size()) {
        // A copy of the pointer, because textFieldDidChangeText below rebuilds suggestList_ while
        // the item is in use.
        auto item = suggestList_[index];
        // A recent item is only a text typed before: it goes in as words, and the list is then
        // searched with them.
        if (std::dynamic_pointer_cast<TRRecentItem>(item)) {
            field->setTextWithConditionObject(platform::Value(item->title().value_or("")));
            textFieldDidChangeText(*field);
        } else {
            // A stored item is replaced by the one read with its detail. If the store does not
            // return it, the item from the list is used as it is.
            if (item->isInDB()) {
                TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                    if (auto stored = dao.itemOfIDWithDetail(item->itemID(), true, nullptr))
                        item = stored;
                });
            }
            if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
                field->setAnnotation(annotation);
                // Called directly so that the listed routes are dropped and the suggestions follow
                // the new content.
                textFieldDidChangeText(*field);
            }
        }
    }
    if (auto* table = tableView())
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath{kConditionsSection, 0}, platform::TableViewScrollPosition::Top,
            true);
}

// ---- Field events ----

void TRSearchDirectionViewController::textFieldDidBeginEditing(platform::TextField& field) {
    auto* search = dynamic_cast<TRSearchTextField*>(&field);
    if (!search)
        return;
    // Set before the reload, which compares this flag with the state the shown list was built in
    // and then records it.
    isInputing_ = true;
    reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(
        search->text(), true, true, search->annotation());
}

void TRSearchDirectionViewController::textFieldDidEndEditing(platform::TextField& field) {
    if (!dynamic_cast<TRSearchTextField*>(&field))
        return;
    isInputing_ = false;
    // Works from whichever condition field has the focus now, not from the one that ended. If
    // there is none, the suggestions go away.
    reloadSuggestionsForCurrentEditingFieldAndRefreshTablehClearPreviousResults(true, true);
}

void TRSearchDirectionViewController::textFieldDidChangeText(TRSearchTextField& field) {
    clearResultWhenListed();
    reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(
        field.text(), true, true, field.annotation());
}

bool TRSearchDirectionViewController::textFieldShouldReturn(platform::TextField& field) {
    (void)field;
    // Return starts the search only when both ends can be searched. Otherwise the focus goes to
    // the first end that cannot: the start if it is unusable, else the end. Via points are not
    // looked at here.
    const bool startValid = startField_->isValidForSearch();
    if (startValid && endField_->isValidForSearch()) {
        startSearchRoute();
        return true;
    }
    (startValid ? endField_ : startField_)->becomeFirstResponder();
    return false;
}

// ---- Sources behind the bookmark button ----

void TRSearchDirectionViewController::textFieldDidClickBookmark(TRSearchTextField& field,
                                                                platform::Button& bookmark) {
    (void)bookmark;
    // The event brings a plain reference, but the choice is made later, so the shared pointer of
    // the same field is looked up. A field that belongs to none of the rows is ignored.
    std::shared_ptr<TRSearchTextField> pending;
    if (&field == startField_.get())
        pending = startField_;
    else if (&field == endField_.get())
        pending = endField_;
    for (const auto& row : passbyRowViews_)
        if (row->inputField().get() == &field)
            pending = row->inputField();
    if (!pending)
        return;
    // The sources below all deliver to this field, whichever screen they go through. It stays
    // pending until a choice, a cancel or a closed picker takes it out and gives it the focus
    // back.
    tmpInputFieldForBookmark_ = pending;
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    KSPopAlertActions actions;
    auto marker = currentPositionAnnotationWhenOn();
    // The row is offered only when the position has a usable coordinate; a marker that is merely
    // switched on may not have one yet.
    if (marker && TRLocationCoordinateIsValid(marker->recordCoordinate2D().latlng) &&
        marker->recordCoordinateType() != TRCoordinateTypeInvalid)
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            conditionsText("Placemark_TT_Current_Position"), [weak] {
                if (auto self = weak.lock())
                    self->useCurrentPositionForPendingField();
            }));
    // The pins are read now and copied into the handler, so an empty list needs no row and the
    // picker shows the pins as they were when the sheet opened.
    ItemList pins;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { pins = dao.allDropPins(); });
    if (!pins.empty())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            conditionsText("Directions_Choose_DropPin"), [weak, pins] {
                if (auto self = weak.lock())
                    self->showItemPickerWithItems(pins);
            }));
    actions.push_back(
        KSPopAlertAction::actionWithTitleHandler(conditionsText("Category_Root_TT"), [weak] {
            if (auto self = weak.lock())
                self->showItemBrowserForPendingField();
        }));
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        conditionsText("Directions_Choose_Contacts"), [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The picker outlives this handler, so its callbacks hold the screen weakly too. The
            // first fills the field and leaves it pending; the second, run when the picker closes,
            // gives it the focus.
            std::weak_ptr<TRSearchDirectionViewController> again = self;
            TRContactAddressPickerViewController::presentFromViewController(
                *self,
                [again](const std::optional<std::string>& street,
                        const std::optional<std::string>& city,
                        const std::optional<std::string>& country) {
                    if (auto screen = again.lock())
                        screen->handleDidPickStreetCityCountry(street, city, country);
                },
                [again] {
                    if (auto screen = again.lock())
                        screen->contactPickerDidFinish();
                });
        }));
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        conditionsText("Directions_Choose_Title"), actions,
        [weak] {
            if (auto self = weak.lock())
                self->dropPendingFieldMakingItFirstResponder();
        },
        nullptr, this, pending->rightView());
}

void TRSearchDirectionViewController::dropPendingFieldMakingItFirstResponder() {
    // Taken out before the focus changes, so that events set off by becomeFirstResponder find no
    // field pending. With none pending nothing happens, which makes a second call harmless.
    auto pending = std::move(tmpInputFieldForBookmark_);
    tmpInputFieldForBookmark_.reset();
    if (pending)
        pending->becomeFirstResponder();
}

void TRSearchDirectionViewController::useCurrentPositionForPendingField() {
    // Looked up again, because the position may have been switched off while the sheet was open.
    auto marker = currentPositionAnnotationWhenOn();
    if (!tmpInputFieldForBookmark_ || !marker)
        return;
    clearResultWhenListed();
    auto pending = std::move(tmpInputFieldForBookmark_);
    tmpInputFieldForBookmark_.reset();
    pending->setAnnotation(marker);
    pending->becomeFirstResponder();
    // The missing keyword does not matter: with a place given, the empty keyword is used. Passing
    // the marker also keeps the current position out of the list.
    reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(std::nullopt, true,
                                                                                true, marker);
}

void TRSearchDirectionViewController::showItemPickerWithItems(const ItemList& items) {
    if (items.empty() || !tmpInputFieldForBookmark_)
        return;
    // Ends editing before the panel appears. The pending field is kept apart from the focus, so it
    // is not lost by this.
    if (contentView())
        contentView()->endEditing(true);
    auto self = strongSelf();
    // The screen keeps the panel until panelDidDismiss and serves as its delegate, through a
    // pointer that shares the screen's ownership.
    itemPickerPanel_ =
        TRItemPickerPanel::panelWithItems(items, 1,
                                          std::shared_ptr<TRItemPickerPanelDelegate>(
                                              self, static_cast<TRItemPickerPanelDelegate*>(this)));
    if (view())
        itemPickerPanel_->presentInViewTargetViewAnimation(view().get(),
                                                           tmpInputFieldForBookmark_.get(), 1);
}

void TRSearchDirectionViewController::itemPickerPanelDidPickItem(
    TRItemPickerPanel& panel, const std::shared_ptr<TRItem>& item) {
    (void)panel;
    // The field is filled but stays pending here; panelDidDismiss releases it and returns the
    // focus. A pick without a pending field is dropped.
    if (!tmpInputFieldForBookmark_ || !item)
        return;
    clearResultWhenListed();
    // An item with a place is set as such; any other gives only its title, or an empty text if it
    // has none.
    if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item))
        tmpInputFieldForBookmark_->setAnnotation(annotation);
    else
        tmpInputFieldForBookmark_->setTextWithConditionObject(
            platform::Value(item->title().value_or("")));
}

void TRSearchDirectionViewController::panelDidDismiss(KSShadowPanel& panel) {
    // Only the panel that is still the current one is released, so a late message from an earlier
    // panel cannot drop its successor.
    if (itemPickerPanel_.get() == &panel)
        itemPickerPanel_.reset();
    dropPendingFieldMakingItFirstResponder();
}

void TRSearchDirectionViewController::showItemBrowserForPendingField() {
    if (!tmpInputFieldForBookmark_)
        return;
    std::weak_ptr<TRSearchDirectionViewController> weak = strongSelf();
    auto browser =
        TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemBlock(
            conditionsText("Directions_Pick_From_Fav_Tips"),
            [](const std::shared_ptr<TRItem>&) { return true; },
            [weak](const std::shared_ptr<TRItem>& item) {
                if (auto self = weak.lock())
                    self->didPickItemFromBrowser(item);
            });
    // On a tablet the browser opens in a popover at the field's bookmark side; elsewhere it is
    // pushed. Both deliver through the same weak callback.
    if (platform::currentDevice().isTablet)
        showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
            browser, tmpInputFieldForBookmark_->rightView(), true);
    else
        pushViewControllerBackTitleAnimated(browser, shortName(), true);
}

void TRSearchDirectionViewController::didPickItemFromBrowser(const std::shared_ptr<TRItem>& item) {
    if (!item)
        return;
    // The detail is read into the picked item itself, before the field takes it. Items that are
    // not places skip this, since only their title is used.
    if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
        KSError error;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { dao.getDetailDataOfItem(item, &error); });
    }
    if (!tmpInputFieldForBookmark_)
        return;
    clearResultWhenListed();
    // The field is released here and not on dismissal, because the browser, unlike the pin panel,
    // sends this screen no separate closing message.
    auto pending = std::move(tmpInputFieldForBookmark_);
    tmpInputFieldForBookmark_.reset();
    if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item))
        pending->setAnnotation(annotation);
    else
        pending->setTextWithConditionObject(platform::Value(item->title().value_or("")));
    pending->becomeFirstResponder();
}

void TRSearchDirectionViewController::handleDidPickStreetCityCountry(
    const std::optional<std::string>& street, const std::optional<std::string>& city,
    const std::optional<std::string>& country) {
    std::string joined;
    // Missing and empty parts are skipped, and the comma is added only between parts: the street
    // "A", no city and the country "C" give "A, C". With no part at all the text is empty.
    for (const auto* part : {&street, &city, &country}) {
        if (!*part || (*part)->empty())
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += **part;
    }
    if (!tmpInputFieldForBookmark_)
        return;
    clearResultWhenListed();
    // The address goes in as plain text, not as a place. The field stays pending, since
    // contactPickerDidFinish still has to return the focus to it.
    tmpInputFieldForBookmark_->setTextWithConditionObject(platform::Value(joined));
    // No place is passed, so the joined text itself is the keyword the suggestions are searched
    // with.
    reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(joined, true, true,
                                                                                nullptr);
}

// Runs after a pick and after a cancel alike, so this is the one point where the contacts path
// releases the field.
void TRSearchDirectionViewController::contactPickerDidFinish() {
    dropPendingFieldMakingItFirstResponder();
}
