#pragma once

// FFmpeg, opened at the first video read instead of at exec (see
// platform/LibraryOnFirstUse.h): its codecs' libraries would be loaded before
// every start's first window. The video source includes this header in place
// of FFmpeg's own; each function named below then goes through an address
// looked up once. An FFmpeg function not named here fails the link, never
// the run: the program is not linked against FFmpeg.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstddef>

// clang-format off
#define KS_VIDEO_FUNCTIONS(X) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_display_rotation_get) \
    X(av_find_best_stream) \
    X(av_frame_alloc) \
    X(av_frame_clone) \
    X(av_frame_free) \
    X(av_frame_unref) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale_q) \
    X(av_seek_frame) \
    X(av_stream_get_side_data) \
    X(av_strerror) \
    X(avcodec_alloc_context3) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_context) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(sws_freeContext) \
    X(sws_getContext) \
    X(sws_scale)
// clang-format on

enum KSVideoFunction : size_t {
#define KS_VIDEO_FUNCTION_INDEX(name) KSVideoFunction_##name,
    KS_VIDEO_FUNCTIONS(KS_VIDEO_FUNCTION_INDEX)
#undef KS_VIDEO_FUNCTION_INDEX
    KSVideoFunctionCount
};

// The address of the function, FFmpeg opened on the first call.
void* KSVideoFunctionAddress(KSVideoFunction function);

// A name below stands for its function's address: in a call, or passed on.
#define KS_VIDEO_CALLED(name) \
    (reinterpret_cast<decltype(&::name)>(KSVideoFunctionAddress(KSVideoFunction_##name)))
// clang-format off
#define av_dict_free KS_VIDEO_CALLED(av_dict_free)
#define av_dict_set KS_VIDEO_CALLED(av_dict_set)
#define av_display_rotation_get KS_VIDEO_CALLED(av_display_rotation_get)
#define av_find_best_stream KS_VIDEO_CALLED(av_find_best_stream)
#define av_frame_alloc KS_VIDEO_CALLED(av_frame_alloc)
#define av_frame_clone KS_VIDEO_CALLED(av_frame_clone)
#define av_frame_free KS_VIDEO_CALLED(av_frame_free)
#define av_frame_unref KS_VIDEO_CALLED(av_frame_unref)
#define av_packet_alloc KS_VIDEO_CALLED(av_packet_alloc)
#define av_packet_free KS_VIDEO_CALLED(av_packet_free)
#define av_packet_unref KS_VIDEO_CALLED(av_packet_unref)
#define av_read_frame KS_VIDEO_CALLED(av_read_frame)
#define av_rescale_q KS_VIDEO_CALLED(av_rescale_q)
#define av_seek_frame KS_VIDEO_CALLED(av_seek_frame)
#define av_stream_get_side_data KS_VIDEO_CALLED(av_stream_get_side_data)
#define av_strerror KS_VIDEO_CALLED(av_strerror)
#define avcodec_alloc_context3 KS_VIDEO_CALLED(avcodec_alloc_context3)
#define avcodec_free_context KS_VIDEO_CALLED(avcodec_free_context)
#define avcodec_open2 KS_VIDEO_CALLED(avcodec_open2)
#define avcodec_parameters_to_context KS_VIDEO_CALLED(avcodec_parameters_to_context)
#define avcodec_receive_frame KS_VIDEO_CALLED(avcodec_receive_frame)
#define avcodec_send_packet KS_VIDEO_CALLED(avcodec_send_packet)
#define avformat_alloc_context KS_VIDEO_CALLED(avformat_alloc_context)
#define avformat_close_input KS_VIDEO_CALLED(avformat_close_input)
#define avformat_find_stream_info KS_VIDEO_CALLED(avformat_find_stream_info)
#define avformat_open_input KS_VIDEO_CALLED(avformat_open_input)
#define sws_freeContext KS_VIDEO_CALLED(sws_freeContext)
#define sws_getContext KS_VIDEO_CALLED(sws_getContext)
#define sws_scale KS_VIDEO_CALLED(sws_scale)
// clang-format on
