// Texts the application writes itself follow the language shown, where a person meets them in the
// assembled application: a lens type, a staff member's role, the help centre's names of the menu
// entries, the date picker's months and days, the ledger's AM/PM and the question before the
// sales of the selected products are deleted. Each place is looked at in Arabic, against what
// English writes there.
#include "core/localization.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/test_main.h"
#include "ui/reports/product_performance_screen.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// Every text a table shows in its cells.
QStringList shownCellTexts(QAbstractItemView* view) {
    QStringList out;
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) return out;
    for (int row = 0; row < model->rowCount(); ++row)
        for (int col = 0; col < model->columnCount(); ++col) out << model->index(row, col).data().toString();
    return out;
}

QStringList labelTexts(const QList<QLabel*>& labels) {
    QStringList out;
    for (QLabel* l : labels) out << l->text();
    return out;
}

// The stock-control hub's card button `name`; answers the screen it pushes.
QWidget* openedFromHub(AssembledApp& app, const char* name) {
    QWidget* hub = app.openMenuEntry(5);
    if (!hub || !AssembledApp::click(visibleChild<QPushButton>(hub, QLatin1String(name)))) return nullptr;
    QWidget* top = nullptr;
    app.waitFor([&] { return app.navigator()->depth() > 1 && (top = app.topScreen()) != nullptr; });
    return top;
}

// The shown table whose model holds rows.
PagedTableView* loadedTable(AssembledApp& app) {
    PagedTableView* table = nullptr;
    app.waitFor([&] {
        for (PagedTableView* t : app.shown<PagedTableView>())
            if (t->model() && t->model()->rowCount() > 0) table = t;
        return table != nullptr;
    });
    return table;
}

} // namespace

class TestShownLanguage : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    std::string shop() const { return app->shopId().toStdString(); }

    // What the place shows: the texts to look among.
    QStringList open(const QString& place) {
        if (place == QLatin1String("lens type")) {
            app->post(QStringLiteral("/api/inventory/lens?user_id=") + app->shopId(),
                      Json{{"user_id", shop()}, {"brand", "Hoya"}, {"type", "Single Vision"}, {"sph", "-1.25"},
                           {"cyl", "-0.50"}, {"quantity", 2}, {"sold", 0}});
            if (!openedFromHub(*app, "lensesViewButton")) return {};
            PagedTableView* table = loadedTable(*app);
            QStringList shown = shownCellTexts(table);
            // Its details name the type in the title, a chip and the grid.
            clickAction(table, 0, QStringLiteral("view"));
            app->waitFor([this] { return app->openDialog() != nullptr; });
            if (QWidget* d = app->openDialog()) shown << labelTexts(d->findChildren<QLabel*>());
            return shown;
        }
        if (place == QLatin1String("staff role")) {
            app->post(QStringLiteral("/api/users"),
                      Json{{"accountType", "staff"}, {"parentId", nullptr}, {"branchId", shop()}, {"shopName", "Sana"},
                           {"email", "sana@shop.test"}, {"password", "staff-pass"}});
            QWidget* screen = app->openMenuEntry(7);
            QLabel* role = nullptr;
            app->waitFor([&] { return (role = visibleChild<QLabel>(screen, QStringLiteral("staffRole"))) != nullptr; });
            return role ? QStringList{role->text()} : QStringList{};
        }
        if (place == QLatin1String("help centre")) {
            QWidget* dashboard = app->openMenuEntry(0);
            if (!AssembledApp::click(visibleChild(dashboard, QStringLiteral("menuCard_how_to_use")))) return {};
            QWidget* help = nullptr;
            app->waitFor([&] { return (help = app->topScreen()) && help->objectName() == QLatin1String("helpCenterScreen"); });
            return help ? labelTexts(help->findChildren<QLabel*>()) : QStringList{};
        }
        if (place == QLatin1String("date picker")) {
            QWidget* list = app->openMenuEntry(2);
            if (!AssembledApp::click(visibleChild(list, QStringLiteral("fromDateField")))) return {};
            DatePickerDialog* picker = nullptr;
            app->waitFor([&] { return (picker = app->find<DatePickerDialog>()) != nullptr; });
            if (!picker) return {};
            // The month above the days, and the names over their columns.
            QStringList shown;
            for (QToolButton* b : picker->calendar()->findChildren<QToolButton*>()) shown << b->text();
            QAbstractItemModel* days = picker->calendar()->findChild<QAbstractItemView*>()->model();
            for (int col = 0; col < days->columnCount(); ++col) shown << days->index(0, col).data().toString();
            return shown;
        }
        if (place == QLatin1String("ledger time")) {
            const Json vendor = app->post(QStringLiteral("/api/vendors"), Json{{"user_id", shop()}, {"name", "Lab One"}});
            app->post(QStringLiteral("/api/vendors/ledger"),
                      Json{{"user_id", shop()}, {"vendor_id", vendor["data"]["id"]}, {"transaction_type", "Purchase"},
                           {"amount", 500}, {"tracking_id", "TRK-10001"}, {"description", "Lenses"}});
            if (!openedFromHub(*app, "vendorsViewButton")) return {};
            clickAction(loadedTable(*app), 0, QStringLiteral("ledger"));
            app->waitFor([this] { return app->topScreen()->objectName() == QLatin1String("vendorLedgerScreen"); });
            return shownCellTexts(loadedTable(*app));
        }
        if (place == QLatin1String("deletion question")) {
            const Json items = Json::array({Json{{"product", "Case"}, {"inventory_type", "product"}, {"amount", 100}, {"quantity", 1}}});
            app->post(QStringLiteral("/api/sales"), Json{{"user_id", shop()}, {"type", "product"}, {"amount", 100},
                                                         {"date", "2026-12-14T10:00:00.000"},
                                                         {"products_json", json::dump(items).toStdString()}});
            QWidget* products = openedFromHub(*app, "productsViewButton");
            if (!products || !AssembledApp::click(visibleChild<QPushButton>(products, QStringLiteral("performanceButton"))))
                return {};
            auto* report = pushed<ProductPerformanceScreen>(*app);
            if (!report || !app->waitFor([report] { return !report->isLoading() && report->model()->rowCount() > 0; }))
                return {};
            tick(report->table(), 0);
            if (!AssembledApp::click(report->deleteButton())) return {};
            ConfirmDialog* question = nullptr;
            app->waitFor([&] { return (question = app->find<ConfirmDialog>()) != nullptr; });
            return question ? QStringList{question->messageText()} : QStringList{};
        }
        return {};
    }

private slots:
    void cleanup() {
        app.reset();
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    void writtenInTheLanguageShown_data() {
        QTest::addColumn<QString>("place");
        // What the place shows in Arabic, and what English writes there, which it must not show
        // (patterns).
        QTest::addColumn<QStringList>("arabic");
        QTest::addColumn<QStringList>("english");
        QTest::newRow("lens type") << QStringLiteral("lens type") << QStringList{QStringLiteral("رؤية أحادية")}
                                   << QStringList{QStringLiteral("Single Vision")};
        QTest::newRow("staff role") << QStringLiteral("staff role") << QStringList{QStringLiteral("^موظف$")}
                                    << QStringList{QStringLiteral("STAFF")};
        QTest::newRow("help centre") << QStringLiteral("help centre")
                                     << QStringList{QStringLiteral("«ملفات متجري»"), QStringLiteral("«الموظفون والفروع»")}
                                     << QStringList{QStringLiteral("My Shop Profiles"), QStringLiteral("Staff & Branches")};
        QTest::newRow("date picker") << QStringLiteral("date picker")
                                     << QStringList{QStringLiteral("يناير|فبراير|مارس|أبريل|مايو|يونيو|يوليو|أغسطس|سبتمبر|أكتوبر|نوفمبر|ديسمبر"),
                                                    QStringLiteral("الاثنين"), QStringLiteral("الجمعة")}
                                     << QStringList{QStringLiteral("January|February|March|April|May|June|July|August|"
                                                                   "September|October|November|December"),
                                                    QStringLiteral("Mon|Fri")};
        QTest::newRow("ledger time") << QStringLiteral("ledger time") << QStringList{QStringLiteral("\\d\\d:\\d\\d (ص|م)")}
                                     << QStringList{QStringLiteral("AM|PM")};
        QTest::newRow("deletion question") << QStringLiteral("deletion question")
                                           << QStringList{QStringLiteral("المنتج المحدد"), QStringLiteral("\\(عملية بيع واحدة\\)")}
                                           << QStringList{QStringLiteral("products|sales")};
    }
    void writtenInTheLanguageShown() {
        QFETCH(QString, place);
        QFETCH(QStringList, arabic);
        QFETCH(QStringList, english);
        QVERIFY(startAssembled(app, QStringLiteral("ar")));
        const QStringList shown = open(place);
        app->screenshot(QStringLiteral("shown_language_") + QString(place).replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY2(!shown.isEmpty(), "the place did not open");
        const auto anyShows = [&](const QString& pattern) {
            const QRegularExpression re(pattern);
            return std::any_of(shown.cbegin(), shown.cend(), [&](const QString& t) { return re.match(t).hasMatch(); });
        };
        const QString all = shown.join(QStringLiteral(" | "));
        for (const QString& p : arabic) QVERIFY2(anyShows(p), qPrintable(p + QStringLiteral(" not in: ") + all));
        for (const QString& p : english) QVERIFY2(!anyShows(p), qPrintable(p + QStringLiteral(" in: ") + all));
    }
};

QRD_TEST_MAIN(TestShownLanguage)
#include "test_shown_language.moc"
