#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/item/TRMapAnnotation.h"

class TRMapItem;

// The map's callout: the items at one spot it lists, or a message shown in
// their place.
class TRMapCalloutAnnotation : public TRMapAnnotation {
public:
    static constexpr TRAnnotationType annotationTypeCallout = 100;

    TRMapCalloutAnnotation();
    TRMapCalloutAnnotation(TRLocationCoordinate coordinate, TRCoordinateType type,
                           TRAnnotationType annotationType);

    // Clears the callout, then holds the item (required) and the message.
    void calloutItemWithMessageAtCoordinateOfType(const std::shared_ptr<TRMapItem>& item,
                                                  std::optional<std::string> message,
                                                  TRLocationCoordinate coordinate,
                                                  TRCoordinateType type);
    void setCalloutItemsAtCoordinateOfType(const std::vector<std::shared_ptr<TRMapItem>>& items,
                                           TRLocationCoordinate coordinate, TRCoordinateType type);
    void clear();
    const std::vector<std::shared_ptr<TRMapItem>>& calloutItems() const { return items_; }
    uint64_t calloutItemCount() const { return items_.size(); }
    bool isEmpty() const { return items_.empty(); }
    bool containsItem(const std::shared_ptr<TRMapItem>& item) const;
    bool isMessageCallout() const { return message_ && !message_->empty(); }
    // The message of a message callout, else nil.
    std::optional<std::string> title() const override;
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
    bool isShowOnMap() const { return isShowOnMap_; }
    void setIsShowOnMap(bool shown) { isShowOnMap_ = shown; }
    std::string debugDescription() const override;

private:
    // Ordered, without repeats.
    void addItem(const std::shared_ptr<TRMapItem>& item);

    std::vector<std::shared_ptr<TRMapItem>> items_;
    std::optional<std::string> message_;
    bool isShowOnMap_ = false;
};
