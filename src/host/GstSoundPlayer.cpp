// Short sounds through GStreamer: each file gets a player pipeline of its
// own (so chimes may overlap), torn down on the main queue when it ends or
// fails.
#include "host/HostSound.h"

#if TERVIO_HOST_HAS_GSTREAMER
#include <gst/gst.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "foundation/log/KSFileLog.h"
#include "platform/Dispatch.h"

namespace platform::host {

namespace {

class GstSoundPlayer : public SoundPlayer {
public:
    explicit GstSoundPlayer(std::string sinkDescription)
        : sinkDescription_(std::move(sinkDescription)) {}
    bool playSoundFileAtPath(const std::string& path, KSError* error) override;

private:
    std::string sinkDescription_;
};

void gstSoundError(KSError* error, int64_t code, const std::string& text) {
    KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                          std::string(KSErrorDefaultDomain), code, text, std::nullopt));
}

void gstSoundFinish(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// A start that fails may already have put its error on the bus: of the bus
// handler and the failed start, only the first to claim the pipeline tears
// it down. The flag lives as long as the pipeline.
constexpr const char* kGstSoundFinishingKey = "tervio-sound-finishing";

void gstSoundMarkUnfinished(GstElement* pipeline) {
    g_object_set_data_full(G_OBJECT(pipeline), kGstSoundFinishingKey, new std::atomic<bool>(false),
                           [](gpointer flag) { delete static_cast<std::atomic<bool>*>(flag); });
}

bool gstSoundClaimFinish(GstElement* pipeline) {
    auto* finishing = static_cast<std::atomic<bool>*>(
        g_object_get_data(G_OBJECT(pipeline), kGstSoundFinishingKey));
    return finishing && !finishing->exchange(true);
}

// On the streaming thread: the pipeline cannot be stopped from here, so
// the end goes to the main queue.
GstBusSyncReply gstSoundBusMessage(GstBus* bus, GstMessage* message, gpointer data) {
    (void)bus;
    auto* pipeline = static_cast<GstElement*>(data);
    GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        KSLogError("Sound output failed: %@", std::string(error ? error->message : "unknown"));
        g_clear_error(&error);
    }
    if ((type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) && gstSoundClaimFinish(pipeline)) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        DispatchQueue::main()->async([pipeline] { gstSoundFinish(pipeline); });
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

bool GstSoundPlayer::playSoundFileAtPath(const std::string& path, KSError* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        gstSoundError(error, 1, "No sound file " + path);
        return false;
    }
    // GStreamer reads its plugin registry on start-up, which takes a while
    // in a fresh home: only a program that plays something pays for it.
    static std::once_flag started;
    std::call_once(started, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    });
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline) {
        gstSoundError(error, 2, "GStreamer has no player");
        return false;
    }
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    g_object_set(pipeline, "uri", uri, nullptr);
    g_free(uri);
    // Sound only: a file with pictures shows none.
    g_object_set(pipeline, "video-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    if (!sinkDescription_.empty()) {
        GError* parseError = nullptr;
        GstElement* sink =
            gst_parse_bin_from_description(sinkDescription_.c_str(), TRUE, &parseError);
        if (!sink) {
            gstSoundError(error, 3,
                          std::string("Bad sound sink: ") +
                              (parseError ? parseError->message : "unknown"));
            g_clear_error(&parseError);
            gst_object_unref(pipeline);
            return false;
        }
        g_object_set(pipeline, "audio-sink", sink, nullptr);
    }
    gstSoundMarkUnfinished(pipeline);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, gstSoundBusMessage, pipeline, nullptr);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const bool claimed = gstSoundClaimFinish(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        if (claimed)
            gstSoundFinish(pipeline);
        gstSoundError(error, 4, "The sound output does not start");
        return false;
    }
    gst_object_unref(bus);
    return true;
}

} // namespace

std::shared_ptr<SoundPlayer> makeSoundPlayer(const std::string& sinkDescription) {
    return std::make_shared<GstSoundPlayer>(sinkDescription);
}

} // namespace platform::host

#else

namespace platform::host {

std::shared_ptr<SoundPlayer> makeSoundPlayer(const std::string& sinkDescription) {
    (void)sinkDescription;
    return nullptr;
}

} // namespace platform::host

#endif
