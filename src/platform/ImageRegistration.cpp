#include "platform/ImageRegistration.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {
using Complex = std::complex<float>;
constexpr int maxWidth = 128;
constexpr int maxHeight = 512;

int paddedSize(int n) {
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// In-place iterative radix-2 FFT over n values spaced `stride` apart; n is a power of two.
void fft(Complex* data, int n, int stride, bool inverse) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i * stride], data[j * stride]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const float angle = 2.0f * std::numbers::pi_v<float> / float(len) * (inverse ? 1.0f : -1.0f);
        const Complex step(std::cos(angle), std::sin(angle));
        for (int i = 0; i < n; i += len) {
            Complex w(1.0f, 0.0f);
            for (int k = 0; k < len / 2; ++k) {
                Complex& a = data[(i + k) * stride];
                Complex& b = data[(i + k + len / 2) * stride];
                const Complex t = b * w;
                b = a - t;
                a += t;
                w *= step;
            }
        }
    }
}

void fft2d(std::vector<Complex>& grid, int width, int height, bool inverse) {
    for (int y = 0; y < height; ++y)
        fft(grid.data() + y * width, width, 1, inverse);
    for (int x = 0; x < width; ++x)
        fft(grid.data() + x, height, width, inverse);
}

// Mean removed and a window applied, so the image borders do not dominate the spectrum.
std::vector<Complex> windowed(const ImageRegistration::GrayImage& image, int width, int height) {
    double mean = 0;
    for (float v : image.values)
        mean += v;
    mean /= double(image.values.size());
    // A Tukey window: flat in the middle, a cosine taper over the outer eighth at each end. The flat
    // middle keeps large shifts (little overlap) readable; the tapers keep the edges out.
    auto hann = [](int i, int n) {
        const float taper = std::max(1.0f, float(n) / 8.0f);
        const float d = std::min(float(i), float(n - 1 - i));
        return d >= taper ? 1.0f : 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * d / taper);
    };
    std::vector<Complex> grid(size_t(width) * size_t(height));
    for (int y = 0; y < image.height; ++y) {
        const float wy = hann(y, image.height);
        for (int x = 0; x < image.width; ++x) {
            const float v =
                (image.values[size_t(y) * size_t(image.width) + size_t(x)] - float(mean)) * wy * hann(x, image.width);
            grid[size_t(y) * size_t(width) + size_t(x)] = Complex(v, 0.0f);
        }
    }
    return grid;
}
} // namespace

namespace ImageRegistration {
std::optional<QPointF> translation(const GrayImage& reference, const GrayImage& moving) {
    if (reference.width < 1 || reference.height < 1 || reference.width != moving.width ||
        reference.height != moving.height || reference.width > maxWidth || reference.height > maxHeight ||
        reference.values.size() != size_t(reference.width) * size_t(reference.height) ||
        moving.values.size() != reference.values.size())
        return std::nullopt;
    // Twice the height of zero padding: a shift of more than half the image would otherwise wrap
    // round and read as a small shift the other way.
    const int width = paddedSize(reference.width);
    const int height = paddedSize(2 * reference.height);
    std::vector<Complex> a = windowed(reference, width, height);
    std::vector<Complex> b = windowed(moving, width, height);
    fft2d(a, width, height, false);
    fft2d(b, width, height, false);
    bool anyEnergy = false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Complex cross = b[i] * std::conj(a[i]);
        const float magnitude = std::abs(cross);
        if (magnitude > 1e-6f) {
            a[i] = cross / magnitude;
            anyEnergy = true;
        } else {
            a[i] = Complex(0.0f, 0.0f);
        }
    }
    if (!anyEnergy)
        return std::nullopt;
    fft2d(a, width, height, true);
    size_t best = 0;
    for (size_t i = 1; i < a.size(); ++i)
        if (a[i].real() > a[best].real())
            best = i;
    int dx = int(best % size_t(width));
    int dy = int(best / size_t(width));
    if (dx > width / 2)
        dx -= width;
    if (dy > height / 2)
        dy -= height;
    // The peak sits where moving = reference shifted by (dx, dy); report where reference's content
    // went in moving, negated to the convention above.
    return QPointF(-dx, -dy);
}
} // namespace ImageRegistration
