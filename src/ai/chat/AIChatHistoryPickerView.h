#pragma once

#include "ai/chat/AIChatHistoryAttachment.h"
#include "history/CaptureSession.h"
#include "history/HistoryStore.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class ProgressSpinner;
class QLabel;
class QListView;
class QPushButton;

// The captures the picker lists, with their thumbnails and the order in which they were selected.
class AIChatHistoryPickerModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1, ThumbnailRole, DateRole, SessionIDRole };
    using QAbstractListModel::QAbstractListModel;
    void setSessions(const QList<CaptureSession>& sessions, const QStringList& selected);
    void setThumbnail(const QString& sessionID, const QImage& thumbnail);
    void setSelected(const QString& sessionID, bool selected);
    void selectAll(bool selected);
    const QList<CaptureSession>& sessions() const { return sessions_; }
    const QStringList& selectedIDs() const { return selected_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CaptureSession> sessions_;
    QHash<QString, QImage> thumbnails_;
    QStringList selected_;
};

// A grid of earlier captures (four a row) to attach to the chat composer. The list, the thumbnails,
// the comparison with what is already attached and the PNG re-encoding all run on the pool.
class AIChatHistoryPickerView final : public QWidget {
    Q_OBJECT
public:
    AIChatHistoryPickerView(std::optional<HistoryStore> store, const QSet<QString>& initialSelectedSessionIDs,
                            const QSet<QByteArray>& attachedData, QWidget* parent = nullptr);
    ~AIChatHistoryPickerView() override;

    std::function<void(const QList<AIChatHistoryAttachment>&)> onAttach;
    std::function<void()> onCancel;

    bool isLoading() const { return loading_; }
    AIChatHistoryPickerModel* model() const { return model_; }
    QListView* grid() const { return grid_; }
    QPushButton* attachButton() const { return attach_; }
    QPushButton* toggleAllButton() const { return toggleAll_; }
    QLabel* emptyState() const { return empty_; }
    ProgressSpinner* loadingIndicator() const { return loadingIndicator_; }
    // Where a card draws its parts within its grid cell, and in which fonts.
    struct CardLayout {
        QRect card, thumbnail, title, date;
        QFont titleFont, dateFont;
    };
    static CardLayout cardLayout(const QRect& cell, const QFont& base);
    // How many cards each grid row holds.
    QList<int> rowSizes() const;
    void toggle(const QString& sessionID);
    void attachSelected();
    void attachSingle(const QString& sessionID);

    // What the pool reads: captures with their cached image still on disk, newest first, after the
    // retention setting was applied; and which of them are already attached.
    struct Listing {
        QList<CaptureSession> sessions;
        QStringList selected;
    };
    static Listing list(std::optional<HistoryStore> store, const QSet<QString>& initialSelected,
                        const QSet<QByteArray>& attachedData);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showListing(const Listing& listing);
    void fitGrid();
    void updateButtons();
    void deliver(QStringList ids);
    std::optional<HistoryStore> store_;
    AIChatHistoryPickerModel* model_;
    QListView* grid_;
    QLabel* empty_;
    ProgressSpinner* loadingIndicator_;
    QPushButton* toggleAll_;
    QPushButton* attach_;
    bool loading_ = true;
};
