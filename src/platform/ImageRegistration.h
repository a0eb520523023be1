#pragma once

#include <optional>
#include <vector>

// The vertical shift between two small greyscale images (at most 128 × 512) by phase correlation: both
// are windowed, zero-padded to a power of two across and twice their height down (so that a shift of
// more than half the image cannot wrap round), transformed with our own radix-2 FFT, and the peak of
// the normalised cross-power spectrum gives the shift. Pure and re-entrant.
namespace ImageRegistration {
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<float> values; // width × height, rows top first
};

// How far the content of `moving` lies from where it is in `reference`, in rows of these images,
// for content that moved only up or down (as scrolled content does): reference(x, y) shows what
// moving(x, y + ty) shows. Nothing when the images are empty, of different sizes, larger than
// 128 × 512, or without any structure to align.
std::optional<double> verticalShift(const GrayImage& reference, const GrayImage& moving);
} // namespace ImageRegistration
