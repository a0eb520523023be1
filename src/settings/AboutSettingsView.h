#pragma once

#include <QWidget>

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
    // "Version 1.2.3 (45)", or the version alone when the build number is the same or absent.
    static QString versionText(const QString& version, const QString& build);

private:
    QPushButton* checkButton_;
    Updater* updater_;
};
