#pragma once

#include <memory>

#include "media/share/KSActivity.h"

// The share sheet's "send to a nearby device": makes the shared file when it
// is not made yet (on a background queue, with progress on the presenting
// screen), then shows the sender panel on that screen; the made file is
// cleared once the panel has sent it.
class TRSendWithWirelessActivity : public KSActivity {
public:
    static constexpr const char* kActivityType = "com.halvek.activity.sendwithwireless";

    TRSendWithWirelessActivity();
    static std::shared_ptr<TRSendWithWirelessActivity> activity();

    bool canPerformWithActivityItems(const KSActivityItems& items) override;
    void performWithActivityItems(const KSActivityItems& items) override;
    bool isBusy() const override { return true; }

private:
    void sendFileItem(const std::shared_ptr<KSActivityFileItem>& item);
};
