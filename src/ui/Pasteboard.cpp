/*
 * Holds one list of strings; reading them first takes in what the host's reader offers, and
 * setting them passes the list to the host's writer and then posts the change notification.
 */
#include "ui/Pasteboard.h"

#include "platform/NotificationCenter.h"

namespace platform {

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard* board = new Pasteboard();
    return *board;
}

void Pasteboard::pullFromHost() {
    if (!reader_)
        return;
    // Only differing contents count as a change, so repeated reads of the same clipboard leave
    // changeCount_ alone. A nullopt from the reader keeps the stored strings.
    if (auto host = reader_(); host && *host != strings_) {
        strings_ = *host;
        ++changeCount_;
    }
}

std::optional<std::string> Pasteboard::string() {
    pullFromHost();
    if (strings_.empty())
        return std::nullopt;
    return strings_.front();
}

void Pasteboard::setString(const std::string& string) {
    setStrings({string});
}

std::vector<std::string> Pasteboard::strings() {
    pullFromHost();
    return strings_;
}

void Pasteboard::setStrings(const std::vector<std::string>& strings) {
    strings_ = strings;
    ++changeCount_;
    if (writer_)
        writer_(strings_);
    NotificationCenter::defaultCenter().post(changedNotification, this);
}

bool Pasteboard::hasStrings() {
    pullFromHost();
    return !strings_.empty();
}

void Pasteboard::setHostBinding(Writer writer, Reader reader) {
    writer_ = std::move(writer);
    reader_ = std::move(reader);
}

} // namespace platform
