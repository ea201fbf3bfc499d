// Requests go through the network module, which is loaded on the first one: a module that cannot
// be loaded makes a request an error that says so (nothing is kept for later), and the next
// request loads it once it is there.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "platform/app_module.h"
#include "platform/net.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestNetworkModule : public QObject {
    Q_OBJECT
    TestServer server;

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    // Runs first: nothing in this program has loaded the module yet. Without it nothing can be
    // sent at all: a request is an error that names the module and its folder, never an offline
    // answer (a write kept in the queue would wait there for good). The next request loads the
    // module once it is there.
    void aMissingModuleIsAnErrorAndIsLoadedOnceThere() {
        AppFixture fx;
        fx.setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("shop-1"));
        QTemporaryDir empty;
        const QByteArray modules = qgetenv("QRD_MODULE_DIR");
        qputenv("QRD_MODULE_DIR", empty.path().toUtf8());

        ApiService api;
        LogCapture log;
        QCOMPARE(AppModule::logMissing(), AppModule::names());
        QVERIFY(log.contains(QStringLiteral("❌ The module qrd-net is missing: qrd-net.so not found in ") +
                             empty.path()));
        const QString why =
            QStringLiteral("The network module cannot be loaded: qrd-net.so not found in ") + empty.path();
        const Json body = Json::parse(R"({"id":"s1","user_id":"shop-1","total":5})");
        const ApiResponse write =
            QCoro::waitFor(api.post(QStringLiteral("/api/sales"), body, OfflineFallback::Use));
        const ApiResponse read =
            QCoro::waitFor(api.get(QStringLiteral("/api/sales"), Json{{"user_id", "shop-1"}}));
        for (const ApiResponse& r : {write, read}) {
            QVERIFY(!r.ok());
            QCOMPARE(r.error, ApiResponse::Error::Invalid);
            QCOMPARE(r.errorText, why);
            QCOMPARE(r.source, ApiResponse::Source::Server);
        }
        QVERIFY(Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).isEmpty());
        QVERIFY(log.contains(QStringLiteral("❌ ") + why));
        QVERIFY(!log.containsPrefix(QStringLiteral("📡 Offline Mode Notice")));
        QCOMPARE(net::connectionKinds(), QStringList{QStringLiteral("other")});
        QVERIFY(QCoro::waitFor(net::lookupHost(QStringLiteral("localhost"))).isEmpty());
        QVERIFY(!server.requestLog().contains("/api/sales"));

        qputenv("QRD_MODULE_DIR", modules);
        QVERIFY(AppModule::logMissing().isEmpty());
        const ApiResponse sent = QCoro::waitFor(api.post(QStringLiteral("/api/sales"), body, OfflineFallback::Use));
        QCOMPARE(sent.source, ApiResponse::Source::Server);
        QVERIFY2(sent.ok(), qPrintable(QString::number(sent.status) + json::dump(sent.data)));
        QVERIFY(server.requestLog().contains("/api/sales"));
        QVERIFY(!QCoro::waitFor(net::lookupHost(QStringLiteral("localhost"))).isEmpty());
    }

    // The modules are looked for in the program's own folder only, not in the folder above it.
    void modulesAreLookedForBesideTheProgramOnly() {
        const QByteArray modules = qgetenv("QRD_MODULE_DIR");
        qunsetenv("QRD_MODULE_DIR");
        const QString folder = AppModule::folder();
        const QStringList missing = AppModule::logMissing();
        qputenv("QRD_MODULE_DIR", modules);
        QCOMPARE(folder, QCoreApplication::applicationDirPath());
        // The tests run one folder below the build folder, which holds the modules.
        QVERIFY(QFile::exists(QString::fromLocal8Bit(modules) + QStringLiteral("/qrd-net.so")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/qrd-net.so")));
        QCOMPARE(missing, AppModule::names());
    }

    // A reply whose client goes away before the answer still ends, as one without an answer.
    void aReplyOutlivingItsClientEnds() {
        StallServer stall;
        auto* client = new net::Client;
        std::unique_ptr<net::Reply> reply(client->send(net::Request(QUrl(stall.baseUrl() + QStringLiteral("/x")))));
        QVERIFY(!reply->isFinished());
        bool ended = false;
        connect(reply.get(), &net::Reply::finished, this, [&ended] { ended = true; });
        delete client;
        QVERIFY(ended);
        QVERIFY(reply->isFinished());
        QVERIFY(reply->failed());
        QCOMPARE(reply->status(), 0);
        QCOMPARE(reply->errorString(), QStringLiteral("The request was dropped before it ended"));
        QCoro::waitFor(reply->waitForFinished()); // at once
    }
};

QRD_TEST_GUILESS_MAIN(TestNetworkModule)
#include "test_network_module.moc"
