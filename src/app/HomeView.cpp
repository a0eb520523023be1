#include "app/HomeView.h"

#include "ai/actions/ActionStore.h"
#include "ai/chat/AIChatManager.h"
#include "app/AppDelegate.h"
#include "app/OnboardingReadiness.h"
#include "app/OnboardingWindowController.h"
#include "capture/engine/CaptureEngine.h"
#include "cloud/CloudAuthManager.h"
#include "core/Analytics.h"
#include "core/Hotkeys.h"
#include "core/OnboardingProgress.h"
#include "platform/BackgroundThread.h"
#include "platform/CancellationToken.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/ImageCodec.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/FileChooser.h"
#include "ui/HomeCaptureTile.h"
#include "ui/HomeClosureButton.h"
#include "ui/HomeImageDropZone.h"
#include "ui/HomeListRow.h"
#include "ui/HomeSectionHost.h"
#include "ui/LinkButton.h"
#include "ui/ReleaseDeferral.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPane.h"
#include "ui/SymbolView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QtConcurrent>
#include <qcorofuture.h>

namespace {

std::function<void(const QString&)>& captureEntryHandler() {
    static std::function<void(const QString&)> handler;
    return handler;
}

std::function<QString()>& openFileChooser() {
    static std::function<QString()> chooser;
    return chooser;
}

// A file opened for the editor: the picture, or why there is none, in words.
struct OpenedImageFile {
    QImage image;
    QString failure;
};

// Runs on the thread pool: decoding a large picture takes seconds. HEIC and AVIF go through the
// program's own codec. Pictures with 16 bits or floats per channel are converted to 8 bits, the depth
// the editor and its outputs work in; one whose full-depth pixels would not fit the decoder's memory
// limit is refused before anything is allocated.
OpenedImageFile readImageForEditor(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QImageReader header(path);
    const QSize size = header.size();
    const int depth = header.canRead() ? QImage::toPixelFormat(header.imageFormat()).bitsPerPixel() : 32;
    if (size.isValid() && qint64(size.width()) * size.height() * std::max(depth, 32) / 8 >
                              qint64(ImageCodec::kAllocationLimitMB) * 1024 * 1024)
        return {QImage(), QStringLiteral("“%1” is too large to open: %2 × %3 pixels at %4 bits per channel need more "
                                         "memory than an image may take.")
                              .arg(name)
                              .arg(size.width())
                              .arg(size.height())
                              .arg(depth > 32 ? depth / 4 : 8)};
    QString error;
    QImage image = ImageCodec::decodeFile(path, &error);
    if (image.isNull()) {
        error.replace(path, name);
        return {QImage(),
                error.isEmpty() ? QStringLiteral("“%1” is not an image this computer can read.").arg(name) : error};
    }
    // Also the form the editor draws from, made here rather than on the UI thread.
    return {ImageCodec::drawingForm(std::move(image)), QString()};
}

UserDefaults& store() {
    return UserDefaults::standard();
}

QString shortcutSubtitle(const char* name) {
    const auto shortcut = Hotkeys::shortcut(QString::fromLatin1(name));
    return shortcut ? KeyCodeMap::displayString(*shortcut) : QStringLiteral("No shortcut");
}

// The account's title in the footer: the cached e-mail, or "Signed in" when there is none.
QString cloudAccountTitle() {
    if (!CloudAuthManager::sessionToken())
        return QStringLiteral("Account");
    const QString email = store().stringValue(QStringLiteral("glintframe_cloud_email")).value_or(QString());
    return email.isEmpty() ? QStringLiteral("Signed in") : email;
}

// A pasted or dropped picture, decoded on the thread pool by the same reader as a file.
OpenedImageFile readImageSource(const HomeImageSource& source) {
    if (!source.file.isEmpty())
        return readImageForEditor(source.file);
    QString error;
    std::optional<QImage> image = HomeImageDropZone::decode(source, &error);
    if (!image)
        return {QImage(), error.isEmpty() ? QStringLiteral("The image is not one this computer can read.") : error};
    return {ImageCodec::drawingForm(std::move(*image)), QString()};
}

QWidget* vstack(int spacing, QBoxLayout** layoutOut = nullptr) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    if (layoutOut)
        *layoutOut = l;
    return w;
}

// Every delayed capture start owns its own task; a click after the view is gone does nothing.
QCoro::Task<> startCaptureLater(QPointer<HomeView> view, QString captureType, std::function<void()> entry,
                                CancellationToken token) {
    const bool slept = co_await Clock::shared().sleep(250, token);
    if (!slept || !view)
        co_return;
    if (captureEntryHandler())
        captureEntryHandler()(captureType);
    else
        entry();
}

} // namespace

HomeView::HomeView(QWidget* parent) : QWidget(parent), rebuild_(new ReleaseDeferral(this, [this] { makeSections(); })) {
    pane_ = new SettingsPane({}, 680);
    captureHost_ = new HomeSectionHost;
    imageHost_ = new HomeSectionHost;
    toolsHost_ = new HomeSectionHost;
    setupHost_ = new HomeSectionHost;
    footerHost_ = new HomeSectionHost;
    for (HomeSectionHost* host : {captureHost_, imageHost_, toolsHost_, setupHost_, footerHost_})
        pane_->addArrangedView(host);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane_);

    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {CloudAuthManager::authDidChangeNotification, ActionStore::actionsDidChangeNotification,
                             OnboardingProgress::didChangeNotification, Hotkeys::didChangeNotification}) {
        QPointer<HomeView> self(this);
        center.addObserver(QString::fromLatin1(name), this, [self](const Notification&) {
            if (self)
                self->rebuildSections();
        });
    }
    rebuildSections();
}

HomeView::~HomeView() = default;

bool HomeView::showsOnLaunch() {
    const QVariant value = store().object(QString::fromLatin1(AppDelegate::homeShowsOnLaunchKey));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return true;
}

void HomeView::setCaptureEntryHandlerForTesting(std::function<void(const QString&)> handler) {
    captureEntryHandler() = std::move(handler);
}

void HomeView::setOpenFileChooserForTesting(std::function<QString()> chooser) {
    openFileChooser() = std::move(chooser);
}

void HomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Follow the window the view is in: rebuild now and whenever that window becomes active.
    QWidget* w = window();
    if (w != observedWindow_) {
        if (observedWindow_)
            observedWindow_->removeEventFilter(this);
        observedWindow_ = w;
        if (w != this)
            w->installEventFilter(this);
        rebuildSections();
    }
}

bool HomeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == observedWindow_ && event->type() == QEvent::WindowActivate)
        rebuildSections();
    return QWidget::eventFilter(watched, event);
}

void HomeView::rebuildSections() {
    // The click that brings Home to the front activates its window between its press and release:
    // sections made anew then would take the pressed control away.
    rebuild_->request();
}

void HomeView::makeSections() {
    ++rebuildCount_;
    captureHost_->setContent(buildCaptureSection());
    imageHost_->setContent(buildImageSection());
    toolsHost_->setContent(buildToolsSection());
    QWidget* setup = buildSetupSection();
    setupHost_->setContent(setup ? setup : new QWidget);
    setupHost_->setVisible(setup != nullptr);
    footerHost_->setContent(buildFooter());
    // Laid out now, not in later turns of the event loop: a window shown (or exposed) in between would
    // be painted with the new sections where the old ones stood, and a row the user aims at as Home
    // appears would then move away under the pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QWidget* HomeView::buildCaptureSection() {
    struct Tile {
        const char* title;
        const char* symbol;
        QString subtitle;
        bool prominent;
        const char* type;
        std::function<void()> entry;
    };
    auto& engine = CaptureEngine::shared();
    const QList<Tile> tiles = {
        {"Smart capture", "camera.viewfinder", shortcutSubtitle(Hotkeys::capture), true, "smart",
         [&engine] { engine.startCapture(CaptureSelectionMode::smart); }},
        {"Area", "rectangle.dashed", shortcutSubtitle(Hotkeys::areaCapture), false, "area",
         [&engine] { engine.startCapture(CaptureSelectionMode::area); }},
        {"Window", "macwindow", shortcutSubtitle(Hotkeys::windowCapture), false, "window",
         [&engine] { engine.startCapture(CaptureSelectionMode::window); }},
        {"Full screen", "display", shortcutSubtitle(Hotkeys::fullScreenCapture), false, "full_screen",
         [&engine] { engine.startCapture(CaptureSelectionMode::fullScreen); }},
        {"Intelligent", "wand.and.stars", shortcutSubtitle(Hotkeys::intelligentCapture), false, "intelligent",
         [&engine] { engine.startIntelligentCapture(); }},
        {"Scrolling", "rectangle.stack", QStringLiteral("Click to start"), false, "scrolling",
         [&engine] { engine.startScrollingCapture(); }},
    };
    QBoxLayout* rows = nullptr;
    QWidget* body = vstack(10, &rows);
    QHBoxLayout* row = nullptr;
    for (int i = 0; i < tiles.size(); ++i) {
        if (i % 3 == 0) {
            row = new QHBoxLayout;
            row->setSpacing(10);
            rows->addLayout(row);
        }
        const Tile& t = tiles[i];
        QPointer<HomeView> self(this);
        const QString type = QString::fromLatin1(t.type);
        auto entry = t.entry;
        auto* tile = new HomeCaptureTile(QString::fromLatin1(t.title), QString::fromLatin1(t.symbol), t.subtitle,
                                         t.prominent, [self, type, entry] {
                                             if (self)
                                                 self->tileClicked(type, entry);
                                         });
        row->addWidget(tile, 1);
    }
    return new SettingsGroup(QStringLiteral("Take a screenshot"), SettingsGroupBody::plain(body));
}

void HomeView::tileClicked(const QString& captureType, std::function<void()> entry) {
    Analytics::track(QStringLiteral("home capture clicked"), {{QStringLiteral("capture_type"), captureType}});
    // Closed first so the Home window is never in the captured image.
    window()->close();
    // The delayed start runs detached; only a vanished view stops it.
    [[maybe_unused]] QCoro::Task<> task =
        startCaptureLater(QPointer<HomeView>(this), captureType, std::move(entry), CancellationToken());
}

QWidget* HomeView::buildImageSection() {
    QPointer<HomeView> self(this);
    // Only the clipboard's data types are looked at: a large picture there is decoded when pasted, never
    // each time the window comes to the front.
    auto* zone = new HomeImageDropZone(
        HomeImageDropZone::carriesImage(Clipboard::mimeData()),
        [self] {
            if (self)
                self->openFileClicked();
        },
        [self] {
            if (self)
                self->pasteClicked();
        },
        [self](const HomeImageSource& source) {
            if (self)
                self->openSource(source, QStringLiteral("drop"));
        });
    imageZone_ = zone;
    if (opening_)
        showOpening();
    return new SettingsGroup(QStringLiteral("Work with an image"), SettingsGroupBody::plain(zone));
}

void HomeView::openImage(const QImage& image, const QString& source) {
    Analytics::track(QStringLiteral("home image opened"), {{QStringLiteral("source"), source}});
    CaptureEngine::shared().openImageInEditor(image);
}

void HomeView::openFileClicked() {
    QString path;
    if (openFileChooser()) {
        path = openFileChooser()();
    } else {
        QPointer<HomeView> self(this);
        path = FileChooser::openFile(window(), QStringLiteral("Choose an image to open in the editor"),
                                     QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff "
                                                    "*.webp *.heic *.avif)"));
        if (!self)
            return;
    }
    if (path.isEmpty())
        return;
    openSource(HomeImageSource{path, {}, {}}, QStringLiteral("file"));
}

void HomeView::openSource(const HomeImageSource& source, const QString& origin) {
    if (opening_)
        return; // one picture at a time; the button says one is being read
    [[maybe_unused]] QCoro::Task<> task = readAndOpen(source, origin);
}

void HomeView::showOpening() {
    if (!imageZone_)
        return;
    // The button of the way the picture came says it is being read; neither starts another meanwhile.
    // Applied to the zone the last rebuild made, so a window activation never hides it.
    const bool fromClipboard = opening_ && *opening_ == QLatin1String("clipboard");
    HomeClosureButton* open = imageZone_->openFileButton();
    HomeClosureButton* paste = imageZone_->pasteButton();
    open->setText(opening_ && !fromClipboard ? QStringLiteral("Opening…") : QStringLiteral("Open File…"));
    paste->setText(fromClipboard ? QStringLiteral("Opening…") : QStringLiteral("Paste from Clipboard"));
    open->setEnabled(!opening_);
    paste->setEnabled(!opening_ && HomeImageDropZone::carriesImage(Clipboard::mimeData()));
}

QCoro::Task<> HomeView::readAndOpen(HomeImageSource source, QString origin) {
    // Decoding a large picture takes seconds: it runs on the pool while the window answers and shows
    // "Opening…" (kept through the section rebuilds that a window activation makes).
    QPointer<HomeView> self(this);
    opening_ = origin;
    showOpening();
    QFuture<OpenedImageFile> reading = QtConcurrent::run(&BackgroundThread::pool(), readImageSource, source);
    const OpenedImageFile file = co_await reading;
    if (!self)
        co_return;
    if (file.image.isNull()) {
        self->endOpening();
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Image Not Opened"),
                                    QStringLiteral("This image can't be opened in the editor."), QMessageBox::Ok,
                                    self->window());
        box->setInformativeText(file.failure);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        co_return;
    }
    // Its history copy is written before the editor opens: "Opening…" stays until the editor is there.
    connect(
        &CaptureEngine::shared(), &CaptureEngine::editorHandOffRequested, self,
        [self](const CaptureEditorHandOff&) {
            if (self)
                self->endOpening();
        },
        Qt::SingleShotConnection);
    self->openImage(file.image, origin);
}

void HomeView::endOpening() {
    opening_.reset();
    showOpening();
}

void HomeView::pasteClicked() {
    const std::optional<HomeImageSource> source = HomeImageDropZone::imageSource(Clipboard::mimeData());
    if (!source) {
        QApplication::beep();
        return;
    }
    openSource(*source, QStringLiteral("clipboard"));
}

QWidget* HomeView::buildToolsSection() {
    QBoxLayout* stack = nullptr;
    QWidget* body = vstack(0, &stack);
    stack->addWidget(new HomeListRow(
        QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("Ask AI Chat"), SystemColor::green, [] {
            Analytics::track(QStringLiteral("chat opened"), {{QStringLiteral("source"), QStringLiteral("home")}});
            AIChatManager::openChat(nullptr);
        }));
    const bool hasActions = !ActionStore::shared().actions().isEmpty();
    stack->addWidget(new HomeListRow(QStringLiteral("sparkles"),
                                     hasActions ? QStringLiteral("AI actions") : QStringLiteral("Set up AI actions"),
                                     SystemColor::purple, [] {
                                         if (appDelegate)
                                             appDelegate->openSettings(SettingsTab::aiActions);
                                     }));
    stack->addWidget(
        new HomeListRow(QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Library"), SystemColor::pink, [] {
            Analytics::track(QStringLiteral("history opened"), {{QStringLiteral("source"), QStringLiteral("home")}});
            if (appDelegate)
                appDelegate->openHistory();
        }));
    return new SettingsGroup(QStringLiteral("More"), SettingsGroupBody::card(body, 4, 0, 4, 0));
}

QWidget* HomeView::buildSetupSection() {
    if (OnboardingProgress::completedVersion() <= 0 || OnboardingProgress::isChecklistDismissed())
        return nullptr;
    const auto items = OnboardingProgress::checklistItems(OnboardingProgress::currentPermissions(),
                                                          OnboardingWindowController::hasReadyAIProvider(),
                                                          OnboardingProgress::reachedMilestones());
    if (OnboardingProgress::completedCount(items) >= items.size())
        return nullptr;

    QBoxLayout* stack = nullptr;
    QWidget* body = vstack(0, &stack);
    for (const OnboardingChecklistItem& item : items) {
        std::optional<OnboardingStep> step;
        if (item.id == QLatin1String("screen_recording") || item.id == QLatin1String("accessibility"))
            step = OnboardingStep::permissions;
        else if (item.id == QLatin1String("ai_provider"))
            step = OnboardingStep::aiProvider;
        else
            step = OnboardingStep::tryIt;
        auto* row = new HomeListRow(
            item.isDone ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), item.title,
            item.isDone ? DynamicColor(SystemColor::green) : DynamicColor(SystemColor::tertiaryLabel),
            [step] { OnboardingWindowController::show(step); });
        row->setObjectName(item.id);
        stack->addWidget(row);
    }
    auto* hide = new LinkButton(QStringLiteral("Hide"));
    QPointer<HomeView> self(this);
    connect(hide, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->hideChecklistClicked();
    });
    const QString title =
        QStringLiteral("Get set up %1 of %2").arg(OnboardingProgress::completedCount(items)).arg(items.size());
    return new SettingsGroup(title, SettingsGroupBody::card(body, 4, 0, 4, 0), std::nullopt, hide);
}

void HomeView::hideChecklistClicked() {
    store().setValue(QString::fromLatin1(OnboardingProgress::checklistDismissedKey), true);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(OnboardingProgress::didChangeNotification));
    rebuildSections();
}

QWidget* HomeView::buildFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const QString account = CloudAuthManager::sessionToken() ? QStringLiteral("Glintframe · ") + cloudAccountTitle()
                                                             : QStringLiteral("Glintframe · Sign in");
    auto* link = new LinkButton(account);
    link->setObjectName(QStringLiteral("home.account"));
    link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    link->setMinimumWidth(link->minimumSizeHint().width());
    link->setMaximumWidth(link->sizeHint().width());
    QPointer<HomeView> self(this);
    connect(link, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->accountClicked();
    });
    auto* check = new QCheckBox(QStringLiteral("Show on open"));
    check->setFont(Appearance::systemFont(12));
    check->setObjectName(QStringLiteral("home.showOnLaunch"));
    check->setAccessibleName(QStringLiteral("home.showOnLaunch"));
    check->setChecked(showsOnLaunch());
    connect(check, &QCheckBox::toggled, this, [self](bool on) {
        if (self)
            self->showOnLaunchChanged(on);
    });
    row->addWidget(link, 1);
    row->addStretch(0);
    row->addWidget(check);
    return footer;
}

void HomeView::accountClicked() {
    if (!appDelegate)
        return;
    // Signed out, the footer's "Sign in" starts the browser sign-in itself.
    if (!CloudAuthManager::sessionToken())
        appDelegate->beginCloudSignIn();
    else
        appDelegate->openSettings(SettingsTab::account);
}

void HomeView::showOnLaunchChanged(bool on) {
    store().setValue(QString::fromLatin1(AppDelegate::homeShowsOnLaunchKey), on);
    Analytics::track(QStringLiteral("home show on launch changed"), {{QStringLiteral("enabled"), showsOnLaunch()}});
}
