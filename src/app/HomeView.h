#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class HomeImageDropZone;
struct HomeImageSource;
class HomeSectionHost;
class ReleaseDeferral;
class SettingsPane;

// The content of the Home window: capture tiles, the image zone, "More", the set-up checklist and the
// footer. It keeps no model: every section is rebuilt from the current state whenever that state may
// have changed (creation, the window becoming active, and the four change notifications).
class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent = nullptr);
    ~HomeView() override;

    // `home_shows_on_launch`: a stored boolean, true when absent or not a boolean.
    static bool showsOnLaunch();

    // Makes every section anew (once the held mouse buttons are up, while one is).
    void rebuildSections();
    void hideChecklistClicked();
    void accountClicked();
    void showOnLaunchChanged(bool on);

    HomeSectionHost* captureHost() const { return captureHost_; }
    HomeSectionHost* imageHost() const { return imageHost_; }
    HomeSectionHost* toolsHost() const { return toolsHost_; }
    HomeSectionHost* setupHost() const { return setupHost_; }
    HomeSectionHost* footerHost() const { return footerHost_; }
    int rebuildCount() const { return rebuildCount_; }

    // The delayed capture entry of a tile click, by capture type ("smart", "area", ...); tests watch it.
    static void setCaptureEntryHandlerForTesting(std::function<void(const QString&)> handler);
    // The "Open File…" chooser; tests answer with a path (or empty for cancel).
    static void setOpenFileChooserForTesting(std::function<QString()> chooser);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void makeSections();
    QWidget* buildCaptureSection();
    QWidget* buildImageSection();
    QWidget* buildToolsSection();
    QWidget* buildSetupSection();
    QWidget* buildFooter();
    void tileClicked(const QString& captureType, std::function<void()> entry);
    void openImage(const QImage& image, const QString& source);
    void openFileClicked();
    // Reads the picture off the UI thread, then opens it in the editor or says why it cannot. origin:
    // "file", "clipboard" or "drop".
    void openSource(const HomeImageSource& source, const QString& origin);
    QCoro::Task<> readAndOpen(HomeImageSource source, QString origin);
    // The image zone's buttons while a picture is being read.
    void showOpening();
    void endOpening();
    void pasteClicked();

    SettingsPane* pane_;
    HomeSectionHost* captureHost_;
    HomeSectionHost* imageHost_;
    HomeSectionHost* toolsHost_;
    HomeSectionHost* setupHost_;
    HomeSectionHost* footerHost_;
    QPointer<QWidget> observedWindow_;
    QPointer<HomeImageDropZone> imageZone_;
    int rebuildCount_ = 0;
    ReleaseDeferral* rebuild_;
    std::optional<QString> opening_; // the origin of the picture being read
};
