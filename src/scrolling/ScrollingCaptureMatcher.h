#pragma once

#include "platform/ScrollingCaptureFrame.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// Which way the content moved between two frames of the scrolled area. `down`: the user scrolled
// towards the end of the document, new rows appear at the bottom, and row r + k of the previous frame
// shows what row r of the current frame shows. `up` is the reverse.
enum class ScrollingCaptureDirection { down, up };

struct ScrollingCaptureMovement {
    ScrollingCaptureDirection direction = ScrollingCaptureDirection::down;
    int pixelOffset = 0; // rows of the full frame, at least 1
    double score = 1.0;  // mean colour difference 0…1, lower is better
    bool operator==(const ScrollingCaptureMovement&) const = default;
};

struct ScrollingCaptureMatchResult {
    enum class Kind { unchanged, moved, noMatch };
    Kind kind = Kind::noMatch;
    ScrollingCaptureMovement movement; // meaningful for `moved`

    static ScrollingCaptureMatchResult unchanged() { return {Kind::unchanged, {}}; }
    static ScrollingCaptureMatchResult moved(const ScrollingCaptureMovement& m) { return {Kind::moved, m}; }
    static ScrollingCaptureMatchResult noMatch() { return {Kind::noMatch, {}}; }
};

// Decides how a new frame relates to the last accepted one. Everything works on small copies: a
// comparison buffer 64 columns wide and as tall as the frame (so buffer rows are frame rows) and a
// registration thumbnail of at most 96 × 512. A cheap whole-frame difference spots still frames;
// phase correlation on the thumbnails predicts the shift and a narrow window around it is searched
// exactly; only if that finds nothing convincing does an exhaustive search run. A winner must be
// good in absolute terms and clearly better than any rival offset. Pure; safe on any thread.
namespace ScrollingCaptureMatcher {
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // red, green, blue, alpha; rows packed, top first
    const uint8_t* row(int y) const { return pixels.data() + size_t(y) * size_t(width) * 4; }
};

struct PreparedFrame {
    int sourceHeight = 0;
    PixelBuffer buffer;    // ≤ 64 columns, full height
    PixelBuffer thumbnail; // ≤ 96 × 512, for the registration
    // One hash per full-width row. The narrow buffer cannot tell apart lines that differ in a few
    // columns (numbered lines, terminals, tables); whole rows can.
    std::vector<uint64_t> rowHashes;
    // Per row, the mean brightness of every run of `profileBlock` columns across the full width: what
    // the narrow buffer misses (a text column, a number that changed) shows here, while grab noise of a
    // few levels does not.
    int profileColumns = 0;
    std::vector<uint8_t> rowProfile;
};

// The vertical shift predicted from the two thumbnails, in thumbnail rows (only its size is used),
// or nothing when the registration fails. Replaceable in tests.
using Registration = std::function<std::optional<double>(const PreparedFrame& previous, const PreparedFrame& current)>;

constexpr int bufferColumns = 64;
constexpr int thumbnailColumns = 96;
constexpr int thumbnailRows = 512;
constexpr double unchangedThreshold = 0.012;
constexpr double acceptanceThreshold = 0.05;
constexpr int profileBlock = 8;

std::optional<PixelBuffer> sample(const ScrollingCaptureFrame& frame, int maxColumns, int maxRows);
std::optional<PreparedFrame> prepare(const ScrollingCaptureFrame& frame);

// The mean difference of the rows, 0 to 1. Once it is sure to exceed giveUpAbove the rest is not read,
// and the answer is a value above giveUpAbove, no more than the whole would be.
double difference(const PixelBuffer& current, int currentRow, const PixelBuffer& previous, int previousRow,
                  int rowCount, double giveUpAbove = std::numeric_limits<double>::infinity());
// How badly the frames disagree at the offset (0: alike); giveUpAbove as for difference.
double candidateScore(const PreparedFrame& previous, const PreparedFrame& current, ScrollingCaptureDirection direction,
                      int offset, double giveUpAbove = std::numeric_limits<double>::infinity());
std::optional<ScrollingCaptureMovement> searchRange(const PreparedFrame& previous, const PreparedFrame& current,
                                                    int lowestOffset, int highestOffset, int predictedOffset,
                                                    double margin);
std::optional<ScrollingCaptureMovement> registeredMovement(const PreparedFrame& previous, const PreparedFrame& current,
                                                           const Registration& registration);
std::optional<ScrollingCaptureMovement> exhaustiveMovement(const PreparedFrame& previous, const PreparedFrame& current);

// The phase correlation of the two thumbnails.
std::optional<double> phaseCorrelation(const PreparedFrame& previous, const PreparedFrame& current);

// The movement read from whole rows: every row that occurs once in each frame votes for the offset
// at which it reappears. `found` when one offset wins clearly; `torn` when the rows that moved sit
// beside a large block that still shows the previous picture (a window caught halfway through its
// repaint); `undecided` when whole rows say nothing (noise, repeating or empty content).
struct FullRowMatch {
    enum class Kind { undecided, found, torn };
    Kind kind = Kind::undecided;
    ScrollingCaptureMovement movement;
};
FullRowMatch fullRowMovement(const PreparedFrame& previous, const PreparedFrame& current);

// Whether most rows that show anything differ between the two frames at full width. Such a frame is
// never "unchanged", however alike the narrow buffers look.
bool rowsMostlyChanged(const PreparedFrame& previous, const PreparedFrame& current);

ScrollingCaptureMatchResult detectMovement(const PreparedFrame& previous, const PreparedFrame& current);
ScrollingCaptureMatchResult detectMovement(const PreparedFrame& previous, const PreparedFrame& current,
                                           const Registration& registration);

// Rows at the bottom that stayed put while the content moved `movement` down (a sticky footer):
// they match the same rows of the previous frame, do not match where scrolling would have put them,
// and take at most a quarter of the frame. 0 when there is no such band.
int footerRows(const PreparedFrame& previous, const PreparedFrame& current, const ScrollingCaptureMovement& movement);

// Whether a seam about to be committed holds at full width: the current frame's rows above the new
// ones show what the previous frame showed `offset` rows lower (rows that stay put, such as sticky
// bars, aside), and the new rows are not simply the previous frame's own rows left on screen by a
// window that has not repainted them yet, nor an older picture a window scrolled on while repainting
// still shows below the new one (the frame shows a block of rows twice). `footer` rows at the bottom
// are left out.
// The row hashes are those of the two frames' prepared forms.
bool seamHolds(const ScrollingCaptureFrame& previous, const std::vector<uint64_t>& previousRows,
               const ScrollingCaptureFrame& current, const std::vector<uint64_t>& currentRows, int offset, int footer);

// What a later grab says of the `rows` rows last appended from `previous` (those above its `footer`).
// A window still painting its lower lines may be grabbed twice alike before they are done; only a
// later grab tells. One that shows the rows above them unchanged is at the same place: it either shows
// the same rows (`nothing` new) or other ones (`contradicted`). One that moved `downOffset` rows on
// shows them again where the move puts them (`shown`) or not (`contradicted`); rows it covers with
// something that stays put (a sticky header) are left out. Without a move it says `nothing`.
enum class LaterGrab { nothing, shown, contradicted };
LaterGrab judgeAppendedRows(const ScrollingCaptureFrame& previous, const std::vector<uint64_t>& previousRows,
                            const ScrollingCaptureFrame& current, const std::vector<uint64_t>& currentRows,
                            std::optional<int> downOffset, int rows, int footer);

// Whether `later` shows the same picture as `earlier` where it matters for a commit: every one of
// the last `rows` rows above the `footer` is identical, and nearly all the other rows are too (a
// blinking caret elsewhere does not count). Used to commit only frames the window has finished
// painting.
bool sameCommitRows(const PreparedFrame& earlier, const PreparedFrame& later, int rows, int footer);

std::vector<uint64_t> hashRows(const ScrollingCaptureFrame& frame);
std::vector<uint8_t> profileRows(const ScrollingCaptureFrame& frame, int& columns);
} // namespace ScrollingCaptureMatcher
