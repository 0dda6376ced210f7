#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace platform {

// Settings by key, kept in memory and written to
// Library/Preferences/<bundle identifier>.json by synchronize(). The
// standard instance follows the home folder, so a test with a fresh home
// starts with empty settings.
class UserDefaults {
public:
    // Reads the file; first removes the work files that writers killed
    // before their rename left in its folder.
    explicit UserDefaults(std::string filePath);

    static UserDefaults& standard();

    const std::string& filePath() const { return path_; }

    // The stored value, else the registered default, else nullopt.
    std::optional<Value> objectForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Bytes> dataForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
    // Seconds since 1970 of a stored date; nullopt for any other value.
    std::optional<double> dateForKey(const std::string& key) const;

    void setObject(const std::string& key, Value value);
    void setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
    void setInteger(const std::string& key, int64_t value) { setObject(key, Value(value)); }
    void setDouble(const std::string& key, double value) { setObject(key, Value(value)); }
    void setFloat(const std::string& key, float value) { setObject(key, Value(value)); }
    // nullopt removes the key, as a nil object does.
    void setString(const std::string& key, const std::optional<std::string>& value) {
        setObject(key, value ? Value(*value) : Value());
    }
    void setDate(const std::string& key, std::optional<double> seconds) {
        setObject(key, seconds ? Value(Date{*seconds}) : Value());
    }
    void setData(const std::string& key, std::optional<Bytes> data) {
        setObject(key, data ? Value(std::move(*data)) : Value());
    }
    void setArray(const std::string& key, std::optional<Array> array) {
        setObject(key, array ? Value(std::move(*array)) : Value());
    }
    void setDictionary(const std::string& key, std::optional<Dictionary> dictionary) {
        setObject(key, dictionary ? Value(std::move(*dictionary)) : Value());
    }
    void removeObjectForKey(const std::string& key);
    // Defaults answered for keys that hold no value; never written to disk.
    void registerDefaults(const Dictionary& defaults);
    Dictionary dictionaryRepresentation() const;

    // Writes the settings file atomically and durably; answers whether it
    // succeeded. Calls from several threads write one after another, each
    // the values as they stand when its turn comes.
    bool synchronize();
    // Forgets what is in memory and reads the file again.
    void reload();

private:
    std::string path_;
    mutable std::mutex mutex_;
    // Held for a whole synchronize, so writes neither interleave nor land
    // out of order; apart from mutex_ so readers need not wait for the disk.
    std::mutex writeMutex_;
    Dictionary values_;
    Dictionary registered_;
};

} // namespace platform
