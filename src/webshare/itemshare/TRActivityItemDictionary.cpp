/*
 * Packs shared items and their description into one dictionary that travels among the ordinary
 * items of a share sheet, and unpacks it again. The reading side finds the dictionary by its items
 * key and checks the shape of each value before converting it.
 */
#include "webshare/itemshare/TRActivityItemDictionary.h"

#include "foundation/log/KSFileLog.h"
#include "model/item/TRItem.h"

platform::Dictionary
TRActivityItemDictionaryWithItemsDescription(const std::vector<std::shared_ptr<TRItem>>& items,
                                             const std::optional<std::string>& description) {
    platform::Array array;
    array.reserve(items.size());
    for (const auto& item : items)
        array.push_back(platform::Value::object(item));
    platform::Dictionary dictionary;
    dictionary[TRActivityItemDictionaryKeyItems] = platform::Value(std::move(array));
    // An empty description gets no key at all, so readers should test for the key before they ask
    // for the text.
    if (description && !description->empty())
        dictionary[TRActivityItemDictionaryKeyDescription] =
            platform::Value(platform::Array{platform::Value(*description)});
    return dictionary;
}

std::optional<platform::Dictionary> TRActivityItemDictionaryInItems(const KSActivityItems& items) {
    for (const auto& item : items)
        if (const auto* dictionary = std::get_if<platform::Dictionary>(&item);
            dictionary && dictionary->count(TRActivityItemDictionaryKeyItems))
            return *dictionary;
    return std::nullopt;
}

namespace {

bool activityDictionaryAllItems(const platform::Value& value) {
    if (!value.isArray())
        return false;
    // One foreign element refuses the whole array; an empty array passes.
    for (const auto& element : value.array())
        if (!element.objectAs<TRItem>())
            return false;
    return true;
}

bool activityDictionaryOneText(const platform::Value& value) {
    return value.isArray() && value.array().size() == 1 && value.array()[0].isString();
}

const platform::Value& activityDictionaryValue(const platform::Dictionary& dictionary,
                                               const char* key) {
    // Made once and never destroyed, so the reference returned for a missing key stays valid, even
    // during program exit.
    static const auto* const none = new platform::Value();
    auto found = dictionary.find(key);
    return found == dictionary.end() ? *none : found->second;
}

} // namespace

namespace KSDictionary {

std::optional<std::vector<std::shared_ptr<TRItem>>> items(const platform::Dictionary& dictionary) {
    const platform::Value& value =
        activityDictionaryValue(dictionary, TRActivityItemDictionaryKeyItems);
    // A missing key gives the empty value, which is no array, and so fails here like a wrong type.
    if (!KSExpect(activityDictionaryAllItems(value)))
        return std::nullopt;
    std::vector<std::shared_ptr<TRItem>> result;
    result.reserve(value.array().size());
    // Each conversion succeeds, since the check above has tried the same one on every element.
    for (const auto& element : value.array())
        result.push_back(element.objectAs<TRItem>());
    return result;
}

std::optional<std::string> itemsDescription(const platform::Dictionary& dictionary) {
    const platform::Value& value =
        activityDictionaryValue(dictionary, TRActivityItemDictionaryKeyDescription);
    if (!KSExpect(activityDictionaryOneText(value)))
        return std::nullopt;
    return value.array()[0].string();
}

} // namespace KSDictionary
