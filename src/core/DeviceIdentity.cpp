/*
 * Supplies the installation's id and a readable name for the computer. The id is read from the
 * settings, or created and saved on first use. The name joins a machine name, built from firmware
 * fields after placeholders and company suffixes are removed, with the host name from the machine
 * info file or the system. The machine name is computed once per process, while hostName() looks
 * the host part up on each call.
 */
#include "core/DeviceIdentity.h"

#include "platform/UserDefaults.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

namespace DeviceIdentity {

namespace {

// Reads at most 256 bytes. A missing or unreadable file gives an empty string, which
// isPlaceholder() treats as unset. simplified() also removes the newline that ends such files,
// which would otherwise defeat the exact comparisons.
QString readField(const QString& dir, const char* name) {
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(256)).simplified();
}

// Firmware fields that vendors leave with a placeholder.
bool isPlaceholder(const QString& value) {
    static const QStringList placeholders{QStringLiteral("to be filled by o.e.m."),
                                          QStringLiteral("system product name"),
                                          QStringLiteral("system manufacturer"),
                                          QStringLiteral("default string"),
                                          QStringLiteral("not specified"),
                                          QStringLiteral("not applicable"),
                                          QStringLiteral("none"),
                                          QStringLiteral("o.e.m."),
                                          QStringLiteral("oem"),
                                          QStringLiteral("type1productconfigid"),
                                          QStringLiteral("unknown"),
                                          QStringLiteral("system version"),
                                          QStringLiteral("to be filled by oem"),
                                          QStringLiteral("123456789")};
    // The value is lowercased and compared whole, so entries in the list must be lower case:
    // "Default String" matches, "Default String 2" does not.
    return value.isEmpty() || placeholders.contains(value.toLower());
}

// "ASUSTeK COMPUTER INC." reads as "ASUS", "Dell Inc." as "Dell", "LENOVO" as "Lenovo".
QString cleanVendor(const QString& raw) {
    struct Known {
        const char* prefix;
        const char* name;
    };
    static const Known known[] = {
        {"asustek", "ASUS"},    {"dell", "Dell"},           {"lenovo", "Lenovo"},       {"hewlett-packard", "HP"},
        {"hp", "HP"},           {"micro-star", "MSI"},      {"gigabyte", "Gigabyte"},   {"acer", "Acer"},
        {"samsung", "Samsung"}, {"microsoft", "Microsoft"}, {"framework", "Framework"}, {"apple", "Apple"},
        {"toshiba", "Toshiba"}, {"fujitsu", "Fujitsu"},     {"razer", "Razer"},         {"system76", "System76"},
        {"tuxedo", "TUXEDO"},   {"huawei", "Huawei"}};
    const QString lower = raw.toLower();
    for (const Known& k : known) {
        const QString prefix = QLatin1String(k.prefix);
        // A prefix of up to four letters must be the whole text or be followed by a space or
        // comma: "abcd" would match "abcd, inc." but not "abcdef". Longer prefixes may run on into
        // further letters, as they are unlikely to match by chance.
        if (lower == prefix || lower.startsWith(prefix + QLatin1Char(' ')) ||
            lower.startsWith(prefix + QLatin1Char(',')) || (prefix.size() > 4 && lower.startsWith(prefix)))
            return QLatin1String(k.name);
    }
    // For vendors not in the table, a legal form at the very end is cut off: "Example Co., Ltd."
    // becomes "Example". It needs a comma or space before it, so a name that merely ends in "co"
    // stays whole.
    static const QRegularExpression suffix(
        QStringLiteral("[,\\s]+(inc\\.?|corporation|corp\\.?|co\\.?,?\\s*ltd\\.?|ltd\\.?|limited|gmbh|s\\.a\\.|llc)$"),
        QRegularExpression::CaseInsensitiveOption);
    QString v = raw;
    v.remove(suffix);
    return v.trimmed();
}

} // namespace

QString deviceID(UserDefaults& defaults) {
    const QString key = QLatin1String(deviceIDKey);
    const std::optional<QString> stored = defaults.stringValue(key);
    // The cloud service knows the installation by the id it was first given: a stored one is used as it
    // is, whatever it looks like, and never replaced.
    if (stored)
        return *stored;
    // A random UUID in upper case without braces, saved before it is returned so that the next
    // call finds the same id.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setValue(key, fresh);
    return fresh;
}

QString deviceID() {
    return deviceID(UserDefaults::standard());
}

QString machineNameFromDmi(const QString& dir) {
    const QString vendorRaw = readField(dir, "sys_vendor");
    QString product = readField(dir, "product_name");
    const QString version = readField(dir, "product_version");
    const QString vendor = isPlaceholder(vendorRaw) ? QString() : cleanVendor(vendorRaw);
    // Some vendors keep a type code in product_name and the marketing name in product_version.
    if (vendor == QLatin1String("Lenovo") && !isPlaceholder(version))
        product = version;
    // Checked after the swap above, so a usable version can stand in for a placeholder product.
    if (isPlaceholder(product))
        product.clear();
    // With no product the vendor alone is the name, and with neither it is "Linux", so the result
    // is never empty.
    if (product.isEmpty())
        return vendor.isEmpty() ? QStringLiteral("Linux") : vendor;
    // Avoids naming the vendor twice: "Acme" with "ACME Book 5" stays "ACME Book 5", while "Acme"
    // with "Book 5" gives "Acme Book 5".
    if (vendor.isEmpty() || product.startsWith(vendor, Qt::CaseInsensitive))
        return product;
    return vendor + QLatin1Char(' ') + product;
}

QString machineName() {
    // Computed once, also when asked from two threads at once; the others wait for it.
    static const QString name = machineNameFromDmi(QStringLiteral("/sys/class/dmi/id"));
    return name;
}

QString deviceName(const QString& machine, const QString& pretty) {
    const QString trimmed = pretty.trimmed();
    // A blank host name adds nothing, not even a trailing space.
    return trimmed.isEmpty() ? machine : machine + QLatin1Char(' ') + trimmed;
}

QString prettyHostName(const QString& machineInfoPath) {
    QFile f(machineInfoPath);
    if (f.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(f.read(64 * 1024)).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
                continue;
            // 16 is the length of "PRETTY_HOSTNAME=".
            QString value = line.mid(16).trimmed();
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one. The two must be the same character, or the value stays as it is.
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
                value.endsWith(value.front()))
                value = value.mid(1, value.size() - 2);
            // Just the escaped double quote is undone; other backslash sequences stay as written.
            value.replace(QLatin1String("\\\""), QLatin1String("\""));
            // A blank value does not end the search; a later line may still supply the name.
            if (!value.trimmed().isEmpty())
                return value;
        }
    }
    // Reached when the file cannot be opened or holds no usable name.
    return QSysInfo::machineHostName();
}

QString hostName() {
    return deviceName(machineName(), prettyHostName());
}

} // namespace DeviceIdentity
