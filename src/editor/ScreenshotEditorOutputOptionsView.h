#pragma once

#include "core/AppPreferences.h"

#include <QAbstractButton>
#include <QMap>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;

// A choice button of the export panel: a title over a small subtitle, with a chosen, hovered and
// pressed look.
class ScreenshotEditorOptionButton : public QAbstractButton {
    Q_OBJECT
public:
    ScreenshotEditorOptionButton(const QString& title, const QString& subtitle, const QString& identifier,
                                 QWidget* parent = nullptr);
    bool isChosen = false;
    QSize sizeHint() const override { return {62, 42}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString subtitle_;
    bool hovered_ = false;
};

// The export popover's content: the format, the compression for lossy formats and the estimated size
// of the file. It only edits a value; the editor window keeps the options.
class ScreenshotEditorOutputOptionsView : public QWidget {
    Q_OBJECT
public:
    explicit ScreenshotEditorOutputOptionsView(QWidget* parent = nullptr);

    std::function<void(const ScreenshotOutputOptions&)> onChange;

    const ScreenshotOutputOptions& options() const { return options_; }
    ScreenshotCompression lastLossyCompression() const { return lastLossyCompression_; }
    void setOptions(const ScreenshotOutputOptions& options);
    void setResultFileSize(const QString& text, bool isUnavailable);
    QString resultFileSizeText() const;

    static bool isLossy(ScreenshotOutputFormat format);
    static QString formatTitle(ScreenshotOutputFormat format);

    // The user's actions.
    void chooseFormat(ScreenshotOutputFormat format);
    void chooseCompression(const QString& identifier);

    QComboBox* formatPopup() const { return formatPopup_; }
    const QMap<ScreenshotCompression, ScreenshotEditorOptionButton*>& compressionButtons() const {
        return compressionButtons_;
    }
    QLabel* detailLabel() const { return detailLabel_; }

private:
    void updateCompressionControls();

    QLabel* fileSizeLabel_;
    QLabel* compressionLabel_;
    QLabel* detailLabel_;
    QComboBox* formatPopup_;
    QMap<ScreenshotCompression, ScreenshotEditorOptionButton*> compressionButtons_;
    ScreenshotOutputOptions options_{ScreenshotOutputFormat::png, ScreenshotCompression::none};
    ScreenshotCompression lastLossyCompression_ = ScreenshotCompression::medium;
};
