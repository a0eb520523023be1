#pragma once

#include "history/AIChatSession.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QToolButton;

// The sidebar's rows: date headings ("Today", "This Week", "Last Week", "Earlier") and the chats under
// them, or one line saying there is nothing to list.
class AIChatSidebarModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { header, chat, empty };
    enum Role { KindRole = Qt::UserRole + 1, SessionIDRole, PreviewRole, SelectedRole };
    struct Item {
        Kind kind;
        QString text;     // heading, chat title or empty-state text
        int session = -1; // index into sessions() for a chat
    };

    using QAbstractListModel::QAbstractListModel;
    // The chats to list, newest update first.
    void setSessions(const QList<AIChatSession>& sessions);
    // Rebuilds the rows from the chats for the query, with the clock's time.
    void rebuild(const std::optional<QString>& selectedID, const QString& query, const QDateTime& now);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    const QList<Item>& items() const { return items_; }
    const QList<AIChatSession>& sessions() const { return sessions_; }

private:
    QList<AIChatSession> sessions_;
    QList<qint64> updatedMSecs_; // each chat's updatedAt since the epoch
    QList<Item> items_;
    std::optional<QString> selectedID_;
};

// The left pane of the chat window: search, clear-history button and the grouped list of chats.
class AIChatSidebarView final : public QWidget {
    Q_OBJECT
public:
    explicit AIChatSidebarView(QWidget* parent = nullptr);

    void setSessions(const QList<AIChatSession>& sessions, const std::optional<QString>& selectedID);
    void reloadRows();

    std::function<void(const QString& id)> onSelectSession;
    std::function<void(const QString& id)> onDeleteSession;
    std::function<void()> onClearHistory;

    QLineEdit* searchField() const { return search_; }
    QToolButton* clearHistoryButton() const { return clear_; }
    QListView* list() const { return list_; }
    AIChatSidebarModel* model() const { return model_; }

private:
    QLineEdit* search_;
    QToolButton* clear_;
    QListView* list_;
    AIChatSidebarModel* model_;
    std::optional<QString> selectedID_;
};
