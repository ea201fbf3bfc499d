// Every control a person can click on every screen of the owner's menu, clicked through the window
// of the assembled application (inside the home frame's zoom view), must get the press and the
// release. Inside the zoom view a widget that does not take the press never sees the release, so
// a click on it does nothing. The releases are kept from the controls, so no click acts.
#include "core/api_service.h"
#include "support/assembled_app.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/global_zoom_wrapper.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QtTest>

namespace {

// Sees where each press and release of a click arrives. The press goes on to its widget as
// usual, so whether a widget takes it is its own doing; a release that reaches the clicked
// control (or a widget inside it) is counted and then kept from it, so the click has no effect.
class DeliveryProbe : public QObject {
public:
    QPointer<QWidget> target;
    bool pressed = false;
    bool released = false;

    DeliveryProbe() { qApp->installEventFilter(this); }
    ~DeliveryProbe() override { qApp->removeEventFilter(this); }

    void arm(QWidget* control) {
        target = control;
        pressed = released = false;
    }
    void disarm() { target = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!target || !watched->isWidgetType()) return false;
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
            event->type() != QEvent::MouseButtonDblClick)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (w != target && !target->isAncestorOf(w)) return false;
        if (event->type() == QEvent::MouseButtonPress) {
            pressed = true;
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            released = true;
            return true;
        }
        return false;
    }
};

// A control a person clicks: any button, and any widget that shows the hand cursor (rows,
// cards, tiles, chips, icons). Fields, drop-downs and lists take presses for editing and
// choosing, and are left out.
bool isClickable(QWidget* w) {
    if (!w->isVisible() || !w->isEnabled() || w->width() < 2 || w->height() < 2) return false;
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
        qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        return false;
    if (qobject_cast<QAbstractButton*>(w)) return true;
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

// "Class "objectName" "text"" of a control, the text being its own or its labels'.
QString describeWidget(QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (text.isEmpty()) {
        QStringList parts;
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) parts << l->text();
        text = parts.join(QLatin1Char(' '));
    }
    if (text.isEmpty()) text = w->toolTip();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 40) text = text.left(39) + QChar(0x2026);
    return QStringLiteral("%1 \"%2\" \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text);
}

void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

bool networkIdle() { return ApiService::instance().findChildren<QNetworkReply*>().isEmpty(); }

} // namespace

class TestAssembledSweep : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

private slots:
    void initTestCase() {
        app = std::make_unique<AssembledApp>();
        QVERIFY2(app->ready(), qPrintable(app->error()));
        // Rows to click in the lists: a glasses order, a repair job, a sale, a staff member.
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"}, {"total_amount", 5000}});
        app->post(QStringLiteral("/api/repairing"),
                  Json{{"user_id", shop}, {"name", "Omar"}, {"serial", "7"}, {"total_amount", "900"}});
        app->post(QStringLiteral("/api/sales"),
                  Json{{"user_id", shop}, {"customer_name", "Sana"}, {"total_amount", 1200}, {"paid_amount", 1200},
                       {"items", Json::array({Json{{"name", "Case"}, {"price", 1200}, {"quantity", 1}}})}});
    }
    void cleanupTestCase() { app.reset(); }

    void everyControlGetsThePressAndTheRelease_data() {
        QTest::addColumn<int>("entry");
        if (!app || !app->home()) return;
        for (const auto& e : app->home()->menu())
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(e.id).arg(e.title))) << e.id;
    }
    void everyControlGetsThePressAndTheRelease() {
        QFETCH(int, entry);
        QWidget* screen = app->openMenuEntry(entry);
        QVERIFY(screen);
        QVERIFY(app->waitFor(networkIdle));
        QCoreApplication::processEvents();

        DeliveryProbe probe;
        QStringList deaf, covered;
        int clicked = 0;
        // The frame itself (side bar) and the entry's screen, as they stand now.
        QList<QPointer<QWidget>> controls;
        for (QWidget* w : app->zoom()->child()->findChildren<QWidget*>())
            if (isClickable(w)) controls << w;
        for (const QPointer<QWidget>& c : controls) {
            if (!c || !isClickable(c)) continue; // gone or hidden by an earlier rebuild
            AssembledApp::bringIntoView(c);
            // The pointer comes onto the control first, as a hand does: a list that then takes the
            // pointer (suggestions opened by an earlier click) stands over it.
            uiinput::moveTo(c);
            QString why;
            if (!uiinput::reachable(c, QPoint(), &why)) {
                covered << describeWidget(c) + QStringLiteral(": ") + why;
                continue;
            }
            const QString name = describeWidget(c);
            probe.arm(c);
            QVERIFY(uiinput::click(c));
            probe.disarm();
            ++clicked;
            if (!probe.pressed)
                deaf << name + QStringLiteral(": the press went elsewhere");
            else if (!probe.released)
                deaf << name + QStringLiteral(": takes no press, so the release never reaches it");
            // Leave nothing pressed or open behind.
            if (auto* b = qobject_cast<QAbstractButton*>(c.data())) b->setDown(false);
            closePopups();
        }
        if (!covered.isEmpty())
            qInfo("%lld controls not clickable where they are:\n  %s", qlonglong(covered.size()),
                  qPrintable(covered.join(QStringLiteral("\n  "))));
        QVERIFY2(clicked > 0, "no control was clicked");
        QVERIFY2(deaf.isEmpty(), qPrintable(QStringLiteral("%1 of %2 controls do not work by mouse:\n  %3")
                                                .arg(deaf.size())
                                                .arg(clicked)
                                                .arg(deaf.join(QStringLiteral("\n  ")))));
        // No click acted: the same entry is shown and nothing was pushed over the frame.
        QCOMPARE(app->home()->shownNumber(), entry);
        QCOMPARE(app->navigator()->depth(), 1);
    }

    // Graphics effects are not drawn reliably on widgets inside the zoom view's proxy (the sales
    // desk's figure cards came out as white fragments): no widget of any entry carries one.
    void noWidgetInsideTheZoomViewCarriesAGraphicsEffect_data() { everyControlGetsThePressAndTheRelease_data(); }
    void noWidgetInsideTheZoomViewCarriesAGraphicsEffect() {
        QFETCH(int, entry);
        QVERIFY(app->openMenuEntry(entry));
        QVERIFY(app->waitFor(networkIdle));
        QStringList withEffect;
        for (QWidget* w : app->zoom()->child()->findChildren<QWidget*>())
            if (w->graphicsEffect()) withEffect << describeWidget(w);
        QVERIFY2(withEffect.isEmpty(), qPrintable(withEffect.join(QStringLiteral(", "))));
    }
};

QRD_TEST_MAIN(TestAssembledSweep)
#include "test_assembled_sweep.moc"
