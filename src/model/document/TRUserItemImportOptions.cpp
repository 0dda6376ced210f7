#include "model/document/TRUserItemImportOptions.h"

#include <mutex>

#include "foundation/log/KSFileLog.h"
#include "platform/Format.h"

std::string TRImportOptionKeyString(uint32_t key) {
    return KSFormat("%u", key);
}

namespace {

// The stored number of a key; none when absent or of another kind (logged).
const platform::Value* numberOfKey(const platform::Dictionary& options, uint32_t key) {
    auto found = options.find(TRImportOptionKeyString(key));
    if (found == options.end() || found->second.isNull())
        return nullptr;
    if (!KSExpect(found->second.isNumber()))
        return nullptr;
    return &found->second;
}

std::mutex& hookMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<TRMapProjectionID()>& roadMapHook() {
    static auto* hook = new std::function<TRMapProjectionID()>;
    return *hook;
}

} // namespace

namespace KSDictionary {

bool hasVisibilityData(const platform::Dictionary& options) {
    auto found = options.find(TRImportOptionKeyString(TRImportOptionKeyVisibility));
    return found != options.end() && !found->second.isNull();
}

uint16_t visibility(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyVisibility);
    return value ? uint16_t(value->uint64Value()) : 1;
}

void setVisibility(platform::Dictionary& options, uint16_t visibility) {
    options[TRImportOptionKeyString(TRImportOptionKeyVisibility)] = platform::Value(visibility);
}

TRMapProjectionID mapProjectionID(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyMapProjectionID);
    TRMapProjectionID projection = value ? TRMapProjectionID(value->uint64Value()) : 0;
    return projection ? projection : TRMapProjectionForTileLayerTypeRoadMap();
}

void setMapProjectionID(platform::Dictionary& options, TRMapProjectionID projection) {
    options[TRImportOptionKeyString(TRImportOptionKeyMapProjectionID)] =
        platform::Value(uint32_t(projection));
}

bool ignoreOriginalBounding(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyIgnoreOriginalBounding);
    return value && value->boolValue();
}

void setIgnoreOriginalBounding(platform::Dictionary& options, bool ignore) {
    options[TRImportOptionKeyString(TRImportOptionKeyIgnoreOriginalBounding)] =
        platform::Value(ignore);
}

bool removeOriginalFile(const platform::Dictionary& options) {
    const platform::Value* value = numberOfKey(options, TRImportOptionKeyRemoveOriginalFile);
    return value && value->boolValue();
}

void setRemoveOriginalFile(platform::Dictionary& options, bool remove) {
    options[TRImportOptionKeyString(TRImportOptionKeyRemoveOriginalFile)] = platform::Value(remove);
}

} // namespace KSDictionary

void TRSetMapProjectionForTileLayerTypeRoadMapHook(std::function<TRMapProjectionID()> hook) {
    std::lock_guard lock(hookMutex());
    roadMapHook() = std::move(hook);
}

TRMapProjectionID TRMapProjectionForTileLayerTypeRoadMap() {
    std::function<TRMapProjectionID()> hook;
    {
        std::lock_guard lock(hookMutex());
        hook = roadMapHook();
    }
    TRMapProjectionID projection = hook ? hook() : 0;
    return projection ? projection : TRMapProjectionIDWebMercator;
}
