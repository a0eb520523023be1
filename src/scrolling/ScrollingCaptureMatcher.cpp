#include "scrolling/ScrollingCaptureMatcher.h"

#include "platform/ImageRegistration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace ScrollingCaptureMatcher {
namespace {
constexpr double guidedMargin = 0.005;
constexpr double exhaustiveMargin = 0.005;
constexpr double tieTolerance = 0.000001;
constexpr int bandCount = 7;
constexpr double bandWeight = 0.25;
constexpr double middleWeight = 0.75;

struct Candidate {
    ScrollingCaptureDirection direction;
    int offset;
    double score;
};

// The column grid both the difference and the bands read: the outer twelfth on each side is skipped
// (scroll bars, window edges) and about 24 columns are read in between.
struct ColumnGrid {
    int first = 0;
    int step = 1;
    int end = 0;
};

ColumnGrid columnGrid(int width) {
    const int margin = width < 12 ? 1 : width / 12;
    const int step = width - 2 * margin < 24 ? 1 : (width - 2 * margin) / 24;
    return {margin, step, std::max(margin + 1, width - margin)};
}

int minimumOverlap(int height) {
    return std::max(16, int(std::ceil(0.1 * height)));
}

// Sum of the RGB differences of two rows over the grid, and the number of samples taken.
inline void addRow(const PixelBuffer& a, int rowA, const PixelBuffer& b, int rowB, const ColumnGrid& grid, int width,
                   double& sum, qint64& samples) {
    const uint8_t* pa = a.row(rowA);
    const uint8_t* pb = b.row(rowB);
    for (int x = grid.first; x < grid.end && x < width; x += grid.step) {
        const uint8_t* ca = pa + x * 4;
        const uint8_t* cb = pb + x * 4;
        sum +=
            std::abs(int(ca[0]) - int(cb[0])) + std::abs(int(ca[1]) - int(cb[1])) + std::abs(int(ca[2]) - int(cb[2]));
        samples += 3;
    }
}

double bandScore(const PixelBuffer& current, int currentRow, const PixelBuffer& previous, int previousRow, int rows) {
    const int width = std::min(current.width, previous.width);
    if (width < 1 || rows < 1)
        return 1.0;
    const ColumnGrid grid = columnGrid(width);
    double sum = 0;
    qint64 samples = 0;
    for (int r = 0; r < rows; ++r)
        addRow(previous, previousRow + r, current, currentRow + r, grid, width, sum, samples);
    return samples ? sum / (double(samples) * 255.0) : 1.0;
}

// Every offset in [lowest, highest] both ways. A score that is sure to exceed giveUpAbove is left unfinished:
// the candidate gets a value above that bound, no more than its score.
void scoreAll(const PreparedFrame& previous, const PreparedFrame& current, int lowest, int highest,
              std::vector<Candidate>& out, double giveUpAbove = std::numeric_limits<double>::infinity()) {
    for (ScrollingCaptureDirection direction : {ScrollingCaptureDirection::down, ScrollingCaptureDirection::up})
        for (int k = lowest; k <= highest; ++k)
            out.push_back({direction, k, candidateScore(previous, current, direction, k, giveUpAbove)});
}

double rowDifference(const PixelBuffer& a, int rowA, const PixelBuffer& b, int rowB) {
    const int width = std::min(a.width, b.width);
    double sum = 0;
    const uint8_t* pa = a.row(rowA);
    const uint8_t* pb = b.row(rowB);
    for (int i = 0; i < width * 4; ++i)
        if (i % 4 != 3)
            sum += std::abs(int(pa[i]) - int(pb[i]));
    return width ? sum / (double(width) * 3.0 * 255.0) : 1.0;
}
} // namespace

std::optional<PixelBuffer> sample(const ScrollingCaptureFrame& frame, int maxColumns, int maxRows) {
    if (frame.isNull())
        return std::nullopt;
    const int w = std::min(maxColumns, frame.width());
    const int h = std::min(maxRows, frame.height());
    if (w < 1 || h < 1)
        return std::nullopt;
    PixelBuffer out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    std::vector<int> columns(static_cast<size_t>(w));
    for (int j = 0; j < w; ++j)
        columns[size_t(j)] = int((qint64(frame.width()) - 1) * j / std::max(1, w - 1));
    uint8_t* dst = out.pixels.data();
    for (int i = 0; i < h; ++i) {
        const int y = int((qint64(frame.height()) - 1) * i / std::max(1, h - 1));
        const uchar* src = frame.row(y);
        for (int j = 0; j < w; ++j) {
            const uchar* p = src + columns[size_t(j)] * 4; // blue, green, red, alpha in memory
            *dst++ = p[2];
            *dst++ = p[1];
            *dst++ = p[0];
            *dst++ = p[3];
        }
    }
    return out;
}

std::optional<PreparedFrame> prepare(const ScrollingCaptureFrame& frame) {
    std::optional<PixelBuffer> buffer = sample(frame, bufferColumns, frame.height());
    std::optional<PixelBuffer> thumbnail = sample(frame, thumbnailColumns, std::min(frame.height(), thumbnailRows));
    if (!buffer || !thumbnail)
        return std::nullopt;
    PreparedFrame out{frame.height(), std::move(*buffer), std::move(*thumbnail), hashRows(frame), 0, {}};
    out.rowProfile = profileRows(frame, out.profileColumns);
    return out;
}

double difference(const PixelBuffer& current, int currentRow, const PixelBuffer& previous, int previousRow,
                  int rowCount, double giveUpAbove) {
    const int width = std::min(current.width, previous.width);
    const int n = std::min({current.height - currentRow, previous.height - previousRow, rowCount});
    if (width < 1 || n < 1)
        return 1.0;
    const ColumnGrid grid = columnGrid(width);
    const int rowStep = n < 96 ? 1 : n / 96;
    // Every sample adds to the sum and none takes away: once the sum so far gives more than giveUpAbove
    // over all the samples there will be, so will the whole.
    qint64 perRow = 0;
    for (int x = grid.first; x < grid.end && x < width; x += grid.step)
        perRow += 3;
    const double total = double(perRow * ((n + rowStep - 1) / rowStep)) * 255.0;
    const double enough = giveUpAbove * total;
    double sum = 0;
    qint64 samples = 0;
    for (int r = 0; r < n; r += rowStep) {
        addRow(previous, previousRow + r, current, currentRow + r, grid, width, sum, samples);
        if (sum > enough)
            return sum / total;
    }
    return samples ? sum / (double(samples) * 255.0) : 1.0;
}

double candidateScore(const PreparedFrame& previous, const PreparedFrame& current, ScrollingCaptureDirection direction,
                      int offset, double giveUpAbove) {
    const PixelBuffer& p = previous.buffer;
    const PixelBuffer& n = current.buffer;
    const int s = std::min(previous.sourceHeight, current.sourceHeight);
    const int h = std::min(p.height, n.height);
    const int k = offset;
    const bool down = direction == ScrollingCaptureDirection::down;
    const int overlap = down ? std::min({n.height, p.height - k, s - k}) : std::min({n.height - k, p.height, s - k});
    if (overlap <= 0 || k < 1)
        return 1.0;
    // Start rows of the pairing: previous row pk + r shows current row nk + r.
    const int pk = down ? k : 0;
    const int nk = down ? 0 : k;
    const bool small = (h < 192 && overlap < 48) || (h >= 192 && overlap < h / 4);
    if (small)
        return difference(n, nk, p, pk, overlap, giveUpAbove);
    const int q = overlap / 4;
    // The bands only add to the middle's share: a middle that alone gives more than giveUpAbove decides.
    const double middle = difference(n, nk + q, p, pk + q, overlap - 2 * q, giveUpAbove / middleWeight);
    if (middle * middleWeight > giveUpAbove)
        return middle * middleWeight;
    const int bandHeight = std::min(16, overlap / 14);
    std::array<double, bandCount> bands{};
    for (int i = 0; i < bandCount; ++i) {
        const int u = int(qint64(overlap - bandHeight) * i / (bandCount - 1));
        bands[size_t(i)] = bandScore(n, nk + u, p, pk + u, bandHeight);
    }
    std::sort(bands.begin(), bands.end());
    const int kept = bandCount - bandCount / 3;
    double bandMean = 0;
    for (int i = 0; i < kept; ++i)
        bandMean += bands[size_t(i)];
    bandMean /= kept;
    return bandWeight * bandMean + middleWeight * middle;
}

std::optional<ScrollingCaptureMovement> searchRange(const PreparedFrame& previous, const PreparedFrame& current,
                                                    int lowestOffset, int highestOffset, int predictedOffset,
                                                    double margin) {
    std::vector<Candidate> candidates;
    scoreAll(previous, current, lowestOffset, highestOffset, candidates);
    if (candidates.empty())
        return std::nullopt;
    std::optional<Candidate> best;
    double bestScore = std::numeric_limits<double>::max();
    for (const Candidate& c : candidates) {
        if (c.score < bestScore - tieTolerance) {
            best = c;
        } else if (best && std::abs(c.score - bestScore) <= tieTolerance &&
                   std::abs(c.offset - predictedOffset) < std::abs(best->offset - predictedOffset)) {
            best = c;
        } else {
            continue;
        }
        bestScore = c.score;
    }
    if (!best || !(bestScore < acceptanceThreshold))
        return std::nullopt;
    std::optional<double> lowestRival;
    for (const Candidate& c : candidates) {
        if (c.direction == best->direction && std::abs(c.offset - best->offset) <= 2)
            continue;
        lowestRival = std::min(lowestRival.value_or(c.score), c.score);
    }
    if (lowestRival && *lowestRival - bestScore < margin)
        return std::nullopt;
    return ScrollingCaptureMovement{best->direction, best->offset, bestScore};
}

std::optional<double> phaseCorrelation(const PreparedFrame& previous, const PreparedFrame& current) {
    const PixelBuffer& a = previous.thumbnail;
    const PixelBuffer& b = current.thumbnail;
    if (a.width != b.width || a.height != b.height)
        return std::nullopt;
    auto gray = [](const PixelBuffer& buffer) {
        ImageRegistration::GrayImage image{buffer.width, buffer.height, {}};
        image.values.resize(size_t(buffer.width) * size_t(buffer.height));
        for (size_t i = 0; i < image.values.size(); ++i) {
            const uint8_t* p = buffer.pixels.data() + i * 4;
            image.values[i] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
        return image;
    };
    return ImageRegistration::verticalShift(gray(a), gray(b));
}

std::optional<ScrollingCaptureMovement> registeredMovement(const PreparedFrame& previous, const PreparedFrame& current,
                                                           const Registration& registration) {
    const std::optional<double> ty = registration ? registration(previous, current) : std::nullopt;
    if (!ty || !std::isfinite(*ty))
        return std::nullopt;
    const int s = std::min(previous.sourceHeight, current.sourceHeight);
    const int highestAllowed = s - minimumOverlap(s);
    const int thumbRows = std::min(previous.thumbnail.height, current.thumbnail.height);
    if (thumbRows < 1)
        return std::nullopt;
    const double t = double(s) / double(thumbRows);
    const int predicted = int(std::lround(std::abs(*ty) * t));
    const int window = std::max(4, int(std::ceil(6.0 * t)));
    const int lowest = std::max(1, predicted - window);
    const int highest = std::min(predicted + window, highestAllowed);
    if (highest < lowest)
        return std::nullopt;
    return searchRange(previous, current, lowest, highest, predicted, guidedMargin);
}

std::optional<ScrollingCaptureMovement> exhaustiveMovement(const PreparedFrame& previous,
                                                           const PreparedFrame& current) {
    const int s = std::min(previous.sourceHeight, current.sourceHeight);
    const int highestAllowed = s - minimumOverlap(s);
    if (highestAllowed <= 0)
        return std::nullopt;
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(highestAllowed) * 2);
    // A candidate scoring above the acceptance threshold plus the margin can be neither the best nor a
    // rival too close to it; its exact score changes nothing below, so it is not worked out (nearly
    // every offset of a frame that matches nowhere).
    scoreAll(previous, current, 1, highestAllowed, candidates, acceptanceThreshold + exhaustiveMargin);
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates)
        if (!best || c.score < best->score)
            best = &c;
    if (!best || !(best->score < acceptanceThreshold))
        return std::nullopt;
    const int radius = s < 2048 ? 4 : s / 512;
    std::optional<double> lowestRival;
    for (const Candidate& c : candidates) {
        if (c.direction == best->direction && std::abs(c.offset - best->offset) <= radius)
            continue;
        lowestRival = std::min(lowestRival.value_or(c.score), c.score);
    }
    if (lowestRival && *lowestRival - best->score < exhaustiveMargin)
        return std::nullopt;
    const int window = 2 * radius;
    return searchRange(previous, current, std::max(1, best->offset - window),
                       std::min(best->offset + window, highestAllowed), best->offset, 0.0);
}

ScrollingCaptureMatchResult detectMovement(const PreparedFrame& previous, const PreparedFrame& current) {
    return detectMovement(previous, current, phaseCorrelation);
}

ScrollingCaptureMatchResult detectMovement(const PreparedFrame& previous, const PreparedFrame& current,
                                           const Registration& registration) {
    // Whole rows first: where they decide, they are exact; a half-repainted frame is never placed.
    const FullRowMatch full = fullRowMovement(previous, current);
    if (full.kind == FullRowMatch::Kind::torn)
        return ScrollingCaptureMatchResult::noMatch();
    if (full.kind == FullRowMatch::Kind::found)
        return ScrollingCaptureMatchResult::moved(full.movement);
    const int rows = std::min(current.buffer.height, previous.buffer.height);
    if (difference(current.buffer, 0, previous.buffer, 0, rows) < unchangedThreshold &&
        !rowsMostlyChanged(previous, current))
        return ScrollingCaptureMatchResult::unchanged();
    std::optional<ScrollingCaptureMovement> m = registeredMovement(previous, current, registration);
    if (!m)
        m = exhaustiveMovement(previous, current);
    if (!m)
        return ScrollingCaptureMatchResult::noMatch();
    return ScrollingCaptureMatchResult::moved(*m);
}

bool rowsMostlyChanged(const PreparedFrame& previous, const PreparedFrame& current) {
    // A block whose brightness moved by more than this many levels changed; grab noise stays below.
    constexpr int changedLevels = 8;
    constexpr int fewestChangedRows = 8;
    const int columns = previous.profileColumns;
    if (columns < 1 || columns != current.profileColumns)
        return false;
    const int h = int(std::min(previous.rowProfile.size(), current.rowProfile.size())) / columns;
    auto showsSomething = [columns](const uint8_t* row) {
        for (int b = 1; b < columns; ++b)
            if (std::abs(int(row[b]) - int(row[0])) > changedLevels)
                return true;
        return false;
    };
    int content = 0;
    int changed = 0;
    for (int r = 0; r < h; ++r) {
        const uint8_t* a = previous.rowProfile.data() + size_t(r) * size_t(columns);
        const uint8_t* b = current.rowProfile.data() + size_t(r) * size_t(columns);
        if (!showsSomething(a) && !showsSomething(b) && std::abs(int(a[0]) - int(b[0])) <= changedLevels)
            continue; // plain paper in both
        ++content;
        for (int c = 0; c < columns; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > changedLevels) {
                ++changed;
                break;
            }
    }
    return changed >= fewestChangedRows && changed * 2 > content;
}

int footerRows(const PreparedFrame& previous, const PreparedFrame& current, const ScrollingCaptureMovement& movement) {
    constexpr double same = 0.004;
    if (movement.direction != ScrollingCaptureDirection::down || movement.pixelOffset < 1)
        return 0;
    const PixelBuffer& p = previous.buffer;
    const PixelBuffer& n = current.buffer;
    const int h = std::min(p.height, n.height);
    const int k = movement.pixelOffset;
    int rows = 0;
    while (rows < h / 4 && rowDifference(p, h - 1 - rows, n, h - 1 - rows) < same)
        ++rows;
    // Rows that also match where scrolling would have taken them are plain content (a blank margin,
    // say), not a band that stays put.
    for (int r = h - rows; r < h; ++r)
        if (r - k >= 0 && rowDifference(p, r, n, r - k) >= same)
            return rows;
    return 0;
}

std::vector<uint64_t> hashRows(const ScrollingCaptureFrame& frame) {
    std::vector<uint64_t> hashes;
    if (frame.isNull())
        return hashes;
    hashes.resize(size_t(frame.height()));
    const size_t bytes = size_t(frame.width()) * 4;
    for (int y = 0; y < frame.height(); ++y) {
        const uchar* row = frame.row(y);
        uint64_t h = 0x9e3779b97f4a7c15ULL ^ bytes;
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, row + i, 8);
            h = (h ^ word) * 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        for (; i < bytes; ++i)
            h = (h ^ row[i]) * 0x100000001b3ULL;
        hashes[size_t(y)] = h ^ (h >> 29);
    }
    return hashes;
}

std::vector<uint8_t> profileRows(const ScrollingCaptureFrame& frame, int& columns) {
    columns = 0;
    std::vector<uint8_t> profile;
    if (frame.isNull())
        return profile;
    const int width = frame.width();
    columns = (width + profileBlock - 1) / profileBlock;
    profile.resize(size_t(columns) * size_t(frame.height()));
    uint8_t* out = profile.data();
    for (int y = 0; y < frame.height(); ++y) {
        const uchar* row = frame.row(y);
        for (int c = 0; c < columns; ++c) {
            const int first = c * profileBlock;
            const int last = std::min(width, first + profileBlock);
            int sum = 0;
            for (int x = first; x < last; ++x) {
                const uchar* p = row + x * 4;
                sum += p[0] + p[1] + p[2];
            }
            *out++ = uint8_t(sum / (3 * (last - first)));
        }
    }
    return profile;
}

namespace {
struct RowOccurrence {
    int row = 0;   // the first row with this hash
    int count = 0; // how many rows have it
};

std::unordered_map<uint64_t, RowOccurrence> rowOccurrences(const std::vector<uint64_t>& hashes, int rows) {
    std::unordered_map<uint64_t, RowOccurrence> seen;
    seen.reserve(size_t(rows) * 2);
    for (int r = 0; r < rows; ++r) {
        auto [it, inserted] = seen.emplace(hashes[size_t(r)], RowOccurrence{r, 0});
        ++it->second.count;
    }
    return seen;
}
} // namespace

FullRowMatch fullRowMovement(const PreparedFrame& previous, const PreparedFrame& current) {
    const std::vector<uint64_t>& p = previous.rowHashes;
    const std::vector<uint64_t>& n = current.rowHashes;
    const int h = int(std::min(p.size(), n.size()));
    const int largest = h - minimumOverlap(h);
    if (h < 32 || largest < 1 || previous.buffer.width != current.buffer.width)
        return {};
    const std::unordered_map<uint64_t, RowOccurrence> previousRows = rowOccurrences(p, h);
    const std::unordered_map<uint64_t, RowOccurrence> currentRows = rowOccurrences(n, h);
    std::vector<char> still(static_cast<size_t>(h));
    for (int r = 0; r < h; ++r)
        still[size_t(r)] = p[size_t(r)] == n[size_t(r)];
    // votes[d + h]: rows of the current frame found d rows lower in the previous one.
    std::vector<int> votes(size_t(2 * h + 1), 0);
    int stillDistinct = 0;
    for (int r = 0; r < h; ++r) {
        const int count = currentRows.at(n[size_t(r)]).count;
        // A row left over from the previous picture may also show up again in the repainted part,
        // so a row seen twice still counts as standing still.
        if (still[size_t(r)]) {
            stillDistinct += count <= 2;
            continue;
        }
        if (count != 1)
            continue;
        const auto there = previousRows.find(n[size_t(r)]);
        if (there == previousRows.end() || there->second.count != 1)
            continue;
        const int d = there->second.row - r;
        if (d != 0 && std::abs(d) <= largest)
            ++votes[size_t(d + h)];
    }
    int best = 0;
    int second = 0;
    for (int d = -largest; d <= largest; ++d) {
        const int v = votes[size_t(d + h)];
        if (d == 0)
            continue;
        if (best == 0 || v > votes[size_t(best + h)]) {
            second = best;
            best = d;
        } else if (second == 0 || v > votes[size_t(second + h)]) {
            second = d;
        }
    }
    if (best == 0)
        return {};
    const int bestVotes = votes[size_t(best + h)];
    const int secondVotes = second == 0 ? 0 : votes[size_t(second + h)];
    constexpr int fewestVotes = 8;
    if (bestVotes < fewestVotes)
        return {};
    // A window caught halfway through its repaint keeps a block of the previous picture where it was,
    // while the rows of that block just above where the scroll took it show again higher up. Rows of a
    // sticky bar stay put too but never show up twice, however large the step; content that happens to
    // repeat shows up twice only here and there, never as a run within one still block.
    int doubled = 0;
    int doubledInRun = 0;
    int mostDoubledInRun = 0;
    for (int r = 0; r < h; ++r) {
        if (!still[size_t(r)]) {
            doubledInRun = 0;
            continue;
        }
        const int there = r - best; // where previous row r shows in the current frame after the move
        if (there < 0 || there >= h)
            continue;
        const auto previousRow = previousRows.find(p[size_t(r)]);
        if (previousRow != previousRows.end() && previousRow->second.count == 1 && n[size_t(there)] == p[size_t(r)]) {
            ++doubled;
            mostDoubledInRun = std::max(mostDoubledInRun, ++doubledInRun);
        }
    }
    // A large still block is torn only with that evidence; steps of a few rows double only as many.
    const bool largeStillBlock = stillDistinct > h / 5 || (stillDistinct > h / 8 && stillDistinct * 2 > bestVotes);
    constexpr int doubledRun = 4;
    if (largeStillBlock && (mostDoubledInRun >= doubledRun || (doubled >= 1 && std::abs(best) < doubledRun)))
        return {FullRowMatch::Kind::torn, {}};
    // Of the rows that could show up at this offset (distinct, not standing still themselves or
    // opposite a row that stands still), most must.
    int eligible = 0;
    for (int r = std::max(0, -best); r < std::min(h, h - best); ++r) {
        if (currentRows.at(n[size_t(r)]).count == 1 && !still[size_t(r)] && !still[size_t(r + best)])
            ++eligible;
    }
    if (bestVotes * 10 < eligible * 6 || secondVotes * 3 > bestVotes)
        return {};
    const ScrollingCaptureDirection direction =
        best > 0 ? ScrollingCaptureDirection::down : ScrollingCaptureDirection::up;
    const int offset = std::abs(best);
    return {FullRowMatch::Kind::found, {direction, offset, candidateScore(previous, current, direction, offset)}};
}

namespace {
// Mean colour difference of two full rows, 0…1; rows of different widths differ completely.
double fullRowDifference(const ScrollingCaptureFrame& a, int rowA, const ScrollingCaptureFrame& b, int rowB) {
    if (a.width() != b.width())
        return 1.0;
    const uchar* pa = a.row(rowA);
    const uchar* pb = b.row(rowB);
    const size_t bytes = size_t(a.width()) * 4;
    if (std::memcmp(pa, pb, bytes) == 0)
        return 0.0;
    qint64 sum = 0;
    for (size_t i = 0; i < bytes; i += 4)
        sum += std::abs(int(pa[i]) - int(pb[i])) + std::abs(int(pa[i + 1]) - int(pb[i + 1])) +
               std::abs(int(pa[i + 2]) - int(pb[i + 2]));
    return double(sum) / (double(a.width()) * 3.0 * 255.0);
}

bool rowsEqual(const ScrollingCaptureFrame& a, int rowA, const ScrollingCaptureFrame& b, int rowB) {
    return fullRowDifference(a, rowA, b, rowB) < 0.002;
}

// One colour across the whole row: empty paper, a rule.
bool isPlainRow(const ScrollingCaptureFrame& frame, int row) {
    const auto* pixels = reinterpret_cast<const quint32*>(frame.row(row));
    for (int x = 1; x < frame.width(); ++x)
        if ((pixels[x] & 0xffffffu) != (pixels[0] & 0xffffffu))
            return false;
    return true;
}

// A window scrolled on while it repaints top to bottom shows its new picture above and an older one
// below; unless the two lie a whole frame apart, the rows both hold show twice, the same distance
// apart. Its top rows alone can match the last accepted picture, and a grab after it, as far behind,
// can agree with it; only the frame itself tells. A page shows a line twice now and then (rows seen
// more often, plain paper or a rule, say nothing); a block of rows twice at one distance is a torn frame.
bool showsABlockTwice(const std::vector<uint64_t>& rows, int h) {
    const std::unordered_map<uint64_t, RowOccurrence> counts = rowOccurrences(rows, h);
    std::unordered_map<int, int> twinsAt; // distance to the first showing: rows shown twice at it
    int most = 0;
    for (int r = 0; r < h; ++r) {
        const RowOccurrence& seen = counts.at(rows[size_t(r)]);
        if (seen.count == 2 && seen.row != r)
            most = std::max(most, ++twinsAt[r - seen.row]);
    }
    return most >= std::max(24, h / 16);
}
} // namespace

bool seamHolds(const ScrollingCaptureFrame& previous, const std::vector<uint64_t>& previousRows,
               const ScrollingCaptureFrame& current, const std::vector<uint64_t>& currentRows, int offset, int footer) {
    const int h = std::min(previous.height(), current.height());
    if (offset < 1 || previous.width() != current.width() || offset + footer >= h || int(previousRows.size()) < h ||
        int(currentRows.size()) < h)
        return false;
    // Equal hashes are taken as equal rows; only rows whose hashes differ are compared pixel by pixel.
    auto same = [&](int rowA, int rowB) {
        return previousRows[size_t(rowA)] == currentRows[size_t(rowB)] || rowsEqual(previous, rowA, current, rowB);
    };
    auto stillAt = [&](int row) { return previousRows[size_t(row)] == currentRows[size_t(row)]; };
    // The overlap: current row r shows previous row r + offset. Rows that are the same in both frames
    // at the same place (a sticky header, empty paper) prove nothing either way and are skipped.
    int compared = 0;
    int wrong = 0;
    for (int r = 0; r + offset < h - footer; ++r) {
        if (stillAt(r) || stillAt(r + offset))
            continue;
        ++compared;
        if (!same(r + offset, r))
            ++wrong;
    }
    if (wrong * 10 > compared || showsABlockTwice(currentRows, h))
        return false;
    // The new rows: unless the window repainted them, they still show what was there before.
    int fresh = 0;
    int stale = 0;
    for (int r = std::max(0, h - footer - offset); r < h - footer; ++r) {
        if (isPlainRow(current, r))
            continue; // plain paper says nothing
        if (stillAt(r))
            ++stale;
        else
            ++fresh;
    }
    return stale * 2 <= fresh + stale || stale < 4;
}

LaterGrab judgeAppendedRows(const ScrollingCaptureFrame& previous, const std::vector<uint64_t>& previousRows,
                            const ScrollingCaptureFrame& current, const std::vector<uint64_t>& currentRows,
                            std::optional<int> downOffset, int rows, int footer) {
    const int h = std::min(previous.height(), current.height());
    const int first = std::max(0, h - footer - rows);
    if (rows < 1 || previous.width() != current.width() || int(previousRows.size()) < h ||
        int(currentRows.size()) < h || first < 1)
        return LaterGrab::nothing;
    auto stillAt = [&](int row) { return previousRows[size_t(row)] == currentRows[size_t(row)]; };
    // Previous row r against current row r - offset over the appended rows: the share that differs.
    struct Count {
        int compared = 0;
        int wrong = 0;
    };
    auto compare = [&](int offset) {
        Count count;
        for (int r = first; r < h - footer; ++r) {
            const int there = r - offset;
            if (there < 0 || (offset > 0 && stillAt(there)))
                continue;
            ++count.compared;
            count.wrong +=
                previousRows[size_t(r)] != currentRows[size_t(there)] && !rowsEqual(previous, r, current, there);
        }
        return count;
    };
    auto contradicts = [](const Count& count) { return count.wrong * 10 > count.compared; };
    int stillAbove = 0;
    for (int r = 0; r < first; ++r)
        stillAbove += stillAt(r);
    if (stillAbove * 20 >= first * 19)
        return contradicts(compare(0)) ? LaterGrab::contradicted : LaterGrab::nothing;
    if (!downOffset || *downOffset < 1)
        return LaterGrab::nothing;
    const Count moved = compare(*downOffset);
    if (moved.compared == 0)
        return LaterGrab::nothing;
    return contradicts(moved) ? LaterGrab::contradicted : LaterGrab::shown;
}

bool sameCommitRows(const PreparedFrame& earlier, const PreparedFrame& later, int rows, int footer) {
    const std::vector<uint64_t>& a = earlier.rowHashes;
    const std::vector<uint64_t>& b = later.rowHashes;
    if (a.empty() || a.size() != b.size())
        return false;
    const int h = int(a.size());
    const int first = std::max(0, h - footer - rows);
    for (int r = first; r < h - footer; ++r)
        if (a[size_t(r)] != b[size_t(r)])
            return false;
    int differing = 0;
    for (int r = 0; r < h; ++r)
        differing += a[size_t(r)] != b[size_t(r)];
    return differing * 20 <= h;
}
} // namespace ScrollingCaptureMatcher
