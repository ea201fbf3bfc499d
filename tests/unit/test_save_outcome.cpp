// What a form tells the user after a save, for every way a save ends against the local backend.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "services/save_outcome.h"
#include "support/shortcuts.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using shortcuts::queueLength;

using namespace std::chrono_literals;

// The data tables below use both types as columns, and QtTest moves column values through Qt's
// meta-type system.
Q_DECLARE_METATYPE(SaveOutcome)
Q_DECLARE_METATYPE(ScreenContext::Tone)

namespace {
// Each text is different, so a row shows which one was picked. The last two are prefixes:
// "Operation Error: " followed by the server's "Simulated failure" gives the text the refused rows
// expect.
SaveTexts texts() {
    return SaveTexts{QStringLiteral("Saved!"), QStringLiteral("Saved offline."), QStringLiteral("Operation Error: "),
                     QStringLiteral("Failed: ")};
}
} // namespace

class TestSaveOutcome : public QObject {
    Q_OBJECT
    TestServer server;
    // Lives for one data row only, because QtTest runs init() and cleanup() around each row. A
    // changed probe or backend address therefore does not reach the next row.
    std::unique_ptr<SignedInBackend> fx;

    // How the backend is reached for one row: "up", "probe none", "closed port", or a status the
    // backend answers for the write.
    void arrange(const QString& road, int status) {
        // "up" matches neither comparison and leaves the fixture as init() built it. "probe none"
        // changes only what the connectivity probe reports, while the server itself stays
        // reachable.
        if (road == QLatin1String("probe none")) fx->connectivity->kinds = {QStringLiteral("none")};
        // Here the probe still reports a connection, so the write is tried and fails at the
        // socket.
        if (road == QLatin1String("closed port"))
            fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // Zero stands for no fault. The fault covers only POST to /api/sales, the path both tests
        // write to.
        if (status) QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), status));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server);
        QVERIFY(fx->ready);
    }
    // Dropped here and not left to init(): the assignment there builds the new fixture before it
    // destroys the old one, so two would exist at once.
    void cleanup() { fx.reset(); }

    void queuedSave_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<SaveOutcome>("outcome");
        QTest::addColumn<ScreenContext::Tone>("tone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("queued");
        const QString sale = QStringLiteral(R"({"name":"Ali","amount":10.0})");
        QTest::newRow("sent") << "up" << 0 << sale << SaveOutcome::Sent << ScreenContext::Tone::Success << "Saved!" << 0;
        QTest::newRow("no connection") << "probe none" << 0 << sale << SaveOutcome::Queued << ScreenContext::Tone::Warning
                                       << "Saved offline." << 1;
        // The REST client keeps a write that got no answer and answers as if sent.
        QTest::newRow("no answer") << "closed port" << 0 << sale << SaveOutcome::Queued << ScreenContext::Tone::Warning
                                   << "Saved offline." << 1;
        // A 503 puts the write in the queue, whereas the 422 below is a final answer and leaves
        // the queue empty.
        QTest::newRow("server failing") << "up" << 503 << sale << SaveOutcome::Queued << ScreenContext::Tone::Warning
                                        << "Saved offline." << 1;
        QTest::newRow("refused") << "up" << 422 << sale << SaveOutcome::Refused << ScreenContext::Tone::Error
                                 << "Operation Error: Simulated failure" << 0;
        // Same road as "no connection", but the body holds a password field. Such a write is not
        // queued, so the user gets the failure text and the queue length stays 0.
        QTest::newRow("cannot be kept") << "probe none" << 0 << QStringLiteral(R"({"name":"Ali","password":"x"})")
                                        << SaveOutcome::Failed << ScreenContext::Tone::Error
                                        << "Failed: No network connection" << 0;
    }
    void queuedSave() {
        QFETCH(QString, road);
        QFETCH(int, status);
        QFETCH(QString, body);
        arrange(road, status);
        // waitFor() runs an event loop until the coroutine is done, so the queue is already in its
        // final state when it is counted below.
        const QueueResult r = QCoro::waitFor(
            SyncService::queueRequest(Json::parse(body.toStdString()), QStringLiteral("/api/sales"), QStringLiteral("POST")));
        const SaveFeedback f = describeSave(r, texts());
        QTEST(f.outcome, "outcome");
        QTEST(f.tone, "tone");
        QTEST(f.text, "text");
        // Counted in the store itself, so a message that says "Saved offline." is checked against
        // an entry that really exists.
        QTEST(queueLength(), "queued");
        // stored() must be true for Sent and Queued and false for Refused and Failed, whatever the
        // row.
        QCOMPARE(f.stored(), f.outcome == SaveOutcome::Sent || f.outcome == SaveOutcome::Queued);
    }

    // These rows skip SyncService and hand describeSave() an ApiResponse, its other input type. A
    // 500 is Refused here, while a 503 sent through queueRequest() is Queued.
    void directPost_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("status");
        QTest::addColumn<SaveOutcome>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("sent") << "up" << 0 << SaveOutcome::Sent << "Saved!";
        QTest::newRow("no answer") << "closed port" << 0 << SaveOutcome::Queued << "Saved offline.";
        // An error answer is not kept by the REST client: the user must learn it was not saved.
        QTest::newRow("server error") << "up" << 500 << SaveOutcome::Refused << "Operation Error: Simulated failure";
        QTest::newRow("refused") << "up" << 400 << SaveOutcome::Refused << "Operation Error: Simulated failure";
    }
    void directPost() {
        QFETCH(QString, road);
        QFETCH(int, status);
        arrange(road, status);
        auto task = ApiService::instance().post(QStringLiteral("/api/sales"), Json::parse(R"({"name":"Ali"})"));
        const ApiResponse r = QCoro::waitFor(std::move(task));
        const SaveFeedback f = describeSave(r, texts());
        QTEST(f.outcome, "outcome");
        QTEST(f.text, "text");
    }

    // Repeats the "no connection" case with one field of the texts changed. The outcome must stay
    // Queued and only the tone may move from Warning to Success.
    void queuedInTheColourOfSuccessWhenTheFormSaysSo() {
        fx->connectivity->kinds = {QStringLiteral("none")};
        SaveTexts t = texts();
        t.queuedTone = ScreenContext::Tone::Success;
        const QueueResult r = QCoro::waitFor(
            SyncService::queueRequest(Json::parse(R"({"name":"Ali"})"), QStringLiteral("/api/sales"), QStringLiteral("POST")));
        const SaveFeedback f = describeSave(r, t);
        QCOMPARE(f.outcome, SaveOutcome::Queued);
        QCOMPARE(f.tone, ScreenContext::Tone::Success);
    }
};

QRD_TEST_GUILESS_MAIN(TestSaveOutcome)
#include "test_save_outcome.moc"
