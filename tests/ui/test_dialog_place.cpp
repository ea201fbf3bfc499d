// A dialog on show stays whole inside its window when its content grows after a person used it (a
// message, a refusal) and when the window is made smaller. Growing, it keeps its top: the fields
// above what grew stay under the pointer.
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/card_dialog.h"

#include <QApplication>
#include <QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Each records when its wait has ended.
QCoro::Task<> openPlacedCard(CardDialog* card, bool* ended) {
    auto running = CardDialog::run(card);
    co_await std::move(running);
    *ended = true;
}
QCoro::Task<> openPlacedDialog(QDialog* dialog, bool* ended) {
    auto running = runDialog(dialog);
    co_await std::move(running);
    *ended = true;
}

// The dialog's frame where it passes the window's edges, or empty.
QString whereItPasses(const QWidget* dialog, const QWidget* window) {
    const QRect frame = dialog->frameGeometry();
    const QRect area = window->geometry();
    if (area.contains(frame)) return {};
    return QStringLiteral("the dialog at (%1,%2) %3x%4 passes the window at (%5,%6) %7x%8")
        .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
        .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
}

} // namespace

class TestDialogPlace : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    void aShownDialogStaysWholeInsideItsWindow_data() {
        QTest::addColumn<QString>("kind");   // a card over the dimmed window, or a plain dialog
        QTest::addColumn<QString>("change"); // what happens while it shows
        QTest::newRow("card, content grows") << "card" << "content grows";
        QTest::newRow("card, window shrinks") << "card" << "window shrinks";
        QTest::newRow("plain, window shrinks") << "plain" << "window shrinks";
    }
    void aShownDialogStaysWholeInsideItsWindow() {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        auto* window = new QWidget;
        window->resize(1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QPointer<QDialog> dialog;
        bool ended = false;
        auto* first = new QLabel(QStringLiteral("Stock of the frame"));
        auto* more = new QLabel; // empty until lines arrive
        more->setWordWrap(true);
        if (kind == QLatin1String("card")) {
            auto* card = new CardDialog(window, 560);
            card->cardLayout()->addWidget(first);
            card->cardLayout()->addWidget(more);
            dialog = card;
            openPlacedCard(card, &ended);
        } else {
            auto* plain = new QDialog(window);
            auto* column = new QVBoxLayout(plain);
            column->addWidget(first);
            column->addWidget(more);
            plain->setMinimumWidth(560);
            dialog = plain;
            openPlacedDialog(plain, &ended);
        }
        QTRY_VERIFY(dialog && dialog->isVisible());
        QCoreApplication::processEvents();
        QVERIFY2(whereItPasses(dialog, window).isEmpty(), qPrintable(whereItPasses(dialog, window)));
        // A person is at work in it.
        QVERIFY(uiinput::click(first));
        const QRect before = dialog->geometry();

        if (change == QLatin1String("content grows")) {
            // Twelve lines arrive where it kept one: it grows at its foot by eleven.
            more->setText(QStringList(12, QStringLiteral("A line that arrived")).join(QLatin1Char('\n')));
            const int eleven = more->sizeHint().height() * 11 / 12;
            QTRY_VERIFY2(dialog->height() >= before.height() + eleven,
                         qPrintable(QStringLiteral("%1 high, was %2").arg(dialog->height()).arg(before.height())));
            QCOMPARE(dialog->geometry().top(), before.top());
        } else {
            window->resize(700, 500);
            QTRY_VERIFY2(whereItPasses(dialog, window).isEmpty(), qPrintable(whereItPasses(dialog, window)));
        }
        QVERIFY2(whereItPasses(dialog, window).isEmpty(), qPrintable(whereItPasses(dialog, window)));
        // Closed with its window: the dialog goes, and its wait ends.
        delete window;
        QVERIFY(!dialog);
        QTRY_VERIFY(ended);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QRD_TEST_MAIN(TestDialogPlace)
#include "test_dialog_place.moc"
