/*
 * Checks how an installation's identifier is created and kept in the defaults store, and how a
 * readable device name is built from firmware files and the host name. The file-based cases write
 * their input to temporary directories, so they don't depend on the real settings or hardware.
 */
#include "core/DeviceIdentity.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace DeviceIdentity;

TEST(DeviceIdentity, DeviceIdIsMadeOnceAndSurvivesARestart) {
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.json");
    QString first;
    {
        // The scope destroys this store before another opens the same file, as a restart would.
        // The identifier must have reached the file by then.
        UserDefaults store(file);
        first = deviceID(store);
        EXPECT_FALSE(QUuid::fromString(first).isNull());
        EXPECT_EQ(store.stringValue(deviceIDKey), first);
        EXPECT_EQ(deviceID(store), first);
    }
    UserDefaults restarted(file);
    EXPECT_EQ(deviceID(restarted), first);
}

TEST(DeviceIdentity, AStoredIdIsNeverRewrittenWhateverItLooksLike) {
    QTemporaryDir dir;
    UserDefaults store(dir.filePath("defaults.json"));
    // Nothing is validated, trimmed or changed in case: malformed text, a leading space and either
    // letter case come back exactly as stored.
    for (const QString& stored :
         {QString(), QStringLiteral("not-a-uuid"), QStringLiteral(" 1B4E28BA-2FA1-11D2-883F-0016D3CCA427"),
          QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427")}) {
        store.setValue(deviceIDKey, stored);
        EXPECT_EQ(deviceID(store), stored) << "the cloud knows this installation by it";
        EXPECT_EQ(store.stringValue(deviceIDKey), stored);
    }
}

TEST(DeviceIdentity, MachineNameFromFirmwareTables) {
    struct Case {
        const char* vendor;
        const char* product;
        const char* version;
        const char* expected;
    };
    // The rows pin the naming rules: vendor names are shortened, a vendor already at the start of
    // the product is not repeated, and the Lenovo row takes its model from the version.
    // Placeholder texts are dropped, so one usable part stands alone, and with none the name is
    // Linux.
    const Case cases[] = {
        {"Dell Inc.", "XPS 13 9310", "", "Dell XPS 13 9310"},
        {"LENOVO", "20XW0055GE", "ThinkPad X1 Carbon Gen 9", "Lenovo ThinkPad X1 Carbon Gen 9"},
        {"ASUSTeK COMPUTER INC.", "ZenBook UX425EA_UX425EA", "1.0", "ASUS ZenBook UX425EA_UX425EA"},
        {"Framework", "Laptop (12th Gen Intel Core)", "A6", "Framework Laptop (12th Gen Intel Core)"},
        {"HP", "HP EliteBook 840 G8 Notebook PC", "", "HP EliteBook 840 G8 Notebook PC"},
        {"System manufacturer", "System Product Name", "System Version", "Linux"},
        {"To Be Filled By O.E.M.", "B550 Phantom Gaming 4", "", "B550 Phantom Gaming 4"},
        {"Micro-Star International Co., Ltd.", "To be filled by O.E.M.", "", "MSI"},
        {"QEMU", "Standard PC (Q35 + ICH9, 2009)", "pc-q35-7.2", "QEMU Standard PC (Q35 + ICH9, 2009)"},
        {nullptr, nullptr, nullptr, "Linux"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        auto write = [&](const char* name, const char* value) {
            // A null value leaves the file out, whereas an empty string writes a file with only a
            // line break.
            if (!value)
                return;
            QFile f(dir.filePath(name));
            // A failed assertion leaves only this lambda, so the remaining files and cases still
            // run.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(value) + "\n");
        };
        write("sys_vendor", c.vendor);
        write("product_name", c.product);
        write("product_version", c.version);
        EXPECT_EQ(machineNameFromDmi(dir.path()), c.expected) << (c.product ? c.product : "(none)");
    }
}

TEST(DeviceIdentity, DeviceNameJoinsMachineAndTrimmedHostName) {
    EXPECT_EQ(deviceName("Dell XPS 13", "  studio-desk\n"), "Dell XPS 13 studio-desk");
    // A host name of only white space adds neither text nor a trailing space.
    EXPECT_EQ(deviceName("Linux", " \n"), "Linux");
    EXPECT_EQ(deviceName("Linux", QString()), "Linux");

    QTemporaryDir dir;
    QFile info(dir.filePath("machine-info"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's Laptop\"\n");
    // Closing flushes the text to disk before prettyHostName opens the file by name.
    info.close();
    EXPECT_EQ(prettyHostName(info.fileName()), "Ada's Laptop");
    // Without machine-info the plain host name stands in.
    EXPECT_EQ(prettyHostName(dir.filePath("missing")), QSysInfo::machineHostName());
    // The name depends on the machine running the test, so only its stability can be checked.
    EXPECT_EQ(machineName(), machineName());
}
