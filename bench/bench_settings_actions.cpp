// One keystroke in the AI Actions prompt editor: a 4,000-character prompt with 20 chips, in a store of
// 50 actions saved to a defaults file on disk.
//
// BM_PromptKeystroke: the whole keystroke as the pane runs it (typed-variable conversion, the stored
// plain text, ActionStore update and save to disk). BM_DefaultsWriteSameBytes: the baseline, the
// UserDefaults write of the same action-list bytes alone. BM_PromptKeystrokePaneShare: the pane's own
// work without the store write (conversion pass and plain text). The pane's share is the first minus
// the baseline, and is measured directly by the third; the goal is under 2 ms. BM_EncodeActions shows
// how much of the difference is the store's JSON encoding of the list.
#include "OffscreenBenchmarks.h"
#include "ai/actions/ActionStore.h"
#include "ai/providers/models/ModelService.h"
#include "platform/UserDefaults.h"
#include "settings/AIActionsSettingsView.h"
#include "settings/PromptTextEdit.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTextCursor>
#include <benchmark/benchmark.h>

namespace {
QString longPrompt() {
    QString prompt;
    for (int i = 0; i < 20; ++i)
        prompt += QStringLiteral("Paragraph %1 asks the model to read the screenshot text carefully. ").arg(i) +
                  QString(110, QLatin1Char('x')) + QStringLiteral(" {ocr}\n");
    prompt.resize(std::max<qsizetype>(prompt.size(), 4000), QLatin1Char('y'));
    return prompt;
}

struct Setup {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<ActionStore> store;
    std::unique_ptr<ModelService> models;
    std::unique_ptr<AIActionsSettingsView> pane;

    Setup() {
        UserDefaults::setStandardForTesting(&defaults);
        store = std::make_unique<ActionStore>(&defaults);
        models = std::make_unique<ModelService>(&defaults);
        for (int i = 0; i < 45; ++i) {
            AIAction a{QStringLiteral("id-%1").arg(i),
                       QStringLiteral("Action %1").arg(i),
                       QStringLiteral("sparkles"),
                       longPrompt(),
                       std::nullopt,
                       std::nullopt,
                       std::nullopt,
                       false,
                       true};
            store->add(a);
        }
        AIAction first = store->actions()[0];
        first.prompt = longPrompt();
        first.useVisionOCR = true;
        store->update(first);
        pane = std::make_unique<AIActionsSettingsView>(*store, *models);
    }
    ~Setup() {
        pane.reset();
        UserDefaults::setStandardForTesting(nullptr);
    }
};

// Alternately types and deletes one letter in the middle of the prompt.
void keystroke(QTextEdit* edit, bool type) {
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(2000);
    if (type) {
        cursor.insertText(QStringLiteral("a"));
    } else {
        cursor.setPosition(2001, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void BM_PromptKeystroke(benchmark::State& state) {
    Setup s;
    bool type = true;
    for (auto _ : state) {
        keystroke(s.pane->promptTextView(), type);
        type = !type;
    }
    benchmark::DoNotOptimize(s.store->actions()[0].prompt.size());
}
BENCHMARK(BM_PromptKeystroke)->Unit(benchmark::kMillisecond);

void BM_DefaultsWriteSameBytes(benchmark::State& state) {
    Setup s;
    const QByteArray a = ActionEngine::encode(s.store->actions());
    QByteArray b = a;
    b[b.indexOf("Paragraph")] = 'p';
    bool flip = true;
    for (auto _ : state) {
        s.defaults.setValue(QString::fromLatin1(ActionStore::defaultStorageKey), flip ? b : a);
        flip = !flip;
    }
}
BENCHMARK(BM_DefaultsWriteSameBytes)->Unit(benchmark::kMillisecond);

// The store's own part: encoding the 50 actions as JSON bytes.
void BM_EncodeActions(benchmark::State& state) {
    Setup s;
    for (auto _ : state)
        benchmark::DoNotOptimize(ActionEngine::encode(s.store->actions()));
}
BENCHMARK(BM_EncodeActions)->Unit(benchmark::kMillisecond);

void BM_PromptKeystrokePaneShare(benchmark::State& state) {
    Setup s;
    PromptTextEdit edit;
    edit.setPrompt(longPrompt());
    bool type = true;
    for (auto _ : state) {
        keystroke(&edit, type);
        edit.convertTypedVariables();
        benchmark::DoNotOptimize(edit.plainPrompt());
        type = !type;
    }
}
BENCHMARK(BM_PromptKeystrokePaneShare)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return runBenchmarksOffscreenUnlessTold(argc, argv);
}
