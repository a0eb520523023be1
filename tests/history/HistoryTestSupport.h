/*
 * Gives history tests a throwaway database and ready-made records, so a test spells out just the
 * values it cares about. The fixture opens a HistoryStore on a file in its own temporary folder,
 * and its builders return plain values; nothing reaches the database until a test inserts it. A
 * capture's image path comes from the open store, so session() needs a fixture, while the other
 * builders are static, and an action is tied to its capture by the id copied from it.
 */
#pragma once

#include "history/HistoryStore.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

// A store on its own database file in a fresh folder, and builders of plausible records.
struct HistoryFixture {
    // Must stay the first member: dbPath and store are initialised from it in this order, and
    // destruction runs backwards, so the store goes before its folder is deleted.
    QTemporaryDir dir;
    QString dbPath = dir.filePath(QStringLiteral("history.sqlite"));
    std::unique_ptr<HistoryStore> store = std::make_unique<HistoryStore>(dbPath);

    QString imagesDir() const { return store->imagesDirectoryPath(); }

    // A capture whose cached image (a few bytes) exists in the images folder.
    CaptureSession session(const QDateTime& createdAt, const QString& title = QStringLiteral("Copied Screenshot"),
                           bool withImage = true) const {
        CaptureSession s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        s.title = title;
        s.mode = QStringLiteral("copy");
        // Set even when withImage is false, so a test can write its own picture there or leave the
        // file missing.
        s.imagePath = imagesDir() + QLatin1Char('/') + s.id + QStringLiteral(".png");
        s.width = 800;
        s.height = 600;
        s.scale = 2.0;
        s.createdAt = createdAt;
        s.updatedAt = createdAt;
        // Three bytes that are no valid PNG: the file exists, but decoding it fails. The QFile
        // closes, and so flushes, at the end of this block.
        if (withImage) {
            QFile f(s.imagePath);
            f.open(QIODevice::WriteOnly);
            f.write("png");
        }
        return s;
    }

    static CaptureActionRecord action(const CaptureSession& s, const QDateTime& at,
                                      const QString& provider = QStringLiteral("openai")) {
        CaptureActionRecord r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        r.sessionID = s.id;
        r.actionID = QStringLiteral("explain");
        r.actionName = QStringLiteral("Explain");
        r.actionIcon = QStringLiteral("sparkles");
        r.providerID = provider;
        r.model = QStringLiteral("gpt-test");
        r.prompt = QStringLiteral("Explain this");
        r.result = QStringLiteral("It is a dialog.");
        r.createdAt = at;
        return r;
    }

    static AIChatSession chat(const QString& title, const QDateTime& at, const QString& provider = QStringLiteral("anthropic")) {
        AIChatSession c;
        c.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        c.title = title;
        c.preview = QStringLiteral("preview");
        c.actionName = QStringLiteral("Chat");
        c.actionIcon = QStringLiteral("message");
        c.providerID = provider;
        c.model = QStringLiteral("claude-test");
        c.originalPrompt = QString();
        c.createdAt = at;
        c.updatedAt = at;
        return c;
    }

    static AIChatMessage message(AIChatRole role, const QString& text, const QDateTime& at) {
        AIChatMessage m;
        m.role = role;
        m.text = text;
        m.createdAt = at;
        return m;
    }
};

// Counts posts of one notification name while alive.
class NotificationCounter {
public:
    explicit NotificationCounter(const char* name) {
        // The handler reaches count through this, so the counter has to stay at one address; its
        // QObject member already rules out copying and moving.
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), &context_,
                                                        [this](const Notification&) { ++count; });
    }
    int count = 0;

private:
    QObject context_;
};

// Months and days count from 1 and the time defaults to noon: utc(2025, 3, 12) is 12 March 2025,
// 12:00:00.000 UTC.
inline QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
