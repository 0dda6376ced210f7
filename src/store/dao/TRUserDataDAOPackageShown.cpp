// The items an import hands back: the shown placemarks made from the rows
// it has just written, the other shown items read back in batches, and the
// items appended to the category.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAOPackageImport.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

void logFailedExpectation(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

bool failMissingRow(KSError* error) {
    KSSetError(error, KSSqliteDatabaseError::errorWithCode(KSSqliteErrorDataMissing));
    return false;
}

} // namespace

void TRItemImportSession::forgetHeldRowsOfZone(uint64_t targetID, uint64_t propertyID) {
    if (propertyID != TRSystemPropertyIDTimeZoneOffset)
        return;
    if (!heldShown_.empty() && heldShown_.back().id == targetID)
        heldShown_.pop_back();
    if (!madeShown_.empty() && madeShown_.back().placemark->itemID() == targetID)
        madeShown_.pop_back();
    if (!heldPending_.empty() && heldPending_.back() == targetID)
        heldPending_.pop_back();
}

// Shown placemarks whose rows the import holds are made from them; the other
// shown items are read back a page at a time with their detail in batches:
// the same items as reading each by itself, in id order.
bool TRItemImportSession::collectShownItems() {
    std::vector<uint64_t> ids;
    // The held rows stay where they are: moved into a list, they cost as
    // much as making the items.
    std::vector<const TRHeldPlacemarkRows*> held;
    size_t madeAlready = madeShown_.size();
    ids.reserve(shown_.size() - std::min(shown_.size(), heldShown_.size() + madeAlready));
    held.reserve(heldShown_.size());
    // All in id order.
    auto next = heldShown_.begin();
    auto nextMade = madeShown_.begin();
    for (uint64_t itemID : shown_) {
        while (next != heldShown_.end() && next->id < itemID)
            ++next;
        while (nextMade != madeShown_.end() && nextMade->placemark->itemID() < itemID)
            ++nextMade;
        if (next != heldShown_.end() && next->id == itemID)
            held.push_back(&*next++);
        else if (nextMade != madeShown_.end() && nextMade->placemark->itemID() == itemID)
            ++nextMade;
        else
            ids.push_back(itemID);
    }
    TRUserDataDAO::ItemList made;
    if (!held.empty() || !madeShown_.empty())
        made = target_.placemarksWithBatchedDetailFromHeldRows(held, &madeShown_);
    if (made.size() != held.size() + madeAlready) {
        // Placemarks not made here (an unregistered class) are read back.
        made.clear();
        for (const TRHeldPlacemarkRows* rows : held)
            ids.push_back(rows->id);
        for (const TRMadeShownPlacemark& placemark : madeShown_)
            ids.push_back(placemark.placemark->itemID());
        std::sort(ids.begin(), ids.end());
    }
    held.clear();
    heldShown_.clear();
    madeShown_.clear();
    TRUserDataDAO::ItemList readBack;
    if (!readShownItemsBack(ids, &readBack))
        return false;
    // Both lists in id order, merged.
    showOnMapItems_->reserve(showOnMapItems_->size() + made.size() + readBack.size());
    auto byID = [](const std::shared_ptr<TRItem>& a, const std::shared_ptr<TRItem>& b) {
        return a->itemID() < b->itemID();
    };
    std::merge(std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()),
               std::make_move_iterator(readBack.begin()), std::make_move_iterator(readBack.end()),
               std::back_inserter(*showOnMapItems_), byID);
    return true;
}

bool TRItemImportSession::readShownItemsBack(const std::vector<uint64_t>& ids,
                                             TRUserDataDAO::ItemList* items) {
    constexpr size_t kShownPage = 500;
    items->reserve(ids.size());
    // Every full page runs the same statement.
    TRKeptStatementsScope keepPages(tdb_);
    for (size_t start = 0; start < ids.size(); start += kShownPage) {
        size_t end = std::min(ids.size(), start + kShownPage);
        // New items mostly have consecutive ids: such a page is one range,
        // read without the list of ids SQLite would first build a table of.
        bool range = ids[end - 1] - ids[start] == end - start - 1;
        platform::Array arguments;
        arguments.reserve(range ? 2 : end - start);
        if (range) {
            arguments.emplace_back(ids[start]);
            arguments.emplace_back(ids[end - 1]);
        } else {
            for (size_t i = start; i < end; ++i)
                arguments.emplace_back(ids[i]);
        }
        // The array passed as it is: through the optional it was copied.
        auto rs = tdb_.executeQueryWithArgumentsOrVAList(
            range ? std::string("SELECT * FROM t_item WHERE id BETWEEN ? AND ? ORDER BY id")
                  : KSFormat("SELECT * FROM t_item WHERE id IN (%@) ORDER BY id",
                             TRUserDataDAOQueries::placeholders(arguments.size())),
            &arguments, nullptr, nullptr);
        TRUserDataDAO::ItemList page =
            rs ? target_.itemsWithBatchedDetailFromRecordSet(*rs) : TRUserDataDAO::ItemList{};
        size_t next = 0;
        for (size_t i = start; i < end; ++i) {
            if (next < page.size() && page[next]->itemID() == ids[i]) {
                items->push_back(std::move(page[next++]));
                continue;
            }
            KSLogError("No imported item of id %lu to show", (unsigned long)ids[i]);
            return failMissingRow(error_);
        }
    }
    return true;
}

bool TRItemImportSession::collectAppendedRoots() {
    for (uint64_t itemID : appendedRoots_) {
        if (quitRequested())
            return false;
        std::shared_ptr<TRItem> root;
        if (shown_.count(itemID) && showOnMapItems_)
            for (const auto& item : *showOnMapItems_)
                if (item && item->itemID() == itemID) {
                    root = item;
                    break;
                }
        if (!root)
            root = target_.itemOfIDWithDetail(itemID, true, nullptr);
        if (!root) {
            logFailedExpectation("rootItem");
            continue;
        }
        appendedRootItems_->push_back(root);
    }
    return true;
}
