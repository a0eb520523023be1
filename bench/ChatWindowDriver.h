#pragma once

#include "ai/chat/AIChatSidebarView.h"
#include "ai/chat/AIChatWindowController.h"
#include "history/HistoryStore.h"

#include <QCoreApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>

// The chat window on a history, as the program shows it, starting with a new chat; driven the way the
// mouse drives it.
struct ChatWindowDriver {
    AIChatWindowController window;
    explicit ChatWindowDriver(const HistoryStore& store) : window(newChat(), store) {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(1040, 720);
        window.show();
        QCoreApplication::processEvents();
    }
    static AIChatContext newChat() {
        AIChatContext c;
        c.actionName = QStringLiteral("New Chat");
        c.actionIcon = QStringLiteral("sparkles");
        c.providerID = QStringLiteral("openrouter");
        c.model = QStringLiteral("vendor/model");
        return c;
    }
    // Clicks a row of the sidebar (press and release).
    void clickRow(const QModelIndex& index) {
        QListView* list = window.sidebar()->list();
        list->scrollTo(index);
        const QPointF at = list->visualRect(index).center() - QPoint(30, 0);
        const QPointF global = list->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &release);
    }
    // Clicks the chat's row in the sidebar.
    void clickChat(const QString& id) {
        AIChatSidebarModel* model = window.sidebar()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row).data(AIChatSidebarModel::SessionIDRole).toString() == id)
                return clickRow(model->index(row));
    }
    // What the event loop does next: pending layouts and arrived work, then the window painted.
    QPixmap settleAndPaint() {
        QCoreApplication::processEvents();
        return window.grab();
    }
};
