// The save guard and the save feedback as a person meets them: presses on the window, the
// outcome's snack bar, the button given back however the save ends.
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/widgets/form_save.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A form of one field that saves as every form does: guard first, then the wait, then the feedback.
class OneFieldForm : public QWidget {
public:
    OneFieldForm() {
        auto* layout = new QVBoxLayout(this);
        name = new QLineEdit(this);
        save = new QPushButton(QStringLiteral("Save"), this);
        layout->addWidget(name);
        layout->addWidget(save);
        guard = new SaveGuard(this);
        guard->addControl(save);
        connect(save, &QPushButton::clicked, this, [this] { submit(); });
        connect(name, &QLineEdit::returnPressed, this, [this] { submit(); });
        resize(320, 120);
    }
    void submit() { run(); }
    QCoro::Task<> run() {
        auto hold = guard->take();
        if (!hold) co_return;
        ++started;
        if (name->text().trimmed().isEmpty()) co_return; // a check that fails ends the save too
        QPointer<OneFieldForm> self(this);
        auto task = SyncService::queueRequest(Json{{"name", name->text().toStdString()}}, QStringLiteral("/api/sales"),
                                              QStringLiteral("POST"));
        const QueueResult r = co_await std::move(task);
        if (!self) co_return;
        showSaveFeedback(this, describeSave(r, SaveTexts{QStringLiteral("Saved!"), QStringLiteral("Kept offline."),
                                                         QStringLiteral("Operation Error: "), QStringLiteral("Failed: ")}));
    }

    QLineEdit* name;
    QPushButton* save;
    SaveGuard* guard;
    int started = 0;
};

} // namespace

class TestFormSave : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<SignedInBackend> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
    }
    void cleanup() { fx.reset(); }

    void secondPressAndEnterStartNothing() {
        // The backend never answers: the save is still running when the second press comes.
        StallServer stall;
        fx->setBackend(stall.baseUrl());
        seams::setTimeout(QStringLiteral("api.receive"), 500ms);
        OneFieldForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.name->setText(QStringLiteral("Ali"));
        clickAt(form.save);
        QVERIFY(!form.save->isEnabled());
        QVERIFY(!uiinput::click(form.save)); // a disabled button takes no press
        uiinput::keyClick(&form, Qt::Key_Return); // focus is not in the field
        form.name->setFocus();
        uiinput::keyClick(&form, Qt::Key_Return);
        QCOMPARE(form.started, 1);
        QTRY_VERIFY(form.save->isEnabled());
        QCOMPARE(shortcuts::queueLength(), 1);
        QVERIFY(snack(&form));
        QCOMPARE(snack(&form)->text(), QStringLiteral("Kept offline."));
        QVERIFY(snack(&form)->styleSheet().contains(QStringLiteral("#ef6c00")));
    }

    void feedbackByOutcome_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::newRow("sent") << 0 << "Saved!" << "#1b5e20";
        QTest::newRow("refused") << 422 << "Operation Error: Simulated failure" << "#c62828";
    }
    void feedbackByOutcome() {
        QFETCH(int, status);
        if (status) QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), status));
        OneFieldForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.name->setText(QStringLiteral("Ali"));
        clickAt(form.save);
        QTRY_VERIFY(snack(&form));
        QTEST(snack(&form)->text(), "text");
        QFETCH(QString, colour);
        QVERIFY(snack(&form)->styleSheet().contains(colour));
        QVERIFY(form.save->isEnabled());
        QCOMPARE(form.name->text(), QStringLiteral("Ali"));
    }

    void aSaveThatStopsEarlyGivesTheButtonBack() {
        OneFieldForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        clickAt(form.save);
        QCOMPARE(form.started, 1);
        QVERIFY(form.save->isEnabled());
        clickAt(form.save);
        QCOMPARE(form.started, 2);
        QCOMPARE(Json::parse(server.requestLog().toStdString()).size(), size_t(0));
    }

    void aControlDisabledBeforeStaysDisabled() {
        OneFieldForm form;
        auto* other = new QPushButton(QStringLiteral("Other"), &form);
        other->setEnabled(false);
        form.guard->addControl(other);
        {
            auto hold = form.guard->take();
            QVERIFY(hold);
            QVERIFY(!form.guard->take());
            QVERIFY(!form.save->isEnabled());
        }
        QVERIFY(form.save->isEnabled());
        QVERIFY(!other->isEnabled());
    }

    void theFormGoesWhileItsSaveWaits() {
        StallServer stall;
        fx->setBackend(stall.baseUrl());
        seams::setTimeout(QStringLiteral("api.receive"), 300ms);
        auto* form = new OneFieldForm;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->name->setText(QStringLiteral("Ali"));
        clickAt(form->save);
        delete form;
        // The record is still kept, and nothing touches the gone form.
        QTRY_COMPARE(shortcuts::queueLength(), 1);
    }
};

QRD_TEST_MAIN(TestFormSave)
#include "test_form_save.moc"
