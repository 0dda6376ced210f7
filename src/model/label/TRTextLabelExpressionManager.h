#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/item/TRItemLabelProvider.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"

class TRCoordinateList;
class TRItem;

// What one label evaluation works from. The fields are the numbered
// parameters of the label requests: 0 the expression, 1 the item, 2 the
// coordinate list of a line or shape as it is being drawn, 3 the
// feature-class id.
struct TRTextLabelParams {
    std::optional<std::string> expression;
    std::shared_ptr<const TRItem> item;
    std::shared_ptr<const TRCoordinateList> coordinateList;
    std::optional<uint64_t> featureClassID;
};

// Turns an item's label expression into the text drawn beside it on the
// map, for the map's layers, the detail and style screens, drawing and the
// exporters, from any thread. Texts are kept in the shared text-expression
// cache by item and expression, tagged by feature class, and dropped when
// the data-change notifications name their item or class.
class TRTextLabelExpressionManager : public TRItemLabelProvider {
public:
    // Writes a latitude or longitude in the settings' coordinate format with
    // its hemisphere; nothing when it cannot. The layer that knows the
    // settings binds it; without it ":flat" and ":flon" stay undefined.
    using CoordinateFormatter =
        std::function<std::optional<std::string>(TRLocationCoordinate coordinate, bool latitude)>;

    // The one instance, made on first use; making it subscribes it to the
    // notifications and installs it as the shared label provider.
    static std::shared_ptr<TRTextLabelExpressionManager> sharedManager();

    // Subscribes to the data-change notifications; the instance stops
    // observing when destroyed.
    TRTextLabelExpressionManager();
    ~TRTextLabelExpressionManager() override;
    TRTextLabelExpressionManager(const TRTextLabelExpressionManager&) = delete;
    TRTextLabelExpressionManager& operator=(const TRTextLabelExpressionManager&) = delete;

    static void setCoordinateFormatter(CoordinateFormatter formatter);

    // The item's own label (its stored label text, a text overlay's text).
    std::optional<std::string> onMapLabelForItemUseCache(const TRItem& item,
                                                         bool useCache) override;
    std::optional<std::string> onMapLabelForItemUseCache(const std::shared_ptr<const TRItem>& item,
                                                         bool useCache);
    // Nothing for id 0 or an empty expression.
    std::optional<std::string> onMapLabelForItemIDFeatureClassIDExpressionUseCache(
        uint64_t itemID, uint64_t featureClassID, const std::optional<std::string>& expression,
        bool useCache);
    // A label over the coordinates as drawn: never cached, since they change
    // while the line is edited. Without a list, the request above.
    std::optional<std::string>
    onMapLabelForPolyShapeIDFeatureClassIDExpressionCoordinateListUseCache(
        uint64_t itemID, uint64_t featureClassID, const std::optional<std::string>& expression,
        const std::shared_ptr<const TRCoordinateList>& coordinateList, bool useCache);
    // The core entry: the cached text of the item and expression, else the
    // evaluated one, kept when it is not nil.
    std::optional<std::string> onMapLabelForItemOfIDParamsUseCache(uint64_t itemID,
                                                                   const TRTextLabelParams& params,
                                                                   bool useCache);
    // Evaluates without the cache, reading the store under its read lock
    // unless the caller holds the store's lock already.
    std::optional<std::string>
    evaluatedLabelOfItemIDParamsIsWriteLocked(uint64_t itemID, const TRTextLabelParams& params,
                                              bool isWriteLocked);

    void clearAllCaches();
    // Every text of the item, whatever its expression.
    void clearCacheForItemOfID(uint64_t itemID);
    void clearCacheForItemOfIDs(const platform::IndexSet& itemIDs);

    // Item edits, deletes and on-map control edits: the texts of the items
    // named, and of every item of a feature class named as the key item.
    void handleSingleChangeForNotificate(const platform::Notification& notification);
    // A restore of all data: every text.
    void handleBulkChangeForNotificate(const platform::Notification& notification);

private:
    // Marks texts evaluated before now as too old to keep.
    void invalidateEvaluationsInFlight();

    // Bumped by every removal; an evaluation that started before a removal
    // does not store its text, which may predate the change.
    std::atomic<uint64_t> generation_{0};
    std::vector<platform::NotificationCenter::Token> observers_;
};
