#pragma once

#include <QWidget>
#include <functional>

class QAbstractButton;
class QPushButton;
class Updater;

// Settings → About: the program's icon, name and version, "Check for Updates…", and links to the web
// site's help pages.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsView(QWidget* parent = nullptr);
    ~AboutSettingsView() override;

    QPushButton* checkForUpdatesButton() const { return checkButton_; }
    // The "Setup guide" row (the first of Help): it opens the set-up window inside the program.
    QAbstractButton* setupGuideRow() const { return setupGuideRow_; }

    // The set-up window belongs to the application; it connects this when it starts. The guide
    // opens at its first step, also when it is already open further on.
    static inline std::function<void()> openSetupGuide;
    // "Version 1.2.3 (45)", or the version alone when the build number is the same or absent.
    static QString versionText(const QString& version, const QString& build);

private:
    QPushButton* checkButton_;
    QAbstractButton* setupGuideRow_;
    Updater* updater_;
};
