// The preferences store's database driver, loaded beside the main thread before the application
// object is made: the toolkit then opens its databases with the library already in place.
#include "core/preferences.h"
#include "platform/library_ahead.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <dlfcn.h>

namespace {
bool isLoaded(const std::string& file) {
    return dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}
} // namespace

class LibraryAheadTest : public QObject {
    Q_OBJECT
private slots:
    // A file that cannot be loaded is skipped; the others are loaded, and the driver's plugin
    // loaded so is the one the toolkit then uses.
    void loadsWhatItCanBeforeTheApplicationObject() {
        if (!QFile::exists(Preferences::driverPlugin())) QSKIP("no SQLite driver plugin here");
        const std::string plugin = QFile::encodeName(Preferences::driverPlugin()).toStdString();
        QVERIFY(!isLoaded(plugin));
        QCOMPARE(loadLibrariesBeside({"/nonexistent/libnothing.so", plugin}).get(), 1);
        QVERIFY(isLoaded(plugin));

        int argc = 1;
        char name[] = "unit_library_ahead";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ahead"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT 6 * 7")) && q.next());
            QCOMPARE(q.value(0).toInt(), 42);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ahead"));
    }
};

QTEST_APPLESS_MAIN(LibraryAheadTest)
#include "test_library_ahead.moc"
