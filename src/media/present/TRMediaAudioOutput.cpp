/*
 * Keeps one process-wide, mutex-guarded list of sound file paths and gives out positions in it as
 * ids. Registering resolves a bundle resource and appends its path; playing turns the id back into
 * a path and passes that to the shared player. Entries are never removed or reordered, which keeps
 * ids valid.
 */
#include "media/present/TRMediaAudioOutput.h"

#include <mutex>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/audio/SoundPlayer.h"

namespace {

struct TRSystemSounds {
    std::mutex mutex;
    std::vector<std::string> paths; // id N is paths[N - 1]
};

TRSystemSounds& trSystemSounds() {
    static auto* sounds = new TRSystemSounds; // lives for the whole process
    return *sounds;
}

} // namespace

TRMediaAudioOutput::SystemSoundID
TRMediaAudioOutput::createSystemSoundIDForResourceOfType(const std::string& name,
                                                         const std::string& type) {
    std::optional<std::string> path = platform::Bundle::main()->pathForResourceOfType(name, type);
    if (!path) {
        KSLogError("No sound %@.%@ in the bundle", name, type);
        return 0;
    }
    TRSystemSounds& sounds = trSystemSounds();
    std::lock_guard lock(sounds.mutex);
    sounds.paths.push_back(*path);
    // The size after the append is the id, so the first sound gets 1. It is read under the same
    // lock, before another thread can append.
    return SystemSoundID(sounds.paths.size());
}

std::string TRMediaAudioOutput::pathOfSystemSound(SystemSoundID soundID) {
    TRSystemSounds& sounds = trSystemSounds();
    std::lock_guard lock(sounds.mutex);
    // With three sounds, id 3 reads paths[2] and id 4 gives an empty path.
    if (soundID == 0 || soundID > sounds.paths.size())
        return {};
    return sounds.paths[soundID - 1];
}

bool TRMediaAudioOutput::playSystemSound(SystemSoundID soundID) {
    std::string path = pathOfSystemSound(soundID);
    if (path.empty())
        return false;
    KSError error;
    if (!platform::SoundPlayer::shared()->playSoundFileAtPath(path, &error)) {
        KSLogError("Cannot play %@: %@", path, error.localizedDescription());
        return false;
    }
    return true;
}
