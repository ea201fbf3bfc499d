// Money taken at the counter after an order was first saved, driven through the window of the
// assembled application and checked against the sales the backend holds: an advance changed in an
// edit is recorded that day (raised: the difference taken in; lowered: the difference given back),
// online or kept in the write queue and replayed once; the balance paid at completion is what is
// still owed. An order's sales add up to what its customer paid, and Cash In with them.
#include "core/api_service.h"
#include "core/json.h"
#include "core/localization.h"
#include "core/sync_service.h"
#include "support/assembled_app.h"
#include "support/customer_list_steps.h"
#include "support/list_driving.h"
#include "support/pdf_readback.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/sales_table.h"
#include "ui/sales/sales_stats_cards.h"
#include "services/customer_form_state.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr qint64 kPayable = 4500; // total 5000, less a discount of 500
constexpr qint64 kFirstAdvance = 2000;
const char* const kOrderSerial = "21";

// The sales the backend holds for the order, as the sales desk reads them.
QList<Json> salesOfTheOrder(const QString& shop) {
    const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
        QStringLiteral("GET"), QStringLiteral("/api/sales"), Json{{"user_id", shop.toStdString()}, {"limit", 100}},
        std::nullopt));
    QList<Json> out;
    if (r.status != 200 || !r.data.contains("data")) return out;
    for (const Json& row : r.data["data"])
        if (json::text(row, "serial") == QLatin1String(kOrderSerial)) out << row;
    return out;
}

QString describeSales(const QList<Json>& sales) {
    QStringList out;
    for (const Json& s : sales) out << json::text(s, "amount") + QStringLiteral(" (") + json::text(s, "remarks") + QLatin1Char(')');
    return out.join(QStringLiteral(", "));
}

// The order as the backend holds it.
Json storedOrder(const QString& shop) {
    const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
        QStringLiteral("GET"), QStringLiteral("/api/prescriptions"), Json{{"user_id", shop.toStdString()}, {"limit", 100}},
        std::nullopt));
    if (r.status == 200 && r.data.contains("data"))
        for (const Json& row : r.data["data"])
            if (json::text(row, "id") == QLatin1String("o1")) return row;
    return Json();
}

// Cash In of the sales desk (all time).
double cashIn(const QString& shop) {
    const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
        QStringLiteral("GET"), QStringLiteral("/api/sales/stats"), Json{{"user_id", shop.toStdString()}}, std::nullopt));
    return r.status == 200 ? json::number(r.data, "totalRevenue") : -1;
}

} // namespace

class TestCounterPayments : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    // A glasses order taken earlier with its advance, as the order form records one: the order,
    // then its advance sale.
    void orderTakenWithAnAdvance() {
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"},
                       {"contact_number", "03001234567"}, {"serial", kOrderSerial}, {"date", "2026-12-10 11:00:00"},
                       {"total_amount", 5000}, {"discount", kPayable}, {"advance_amount", kFirstAdvance},
                       {"balance", kPayable - kFirstAdvance}, {"status", "pending"}});
        app->post(QStringLiteral("/api/sales"),
                  Json{{"user_id", shop}, {"name", "Ali"}, {"contact_number", "03001234567"}, {"serial", kOrderSerial},
                       {"remarks", "| ADV_PAID: 2000 | ADV_DATE: 10/12/2026"}, {"type", "prescription"},
                       {"amount", kFirstAdvance}, {"date", "2026-12-10 11:00:00"},
                       {"products_json", Json::array({Json{{"product", "Prescription Frame & Lens (Advance Deposit)"},
                                                           {"amount", kFirstAdvance}, {"quantity", 1}}})
                                             .dump()}});
    }

    // The customer list of the home frame, loaded with the order.
    SearchCustomerScreen* customerList() {
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
        return list;
    }

    // Search Customer → Edit: the advance typed over, then Update; answers once the edit's form
    // has closed and the list shows the order again (online: as edited).
    bool editAdvance(SearchCustomerScreen* list, qint64 advance, bool online = true) {
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        if (QTest::currentTestFailed()) return false;
        auto* edit = pushed<EditCustomerScreen>(*app);
        if (!edit) return false;
        CustomerForm* form = edit->form();
        if (!app->waitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); })) return false;
        if (!AssembledApp::typeInto(fieldIn(form, "advanceField"), QString::number(advance), true)) return false;
        QSignalSpy loaded(list, &SearchCustomerScreen::loadFinished);
        if (!AssembledApp::click(form->saveButton())) return false;
        // A saved edit closes its form; the list loads the order anew.
        return app->waitFor([this] { return app->navigator()->depth() == 1; }) && app->waitFor([list, advance, online, &loaded] {
                   return loaded.count() > 0 && !list->isLoading() && list->customers().size() == 1 &&
                          (!online || json::integer(list->customers()[0].rawJson(), "advance_amount") == advance);
               });
    }

    // The row's status chip pressed and `value` picked from its menu, through the window.
    bool pickStatus(SearchCustomerScreen* list, const QString& value) {
        return pickChoice(list->table()->view(), list->table()->model()->index(0, list->table()->columnOf(QStringLiteral("status"))),
                          value);
    }

private slots:
    void cleanup() { app.reset(); }

    // Each edit that changes the advance records the money of that day, worded as the advance
    // sale is: the difference taken in, or given back as a negative amount. Completed, the order
    // records what is still owed. The order's sales then come to what the customer has paid, and
    // so does Cash In.
    void advanceChangesAreRecordedAsTheyAreTaken_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QList<qint64>>("advances"); // typed in one edit after another
        QTest::addColumn<bool>("completed");
        QTest::newRow("raised") << "en" << QList<qint64>{2500} << false;
        QTest::newRow("lowered") << "en" << QList<qint64>{1500} << false;
        QTest::newRow("raised, then completed") << "en" << QList<qint64>{2500} << true;
        QTest::newRow("raised, lowered, then completed, en") << "en" << QList<qint64>{2500, 1800} << true;
        QTest::newRow("raised, lowered, then completed, ar") << "ar" << QList<qint64>{2500, 1800} << true;
        QTest::newRow("raised, lowered, then completed, ur") << "ur" << QList<qint64>{2500, 1800} << true;
    }
    void advanceChangesAreRecordedAsTheyAreTaken() {
        QFETCH(QString, language);
        QFETCH(QList<qint64>, advances);
        QFETCH(bool, completed);
        QVERIFY(startAssembled(app, language));
        gatewayDisconnected(*app);
        orderTakenWithAnAdvance();
        SearchCustomerScreen* list = customerList();
        QVERIFY(list);

        qint64 before = kFirstAdvance;
        for (const qint64 advance : advances) {
            const qsizetype salesBefore = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size();
            QVERIFY2(editAdvance(list, advance), "the edit did not go through");
            QCOMPARE(json::integer(bodyOf(app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1")).last()),
                                   "advance_amount"),
                     advance);
            const QList<Json> posted = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
            QCOMPARE(posted.size(), salesBefore + 1);
            const Json sale = bodyOf(posted.last());
            const qint64 change = advance - before;
            QCOMPARE(json::integer(sale, "amount"), change);
            QCOMPARE(json::text(sale, "serial"), QLatin1String(kOrderSerial));
            QCOMPARE(json::text(sale, "type"), QStringLiteral("prescription"));
            const QString remarks = json::text(sale, "remarks");
            const QString kind = change > 0 ? QStringLiteral("| Added advance | ") : QStringLiteral("| Advance refund | ");
            QVERIFY2(remarks.startsWith(kind + QStringLiteral("ADV_PAID: ") + QString::number(change) + QStringLiteral(" | ADV_DATE: ")),
                     qPrintable(remarks));
            before = advance;
        }
        qint64 paid = advances.last();
        if (completed) {
            QVERIFY(pickStatus(list, QStringLiteral("completed")));
            QVERIFY2(app->waitFor([&] {
                         const QList<Json> posted = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
                         return !posted.isEmpty() && json::text(bodyOf(posted.last()), "products_json").contains(QStringLiteral("Balance Clearance"));
                     }),
                     "completing the order recorded no balance");
            const Json balance = bodyOf(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).last());
            QCOMPARE(qRound64(json::number(balance, "amount")), kPayable - advances.last());
            paid = kPayable;
        }
        const QList<Json> sales = salesOfTheOrder(app->shopId());
        QVERIFY2(amountsSum(sales) == paid, qPrintable(QStringLiteral("paid %1, the order's sales: %2").arg(paid).arg(describeSales(sales))));
        QCOMPARE(qRound64(cashIn(app->shopId())), paid);
        if (advances.size() > 1) {
            // The sales desk as the shop reads it.
            auto* desk = qobject_cast<SalesScreen*>(app->openMenuEntry(4));
            QVERIFY(desk);
            QVERIFY(app->waitFor([desk] { return !desk->isLoading() && desk->figures() && desk->figures()->isLoaded(); }));
            app->screenshot(QStringLiteral("sales_desk_advance_changes_%1").arg(language));
        }
    }

    // Edits made offline wait in the write queue while the list shows the order from its copy of
    // an earlier answer: a later edit, and the completion, start from the order as those edits
    // left it, offline or once the backend is back before the queue is replayed. After the
    // replay the order is as last changed and its sales add up to what the customer paid.
    void changesKeptOfflineAreWhereTheNextOneStarts_data() {
        QTest::addColumn<QList<qint64>>("advances"); // typed offline, one edit after another
        QTest::addColumn<QString>("completed");      // "", "offline" or "online" (back, not yet replayed)
        QTest::newRow("edited twice") << QList<qint64>{2600, 2300} << QString();
        QTest::newRow("edited, then completed offline") << QList<qint64>{2600} << QStringLiteral("offline");
        QTest::newRow("edited offline, completed online") << QList<qint64>{2600} << QStringLiteral("online");
    }
    void changesKeptOfflineAreWhereTheNextOneStarts() {
        QFETCH(QList<qint64>, advances);
        QFETCH(QString, completed);
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithAnAdvance();
        SearchCustomerScreen* list = customerList();
        QVERIFY(list);
        QVERIFY(app->stopBackend());
        for (const qint64 advance : advances) QVERIFY2(editAdvance(list, advance, false), "the edit did not go through offline");
        if (completed == QLatin1String("online")) {
            QVERIFY(app->startBackend());
            list = customerList();
            QVERIFY(list);
        }
        if (!completed.isEmpty()) {
            QVERIFY(pickStatus(list, QStringLiteral("completed")));
            // The balance, sent or kept (the backend's log is read only while it runs).
            QVERIFY2(app->waitFor([&] {
                         QList<Json> bodies = queuedBodies(QStringLiteral("/api/sales"));
                         if (completed == QLatin1String("online"))
                             for (const Json& request : app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"))) bodies << bodyOf(request);
                         for (const Json& body : bodies)
                             if (json::text(body, "products_json").contains(QStringLiteral("Balance Clearance"))) return true;
                         return false;
                     }),
                     "completing the order recorded no balance");
        }
        if (completed != QLatin1String("online")) QVERIFY(app->startBackend());
        QVERIFY(syncFromDashboard(*app));

        const Json order = storedOrder(app->shopId());
        QCOMPARE(json::integer(order, "advance_amount"), advances.last());
        QCOMPARE(json::text(order, "status"), completed.isEmpty() ? QStringLiteral("pending") : QStringLiteral("completed"));
        const qint64 paid = completed.isEmpty() ? advances.last() : kPayable;
        const QList<Json> sales = salesOfTheOrder(app->shopId());
        QVERIFY2(amountsSum(sales) == paid, qPrintable(QStringLiteral("paid %1, the order's sales: %2").arg(paid).arg(describeSales(sales))));
        QCOMPARE(qRound64(cashIn(app->shopId())), paid);
    }

    // The receipt of an advance given back, from the sales desk, reads as money given back: its
    // title, its timeline and the amount at its foot, with the sign of money going out, on the
    // card and in the PDF saved from it.
    void aRefundsReceiptReadsAsMoneyGivenBack_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void aRefundsReceiptReadsAsMoneyGivenBack() {
        QFETCH(QString, language);
        QTemporaryDir dir;
        QVERIFY(startAssembled(app, language));
        app->fileDialogs->answer = dir.filePath(QStringLiteral("refund.pdf"));
        gatewayDisconnected(*app);
        orderTakenWithAnAdvance();
        SearchCustomerScreen* list = customerList();
        QVERIFY(list);
        QVERIFY2(editAdvance(list, 1500), "the edit did not go through");

        auto* desk = qobject_cast<SalesScreen*>(app->openMenuEntry(4));
        QVERIFY(desk);
        QVERIFY(app->waitFor([desk] { return !desk->isLoading() && desk->rows().size() == 2; }));
        const auto refund = std::find_if(desk->rows().begin(), desk->rows().end(),
                                         [](const Json& row) { return json::number(row, "amount") < 0; });
        QVERIFY(refund != desk->rows().end());
        clickAction(desk->table()->view(), int(refund - desk->rows().begin()), QStringLiteral("view"));
        QWidget* card = nullptr;
        QVERIFY(app->waitFor([&] { return (card = app->find<QWidget>(QStringLiteral("receiptCard"))) && visibleChild(card, QStringLiteral("receiptBody")); }));
        const auto textOf = [card](const char* name) {
            auto* label = visibleChild<QLabel>(card, QLatin1String(name));
            return label ? label->text() : QStringLiteral("(none)");
        };
        QCOMPARE(textOf("receiptTitle"), trKey("advance_refund_invoice"));
        QCOMPARE(textOf("paidLabel"), trKey("amount_refunded"));
        const QString given = textOf("paidAmount");
        QVERIFY2(given.startsWith(QStringLiteral("- ")) && given.endsWith(QStringLiteral(" 500.00")), qPrintable(given));
        QWidget* timeline = visibleChild(card, QStringLiteral("advanceRow"));
        QVERIFY(timeline);
        QVERIFY2(visibleChild<QLabel>(timeline, QStringLiteral("timelineText"))->text().startsWith(trKey("advance_refunded")),
                 qPrintable(visibleChild<QLabel>(timeline, QStringLiteral("timelineText"))->text()));
        QCOMPARE(visibleChild<QLabel>(timeline, QStringLiteral("advanceAmount"))->text(), given);

        QCOMPARE(textOf("itemAmount"), given);
        app->screenshot(QStringLiteral("refund_receipt_%1").arg(language));

        // The card has grown to its size before the person presses its button.
        QVERIFY(app->waitFor([card] {
            const auto growing = card->findChildren<QPropertyAnimation*>();
            return std::none_of(growing.begin(), growing.end(),
                                [](QPropertyAnimation* a) { return a->state() == QAbstractAnimation::Running; });
        }));
        QVERIFY(AssembledApp::click(visibleChild(card, QStringLiteral("exportButton"))));
        const QString file = dir.filePath(QStringLiteral("refund.pdf"));
        QVERIFY(app->waitFor([&] { return QFileInfo(file).size() > 0 && !pdfcheck::readBack(file).words.isEmpty(); }));
        const pdfcheck::PdfFacts pdf = pdfcheck::readBack(file);
        for (const char* key : {"advance_refund_invoice", "advance_refunded", "amount_refunded"})
            for (const QString& word : pdfcheck::words(key == QLatin1String("amount_refunded") ? trKey(key).toUpper() : trKey(key)))
                QVERIFY2(pdf.words.contains(word), qPrintable(QStringLiteral("%1: no \"%2\" in %3").arg(QLatin1String(key), word, pdf.text)));
        QVERIFY2(!pdf.text.contains(QStringLiteral("-500")), qPrintable(pdf.text));
        if (language == QLatin1String("en")) QVERIFY2(pdf.text.contains(given + QStringLiteral("/-")), qPrintable(pdf.text));
    }

    // With the backend stopped, the edit and the money it took wait in the write queue, the money
    // behind its order; back online, the dashboard's sync control sends each once.
    void anAdvanceRaisedOfflineWaitsAndIsRecordedOnce() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithAnAdvance();
        SearchCustomerScreen* list = customerList(); // read once online: the list shows offline from the read cache
        QVERIFY(list);
        QVERIFY(app->stopBackend());
        QVERIFY2(editAdvance(list, 2600, false), "the edit did not go through offline");
        QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("PUT /api/prescriptions/o1"), QStringLiteral("POST /api/sales")}));
        const QList<Json> kept = queuedBodies(QStringLiteral("/api/sales"));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(json::integer(kept[0], "amount"), qint64(600));

        QVERIFY(app->startBackend());
        QVERIFY(app->openMenuEntry(0));
        DashboardSyncControl* sync = nullptr;
        QVERIFY(app->waitFor([&] { return (sync = app->find<DashboardSyncControl>()) != nullptr; }));
        QCOMPARE(sync->pending(), 2);
        QVERIFY(AssembledApp::click(sync));
        QVERIFY(app->waitFor([] { return SyncService::getQueueLength() == 0; }));
        const QList<Json> posted = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(json::integer(bodyOf(posted[0]), "amount"), qint64(600));
        const QList<Json> sales = salesOfTheOrder(app->shopId());
        QVERIFY2(amountsSum(sales) == 2600, qPrintable(describeSales(sales)));
    }
};

QRD_TEST_MAIN(TestCounterPayments)
#include "test_counter_payments.moc"
