#pragma once

#include <memory>

class TRInstructionSpeechManager;

// Lets the lines the user follows speak through the program's one voice:
// the item model cannot call the speech manager above it, so the shell
// installs this at launch. Without a manager the shared one speaks.
void TRInstallLineFollowingVoice(std::shared_ptr<TRInstructionSpeechManager> manager = nullptr);
