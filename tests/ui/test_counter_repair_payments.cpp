// Money taken on repair jobs, driven through the window of the assembled application and checked
// against the sales the backend holds: the advance is recorded when the job is saved (online, or
// kept in the write queue behind the job and replayed once), a change of it in an edit that day,
// and completing the job records what is still owed; also for a job saved by the release before,
// whose advance was never recorded. A job's sales add up to what its customer paid, and Cash In
// with them, beside the repair figures' amount of the day.
#include "core/api_service.h"
#include "core/json.h"
#include "core/localization.h"
#include "core/sync_service.h"
#include "support/assembled_app.h"
#include "support/customer_list_steps.h"
#include "support/list_driving.h"
#include "support/raw_http.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/repairs/repair_screens.h"
#include "ui/repairs/repairing_customer_form.h"
#include "ui/repairs/repairing_stats_panel.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/sales_table.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr qint64 kJobTotal = 800;
constexpr qint64 kJobAdvance = 300;

Json readBackAnswer(const QString& path, const Json& params) {
    const ApiResponse r =
        QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), path, params, std::nullopt));
    return r.status == 200 ? r.data : Json();
}

// The sales the backend holds for the repair job of `serial`, as the sales desk reads them.
QList<Json> salesOfTheRepairJob(const QString& shop, const QString& serial) {
    QList<Json> out;
    const Json answer = readBackAnswer(QStringLiteral("/api/sales"), Json{{"user_id", shop.toStdString()}, {"limit", 100}});
    if (!answer.contains("data")) return out;
    for (const Json& row : answer["data"])
        if (json::text(row, "serial") == serial && json::text(row, "type") == QLatin1String("repairing")) out << row;
    return out;
}

QString describeJobSales(const QList<Json>& sales) {
    QStringList out;
    for (const Json& s : sales)
        out << json::text(s, "amount") + QStringLiteral(" (") + json::text(s, "products_json") + QLatin1Char(')');
    return out.join(QStringLiteral(", "));
}

// The sales of the repair job of `serial` and Cash In, read with the owner's credential whoever
// is signed in (a staff member may not read the sales list).
struct OwnerReading {
    QList<Json> sales;
    double cashIn = -1;
};
OwnerReading readAsOwner(AssembledApp& app, const QString& serial) {
    const QString token = app.server().tokenFor(app.shopId());
    const auto get = [&](const QByteArray& target) {
        auto socket = connectAndWrite(app.server().port(), requestHead("GET", target, token, "application/json", 0,
                                                                       "Connection: close\r\n"));
        return socket ? readWholeAnswer(*socket).json : Json();
    };
    const QByteArray shop = app.shopId().toUtf8();
    OwnerReading out;
    const Json list = get("/api/sales?limit=100&user_id=" + shop);
    if (list.contains("data"))
        for (const Json& row : list["data"])
            if (json::text(row, "serial") == serial && json::text(row, "type") == QLatin1String("repairing")) out.sales << row;
    out.cashIn = json::number(get("/api/sales/stats?user_id=" + shop), "totalRevenue", -1);
    return out;
}

// Cash In of the sales desk (all time).
double shopCashIn(const QString& shop) {
    return json::number(readBackAnswer(QStringLiteral("/api/sales/stats"), Json{{"user_id", shop.toStdString()}}), "totalRevenue", -1);
}

// The repair figures' amount of the day ("Today's Amount").
double todaysRepairFigure(const QString& shop) {
    return json::number(readBackAnswer(QStringLiteral("/api/repairing/stats"), Json{{"user_id", shop.toStdString()}}), "todayAmount", -1);
}

QLineEdit* repairFormField(RepairingCustomerForm* form, const char* name) { return form->field(QLatin1String(name))->edit(); }

} // namespace

class TestCounterRepairPayments : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    // The repair entry (menu 3): a new job of 800 with 300 paid, submitted through the window.
    // Answers the serial it took (read from the write queue when it was kept there).
    QString takeJob() {
        auto* screen = qobject_cast<AddRepairingCustomerScreen*>(app->openMenuEntry(3));
        if (!screen || !app->waitFor([screen] { return !screen->form()->isLoadingSerial(); })) return {};
        RepairingCustomerForm* form = screen->form();
        if (!AssembledApp::typeInto(repairFormField(form, "name"), QStringLiteral("Omar Farooq")) ||
            !AssembledApp::typeInto(repairFormField(form, "whatsapp"), QStringLiteral("03001234567")) ||
            !AssembledApp::typeInto(repairFormField(form, "total"), QString::number(kJobTotal)) ||
            !AssembledApp::typeInto(repairFormField(form, "advance"), QString::number(kJobAdvance)))
            return {};
        form->remarksEdit()->setFocus();
        uiinput::typeText(form->remarksEdit(), QStringLiteral("Hinge"));
        QSignalSpy saved(form, &RepairingCustomerForm::saveFinished);
        if (!AssembledApp::click(form->submitButton()) || !app->waitFor([&] { return !saved.isEmpty(); })) return {};
        // The backend's log is read only while it runs.
        if (app->server().isRunning())
            for (const Json& r : app->requests(QStringLiteral("POST"), QStringLiteral("/api/repairing")))
                if (json::text(r, "path") == QLatin1String("/api/repairing")) return json::text(bodyOf(r), "serial");
        const QList<Json> kept = queuedBodies(QStringLiteral("/api/repairing"));
        return kept.isEmpty() ? QString() : json::text(kept.last(), "serial");
    }

    // A job saved by the release before: its advance paid, but never recorded as a sale.
    void jobOfTheReleaseBefore() {
        app->post(QStringLiteral("/api/repairing"),
                  Json{{"id", "r-old"}, {"user_id", app->shopId().toStdString()}, {"name", "Bilal"},
                       {"whatsapp_number", "03007654321"}, {"contact_number", "03007654321"}, {"serial", "5"},
                       {"remarks", "Screen"}, {"total_amount", "800"}, {"advance_amount", "300"}, {"balance", "500"},
                       {"date", "2026-12-01"}, {"status", "pending"}});
    }

    SearchCustomerScreen* customerList() {
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
        return list;
    }

    // Search Customer → Edit on the job: the advance typed over, then Submit; answers once the
    // edit's screen has closed and the list has loaded again.
    bool editAdvance(SearchCustomerScreen* list, qint64 advance) {
        QSignalSpy loaded(list, &SearchCustomerScreen::loadFinished);
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        if (QTest::currentTestFailed()) return false;
        auto* edit = pushed<EditRepairingCustomerScreen>(*app);
        if (!edit) return false;
        if (!AssembledApp::typeInto(repairFormField(edit->form(), "advance"), QString::number(advance), true)) return false;
        if (!AssembledApp::click(edit->form()->submitButton())) return false;
        return app->waitFor([this] { return app->navigator()->depth() == 1; }) &&
               app->waitFor([list, &loaded] { return loaded.count() > 0 && !list->isLoading() && list->customers().size() == 1; });
    }

    // The row's status chip pressed and `value` picked from its menu, through the window.
    bool pickStatus(SearchCustomerScreen* list, const QString& value) {
        const QModelIndex index = list->table()->model()->index(0, list->table()->columnOf(QStringLiteral("status")));
        if (!app->waitFor([&] { return index.data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled; })) return false;
        return pickChoice(list->table()->view(), index, value);
    }

    // The completions' sales ("Repairing Charges") sent to the backend or kept in the write queue.
    int completionsSent() {
        QList<Json> bodies = queuedBodies(QStringLiteral("/api/sales"));
        if (app->server().isRunning())
            for (const Json& r : app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"))) bodies << bodyOf(r);
        int n = 0;
        for (const Json& body : bodies)
            if (json::text(body, "products_json").contains(QStringLiteral("\"Repairing Charges\""))) ++n;
        return n;
    }
    // `status` picked on the list's row; a completion waits until its sale is sent or kept and
    // the row's change has run to its end.
    bool setStatus(SearchCustomerScreen* list, const QString& status) {
        const int before = completionsSent();
        if (!pickStatus(list, status)) return false;
        const QModelIndex index = list->table()->model()->index(0, list->table()->columnOf(QStringLiteral("status")));
        return (status != QLatin1String("completed") || app->waitFor([&] { return completionsSent() > before; })) &&
               app->waitFor([&] { return index.data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled; });
    }
    // What the completions recorded, as the backend holds it.
    static qint64 recordedAtCompletion(const QList<Json>& sales) {
        qint64 sum = 0;
        for (const Json& sale : sales)
            if (json::text(sale, "products_json").contains(QStringLiteral("\"Repairing Charges\""))) sum += qRound64(json::number(sale, "amount"));
        return sum;
    }

    bool replay() {
        return syncFromDashboard(*app);
    }

private slots:
    void cleanup() { app.reset(); }

    // Saved with its advance, edited, completed: each step records the money of that day, and the
    // job's sales come to what its customer paid; Cash In with them, and the repair figures' amount
    // of the day is the job's total once it is paid.
    void aJobsSalesAddUpToWhatItsCustomerPaid_data() {
        QTest::addColumn<QList<qint64>>("advances"); // typed in one edit after another
        QTest::addColumn<bool>("completed");
        QTest::newRow("saved") << QList<qint64>{} << false;
        QTest::newRow("saved, completed") << QList<qint64>{} << true;
        QTest::newRow("raised, completed") << QList<qint64>{450} << true;
        QTest::newRow("raised, lowered, completed") << QList<qint64>{450, 200} << true;
        QTest::newRow("paid in full in an edit, completed") << QList<qint64>{800} << true;
    }
    void aJobsSalesAddUpToWhatItsCustomerPaid() {
        QFETCH(QList<qint64>, advances);
        QFETCH(bool, completed);
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        const QString serial = takeJob();
        QVERIFY(!serial.isEmpty());
        QList<Json> sales = salesOfTheRepairJob(app->shopId(), serial);
        QCOMPARE(sales.size(), 1);
        QCOMPARE(json::integer(sales[0], "amount"), kJobAdvance);
        QCOMPARE(json::text(sales[0], "name"), QStringLiteral("Omar Farooq"));
        QVERIFY2(json::text(sales[0], "remarks").startsWith(QStringLiteral("Hinge | ADV_PAID: 300 | ADV_DATE: ")),
                 qPrintable(json::text(sales[0], "remarks")));
        QVERIFY2(json::text(sales[0], "products_json").contains(QStringLiteral("Repairing Charges (Advance Deposit)")),
                 qPrintable(describeJobSales(sales)));

        SearchCustomerScreen* list = customerList();
        QVERIFY(list);
        qint64 before = kJobAdvance;
        for (const qint64 advance : advances) {
            const qsizetype posted = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size();
            QVERIFY2(editAdvance(list, advance), "the edit did not go through");
            const QList<Json> now = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
            QCOMPARE(now.size(), posted + 1);
            const Json sale = bodyOf(now.last());
            QCOMPARE(qRound64(json::number(sale, "amount")), advance - before);
            QCOMPARE(json::text(sale, "serial"), serial);
            QCOMPARE(json::text(sale, "type"), QStringLiteral("repairing"));
            const QString kind = advance > before ? QStringLiteral("Hinge | Added advance | ") : QStringLiteral("Hinge | Advance refund | ");
            QVERIFY2(json::text(sale, "remarks").startsWith(kind), qPrintable(json::text(sale, "remarks")));
            before = advance;
        }
        qint64 paid = before;
        if (completed) {
            QVERIFY2(setStatus(list, QStringLiteral("completed")), "completing the job recorded no balance");
            paid = kJobTotal;
        }
        sales = salesOfTheRepairJob(app->shopId(), serial);
        if (completed) QCOMPARE(recordedAtCompletion(sales), kJobTotal - before);
        QVERIFY2(amountsSum(sales) == paid, qPrintable(QStringLiteral("paid %1, the job's sales: %2").arg(paid).arg(describeJobSales(sales))));
        QCOMPARE(qRound64(shopCashIn(app->shopId())), paid);
        QCOMPARE(qRound64(todaysRepairFigure(app->shopId())), kJobTotal);
    }

    // On the sales desk a repair job's money reads as the job's: its advance as an advance paid,
    // and money given back in an edit as a refund, with the sign of money going out.
    void aJobsMoneyOnTheSalesDesk_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void aJobsMoneyOnTheSalesDesk() {
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language));
        gatewayDisconnected(*app);
        QVERIFY(!takeJob().isEmpty());
        SearchCustomerScreen* list = customerList();
        QVERIFY(list);
        QVERIFY2(editAdvance(list, 200), "the edit did not go through");
        auto* desk = qobject_cast<SalesScreen*>(app->openMenuEntry(4));
        QVERIFY(desk);
        QVERIFY(app->waitFor([desk] { return !desk->isLoading() && desk->rows().size() == 2; }));
        app->screenshot(QStringLiteral("sales_desk_repair_money_%1").arg(language));
        for (const char* kind : {"advance", "refund"}) {
            const bool refund = QLatin1String(kind) == QLatin1String("refund");
            const auto row = std::find_if(desk->rows().begin(), desk->rows().end(), [refund](const Json& r) {
                return (json::number(r, "amount") < 0) == refund;
            });
            QVERIFY(row != desk->rows().end());
            clickAction(desk->table()->view(), int(row - desk->rows().begin()), QStringLiteral("view"));
            QWidget* card = nullptr;
            QVERIFY(app->waitFor([&] {
                return (card = app->find<QWidget>(QStringLiteral("receiptCard"))) && visibleChild(card, QStringLiteral("receiptBody"));
            }));
            auto* paidLabel = visibleChild<QLabel>(card, QStringLiteral("paidLabel"));
            auto* paid = visibleChild<QLabel>(card, QStringLiteral("paidAmount"));
            QVERIFY(paidLabel && paid);
            QCOMPARE(paidLabel->text(), trKey(refund ? "amount_refunded" : "current_paid_advance"));
            QVERIFY2(refund ? paid->text().startsWith(QStringLiteral("- ")) && paid->text().contains(QStringLiteral("100"))
                            : paid->text().contains(QStringLiteral("300")),
                     qPrintable(paid->text()));
            // Looked at once the card has grown to its size.
            QVERIFY(app->waitFor([card] {
                const auto growing = card->findChildren<QPropertyAnimation*>();
                return std::none_of(growing.begin(), growing.end(),
                                    [](QPropertyAnimation* a) { return a->state() == QAbstractAnimation::Running; });
            }));
            app->screenshot(QStringLiteral("repair_%1_receipt_%2").arg(QLatin1String(kind), language));
            uiinput::keyClick(card, Qt::Key_Escape);
            QVERIFY(app->waitFor([&] { return !app->find<QWidget>(QStringLiteral("receiptCard")); }));
        }
    }

    // Without the backend the job waits in the write queue with its advance's sale behind it (an
    // edit likewise with the money it took); back online, the sync control sends each once, and
    // the completion records what is still owed.
    void moneyKeptOfflineIsRecordedOnce_data() {
        QTest::addColumn<bool>("savedOffline");
        QTest::addColumn<qint64>("editedOffline"); // 0: no edit
        QTest::newRow("saved offline") << true << qint64(0);
        QTest::newRow("edited offline") << false << qint64(500);
        QTest::newRow("saved and edited offline, replayed between") << true << qint64(100);
    }
    void moneyKeptOfflineIsRecordedOnce() {
        QFETCH(bool, savedOffline);
        QFETCH(qint64, editedOffline);
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        if (savedOffline) {
            QVERIFY(app->stopBackend());
            const QString serial = takeJob();
            QVERIFY(!serial.isEmpty());
            QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("POST /api/repairing"), QStringLiteral("POST /api/sales")}));
            QCOMPARE(json::integer(queuedBodies(QStringLiteral("/api/sales")).value(0), "amount"), kJobAdvance);
            QCOMPARE(json::text(queuedBodies(QStringLiteral("/api/sales")).value(0), "serial"), serial);
            QVERIFY(app->startBackend());
            QVERIFY(replay());
        } else {
            QVERIFY(!takeJob().isEmpty());
        }
        SearchCustomerScreen* list = customerList();
        QVERIFY(list);
        const QString serial = list->customers()[0].serial;
        qint64 advance = kJobAdvance;
        if (editedOffline) {
            QVERIFY(app->stopBackend());
            QVERIFY2(editAdvance(list, editedOffline), "the edit did not go through offline");
            QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("PUT /api/repairing/") + list->customers()[0].id,
                                                  QStringLiteral("POST /api/sales")}));
            QCOMPARE(json::integer(queuedBodies(QStringLiteral("/api/sales")).value(0), "amount"), editedOffline - kJobAdvance);
            QVERIFY(app->startBackend());
            QVERIFY(replay());
            advance = editedOffline;
            list = customerList();
            QVERIFY(list);
        }
        QCOMPARE(amountsSum(salesOfTheRepairJob(app->shopId(), serial)), advance);
        QVERIFY2(setStatus(list, QStringLiteral("completed")), "completing the job recorded no balance");
        const QList<Json> sales = salesOfTheRepairJob(app->shopId(), serial);
        QCOMPARE(recordedAtCompletion(sales), kJobTotal - advance);
        QVERIFY2(amountsSum(sales) == kJobTotal, qPrintable(describeJobSales(sales)));
        QCOMPARE(qRound64(shopCashIn(app->shopId())), kJobTotal);
    }

    // A job saved by the release before and completed after the upgrade: its advance was never
    // recorded, so the completion records what its recorded sales leave owed, edits after the
    // upgrade included; offline too, where the replay records it.
    void aJobOfTheReleaseBeforeIsPaidInFullAtCompletion_data() {
        QTest::addColumn<qint64>("edited"); // the advance typed in an edit first; 0: no edit
        QTest::addColumn<bool>("offline");
        QTest::addColumn<qint64>("balance"); // recorded at completion
        QTest::newRow("completed") << qint64(0) << false << qint64(800);
        QTest::newRow("raised, completed") << qint64(450) << false << qint64(650);
        QTest::newRow("lowered, completed") << qint64(200) << false << qint64(900);
        QTest::newRow("completed offline") << qint64(0) << true << qint64(800);
    }
    void aJobOfTheReleaseBeforeIsPaidInFullAtCompletion() {
        QFETCH(qint64, edited);
        QFETCH(bool, offline);
        QFETCH(qint64, balance);
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        jobOfTheReleaseBefore();
        SearchCustomerScreen* list = customerList();
        QVERIFY(list);
        if (edited) {
            QVERIFY2(editAdvance(list, edited), "the edit did not go through");
            QCOMPARE(amountsSum(salesOfTheRepairJob(app->shopId(), QStringLiteral("5"))), edited - kJobAdvance);
        }
        if (offline) QVERIFY(app->stopBackend());
        QVERIFY2(setStatus(list, QStringLiteral("completed")), "completing the job recorded no balance");
        if (offline) {
            QVERIFY(app->startBackend());
            QVERIFY(replay());
        }
        const QList<Json> sales = salesOfTheRepairJob(app->shopId(), QStringLiteral("5"));
        QVERIFY2(amountsSum(sales) == kJobTotal, qPrintable(describeJobSales(sales)));
        QCOMPARE(recordedAtCompletion(sales), balance);
        QCOMPARE(qRound64(shopCashIn(app->shopId())), kJobTotal);
    }

    // A staff member (Repairing and Search Customer: no reader of the sales list) raises the
    // advance of a job of the release before (900, 300 paid and never recorded) to 400, then
    // completes it, and sets it pending and completed again; online, or offline and replayed. The
    // backend records what is still owed (800) once: the job's sales come to the 900 its customer
    // paid, Cash In with them, and no payment of nothing is recorded.
    void aStaffMembersCompletionOfAnOldJobRecordsWhatIsOwed_data() {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("offline, replayed") << true;
    }
    void aStaffMembersCompletionOfAnOldJobRecordsWhatIsOwed() {
        QFETCH(bool, offline);
        AssembledApp::Options options;
        options.role = AssembledApp::Role::Staff;
        // The dashboard too, for its sync control.
        options.staffPermissions = Json{{"Dashboard", true}, {"Repairing", true}, {"Search Customer", true}};
        app.reset();
        app = std::make_unique<AssembledApp>(options);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        gatewayDisconnected(*app);
        app->post(QStringLiteral("/api/repairing"),
                  Json{{"id", "r-faisal"}, {"user_id", app->shopId().toStdString()}, {"name", "Faisal"},
                       {"whatsapp_number", "03007654321"}, {"contact_number", "03007654321"}, {"serial", "5"},
                       {"remarks", "Hinge"}, {"total_amount", "900"}, {"advance_amount", "300"}, {"balance", "600"},
                       {"date", "2026-12-01"}, {"status", "pending"}});
        SearchCustomerScreen* list = customerList();
        QVERIFY(list);
        QVERIFY2(editAdvance(list, 400), "the edit did not go through");
        QCOMPARE(amountsSum(readAsOwner(*app, QStringLiteral("5")).sales), qint64(100));
        if (offline) QVERIFY(app->stopBackend());
        QVERIFY(setStatus(list, QStringLiteral("completed")));
        if (!offline) {
            // The list names what the backend recorded.
            const QString said = snackText(list);
            QVERIFY2(said.contains(QStringLiteral("800.00")) && said.contains(QStringLiteral("Faisal")), qPrintable(said));
        }
        QVERIFY(setStatus(list, QStringLiteral("pending")));
        QVERIFY(setStatus(list, QStringLiteral("completed")));
        if (!offline)
            QVERIFY2(app->waitFor([list] { return snackText(list) == trKey("repair_payment_already_recorded"); }),
                     qPrintable(snackText(list)));
        if (offline) {
            QVERIFY(app->startBackend());
            QVERIFY(replay());
        }
        const OwnerReading read = readAsOwner(*app, QStringLiteral("5"));
        QVERIFY2(amountsSum(read.sales) == 900, qPrintable(describeJobSales(read.sales)));
        QCOMPARE(recordedAtCompletion(read.sales), qint64(800));
        for (const Json& sale : read.sales) QVERIFY2(qRound64(json::number(sale, "amount") * 100) != 0, qPrintable(describeJobSales(read.sales)));
        QCOMPARE(qRound64(read.cashIn), qint64(900));
    }
};

QRD_TEST_MAIN(TestCounterRepairPayments)
#include "test_counter_repair_payments.moc"
