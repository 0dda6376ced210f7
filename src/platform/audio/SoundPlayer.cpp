/*
 * Keeps the process's one sound player in a slot guarded by a mutex, filled with a recording
 * player from the first use on.
 */
#include "platform/audio/SoundPlayer.h"

namespace platform {

namespace {

std::mutex& sharedPlayerMutex() {
    static auto* mutex = new std::mutex; // lives for the whole process
    return *mutex;
}

std::shared_ptr<SoundPlayer>& sharedPlayerSlot() {
    static auto* slot = new std::shared_ptr<SoundPlayer>(std::make_shared<RecordingSoundPlayer>());
    return *slot;
}

} // namespace

std::shared_ptr<SoundPlayer> SoundPlayer::shared() {
    std::lock_guard lock(sharedPlayerMutex());
    // Returns a copy of the pointer, so a caller's player stays alive after setShared replaces it.
    return sharedPlayerSlot();
}

void SoundPlayer::setShared(std::shared_ptr<SoundPlayer> player) {
    std::lock_guard lock(sharedPlayerMutex());
    // A replaced player may be destroyed here with the mutex held, so its destructor must not call
    // shared().
    sharedPlayerSlot() = player ? std::move(player) : std::make_shared<RecordingSoundPlayer>();
}

bool RecordingSoundPlayer::playSoundFileAtPath(const std::string& path, KSError* error) {
    (void)error;
    std::lock_guard lock(mutex_);
    played_.push_back(path);
    return true;
}

std::vector<std::string> RecordingSoundPlayer::playedPaths() const {
    std::lock_guard lock(mutex_);
    return played_;
}

} // namespace platform
