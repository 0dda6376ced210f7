#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace platform {

// A folder of resources: an information file "Info.json" and localised
// string tables "<language>.lproj/<table>.json" (flat objects of key to
// text).
class Bundle {
public:
    explicit Bundle(std::string path);

    // The program's bundle (paths::bundle()). It follows TERVIO_BUNDLE when
    // that changes.
    static std::shared_ptr<Bundle> main();
    // A bundle inside this one, or an empty pointer when the folder is missing.
    std::shared_ptr<Bundle> bundleNamed(const std::string& name, const std::string& type) const;

    const std::string& bundlePath() const { return path_; }
    std::optional<std::string> pathForResourceOfType(const std::string& name,
                                                     const std::string& type,
                                                     const std::string& directory = "") const;

    // A value of the information file (e.g. "CFBundleShortVersionString");
    // null when missing.
    Value infoValueForKey(const std::string& key) const;
    std::string shortVersionString() const;
    std::string bundleIdentifier() const;

    // The text of key in the table ("Localizable" when empty) for the first
    // preferred language that has one; else the given value, or the key
    // itself when the value is empty or absent.
    std::string localizedStringForKeyValueTable(const std::string& key,
                                                const std::optional<std::string>& value,
                                                const std::string& table = "") const;

private:
    const Dictionary& table(const std::string& language, const std::string& name) const;

    std::string path_;
    mutable std::mutex mutex_;
    mutable std::optional<Value> info_;
    mutable std::map<std::string, Dictionary> tables_;
};

} // namespace platform
