// The rules that hold for every widget inside the home frame's zoom view, each checked through
// the real window with input as a person gives it: an ancestor lookup (the navigator) sees across
// the view, a clickable row gets its click, and a card dialog opened from inside the view lies
// centred inside the window at every size and zoom, dims the window without a translucent
// window, and closes on a tap beside it unless it is made not dismissible.
#include "support/app_fixture.h"
#include "support/assembled_app.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "services/customer_form_state.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/frame_selector.h"
#include "ui/platform/dialog_runner.h"
#include "ui/platform/ui_file_dialogs.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/card_dialog.h"
#include "ui/widgets/clickable_row.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/picker_wheel.h"
#include "ui/widgets/suggestion_popup.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/widget_screen_context.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A main window whose navigator shows one screen with a zoom view, as the home frame does.
struct ZoomedScreen {
    MainWindow window;
    Navigator* navigator = nullptr;
    GlobalZoomWrapper* zoom = nullptr;
    QWidget* body = nullptr;

    explicit ZoomedScreen(QSize size) {
        navigator = new Navigator;
        window.setCentralWidget(navigator);
        auto* screen = new QWidget;
        auto* col = new QVBoxLayout(screen);
        col->setContentsMargins(0, 0, 0, 0);
        body = new QWidget;
        body->setObjectName(QStringLiteral("body"));
        new QVBoxLayout(body);
        zoom = new GlobalZoomWrapper(body, screen);
        col->addWidget(zoom);
        navigator->push(screen, QStringLiteral("/home"));
        window.resize(size);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    template <typename T>
    T* add(T* w) {
        body->layout()->addWidget(w);
        w->show();
        QCoreApplication::processEvents();
        return w;
    }
    void zoomBy(int steps) {
        for (int i = 0; i < qAbs(steps); ++i)
            uiinput::keyClick(body, steps > 0 ? Qt::Key_Equal : Qt::Key_Minus, Qt::ControlModifier);
    }
};

CardDialog* openCard(QWidget* context, int maxWidth, int contentHeight) {
    auto* dialog = new CardDialog(context, maxWidth);
    auto* filler = new QWidget(dialog->card());
    filler->setMinimumHeight(contentHeight);
    dialog->cardLayout()->addWidget(filler);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog->card());
    ok->setObjectName(QStringLiteral("ok"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->cardLayout()->addWidget(ok);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace

class TestZoomViewRules : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.reset();
    }

    void navigatorIsFoundAcrossTheZoomView() {
        ZoomedScreen w(QSize(1280, 800));
        auto* button = w.add(new QPushButton(QStringLiteral("Open")));
        QCOMPARE(Navigator::of(button), w.navigator);
        QCOMPARE(widgethost::windowOf(button), &w.window);
        // A screen pushed from inside the view lands on that navigator and pops from it.
        auto* pushed = new QWidget;
        QObject::connect(button, &QPushButton::clicked, [&] { Navigator::of(button)->push(pushed); });
        QVERIFY(uiinput::click(button));
        QCOMPARE(w.navigator->topScreen(), pushed);
        QVERIFY(w.navigator->popScreen(pushed));
    }

    void clickableRowTakesItsClickInsideTheView() {
        ZoomedScreen w(QSize(1280, 800));
        int clicks = 0;
        auto* row = w.add(new ClickableRow([&] { ++clicks; }));
        row->setMinimumSize(200, 40);
        QCoreApplication::processEvents();
        QVERIFY(uiinput::click(row));
        QCOMPARE(clicks, 1);
    }

    void cardDialogLiesCentredInsideTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("steps"); // zoom steps from 0.75 (-5: 0.5, +15: 1.5)
        QTest::addColumn<int>("contentHeight");
        for (const QSize size : {QSize(1024, 700), QSize(1280, 800), QSize(1600, 1000)})
            for (const int steps : {-5, 0, 15}) {
                const QByteArray name = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()) +
                                        " zoom " + QByteArray::number(steps);
                QTest::newRow(name + " short") << size << steps << 120;
                QTest::newRow(name + " taller than the window") << size << steps << 2000;
            }
    }
    void cardDialogLiesCentredInsideTheWindow() {
        QFETCH(QSize, size);
        QFETCH(int, steps);
        QFETCH(int, contentHeight);
        ZoomedScreen w(size);
        w.zoomBy(steps);
        auto* opener = w.add(new QPushButton(QStringLiteral("Open")));
        QPointer<CardDialog> dialog;
        QObject::connect(opener, &QPushButton::clicked, [&] { dialog = openCard(opener, 560, contentHeight); });
        QVERIFY(uiinput::click(opener));
        QTRY_VERIFY(dialog && dialog->isVisible());

        const QRect window = w.window.geometry();
        const QRect card = dialog->frameGeometry();
        QVERIFY2(window.contains(card), qPrintable(QStringLiteral("card %1,%2 %3x%4 outside window %5x%6")
                                                      .arg(card.x()).arg(card.y()).arg(card.width())
                                                      .arg(card.height()).arg(window.width()).arg(window.height())));
        QVERIFY(qAbs(card.center().x() - window.center().x()) <= 1);
        QVERIFY(qAbs(card.center().y() - window.center().y()) <= 1);
        QVERIFY(card.width() <= 560);
        // Its button is in reach (a card taller than the window scrolls to it), and works.
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ok"));
        if (auto* scroll = dialog->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(ok);
        QVERIFY(uiinput::reachable(ok));
        QVERIFY(uiinput::click(ok));
        QTRY_VERIFY(!dialog);
    }

    // A plain dialog opened from inside the view (a date picker, the file dialog) is a window of
    // its own, never embedded in the view's scene, made to fit inside the window and centred on it
    // at every size and zoom.
    void plainDialogLiesCentredInsideTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("steps");
        for (const QSize size : {QSize(1024, 700), QSize(1280, 800), QSize(1600, 1000)})
            for (const int steps : {-5, 0, 15})
                QTest::newRow(qPrintable(QStringLiteral("%1x%2 zoom %3").arg(size.width()).arg(size.height()).arg(steps)))
                    << size << steps;
    }
    void plainDialogLiesCentredInsideTheWindow() {
        QFETCH(QSize, size);
        QFETCH(int, steps);
        ZoomedScreen w(size);
        w.zoomBy(steps);
        auto* opener = w.add(new QPushButton(QStringLiteral("Open")));
        QPointer<QDialog> dialog;
        int result = -1;
        QObject::connect(opener, &QPushButton::clicked, [&] {
            dialog = new QDialog(widgethost::windowOf(opener));
            auto* col = new QVBoxLayout(dialog);
            auto* content = new QWidget(dialog);
            content->setMinimumSize(300, 200);
            col->addWidget(content);
            auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
            ok->setObjectName(QStringLiteral("ok"));
            QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
            col->addWidget(ok);
            dialog->resize(1500, 1100); // larger than any of the windows: it is made to fit
            [](QDialog* d, int* out) -> QCoro::Task<> { *out = co_await runDialog(d); }(dialog, &result);
        });
        QVERIFY(uiinput::click(opener));
        QTRY_VERIFY(dialog && dialog->isVisible());
        QVERIFY(dialog->isWindow() && !dialog->graphicsProxyWidget());
        // Placed before it is shown, when the frame the window system puts around it is not known
        // yet: it may lie off the centre by half the frame.
        const QRect window = w.window.frameGeometry();
        const QRect shown = dialog->frameGeometry();
        const int frame = (shown.width() - dialog->width()) / 2;
        QVERIFY2(window.contains(shown), qPrintable(QStringLiteral("dialog %1,%2 %3x%4 outside window %5x%6")
                                                        .arg(shown.x()).arg(shown.y()).arg(shown.width())
                                                        .arg(shown.height()).arg(window.width()).arg(window.height())));
        QVERIFY(qAbs(shown.center().x() - window.center().x()) <= 1 + frame);
        QVERIFY(qAbs(shown.center().y() - window.center().y()) <= 1 + frame);
        QVERIFY(uiinput::click(dialog->findChild<QPushButton*>(QStringLiteral("ok"))));
        QTRY_COMPARE(result, int(QDialog::Accepted));
        delete dialog;
    }

    // The window is dimmed by an overlay inside it (no translucent window, which turns black
    // without a compositor); a tap on it closes a dismissible card, and the overlay goes with it.
    void backdropIsAnOverlayAndATapBesideCloses() {
        ZoomedScreen w(QSize(1280, 800));
        auto* opener = w.add(new QPushButton(QStringLiteral("Open")));
        QPointer<CardDialog> dialog = openCard(opener, 420, 100);
        QTRY_VERIFY(dialog->isVisible());
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(!(top->isVisible() && top->testAttribute(Qt::WA_TranslucentBackground)),
                     qPrintable(top->objectName()));
        const QList<QWidget*> overlays = dialog->overlays();
        QCOMPARE(overlays.size(), 1);
        QCOMPARE(overlays.first()->window(), &w.window);
        QCOMPARE(overlays.first()->geometry(), w.window.rect());
        // What lies under the card's backdrop cannot be clicked.
        QVERIFY(!uiinput::reachable(opener));
        QPointer<QWidget> overlay = overlays.first();
        QVERIFY(uiinput::click(overlay, QPoint(10, 10)));
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY(!overlay);
        QVERIFY(uiinput::reachable(opener));
    }

    void notDismissibleCardStaysOnATapBeside() {
        ZoomedScreen w(QSize(1280, 800));
        auto* opener = w.add(new QPushButton(QStringLiteral("Open")));
        auto* dialog = new CardDialog(opener, 420);
        dialog->setDismissible(false);
        dialog->open();
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(uiinput::click(dialog->overlays().first(), QPoint(10, 10)));
        QCoreApplication::processEvents();
        QVERIFY(dialog->isVisible());
        dialog->reject();
        QVERIFY(dialog->overlays().isEmpty());
        delete dialog;
    }

    // A message shown on the dimmed window while the card is open (a snack bar of a screen outside
    // the view) lies under the dimming, also after the window is resized. Siblings are stacked in
    // the order of their parent's children: the last is on top.
    void snackBarShownUnderACardStaysDimmed() {
        ZoomedScreen w(QSize(1280, 800));
        auto* opener = w.add(new QPushButton(QStringLiteral("Open")));
        QPointer<CardDialog> dialog = openCard(opener, 420, 100);
        QTRY_VERIFY(dialog->isVisible());
        QWidget* overlay = dialog->overlays().first();
        WidgetScreenContext(w.navigator).showSnackBar(QStringLiteral("Saved"), 60000);
        auto* bar = w.window.findChild<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
        QVERIFY(bar && bar->isVisible());
        const auto dimmed = [&] { return w.window.children().indexOf(bar) < w.window.children().indexOf(overlay); };
        QTRY_VERIFY(dimmed());
        w.window.resize(1100, 760);
        QTRY_COMPARE(overlay->size(), QSize(1100, 760));
        QCoreApplication::processEvents();
        QVERIFY(dimmed());
        dialog->reject();
    }

    // A card opened from a card: the one below is dimmed too, and a tap beside reaches only the top.
    void nestedCardsDimWhatLiesBelow() {
        ZoomedScreen w(QSize(1280, 800));
        auto* opener = w.add(new QPushButton(QStringLiteral("Open")));
        QPointer<CardDialog> first = openCard(opener, 520, 200);
        QTRY_VERIFY(first->isVisible());
        QPointer<CardDialog> second = openCard(first->card(), 400, 80);
        QTRY_VERIFY(second->isVisible());
        QCOMPARE(second->overlays().size(), 2);
        QVERIFY(uiinput::click(&w.window, QPoint(5, 5)));
        QTRY_VERIFY(!second);
        QVERIFY(first && first->isVisible());
        first->reject();
    }

    // A drop-down list opened at the foot of the view lies wholly inside what the view shows.
    void dropDownAtTheFootOpensInsideTheView_data() {
        QTest::addColumn<int>("steps");
        QTest::newRow("zoom 0.5") << -5;
        QTest::newRow("zoom 0.75") << 0;
        QTest::newRow("zoom 1.5") << 15;
    }
    void dropDownAtTheFootOpensInsideTheView() {
        QFETCH(int, steps);
        ZoomedScreen w(QSize(1280, 800));
        w.zoomBy(steps);
        static_cast<QVBoxLayout*>(w.body->layout())->addStretch(1);
        auto* box = w.add(new QComboBox);
        for (int i = 0; i < 8; ++i) box->addItem(QStringLiteral("Choice %1").arg(i));
        QCoreApplication::processEvents();
        QVERIFY(uiinput::click(box));
        QTRY_VERIFY(box->view()->isVisible());
        QWidget* popup = box->view()->window();
        QTRY_VERIFY(popup->graphicsProxyWidget());
        const QRectF shown = w.zoom->mapToScene(w.zoom->viewport()->rect()).boundingRect();
        QTRY_VERIFY2(shown.contains(popup->graphicsProxyWidget()->sceneBoundingRect()),
                     qPrintable(QStringLiteral("popup %1,%2 %3x%4 beyond %5x%6")
                                    .arg(popup->graphicsProxyWidget()->sceneBoundingRect().x())
                                    .arg(popup->graphicsProxyWidget()->sceneBoundingRect().y())
                                    .arg(popup->graphicsProxyWidget()->sceneBoundingRect().width())
                                    .arg(popup->graphicsProxyWidget()->sceneBoundingRect().height())
                                    .arg(shown.width()).arg(shown.height())));
        // Every entry can be reached: the last one too.
        const QModelIndex last = box->model()->index(7, 0);
        QVERIFY(uiinput::reachable(box->view()->viewport(), box->view()->visualRect(last).center()));
        box->hidePopup();
    }

    // A value picker of every kind (a combo box, a spin box, a date field) takes the wheel only
    // once the person has put the focus in it: until then the wheel scrolls the page around it
    // and the wheel gives it no focus. Inside the zoom view the scene's proxy hands the wheel to
    // the picker in its own way; in a dialog the window does.
    void pickerTakesTheWheelOnlyWithTheFocus_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("inDialog");
        for (const char* kind : {"combo box", "spin box", "date field"})
            for (const bool inDialog : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(kind), inDialog ? "in a dialog" : "in the zoom view")))
                    << QString::fromLatin1(kind) << inDialog;
    }
    void pickerTakesTheWheelOnlyWithTheFocus() {
        QFETCH(QString, kind);
        QFETCH(bool, inDialog);
        pickerwheel::install(); // as start-up does
        ZoomedScreen w(QSize(1280, 800));
        QWidget* picker = nullptr;
        QComboBox* box = nullptr;
        if (kind == QLatin1String("combo box")) {
            picker = box = new QComboBox;
            for (int i = 0; i < 10; ++i) box->addItem(QStringLiteral("Choice %1").arg(i));
            box->setCurrentIndex(5);
        } else if (kind == QLatin1String("spin box")) {
            auto* spin = new QSpinBox;
            spin->setRange(0, 100);
            spin->setValue(50);
            picker = spin;
        } else {
            picker = new QDateEdit(QDate(2026, 6, 15));
        }
        const auto value = [&] {
            return box ? box->currentText() : static_cast<QAbstractSpinBox*>(picker)->text();
        };
        // A page taller than its area, the picker in its middle.
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addSpacing(1500);
        column->addWidget(picker);
        column->addSpacing(1500);
        area->setWidget(page);
        if (inDialog) {
            auto* dialog = new QDialog(&w.window);
            (new QVBoxLayout(dialog))->addWidget(area);
            dialog->resize(400, 400);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
        } else {
            w.add(area);
        }
        AssembledApp::bringIntoView(picker);
        QScrollBar* bar = area->verticalScrollBar();
        const QString before = value();
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0 && scrolled < bar->maximum());

        QVERIFY(uiinput::wheel(picker, -1));
        QCOMPARE(value(), before);
        QVERIFY2(bar->value() > scrolled, "the page did not scroll under the wheel");
        QVERIFY2(!widgethost::hasFocus(picker), "the wheel gave the picker the focus");

        // Clicked, it takes the wheel, and the page stays.
        AssembledApp::bringIntoView(picker);
        QVERIFY(uiinput::click(picker));
        if (box) {
            QTRY_VERIFY(box->view()->isVisible());
            uiinput::keyClick(box->view(), Qt::Key_Escape);
            QTRY_VERIFY(!box->view()->isVisible());
        }
        QVERIFY(widgethost::hasFocus(picker));
        const int stays = bar->value();
        QVERIFY(uiinput::wheel(picker, -1));
        QVERIFY2(value() != before, qPrintable(QStringLiteral("still %1").arg(before)));
        QCOMPARE(bar->value(), stays);
    }

    // A loading veil over a list leaves the focus in the search field beside it.
    void loadingVeilLeavesTheFocusBesideIt() {
        ZoomedScreen w(QSize(1280, 800));
        auto* field = w.add(new QLineEdit);
        auto* list = new QLineEdit;
        auto* loader = w.add(new AppCircularLoader(false, list));
        loader->setMinimumHeight(200);
        QVERIFY(uiinput::typeInto(field, QStringLiteral("ab")));
        loader->setLoading(true);
        uiinput::typeText(field, QStringLiteral("c"));
        loader->setLoading(false);
        QCOMPARE(field->text(), QStringLiteral("abc"));
        // A focus under the veil moves to it while it loads, and comes back.
        QVERIFY(uiinput::typeInto(list, QStringLiteral("x")));
        loader->setLoading(true);
        uiinput::typeText(list, QStringLiteral("y"));
        loader->setLoading(false);
        QCOMPARE(list->text(), QStringLiteral("x"));
        QVERIFY(list->hasFocus());
    }

    // A field inside the view keeps its focus (its list, its focus ring) after a window-modal
    // file dialog that closed by Return, whatever the window system did with the activation.
    void pickerOffersItsListAfterAFileDialog() {
        AssembledApp app;
        QVERIFY2(app.ready(), qPrintable(app.error()));
        const std::string shop = app.shopId().toStdString();
        app.post(QStringLiteral("/api/prescriptions"),
                 Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"},
                      {"serial", "9"}, {"total_amount", 5000}, {"advance_amount", 1000}, {"balance", 4000},
                      {"status", "pending"}});
        app.post(QStringLiteral("/api/inventory/frames"),
                 Json{{"id", "rb1"}, {"user_id", shop}, {"brand", "RayBan"}, {"model_number", "RB-1"}, {"color", "Black"},
                      {"selling_price", 9000}, {"stock_quantity", 4}});
        seams::setDialogs(std::make_unique<UiFileDialogs>());
        QTemporaryDir folder;

        // Search Customer, Excel Sheet, Export; the folder typed into the file dialog, then Return.
        QWidget* list = app.openMenuEntry(2);
        QVERIFY(list);
        QVERIFY(AssembledApp::click(visibleChild(list, QStringLiteral("exportButton"))));
        QDialog* ask = nullptr;
        QVERIFY(app.waitFor([&] { return (ask = app.find<QDialog>(QStringLiteral("exportCustomersDialog"))) != nullptr; }));
        QVERIFY(AssembledApp::click(visibleChild<QPushButton>(ask, QStringLiteral("exportConfirm"))));
        QFileDialog* files = nullptr;
        QVERIFY(app.waitFor([&] { return (files = app.find<QFileDialog>()) != nullptr; }));
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(AssembledApp::typeInto(name, folder.path(), true));
        uiinput::keyClick(name, Qt::Key_Return);
        QVERIFY(app.waitFor([&] { return !app.find<QFileDialog>() && !QDir(folder.path()).isEmpty(); }));

        // Add Customer: the frame typed into the picker is offered from the stock, and taken. Qt
        // counts no window as active now, and the window manager does not hand the activation
        // back: it takes the window for the focused one.
        const uiinput::ActivationLeftAlone asTheWindowManagerLeftIt;
        CustomerForm* form = openOrderForm(app);
        QVERIFY(form);
        FrameSelector* frame = form->frameSelector();
        QVERIFY(AssembledApp::typeInto(frame->field(), QStringLiteral("RayB")));
        QCOMPARE(frame->field()->text(), QStringLiteral("RayB"));
        QVERIFY(widgethost::hasFocus(frame->field()));
        QVERIFY2(app.waitFor([frame] { return frame->popup()->isVisible() && frame->popup()->rowCount() > 0; }),
                 "the frame picker offers no list");
        QVERIFY(AssembledApp::click(frame->popup()->row(0)));
        QVERIFY(form->state()->selectedFrame().has_value());
        QCOMPARE(form->state()->selectedFrame()->id, QStringLiteral("rb1"));
    }
};

QRD_TEST_MAIN(TestZoomViewRules)
#include "test_zoom_view_rules.moc"
