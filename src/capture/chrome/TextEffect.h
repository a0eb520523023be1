#pragma once

#include <QList>

// How a text annotation stands out from the picture: not at all, on a coloured background, or with
// a coloured outline. Background and outline never exist together.
enum class TextEffect { plain, background, outline };

inline const QList<TextEffect>& allTextEffects() {
    static const QList<TextEffect> effects{TextEffect::plain, TextEffect::background, TextEffect::outline};
    return effects;
}
