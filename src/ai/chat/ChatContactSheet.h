#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// The one image a user message sends for all its attachments: a single attachment as it is (its bytes
// untouched), several laid out on a PNG contact sheet of two columns of equal cells. Absent for no
// attachments or when none of several decodes. Draws into a QImage only, so it is safe on a pool thread.
namespace ChatContactSheet {
inline constexpr int cellWidth = 760;
inline constexpr int cellHeight = 520;
inline constexpr int gap = 16;
inline constexpr int margin = 20;

std::optional<QByteArray> combineChatAttachmentImages(const QList<QByteArray>& images);
} // namespace ChatContactSheet
