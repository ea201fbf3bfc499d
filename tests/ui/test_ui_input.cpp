// The test helpers that click and type where a person does: through the top-level window and,
// inside the global zoom, through the view's scene at every zoom factor.
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/widgets/global_zoom_wrapper.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window holding a zoom view whose content has a field at the top and a button at the
// bottom right (the corner that scaling moves the most).
struct ZoomedForm {
    QWidget window;
    GlobalZoomWrapper* zoom = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;

    ZoomedForm() {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        field = new QLineEdit(content);
        col->addWidget(field);
        col->addStretch(1);
        button = new QPushButton(QStringLiteral("Save"), content);
        col->addWidget(button, 0, Qt::AlignRight);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(30, 20, 0, 0); // the view does not start at the window's corner
        zoom = new GlobalZoomWrapper(content);
        outer->addWidget(zoom);
        window.resize(800, 600);
        window.show();
    }
};

} // namespace

class TestUiInput : public QObject {
    Q_OBJECT
    // Whether the test program ran initMain() before it made the application object, as
    // QTEST_MAIN does (a test sets attributes or the environment there).
    static inline bool initMainCameFirst = false;

public:
    static void initMain() { initMainCameFirst = QCoreApplication::instance() == nullptr; }

private slots:
    void theProgramKeepsQtTestsInitMain() { QVERIFY(initMainCameFirst); }

    void clickReachesAButtonInsideTheZoom_data() {
        QTest::addColumn<int>("steps"); // zoom steps from 0.75
        QTest::newRow("0.5") << -5;
        QTest::newRow("0.75") << 0;
        QTest::newRow("1.0") << 5;
    }
    void clickReachesAButtonInsideTheZoom() {
        QFETCH(int, steps);
        ZoomedForm w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        for (int i = 0; i < qAbs(steps); ++i)
            steps > 0 ? w.zoom->_zoomIn() : w.zoom->_zoomOut();
        QCOMPARE(uiinput::topLevelOf(w.button), &w.window);
        QCOMPARE(uiinput::widgetAt(&w.window, uiinput::positionInWindow(w.button)), w.button);
        QSignalSpy clicked(w.button, &QPushButton::clicked);
        QVERIFY(uiinput::click(w.button));
        QCOMPARE(clicked.size(), 1);
        // A spot beside the button is not the button.
        QVERIFY(uiinput::click(w.button->parentWidget(), QPoint(5, w.button->parentWidget()->height() / 2)));
        QCOMPARE(clicked.size(), 1);
    }

    void aCoveredOrHiddenWidgetCannotBeClicked() {
        ZoomedForm w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        auto* cover = new QWidget(w.button->parentWidget());
        cover->setObjectName(QStringLiteral("cover"));
        cover->setGeometry(w.button->geometry());
        cover->show();
        cover->raise();
        QSignalSpy clicked(w.button, &QPushButton::clicked);
        QString why;
        QVERIFY(!uiinput::reachable(w.button, QPoint(), &why));
        QVERIFY2(why.contains(QLatin1String("\"cover\"")), qPrintable(why));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^uiinput::click: ")));
        QVERIFY(!uiinput::click(w.button));
        delete cover;
        w.button->hide();
        QVERIFY(!uiinput::reachable(w.button, QPoint(), &why));
        QVERIFY2(why.endsWith(QLatin1String("is not shown")), qPrintable(why));
        QCOMPARE(clicked.size(), 0);
    }

    void typingGoesToTheFieldClickedInsideTheZoom() {
        ZoomedForm w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy returned(w.field, &QLineEdit::returnPressed);
        const QString text = QStringLiteral("Ali Raza 42 نظارة é");
        QVERIFY(uiinput::typeInto(w.field, text));
        QCOMPARE(w.field->text(), text);
        uiinput::keyClick(w.field, Qt::Key_Return);
        QCOMPARE(returned.size(), 1);
        QVERIFY(uiinput::typeInto(w.field, QStringLiteral("new"), true));
        QCOMPARE(w.field->text(), QStringLiteral("new"));
    }
};

QRD_TEST_MAIN(TestUiInput)
#include "test_ui_input.moc"
