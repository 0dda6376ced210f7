/*
 * Puts mixed map items into one display order and formats the current time as a title. Items are
 * first split into groups by class or annotation type, then the groups are joined one after
 * another, each with its own ordering rule. Shapes come early because they pull their step markers
 * and handles out of the shared groups; what they leave behind is listed afterwards. Each non-null
 * input entry ends up in the result once.
 */
#include "browser/picker/TRItemPickerOrder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSStringCore.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRKeyedComparator.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapShape.h"

namespace {

using ItemPtr = std::shared_ptr<TRItem>;
using Items = std::vector<ItemPtr>;

// Ascending by a key: items without one go last; texts in the platform's
// localised standard order, numbers by value, anything else is a tie.
template <typename Key> void ipoSortByKey(Items& items, const Key& keyOf) {
    // The sort is stable, so ties keep their incoming order. The key is computed anew for both
    // sides of each comparison, so keyOf must give the same answer throughout the sort.
    std::stable_sort(items.begin(), items.end(), [&](const ItemPtr& a, const ItemPtr& b) {
        auto ka = keyOf(*a), kb = keyOf(*b);
        // True just when a has a key and b has none; two items without keys compare as equal,
        // which keeps the ordering consistent for the sort.
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value();
        if constexpr (std::is_same_v<std::decay_t<decltype(*ka)>, std::string>)
            return KSString::localizedStandardCompare(*ka, *kb) < 0;
        else
            return *ka < *kb;
    });
}

std::optional<std::string> ipoListTitle(const TRItem& item) {
    return item.titleForList();
}

void ipoSortByTitle(Items& items) {
    ipoSortByKey(items, ipoListTitle);
}

// The integer at the start of a search result's label, as a number.
std::optional<int64_t> ipoLabelNumber(const TRItem& item) {
    const auto* annotation = dynamic_cast<const TRMapAnnotation*>(&item);
    if (!annotation || !annotation->labelText())
        return std::nullopt;
    // Parsing stops at the first character that is not part of the number: "12b" gives 12. A label
    // with no leading number gives 0 and sorts before 1, whereas an item without a label has no
    // key and goes last.
    return int64_t(std::strtoll(annotation->labelText()->c_str(), nullptr, 10));
}

uint8_t ipoAnnotationType(const TRItem& item) {
    const auto* annotation = dynamic_cast<const TRMapAnnotation*>(&item);
    return annotation ? annotation->annotationType() : TRAnnotationTypeNone;
}

struct PickerGroups {
    Items positions, shapes, steps, handles, searchResults, dropPins, photos, others;
};

// Drops null entries, so the later steps dereference items without checking. The casts to
// TRMapControlPoint further down also rely on this split, which puts nothing else into handles.
PickerGroups ipoGroupsOf(const Items& items) {
    PickerGroups g;
    for (const ItemPtr& item : items) {
        if (!item)
            continue;
        // The first match wins: the class tests run before the annotation type is looked at, so an
        // item that would satisfy both is grouped by its class.
        if (dynamic_cast<const TRMapCurrentPositionAnnotation*>(item.get()))
            g.positions.push_back(item);
        else if (dynamic_cast<const TRMapShape*>(item.get()))
            g.shapes.push_back(item);
        else if (dynamic_cast<const TRMapDirectionStepAnnotation*>(item.get()))
            g.steps.push_back(item);
        else if (dynamic_cast<const TRMapControlPoint*>(item.get()))
            g.handles.push_back(item);
        else if (ipoAnnotationType(*item) == TRAnnotationTypeSearchResult)
            g.searchResults.push_back(item);
        else if (ipoAnnotationType(*item) == TRAnnotationTypeDropPin)
            g.dropPins.push_back(item);
        else if (ipoAnnotationType(*item) == TRAnnotationTypeAlbumAsset)
            g.photos.push_back(item);
        else
            g.others.push_back(item);
    }
    return g;
}

// Appends what belongs right after a shape: its route's tapped step
// markers in step order, then its editing handles by index.
void ipoAppendShapeFollowers(const TRItem& shape, PickerGroups& g, Items& out) {
    if (const auto* route = dynamic_cast<const TRUserDirectionRoute*>(&shape)) {
        // Walking the route's steps rather than the tapped markers gives step order: for a route
        // A, B, C with C and A tapped, the result is A, C.
        for (const auto& step : route->steps()) {
            if (!step)
                continue;
            auto found = std::find_if(g.steps.begin(), g.steps.end(), [&](const ItemPtr& s) {
                return s->itemID() == step->itemID();
            });
            if (found != g.steps.end()) {
                out.push_back(*found);
                // Taking the marker out keeps it from being listed again under another route or
                // among the leftover steps. It is copied to out first, as the erase invalidates
                // found.
                g.steps.erase(found);
            }
        }
    }
    Items handles;
    for (auto it = g.handles.begin(); it != g.handles.end();) {
        auto target = static_cast<const TRMapControlPoint&>(**it).targetItem();
        // Handles belong to a shape by item ID, not by pointer. A handle with no target, or whose
        // target is not in the list, stays in the group for later.
        if (target && target->itemID() == shape.itemID()) {
            handles.push_back(*it);
            // erase returns the next element, so the iterator is advanced in the other branch
            // alone.
            it = g.handles.erase(it);
        } else {
            ++it;
        }
    }
    std::stable_sort(handles.begin(), handles.end(), [](const ItemPtr& a, const ItemPtr& b) {
        return static_cast<const TRMapControlPoint&>(*a).index() <
               static_cast<const TRMapControlPoint&>(*b).index();
    });
    out.insert(out.end(), handles.begin(), handles.end());
}

// Album photos in the main map's order, then the others as they came.
Items ipoOrderedPhotos(const Items& photos) {
    Items ordered, rest = photos;
    if (auto manager = TRMapViewManager::mainMapViewManager()) {
        for (const auto& shown : manager->allAlbumMediaItems()) {
            // Matches by object identity. With photos p1, p2, p3 and a map order of p3, x, p1, the
            // result is p3, p1 and then p2, which the map does not list. Without a main map the
            // photos keep their incoming order.
            auto found = std::find_if(rest.begin(), rest.end(), [&](const ItemPtr& p) {
                return p.get() == static_cast<const TRItem*>(shown.get());
            });
            if (found != rest.end()) {
                ordered.push_back(*found);
                rest.erase(found);
            }
        }
    }
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    return ordered;
}

} // namespace

std::vector<std::shared_ptr<TRItem>>
TRGroupItemsForPicker(const std::vector<std::shared_ptr<TRItem>>& items) {
    PickerGroups g = ipoGroupsOf(items);
    Items out = g.positions;
    ipoSortByTitle(g.shapes);
    // The call changes g.steps and g.handles while this loop runs over g.shapes, so it must not
    // touch the shapes group.
    for (const ItemPtr& shape : g.shapes) {
        out.push_back(shape);
        ipoAppendShapeFollowers(*shape, g, out);
    }
    // Has to follow the shape loop: by now the group holds just the markers that no shape claimed,
    // and the same goes for the handles below.
    ipoSortByTitle(g.steps);
    out.insert(out.end(), g.steps.begin(), g.steps.end());
    ipoSortByTitle(g.handles);
    out.insert(out.end(), g.handles.begin(), g.handles.end());
    ipoSortByKey(g.searchResults, ipoLabelNumber);
    out.insert(out.end(), g.searchResults.begin(), g.searchResults.end());
    const TRKeyedComparator& pins = TRMapAnnotation::comparatorForDropPins();
    std::stable_sort(g.dropPins.begin(), g.dropPins.end(), [&](const ItemPtr& a, const ItemPtr& b) {
        return pins.compare(a.get(), b.get()) < 0;
    });
    out.insert(out.end(), g.dropPins.begin(), g.dropPins.end());
    Items photos = ipoOrderedPhotos(g.photos);
    out.insert(out.end(), photos.begin(), photos.end());
    ipoSortByTitle(g.others);
    out.insert(out.end(), g.others.begin(), g.others.end());
    return out;
}

std::string TRCurrentDateTitle() {
    double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // If formatting gives no text, the title is empty.
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(now, std::nullopt, 5)
        .value_or("");
}
