#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KSError.h"

namespace platform {

// Plays short sound files (alerts, chimes) through the machine's sound
// output and returns at once. The process has one; the window host installs
// the desktop's, and until then (and in headless runs) a recording player
// takes every request.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    static std::shared_ptr<SoundPlayer> shared();
    // Null puts a fresh recording player back.
    static void setShared(std::shared_ptr<SoundPlayer> player);

    // Starts the file; answers false (with the reason) when it cannot be
    // played at all. Sounds started while one plays play over it.
    virtual bool playSoundFileAtPath(const std::string& path, KSError* error) = 0;
};

// Plays nothing: keeps the path of every sound it is asked to play, in order.
class RecordingSoundPlayer : public SoundPlayer {
public:
    bool playSoundFileAtPath(const std::string& path, KSError* error) override;
    std::vector<std::string> playedPaths() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
};

} // namespace platform
