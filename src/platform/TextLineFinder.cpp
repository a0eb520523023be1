#include "platform/TextLineFinder.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace TextLineFinder {
namespace {
// A brightness step (0–255) between neighbouring pixels this large is the edge of a letter or a frame.
constexpr int kEdgeStep = 40;
// Edges running straight for longer than this are frames and rules, not letters.
constexpr int kLongestVerticalStroke = 40;
constexpr int kLongestHorizontalStroke = 80;
// Gaps that join letters into words (horizontally) and accents and dots to their letters (vertically).
constexpr int kLetterGap = 5;
constexpr int kAccentGap = 2;
constexpr int kMinHeight = 5;
constexpr int kMaxHeight = 200;
constexpr int kPadding = 2;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    void unite(const Box& o) {
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int i) {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    }
    void unite(int a, int b) { parent[size_t(find(a))] = find(b); }
};

using Mask = std::vector<unsigned char>;

Mask edges(const QImage& gray) {
    const int w = gray.width(), h = gray.height();
    Mask mask(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = gray.constScanLine(y);
        const uchar* below = y + 1 < h ? gray.constScanLine(y + 1) : row;
        unsigned char* out = &mask[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x) {
            const int right = x + 1 < w ? row[x + 1] : row[x];
            out[x] = std::abs(row[x] - right) >= kEdgeStep || std::abs(row[x] - below[x]) >= kEdgeStep;
        }
    }
    return mask;
}

// Along every line of pixels (rows when stride is 1, columns when it is the width): runs of set
// pixels longer than `longest` are cleared; with fill, gaps up to `gap` between set pixels are set.
void processRuns(Mask& mask, int lines, int length, size_t lineStep, size_t stride, int longest, int gap) {
    for (int l = 0; l < lines; ++l) {
        unsigned char* base = &mask[size_t(l) * lineStep];
        int i = 0;
        int lastSet = -1;
        while (i < length) {
            if (!base[size_t(i) * stride]) {
                ++i;
                continue;
            }
            int end = i;
            while (end < length && base[size_t(end) * stride])
                ++end;
            if (longest > 0 && end - i > longest) {
                for (int k = i; k < end; ++k)
                    base[size_t(k) * stride] = 0;
            } else if (gap > 0) {
                if (lastSet >= 0 && i - lastSet - 1 <= gap) {
                    for (int k = lastSet + 1; k < i; ++k)
                        base[size_t(k) * stride] = 1;
                }
                lastSet = end - 1;
            }
            i = end;
        }
    }
}

// Bounding boxes of the 8-connected parts of the mask, found run by run.
std::vector<Box> components(const Mask& mask, int w, int h) {
    struct Run {
        int x0, x1, y, label;
    };
    std::vector<Run> runs;
    std::vector<size_t> rowStart(size_t(h) + 1, 0);
    for (int y = 0; y < h; ++y) {
        rowStart[size_t(y)] = runs.size();
        const unsigned char* row = &mask[size_t(y) * size_t(w)];
        for (int x = 0; x < w;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && row[end])
                ++end;
            runs.push_back({x, end - 1, y, int(runs.size())});
            x = end;
        }
    }
    rowStart[size_t(h)] = runs.size();
    UnionFind sets(runs.size());
    for (int y = 1; y < h; ++y) {
        size_t above = rowStart[size_t(y) - 1];
        const size_t aboveEnd = rowStart[size_t(y)];
        for (size_t r = rowStart[size_t(y)]; r < rowStart[size_t(y) + 1]; ++r) {
            while (above < aboveEnd && runs[above].x1 < runs[r].x0 - 1)
                ++above;
            for (size_t a = above; a < aboveEnd && runs[a].x0 <= runs[r].x1 + 1; ++a)
                sets.unite(int(r), int(a));
        }
    }
    std::vector<int> boxOf(runs.size(), -1);
    std::vector<Box> boxes;
    for (const Run& run : runs) {
        const int root = sets.find(run.label);
        const Box b{run.x0, run.y, run.x1, run.y};
        if (boxOf[size_t(root)] < 0) {
            boxOf[size_t(root)] = int(boxes.size());
            boxes.push_back(b);
        } else {
            boxes[size_t(boxOf[size_t(root)])].unite(b);
        }
    }
    return boxes;
}

int verticalOverlap(const Box& a, const Box& b) {
    return std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1;
}
int horizontalGap(const Box& a, const Box& b) {
    return std::max(a.left, b.left) - std::min(a.right, b.right) - 1;
}

// Joins boxes for which joined(a, b) holds, transitively; returns the joined boxes and, for each,
// the indexes of its members.
template <typename Joined>
std::vector<Box> group(const std::vector<Box>& boxes, Joined joined, std::vector<std::vector<int>>* members = nullptr) {
    UnionFind sets(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (joined(boxes[i], boxes[j]))
                sets.unite(int(i), int(j));
        }
    }
    std::vector<int> groupOf(boxes.size(), -1);
    std::vector<Box> out;
    if (members)
        members->clear();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const int root = sets.find(int(i));
        if (groupOf[size_t(root)] < 0) {
            groupOf[size_t(root)] = int(out.size());
            out.push_back(boxes[i]);
            if (members)
                members->push_back({});
        } else {
            out[size_t(groupOf[size_t(root)])].unite(boxes[i]);
        }
        if (members)
            (*members)[size_t(groupOf[size_t(root)])].push_back(int(i));
    }
    return out;
}

// Words on one baseline, close enough to be read as one line: a menu bar or a row of buttons spaced
// a few letters apart is one line; a column of its own (a sidebar, a second column) is not.
bool sameLine(const Box& a, const Box& b) {
    const int shorter = std::min(a.height(), b.height());
    const int taller = std::max(a.height(), b.height());
    return verticalOverlap(a, b) * 2 >= shorter && horizontalGap(a, b) * 2 <= taller * 5;
}

// Lines stacked closely with overlapping extents: a paragraph, a list, a column of code.
bool sameBlock(const Box& a, const Box& b) {
    const Box& upper = a.top <= b.top ? a : b;
    const Box& lower = a.top <= b.top ? b : a;
    const int gap = lower.top - upper.bottom - 1;
    const int taller = std::max(a.height(), b.height());
    return gap <= taller * 3 / 2 && horizontalGap(a, b) < 0;
}
} // namespace

QList<QRect> find(const QImage& gray) {
    const int w = gray.width(), h = gray.height();
    if (gray.format() != QImage::Format_Grayscale8 || w < 3 || h < 3)
        return {};
    Mask mask = edges(gray);
    processRuns(mask, w, h, 1, size_t(w), kLongestVerticalStroke, 0);   // columns
    processRuns(mask, h, w, size_t(w), 1, kLongestHorizontalStroke, 0); // rows
    processRuns(mask, h, w, size_t(w), 1, 0, kLetterGap);
    processRuns(mask, w, h, 1, size_t(w), 0, kAccentGap);

    std::vector<Box> words;
    for (const Box& b : components(mask, w, h)) {
        if (b.height() >= kMinHeight && b.height() <= kMaxHeight && b.width() > 2)
            words.push_back(b);
    }
    std::sort(words.begin(), words.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    std::vector<Box> lines = group(words, sameLine);
    lines = group(lines, sameLine); // lines that grew may now meet

    std::vector<std::vector<int>> members;
    std::vector<Box> blocks = group(lines, sameBlock, &members);
    std::vector<size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), 0);
    // Blocks row by row (tops within a few pixels count as one row), left to right within a row.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int rowA = blocks[a].top / 8, rowB = blocks[b].top / 8;
        return rowA != rowB ? rowA < rowB : blocks[a].left < blocks[b].left;
    });
    QList<QRect> result;
    for (const size_t block : order) {
        std::vector<int>& inBlock = members[block];
        std::sort(inBlock.begin(), inBlock.end(), [&](int a, int b) {
            const Box &x = lines[size_t(a)], &y = lines[size_t(b)];
            return x.top != y.top ? x.top < y.top : x.left < y.left;
        });
        for (const int i : inBlock) {
            const Box& b = lines[size_t(i)];
            result << QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom))
                          .adjusted(-kPadding, -kPadding, kPadding, kPadding)
                          .intersected(QRect(0, 0, w, h));
        }
    }
    return result;
}
} // namespace TextLineFinder
