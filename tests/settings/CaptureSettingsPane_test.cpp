/*
 * Drives a CaptureSettingsView much as a user would and reads back what was stored or shown. Each
 * test puts a TempHome and a ScopedDefaults in place before it builds a pane, changes controls,
 * and then asks the preference classes, the pane's static hooks or its widgets for the result.
 * Several tests build a second pane to show that a choice was stored and not merely displayed. The
 * hooks outlive a pane and refer to locals of the test, so tests that install them clear them at
 * the end.
 */
#include "ScopedDefaults.h"
#include "TempHome.h"
#include "ai/chat/AIChatModelOptionsPopover.h"
#include "ai/chat/AIChatModelPickerView.h"
#include "ai/providers/AIModelInfo.h"
#include "ai/providers/models/ModelPickerPopoverViewController.h"
#include "annotation/AnnotationColorPreferences.h"
#include "annotation/AnnotationColorWell.h"
#include "capture/output/CaptureDelivery.h"
#include "capture/output/CaptureOutputMode.h"
#include "capture/output/CaptureSaveLocationManager.h"
#include "capture/output/CaptureSoundManager.h"
#include "capture/output/ScreenshotFileNamePopoverViewController.h"
#include "core/AppPreferences.h"
#include "history/HistoryService.h"
#include "history/HistoryStore.h"
#include "settings/CaptureSettingsView.h"
#include "ui/PopoverWindow.h"
#include "ui/SettingsRow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <qcorotask.h>

namespace {
// Selects the entry whose data is raw and then calls the pane's handler, since setCurrentIndex()
// does not emit activated() as a user's choice does. A failed ASSERT_GE returns from this helper
// before an index of -1 could reach the handler.
void choose(QComboBox* popup, const QString& raw, const std::function<void(int)>& chosen) {
    const int index = popup->findData(raw);
    ASSERT_GE(index, 0) << raw.toStdString();
    popup->setCurrentIndex(index);
    chosen(index);
}
} // namespace

// A fresh store shows PNG without compression and the standard sound; JPEG turns compression on,
// TIFF off again; "No sound" keeps the chosen sound for later.
TEST(CaptureSettingsPane, DefaultsFormatAndSound) {
    TempHome home;
    ScopedDefaults defaults;
    CaptureSettingsView pane;
    EXPECT_EQ(pane.formatPopup()->currentText(), QStringLiteral("PNG"));
    // Compression goes with JPEG; for PNG and TIFF its pop-up stays disabled.
    EXPECT_FALSE(pane.compressionPopup()->isEnabled());
    EXPECT_EQ(pane.soundPopup()->currentData().toString(), CaptureSounds::rawValue(CaptureSound::screenCapture));
    EXPECT_EQ(pane.locationPopup()->currentText(), QStringLiteral("Pictures"));

    choose(pane.formatPopup(), QStringLiteral("jpeg"), [&](int i) { pane.formatChosen(i); });
    EXPECT_TRUE(pane.compressionPopup()->isEnabled());
    EXPECT_EQ(AppPreferences::screenshotOutputFormat(), ScreenshotOutputFormat::jpeg);
    choose(pane.formatPopup(), QStringLiteral("tiff"), [&](int i) { pane.formatChosen(i); });
    EXPECT_FALSE(pane.compressionPopup()->isEnabled());

    choose(pane.soundPopup(), CaptureSounds::rawValue(CaptureSound::glass), [&](int i) { pane.soundChosen(i); });
    choose(pane.soundPopup(), CaptureSounds::rawValue(CaptureSound::none), [&](int i) { pane.soundChosen(i); });
    EXPECT_FALSE(CaptureSoundManager::isEnabled());
    // Choosing none switches sound off but leaves the selected sound as it was, so glass is still
    // there when sound is wanted again.
    EXPECT_EQ(CaptureSoundManager::selectedSound(), CaptureSound::glass);
    // A new pane must combine both values: it shows none although glass is still the selected
    // sound.
    CaptureSettingsView reopened;
    EXPECT_EQ(reopened.soundPopup()->currentData().toString(), CaptureSounds::rawValue(CaptureSound::none));
}

// The save-folder pop-up: the three well-known folders, the chosen one when it is none of them, then
// "Other…", which asks for a folder; a cancelled question leaves the folder and the selection alone.
TEST(CaptureSettingsPane, SaveFolderPopup) {
    TempHome home;
    ScopedDefaults defaults;
    const QString shots = home.path() + QStringLiteral("/Shots");
    QDir().mkpath(shots);
    QString answer;
    int asked = 0;
    // Stands in for the folder dialog. It uses answer and asked by reference, so each case can set
    // its reply beforehand and count the questions; it is taken out again at the end of the test.
    CaptureSettingsView::setFolderPickerForTesting([&](QWidget*) {
        ++asked;
        return answer;
    });
    CaptureSettingsView pane;
    QComboBox* popup = pane.locationPopup();
    const auto titles = [popup] {
        QStringList out;
        for (int i = 0; i < popup->count(); ++i)
            out.append(popup->itemText(i));
        return out;
    };
    // activated() is emitted by hand because changing the index in code does not send it, while a
    // choice by the user does.
    const auto pick = [&](int tag) {
        const int index = popup->findData(tag);
        ASSERT_GE(index, 0) << tag;
        popup->setCurrentIndex(index);
        Q_EMIT popup->activated(index);
    };
    EXPECT_EQ(titles(), (QStringList{"Pictures", "Desktop", "Downloads", "", "Other…"}));
    EXPECT_EQ(popup->accessibleName(), QStringLiteral("Save to folder"));
    EXPECT_EQ(popup->toolTip(), QStringLiteral("~/Pictures"));

    struct Case {
        const char* what;
        int tag;
        QString answer;
        QString folder;
        QString selected;
        int asked;
    };
    // Order matters: the cancelled case expects the folder and selection left by the case before
    // it. An empty answer stands for a cancelled dialog.
    const QList<Case> cases = {
        {"Desktop", CaptureSettingsView::desktopItem, {}, CaptureSaveLocationManager::desktopDirectory(), "Desktop", 0},
        {"Other… chosen", CaptureSettingsView::otherItem, shots, shots, "Shots", 1},
        {"Other… cancelled", CaptureSettingsView::otherItem, {}, shots, "Shots", 1},
        {"Downloads",
         CaptureSettingsView::downloadsItem,
         {},
         CaptureSaveLocationManager::downloadsDirectory(),
         "Downloads",
         0},
        {"Pictures",
         CaptureSettingsView::picturesItem,
         {},
         CaptureSaveLocationManager::defaultDirectory(),
         "Pictures",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer = c.answer;
        asked = 0;
        pick(c.tag);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(CaptureSaveLocationManager::saveDirectory(), c.folder);
        EXPECT_EQ(popup->currentText(), c.selected);
    }
    // The default folder is stored as absence; a chosen one shows as a fourth item above "Other…".
    EXPECT_FALSE(defaults.store().contains(QString::fromLatin1(CaptureSaveLocationManager::saveDirectoryKey)));
    // Stored without going through the open pane, so the new pane has to find the folder in the
    // store by itself.
    CaptureSaveLocationManager::setSaveDirectory(shots);
    CaptureSettingsView reopened;
    EXPECT_EQ(reopened.locationPopup()->currentText(), QStringLiteral("Shots"));
    EXPECT_EQ(reopened.locationPopup()->currentData().toInt(), int(CaptureSettingsView::chosenFolderItem));
    EXPECT_EQ(reopened.locationPopup()->itemText(reopened.locationPopup()->count() - 1), QStringLiteral("Other…"));
    EXPECT_EQ(reopened.locationPopup()->toolTip(), QStringLiteral("~/Shots"));
    CaptureSettingsView::setFolderPickerForTesting({});
}

// A fresh home has no Desktop or Downloads folder: choosing one in the pop-up makes it, and the next
// save writes its file there. A well-known folder removed after it was chosen is made again at the
// save; any other vanished folder is named in the error, which sends the user back to this pane.
TEST(CaptureSettingsPane, ChoosingAWellKnownFolderInAFreshHomeLetsTheNextSaveWrite) {
    struct Case {
        const char* what;
        int tag;
        // A function instead of a finished path, because the path depends on the home directory,
        // which is replaced for each case after the table is built.
        QString (*folder)();
        bool removedAfterChoosing;
    };
    const QList<Case> cases = {
        {"Desktop", CaptureSettingsView::desktopItem, &CaptureSaveLocationManager::desktopDirectory, false},
        {"Downloads", CaptureSettingsView::downloadsItem, &CaptureSaveLocationManager::downloadsDirectory, false},
        {"Pictures", CaptureSettingsView::picturesItem, &CaptureSaveLocationManager::defaultDirectory, false},
        {"Desktop removed later", CaptureSettingsView::desktopItem, &CaptureSaveLocationManager::desktopDirectory,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new home, or a folder made by an earlier case would defeat the check
        // that it does not exist yet.
        TempHome home;
        ScopedDefaults defaults;
        const QString folder = c.folder();
        // Makes sure the path is inside the temporary home before anything is created or removed
        // there.
        ASSERT_TRUE(folder.startsWith(home.path()));
        ASSERT_FALSE(QFileInfo::exists(folder));
        CaptureSettingsView pane;
        const int index = pane.locationPopup()->findData(c.tag);
        ASSERT_GE(index, 0);
        pane.locationPopup()->setCurrentIndex(index);
        Q_EMIT pane.locationPopup()->activated(index);
        // Choosing the folder already creates it; the save below has to create it again just where
        // the case removes it.
        EXPECT_TRUE(QFileInfo(folder).isDir());
        if (c.removedAfterChoosing)
            QDir(folder).removeRecursively();

        // The delivery gets a bare pointer; history is declared first and so is destroyed after
        // it.
        const std::unique_ptr<HistoryService> history =
            HistoryService::atPath(home.path() + QStringLiteral("/h.sqlite"));
        ASSERT_TRUE(history->openNow());
        CaptureDelivery delivery;
        delivery.setHistory(history.get());
        QImage image(32, 20, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        // waitFor() runs the coroutine to its end, so the file can be looked for right afterwards.
        QCoro::waitFor(
            delivery.deliverCapture(image, CaptureOutputMode::save(), std::nullopt, 1.0, QStringLiteral("area"), {}));
        const QStringList files = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        // Decoding the file to its 32 by 20 size shows that a readable picture was written, not
        // merely a file.
        EXPECT_EQ(QImage(QDir(folder).filePath(files.constFirst())).size(), QSize(32, 20));
    }

    TempHome home;
    ScopedDefaults defaults;
    const QString gone = home.path() + QStringLiteral("/Shots");
    QDir().mkpath(gone);
    // The folder exists when it is set and vanishes afterwards, as with an unplugged drive;
    // prepareSaveDirectory() must then answer with an error and no path.
    CaptureSaveLocationManager::setSaveDirectory(gone);
    QDir(gone).removeRecursively();
    const auto prepared = CaptureSaveLocationManager::prepareSaveDirectory();
    EXPECT_FALSE(prepared.path);
    EXPECT_TRUE(prepared.error.contains(gone)) << prepared.error.toStdString();
    EXPECT_TRUE(prepared.error.contains(QStringLiteral("Settings → Capture"))) << prepared.error.toStdString();
    EXPECT_FALSE(prepared.error.contains(QStringLiteral("defaults.json")));
}

// The file-name row previews the next name with the format's extension, and follows every keystroke
// in the form that "Configure…" opens; a second click closes the form.
TEST(CaptureSettingsPane, FileNamePreviewFollowsThePrefix) {
    TempHome home;
    ScopedDefaults defaults;
    QWidget window;
    auto* pane = new CaptureSettingsView(&window);
    window.resize(610, 600);
    window.show();
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().startsWith(QStringLiteral("Glintframe_")));
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().endsWith(QStringLiteral(".png")));
    choose(pane->formatPopup(), QStringLiteral("jpeg"), [&](int i) { pane->formatChosen(i); });
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().endsWith(QStringLiteral(".jpg")));

    pane->configureFileNameButton()->click();
    ScreenshotFileNamePopoverViewController* form = pane->fileNamePopover();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    // With the old prefix selected, typing replaces it; without this the keys would be added to
    // it.
    form->prefixTextField()->selectAll();
    QTest::keyClicks(form->prefixTextField(), QStringLiteral("Shot"));
    // No commit or focus change comes before this check: the label has to follow the keystrokes
    // themselves.
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().startsWith(QStringLiteral("Shot_")))
        << pane->fileNamePreviewLabel()->text().toStdString();
    EXPECT_TRUE(pane->fileNamePreviewLabel()->text().endsWith(QStringLiteral(".jpg")));

    pane->toggleFileNamePopover();
    QCoreApplication::processEvents();
    // The closed form may be deleted or just hidden, and either counts as closed.
    EXPECT_TRUE(pane->fileNamePopover() == nullptr || !pane->fileNamePopover()->isVisible());
}

// The default colour and the remember switch are stored at once and shown again by a new page.
TEST(CaptureSettingsPane, AnnotationColourIsStored) {
    TempHome home;
    ScopedDefaults defaults;
    CaptureSettingsView pane;
    EXPECT_FALSE(pane.rememberSwitch()->isChecked());
    const QColor blue = QColor::fromRgbF(0.1f, 0.3f, 0.9f);
    pane.defaultAnnotationColorWell()->pick(blue);
    // The colours are compared with annotationColorsMatch() rather than ==, because fractional
    // components need not come back from the store bit for bit.
    EXPECT_TRUE(annotationColorsMatch(AnnotationColorPreferences::defaultColor(), blue));
    pane.rememberSwitch()->click();
    EXPECT_TRUE(AnnotationColorPreferences::rememberLastColorEnabled());

    CaptureSettingsView reopened;
    EXPECT_TRUE(annotationColorsMatch(reopened.defaultAnnotationColorWell()->color(), blue));
    EXPECT_TRUE(reopened.rememberSwitch()->isChecked());
}

// Suggestion memory: the switch writes its user default, "Show…" hands the page's window to the
// application's opener; the model choice goes through the application's hooks.
TEST(CaptureSettingsPane, IntelligentCaptureGoesThroughTheHooks) {
    TempHome home;
    ScopedDefaults defaults;
    QWidget* opened = nullptr;
    bool custom = false;
    // The hooks are static and some hold references to this test's locals; they are cleared at the
    // end so that no later pane calls into a finished test.
    CaptureSettingsView::openSuggestionMemory = [&](QWidget* parent) { opened = parent; };
    CaptureSettingsView::hasCustomIntelligentModel = [&] { return custom; };
    CaptureSettingsView::setCustomIntelligentModel = [&](bool on) { custom = on; };
    CaptureSettingsView::intelligentModel = [] {
        return CaptureSettingsView::IntelligentModelChoice{QStringLiteral("openai"), QStringLiteral("gpt-vision"),
                                                           AIReasoningEffort::low};
    };
    {
        QWidget window;
        auto* pane = new CaptureSettingsView(&window);
        EXPECT_TRUE(pane->suggestionMemorySwitch()->isChecked());
        pane->suggestionMemorySwitch()->click();
        // Both checks are needed: the switch starts on with nothing stored, so the key has to be
        // present and also hold false.
        EXPECT_TRUE(defaults.store().contains(QStringLiteral("intelligent_capture_memory_enabled")));
        EXPECT_FALSE(defaults.store().boolValue(QStringLiteral("intelligent_capture_memory_enabled")));

        EXPECT_EQ(pane->showSuggestionMemoryButton()->toolTip(), QStringLiteral("Show suggestion memory"));
        pane->showSuggestionMemoryButton()->click();
        EXPECT_EQ(opened, &window);

        // Index 0 follows the AI Chat model and 1 is the custom one; the handler passes the mode
        // to the hook and then shows or hides the model row.
        EXPECT_EQ(pane->intelligentModelModePopUp()->currentIndex(), 0);
        // The window is never shown, so isVisible() would be false in either case; isHidden()
        // reports what the pane itself set.
        EXPECT_TRUE(pane->intelligentModelRow()->isHidden());
        pane->intelligentModelModePopUp()->setCurrentIndex(1);
        pane->intelligentModelModeChanged(1);
        EXPECT_TRUE(custom);
        EXPECT_FALSE(pane->intelligentModelRow()->isHidden());
        EXPECT_TRUE(pane->intelligentModelPicker()->text().startsWith(QStringLiteral("OpenAI · ")))
            << pane->intelligentModelPicker()->text().toStdString();
        pane->intelligentModelModeChanged(0);
        EXPECT_FALSE(custom);
        EXPECT_TRUE(pane->intelligentModelRow()->isHidden());

        CaptureSettingsView reopened;
        EXPECT_FALSE(reopened.suggestionMemorySwitch()->isChecked());
    }
    CaptureSettingsView::openSuggestionMemory = {};
    CaptureSettingsView::hasCustomIntelligentModel = {};
    CaptureSettingsView::setCustomIntelligentModel = {};
    CaptureSettingsView::intelligentModel = {};
}

// "Custom": the chip names the provider and opens the model options under it; a model picked there is
// stored as intelligent capture's own choice at once, an effort equal to the current one stores nothing,
// and a second click closes the options.
TEST(CaptureSettingsPane, CustomModelChipStoresThePickedModel) {
    TempHome home;
    ScopedDefaults defaults;
    defaults.store().setValue(QStringLiteral("provider_openai_enabled"), true);
    CaptureSettingsView::IntelligentModelChoice stored{QStringLiteral("openai"), QStringLiteral("gpt-vision"),
                                                       AIReasoningEffort::low};
    QList<CaptureSettingsView::IntelligentModelChoice> saves;
    CaptureSettingsView::hasCustomIntelligentModel = [] { return true; };
    CaptureSettingsView::intelligentModel = [&] { return stored; };
    // Updating stored as well lets the pane read the new choice back through intelligentModel, so
    // the chip can show the picked model.
    CaptureSettingsView::saveIntelligentModel = [&](const CaptureSettingsView::IntelligentModelChoice& choice) {
        saves.append(choice);
        stored = choice;
    };
    // fetcher() returns a reference to the function in use, so assigning to fetch replaces it for
    // the whole program until realFetch is put back.
    auto& fetch = AIChatModelOptionsPopover::fetcher();
    const auto realFetch = fetch;
    // The replacement calls done() before it returns, so the models are delivered without waiting
    // for an event or a network answer.
    fetch = [](AIProviderID, std::function<void(const QList<AIModelInfo>&)> done) {
        AIModelInfo a;
        a.id = QStringLiteral("gpt-vision");
        a.name = QStringLiteral("GPT Vision");
        a.provider = QStringLiteral("openai");
        a.isVisionCapable = true;
        AIModelInfo b = a;
        b.id = QStringLiteral("gpt-vision-mini");
        b.name = QStringLiteral("GPT Vision Mini");
        done({a, b});
    };
    {
        QWidget window;
        window.resize(610, 700);
        auto* pane = new CaptureSettingsView(&window);
        pane->resize(610, 700);
        window.show();
        ASSERT_FALSE(pane->intelligentModelRow()->isHidden());
        AIChatModelPickerView* chip = pane->intelligentModelPicker();
        EXPECT_TRUE(chip->text().startsWith(QStringLiteral("OpenAI · "))) << chip->text().toStdString();

        QTest::mouseClick(chip, Qt::LeftButton);
        PopoverWindow* popover = pane->intelligentModelPopover();
        ASSERT_NE(popover, nullptr);
        EXPECT_TRUE(popover->isShown());
        // The chip's lower edge is mapped to global coordinates to be comparable with the popover
        // window's geometry.
        EXPECT_GE(popover->geometry().top(), chip->mapToGlobal(QPoint(0, chip->height())).y()); // under the chip
        auto* options = qobject_cast<AIChatModelOptionsPopover*>(popover->contentWidget());
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->provider(), AIProviderID::openai);

        // Picking the second model in the list stores it with the provider and effort in force.
        int row = -1;
        // Rows can be of other kinds than models, so the kind is tested before the model's id; row
        // stays at -1 if the model is missing from the list.
        for (int i = 0; i < options->rows().size(); ++i)
            if (options->rows()[i].kind == AIChatModelOptionsPopover::Row::Kind::model &&
                options->rows()[i].model.id == QStringLiteral("gpt-vision-mini"))
                row = i;
        ASSERT_GE(row, 0);
        options->chooseRow(row, true);
        ASSERT_EQ(saves.size(), 1);
        EXPECT_EQ(saves[0].provider, QStringLiteral("openai"));
        EXPECT_EQ(saves[0].model, QStringLiteral("gpt-vision-mini"));
        // Just the model was changed; low is the effort of the choice in force and must be carried
        // over.
        EXPECT_EQ(saves[0].effort, AIReasoningEffort::low);
        EXPECT_TRUE(chip->text().contains(QStringLiteral("mini"), Qt::CaseInsensitive)) << chip->text().toStdString();

        // Toggling would open a popover that the pick had already closed, so it is done only while
        // one is shown.
        if (pane->intelligentModelPopover() && pane->intelligentModelPopover()->isShown()) {
            pane->toggleIntelligentModelPopover();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(!pane->intelligentModelPopover() || !pane->intelligentModelPopover()->isShown());
    }
    // Back to the earlier fetcher, as the replacement would otherwise serve later tests too.
    fetch = realFetch;
    CaptureSettingsView::hasCustomIntelligentModel = {};
    CaptureSettingsView::intelligentModel = {};
    CaptureSettingsView::saveIntelligentModel = {};
}

// "Custom" while the model in force names no model (a provider whose list is not known yet): nothing
// readable is stored, yet the row stays so that a model can be picked; "Same as AI Chat" hides it.
TEST(CaptureSettingsPane, CustomWithoutAKnownModelKeepsTheRow) {
    TempHome home;
    ScopedDefaults defaults;
    int stores = 0;
    // Keeps answering false even after the setter ran, as when no stored choice can be read back.
    CaptureSettingsView::hasCustomIntelligentModel = [] { return false; };
    CaptureSettingsView::setCustomIntelligentModel = [&](bool) { ++stores; };
    // The empty model name is the case under test: there is a provider and an effort but no model
    // for the chip to name.
    CaptureSettingsView::intelligentModel = [] {
        return CaptureSettingsView::IntelligentModelChoice{QStringLiteral("glintframe"), QString(),
                                                           AIReasoningEffort::low};
    };
    {
        CaptureSettingsView pane;
        pane.intelligentModelModePopUp()->setCurrentIndex(1);
        pane.intelligentModelModeChanged(1);
        EXPECT_EQ(stores, 1);
        // The pane must keep the mode the user gave it, although hasCustomIntelligentModel still
        // says false; otherwise the row would vanish before a model could be picked.
        EXPECT_EQ(pane.intelligentModelModePopUp()->currentIndex(), 1);
        EXPECT_FALSE(pane.intelligentModelRow()->isHidden());
        EXPECT_TRUE(pane.intelligentModelPicker()->text().contains(QStringLiteral("Choose Model")))
            << pane.intelligentModelPicker()->text().toStdString();
        pane.intelligentModelModeChanged(0);
        EXPECT_TRUE(pane.intelligentModelRow()->isHidden());
    }
    CaptureSettingsView::hasCustomIntelligentModel = {};
    CaptureSettingsView::setCustomIntelligentModel = {};
    CaptureSettingsView::intelligentModel = {};
}

// Scrolling the page over a pop-up leaves its setting alone; a pop-up the user focused takes the wheel.
TEST(CaptureSettingsPane, WheelOverAPopupScrollsThePage) {
    TempHome home;
    ScopedDefaults defaults;
    QWidget window;
    auto* pane = new CaptureSettingsView(&window);
    window.resize(610, 400);
    pane->resize(610, 400);
    window.show();
    QComboBox* sound = pane->soundPopup();
    const QString before = sound->currentText();
    const auto wheel = [sound] {
        const QPointF at(sound->width() / 2.0, sound->height() / 2.0);
        // An angle delta of -120 is one notch of an ordinary wheel, turned down; for a pop-up that
        // means the next entry.
        QWheelEvent event(at, sound->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(sound, &event);
    };
    wheel();
    EXPECT_EQ(sound->currentText(), before);
    // The stored sound is checked too, since the label could stay the same while the setting
    // moved.
    EXPECT_EQ(CaptureSoundManager::selectedSound(), CaptureSound::screenCapture);
    // A widget gets keyboard focus only in the active window, so the window is activated first;
    // where the platform does not grant it, the second half is skipped.
    QApplication::setActiveWindow(&window);
    sound->setFocus();
    if (!sound->hasFocus())
        GTEST_SKIP() << "no focus for the pop-up on this platform";
    wheel();
    // The same wheel event as before, now with focus, has to move the selection.
    EXPECT_NE(sound->currentText(), before);
}
