#pragma once

#include <QWidget>
#include <optional>

class SystemLabel;

// A plain settings row: title (and optional detail line) at the leading edge, a control at the
// trailing edge; 48 points high with a detail line, 36 without.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    // A ready-made detail label wins over the detail string; an empty detail string gives no detail.
    SettingsRow(const QString& title, const std::optional<QString>& detail, SystemLabel* detailLabel,
                QWidget* trailingControl, QWidget* parent = nullptr);

    SystemLabel* titleLabel() const { return titleLabel_; }
    SystemLabel* detailLabel() const { return detailLabel_; }
    QWidget* trailingControl() const { return trailingControl_; }

private:
    SystemLabel* titleLabel_;
    SystemLabel* detailLabel_ = nullptr;
    QWidget* trailingControl_;
};
