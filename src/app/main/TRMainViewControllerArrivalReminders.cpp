// Arrival reminders: the map decides when an item's reminder range is
// reached or left; the main screen words the message and tells the user
// with a tip, the chime, speech and, while the program is not in front, a
// desktop notification.
#include <atomic>

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/runtime/KSDevice.h"
#include "location/speech/TRInstructionSpeechManager.h"
#include "media/present/TRMediaAudioOutput.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/item/TRItemProtocols.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/UserNotificationCenter.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"

namespace {

// A route step speaks of the route, not of itself: it is worded as untitled.
std::optional<std::string> TRArrivalTitleOfItem(const std::shared_ptr<TRMapItem>& item) {
    if (!item || std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item))
        return std::nullopt;
    std::optional<std::string> title = item->title();
    if (!title || title->empty())
        return std::nullopt;
    return title;
}

// The chime, registered on first use and kept for the whole process.
TRMediaAudioOutput::SystemSoundID TRArrivalSoundID() {
    static std::atomic<TRMediaAudioOutput::SystemSoundID> soundID{0};
    TRMediaAudioOutput::SystemSoundID known = soundID.load();
    if (known == 0) {
        TRMediaAudioOutput::SystemSoundID made =
            TRMediaAudioOutput::createSystemSoundIDForResourceOfType(
                TRMainViewController::kArrivalSoundResource, "wav");
        // Two first uses at once keep the one registered first.
        if (made != 0 && !soundID.compare_exchange_strong(known, made))
            return known;
        known = made;
    }
    return known;
}

// Any thread: the speech manager is the main queue's.
void TRArrivalSpeakLater(const std::string& message) {
    if (message.empty())
        return;
    platform::DispatchQueue::main()->async([message] {
        TRInstructionSpeechManager::sharedManager()->startSpeakTextConflictPolicyAfterSeconds(
            message, TRSpeechConflictPolicyQueue, TRMainViewController::kArrivalSpeechDelay);
    });
}

void TRArrivalSoundAndSpeech(TRMediaAudioOutput::SystemSoundID soundID,
                             const std::string& message) {
    TRMediaAudioOutput::playSystemSound(soundID);
    TRArrivalSpeakLater(message);
}

platform::NotificationRequest TRArrivalNotificationRequest(const std::string& message) {
    platform::NotificationRequest request;
    request.identifier = TRMainViewController::kArrivalNotificationIdentifier;
    request.title = TRMainLocalizedString("Detail_Cell_Title_Remind");
    request.body = message;
    request.soundName = std::string(TRMainViewController::kArrivalSoundResource) + ".wav";
    request.userInfo["tag"] = platform::Value(std::string("remind"));
    request.triggerTimeInterval = TRMainViewController::kArrivalNotificationDelay;
    return request;
}

} // namespace

std::string
TRMainViewController::arrivalMessageForReachingItemDistance(const std::shared_ptr<TRMapItem>& item,
                                                            double metres) {
    std::string distance =
        KSMeasurementFormatter::speechStringFromDistanceInMetersWithFormatReturnType(
            float(metres), TRSettingsDAO::sharedDAO().distanceFormat(), 0)
            .value_or("");
    std::optional<std::string> title = TRArrivalTitleOfItem(item);
    if (!title)
        return KSFormat(TRMainLocalizedString("Placemark_Arrived_TT"), distance);
    auto remind = std::dynamic_pointer_cast<TRRemindSupportItem>(item);
    if (!remind || !remind->isRemindEnable() || remind->isRemindRepeatEnable())
        return KSFormat(TRMainLocalizedString("Placemark_Arrived_Notification_Body"), *title);
    return KSFormat(TRMainLocalizedString("Placemark_Arriving_Notification_Body"), distance,
                    *title);
}

std::string
TRMainViewController::arrivalMessageForLeavingItem(const std::shared_ptr<TRMapItem>& item) {
    std::optional<std::string> title = TRArrivalTitleOfItem(item);
    if (!title)
        return TRMainLocalizedString("Placemark_Left_Notification_Body_Notitle");
    return KSFormat(TRMainLocalizedString("Placemark_Left_Notification_Body"), *title);
}

void TRMainViewController::postArrivalNotificationWithSoundAndMessage(const std::string& message) {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    platform::DispatchQueue::main()->async([weak, message] {
        if (auto self = weak.lock())
            self->showTipPanelWithTips(message);
    });
    TRMediaAudioOutput::SystemSoundID soundID = TRArrivalSoundID();
    bool active =
        platform::Application::shared().applicationState() == platform::ApplicationState::Active;
    if (active || KSDevice::currentDevice1stVersion() < 10) {
        TRArrivalSoundAndSpeech(soundID, message);
        return;
    }
    // Worded here: the answer comes on a queue of the notification centre.
    platform::NotificationRequest request = TRArrivalNotificationRequest(message);
    auto& center = platform::UserNotificationCenter::current();
    center.getNotificationSettingsWithCompletionHandler(
        [soundID, message, request](platform::NotificationAuthorizationStatus status) {
            if (status != platform::NotificationAuthorizationStatus::Authorized) {
                // Without notifications the user still hears it.
                TRArrivalSoundAndSpeech(soundID, message);
                return;
            }
            platform::UserNotificationCenter::current().addNotificationRequestWithCompletionHandler(
                request, [message](const KSError&) { TRArrivalSpeakLater(message); });
        });
}
