/*
 * Turns the prompts a user sends into a scored memory. makeEvent builds an event from a question
 * and record hands it to the store; later rankHabits and loadHabits take stored events and group
 * them by normalizedPrompt, so wordings that differ in case, spacing or end punctuation count as
 * one habit. rankHabits weighs each use by language, application and age to pick prompts to show
 * and prompts to hint, while loadHabits keeps plain totals for the sheet. renameHabit moves a
 * habit to a new wording and key. The functions share no state apart from the enabled setting and
 * the store.
 */
#include "intelligent/IntelligentSuggestionMemory.h"

#include "history/HistoryStore.h"
#include "platform/TraceLog.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace IntelligentSuggestionMemory {
namespace {
constexpr double ownLanguageWeight = 1.5;
constexpr double foreignLanguageWeight = 3.0;
constexpr double appWeight = 1.0;
// Remembered takes two matching uses and a score of 4.0. Two fresh uses in the same foreign
// language give 2 x 3.0 = 6.0 and pass; two in the same application alone give 2 x (1.0 + 1.0) =
// 4.0, which passes at age zero and falls short once they decay.
constexpr int rememberedUses = 2;
constexpr double rememberedScore = 4.0;
constexpr int rememberedCount = 2;
// Two fresh uses that match nothing score 2.0 and make a hint; a single one scores 1.0 and does
// not.
constexpr double hintScore = 1.5;
constexpr int hintCount = 3;

QString baseLanguage(const QString& code) {
    const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    return (cut < 0 ? code : code.left(cut)).toLower();
}

struct Habit {
    QString prompt;
    QDateTime latest;
    double score = 0;
    int matchingUses = 0;
    QList<std::pair<QString, int>> contentTypes; // in the order first met
};
} // namespace

bool isEnabled() {
    const UserDefaults& store = UserDefaults::standard();
    // A setting that was never stored counts as on.
    return !store.contains(enabledKey) || store.boolValue(enabledKey);
}

QString normalize(const QString& prompt) {
    const QStringList words = prompt.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString joined = words.join(QLatin1Char(' '));
    // The space belongs to this set because joining can leave one between marks: "Why  this ? !"
    // becomes "why this ? !" and then "why this".
    static const QString trimmed = QStringLiteral(" \t.!?\u3002\uFF01\uFF1F\u2026");
    qsizetype start = 0;
    qsizetype end = joined.size();
    while (start < end && trimmed.contains(joined[start]))
        ++start;
    while (end > start && trimmed.contains(joined[end - 1]))
        --end;
    return joined.mid(start, end - start);
}

std::optional<QString> preferredLanguageCode() {
    const QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty())
        return std::nullopt;
    const QString base = baseLanguage(languages.first());
    // The C locale names no language, so it counts as no preference.
    if (base.isEmpty() || base == QLatin1String("c"))
        return std::nullopt;
    return base;
}

Ranking rankHabits(const QList<SuggestionMemoryEvent>& events, const std::optional<QString>& detectedLanguage,
                   const std::optional<QString>& appBundleID, const std::optional<QString>& preferredLanguage,
                   const QDateTime& now) {
    double languageWeight = ownLanguageWeight;
    bool foreign = false;
    // Without a detected language no event can match on language. A detected language with no
    // preferred one to compare counts as foreign.
    if (detectedLanguage) {
        const bool own = preferredLanguage && baseLanguage(*detectedLanguage) == baseLanguage(*preferredLanguage);
        languageWeight = own ? ownLanguageWeight : foreignLanguageWeight;
        foreign = !own;
    }
    QList<Habit> habits;
    QHash<QString, qsizetype> indexByKey;
    for (const SuggestionMemoryEvent& event : events) {
        auto found = indexByKey.constFind(event.normalizedPrompt);
        if (found == indexByKey.cend()) {
            found = indexByKey.insert(event.normalizedPrompt, habits.size());
            habits.append(Habit{event.prompt, event.createdAt, 0, 0, {}});
        }
        Habit& habit = habits[*found];
        // Strictly newer, so among equal times the first event met keeps its wording.
        if (event.createdAt > habit.latest) {
            habit.prompt = event.prompt;
            habit.latest = event.createdAt;
        }
        const bool languageMatch = detectedLanguage && event.language && *event.language == *detectedLanguage;
        const bool appMatch = appBundleID && event.appBundleID && *event.appBundleID == *appBundleID;
        // An event dated after now gets age 0, so its factor stops at 1. A use 30 days old counts
        // 0.5, one 60 days old 0.25.
        const double age = std::max<double>(0, event.createdAt.msecsTo(now) / 1000.0);
        const double decay = std::pow(2.0, -age / decayPeriodSeconds);
        habit.score += ((languageMatch ? languageWeight : 1.0) + (appMatch ? appWeight : 0.0)) * decay;
        // A match in the user's own language raises the score but is no matching use, so such a
        // habit cannot become remembered without application matches.
        if (appMatch || (languageMatch && foreign))
            ++habit.matchingUses;
        if (event.contentType) {
            auto it = std::find_if(habit.contentTypes.begin(), habit.contentTypes.end(),
                                   [&](const auto& entry) { return entry.first == *event.contentType; });
            if (it == habit.contentTypes.end())
                habit.contentTypes.append({*event.contentType, 1});
            else
                ++it->second;
        }
    }
    std::stable_sort(habits.begin(), habits.end(), [](const Habit& a, const Habit& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.latest > b.latest;
    });
    Ranking ranking;
    for (const Habit& habit : std::as_const(habits)) {
        // A habit that qualifies after the remembered places are full falls through to the hints,
        // so a strong third prompt can still reach the model.
        if (ranking.remembered.size() < rememberedCount && habit.matchingUses >= rememberedUses &&
            habit.score >= rememberedScore) {
            ranking.remembered.append(habit.prompt);
        } else if (ranking.hints.size() < hintCount && habit.score >= hintScore) {
            std::optional<QString> context;
            // max_element returns the first of equal counts, so a tie goes to the content type met
            // first; a habit without types gives end() and no context.
            const auto top = std::max_element(habit.contentTypes.begin(), habit.contentTypes.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
            if (top != habit.contentTypes.end() && top->first != QLatin1String("other"))
                context = QStringLiteral("usually on %1 screenshots").arg(top->first);
            ranking.hints.append({habit.prompt, context});
        }
    }
    return ranking;
}

std::optional<SuggestionMemoryEvent> makeEvent(const QString& question, const QStringList& currentSuggestions,
                                               const std::optional<QString>& language,
                                               const std::optional<QString>& appBundleID,
                                               const std::optional<QString>& contentType, const QDateTime& now) {
    // Compared before trimming, against the chip texts as they were shown. A chip is exempt from
    // the length limit below.
    const bool fromChip = currentSuggestions.contains(question);
    const QString trimmed = question.trimmed();
    if (!isEnabled() || trimmed.isEmpty())
        return std::nullopt;
    if (!fromChip && trimmed.size() > longestTypedPrompt)
        return std::nullopt;
    SuggestionMemoryEvent event;
    event.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    event.prompt = trimmed;
    event.normalizedPrompt = normalize(trimmed);
    event.source = fromChip ? QStringLiteral("chip") : QStringLiteral("typed");
    event.language = language;
    event.appBundleID = appBundleID;
    event.contentType = contentType;
    event.createdAt = now;
    return event;
}

void record(const HistoryStore* store, const SuggestionMemoryEvent& event) {
    if (!store)
        return;
    try {
        store->recordSuggestionEvent(event, maximumEvents, maximumAgeSeconds);
    } catch (const std::exception& e) {
        debugTrace(QStringLiteral("[Glintframe] suggestion memory not recorded: %1").arg(QString::fromUtf8(e.what())));
    }
}

QList<SuggestionMemoryHabit> loadHabits(const HistoryStore& store) {
    const QList<SuggestionMemoryEvent> events = store.suggestionEvents();
    QList<SuggestionMemoryHabit> habits;
    QHash<QString, qsizetype> indexByKey;
    for (const SuggestionMemoryEvent& event : events) {
        auto found = indexByKey.constFind(event.normalizedPrompt);
        if (found == indexByKey.cend()) {
            found = indexByKey.insert(event.normalizedPrompt, habits.size());
            habits.append(SuggestionMemoryHabit{event.normalizedPrompt, event.prompt, 0, event.createdAt, {}, {}});
        }
        SuggestionMemoryHabit& habit = habits[*found];
        ++habit.uses;
        if (event.createdAt > habit.lastUsedAt) {
            habit.prompt = event.prompt;
            habit.lastUsedAt = event.createdAt;
        }
        // Applications and languages are listed once, in the order the events bring them; the
        // sheet shows just the first few.
        if (event.appBundleID && !habit.appBundleIDs.contains(*event.appBundleID))
            habit.appBundleIDs.append(*event.appBundleID);
        if (event.language && !habit.languages.contains(*event.language))
            habit.languages.append(*event.language);
    }
    std::stable_sort(habits.begin(), habits.end(), [](const SuggestionMemoryHabit& a, const SuggestionMemoryHabit& b) {
        return a.lastUsedAt > b.lastUsedAt;
    });
    return habits;
}

void renameHabit(const SuggestionMemoryHabit& habit, const QString& newText, const HistoryStore& store) {
    const QString trimmed = newText.trimmed();
    if (trimmed.isEmpty() || trimmed == habit.prompt)
        return;
    // The old key selects the habit. The new key may equal that of another habit, and loadHabits
    // then counts both as one.
    store.renameSuggestionHabit(habit.normalizedPrompt, trimmed, normalize(trimmed));
}
} // namespace IntelligentSuggestionMemory
