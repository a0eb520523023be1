#pragma once

#include "platform/KeyCodeMap.h"

#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;

// Shows one named shortcut and records a new one: a click on the pill starts recording, the next
// acceptable key press is stored at once. While any recorder records, every global hot key is
// released, so the keys reach the recorder and none of them starts a capture; they are grabbed again
// when recording ends. A grab the X server refused (another program holds the keys) shows in red.
class ShortcutRecorderControl : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorderControl(const QString& name, bool allowsUnmodifiedKeys,
                            std::function<void(std::optional<KeyboardShortcut>)> onChange = {},
                            QWidget* parent = nullptr);
    ~ShortcutRecorderControl() override;

    QString shortcutName() const { return name_; }
    bool isRecording() const { return recording_; }
    void startRecording();
    void stopRecording();
    void resetToDefault();

    QLabel* shortcutLabel() const { return label_; }
    QPushButton* resetButton() const { return resetButton_; }
    // The line under the pill: why the hot key does not work (in red), else the note.
    QLabel* conflictLabel() const { return conflictLabel_; }
    // A word about the shortcut, such as another name that shares it; empty hides it.
    void setNote(const QString& note);
    QString note() const { return note_; }
    QWidget* pill() const { return pill_; }
    void updateAppearance();

    // F1–F19 and navigation keys alone, any key with Ctrl, Alt or Super, and plain keys where allowed.
    static bool isAcceptable(int qtKey, Qt::KeyboardModifiers modifiers, bool allowsUnmodifiedKeys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Answers whether the key event is consumed.
    bool handleKeyPress(QKeyEvent* event);

    QString name_;
    bool allowsUnmodifiedKeys_;
    std::function<void(std::optional<KeyboardShortcut>)> onChange_;
    bool recording_ = false;
    QWidget* pill_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QLabel* conflictLabel_ = nullptr;
    QString note_;
};
