#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>

// Points HOME and every XDG variable at a fresh folder for its lifetime, and the standard settings
// store and trace log at files inside it. Restores what was there when it goes.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString configDir() const;
    QString dataDir() const;
    QString cacheDir() const;
    QString stateDir() const;

private:
    QTemporaryDir dir_;
    std::map<QByteArray, QByteArray> saved_;
    QString savedTracePath_;
};
