#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

// The program's settings store: typed values (bool, int, double, string, array, dictionary, bytes)
// kept as their types and saved atomically as JSON. Absent is distinct from false: object() answers
// an invalid QVariant for a key that holds nothing.
//
// The readers follow the usual conventions of such stores: boolValue reads numbers (non-zero) and the
// texts "yes"/"true"/"1" (any case) as true; integerValue/doubleValue read numbers and numeric texts;
// stringValue reads texts and numbers. Numbers that have no value of the type asked for (NaN, the
// infinities, integers beyond 64 bits) read as absent: 0, false.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The store at $XDG_CONFIG_HOME/Glintframe/defaults.json, created on first use.
    static UserDefaults& standard();
    // Tests swap the standard store for one on another file; nullptr restores the default.
    static void setStandardForTesting(UserDefaults* store);

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return filePath_; }
    // Where the settings file that could not be read was moved when this store was opened; empty when
    // it was read (or there was none). The program tells the user once.
    QString setAsidePath() const { return setAsidePath_; }

    bool contains(const QString& key) const;
    QVariant object(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    QVariantList arrayValue(const QString& key) const;
    QVariantMap dictionaryValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;

    // An invalid QVariant removes the key. Saves at once; a failed save is traced and the value
    // stays in memory for the next save.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes the file if anything is unsaved; returns whether the file now matches memory.
    bool synchronize();
    // With background writes on, a change is in memory at once and written a moment later on the
    // "SettingsWriter" thread, so the thread that made it (the UI thread) never waits for the disk (a
    // synchronised rename can take a tenth of a second). synchronize() still writes at once. The program
    // turns it on for its own store; off, every change is written before setValue returns.
    void setWritesInBackground(bool on);
    QStringList keys() const;

    static bool readAsBool(const QVariant& value);

Q_SIGNALS:
    // Emitted on the thread that changed the value, after the change.
    void valueChanged(const QString& key);

private:
    void load();
    bool saveLocked();
    QByteArray encodedLocked() const;
    bool writeFile(const QByteArray& json) const;
    void changedLocked();
    void writePending();

    QString filePath_;
    QString setAsidePath_;
    mutable QMutex mutex_;
    QVariantMap values_;
    bool dirty_ = false;
    bool background_ = false;
    bool writeScheduled_ = false;
    quint64 generation_ = 0; // counts changes, so a write knows whether it saved the latest
    QMutex writeMutex_;      // one write at a time, each of a copy taken once it may start
    // The file could be neither read nor moved aside: it is never written over in this run.
    bool readOnly_ = false;
};
