#pragma once

#include "ai/providers/AIModelInfo.h"

#include <QString>
#include <QStringList>

// The forms of one model's name and id that a search compares against, computed once per model list
// (not per keystroke). Folding ignores letter case and accents: "Pixtral", "PIXTRAL" and "Pıxtràl"
// read alike.
struct ModelSearchText {
    QString name;           // folded
    QString id;             // folded
    QString normalizedName; // letters, digits and "." only
    QString normalizedID;
    QString compactName; // letters and digits only
    QString compactID;
    QString haystack; // name, a blank, id

    static ModelSearchText of(const AIModelInfo& model);
};

// A typed query, prepared once per keystroke. A model matches when its folded name or id contains
// the query; or the query with separators removed occurs in the name or id with theirs removed
// ("gpt4.5", and "gpt45" from three characters on); or the query splits into two or more words and
// letter/digit runs ("sonnet 3.7" → sonnet, 3, 7) that all occur in the name and id.
class ModelSearchQuery {
public:
    explicit ModelSearchQuery(const QString& text);
    bool isEmpty() const { return folded_.isEmpty(); }
    bool matches(const ModelSearchText& model) const;
    // The trimmed, folded query.
    const QString& folded() const { return folded_; }

private:
    QString folded_;
    QString normalized_;
    QString compact_;
    QStringList tokens_;
};

namespace ModelSearch {
// Lower case without accents (compatibility decomposition, combining marks dropped).
QString fold(const QString& text);
// Keeps letters, digits and ".".
QString normalizedSearchText(const QString& text);
// Cuts a text wherever a letter meets a digit or a digit a letter: "gpt4o" → gpt, 4, o.
QStringList searchTokens(const QString& text);
// Prepares the model and the query on every call; lists use ModelSearchText and ModelSearchQuery.
bool matchesSearchQuery(const AIModelInfo& model, const QString& query);
} // namespace ModelSearch
