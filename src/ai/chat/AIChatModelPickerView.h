#pragma once

#include "core/AIReasoningEffort.h"

#include <QPushButton>
#include <functional>
#include <optional>

class QLabel;

// The model chip: "Provider · Model · Effort effort" with a chevron; a click asks the owner to open
// the model options. The chat composer hides the provider, and the ask panel shows the model alone
// (compact). A model missing from the provider's list shows a readable form of its id; an unknown
// provider its id with each word capitalised; no model reads "Choose Model". text() holds the parts
// shown, joined by " · ", for tests and assistive tools.
class AIChatModelPickerView final : public QPushButton {
    Q_OBJECT
public:
    explicit AIChatModelPickerView(QWidget* parent = nullptr);
    void update(const QString& providerID, const QString& model, std::optional<AIReasoningEffort> effort);
    // Applies isCompact and showsProvider (owners call it after changing them).
    void updateLabelVisibility();
    bool showsProvider = true;
    // Only the model and the chevron (the ask panel of intelligent capture).
    bool isCompact = false;
    std::function<void()> onClick;

    static QString providerTitle(const QString& providerID);
    static QString modelTitle(const QString& providerID, const QString& model);
    // "<Effort> effort" for the effort a request would use, or "Effort unavailable" when the model
    // offers none.
    static QString effortTitle(const QString& providerID, const QString& model,
                               std::optional<AIReasoningEffort> effort);
    bool hasEffortOptions() const { return hasEffortOptions_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* providerLabel_;
    QLabel* leadingSeparator_;
    QLabel* modelLabel_;
    QLabel* trailingSeparator_;
    QLabel* effortLabel_;
    QLabel* chevron_;
    QString modelText_;
    bool hasEffortOptions_ = true;
    bool hovered_ = false;
};
