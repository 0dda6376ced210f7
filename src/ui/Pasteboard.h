#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The general pasteboard: strings kept in memory. A host binds the system
// clipboard by installing a writer (told every change) and a reader (asked
// before each read). Main thread only.
class Pasteboard {
public:
    static constexpr const char* changedNotification = "PasteboardChangedNotification";

    static Pasteboard& generalPasteboard();

    std::optional<std::string> string();
    void setString(const std::string& string);
    std::vector<std::string> strings();
    void setStrings(const std::vector<std::string>& strings);
    bool hasStrings();
    // Grows with every change.
    int64_t changeCount() const { return changeCount_; }

    using Writer = std::function<void(const std::vector<std::string>& strings)>;
    using Reader = std::function<std::optional<std::vector<std::string>>()>;
    void setHostBinding(Writer writer, Reader reader);

private:
    Pasteboard() = default;
    void pullFromHost();

    std::vector<std::string> strings_;
    int64_t changeCount_ = 0;
    Writer writer_;
    Reader reader_;
};

} // namespace platform
