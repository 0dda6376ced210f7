/*
 * Turns a moment of a local video file into an upright RGBA image, and reads a file's duration,
 * both through FFmpeg. For a frame the container is opened, a decoder is set up for its best video
 * stream, the demuxer seeks back from the wanted time, and packets are decoded until a frame
 * reaches that time. That frame is converted to RGBA, then turned by the stream's rotation. Each
 * helper answers null on failure and smart pointers release what was opened, so the entry points
 * need no cleanup of their own. The duration needs no decoder and often no packets.
 */
#include "foundation/image/KSVideo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/image/KSVideoLibrary.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Device.h"
#include "platform/Format.h"

namespace {

// Demuxers of plain containers; av_match_list matches any of a demuxer's
// comma-separated names ("mov,mp4,m4a,3gp,3g2,mj2" by "mov").
constexpr const char* kFormatWhitelist = "mov,avi,matroska,mpeg,mpegts,asf,flv,ogg,rm,m4v,h264,"
                                         "hevc,mpegvideo,mjpeg";
// Packets read while looking for the frame; a hostile file of endless
// undecodable packets ends here.
constexpr int kMaxPackets = 4096;

// FFmpeg's close and free functions here take the address of a pointer and null it. What they null
// is the parameter, a copy, which unique_ptr never looks at again. Only sws_freeContext takes the
// plain pointer.
struct FormatDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;

std::string ffmpegText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// The returned pointer owns the context and closes the file with it. Pass findStreams when a
// decoder will follow: some containers, such as MPEG-TS, describe their streams only in the
// packets, which must then be probed.
FormatPtr openFile(const std::string& path, bool findStreams) {
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return nullptr;
    AVDictionary* options = nullptr;
    // Limits the protocols to plain files, so a path or a reference inside a container can not
    // make FFmpeg open a network address.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    int status = avformat_open_input(&context, path.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not consume in the dictionary, so it is freed whether the
    // open succeeded or not.
    av_dict_free(&options);
    if (status < 0) { // the context is freed on failure
        KSLog("Video can not be opened: %@ (%@)", path, ffmpegText(status));
        return nullptr;
    }
    FormatPtr format(context);
    if (findStreams && avformat_find_stream_info(context, nullptr) < 0)
        return nullptr;
    return format;
}

// Quarter turns clockwise that show the stream upright.
int quarterTurnsOfStream(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // FFmpeg gives the angle counterclockwise, hence the minus: a stored -90 becomes 90, one
    // clockwise turn. A matrix that can not be inverted gives NaN, which lround could not turn
    // into a number.
    double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(degrees))
        return 0;
    long turns = std::lround(degrees / 90);
    // The remainder of a negative number is negative in C++, so 4 is added: -90 degrees is -1
    // turn, then 3.
    return int(((turns % 4) + 4) % 4);
}

// Expects 0 to 3 turns, as quarterTurnsOfStream gives them. An odd count swaps the sides of the
// result.
std::shared_ptr<KSImage> rotated(std::shared_ptr<KSImage> upright, int quarterTurns) {
    if (quarterTurns == 0)
        return upright; // no copy of the frame's pixels
    const KSImage& image = *upright;
    uint32_t w = image.pixelWidth(), h = image.pixelHeight();
    bool swap = quarterTurns % 2 == 1;
    auto out = std::make_shared<KSImage>(swap ? h : w, swap ? w : h, image.scale());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // For an image 3 wide and 2 high, one turn sends the top left pixel (0, 0) to (1, 0),
            // the top right of the 2 by 3 result; three turns send it to (0, 2), the bottom left.
            uint32_t nx = x, ny = y;
            if (quarterTurns == 1)
                nx = h - 1 - y, ny = x;
            else if (quarterTurns == 2)
                nx = w - 1 - x, ny = h - 1 - y;
            else
                nx = y, ny = w - 1 - x;
            std::memcpy(out->pixelAt(nx, ny), image.pixelAt(x, y), 4);
        }
    return out;
}

std::shared_ptr<KSImage> imageOfFrame(const AVFrame* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return nullptr;
    // Source and target have the same size, so only the pixel format is converted.
    std::unique_ptr<SwsContext, ScaleDeleter> scaler(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return nullptr;
    auto image = std::make_shared<KSImage>(uint32_t(frame->width), uint32_t(frame->height));
    uint8_t* planes[4] = {image->rgba().data(), nullptr, nullptr, nullptr};
    // RGBA is one packed plane of 4 bytes a pixel, with no padding between rows; the other three
    // planes stay unused.
    int strides[4] = {frame->width * 4, 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <=
        0)
        return nullptr;
    // The fourth byte is marked as filler, not as transparency.
    image->setAlphaInfo(KSImageAlphaNoneSkipLast);
    return image;
}

// An open codec with the facts of its stream that later steps need. The time base of 0/1 stands
// for "not known": frameOfFile does not seek unless its numerator is positive.
struct Decoder {
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    int streamIndex = -1;
    int quarterTurns = 0;
    AVRational timeBase{0, 1};
};

std::optional<Decoder> openDecoder(AVFormatContext* format) {
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return std::nullopt;
    AVStream* stream = format->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    // Checked before the decoder is opened. Negative sides count as 0, and the product is taken in
    // 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass.
    if (uint64_t(std::max(parameters->width, 0)) * uint64_t(std::max(parameters->height, 0)) >
        KSImageMaxDecodePixels)
        return std::nullopt;
    Decoder decoder;
    decoder.codec.reset(avcodec_alloc_context3(codec));
    // Besides the size this copies the codec's setup data, which MP4 keeps outside the packets;
    // H.264 from such a file can not be decoded without it.
    if (!decoder.codec || avcodec_parameters_to_context(decoder.codec.get(), parameters) < 0)
        return std::nullopt;
    decoder.codec->thread_count = 1;
    if (avcodec_open2(decoder.codec.get(), codec, nullptr) < 0)
        return std::nullopt;
    decoder.streamIndex = index;
    decoder.quarterTurns = quarterTurnsOfStream(stream);
    decoder.timeBase = stream->time_base;
    return decoder;
}

// The first frame at or after the target time (in stream units), else the
// last one decoded before the stream ended.
std::unique_ptr<AVFrame, FrameDeleter> frameAt(AVFormatContext* format, Decoder& decoder,
                                               int64_t target) {
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> best;
    if (!packet || !frame)
        return nullptr;
    // One packet may yield no frame, one or several, so the decoder is emptied each time. False
    // means that more packets are needed.
    auto take = [&]() -> bool { // true when the target is reached
        while (avcodec_receive_frame(decoder.codec.get(), frame.get()) == 0) {
            // A stream may change its size midway, so the limit is checked again on each decoded
            // frame; best keeps the one before.
            if (frame->width * int64_t(frame->height) > int64_t(KSImageMaxDecodePixels))
                return false;
            // The clone refers to the same pixel buffers, so keeping a candidate copies no pixels.
            best.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
            // A frame without a timestamp can not be compared with the target and is taken as it
            // is. A failed clone also ends the search, with null as the result.
            if (!best || best->best_effort_timestamp == AV_NOPTS_VALUE ||
                best->best_effort_timestamp >= target)
                return true;
        }
        return false;
    };
    // Packets of other streams, such as audio, count towards the limit too.
    for (int read = 0; read < kMaxPackets && av_read_frame(format, packet.get()) >= 0; ++read) {
        bool ours = packet->stream_index == decoder.streamIndex;
        if (ours)
            avcodec_send_packet(decoder.codec.get(), packet.get());
        // Each read hands over a new reference, so packets of other streams are released here as
        // well.
        av_packet_unref(packet.get());
        if (ours && take())
            return best;
    }
    // Decoders hold frames back to reorder them, so the last ones come out only after the null
    // packet. A short clip may give its only frame here.
    avcodec_send_packet(decoder.codec.get(), nullptr); // drain
    take();
    return best;
}

std::shared_ptr<KSImage> frameOfFile(const std::string& path, int64_t seconds) {
    FormatPtr format = openFile(path, true);
    if (!format)
        return nullptr;
    auto decoder = openDecoder(format.get());
    if (!decoder)
        return nullptr;
    int64_t target = 0;
    if (seconds > 0 && decoder->timeBase.num > 0) {
        // Seconds become ticks of the stream: 2 s at a time base of 1/90000 is 180000.
        target = av_rescale_q(seconds, AVRational{1, 1}, decoder->timeBase);
        // Decoding has to start at a key frame, so the seek goes to one at or before the target,
        // and frameAt passes over the frames between. Nothing was sent to the decoder yet, so it
        // needs no flush.
        av_seek_frame(format.get(), decoder->streamIndex, target, AVSEEK_FLAG_BACKWARD);
    }
    auto frame = frameAt(format.get(), *decoder, target);
    auto image = imageOfFrame(frame.get());
    if (!image)
        return nullptr;
    return rotated(std::move(image), decoder->quarterTurns);
}

} // namespace

std::shared_ptr<KSImage> KSMediaVideoFrameOfURL(const std::string& url,
                                                const std::string& extension, KSError* error,
                                                int64_t seconds) {
    std::string path = KSURL::path(url);
    // An extension-less file is read through a link named with the
    // extension, in a folder of its own: two files of one name read at once
    // never take each other's place. The folder goes with the request.
    std::shared_ptr<KSAutoRemoveTempDir> linkFolder;
    std::optional<std::string> link;
    if (!path.empty() && KSString::pathExtension(path).empty()) {
        // A file "clip" with no extension given is linked as "clip.mov".
        std::string name = KSFormat("%@.%@", KSString::lastPathComponent(path),
                                    extension.empty() ? std::string("mov") : extension);
        linkFolder =
            KSAutoRemoveTempDir::initWithParentDirName(KSMediaTemporaryDirectoryName, error);
        if (!linkFolder)
            return nullptr;
        link = KSString::stringByAppendingPathComponent(linkFolder->path(),
                                                        KSFileSafeFileName(name, true));
        // A hard link costs no copying but can not cross file systems, so a failed link is not
        // reported and a copy is tried; only the copy's failure ends the request.
        if (!KSFileLinkItem(path, *link, nullptr) && !KSFileCopyItem(path, *link, error))
            return nullptr;
    }
    std::shared_ptr<KSImage> frame;
    if (!path.empty())
        frame = frameOfFile(link ? *link : path, seconds);
    // The frame owns its pixels and frameOfFile has closed the file, so the link is no longer
    // needed.
    linkFolder.reset();
    if (!frame) {
        KSLogError("Can not make a video frame of %@ at %lld s.", url, (long long)seconds);
        KSSetError(error, KSError(KSErrorDomainKSMediaUltility, KSMediaErrorUnreadableImage));
        return nullptr;
    }
    double scale = platform::currentDevice().screenScale;
    // The orientation is up because rotated() has already turned the pixels themselves.
    return frame->imageWithScaleOrientation(scale, KSImageOrientationUp);
}

double KSMediaDurationOfURL(const std::string& url) {
    std::string path = KSURL::path(url);
    if (path.empty())
        return 0;
    FormatPtr format = openFile(path, false);
    if (!format)
        return 0;
    // The container's header often states the duration; packets are probed only when it does not.
    if (format->duration == AV_NOPTS_VALUE && avformat_find_stream_info(format.get(), nullptr) < 0)
        return 0;
    if (format->duration == AV_NOPTS_VALUE || format->duration < 0)
        return 0;
    // The duration counts in units of AV_TIME_BASE, a millionth of a second. The division is done
    // on integers before the cast: 2900000 gives 2.
    return double(format->duration / AV_TIME_BASE);
}
