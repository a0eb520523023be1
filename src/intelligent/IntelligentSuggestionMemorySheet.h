#pragma once

#include "intelligent/IntelligentSuggestionMemory.h"

#include <QDateTime>
#include <QDialog>
#include <functional>
#include <optional>

class HistoryStore;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The "Suggestion Memory" sheet: every remembered prompt with how often, where and in which language
// it was used; a prompt can be renamed (merging with another of the same wording), deleted, or the
// whole memory cleared after a question. Database errors are shown, never swallowed.
class IntelligentSuggestionMemorySheet : public QDialog {
    Q_OBJECT
public:
    // The display name of an application from its window class; none when no desktop entry names it.
    using AppNameResolver = std::function<std::optional<QString>(const QString& appID)>;

    IntelligentSuggestionMemorySheet(const HistoryStore* store, QWidget* parent = nullptr);

    // "Used 3 times · Text Editor · German · 2 days ago".
    static QString detailText(const SuggestionMemoryHabit& habit, const QDateTime& now,
                              const AppNameResolver& resolveApp);
    static QString relativeTime(const QDateTime& date, const QDateTime& now);
    // Looks the class up in the installed desktop entries (desktop id or StartupWMClass).
    static std::optional<QString> desktopAppName(const QString& appID);

    void setAppNameResolverForTesting(AppNameResolver resolver);
    void setNowForTesting(std::function<QDateTime()> now);
    void reload();
    // Commits any prompt being edited, then closes.
    void done(int result) override;

    QListWidget* list() const { return list_; }
    QPushButton* clearButton() const { return clearButton_; }
    QPushButton* doneButton() const { return doneButton_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QList<QLineEdit*> promptFields() const;
    const QList<SuggestionMemoryHabit>& habits() const { return habits_; }
    // Asks first unless told it may clear (tests).
    void clearAll(bool confirmed = false);
    void deleteHabit(int row);

private:
    void commitEdit(int row, QLineEdit* field);
    void showError(const QString& action, const std::exception& e);

    const HistoryStore* store_;
    AppNameResolver resolveApp_;
    std::function<QDateTime()> now_;
    QList<SuggestionMemoryHabit> habits_;
    QListWidget* list_;
    QLabel* emptyLabel_;
    QLabel* errorLabel_;
    QPushButton* clearButton_;
    QPushButton* doneButton_;
};
