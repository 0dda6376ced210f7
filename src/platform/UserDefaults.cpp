/*
 * Stores settings by key in memory and saves them as one JSON file. Two tables hold them: values_
 * has what was set or loaded, registered_ the fallbacks. The typed getters build on objectForKey,
 * which looks in the first table and then in the second. Setters change memory only; synchronize
 * encodes values_ and writes the file, and reload decodes the file and replaces values_. Both
 * tables are guarded by mutex_, and saving by writeMutex_.
 */
#include "platform/UserDefaults.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Bundle.h"
#include "platform/FileHandle.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"

namespace platform {

namespace {

// JSON keeps no dates or bytes: they are written as one-key objects.
const char* kDateTag = "$date";
const char* kDataTag = "$data";

// Rebuilds arrays and dictionaries at every depth, so a date inside a list is tagged too: a date
// of 12.5 becomes {"$date": 12.5}. The decode function undoes this and must change together with
// it, or saved files no longer read back.
Value encode(const Value& v) {
    switch (v.type()) {
    case Value::Type::Date:
        return Value(Dictionary{{kDateTag, Value(v.dateValue())}});
    case Value::Type::Bytes:
        return Value(Dictionary{{kDataTag, Base64Encode(v.bytes().data(), v.bytes().size())}});
    case Value::Type::Array: {
        Array a;
        for (const auto& e : v.array())
            a.push_back(encode(e));
        return Value(std::move(a));
    }
    case Value::Type::Dictionary: {
        Dictionary d;
        for (const auto& [k, e] : v.dictionary())
            d[k] = encode(e);
        return Value(std::move(d));
    }
    default:
        return v;
    }
}

Value decode(const Value& v) {
    if (v.isDictionary()) {
        const auto& d = v.dictionary();
        // A dictionary is taken for a date or bytes only when the tag is its sole key; one with a
        // second key is decoded entry by entry.
        if (d.size() == 1 && d.count(kDateTag))
            return Value(Date{d.at(kDateTag).doubleValue()});
        if (d.size() == 1 && d.count(kDataTag))
            return Value(Base64Decode(d.at(kDataTag).string()).value_or(Bytes{}));
        Dictionary out;
        for (const auto& [k, e] : d)
            out[k] = decode(e);
        return Value(std::move(out));
    }
    if (v.isArray()) {
        Array a;
        for (const auto& e : v.array())
            a.push_back(decode(e));
        return Value(std::move(a));
    }
    return v;
}

// The settings file is replaced whole and durably: a reader sees the old
// file or the new one, never a mixture.
bool writeTextDurably(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return writeFileDurably(path,
                            [&](int fd) { return writeAllBytes(fd, text.data(), text.size()); });
}

} // namespace

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) {
    // A write killed before its rename leaves its work file beside the
    // settings file; opening the settings is the start-up that sweeps them.
    removeStaleWorkFilesInFolder(std::filesystem::path(path_).parent_path().string(), false);
    reload();
}

// Gives the instance for the current environment and bundle identifier. A changed variable leads
// to a new instance only if it changes the path: with TERVIO_HOME set, a new XDG_DATA_HOME keeps
// the same instance, unsaved values included.
UserDefaults& UserDefaults::standard() {
    static std::mutex m;
    // Earlier instances stay alive (and reachable, so none counts as leaked):
    // callers may still hold references.
    static auto* instances = new std::vector<std::unique_ptr<UserDefaults>>();
    // Working the path out makes its folders on the way, a few system calls
    // that hot loops reading one setting per item would pay each time; the
    // environment that decides the path is compared instead.
    static auto* lastKey = new std::vector<std::string>();
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    std::string identifier = Bundle::main()->bundleIdentifier();
    if (identifier.empty())
        identifier = "com.kesora.tervio";
    std::vector<std::string> key{env("TERVIO_HOME"), env("XDG_DATA_HOME"), env("HOME"), identifier};
    {
        std::lock_guard lock(m);
        if (!instances->empty() && *lastKey == key)
            return *instances->back();
    }
    std::string path = paths::join(paths::preferences(), identifier + ".json");
    std::lock_guard lock(m);
    // Another thread may have added this instance while the lock was free, so the path is compared
    // again. Two instances made for one path would each save without the other's changes.
    if (instances->empty() || instances->back()->filePath() != path)
        instances->push_back(std::make_unique<UserDefaults>(path));
    *lastKey = key;
    return *instances->back();
}

// The result is returned by value, since another thread could change or erase the entry behind a
// reference once the lock is released.
std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end())
        return it->second;
    if (auto it = registered_.find(key); it != registered_.end())
        return it->second;
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->boolValue() : false;
}

// A missing key gives 0, just as a stored 0 does; a caller that must tell them apart needs
// objectForKey.
int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->int64Value() : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->doubleValue() : 0;
}

float UserDefaults::floatForKey(const std::string& key) const {
    // Out of float's range the cast would be undefined: such values read as
    // infinities, as a single-precision number holds them.
    double d = doubleForKey(key);
    // For example, 1e39 is above float's largest value, about 3.4e38, and gives infinity. NaN
    // fails both comparisons and reaches the cast, which keeps it NaN.
    if (d > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

std::optional<double> UserDefaults::dateForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isDate())
        return std::nullopt;
    return v->dateValue();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !(v->isString() || v->isNumber()))
        return std::nullopt;
    return v->stringValue();
}

std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isBytes())
        return std::nullopt;
    return v->bytes();
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isArray())
        return std::nullopt;
    return v->array();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isDictionary())
        return std::nullopt;
    return v->dictionary();
}

void UserDefaults::setObject(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    // Null means removal, after which a registered default for the key shows through again.
    if (value.isNull())
        values_.erase(key);
    else
        values_[key] = std::move(value);
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    // Merges into the earlier defaults: the same key is replaced, other keys stay, and values
    // already set still win.
    for (const auto& [k, v] : defaults)
        registered_[k] = v;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    Dictionary d = registered_;
    for (const auto& [k, v] : values_)
        d[k] = v;
    return d;
}

bool UserDefaults::synchronize() {
    // Held across both the encoding and the write, so that two calls cannot finish in the wrong
    // order and leave the older text on disk. It is taken before mutex_, which is released before
    // the slow write so that getters need not wait for the disk.
    std::lock_guard writing(writeMutex_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // Registered defaults are not part of the file, so the program has to register them again
        // at each start.
        text = encode(Value(values_)).toJSON(true);
    }
    return writeTextDurably(path_, text);
}

void UserDefaults::reload() {
    Dictionary loaded;
    std::ifstream in(path_, std::ios::binary);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        auto v = Value::fromJSON(ss.str());
        // A missing file, broken JSON or a root that is not a dictionary leaves loaded empty.
        if (v && v->isDictionary())
            loaded = decode(*v).dictionary();
    }
    // Reading and decoding are done by now, so the lock is short. The whole table is replaced,
    // which drops values set since the last synchronize; registered defaults stay.
    std::lock_guard lock(mutex_);
    values_ = std::move(loaded);
}

} // namespace platform
