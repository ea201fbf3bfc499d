// The order form and the customer records at the counter, driven through the window of the
// assembled application and checked against what reached the backend: the form after a save
// starts the next order empty (pickers, delivery date, pupillary distance), the name's earlier
// orders never lie over the fields below, an order taken offline shows the serial it takes, the
// receipt prints a pupillary distance only when one was typed, the customer export carries the
// eye values and keeps an earlier file of the same minute, and the due-today list shows its rows.
#include "core/api_service.h"
#include "core/json.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "support/assembled_app.h"
#include "support/pdf_readback.h"
#include "support/list_driving.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "support/xlsx_rows.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/due_today_dialog.h"
#include "ui/customers/export_customer_helper.h"
#include "ui/customers/filters_bar.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/orders/eye_card.h"
#include "ui/orders/frame_selector.h"
#include "ui/orders/lens_selector.h"
#include "ui/orders/receipt_message_dialog.h"
#include "services/customer_form_state.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/suggestion_popup.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QNetworkReply>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The form as a person first sees it: drawn once (which loads the fonts of its texts) and laid out
// to the last level, each round of layout requests laying out one more.
void settled(QWidget* form) {
    form->grab();
    for (int level = 0; level < 32; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Picks the stocked frame `id` from the frame picker's list.
bool pickFrame(CustomerForm* form, const QString& id) {
    FrameSelector* frame = form->frameSelector();
    if (!AssembledApp::click(frame->field())) return false;
    if (!AssembledApp::waitFor([frame] { return frame->popup()->isVisible() && frame->popup()->rowCount() > 0; })) return false;
    const auto& options = frame->shownOptions();
    for (int i = 0; i < int(options.size()); ++i)
        if (options[i].id == id)
            // The pointer comes onto the row (the list takes the click then) and clicks it.
            return AssembledApp::click(frame->popup()->row(i));
    qWarning("frame %s is not on offer", qPrintable(id));
    return false;
}

// Picks a delivery date after `after` with the date and time pickers: a click into the calendar,
// then the arrow key.
bool moveDueDate(AssembledApp& app, CustomerForm* form, const QDate& after) {
    if (!AssembledApp::click(fieldIn(form, "dueDateField"))) return false;
    QDialog* date = nullptr;
    if (!app.waitFor([&] { return (date = app.find<QDialog>(QStringLiteral("datePickerDialog"))) != nullptr; })) return false;
    auto* calendar = date->findChild<QCalendarWidget*>();
    auto* days = calendar->findChild<QAbstractItemView*>();
    if (!AssembledApp::click(days->viewport())) return false;
    for (int i = 0; i < 62 && calendar->selectedDate() <= after; ++i) uiinput::keyClick(calendar, Qt::Key_Right);
    if (calendar->selectedDate() <= after) return false;
    if (!AssembledApp::click(date->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok))) return false;
    QDialog* time = nullptr;
    if (!app.waitFor([&] { return (time = app.find<QDialog>(QStringLiteral("timePickerDialog"))) != nullptr; })) return false;
    if (!AssembledApp::click(time->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok))) return false;
    return app.waitFor([&] { return !app.find<QDialog>(QStringLiteral("timePickerDialog")); });
}

// Types the WhatsApp number, then the name (closing its suggestions), and saves; answers once the
// WhatsApp question of the saved order is on show (the gateway is disconnected).
ReceiptMessageDialog* saveOrder(AssembledApp& app, CustomerForm* form, const QString& name) {
    if (!AssembledApp::typeInto(fieldIn(form, "whatsappField"), QStringLiteral("03001234567"))) return nullptr;
    if (!AssembledApp::typeInto(fieldIn(form, "nameField"), name)) return nullptr;
    uiinput::keyClick(form, Qt::Key_Escape);
    if (!AssembledApp::click(form->saveButton())) return nullptr;
    ReceiptMessageDialog* question = nullptr;
    app.waitFor([&] { return (question = app.find<ReceiptMessageDialog>()) != nullptr; });
    return question;
}

// The text of the receipt PDF saved from the order's detail view, past the WhatsApp question.
QString receiptText(AssembledApp& app, ReceiptMessageDialog* question, const QString& path) {
    if (!AssembledApp::click(question->skipButton())) return QString();
    CustomerDetailScreen* detail = nullptr;
    if (!app.waitFor([&] { return (detail = app.find<CustomerDetailScreen>()) != nullptr && detail->isLoaded(); }))
        return QString();
    QPushButton* save = nullptr;
    app.waitFor([&] {
        for (auto* b : detail->findChildren<QPushButton*>(QStringLiteral("saveButton")))
            if (b->isVisible()) save = b;
        return save != nullptr;
    });
    app.fileDialogs->answer = path;
    if (!save || !AssembledApp::click(save)) return QString();
    if (!app.waitFor([&] { return QFileInfo(path).size() > 0; })) return QString();
    // One line, the cells of a table row joined by blanks.
    return pdfcheck::readable(pdfcheck::readBack(path).text).simplified();
}

QString serialShown(CustomerForm* form) {
    for (auto* pill : form->findChildren<QLabel*>(QStringLiteral("serialPill")))
        if (pill->isVisible()) return pill->text();
    return QString();
}

} // namespace

class TestCounterOrderForm : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;
    QTemporaryDir tmp;

    bool start(const QString& language = QStringLiteral("en")) { return startAssembled(app, language); }

    QString postFrame(const char* model, double price) {
        const Json r = app->post(QStringLiteral("/api/inventory/frames"),
                                 Json{{"user_id", app->shopId().toStdString()}, {"brand", "Acme"}, {"model_number", model},
                                      {"color", "Black"}, {"selling_price", price}, {"stock_quantity", 5}});
        const Json& data = r.contains("data") ? r["data"] : r;
        return json::text(data, "id");
    }

private slots:
    void cleanup() { app.reset(); }

    // After an order is saved the form shows the next one empty: no frame in the picker and no
    // pupillary distance (the delivery date stays as the counter set it). The next order is
    // saved with the frame and the delivery date that it shows, at that frame's price.
    void nextOrderStartsEmpty() {
        QVERIFY(start());
        gatewayDisconnected(*app);
        const QString first = postFrame("A12", 2500);
        const QString second = postFrame("B34", 4200);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        const QString freshDue = fieldIn(form, "dueDateField")->text();
        QVERIFY(pickFrame(form, first));
        QVERIFY(moveDueDate(*app, form, QDateTime::fromString(freshDue, QStringLiteral("dd/MM/yyyy HH:mm")).date()));
        QString firstDue;
        QVERIFY(app->waitFor([&] { return (firstDue = fieldIn(form, "dueDateField")->text()) != freshDue; }));
        ReceiptMessageDialog* question = saveOrder(*app, form, QStringLiteral("Ayesha Khan"));
        QVERIFY2(question, "the first order was not saved");
        QList<Json> orders = app->requests(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"));
        QCOMPARE(orders.size(), 1);
        QCOMPARE(json::text(bodyOf(orders[0]), "frame_id"), first);
        QCOMPARE(json::integer(bodyOf(orders[0]), "total_amount"), 2500);
        // The frame's text is stored in the format other programs of the shop read: both places
        // of the brackets kept, the empty size too.
        QCOMPARE(json::text(bodyOf(orders[0]), "frame_details"), QStringLiteral("Acme A12 (Black, ) - Price: 2500.0"));

        // What the form shows for the next customer.
        app->screenshot(QStringLiteral("order_form_after_save"));
        QCOMPARE(form->frameSelector()->field()->text(), QString());
        QCOMPARE(form->lensSelector(true)->field()->text(), QString());
        QCOMPARE(form->lensSelector(false)->field()->text(), QString());
        QCOMPARE(fieldIn(form, "dueDateField")->text(), firstDue);
        QCOMPARE(form->findChild<IpdCard*>()->field()->text(), QString());
        QVERIFY(AssembledApp::click(question->skipButton()));
        CustomerDetailScreen* detail = nullptr;
        QVERIFY(app->waitFor([&] { return (detail = app->find<CustomerDetailScreen>()) != nullptr; }));
        // What is shown drops the empty place.
        QStringList shown;
        app->waitFor([&] {
            shown.clear();
            for (QLabel* l : detail->findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(QStringLiteral("Acme A12"))) shown << l->text();
            return !shown.isEmpty();
        });
        QVERIFY2(shown == QStringList{QStringLiteral("Acme A12 (Black) - Price: 2500.0")}, qPrintable(shown.join(QLatin1Char('|'))));
        QVERIFY(backToHomeFrame(*app));

        form = openOrderForm(*app);
        QVERIFY(form);
        QCOMPARE(form->frameSelector()->field()->text(), QString());
        QVERIFY(pickFrame(form, second));
        QVERIFY2(saveOrder(*app, form, QStringLiteral("Bilal")), "the second order was not saved");
        orders = app->requests(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"));
        QCOMPARE(orders.size(), 2);
        const Json next = bodyOf(orders[1]);
        QCOMPARE(json::text(next, "name"), QStringLiteral("Bilal"));
        QCOMPARE(json::text(next, "frame_id"), second);
        QCOMPARE(json::integer(next, "total_amount"), 4200);
        QCOMPARE(fieldIn(form, "dueDateField")->text(), firstDue);
        QCOMPARE(json::text(next, "due_date"), json::text(bodyOf(orders[0]), "due_date"));
        QVERIFY2(!next["eye_data"].contains("IPD SPH") && !next["eye_data"].contains("IPD CYL"),
                 qPrintable(json::dump(next["eye_data"])));
    }

    // A pupillary distance is saved and printed only when one was typed: an empty field stays
    // out of the order's eye data and the receipt has no IPD row.
    void pupillaryDistanceOnlyWhenTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("nothing typed") << QString();
        QTest::newRow("64 typed") << QStringLiteral("64");
    }
    void pupillaryDistanceOnlyWhenTyped() {
        QFETCH(QString, typed);
        QVERIFY(start());
        gatewayDisconnected(*app);
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QLineEdit* pd = form->findChild<IpdCard*>()->field();
        QCOMPARE(pd->text(), QString());
        if (!typed.isEmpty()) QVERIFY(AssembledApp::typeInto(pd, typed));
        QVERIFY(AssembledApp::typeInto(fieldIn(form, "totalField"), QStringLiteral("3000")));
        ReceiptMessageDialog* question = saveOrder(*app, form, QStringLiteral("Ayesha Khan"));
        QVERIFY2(question, "the order was not saved");
        const QList<Json> orders = app->requests(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"));
        QCOMPARE(orders.size(), 1);
        const Json eye = bodyOf(orders[0])["eye_data"];
        QCOMPARE(json::text(eye, "IPD SPH"), typed);
        QCOMPARE(eye.contains("IPD SPH"), !typed.isEmpty());
        QVERIFY2(!eye.contains("IPD CYL"), qPrintable(json::dump(eye)));
        // The right eye's untouched powers are still there as 0.00.
        QCOMPARE(json::text(eye, "RIGHT EYE SPH"), QStringLiteral("0.00"));

        const QString text = receiptText(*app, question, tmp.filePath(QStringLiteral("pd-%1.pdf").arg(typed)));
        QVERIFY2(text.contains(QStringLiteral("Ayesha Khan")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("EYE EXAMINATION")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("IPD")), !typed.isEmpty());
        if (!typed.isEmpty()) QVERIFY2(text.contains(QStringLiteral("IPD 64")), qPrintable(text));
    }

    // The name's earlier orders open over the form under the field, and no field below moves;
    // with none to offer no panel opens. A click aimed at the WhatsApp box while the panel lies
    // over it (the pointer rested there when the panel came, or the press brings the pointer
    // there) reaches neither the box nor a row: no saved customer is picked and the name stays as
    // typed. Once the panel is closed the box takes the number, and the order is saved as typed.
    void nameSuggestionsMoveNoFieldAndTakeNoAimedClick_data() {
        QTest::addColumn<bool>("earlierOrder");
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<bool>("arriving");
        QTest::addColumn<QString>("language");
        QTest::newRow("no earlier orders, none found") << false << QStringLiteral("Ali Raza") << false << "en";
        QTest::newRow("an earlier order, none found") << true << QStringLiteral("Ali Raza") << false << "en";
        QTest::newRow("an earlier order, found") << true << QStringLiteral("Ali") << false << "en";
        QTest::newRow("an earlier order, found, the press brings the pointer") << true << QStringLiteral("Ali") << true << "en";
        QTest::newRow("an earlier order, found, Arabic") << true << QStringLiteral("Ali") << false << "ar";
        QTest::newRow("an earlier order, found, Urdu") << true << QStringLiteral("Ali") << false << "ur";
    }
    void nameSuggestionsMoveNoFieldAndTakeNoAimedClick() {
        QFETCH(bool, earlierOrder);
        QFETCH(QString, typedName);
        QFETCH(bool, arriving);
        QFETCH(QString, language);
        QVERIFY(start(language));
        gatewayDisconnected(*app);
        if (earlierOrder)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"user_id", app->shopId().toStdString()}, {"name", "Ali"}, {"whatsapp_number", "03110000000"},
                           {"serial", "5"}, {"total_amount", 1000}, {"status", "pending"}});
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QCOMPARE(form->state()->recentCustomers().size(), std::size_t(earlierOrder ? 1 : 0));
        SuggestionPopup* panel = form->namePopup();
        QLineEdit* whatsapp = fieldIn(form, "whatsappField");
        QLineEdit* contact = fieldIn(form, "contactField");
        const QList<QWidget*> below{whatsapp, contact, fieldIn(form, "doctorField")};
        const QStringList names{QStringLiteral("the WhatsApp box"), QStringLiteral("the contact box"), QStringLiteral("the doctor box")};
        const auto places = [&] {
            QList<QRect> out;
            for (QWidget* w : below) out << app->rectInWindow(w);
            return out;
        };
        settled(form);
        const QList<QRect> before = places();
        const auto moved = [&] {
            const QList<QRect> now = places();
            QStringList out;
            for (int i = 0; i < below.size(); ++i)
                if (now[i] != before[i])
                    out << QStringLiteral("%1 moved from y %2 to y %3").arg(names[i]).arg(before[i].y()).arg(now[i].y());
            return out.join(QStringLiteral("; "));
        };

        QVERIFY(AssembledApp::click(form->nameEdit()));
        if (earlierOrder) {
            QVERIFY(app->waitFor([panel] { return panel->isVisible() && panel->rowCount() == 1; }));
            QVERIFY2(moved().isEmpty(), qPrintable(moved()));
        }
        // The hand goes on to the WhatsApp box and rests there while the name is typed (or stays
        // on the name, to come to the box with the press).
        if (!arriving) QVERIFY(uiinput::moveTo(whatsapp));
        uiinput::typeText(form->nameEdit(), typedName);
        const bool found = typedName == QLatin1String("Ali");
        QVERIFY(app->waitFor([&] { return panel->isVisible() == found && (!found || panel->rowCount() == 1); }));
        if (found)
            QVERIFY(app->waitFor([&] {
                for (auto* header : panel->findChildren<QWidget*>(QStringLiteral("customerDropdownHeader")))
                    if (header->isVisible()) return true;
                return false;
            }));
        app->screenshot(QStringLiteral("order_form_name_suggestions_") + language);
        QVERIFY2(moved().isEmpty(), qPrintable(moved()));
        if (found) {
            // The click is aimed at the box, under the panel that came under the resting pointer
            // (or that the press comes onto): the panel takes it, and nothing happens.
            QVERIFY(app->rectInWindow(panel).contains(app->rectInWindow(whatsapp).center()));
            if (arriving) {
                QVERIFY(uiinput::clickArriving(whatsapp));
            } else {
                QVERIFY(!panel->takesClicks());
                QVERIFY(uiinput::clickInPlace(form));
            }
            QCoreApplication::processEvents();
            QCOMPARE(form->nameEdit()->text(), typedName);
            QVERIFY(form->nameEdit()->hasFocus());
            QCOMPARE(whatsapp->text(), QString());
            // The person closes the panel to reach the box.
            uiinput::keyClick(form, Qt::Key_Escape);
            QVERIFY(!panel->isVisible());
        }
        QString why;
        QVERIFY2(uiinput::reachable(whatsapp, QPoint(), &why), qPrintable(why));
        QVERIFY(AssembledApp::typeInto(whatsapp, QStringLiteral("03001234567")));
        QVERIFY(!panel->isVisible());
        QVERIFY(AssembledApp::typeInto(contact, QStringLiteral("0421234567")));
        QCOMPARE(form->nameEdit()->text(), typedName);
        QCOMPARE(whatsapp->text(), QStringLiteral("03001234567"));

        QVERIFY(AssembledApp::typeInto(fieldIn(form, "totalField"), QStringLiteral("3000")));
        QVERIFY(AssembledApp::click(form->saveButton()));
        QVERIFY(app->waitFor([this] { return app->find<ReceiptMessageDialog>() != nullptr; }));
        const QList<Json> orders = app->requests(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"));
        QCOMPARE(orders.size(), 1 + (earlierOrder ? 1 : 0));
        const Json body = bodyOf(orders.last());
        QCOMPARE(json::text(body, "name"), typedName);
        QCOMPARE(json::text(body, "whatsapp_number"), QStringLiteral("03001234567"));
        QCOMPARE(json::text(body, "contact_number"), QStringLiteral("0421234567"));
    }

    // A saved customer is picked on purpose, by a click the pointer moved onto the row for after
    // the panel appeared or after its rows last changed, however soon that comes. A click without
    // such a move was aimed at what lay there before: a row that took another's place under the
    // resting pointer picks nobody. The customer picked fills the form, no field below moves, and
    // the panel goes and stays gone.
    void aRowIsTakenOnlyByAClickThePointerMovedFor_data() {
        QTest::addColumn<bool>("rowsChange");
        QTest::addColumn<QString>("language");
        QTest::newRow("the panel appeared") << false << "en";
        QTest::newRow("the panel appeared, Urdu") << false << "ur";
        QTest::newRow("its rows changed under the pointer") << true << "en";
        QTest::newRow("its rows changed under the pointer, Urdu") << true << "ur";
    }
    void aRowIsTakenOnlyByAClickThePointerMovedFor() {
        QFETCH(bool, rowsChange);
        QFETCH(QString, language);
        QVERIFY(start(language));
        gatewayDisconnected(*app);
        // The earlier orders the panel first shows (three), of which typing "Ali" finds two.
        const QHash<QString, QString> numbers{{QStringLiteral("Ali Raza"), QStringLiteral("03110000000")},
                                              {QStringLiteral("Ali Khan"), QStringLiteral("03220000000")},
                                              {QStringLiteral("Bilal Ahmed"), QStringLiteral("03330000000")}};
        for (auto it = numbers.cbegin(); it != numbers.cend(); ++it)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"user_id", app->shopId().toStdString()}, {"name", it.key().toStdString()},
                           {"whatsapp_number", it.value().toStdString()}, {"total_amount", 1000}, {"status", "pending"}});
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        SuggestionPopup* panel = form->namePopup();
        QLineEdit* whatsapp = fieldIn(form, "whatsappField");
        settled(form);
        const QRect before = app->rectInWindow(whatsapp);
        const auto title = [panel](int row) {
            QWidget* shown = panel->row(row);
            auto* label = shown ? shown->findChild<QLabel*>(QStringLiteral("rowTitle")) : nullptr;
            return label ? label->text() : QString();
        };
        QVERIFY(AssembledApp::click(form->nameEdit()));
        uiinput::typeText(form->nameEdit(), QStringLiteral("Ali"));
        QVERIFY(app->waitFor([&] { return panel->isVisible() && panel->rowCount() == 2 && !title(1).isEmpty(); }));
        QString chosen = title(0);
        if (rowsChange) {
            // The pointer rests on the first row; more typing leaves only the other customer,
            // whose row now lies under it.
            QVERIFY(uiinput::moveTo(panel->row(0)));
            const QString other = chosen == QLatin1String("Ali Raza") ? QStringLiteral("Ali Khan") : QStringLiteral("Ali Raza");
            uiinput::typeText(form->nameEdit(), other.mid(3, 2));
            QVERIFY(app->waitFor([&] { return panel->isVisible() && panel->rowCount() == 1 && title(0) == other; }));
            QVERIFY(!panel->takesClicks());
            QVERIFY(uiinput::clickInPlace(form));
            QCoreApplication::processEvents();
            QCOMPARE(form->nameEdit()->text(), QStringLiteral("Ali") + other.mid(3, 2));
            QCOMPARE(whatsapp->text(), QString());
            // The panel kept the click and stays; the person moves onto the row shown now.
            QVERIFY(panel->isVisible() && title(0) == other);
            QVERIFY(form->nameEdit()->hasFocus());
            chosen = other;
        }
        app->screenshot(QStringLiteral("order_form_name_pick_") + language);
        // Onto the row, away from where the pointer rested.
        QVERIFY(AssembledApp::click(panel->row(0), QPoint(panel->row(0)->width() / 4, panel->row(0)->height() / 2)));
        QVERIFY2(app->waitFor([&] { return whatsapp->text() == numbers.value(chosen); }), qPrintable(whatsapp->text()));
        QCOMPARE(form->nameEdit()->text(), chosen);
        QCOMPARE(app->rectInWindow(whatsapp), before);
        // The panel went with the pick and does not come back over the fields below.
        settled(form);
        QCoreApplication::processEvents();
        QVERIFY(!panel->isVisible());
    }

    // The arrow keys move the highlight down a list longer than its panel, which scrolls: the rows
    // move under a pointer that rests on the panel. A click there without a move was aimed at the
    // row that lay there before and picks nobody; moved onto a row, the pointer picks it.
    void rowsScrolledUnderTheRestingPointerTakeNoClick() {
        QVERIFY(start());
        gatewayDisconnected(*app);
        for (int i = 1; i <= 9; ++i)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"user_id", app->shopId().toStdString()}, {"name", QStringLiteral("Ali %1").arg(i).toStdString()},
                           {"whatsapp_number", QStringLiteral("0311000000%1").arg(i).toStdString()}, {"total_amount", 1000},
                           {"status", "pending"}});
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        SuggestionPopup* panel = form->namePopup();
        QLineEdit* whatsapp = fieldIn(form, "whatsappField");
        settled(form);
        QVERIFY(AssembledApp::click(form->nameEdit()));
        uiinput::typeText(form->nameEdit(), QStringLiteral("Ali"));
        // Every letter typed asks for its customers; the rows stand once the last answer is in.
        QVERIFY(app->waitFor([panel] {
            return ApiService::instance().findChildren<QNetworkReply*>().isEmpty() && panel->isVisible() &&
                   panel->rowCount() == 9;
        }));
        QVERIFY(uiinput::moveTo(panel->row(0)));
        QVERIFY(panel->takesClicks());
        QScrollBar* bar = panel->list()->verticalScrollBar();
        for (int i = 0; i < 9 && bar->value() == 0; ++i) uiinput::keyClick(form, Qt::Key_Down);
        QVERIFY2(bar->value() > 0, "the list did not scroll");
        QVERIFY(!panel->takesClicks());
        QVERIFY(uiinput::clickInPlace(form));
        QCoreApplication::processEvents();
        QCOMPARE(form->nameEdit()->text(), QStringLiteral("Ali"));
        QCOMPARE(whatsapp->text(), QString());

        if (!panel->isVisible()) QVERIFY(AssembledApp::click(form->nameEdit()));
        QVERIFY(app->waitFor([panel] { return panel->isVisible() && panel->rowCount() == 9; }));
        // The highlighted row is in view: the pointer moves onto it and clicks.
        QWidget* highlighted = panel->row(std::max(0, panel->list()->currentRow()));
        const QString name = highlighted->findChild<QLabel*>(QStringLiteral("rowTitle"))->text();
        QVERIFY(AssembledApp::click(highlighted));
        QVERIFY(app->waitFor([&] { return !whatsapp->text().isEmpty(); }));
        QCOMPARE(form->nameEdit()->text(), name);
        QCOMPARE(whatsapp->text(), QStringLiteral("0311000000") + name.right(1));
    }

    // Offline the form shows the provisional serial that the order then takes; the next order
    // shows a serial of its own.
    void offlineOrderShowsTheSerialItTakes() {
        QVERIFY(start());
        gatewayDisconnected(*app);
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        // Online the shop's counter answers: its next serial is shown (and read into the cache).
        QVERIFY(app->waitFor([form] { return !serialShown(form).isEmpty(); }));
        QVERIFY2(!serialShown(form).contains(QStringLiteral("OF-")), qPrintable(serialShown(form)));
        QVERIFY(app->stopBackend());

        // A new form, opened offline: the peek is answered from the read cache.
        QVERIFY(app->openMenuEntry(0));
        form = openOrderForm(*app);
        QVERIFY(form);
        QString shown;
        const bool provisional = app->waitFor([&] { return (shown = serialShown(form)).contains(QStringLiteral("OF-")); });
        QVERIFY2(provisional, qPrintable(QStringLiteral("the form shows \"%1\" (serial %2)")
                                             .arg(shown, form->state()->serial().value_or(QStringLiteral("none")))));
        app->screenshot(QStringLiteral("order_form_offline_serial"));
        QVERIFY(AssembledApp::typeInto(fieldIn(form, "totalField"), QStringLiteral("3000")));
        QVERIFY2(saveOrder(*app, form, QStringLiteral("Offline Order")), "the order was not saved offline");
        QList<Json> kept;
        QVERIFY(app->waitFor([&] { return !(kept = queuedBodies(QStringLiteral("/api/prescriptions"))).isEmpty(); }));
        const QString serial = json::text(kept[0], "serial");
        QVERIFY2(shown.endsWith(QStringLiteral(": ") + serial), qPrintable(shown + QStringLiteral(" / ") + serial));
        // The form, reset for the next order, shows another provisional serial.
        QVERIFY(app->waitFor([&] {
            const QString next = serialShown(form);
            return next.contains(QStringLiteral("OF-")) && next != shown;
        }));
    }

    // A typed frame or lens accepted with Enter closes the picker's "press enter" hint at once, so
    // the payment fields below stay where they are and the next click lands where it was aimed.
    void enterAcceptsTheTypedEntryAndClosesTheHint_data() {
        QTest::addColumn<bool>("lens");
        QTest::newRow("frame") << false;
        QTest::newRow("lens") << true;
    }
    void enterAcceptsTheTypedEntryAndClosesTheHint() {
        QFETCH(bool, lens);
        QVERIFY(start());
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QLineEdit* field = lens ? form->lensSelector(true)->field() : form->frameSelector()->field();
        SuggestionPopup* popup = lens ? form->lensSelector(true)->popup() : form->frameSelector()->popup();
        QVERIFY(AssembledApp::typeInto(field, QStringLiteral("Blue Tint")));
        QVERIFY(app->waitFor([popup] { return popup->isVisible() && popup->rowCount() == 0; }));
        uiinput::keyClick(field, Qt::Key_Return);
        QVERIFY2(app->waitFor([popup] { return !popup->isVisible(); }), "the hint stayed after Enter");
        const QString kept = lens ? form->state()->customLensController(CustomerFormState::Side::Right).text()
                                  : form->state()->customFrameController.text();
        QCOMPARE(kept, QStringLiteral("Blue Tint"));
        // The next click goes to the field the person aims at.
        QLineEdit* advance = fieldIn(form, "advanceField");
        QVERIFY(AssembledApp::typeInto(advance, QStringLiteral("500")));
        QCOMPARE(advance->text(), QStringLiteral("500"));
        QVERIFY(!popup->isVisible());
        // Editing the entry again brings the list back.
        QVERIFY(AssembledApp::typeInto(field, QStringLiteral("s")));
        QVERIFY(app->waitFor([popup] { return popup->isVisible(); }));
    }

    // The receipt message tells the amount payable after the discount under "Discounted Price",
    // whether the gateway sends it or the chat link carries it, and thanks the customer in the
    // shop's name, also after the person logged out and signed in again.
    void receiptMessageTellsTheDiscountedPrice_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("signedInAgain");
        QTest::newRow("sent automatically") << true << false;
        QTest::newRow("chat link") << false << false;
        QTest::newRow("sent automatically, signed in again") << true << true;
        QTest::newRow("chat link, signed in again") << false << true;
    }
    void receiptMessageTellsTheDiscountedPrice() {
        QFETCH(bool, connected);
        QFETCH(bool, signedInAgain);
        QVERIFY(start());
        if (signedInAgain) QVERIFY(app->logOutAndSignInAgain());
        if (connected) {
            const Json state{{"shop_id", app->shopId().toStdString()}, {"status", "CONNECTED"}, {"is_active", true}};
            int status = 0;
            app->server().control("POST", QStringLiteral("whatsapp/state"), json::dumpBytes(state), &status);
            QCOMPARE(status, 200);
        } else {
            gatewayDisconnected(*app);
        }
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QVERIFY(AssembledApp::typeInto(fieldIn(form, "totalField"), QStringLiteral("8300")));
        QVERIFY(AssembledApp::typeInto(fieldIn(form, "discountEdit"), QStringLiteral("300")));
        QVERIFY(AssembledApp::typeInto(fieldIn(form, "advanceField"), QStringLiteral("1000")));
        QVERIFY(AssembledApp::typeInto(fieldIn(form, "whatsappField"), QStringLiteral("03001234567")));
        QVERIFY(AssembledApp::typeInto(fieldIn(form, "nameField"), QStringLiteral("Sana")));
        uiinput::keyClick(form, Qt::Key_Escape);
        QVERIFY(AssembledApp::click(form->saveButton()));
        QString message;
        if (connected) {
            QVERIFY(app->waitFor([&] { return !app->requests(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send")).isEmpty(); }));
            message = json::text(bodyOf(app->requests(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send"))[0]), "message");
        } else {
            ReceiptMessageDialog* question = nullptr;
            QVERIFY(app->waitFor([&] { return (question = app->find<ReceiptMessageDialog>()) != nullptr; }));
            QVERIFY(AssembledApp::click(question->sendButton()));
            QVERIFY(app->waitFor([this] { return !app->launcher->opened.isEmpty(); }));
            message = QUrlQuery(app->launcher->opened[0]).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
        }
        QVERIFY2(message.contains(QStringLiteral("Total Bill: Rs. 8300")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Discounted Price: Rs. 8000")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Remaining Balance: Rs. 7000")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Thank you for visiting Vision Optics.")), qPrintable(message));
    }

    // An outsourced order opened for editing shows its vendor and the lab cost of its ledger entry,
    // and saves without either being entered again; a changed cost moves that entry, and an order
    // whose entry is missing gets one. The entry is found by the order's serial, or by its
    // tracking id alone ("TRD-" and the serial), as the ledger screen writes an entry and as an
    // order taken offline keeps its provisional serial: the vendor is never charged twice.
    // An order opened for editing shows its serial beside the customer's title; one that has none
    // (never given, or stored empty) shows no badge rather than a label with nothing after it.
    // Search Customer → Edit on the list's one record; null (with the test failed) when it does not open.
    EditCustomerScreen* editTheOnlyRecord() {
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        if (QTest::currentTestFailed()) return nullptr;
        return pushed<EditCustomerScreen>(*app);
    }

    void editedOrderShowsItsSerialOrNoBadge_data() {
        QTest::addColumn<QString>("member"); // "text", "empty", "null" or "missing"
        QTest::addColumn<QString>("shown");
        QTest::newRow("a serial") << "text" << "Serial: 12";
        QTest::newRow("an empty serial") << "empty" << QString();
        QTest::newRow("a null serial") << "null" << QString();
        QTest::newRow("no serial") << "missing" << QString();
    }
    void editedOrderShowsItsSerialOrNoBadge() {
        QFETCH(QString, member);
        QFETCH(QString, shown);
        QVERIFY(start());
        Json order{{"user_id", app->shopId().toStdString()}, {"name", "Ali"}, {"whatsapp_number", "03001234567"},
                   {"total_amount", 5000}};
        if (member == QLatin1String("text")) order["serial"] = "12";
        if (member == QLatin1String("empty")) order["serial"] = "";
        if (member == QLatin1String("null")) order["serial"] = nullptr;
        app->post(QStringLiteral("/api/prescriptions"), order);
        auto* edit = editTheOnlyRecord();
        QVERIFY(edit);
        CustomerForm* form = edit->form();
        QLineEdit* name = fieldIn(form, "nameField");
        QVERIFY(app->waitFor([name] { return name && name->isVisible() && name->text() == QLatin1String("Ali"); }));
        QCOMPARE(serialShown(form), shown);
    }

    void editedOutsourcedOrderKeepsVendorAndLabCost_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("entry"); // "serial", "tracking" (the tracking id alone) or "none"
        QTest::newRow("entry with the serial") << "12" << "serial";
        QTest::newRow("entry with only the tracking id") << "12" << "tracking";
        QTest::newRow("offline serial, entry with only the tracking id") << "OF-4207" << "tracking";
        QTest::newRow("no entry yet") << "12" << "none";
    }
    void editedOutsourcedOrderKeepsVendorAndLabCost() {
        QFETCH(QString, serial);
        QFETCH(QString, entry);
        const bool withEntry = entry != QLatin1String("none");
        QVERIFY(start());
        const std::string shop = app->shopId().toStdString();
        const Json other = app->post(QStringLiteral("/api/vendors"), Json{{"user_id", shop}, {"name", "Glass House"}});
        const Json vendor = app->post(QStringLiteral("/api/vendors"), Json{{"user_id", shop}, {"name", "Lab One"}});
        const std::string vendorId = json::text(vendor.contains("data") ? vendor["data"] : vendor, "id").toStdString();
        QVERIFY(!vendorId.empty() && other.is_object());
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"},
                       {"serial", serial.toStdString()}, {"total_amount", 5000}, {"advance_amount", 0}, {"balance", 5000},
                       {"status", "pending"}, {"is_outsourced", true}, {"vendor_name", "Lab One"}});
        QString entryId;
        if (withEntry) {
            Json e{{"user_id", shop}, {"vendor_id", vendorId}, {"transaction_type", "Purchase"}, {"amount", 1500},
                   {"tracking_id", "TRD-" + serial.toStdString()}};
            if (entry == QLatin1String("serial")) e["serial"] = serial.toStdString();
            const Json made = app->post(QStringLiteral("/api/vendors/ledger"), e);
            entryId = json::text(made.contains("data") ? made["data"] : made, "id");
            QVERIFY(!entryId.isEmpty());
        }
        const auto ledgerPosts = [this] { return app->requests(QStringLiteral("POST"), QStringLiteral("/api/vendors/ledger")); };
        const qsizetype postedBefore = ledgerPosts().size();
        auto* edit = editTheOnlyRecord();
        QVERIFY(edit);
        CustomerForm* form = edit->form();
        QLineEdit* vendorField = fieldIn(form, "vendorField");
        QLineEdit* cost = fieldIn(form, "labCostField");
        QVERIFY(vendorField && cost);
        QVERIFY2(app->waitFor([&] { return vendorField->isVisible() && vendorField->text() == QLatin1String("Lab One"); }),
                 qPrintable(QStringLiteral("the vendor field shows \"%1\"").arg(vendorField->text())));
        if (withEntry) {
            QVERIFY2(app->waitFor([&] { return cost->text() == QLatin1String("1500"); }),
                     qPrintable(QStringLiteral("the lab cost shows \"%1\"").arg(cost->text())));
            app->screenshot(QStringLiteral("order_edit_outsourced"));
            QVERIFY(AssembledApp::typeInto(cost, QStringLiteral("1750"), true));
        } else {
            QVERIFY(app->waitFor([&] { return form->state()->labEntry().lookup == ordersave::LabEntry::Lookup::None; }));
            QCOMPARE(cost->text(), QString());
            QVERIFY(AssembledApp::typeInto(cost, QStringLiteral("900"), false));
        }
        QVERIFY(AssembledApp::click(form->saveButton()));
        QVERIFY2(app->waitFor([this] { return !app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1")).isEmpty(); }),
                 "the edit was refused by the form");
        const Json order = bodyOf(app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"))[0]);
        QCOMPARE(json::text(order, "vendor_name"), QStringLiteral("Lab One"));
        QCOMPARE(json::text(order, "serial"), serial);
        QVERIFY(app->waitFor([this] { return app->navigator()->depth() == 1; }));
        if (withEntry) {
            const QList<Json> moved = app->requests(QStringLiteral("PUT"), QStringLiteral("/api/vendors/ledger/") + entryId);
            QCOMPARE(moved.size(), 1);
            QCOMPARE(json::number(bodyOf(moved[0]), "amount"), 1750.0);
            QCOMPARE(ledgerPosts().size(), postedBefore);
        } else {
            const QList<Json> added = ledgerPosts();
            QCOMPARE(added.size(), postedBefore + 1);
            const Json body = bodyOf(added.last());
            QCOMPARE(json::text(body, "vendor_id").toStdString(), vendorId);
            QCOMPARE(json::text(body, "serial"), serial);
            QCOMPARE(json::number(body, "amount"), 900.0);
        }
        // The vendor's ledger on the backend holds one purchase for the order, at its new cost.
        const ApiResponse ledger = QCoro::waitFor(ApiService::instance().send(
            QStringLiteral("GET"), QStringLiteral("/api/vendors/") + QString::fromStdString(vendorId) + QStringLiteral("/ledger"),
            Json{{"type", "Purchase"}}, std::nullopt));
        QCOMPARE(ledger.status, 200);
        QCOMPARE(ledger.data["data"].size(), size_t(1));
        QCOMPARE(json::number(ledger.data["data"][0], "amount"), withEntry ? 1750.0 : 900.0);
    }

    // The export writes the eye values of orders saved as the form saves them (an object) and of
    // older ones (its JSON text), and an export in the same minute keeps the earlier file.
    void exportCarriesEyeValuesAndKeepsEarlierFiles() {
        QVERIFY(start());
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"user_id", shop}, {"name", "Ali"}, {"serial", "1"}, {"total_amount", 1000}, {"status", "pending"},
                       {"eye_data", Json{{"RIGHT EYE SPH", "-1.25"}, {"IPD SPH", "62"}}}});
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"user_id", shop}, {"name", "Sara"}, {"serial", "2"}, {"total_amount", 800}, {"status", "pending"},
                       {"eye_data", "{\"LEFT EYE SPH\":\"+0.50\"}"}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 2; }));

        // Files of an earlier export, named for this minute and the next.
        QTemporaryDir folder;
        const QDateTime now = QDateTime::currentDateTime();
        QStringList earlier;
        for (int m : {0, 1}) {
            const QString name = folder.filePath(QStringLiteral("customers_export_") +
                                                 now.addSecs(60 * m).toString(QStringLiteral("yyyy_MM_dd_HH_mm")) +
                                                 QStringLiteral(".xlsx"));
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an earlier export");
            earlier << name;
        }
        app->fileDialogs->folder = folder.path();
        QVERIFY(AssembledApp::click(list->filtersBar()->exportButton()));
        ExportCustomersDialog* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<ExportCustomersDialog>()) != nullptr; }));
        QVERIFY(AssembledApp::click(dialog->exportButton()));
        const QString prefix = QStringLiteral("Excel exported successfully: ");
        QVERIFY(app->waitFor([&] { return snackText(list).startsWith(prefix); }));
        const QString written = snackText(list).mid(prefix.size());
        QVERIFY2(written.endsWith(QStringLiteral("_2.xlsx")), qPrintable(written));
        QVERIFY2(!earlier.contains(written), qPrintable(written));
        for (const QString& name : earlier) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("an earlier export"));
        }

        const Json rows = readXlsxRows(written);
        QVERIFY2(rows.is_array() && rows.size() == 3, qPrintable(json::dump(rows)));
        QStringList header;
        for (const Json& h : rows[0]) header << json::valueText(h);
        const auto cellOf = [&](const QString& name, const QString& column) -> QString {
            const int c = int(header.indexOf(column));
            const int n = int(header.indexOf(QStringLiteral("Name")));
            if (c < 0) return QStringLiteral("(no column %1)").arg(column);
            for (std::size_t r = 1; r < rows.size(); ++r)
                if (json::valueText(rows[r][n]) == name) return rows[r][c].is_null() ? QString() : json::valueText(rows[r][c]);
            return QStringLiteral("(no row %1)").arg(name);
        };
        QCOMPARE(cellOf(QStringLiteral("Ali"), QStringLiteral("RIGHT EYE SPH")), QStringLiteral("-1.25"));
        QCOMPARE(cellOf(QStringLiteral("Ali"), QStringLiteral("IPD SPH")), QStringLiteral("62"));
        QCOMPARE(cellOf(QStringLiteral("Sara"), QStringLiteral("LEFT EYE SPH")), QStringLiteral("+0.50"));
        QVERIFY2(!header.contains(QStringLiteral("Eye Data")), qPrintable(header.join(QStringLiteral(", "))));
    }

    // The due-today list gives its rows the room they need, up to 300 high, and scrolls beyond.
    void dueTodayListShowsItsRows_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("3 due") << 3;
        QTest::newRow("12 due") << 12;
    }
    void dueTodayListShowsItsRows() {
        QFETCH(int, count);
        QVERIFY(start());
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        for (int i = 1; i <= count; ++i)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"user_id", app->shopId().toStdString()}, {"name", QStringLiteral("Customer %1").arg(i).toStdString()},
                           {"serial", std::to_string(i)}, {"total_amount", 1000}, {"balance", 500}, {"status", "pending"},
                           {"due_date", today.toStdString()}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([&] { return list->dueTodayCustomers().size() == std::size_t(count); }));
        QVERIFY(AssembledApp::click(list->dueTodayBell()));
        DueTodayDialog* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<DueTodayDialog>()) != nullptr; }));
        auto* area = dialog->findChild<QScrollArea*>(QStringLiteral("dueRows"));
        QVERIFY(area);
        // The dialog grows to its rows, up to the height past which they scroll.
        QVERIFY2(app->waitFor([&] { return area->verticalScrollBar()->maximum() == 0 || area->height() >= 300; }, 60000),
                 qPrintable(QStringLiteral("the rows scroll in %1 px").arg(area->height())));
        app->screenshot(QStringLiteral("due_today_%1").arg(count));
        const int rowsHeight = area->widget()->sizeHint().height();
        if (rowsHeight <= 300) {
            QCOMPARE(area->verticalScrollBar()->maximum(), 0);
            for (int i = 0; i < count; ++i) {
                QWidget* row = dialog->findChild<QWidget*>(QStringLiteral("dueRow_%1").arg(i));
                const QRect shown(row->mapTo(area->viewport(), QPoint()), row->size());
                QVERIFY2(area->viewport()->rect().contains(shown), qPrintable(QStringLiteral("row %1 is cut off").arg(i)));
            }
        } else {
            QCOMPARE(area->height(), 300);
            QVERIFY(area->verticalScrollBar()->maximum() > 0);
        }
        QVERIFY2(count < 12 || rowsHeight > 300, "twelve rows should need to scroll");
    }
};

QRD_TEST_MAIN(TestCounterOrderForm)
#include "test_counter_orderform.moc"
