// Feature-class, bulk-edit and sharing settings.
#include "platform/KeyedArchiver.h"
#include "store/settings/TRSettingsDAO.h"

#include "foundation/log/KSFileLog.h"
#include "store/settings/TRSettingsKeys.h"

using namespace TRSettingsKeys;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Sits inside the dictionary stored under kBulkSetPropertyValues, beside the entries of the
// current setting. A setting must therefore not use this name for an entry of its own, or saving
// it would overwrite the list.
constexpr const char* kHistoriesKey = "Histories";

} // namespace

// Ids are unsigned but the store holds signed integers, so the pairs for category, feature class
// and folder ids cast in both directions.
uint64_t TRSettingsDAO::lastPickedCategoryID() const {
    return static_cast<uint64_t>(integerForKey(kLastPickedCategoryID));
}
void TRSettingsDAO::setLastPickedCategoryID(uint64_t categoryID) {
    setIntegerForKey(static_cast<int64_t>(categoryID), kLastPickedCategoryID);
}
uint64_t TRSettingsDAO::lastPickedFeatureClassID() const {
    return static_cast<uint64_t>(integerForKey(kLastPickedFeatureClassID));
}
void TRSettingsDAO::setLastPickedFeatureClassID(uint64_t featureClassID) {
    setIntegerForKey(static_cast<int64_t>(featureClassID), kLastPickedFeatureClassID);
}
bool TRSettingsDAO::featureClassApplyOpt_bindAsAssociated() const {
    return flagForKey(kFSApplyBindAsAssociated);
}
void TRSettingsDAO::setFeatureClassApplyOpt_bindAsAssociated(bool bind) {
    setFlagForKey(bind, kFSApplyBindAsAssociated);
}
bool TRSettingsDAO::featureClassApplyOpt_removeExistingTags() const {
    return flagForKey(kFSApplyRemoveExistingTag);
}
void TRSettingsDAO::setFeatureClassApplyOpt_removeExistingTags(bool remove) {
    setFlagForKey(remove, kFSApplyRemoveExistingTag);
}
bool TRSettingsDAO::featureClassApplyOpt_applyTitle() const {
    return flagForKey(kFSApplyApplyTitle);
}
void TRSettingsDAO::setFeatureClassApplyOpt_applyTitle(bool apply) {
    setFlagForKey(apply, kFSApplyApplyTitle);
}
uint64_t TRSettingsDAO::workingFolderID() const {
    return static_cast<uint64_t>(integerForKey(kWorkingFolderID));
}
void TRSettingsDAO::setWorkingFolderID(uint64_t folderID) {
    setIntegerForKey(static_cast<int64_t>(folderID), kWorkingFolderID);
}
bool TRSettingsDAO::wirelessTransmissionSyncWithGUID() const {
    return flagForKey(kWirelessTransmissionSyncWithGUID);
}
void TRSettingsDAO::setWirelessTransmissionSyncWithGUID(bool sync) {
    setFlagForKey(sync, kWirelessTransmissionSyncWithGUID);
}
bool TRSettingsDAO::neverAlertForSyncWithGUID() const {
    return flagForKey(kNeverAlertSyncWithGUID);
}
void TRSettingsDAO::setNeverAlertForSyncWithGUID(bool never) {
    setFlagForKey(never, kNeverAlertSyncWithGUID);
}

// ---- Wireless transfer and mail ----

std::optional<std::string> TRSettingsDAO::reusableLocalPeerID() const {
    // The id is kept as archived bytes, not as plain text, so it has to go back through the
    // archiver.
    auto data = defaults().dataForKey(kReuseLocalPeerIDArchived);
    if (!data)
        return std::nullopt;
    return platform::KeyedArchiver::unarchivedPeerIDFromData(*data);
}
// An empty peerID leaves data empty, and that empty value is what the store receives. The write is
// followed at once by synchronize, unlike the other setters here.
void TRSettingsDAO::setReusableLocalPeerID(const std::optional<std::string>& peerID) {
    std::optional<platform::Bytes> data;
    if (peerID)
        data = platform::KeyedArchiver::archivedDataWithPeerID(*peerID);
    defaults().setData(kReuseLocalPeerIDArchived, std::move(data));
    synchronize();
}
// No stored list gives nullopt, while a stored empty list gives an empty vector.
std::optional<std::vector<std::string>> TRSettingsDAO::mailShareAddresses() const {
    auto stored = defaults().arrayForKey(kMailShareAddresses);
    if (!stored)
        return std::nullopt;
    std::vector<std::string> addresses;
    for (const Value& v : *stored) {
        // One entry that is not text rejects the whole list, so callers never get a partly read
        // set of addresses.
        if (!v.isString())
            return std::nullopt;
        addresses.push_back(v.string());
    }
    return addresses;
}
void TRSettingsDAO::setMailShareAddresses(
    const std::optional<std::vector<std::string>>& addresses) {
    std::optional<Array> stored;
    if (addresses) {
        // The array is created before the loop so that an empty address list is stored as an empty
        // array and not as no value.
        stored.emplace();
        for (const auto& address : *addresses)
            stored->push_back(Value(address));
    }
    defaults().setArray(kMailShareAddresses, std::move(stored));
}

// ---- Bulk property edit ----

TRBulkEditPropertySetting TRSettingsDAO::bulkEditPropertySetting() const {
    // The dictionary handed over also carries the "Histories" entry if one has been saved.
    return TRBulkEditPropertySetting::initFromSettingDictionary(
        defaults().dictionaryForKey(kBulkSetPropertyValues));
}

// Merges into the stored dictionary instead of replacing it, because the histories live there too.
// With a=1, b=2 and Histories stored, saving a setting that holds only a=3 leaves a=3, b=2 and
// Histories: entries the new setting lacks keep their old values.
void TRSettingsDAO::setBulkEditPropertySetting(const TRBulkEditPropertySetting& setting) {
    Dictionary stored = defaults().dictionaryForKey(kBulkSetPropertyValues).value_or(Dictionary{});
    for (auto& [key, value] : setting.settingDictionary())
        stored[key] = value;
    defaults().setDictionary(kBulkSetPropertyValues, std::move(stored));
}

std::optional<std::vector<TRBulkEditPropertySetting>>
TRSettingsDAO::bulkEditPropertySettingHistories() const {
    auto stored = defaults().dictionaryForKey(kBulkSetPropertyValues);
    // The order of the tests matters, as each one guards the access made by the next. A missing or
    // mistyped list gives nullopt, an empty one gives an empty vector.
    if (!stored || !stored->count(kHistoriesKey) || !stored->at(kHistoriesKey).isArray())
        return std::nullopt;
    std::vector<TRBulkEditPropertySetting> histories;
    for (const Value& entry : stored->at(kHistoriesKey).array()) {
        // An entry of the wrong type still yields a setting, built from no dictionary. Skipping it
        // would shift the later ones, and their positions would no longer fit
        // removeBulkEditPropertySettingFromHistoriesAtIndex.
        std::optional<Dictionary> d;
        if (entry.isDictionary())
            d = entry.dictionary();
        histories.push_back(TRBulkEditPropertySetting::initFromSettingDictionary(d));
    }
    return histories;
}

// Appends at the end, so the oldest setting has index 0. Equal settings are not merged and the
// length is not limited here.
void TRSettingsDAO::addBulkEditPropertySettingToHistories(
    const TRBulkEditPropertySetting& setting) {
    Dictionary stored = defaults().dictionaryForKey(kBulkSetPropertyValues).value_or(Dictionary{});
    // The lookup creates the entry if it is missing; the test below then turns it, or a value of
    // another type, into an empty array. The reference points into stored, so it must not be used
    // after the move.
    Value& histories = stored[kHistoriesKey];
    if (!histories.isArray())
        histories = Value(Array{});
    histories.array().push_back(Value(setting.settingDictionary()));
    defaults().setDictionary(kBulkSetPropertyValues, std::move(stored));
}

void TRSettingsDAO::removeBulkEditPropertySettingFromHistoriesAtIndex(uint64_t index) {
    Dictionary stored = defaults().dictionaryForKey(kBulkSetPropertyValues).value_or(Dictionary{});
    auto it = stored.find(kHistoriesKey);
    // A missing entry and one that is not an array both count as 0, so every index fails the test
    // below and the iterator is used only when it points to a real array.
    uint64_t count = it != stored.end() && it->second.isArray() ? it->second.array().size() : 0;
    // With three histories, index 3 is reported and nothing is written; index 1 removes the
    // second, and the third then moves to index 1.
    if (index >= count) {
        ks_detail::expectationFailed("index < settingHistories.count", __PRETTY_FUNCTION__,
                                     __FILE__, __LINE__);
        return;
    }
    Array& histories = it->second.array();
    histories.erase(histories.begin() + static_cast<std::ptrdiff_t>(index));
    // The whole dictionary is written back, so the current bulk-edit values stored beside the list
    // are kept.
    defaults().setDictionary(kBulkSetPropertyValues, std::move(stored));
}
