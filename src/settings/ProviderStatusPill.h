#pragma once

#include "ai/providers/AIProviderID.h"

#include <QWidget>

class QLabel;

// The capsule that shows a provider's status: a coloured dot and the status word ("Default",
// "Ready", "Needs setup", "Off") in the status colour, on that colour at 12 %.
class ProviderStatusPill : public QWidget {
    Q_OBJECT
public:
    explicit ProviderStatusPill(QWidget* parent = nullptr);

    ProviderSettingsStatus status() const { return status_; }
    void setStatus(ProviderSettingsStatus status);
    // Empty while the status is not known yet (the keyring has not answered): the pill hides.
    void clear();
    QString text() const;
    QColor statusColor() const;
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    ProviderSettingsStatus status_ = ProviderSettingsStatus::ready;
    QWidget* dot_ = nullptr;
    QLabel* label_ = nullptr;
};
