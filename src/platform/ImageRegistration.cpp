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

// Complex products written out: the library's operator* guards against infinities and NaNs through a
// slow out-of-line call, which would dominate the transform.
inline Complex multiply(const Complex& a, const Complex& b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// In-place iterative radix-2 FFT over n values spaced `stride` apart; n is a power of two.
// `twiddles` holds e^(∓2πik/n) for k < n/2.
void fft(Complex* data, int n, int stride, const std::vector<Complex>& twiddles) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i * stride], data[j * stride]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const int step = n / len;
        for (int i = 0; i < n; i += len) {
            for (int k = 0; k < len / 2; ++k) {
                Complex& a = data[(i + k) * stride];
                Complex& b = data[(i + k + len / 2) * stride];
                const Complex t = multiply(b, twiddles[size_t(k * step)]);
                b = a - t;
                a += t;
            }
        }
    }
}

std::vector<Complex> twiddles(int n, bool inverse) {
    std::vector<Complex> w(size_t(std::max(1, n / 2)));
    for (int k = 0; k < n / 2; ++k) {
        const float angle = 2.0f * std::numbers::pi_v<float> * float(k) / float(n) * (inverse ? 1.0f : -1.0f);
        w[size_t(k)] = Complex(std::cos(angle), std::sin(angle));
    }
    return w;
}

// Going forwards, the rows from `usedRows` on are all padding, and the transform of zeros is zeros:
// their row transforms are skipped.
void fft2d(std::vector<Complex>& grid, int width, int height, bool inverse, int usedRows) {
    const std::vector<Complex> across = twiddles(width, inverse);
    const std::vector<Complex> down = twiddles(height, inverse);
    for (int y = 0; y < std::min(height, usedRows); ++y)
        fft(grid.data() + y * width, width, 1, across);
    // Columns are copied out and back: transforming them in place, a row apart, misses the cache
    // on every step.
    std::vector<Complex> column(static_cast<size_t>(height));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            column[size_t(y)] = grid[size_t(y) * size_t(width) + size_t(x)];
        fft(column.data(), height, 1, down);
        for (int y = 0; y < height; ++y)
            grid[size_t(y) * size_t(width) + size_t(x)] = column[size_t(y)];
    }
}

// A Tukey window: flat in the middle, a cosine taper over the outer eighth at each end. The flat
// middle keeps large shifts (little overlap) readable; the tapers keep the edges out.
std::vector<float> tukey(int n) {
    std::vector<float> w(static_cast<size_t>(n));
    const float taper = std::max(1.0f, float(n) / 8.0f);
    for (int i = 0; i < n; ++i) {
        const float d = std::min(float(i), float(n - 1 - i));
        w[size_t(i)] = d >= taper ? 1.0f : 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * d / taper);
    }
    return w;
}

float mean(const ImageRegistration::GrayImage& image) {
    double sum = 0;
    for (float v : image.values)
        sum += v;
    return float(sum / double(image.values.size()));
}
} // namespace

namespace ImageRegistration {
std::optional<double> verticalShift(const GrayImage& reference, const GrayImage& moving) {
    if (reference.width < 1 || reference.height < 1 || reference.width != moving.width ||
        reference.height != moving.height || reference.width > maxWidth || reference.height > maxHeight ||
        reference.values.size() != size_t(reference.width) * size_t(reference.height) ||
        moving.values.size() != reference.values.size())
        return std::nullopt;
    // Twice the height of zero padding: a shift of more than half the image would otherwise wrap
    // round and read as a small shift the other way.
    const int width = paddedSize(reference.width);
    const int height = paddedSize(2 * reference.height);
    const std::vector<float> wx = tukey(reference.width);
    const std::vector<float> wy = tukey(reference.height);
    const float meanA = mean(reference);
    const float meanB = mean(moving);
    // Both images are real, so one complex transform carries them: the reference as the real part,
    // the moving image as the imaginary part.
    std::vector<Complex> z(size_t(width) * size_t(height));
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const size_t i = size_t(y) * size_t(reference.width) + size_t(x);
            const float w = wy[size_t(y)] * wx[size_t(x)];
            z[size_t(y) * size_t(width) + size_t(x)] =
                Complex((reference.values[i] - meanA) * w, (moving.values[i] - meanB) * w);
        }
    fft2d(z, width, height, false, reference.height);
    // The normalised cross-power spectrum, summed over the horizontal frequencies: its inverse is the
    // correlation along the line of no horizontal shift, which is all a vertical scroll can give.
    std::vector<Complex> profile(static_cast<size_t>(height));
    bool anyEnergy = false;
    for (int v = 0; v < height; ++v) {
        Complex sum(0.0f, 0.0f);
        for (int u = 0; u < width; ++u) {
            const Complex zk = z[size_t(v) * size_t(width) + size_t(u)];
            const Complex zm =
                std::conj(z[size_t((height - v) % height) * size_t(width) + size_t((width - u) % width)]);
            const Complex a = (zk + zm) * 0.5f;
            const Complex b = multiply(zk - zm, Complex(0.0f, -0.5f));
            const Complex cross = multiply(b, std::conj(a));
            const float magnitude = std::sqrt(cross.real() * cross.real() + cross.imag() * cross.imag());
            if (magnitude > 1e-6f) {
                sum += cross / magnitude;
                anyEnergy = true;
            }
        }
        profile[size_t(v)] = sum;
    }
    if (!anyEnergy)
        return std::nullopt;
    fft(profile.data(), height, 1, twiddles(height, true));
    int best = 0;
    for (int y = 1; y < height; ++y)
        if (profile[size_t(y)].real() > profile[size_t(best)].real())
            best = y;
    const int dy = best > height / 2 ? best - height : best;
    // The peak sits where the moving image is the reference shifted by dy; report where the
    // reference's content went in the moving image, as the header says.
    return double(-dy);
}
} // namespace ImageRegistration
