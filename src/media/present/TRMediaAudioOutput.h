#pragma once

#include <cstdint>
#include <string>

// The audio output of media presentation: short sounds of the bundle
// registered once and then played by id through the process's sound player
// (platform::SoundPlayer). Ids live for the whole process; 0 is no sound.
// Any thread.
class TRMediaAudioOutput {
public:
    using SystemSoundID = uint32_t;

    // Registers the bundle resource `name` of type `type` ("wav"); 0 when
    // the bundle lacks it. Registering the same file twice answers two ids.
    static SystemSoundID createSystemSoundIDForResourceOfType(const std::string& name,
                                                              const std::string& type);
    // Starts the sound of the id; false for an unknown id or a sound the
    // player refused (the reason goes to the error log).
    static bool playSystemSound(SystemSoundID soundID);
    // The file behind an id; empty for an unknown one.
    static std::string pathOfSystemSound(SystemSoundID soundID);
};
