#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The addresses the settings screen opens or writes to: the store's pages,
// the online manual and the support mail address, from the bundle's
// information file. Empty by default: nothing is opened, no mail
// addressed. Main thread only.
namespace TRSettingsLinks {

// The store application's page of the program, then its web page when that
// does not open; the page where it is rated.
inline constexpr const char* kStoreAppPageURLInfoKey = "TRAppStoreAppPageURL";
inline constexpr const char* kStoreWebPageURLInfoKey = "TRAppStoreWebPageURL";
inline constexpr const char* kStoreRatingURLInfoKey = "TRAppStoreRatingURL";
// The manual's first page; a topic is added as "topic=N".
inline constexpr const char* kManualPageURLInfoKey = "TRManualPageURL";
inline constexpr const char* kSupportMailAddressInfoKey = "TRSupportMailAddress";

// The value under the key of the information file; empty when none.
std::string addressForInfoKey(const std::string& key);
// Tests point a key elsewhere; nil goes back to the bundle's value.
void setAddressForTesting(const std::string& key, const std::optional<std::string>& address);

// Empty without a manual address; topic 0 is the first page.
std::string manualPageURL(int64_t topic);

} // namespace TRSettingsLinks
