// Sign-in error texts and the one-button dialog that shows them.
#include "ui/widgets/auth_error_mapper.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/widgets/error_dialog.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace {
const QString kInvalid = QStringLiteral(
    "The email or password you entered is incorrect.\n\nIf you have forgotten your password, please click on "
    "'Forgot Password' below to reset it safely.");
} // namespace

class TestAuthErrors : public QObject {
    Q_OBJECT
private slots:
    void mapsCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        for (const char* code : {"user-not-found", "wrong-password", "invalid-credential", "invalid-email"})
            QTest::newRow(code) << QString::fromLatin1(code) << QStringLiteral("Invalid Credentials")
                                << kInvalid;
        QTest::newRow("user-disabled")
            << QStringLiteral("user-disabled") << QStringLiteral("Account Disabled")
            << QStringLiteral("This account has been disabled by the system. Please contact Brindlecove "
                              "Support for assistance.");
        QTest::newRow("too-many-requests")
            << QStringLiteral("too-many-requests") << QStringLiteral("Too Many Attempts")
            << QStringLiteral(
                   "Access to this account is temporarily disabled due to many failed login attempts. Please "
                   "reset your password or try again later.");
        QTest::newRow("network-request-failed")
            << QStringLiteral("network-request-failed") << QStringLiteral("Network Error")
            << QStringLiteral("Please check your internet connection and try signing in again.");
        QTest::newRow("unknown code")
            << QStringLiteral("email-already-in-use") << QStringLiteral("Login Failed")
            << QStringLiteral("Something went wrong. Please check your details and try again.\n(Error: "
                              "email-already-in-use)");
        QTest::newRow("letter case counts")
            << QStringLiteral("USER-DISABLED") << QStringLiteral("Login Failed")
            << QStringLiteral(
                   "Something went wrong. Please check your details and try again.\n(Error: USER-DISABLED)");
        QTest::newRow("no partial matches")
            << QStringLiteral("auth/wrong-password") << QStringLiteral("Login Failed")
            << QStringLiteral("Something went wrong. Please check your details and try again.\n(Error: "
                              "auth/wrong-password)");
        QTest::newRow("empty code")
            << QString() << QStringLiteral("Login Failed")
            << QStringLiteral("Something went wrong. Please check your details and try again.\n(Error: )");
    }
    void mapsCodes() {
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const auto mapped = AuthErrorMapper::map(code);
        QCOMPARE(mapped.size(), 2);
        QCOMPARE(mapped.value(QStringLiteral("title")), title);
        QCOMPARE(mapped.value(QStringLiteral("message")), message);
    }

    void dialogShowsTitleAndEveryLine() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        ErrorDialog dialog(&window, kInvalid, QStringLiteral("Invalid Credentials"));
        QCOMPARE(dialog.title(), QStringLiteral("Invalid Credentials"));
        QCOMPARE(dialog.message(), kInvalid);
        QCOMPARE(dialog.card()->width(), 400);
        QCOMPARE(dialog.button()->text(), QStringLiteral("Got it"));
        // "\n\n" keeps its empty line; markup in a message is shown as text.
        QVERIFY(dialog.messageLabel()->text().contains(QStringLiteral("incorrect.<br><br>If you")));
        ErrorDialog marked(&window, QStringLiteral("<b>x</b>"), QStringLiteral("T"));
        QVERIFY(marked.messageLabel()->text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    }

    void dialogCompletesByButtonOrClickBeside_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("button") << true;
        QTest::newRow("click beside the card") << false;
    }
    void dialogCompletesByButtonOrClickBeside() {
        QFETCH(bool, byButton);
        QWidget window;
        window.resize(800, 600);
        window.show();
        bool done = false;
        [](QWidget* w, bool& d) -> QCoro::Task<> {
            auto shown = ErrorDialog::show(w, QStringLiteral("Please check your internet connection."),
                                           QStringLiteral("Network Error"));
            co_await std::move(shown);
            d = true;
        }(&window, done);
        ErrorDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ErrorDialog*>(w); d && d->isVisible()) dialog = d;
        QVERIFY(dialog);
        QVERIFY(!done);
        // A click on the card itself does not close it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center() + QPoint(0, -120));
        QVERIFY(dialog->isVisible());
        if (byButton)
            dialog->button()->click();
        else
            QVERIFY(uiinput::click(&window, QPoint(5, 5))); // on the dimmed window beside the card
        QTRY_VERIFY(done);
    }
};

QRD_TEST_MAIN(TestAuthErrors)
#include "test_auth_errors.moc"
