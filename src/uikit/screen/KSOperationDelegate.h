#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/net/KSOperation.h"
#include "platform/KSError.h"

// What a long job tells the screen that runs it, from any thread: the busy
// screen goes up before the job continues, progress and the end arrive on
// the main queue, and the job polls the cancel flag.
class KSOperationDelegate {
public:
    virtual ~KSOperationDelegate() = default;
    virtual const KSQuitFlag* operationPointerOfDidClickCancel(KSOperation& op) = 0;
    virtual void operationOperatingWithMessageCancelableSupportProgress(
        const std::shared_ptr<KSOperation>& op, const std::string& message, bool cancelable,
        bool supportProgress) = 0;
    virtual void operationDidFinishOperating(const std::shared_ptr<KSOperation>& op) = 0;
    virtual void operationWillStartOperatingMessage(const std::shared_ptr<KSOperation>& op,
                                                    const std::optional<std::string>& message) = 0;
    virtual void operationDidChangeProgress(const std::shared_ptr<KSOperation>& op,
                                            float progress) = 0;
    virtual void operationDidCancel(const std::shared_ptr<KSOperation>& op) = 0;
    virtual void operationDidCancelWithMessage(const std::shared_ptr<KSOperation>& op,
                                               const std::string& message) = 0;
    virtual void
    operationDidCompleteSucceedMessageError(const std::shared_ptr<KSOperation>& op,
                                            const std::optional<std::string>& succeedMessage,
                                            const std::optional<KSError>& error) = 0;
};
