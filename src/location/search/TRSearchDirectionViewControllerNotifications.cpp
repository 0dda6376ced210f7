// The directions screen keeps its listed routes in step with the store:
// a route edited elsewhere is read again, a deleted one leaves the list.
#include "location/search/TRSearchDirectionViewController.h"

#include <algorithm>

#include "model/direction/TRUserDirectionRoute.h"
#include "model/store/TRDataChangeNotifications.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TableView.h"

namespace {

const platform::IndexSet* directionsChangedItemIDs(const platform::Notification& n) {
    auto it = n.userInfo.find(TRNotificationKeyItemIDs);
    if (it == n.userInfo.end() || !it->second.isIndexSet())
        return nullptr;
    return &it->second.indexSet();
}

} // namespace

uint32_t TRSearchDirectionViewController::implementedDataNotificationHandlers() const {
    return TRHandlesDidEditItem | TRHandlesDidDeleteItem;
}

void TRSearchDirectionViewController::handleDidEditItemNotification(
    const platform::Notification& n) {
    if (isOwnNotification(n) || !isViewLoaded() || resultRoutes_.empty())
        return;
    const auto* ids = directionsChangedItemIDs(n);
    if (!ids)
        return;
    std::vector<platform::IndexPath> changed;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (size_t i = 0; i < resultRoutes_.size(); ++i) {
            const uint64_t itemID = resultRoutes_[i]->itemID();
            if (itemID == 0 || !ids->count(itemID))
                continue;
            // A route the store no longer gives keeps its entry; the delete
            // post that goes with it removes it.
            if (auto fresh = std::dynamic_pointer_cast<TRUserDirectionRoute>(
                    dao.itemOfIDWithDetail(itemID, true, nullptr))) {
                resultRoutes_[i] = fresh;
                changed.push_back(platform::IndexPath{kRoutesSection, int64_t(i)});
            }
        }
    });
    // While a field is edited the routes section has no rows to reload.
    if (!changed.empty() && !isInputing_)
        if (auto* table = tableView())
            table->reloadRowsAtIndexPathsWithRowAnimation(changed,
                                                          platform::TableViewRowAnimation::Fade);
    reloadAllToolViews();
}

void TRSearchDirectionViewController::handleDidDeleteItemNotification(
    const platform::Notification& n) {
    if (isOwnNotification(n) || !isViewLoaded() || resultRoutes_.empty())
        return;
    const auto* ids = directionsChangedItemIDs(n);
    if (!ids)
        return;
    std::erase_if(resultRoutes_, [&](const std::shared_ptr<TRUserDirectionRoute>& route) {
        return route->itemID() != 0 && ids->count(route->itemID());
    });
    suggestionsShownWhileInputing_ = -1;
    if (auto* table = tableView())
        table->reloadData();
    reloadAllToolViews();
}
