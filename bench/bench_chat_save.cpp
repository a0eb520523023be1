// What a chat turn costs to store once the chat holds three 17 MB pictures: the turn written by itself
// (what the chat window does), next to the same new message saved alone in a chat of its own (the
// baseline: a turn whose chat holds nothing), and to the whole chat written again (what every turn
// used to cost). The ratio turn / alone is the figure: it stays near 1 whatever the chat holds.
#include "ScratchHome.h"
#include "history/AIChatMessage.h"
#include "history/AIChatSession.h"
#include "history/HistoryStore.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {
// A noise picture stored without compression: 2400 × 2400 RGB is 17 MB, as incompressible as a photo.
QByteArray noisePNG(quint32 seed) {
    QImage image(2400, 2400, QImage::Format_RGB888);
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y)
        rng.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.bytesPerLine() / 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

AIChatSession sessionNamed(const QString& title) {
    AIChatSession session;
    session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    session.title = title;
    session.providerID = QStringLiteral("openrouter");
    session.model = QStringLiteral("vendor/model");
    session.createdAt = session.updatedAt = QDateTime::currentDateTimeUtc();
    return session;
}

AIChatMessage message(AIChatRole role, const QString& text, const QList<QByteArray>& pictures = {}) {
    AIChatMessage m;
    m.role = role;
    m.text = text;
    m.attachments = pictures;
    if (!pictures.isEmpty())
        m.imagePNG = pictures.first();
    return m;
}

double elapsedMs(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Each iteration: a text follow-up in the chat of three pictures written as the window writes it, the
// whole chat written again, and the follow-up saved alone in a fresh chat.
void BM_ChatTurnSaveWithThreePictures(benchmark::State& state) {
    QTemporaryDir dir;
    const HistoryStore store(dir.filePath(QStringLiteral("history.sqlite")));
    const QList<QByteArray> pictures{noisePNG(1), noisePNG(2), noisePNG(3)};
    const AIChatSession chat = sessionNamed(QStringLiteral("Three pictures"));
    QList<AIChatMessage> messages{message(AIChatRole::user, QStringLiteral("Compare these"), pictures),
                                  message(AIChatRole::assistant, QStringLiteral("They differ."))};
    store.saveChat(chat, messages);
    double turnMs = 0, wholeMs = 0, aloneMs = 0;
    int turns = 0;
    for (auto _ : state) {
        messages.append(message(AIChatRole::user, QStringLiteral("And the third one?")));
        const qsizetype first = messages.size() - 1;
        turnMs += elapsedMs([&] { store.saveChatChanges(chat, messages, first); });
        wholeMs += elapsedMs([&] { store.saveChat(chat, messages); });
        const AIChatSession alone = sessionNamed(QStringLiteral("Alone"));
        AIChatMessage same = messages.last();
        same.id = QUuid::createUuid(); // ids are keys of the whole table
        aloneMs += elapsedMs([&] { store.saveChat(alone, {same}); });
        ++turns;
    }
    state.counters["turn_ms"] = turnMs / turns;
    state.counters["alone_ms"] = aloneMs / turns;
    state.counters["whole_chat_ms"] = wholeMs / turns;
    state.counters["turn_over_alone"] = turnMs / aloneMs;
    state.counters["whole_over_alone"] = wholeMs / aloneMs;
}
BENCHMARK(BM_ChatTurnSaveWithThreePictures)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv) {
    return runBenchmarksInScratchHome(argc, argv);
}
