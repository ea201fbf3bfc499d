// Every kind of dialog a screen waits for may be destroyed with its window while it is open (the
// window closes, a sign-out replaces the screens): the wait then ends as a dismissal, and nothing
// reaches the destroyed dialog afterwards.
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "ui/widgets/card_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/error_dialog.h"

#include <QApplication>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QtTest>
#include <functional>

namespace {

// Starts `wait` and records when it has ended.
QCoro::Task<> recordEnd(std::function<QCoro::Task<>()> wait, bool* ended) {
    // The callable is a by-value parameter, so it lives in this coroutine's frame until the wait
    // it started has ended.
    auto waiting = wait();
    co_await std::move(waiting);
    *ended = true;
}

// The answer is written only once the wait resumes, so a caller can tell a dismissal (false) from
// a wait that never ended, where its starting value stays.
QCoro::Task<> askConfirm(QWidget* parent, bool* answer) {
    auto asking = ConfirmDialog::ask(parent, {QStringLiteral("Delete?"), QStringLiteral("Really?"), QStringLiteral("No"),
                                              QStringLiteral("Yes"), std::nullopt, true});
    *answer = co_await std::move(asking);
}

// Reduces the optional date to whether there is one: an empty optional, as a dismissal gives,
// writes false.
QCoro::Task<> pickDate(QWidget* parent, bool* picked) {
    auto picking = DatePickerDialog::pick(parent, {QDate(2026, 1, 1), QDate(2026, 12, 31), QDate(2026, 6, 1), QString()});
    *picked = (co_await std::move(picking)).has_value();
}

} // namespace

// Runs one scenario per kind of dialog: start the wait, find the open dialog, delete its parent
// window, then check that the wait has ended.
class TestAwaitedDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    void aDialogDestroyedWithItsWindowEndsTheWait_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"confirm", "date", "card", "error"}) QTest::newRow(kind) << kind;
    }
    void aDialogDestroyedWithItsWindowEndsTheWait() {
        QFETCH(QString, kind);
        auto* window = new QWidget;
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // `answered` starts as true so that only a dismissal written by the helper can make the
        // last check pass.
        bool ended = false, answered = true;
        std::function<QCoro::Task<>()> wait;
        // The lambdas capture locals by reference, so the wait has to end before this function
        // returns.
        if (kind == QLatin1String("confirm")) wait = [&] { return askConfirm(window, &answered); };
        if (kind == QLatin1String("date")) wait = [&] { return pickDate(window, &answered); };
        if (kind == QLatin1String("card"))
            wait = [&]() -> QCoro::Task<> {
                return MessageDialog::show(window, QStringLiteral("Saved"), QStringLiteral("Done."), false, QStringLiteral("OK"));
            };
        if (kind == QLatin1String("error"))
            wait = [&] { return ErrorDialog::show(window, QStringLiteral("It failed."), QStringLiteral("Error")); };
        // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
        // without its handle, and `ended` reports the outcome.
        recordEnd(wait, &ended);
        QPointer<QDialog> dialog;
        // The lambda runs again on each try, because the dialog may appear only after some turns
        // of the event loop.
        QTRY_VERIFY([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) dialog = d;
            return !dialog.isNull();
        }());
        // The window owns the dialog as its parent, so this destroys both while the coroutine is
        // still suspended.
        delete window;
        QVERIFY(!dialog);
        QTRY_VERIFY(ended);
        // Card and error dialogs give no value and leave `answered` true, so only the two asking
        // kinds are checked.
        if (kind == QLatin1String("confirm") || kind == QLatin1String("date")) QVERIFY(!answered);
        // Delivers deletions still queued, so a late one aimed at the destroyed dialog would show
        // up inside this test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QRD_TEST_MAIN(TestAwaitedDialogs)
#include "test_awaited_dialogs.moc"
