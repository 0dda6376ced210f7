#pragma once

#include <cstdint>
#include <string>

#include "platform/UserDefaults.h"
#include "platform/Value.h"

// Entries inside the dictionaries and arrays that one user-defaults key
// holds. A missing parent counts as empty; every write stores a whole new
// copy of the parent under its key, so readers never see it half changed.
namespace KSUserDefaults {

platform::Value objectForKeyOfParentKeyDefaultObject(const platform::UserDefaults& defaults,
                                                     const std::string& key,
                                                     const std::string& parentKey,
                                                     const platform::Value& defaultObject);
platform::Value objectForKeyOfParentKey(const platform::UserDefaults& defaults,
                                        const std::string& key, const std::string& parentKey);
// The entry's boolean when it is a number, else the default value.
bool boolForKeyOfParentKeyDefaultValue(const platform::UserDefaults& defaults,
                                       const std::string& key, const std::string& parentKey,
                                       bool defaultValue);
// A null object removes the entry.
void setObjectForKeyOfParentKey(platform::UserDefaults& defaults, platform::Value object,
                                const std::string& key, const std::string& parentKey);
// Null when the middle value is no dictionary.
platform::Value objectForKeyOfParentKeyGrandParentKey(const platform::UserDefaults& defaults,
                                                      const std::string& key,
                                                      const std::string& parentKey,
                                                      const std::string& grandParentKey);
void setObjectForKeyOfParentKeyGrandParentKey(platform::UserDefaults& defaults,
                                              platform::Value object, const std::string& key,
                                              const std::string& parentKey,
                                              const std::string& grandParentKey);
void addObjectToParentKey(platform::UserDefaults& defaults, platform::Value object,
                          const std::string& parentKey);
// An index not below the count changes nothing and logs a failed expectation.
void removeObjectAtIndexOfParentKey(platform::UserDefaults& defaults, uint64_t index,
                                    const std::string& parentKey);
void replaceObjectAtIndexOfParentKeyWithObject(platform::UserDefaults& defaults, uint64_t index,
                                               const std::string& parentKey,
                                               platform::Value object);

} // namespace KSUserDefaults
