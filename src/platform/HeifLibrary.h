#pragma once

#include <QString>
#include <libheif/heif.h>

// The libheif functions the image codec and encoder call, as X(name) for heif_<name>.
#define GF_HEIF_FUNCTIONS(X)                                                                                           \
    X(context_alloc)                                                                                                   \
    X(context_free)                                                                                                    \
    X(context_read_from_file)                                                                                          \
    X(context_read_from_memory_without_copy)                                                                           \
    X(context_get_primary_image_handle)                                                                                \
    X(context_get_encoder_for_format)                                                                                  \
    X(context_encode_image)                                                                                            \
    X(context_write)                                                                                                   \
    X(image_handle_release)                                                                                            \
    X(image_handle_get_width)                                                                                          \
    X(image_handle_get_height)                                                                                         \
    X(image_handle_has_alpha_channel)                                                                                  \
    X(decode_image)                                                                                                    \
    X(image_create)                                                                                                    \
    X(image_add_plane)                                                                                                 \
    X(image_get_plane)                                                                                                 \
    X(image_get_plane_readonly)                                                                                        \
    X(image_get_width)                                                                                                 \
    X(image_get_height)                                                                                                \
    X(image_release)                                                                                                   \
    X(encoder_set_lossy_quality)                                                                                       \
    X(encoder_release)

// libheif brings the HEVC and AV1 codecs with it (x265, libde265, dav1d, aom): several megabytes that
// every launch would map and relocate although most sessions never read or write a HEIC or AVIF image.
// So it is opened on the first such image instead, and stays loaded from then on. Each function keeps
// the type its header declares, so a call through it is checked like a direct call.
struct HeifLibrary {
#define GF_HEIF_POINTER(name) decltype(&::heif_##name) name = nullptr;
    GF_HEIF_FUNCTIONS(GF_HEIF_POINTER)
#undef GF_HEIF_POINTER

    // The library, opened by the first call (once, whichever thread comes first); null when it cannot
    // be loaded on this computer, with the reason in *error.
    static const HeifLibrary* shared(QString* error = nullptr);
};
