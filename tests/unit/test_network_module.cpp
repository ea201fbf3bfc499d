// Requests go through the network module, which is loaded on the first one: a module that cannot
// be loaded makes a request end as one without an answer (a write is kept for later), and the
// next request loads it once it is there.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "platform/net.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/test_accounts.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

class TestNetworkModule : public QObject {
    Q_OBJECT
    TestServer server;

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    // Runs first: nothing in this program has loaded the module yet.
    void aMissingModuleLosesNoWriteAndIsLoadedOnceThere() {
        AppFixture fx;
        fx.setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("shop-1"));
        QTemporaryDir empty;
        qputenv("QRD_MODULE_DIR", empty.path().toUtf8());

        ApiService api;
        LogCapture log;
        const Json body = Json::parse(R"({"id":"s1","user_id":"shop-1","total":5})");
        const ApiResponse offline =
            QCoro::waitFor(api.post(QStringLiteral("/api/sales"), body, OfflineFallback::Use));
        QVERIFY(offline.ok());
        QCOMPARE(offline.source, ApiResponse::Source::Offline);
        QCOMPARE(Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).size(), 1);
        const QString why = QStringLiteral("qrd-net.so not found in ") + empty.path();
        QVERIFY(log.contains(QStringLiteral("❌ The network module cannot be loaded: ") + why));
        QVERIFY(log.containsPrefix(QStringLiteral("📡 Offline Mode Notice for POST /api/sales: ") + why));
        QCOMPARE(net::connectionKinds(), QStringList{QStringLiteral("other")});
        QVERIFY(QCoro::waitFor(net::lookupHost(QStringLiteral("localhost"))).isEmpty());
        QVERIFY(!server.requestLog().contains("/api/sales"));

        qunsetenv("QRD_MODULE_DIR");
        const ApiResponse sent = QCoro::waitFor(api.post(QStringLiteral("/api/sales"), body, OfflineFallback::Use));
        QCOMPARE(sent.source, ApiResponse::Source::Server);
        QVERIFY2(sent.ok(), qPrintable(QString::number(sent.status) + json::dump(sent.data)));
        QVERIFY(server.requestLog().contains("/api/sales"));
        QVERIFY(!QCoro::waitFor(net::lookupHost(QStringLiteral("localhost"))).isEmpty());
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

QTEST_GUILESS_MAIN(TestNetworkModule)
#include "test_network_module.moc"
