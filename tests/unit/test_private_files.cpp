// What this application leaves on the disk of a machine that other people use too: its data
// folder and files are the user's alone from the moment they exist, a wiped store holds nothing
// of what it held in any of its files, and a receipt handed to a viewer is written where nobody
// else can foresee or plant its name.
#include "core/preferences.h"
#include "core/private_files.h"
#include "core/seams.h"
#include "core/settings.h"
#include "support/recording_seams.h"
#include "support/test_main.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

namespace {

// The permission bits of a file as a number (0600, 0700...).
int modeOf(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    int mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 0040;
    if (p & QFileDevice::WriteGroup) mode |= 0020;
    if (p & QFileDevice::ExeGroup) mode |= 0010;
    if (p & QFileDevice::ReadOther) mode |= 0004;
    if (p & QFileDevice::WriteOther) mode |= 0002;
    if (p & QFileDevice::ExeOther) mode |= 0001;
    return mode;
}

QString octal(int mode) { return QString::number(mode, 8); }

// Every file of a folder, with its raw bytes.
QHash<QString, QByteArray> rawFiles(const QString& folder) {
    QHash<QString, QByteArray> out;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly)) out.insert(info.fileName(), f.readAll());
    }
    return out;
}

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void cleanup() {
        qunsetenv("QRD_DATA_DIR");
        Preferences::useFile(tmp.filePath(QStringLiteral("closed.sqlite")));
        seams::resetAll();
    }

    // A test run has a home of its own: tests run at once never read one another's stored
    // language, session or logo, and none reads or changes the user's own files.
    void aTestRunKeepsItsFilesInAHomeOfItsOwn() {
        const passwd* user = getpwuid(getuid());
        QVERIFY(user && user->pw_dir);
        const QString home = QDir::homePath(), usersHome = QDir(QString::fromLocal8Bit(user->pw_dir)).absolutePath();
        QVERIFY2(home != usersHome, qPrintable(home));
        for (const QString& path : {Settings::dataDir(), Settings::userSettingsPath(),
                                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
            QVERIFY2(path.startsWith(home + QLatin1Char('/')), qPrintable(path));
    }

    // The data folder is made 0700 (with the folders above it as the system makes them), the
    // store and its write-ahead log and index 0600, as soon as they exist; a folder and a store
    // of an older version, open to everybody, are narrowed when they are next used.
    void dataFolderAndStoreAreTheUsersAlone_data() {
        QTest::addColumn<bool>("older");
        QTest::newRow("made now") << false;
        QTest::newRow("left open by an older version") << true;
    }
    void dataFolderAndStoreAreTheUsersAlone() {
        QFETCH(bool, older);
        const QString folder = tmp.filePath(QStringLiteral("home/%1/.local/share/app").arg(QTest::currentDataTag()));
        const QString store = folder + QStringLiteral("/preferences.sqlite");
        if (older) {
            QVERIFY(QDir().mkpath(folder));
            {
                Preferences open(store);
                QVERIFY(open.setString(QStringLiteral("k"), QStringLiteral("v")));
            }
            for (const QString& f : QDir(folder).entryList(QDir::Files))
                QVERIFY(QFile::setPermissions(QDir(folder).filePath(f), QFileDevice::Permissions(0x6644)));
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        }
        qputenv("QRD_DATA_DIR", folder.toUtf8());
        QCOMPARE(Settings::dataDir(), folder);
        QCOMPARE(octal(modeOf(folder)), QStringLiteral("700"));

        Preferences::useFile(store);
        Preferences& prefs = Preferences::instance();
        QVERIFY(prefs.setString(QStringLiteral("email"), QStringLiteral("owner@shop.test")));
        QVERIFY(prefs.appendToStringList(QStringLiteral("queue"), QStringLiteral("entry")) > 0);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QVERIFY2(files.contains(QStringLiteral("preferences.sqlite-wal")), qPrintable(files.join(',')));
        for (const QString& f : files)
            QVERIFY2(modeOf(QDir(folder).filePath(f)) == 0600, qPrintable(f + QLatin1Char(' ') + octal(modeOf(QDir(folder).filePath(f)))));
    }

    // After clear() not one of the store's files holds a byte of what was stored: not the main
    // file's freed pages, not the write-ahead log. The store stays usable.
    void clearLeavesNothingInTheFiles() {
        const QString folder = tmp.filePath(QStringLiteral("wipe"));
        QVERIFY(privatefiles::ensureFolder(folder));
        Preferences::useFile(folder + QStringLiteral("/preferences.sqlite"));
        Preferences& prefs = Preferences::instance();
        const QString secret = QStringLiteral("Marker-Supplier-7731");
        for (int i = 0; i < 300; ++i) {
            QVERIFY(prefs.setString(QStringLiteral("http_cache_/api/inventory/products_%1").arg(i),
                                    QStringLiteral(R"({"data":[{"name":"%1","supplier":"%1","n":%2}]})").arg(secret).arg(i)));
            QVERIFY(prefs.appendToStringList(QStringLiteral("offline_sync_queue"), secret + QString::number(i)) > 0);
        }
        const auto holds = [&] {
            QStringList where;
            const QHash<QString, QByteArray> files = rawFiles(folder);
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it.value().contains(secret.toUtf8()) || it.value().contains("http_cache_")) where << it.key();
            return where;
        };
        QVERIFY(!holds().isEmpty()); // the search finds what is there
        QVERIFY(prefs.clear());
        QVERIFY2(holds().isEmpty(), qPrintable(holds().join(',')));
        QVERIFY(prefs.keys().isEmpty());
        QVERIFY(prefs.setString(QStringLiteral("language"), QStringLiteral("ar")));
        QCOMPARE(prefs.stringOr(QStringLiteral("language")), QStringLiteral("ar"));
    }

    // A receipt handed to the viewer is written under its own name into a folder of this run
    // that only this user may enter, whose name nobody can foresee: a link planted at the old,
    // predictable place is neither followed nor touched.
    void sharedReceiptsAreWrittenPrivately() {
        auto launcher = std::make_unique<RecordingLauncher>();
        RecordingLauncher* opened = launcher.get();
        seams::setLauncher(std::move(launcher));
        const QString planted = QDir::temp().filePath(QStringLiteral("receipt_S-PRIVATE-1.pdf"));
        const QString victim = tmp.filePath(QStringLiteral("victim.txt"));
        QFile::remove(planted);
        {
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("keep me");
        }
        QVERIFY(QFile::link(victim, planted));

        const seams::SharedFile shared =
            QCoro::waitFor(seams::printService().share(QByteArray("%PDF-1.4 receipt"), QStringLiteral("receipt_S-PRIVATE-1.pdf")));
        QVERIFY(shared.opened);
        QCOMPARE(opened->opened, QList<QUrl>{QUrl::fromLocalFile(shared.path)});
        QCOMPARE(QFileInfo(shared.path).fileName(), QStringLiteral("receipt_S-PRIVATE-1.pdf"));
        QVERIFY(QFileInfo(shared.path).absolutePath() != QFileInfo(planted).absolutePath());
        QCOMPARE(octal(modeOf(QFileInfo(shared.path).absolutePath())), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(shared.path)), QStringLiteral("600"));
        QFile written(shared.path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("%PDF-1.4 receipt"));
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me"));
        QFile::remove(planted);

        // No program for it: the answer says so and where it lies.
        opened->fails = true;
        const seams::SharedFile unopened =
            QCoro::waitFor(seams::printService().share(QByteArray("%PDF-1.4 again"), QStringLiteral("receipt_2.pdf")));
        QVERIFY(!unopened.opened);
        QVERIFY(QFileInfo(unopened.path).isFile());
        QVERIFY(!unopened.error.isEmpty());
    }
};

QRD_TEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
