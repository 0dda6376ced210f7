#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "geometry/coordinates/TRCoordinateTypes.h"

class TRCoordinateList;
class TRItem;
class TRMapItem;
class TRUserDataDAO;

// The parameters of one request of the item share, by name.
using TRWebShareParameters = std::map<std::string, std::string>;

// The content type of every JSON answer.
inline constexpr const char* TRWebShareJSONContentType = "text/json";

// Codes of the error answer.
inline constexpr int32_t TRWebShareJSONErrorUnknown = 1;
inline constexpr int32_t TRWebShareJSONErrorBadType = 2;
inline constexpr int32_t TRWebShareJSONErrorInvalidItemID = 3;
inline constexpr int32_t TRWebShareJSONErrorItemNotExist = 4;
inline constexpr int32_t TRWebShareJSONErrorInvalidCategory = 7;
inline constexpr int32_t TRWebShareJSONErrorInvalidCType = 8;
inline constexpr int32_t TRWebShareJSONErrorBadGeoFormat = 9;
inline constexpr int32_t TRWebShareJSONErrorNotEditable = 10;
inline constexpr int32_t TRWebShareJSONErrorActionCanceled = 15;
inline constexpr int32_t TRWebShareJSONErrorNoMediaFile = 16;
inline constexpr int32_t TRWebShareJSONErrorNoMedia = 17;
inline constexpr int32_t TRWebShareJSONErrorMediaNotLocal = 18;

// The JSON operations about the share's one exclusive action ("progress",
// "cancel", "exclusive", "clearExclusive"), answered by whoever holds that
// action. Each answer is the whole JSON text; nil sends an empty body, which
// is also what an operation not implemented answers.
class TRWebShareJSONActionDelegate {
public:
    virtual ~TRWebShareJSONActionDelegate() = default;
    virtual std::optional<std::string>
    JSONForProgressOfType(const std::optional<std::string>& type) {
        (void)type;
        return std::nullopt;
    }
    virtual std::optional<std::string> JSONForCancel() { return std::nullopt; }
    virtual std::optional<std::string> JSONForExclusive() { return std::nullopt; }
    virtual std::optional<std::string> JSONForClearExclusive() { return std::nullopt; }
};

// The JSON API of the item share: the pages' POSTs to "/json" name an
// operation and get JSON text back, written by hand in a fixed shape the
// pages rely on. The operations read the item tree (a category, search
// results, geometry and style of items for the web map, media details) and
// edit the geometry of placemarks, lines, polygons and regions.
//
// One query serves one connection; its calls run on that connection's queue.
// Store reads go through the store's query runner, writes through its update
// runner; edits post the item-edit notification on the main queue, with the
// sender given here as object.
class TRWebShareJSONQuery {
public:
    explicit TRWebShareJSONQuery(const void* sender = nullptr);

    // Receives the action operations; not retained, may be null.
    void setActionDelegate(TRWebShareJSONActionDelegate* delegate) { actionDelegate_ = delegate; }
    TRWebShareJSONActionDelegate* actionDelegate() const { return actionDelegate_; }
    const void* sender() const { return sender_; }
    // Raised when the answer is no longer wanted; not retained, may be null.
    void setAbandonedFlag(const std::atomic<bool>* abandoned) { abandoned_ = abandoned; }
    // Whether the operation reads or writes the store (and may take long);
    // the others answer from the share's own state at once.
    static bool operationUsesTheStore(const std::optional<std::string>& operation);

    // The entry point: the answer to the request's "operation" with its
    // parameters, to be sent as TRWebShareJSONContentType; nil (an unknown
    // operation, no media list) is sent as an empty body.
    std::optional<std::string> JSONForRequestParameters(const TRWebShareParameters& parameters);

    // ---- The operations ----

    // "language", "app_name", "rootItemID" and "googleMapJSAPISrc", in that
    // order, values written as they are.
    static std::string JSONForConfig();
    // Items matching the keywords, or the expression when the text holds
    // both "[" and "]"; "{}" for no text.
    static std::string JSONForSearchWithKeywords(const std::optional<std::string>& keywords);
    // The category with its children in their stored order and its parents.
    static std::string JSONForCategoryOfID(uint64_t categoryID);
    // Moves a placemark or reshapes a line, polygon or region.
    std::string JSONForEditWithParameters(const TRWebShareParameters& parameters);
    // Geometry and style of the items of the comma-separated ids, in the
    // coordinate type asked for where the items allow it. Ids that name no
    // item are passed over with one log line for all of them. A raised
    // `abandoned` flag (the client is gone) stops the reads between batches.
    static std::string JSONForMapOfIDsCoordinateType(const std::optional<std::string>& ids,
                                                     const std::optional<std::string>& ctype,
                                                     const std::atomic<bool>* abandoned = nullptr);
    // Type, orientation, pixel size and file size of the item's media.
    static std::string JSONForMediaInfoOfItemID(uint64_t itemID);
    // The photos of the places beside the item; nil when there are none.
    static std::optional<std::string> JSONForMediaListOfItemID(uint64_t itemID);

    // ---- The texts the operations are written with ----

    // "{\"error\":code, \"errorMessage\":\"message\"}"; without a message
    // only the code, except that code 1 takes the unknown-error text.
    static std::string JSONForErrorCodeErrorMessage(int32_t code,
                                                    const std::optional<std::string>& message);
    // The error answer with the localized text of the key.
    static std::string JSONForErrorCodeMessageKey(int32_t code, const char* key);
    // "folder", "place", "polyline", ... for the first class the item
    // belongs to; "other" for anything else and for no item.
    static std::string JSONStringForTypeOfItem(const TRItem* item);
    // The item object of lists; the store answers media ids of placemarks,
    // unless `mediaIDs` holds them: the nonzero media ids by item id of all
    // the items listed, read with them (a shortcut's origin is still asked).
    static void
    appendJSONOfItemToString(const std::shared_ptr<TRItem>& item, std::string& string,
                             TRUserDataDAO& dao,
                             const std::unordered_map<uint64_t, uint64_t>* mediaIDs = nullptr);
    // The geometry object of an item for the web map, in the type asked for
    // where the item lies in mainland China, else in WGS-84.
    static void appendJSONGeoForItemMapCoordinateTypeToString(const TRMapItem& item,
                                                              TRCoordinateType type,
                                                              std::string& string);
    // The points of the list's first part in the type; "[]" for none.
    static std::string JSONForPathOfCoordinateListForCoordinateType(const TRCoordinateList* list,
                                                                    TRCoordinateType type);

private:
    std::string editPlacemark(const std::shared_ptr<TRItem>& item,
                              const TRWebShareParameters& parameters, TRCoordinateType type);
    std::string editLine(const std::shared_ptr<TRItem>& item,
                         const TRWebShareParameters& parameters, TRCoordinateType type);
    std::string editRegion(const std::shared_ptr<TRItem>& item,
                           const TRWebShareParameters& parameters, TRCoordinateType type);
    void postItemEdit(uint64_t itemID) const;

    const void* sender_;
    TRWebShareJSONActionDelegate* actionDelegate_ = nullptr;
    const std::atomic<bool>* abandoned_ = nullptr;
};
