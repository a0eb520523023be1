/*
 * Shows the remembered prompts as editable rows and writes changes straight to the store. reload
 * reads the habits, rebuilds the list and ties each row's field and buttons to its index in
 * habits_, so rows and habits_ must be replaced together. commitEdit and deleteHabit look the
 * habit up by that index, write, and queue another reload, because they are called from widgets
 * inside the rows; clearAll rebuilds at once. Closing goes through done, which first commits what
 * is still in the fields.
 */
#include "intelligent/IntelligentSuggestionMemorySheet.h"

#include "core/Analytics.h"
#include "history/HistoryStore.h"
#include "ui/AccessoryIconButton.h"
#include "ui/ScreenFit.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
// The prompt of one row. Escape while editing puts the stored prompt back and ends the edit without
// writing it; Return ends the edit and keeps it. Neither reaches the sheet, which would close on them:
// only once editing is over do Escape and Return close the sheet.
class PromptField final : public QLineEdit {
public:
    PromptField(const QString& stored, QWidget* parent) : QLineEdit(stored, parent), stored_(stored) { showStart(); }
    std::function<void()> onCommit;
    const QString& stored() const { return stored_; }
    void setStored(const QString& stored) { stored_ = stored; }
    // A prompt longer than its field shows its first words while nobody edits it.
    void showStart() { setCursorPosition(0); }

protected:
    // The base class runs first: it can emit editingFinished, and with it commitEdit, before the
    // cursor returns to the start. commitEdit queues its reload, so the field still exists when
    // the base call returns.
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        showStart();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            // The text goes back before the focus leaves, because losing the focus can end the
            // edit through editingFinished; commitEdit then finds the stored wording and writes
            // nothing.
            setText(stored_);
            clearFocus();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // This branch bypasses QLineEdit's own handling of Return, so the commit is called
            // directly. The focus loss that follows may commit once more and then finds no change.
            if (onCommit)
                onCommit();
            clearFocus();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    // The wording last read from the store or written to it; commitEdit compares the text with it
    // to tell whether there is anything to write.
    QString stored_;
};

// Appends a plain s, so the unit must form its plural that way: 1 gives "1 day ago", 5 gives "5
// days ago".
QString plural(qint64 n, const char* unit) {
    return n == 1 ? QStringLiteral("1 %1 ago").arg(QLatin1String(unit))
                  : QStringLiteral("%1 %2s ago").arg(n).arg(QLatin1String(unit));
}
} // namespace

// A null store is accepted: the list stays empty and the clear button disabled. The sheet does not
// own the store, which must outlive it.
IntelligentSuggestionMemorySheet::IntelligentSuggestionMemorySheet(const HistoryStore* store, QWidget* parent)
    : QDialog(parent), store_(store), resolveApp_(&IntelligentSuggestionMemorySheet::desktopAppName),
      now_([] { return QDateTime::currentDateTimeUtc(); }) {
    setModal(true);
    setWindowTitle(QStringLiteral("Suggestion Memory"));
    setFixedSize(520, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Suggestion Memory"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(6);
    auto* explanation = new QLabel(
        QStringLiteral("Glintframe remembers the prompts you send from Intelligent Capture, plus the app and "
                       "language of the screenshot, so it can suggest them again. This stays on this computer. "
                       "Screenshots and answers aren't kept for this."),
        this);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(explanation);
    column->addSpacing(14);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setAccessibleName(QStringLiteral("Remembered prompts"));
    // The stretch gives the list the height that the other parts leave over.
    column->addWidget(list_, 1);
    // A child of the list and in no layout, so reload sets its geometry and visibility.
    emptyLabel_ = new QLabel(QStringLiteral("No remembered prompts yet."), list_);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setForegroundRole(QPalette::PlaceholderText);
    errorLabel_ = new QLabel(this);
    errorLabel_->setWordWrap(true);
    // The message includes exception text, which plain format keeps from being read as markup.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setStyleSheet(QStringLiteral("color: #d9473f;"));
    errorLabel_->hide();
    column->addWidget(errorLabel_);
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    clearButton_ = new QPushButton(QStringLiteral("Clear All…"), this);
    doneButton_ = new QPushButton(QStringLiteral("Done"), this);
    doneButton_->setDefault(true);
    buttons->addWidget(clearButton_);
    buttons->addStretch(1);
    buttons->addWidget(doneButton_);
    column->addLayout(buttons);
    connect(clearButton_, &QPushButton::clicked, this, [this] { clearAll(false); });
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
    // On a screen lower than the sheet the list of prompts gives up the height.
    ScreenFit::install(this, ScreenFit::Content::fitsItself);
    // Comes last because it fills the list and uses the labels and the clear button made above.
    reload();
}

void IntelligentSuggestionMemorySheet::setAppNameResolverForTesting(AppNameResolver resolver) {
    resolveApp_ = std::move(resolver);
    // The constructor already built the rows with the default resolver, so they are built again.
    reload();
}

void IntelligentSuggestionMemorySheet::setNowForTesting(std::function<QDateTime()> now) {
    now_ = std::move(now);
    reload();
}

// Whole units are rounded down: 3599 seconds give "59 minutes ago", 45 days give "1 month ago" and
// 364 days "12 months ago". A month is 30 days and a year 365. A date after now counts as zero
// seconds and gives "just now".
QString IntelligentSuggestionMemorySheet::relativeTime(const QDateTime& date, const QDateTime& now) {
    const qint64 seconds = std::max<qint64>(0, date.secsTo(now));
    if (seconds < 60)
        return QStringLiteral("just now");
    if (seconds < 3600)
        return plural(seconds / 60, "minute");
    if (seconds < 86400)
        return plural(seconds / 3600, "hour");
    if (seconds < 30 * 86400)
        return plural(seconds / 86400, "day");
    if (seconds < 365 * 86400)
        return plural(seconds / (30 * 86400), "month");
    return plural(seconds / (365 * 86400), "year");
}

QString IntelligentSuggestionMemorySheet::detailText(const SuggestionMemoryHabit& habit, const QDateTime& now,
                                                     const AppNameResolver& resolveApp) {
    QStringList parts;
    parts.append(habit.uses == 1 ? QStringLiteral("Used once") : QStringLiteral("Used %1 times").arg(habit.uses));
    QStringList apps;
    // The first three ids are taken before they are resolved, so an id without a name uses up its
    // place and a fourth application does not move up.
    for (const QString& id : habit.appBundleIDs.mid(0, 3))
        if (const std::optional<QString> name = resolveApp ? resolveApp(id) : std::nullopt; name && !name->isEmpty())
            apps.append(*name);
    if (!apps.isEmpty())
        parts.append(apps.join(QStringLiteral(", ")));
    QStringList languages;
    for (const QString& code : habit.languages.mid(0, 2)) {
        const QLocale locale(code);
        // QLocale falls back to the C locale for a code it does not know; such a code is left out
        // of the text.
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
            continue;
        languages.append(QLocale::languageToString(locale.language()));
    }
    if (!languages.isEmpty())
        parts.append(languages.join(QStringLiteral(", ")));
    parts.append(relativeTime(habit.lastUsedAt, now));
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> IntelligentSuggestionMemorySheet::desktopAppName(const QString& appID) {
    // An entry without StartupWMClass reads as an empty string, which an empty id would match.
    if (appID.isEmpty())
        return std::nullopt;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QDir folder(dir);
        for (const QString& file : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
            QSettings entry(folder.filePath(file), QSettings::IniFormat);
            entry.beginGroup(QStringLiteral("Desktop Entry"));
            // Cuts the eight characters of ".desktop", so editor.desktop is compared as editor.
            const QString desktopID = file.chopped(8);
            const bool matches =
                desktopID.compare(appID, Qt::CaseInsensitive) == 0 ||
                entry.value(QStringLiteral("StartupWMClass")).toString().compare(appID, Qt::CaseInsensitive) == 0;
            if (matches) {
                const QString name = entry.value(QStringLiteral("Name")).toString();
                // A match without a name does not end the search. The folders are tried in the
                // order Qt lists them, so the first named match wins.
                if (!name.isEmpty())
                    return name;
            }
        }
    }
    return std::nullopt;
}

// reload makes one item for each habit in order, so a position in the result is also the row
// index, which done relies on. A row without a field would give a null entry, keeping the
// positions aligned.
QList<QLineEdit*> IntelligentSuggestionMemorySheet::promptFields() const {
    QList<QLineEdit*> out;
    for (int i = 0; i < list_->count(); ++i)
        if (QWidget* row = list_->itemWidget(list_->item(i)))
            out.append(row->findChild<QLineEdit*>());
    return out;
}

void IntelligentSuggestionMemorySheet::reload() {
    // Emptied before reading, so a failed read shows no rows instead of stale ones.
    habits_.clear();
    if (store_) {
        try {
            habits_ = IntelligentSuggestionMemory::loadHabits(*store_);
        } catch (const std::exception& e) {
            showError(QStringLiteral("Couldn't read the suggestion memory"), e);
        }
    }
    // This drops the old rows with their widgets, so reload must not run directly from a signal of
    // a widget inside a row.
    list_->clear();
    // Taken once, so the rows of one rebuild measure their ages from the same moment.
    const QDateTime now = now_();
    for (int i = 0; i < habits_.size(); ++i) {
        const SuggestionMemoryHabit& habit = habits_[i];
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget(list_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* prompt = new PromptField(habit.prompt, row);
        prompt->setFrame(false);
        prompt->setToolTip(QStringLiteral("Double-click to edit"));
        prompt->setAccessibleName(QStringLiteral("Prompt"));
        auto* detail = new QLabel(detailText(habit, now, resolveApp_), row);
        detail->setTextFormat(Qt::PlainText);
        detail->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(prompt);
        texts->addWidget(detail);
        rowLayout->addLayout(texts, 1);
        auto* edit = new AccessoryIconButton(QStringLiteral("pencil"), QStringLiteral("Edit prompt"),
                                             QStringLiteral("Edit"), 12, SymbolWeight::medium, 22, row);
        edit->configure(QStringLiteral("Edit prompt"), QStringLiteral("Edit"), 22);
        auto* trash = new AccessoryIconButton(QStringLiteral("trash"), QStringLiteral("Remove prompt"),
                                              QStringLiteral("Remove"), 12, SymbolWeight::medium, 22, row);
        trash->configure(QStringLiteral("Remove prompt"), QStringLiteral("Remove"), 22);
        rowLayout->setSpacing(4);
        rowLayout->addWidget(edit);
        rowLayout->addWidget(trash);
        // The captured index stays right until the next reload, which replaces habits_ and the
        // rows together.
        prompt->onCommit = [this, i, prompt] { commitEdit(i, prompt); };
        // Leaving the field (Tab, a click elsewhere) ends the edit and keeps it, as Return does.
        connect(prompt, &QLineEdit::editingFinished, this, [this, i, prompt] { commitEdit(i, prompt); });
        // The field is the context object, so the connection ends with it.
        connect(edit, &QAbstractButton::clicked, prompt, [prompt] {
            prompt->setFocus(Qt::OtherFocusReason);
            prompt->selectAll();
        });
        connect(trash, &QAbstractButton::clicked, this, [this, i] { deleteHabit(i); });
        // A list item does not take its height from the widget set on it, so the height is given
        // here.
        item->setSizeHint(QSize(0, 52));
        list_->setItemWidget(item, row);
    }
    emptyLabel_->setVisible(habits_.isEmpty());
    emptyLabel_->setGeometry(list_->rect());
    clearButton_->setEnabled(store_ && !habits_.isEmpty());
}

void IntelligentSuggestionMemorySheet::commitEdit(int row, QLineEdit* field) {
    // Holds because reload creates the row fields as PromptField; another kind of QLineEdit must
    // not be passed in.
    auto* prompt = static_cast<PromptField*>(field);
    const QString trimmed = prompt->text().trimmed();
    // An empty edit, or none, is not written: the field shows the stored prompt again.
    if (trimmed.isEmpty() || trimmed == prompt->stored()) {
        if (prompt->text() != prompt->stored())
            prompt->setText(prompt->stored());
        if (!prompt->hasFocus())
            prompt->showStart();
        return;
    }
    if (!store_ || row < 0 || row >= habits_.size())
        return;
    try {
        // The habit still carries its old key, by which the store finds it. On failure the field
        // keeps the typed text and its old stored wording, so the next commit tries again.
        IntelligentSuggestionMemory::renameHabit(habits_[row], trimmed, *store_);
    } catch (const std::exception& e) {
        showError(QStringLiteral("Couldn't rename the prompt"), e);
        return;
    }
    // The row now stands for the new wording: the same edit ending a second time (Return, then the
    // focus leaving, then Done) writes nothing more.
    habits_[row].prompt = trimmed;
    prompt->setStored(trimmed);
    Analytics::track(QStringLiteral("intelligent suggestion memory edited"));
    // Deferred: the field that finished editing is part of the rows being rebuilt.
    QMetaObject::invokeMethod(this, &IntelligentSuggestionMemorySheet::reload, Qt::QueuedConnection);
}

void IntelligentSuggestionMemorySheet::deleteHabit(int row) {
    if (!store_ || row < 0 || row >= habits_.size())
        return;
    try {
        // Goes by the normalized key and not the visible wording, since one row can stand for
        // several wordings.
        store_->deleteSuggestionHabit(habits_[row].normalizedPrompt);
    } catch (const std::exception& e) {
        showError(QStringLiteral("Couldn't delete the prompt"), e);
        return;
    }
    Analytics::track(QStringLiteral("intelligent suggestion memory deleted"));
    // Queued because the click comes from a button in the rows that reload removes.
    QMetaObject::invokeMethod(this, &IntelligentSuggestionMemorySheet::reload, Qt::QueuedConnection);
}

void IntelligentSuggestionMemorySheet::clearAll(bool confirmed) {
    if (!store_)
        return;
    if (!confirmed) {
        QMessageBox question(QMessageBox::Warning, QStringLiteral("Clear Suggestion Memory?"),
                             QStringLiteral("All remembered prompts will be removed from this computer. Intelligent "
                                            "Capture will start learning again from your next prompt."),
                             QMessageBox::NoButton, this);
        QPushButton* clear = question.addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
        // Return never clears: Cancel is the default.
        question.setDefaultButton(question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        question.exec();
        // Escape or closing the question also ends here without clearing, since the destructive
        // button alone lets the code go on.
        if (question.clickedButton() != clear)
            return;
    }
    try {
        store_->clearSuggestionMemory();
    } catch (const std::exception& e) {
        showError(QStringLiteral("Couldn't clear the suggestion memory"), e);
        return;
    }
    Analytics::track(QStringLiteral("intelligent suggestion memory cleared"));
    // Can rebuild at once, as the clear button lies outside the list.
    reload();
}

void IntelligentSuggestionMemorySheet::showError(const QString& action, const std::exception& e) {
    errorLabel_->setText(action + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    errorLabel_->show();
}

void IntelligentSuggestionMemorySheet::done(int result) {
    // QDialog sends accept and reject through done, so the Done button and closing the window both
    // commit an open edit. Unchanged fields return early in commitEdit, and its reload is queued,
    // so the pointers collected here stay valid through the loop.
    const QList<QLineEdit*> fields = promptFields();
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i])
            commitEdit(i, fields[i]);
    QDialog::done(result);
}
