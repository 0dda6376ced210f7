#pragma once

// libheif, opened at the first HEIC photo read instead of at exec (see
// platform/LibraryOnFirstUse.h): its codecs' libraries would be loaded
// before every start's first window. The image codec includes this header
// in place of libheif's own; a function not named below fails the link.

#include <libheif/heif.h>

#include <cstddef>

// clang-format off
#define KS_HEIF_FUNCTIONS(X) \
    X(heif_context_alloc) \
    X(heif_context_free) \
    X(heif_context_get_primary_image_handle) \
    X(heif_context_read_from_memory_without_copy) \
    X(heif_decode_image) \
    X(heif_decoding_options_alloc) \
    X(heif_decoding_options_free) \
    X(heif_image_get_bits_per_pixel_range) \
    X(heif_image_get_height) \
    X(heif_image_get_plane_readonly) \
    X(heif_image_get_width) \
    X(heif_image_handle_get_height) \
    X(heif_image_handle_get_list_of_metadata_block_IDs) \
    X(heif_image_handle_get_metadata) \
    X(heif_image_handle_get_metadata_size) \
    X(heif_image_handle_get_width) \
    X(heif_image_handle_has_alpha_channel) \
    X(heif_image_handle_release) \
    X(heif_image_release)
// clang-format on

enum KSHEIFFunction : size_t {
#define KS_HEIF_FUNCTIONS_INDEX(name) KSHEIFFunction_##name,
    KS_HEIF_FUNCTIONS(KS_HEIF_FUNCTIONS_INDEX)
#undef KS_HEIF_FUNCTIONS_INDEX
    KSHEIFFunctionCount
};

// The address of the function, the library opened on the first call.
void* KSHEIFFunctionAddress(KSHEIFFunction function);

// A name below stands for its function's address: in a call, or passed on.
#define KS_HEIF_CALLED(name) \
    (reinterpret_cast<decltype(&::name)>(KSHEIFFunctionAddress(KSHEIFFunction_##name)))
// clang-format off
#define heif_context_alloc KS_HEIF_CALLED(heif_context_alloc)
#define heif_context_free KS_HEIF_CALLED(heif_context_free)
#define heif_context_get_primary_image_handle KS_HEIF_CALLED(heif_context_get_primary_image_handle)
#define heif_context_read_from_memory_without_copy KS_HEIF_CALLED(heif_context_read_from_memory_without_copy)
#define heif_decode_image KS_HEIF_CALLED(heif_decode_image)
#define heif_decoding_options_alloc KS_HEIF_CALLED(heif_decoding_options_alloc)
#define heif_decoding_options_free KS_HEIF_CALLED(heif_decoding_options_free)
#define heif_image_get_bits_per_pixel_range KS_HEIF_CALLED(heif_image_get_bits_per_pixel_range)
#define heif_image_get_height KS_HEIF_CALLED(heif_image_get_height)
#define heif_image_get_plane_readonly KS_HEIF_CALLED(heif_image_get_plane_readonly)
#define heif_image_get_width KS_HEIF_CALLED(heif_image_get_width)
#define heif_image_handle_get_height KS_HEIF_CALLED(heif_image_handle_get_height)
#define heif_image_handle_get_list_of_metadata_block_IDs KS_HEIF_CALLED(heif_image_handle_get_list_of_metadata_block_IDs)
#define heif_image_handle_get_metadata KS_HEIF_CALLED(heif_image_handle_get_metadata)
#define heif_image_handle_get_metadata_size KS_HEIF_CALLED(heif_image_handle_get_metadata_size)
#define heif_image_handle_get_width KS_HEIF_CALLED(heif_image_handle_get_width)
#define heif_image_handle_has_alpha_channel KS_HEIF_CALLED(heif_image_handle_has_alpha_channel)
#define heif_image_handle_release KS_HEIF_CALLED(heif_image_handle_release)
#define heif_image_release KS_HEIF_CALLED(heif_image_release)
// clang-format on
