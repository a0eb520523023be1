#pragma once

// Scenarios run the built glintframe program as a user does: it starts as a child process with a
// fresh home on this test's own desktop (tests/support/scripts/with-desktop: Xvfb, openbox, a tray,
// a private session bus with an unlocked keyring). The test acts only through the X server (XTEST key
// presses and pointer moves, sent with xdotool), the clipboard, files, a second `glintframe URL`
// launch and loopback servers, and judges only what a user could see or find: files and their pixels,
// the clipboard, the history database read read-only, windows and their titles, the screen read back
// from the X server. Nothing is injected into the program.

#include "StallWatch.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace Scenario {

// Waits, keeping this process's own windows and clipboard answering, until condition holds.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);

// The program under test, with a home of its own.
class Program {
public:
    Program();
    ~Program(); // ends the program (SIGTERM, then SIGKILL) and removes its home
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    QString home() const;
    QString configDir() const; // $XDG_CONFIG_HOME/Glintframe
    QString dataDir() const;   // $XDG_DATA_HOME/Glintframe
    QString historyDatabase() const;
    QString saveFolder() const; // ~/Pictures/Glintframe, made and chosen in the settings before start
    QString traceFile() const;

    // Settings as a returning user has them (onboarding done, Home not shown at launch, the save folder
    // above, no usage data), merged with these; written to defaults.json before start.
    void setDefaults(const QVariantMap& values) { defaults_ = values; }
    // An endpoint (CLOUD_API, WEB_SITE, OPENROUTER, OPENAI, ANTHROPIC) at a loopback server; the rest
    // point at a closed port, so nothing of a run leaves the machine.
    void setEndpoint(const QString& name, const QString& url) { endpoints_[name] = url; }
    void setEnvironment(const QString& name, const QString& value) { environment_[name] = value; }
    // Folders put before the standard PATH (a fake agent runtime, say).
    void prependPath(const QString& folder) { pathPrefix_.prepend(folder); }

    // Starts the program and waits until its launch has finished (its tray icon and hot keys are up).
    // Fails the test when it does not.
    void start(const QStringList& arguments = {});
    bool isRunning() const;
    // SIGTERM; answers how long it took the program to end (every thread done; the system's taking down of
    // its memory after that is waited for, not counted), or nullopt when it did not within timeoutMs.
    std::optional<qint64> terminate(int timeoutMs = 5000);
    // Starts it again on the same home (a restart).
    void restart();
    // A second `glintframe ARGS` launch on the same home, as a link opened in the browser does; answers
    // its exit code.
    int launchAgain(const QStringList& arguments, int timeoutMs = 15000);

    QString trace() const;
    bool waitForTrace(const QString& text, int timeoutMs);
    QString output() const; // what the program printed, for failure messages

    // Ends the watch on how long the program's windows take to answer (started with the program), prints
    // what it measured and fails the test when the longest wait passed stallLimitMs(). Called when the
    // program is ended; a scenario may call it earlier to judge only what came before.
    void checkResponsiveness();

private:
    QProcessEnvironment environment() const;
    void writeDefaults() const;
    // Once the program has ended: fails the test when it wrote a sanitizer report, or ended other than
    // asked (on its own, by a signal, with an exit code other than 0).
    void judgeEnd();
    // After SIGTERM: waits up to `ms` for the program to have done with quitting (every thread ended or on
    // its way out), then for the system to take the process down. Answers how long its quitting took, or
    // nullopt when it took longer than `ms`.
    std::optional<qint64> waitUntilEnded(int ms);

    QTemporaryDir home_;
    QVariantMap defaults_;
    QMap<QString, QString> endpoints_;
    QMap<QString, QString> environment_;
    QStringList pathPrefix_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<StallWatch> watch_;
    mutable QByteArray output_;
    QStringList arguments_;
    bool endAsked_ = false;
    bool endJudged_ = false;
};

// Acting as the user: real key and pointer events through XTEST.
namespace User {
void keys(const QString& combination); // xdotool names: "alt+shift+s", "ctrl+s", "Escape", "Return"
void type(const QString& text);
void moveTo(QPoint point);
void press();
void release();
void click(QPoint point);
void doubleClick(QPoint point);
// Press, move in steps, release: a drag as a hand makes it.
void drag(QPoint from, QPoint to);
} // namespace User

// What the user sees.
namespace Screen {
// The screen as the X server has it.
QImage grab(const QRect& area = QRect());
struct Window {
    quint64 id = 0;
    QString title;
    QRect frame; // the client area on the screen
};
// Visible top-level windows whose title matches the pattern (a regular expression), newest last.
QList<Window> windows(const QString& titlePattern);
std::optional<Window> waitForWindow(const QString& titlePattern, int timeoutMs);
bool waitUntilGone(const QString& titlePattern, int timeoutMs);
// The window that has the keyboard.
std::optional<Window> activeWindow();
// Waits until a window whose title matches the pattern has the keyboard; nothing when none got it in time.
std::optional<Window> waitForActiveWindow(const QString& titlePattern, int timeoutMs);
// Where the program's icon shows in the desktop's tray, once the tray has taken it in and it is painted
// (more than one colour in its place); nothing when it did not show in time.
std::optional<QRect> waitForTrayIcon(int timeoutMs);
// Who owns the tray and what the program's windows embedded in it are, for a message when the icon
// did not show.
QString trayState();
// The words shown in an area of the screen, read as a user reads them (text recognition of a grab,
// scaled up for small interface text); empty when the recogniser is not installed.
QString text(const QRect& area);
bool waitForText(const QRect& area, const QString& words, int timeoutMs);
// Where words are shown in an area (the centre of the first line that has them in a row), as a user
// finds a button by its label; nothing when they are not there.
std::optional<QPoint> findText(const QRect& area, const QString& words);
std::optional<QPoint> waitForTextAt(const QRect& area, const QString& words, int timeoutMs);
// The middle of what is painted in a colour within an area (a prominent button, say): nothing when
// fewer than a handful of pixels have it.
std::optional<QPoint> findColour(const QRect& area, const QColor& colour, int tolerance = 24);
} // namespace Screen

namespace Clipboard {
QImage image();
QString text();
void setText(const QString& text);
} // namespace Clipboard

// The desktop's keyring (Secret Service), where the program keeps its keys: a key the user saved on an
// earlier day.
namespace Keyring {
bool store(const QString& account, const QString& secret);
std::optional<QString> lookup(const QString& account);
} // namespace Keyring

// The history database, read only, as any other program on the computer could read it.
class HistoryReader {
public:
    explicit HistoryReader(const QString& databasePath);
    // Rows of a query as column → value maps; empty when the database cannot be read.
    QList<QVariantMap> rows(const QString& sql) const;
    int count(const QString& sql) const; // the first column of the first row, as an integer

private:
    QString path_;
};

// Pixel comparison: the fraction of pixels that differ by more than tolerance in any channel.
double differingFraction(const QImage& a, const QImage& b, int tolerance = 8);

} // namespace Scenario
