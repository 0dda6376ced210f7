#include "location/speech/TRLineFollowingVoice.h"

#include "location/speech/TRInstructionSpeechManager.h"
#include "model/shape/TRLineFollowing.h"

void TRInstallLineFollowingVoice(std::shared_ptr<TRInstructionSpeechManager> manager) {
    TRSetLineFollowingSpeaker([manager](const std::string& text, int64_t policy) {
        // Looked up when spoken: the shared manager is made on first use.
        std::shared_ptr<TRInstructionSpeechManager> voice =
            manager ? manager : TRInstructionSpeechManager::sharedManager();
        return voice->speakTextConflictPolicy(text, policy);
    });
}
