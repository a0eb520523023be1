/*
 * Matches a typed query against model names and ids, forgiving case, accents, separators and word
 * order. Both sides go through the same folding and stripping, so their forms can be compared by
 * plain substring search. The model side is prepared ahead of time and the query once per text;
 * matching then tries the strictest comparison first and the word-by-word one last.
 */
#include "ai/providers/models/ModelSearch.h"

namespace {
bool isSeparator(QChar c) {
    return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('/') ||
           c == QLatin1Char(':') || c == QLatin1Char('.');
}

QString withoutDots(QString text) {
    text.remove(QLatin1Char('.'));
    return text;
}

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

namespace ModelSearch {
QString fold(const QString& text) {
    // Pure ASCII text has no accents to strip, so lower-casing is enough and the normalising
    // passes are skipped.
    if (isAscii(text))
        return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    // Compose again what has no accent to lose (Hangul, for one), so it matches typed text.
    return out.toLower().normalized(QString::NormalizationForm_C);
}

QString normalizedSearchText(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Drops symbols and brackets as well as separators: "gpt-4.5 (beta)" becomes "gpt4.5beta". The
    // dot stays so that version numbers keep their shape; the compact forms remove it afterwards.
    for (QChar c : text)
        if (c.isLetterOrNumber() || c == QLatin1Char('.'))
            out.append(c);
    return out;
}

QStringList searchTokens(const QString& text) {
    QStringList tokens;
    QString current;
    for (QChar c : text) {
        // Cuts only between a letter and a number. Other characters stay inside the token, so the
        // query constructor splits at separators before calling this.
        if (!current.isEmpty()) {
            const QChar last = current.back();
            if ((last.isLetter() && c.isNumber()) || (last.isNumber() && c.isLetter()))
                tokens.append(std::exchange(current, {}));
        }
        current.append(c);
    }
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

bool matchesSearchQuery(const AIModelInfo& model, const QString& query) {
    return ModelSearchQuery(query).matches(ModelSearchText::of(model));
}
} // namespace ModelSearch

ModelSearchText ModelSearchText::of(const AIModelInfo& model) {
    ModelSearchText t;
    t.name = ModelSearch::fold(model.name);
    t.id = ModelSearch::fold(model.id);
    t.normalizedName = ModelSearch::normalizedSearchText(t.name);
    t.normalizedID = ModelSearch::normalizedSearchText(t.id);
    t.compactName = withoutDots(t.normalizedName);
    t.compactID = withoutDots(t.normalizedID);
    // The blank keeps a token from matching across the end of the name and the start of the id,
    // since query tokens contain no spaces.
    t.haystack = t.name + QLatin1Char(' ') + t.id;
    return t;
}

// "Sonnet 3.7" gives folded "sonnet 3.7", normalized "sonnet3.7", compact "sonnet37" and the
// tokens sonnet, 3 and 7. A blank query leaves the other forms empty, which is fine because
// matches() tests the folded text first.
ModelSearchQuery::ModelSearchQuery(const QString& text) : folded_(ModelSearch::fold(text.trimmed())) {
    if (folded_.isEmpty())
        return;
    normalized_ = ModelSearch::normalizedSearchText(folded_);
    compact_ = withoutDots(normalized_);
    QString piece;
    const auto flush = [this, &piece] {
        for (const QString& token : ModelSearch::searchTokens(piece))
            if (!token.isEmpty())
                tokens_.append(token);
        piece.clear();
    };
    for (QChar c : folded_) {
        if (isSeparator(c))
            flush();
        else
            piece.append(c);
    }
    // The last word has no separator after it, so it is added here. Flushing an empty piece adds
    // nothing, which also covers separators in a row.
    flush();
}

bool ModelSearchQuery::matches(const ModelSearchText& m) const {
    if (folded_.isEmpty())
        return true;
    if (m.name.contains(folded_) || m.id.contains(folded_))
        return true;
    // A query such as "-" normalizes to nothing, and an empty string is contained in every text,
    // so it must not be compared.
    if (!normalized_.isEmpty()) {
        if (m.normalizedName.contains(normalized_) || m.normalizedID.contains(normalized_))
            return true;
        // One or two letters would match almost anything once separators are gone.
        if (compact_.size() >= 3 && (m.compactName.contains(compact_) || m.compactID.contains(compact_)))
            return true;
    }
    // The query "4." leaves the single token 4. Stopping here keeps it from matching every model
    // with a 4 somewhere in its name or id.
    if (tokens_.size() < 2)
        return false;
    // Order does not matter and each token may sit inside a longer word: "3.7 sonnet" finds
    // "claude-sonnet-3-7".
    for (const QString& token : tokens_)
        if (!m.haystack.contains(token))
            return false;
    return true;
}
