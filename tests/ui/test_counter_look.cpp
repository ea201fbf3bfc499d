// What the counter shows, seen through the window of the assembled application: texts shown
// whole, the lens form's power lists and coating chips, and dates in the language the shop
// works in.
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_list_screen.h"
#include "ui/inventory/lens/lens_table.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"
#include "ui/inventory/contact_lens/contact_lens_table.h"
#include "ui/inventory/products/product_list_screen.h"
#include "ui/inventory/products/product_table.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/sales/sales_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/power_dropdown.h"
#include "core/localization.h"
#include "core/seams.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTextLayout>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGlyphRun>
#include <QRawFont>
#include <memory>

namespace {

// The shown labels inside `in` whose text gets less room than it needs: one cut with an
// ellipsis, a wrapped label lower than its lines at its width, a one-line label narrower or
// lower than its text.
QStringList cutLabels(QWidget* in) {
    QStringList out;
    for (QLabel* l : in->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        const bool fits = !l->text().endsWith(QChar(0x2026)) && // not cut short with an ellipsis
                          (l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                         : l->width() >= l->sizeHint().width() && l->height() >= l->sizeHint().height());
        if (!fits)
            out << QStringLiteral("\"%1\" %2x%3 (needs %4x%5)")
                       .arg(l->text())
                       .arg(l->width())
                       .arg(l->height())
                       .arg(l->sizeHint().width())
                       .arg(l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height());
    }
    return out;
}

// Opens a power picker's list through the window, as a person does.
bool openPowerList(AssembledApp& app, PowerDropdown* picker) {
    QComboBox* box = picker ? picker->combo() : nullptr;
    return box && AssembledApp::click(box) && app.waitFor([box] { return box->view()->isVisible(); });
}

// The texts of every row of a table's model, cell by cell.
QStringList cellTexts(const QAbstractItemModel* model) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) out << model->index(r, c).data().toString();
    return out;
}

// Whether `texts` write a date of this month with the month's short name in `language` and
// none with an English month name.
QString monthCheck(const QStringList& texts, const QString& language) {
    const QDate today = seams::clock().now().date();
    const QString month = QLocale(language).monthName(today.month(), QLocale::ShortFormat);
    bool dated = false;
    for (const QString& text : texts) {
        for (int m = 1; m <= 12; ++m)
            if (text.contains(QLocale::c().monthName(m, QLocale::ShortFormat)))
                return QStringLiteral("an English month name in \"%1\"").arg(text);
        dated = dated || (text.contains(month) && text.contains(QString::number(today.year())));
    }
    return dated ? QString() : QStringLiteral("no date with \"%1\" among: %2").arg(month, texts.join(QLatin1Char('|')));
}

// Whether `text` contains a letter of a right-to-left script.
bool hasArabicLetters(const QString& text) {
    for (QChar c : text)
        if (c.direction() == QChar::DirAL || c.direction() == QChar::DirR) return true;
    return false;
}

} // namespace

class CounterLook : public QObject {
    Q_OBJECT

    std::unique_ptr<AssembledApp> app;

    bool start(const AssembledApp::Options& options = {}) {
        app = std::make_unique<AssembledApp>(options);
        if (!app->ready()) qWarning("%s", qPrintable(app->error()));
        return app->ready();
    }

    // The lens form of the hub's "Add" on the lens card.
    LensFormPage* openAddLens() {
        if (!openFromHub(*app, "lensesAddButton")) return nullptr;
        auto* page = pushed<AddLensPage>(*app);
        return page ? page->form() : nullptr;
    }

    // The dialog on show over the window once one is there.
    QWidget* dialogShown() {
        QWidget* d = nullptr;
        app->waitFor([&] { return (d = app->openDialog()) != nullptr && d->isVisible(); });
        return d;
    }

    // The screens and dialogs whose texts were cut, each opened as a person opens it; answers
    // what to look at.
    QWidget* openExpenseDialog() {
        QWidget* sales = app->openMenuEntry(4);
        if (!sales || !AssembledApp::click(visibleChild<QPushButton>(sales, QStringLiteral("addExpenseButton")))) return nullptr;
        return dialogShown();
    }
    QWidget* openSalesExport() {
        QWidget* sales = app->openMenuEntry(4);
        if (!sales || !AssembledApp::click(visibleChild<QPushButton>(sales, QStringLiteral("exportExcelButton")))) return nullptr;
        return dialogShown();
    }
    QWidget* openCustomersExport() {
        QWidget* list = app->openMenuEntry(2);
        if (!list || !AssembledApp::click(visibleChild<QPushButton>(list, QStringLiteral("exportButton")))) return nullptr;
        return dialogShown();
    }
    QWidget* openContactLensDetails() {
        app->post(QStringLiteral("/api/inventory/contact-lenses"),
                  Json{{"user_id", app->shopId().toStdString()}, {"brand", "Acuvue"}, {"lens_type", "Toric"},
                       {"quantity", 4}, {"price", 1500}, {"water_content", 38}, {"oxygen_permeability", 129}});
        if (!openFromHub(*app, "contactLensesViewButton")) return nullptr;
        auto* list = pushed<ContactLensListScreen>(*app);
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->table()->view()->model()->rowCount() == 1; }))
            return nullptr;
        clickAction(list->table()->view(), 0, QStringLiteral("view"));
        return dialogShown();
    }
    QWidget* openLensFormWithErrors() {
        LensFormPage* page = openAddLens();
        if (!page || !AssembledApp::click(page->saveButton())) return nullptr;
        app->waitFor([page] { return !page->fieldError(QStringLiteral("brand")).isEmpty(); });
        return page;
    }

private slots:
    void cleanup() { app.reset(); }

    // Each of these shows its texts whole, in English and in Arabic, at 1280x800.
    void textsShowWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("what");
        const QStringList names{QStringLiteral("expense dialog"), QStringLiteral("sales export"), QStringLiteral("customers export"),
                                QStringLiteral("contact lens details"), QStringLiteral("lens form with errors")};
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")})
            for (int i = 0; i < names.size(); ++i)
                QTest::newRow(qPrintable(names[i] + QLatin1Char(' ') + language)) << language << i;
    }
    void textsShowWhole() {
        QFETCH(QString, language);
        QFETCH(int, what);
        AssembledApp::Options options;
        options.language = language;
        QVERIFY(start(options));
        QWidget* shown = nullptr;
        switch (what) {
        case 0: shown = openExpenseDialog(); break;
        case 1: shown = openSalesExport(); break;
        case 2: shown = openCustomersExport(); break;
        case 3: shown = openContactLensDetails(); break;
        default: shown = openLensFormWithErrors(); break;
        }
        QVERIFY(shown);
        QVERIFY(app->waitFor([shown] { return shown->isVisible(); }));
        QCoreApplication::processEvents();
        app->screenshot(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        const QStringList clipped = cutLabels(shown);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        if (auto* page = qobject_cast<LensFormPage*>(shown)) {
            // The coating chips keep their height and their whole labels beside the messages.
            for (QPushButton* chip : page->findChildren<QPushButton*>(QStringLiteral("coatingChip"))) {
                QVERIFY2(chip->height() >= chip->sizeHint().height() && chip->width() >= chip->sizeHint().width(),
                         qPrintable(chip->text()));
                // Every chip is rounded alike: nothing is drawn in its corner.
                QImage drawn(chip->size(), QImage::Format_ARGB32);
                drawn.fill(Qt::transparent);
                chip->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
                QVERIFY2(qAlpha(drawn.pixel(0, 0)) == 0 && qAlpha(drawn.pixel(drawn.width() - 1, drawn.height() - 1)) == 0,
                         qPrintable(chip->text() + QStringLiteral(" has square corners")));
            }
        }
    }

    // Every power list of the lens form opens on the zero power, where the everyday powers lie,
    // without choosing it; a click there chooses it, and the lens goes out with it.
    void lensPowerListsOpenOnZero() {
        QVERIFY(start());
        LensFormPage* page = openAddLens();
        QVERIFY(page);
        QVERIFY(AssembledApp::typeInto(page->field(QStringLiteral("brand")), QStringLiteral("Zeiss")));
        for (const QString& name : {QStringLiteral("sph"), QStringLiteral("cyl")}) {
            PowerDropdown* picker = page->power(name);
            QVERIFY(picker);
            QCOMPARE(picker->combo()->currentIndex(), -1);
            QVERIFY2(openPowerList(*app, picker), qPrintable(name));
            QAbstractItemView* list = picker->combo()->view();
            const QModelIndex at = list->currentIndex();
            QCOMPARE(at.data().toString(), QStringLiteral("+0.00"));
            QVERIFY2(app->waitFor([list, at] {
                         const QRect r = list->visualRect(at), v = list->viewport()->rect();
                         return r.top() >= v.top() && r.bottom() <= v.bottom();
                     }),
                     qPrintable(name + QStringLiteral(": the zero row is not in view")));
            const QRect row = list->visualRect(at);
            QCOMPARE(picker->text(), QString()); // opening chose nothing
            QVERIFY(uiinput::click(list->viewport(), row.center()));
            QVERIFY(app->waitFor([list] { return !list->isVisible(); }));
            QCOMPARE(picker->text(), QStringLiteral("+0.00"));
        }
        QVERIFY(AssembledApp::click(page->saveButton()));
        QVERIFY(app->waitFor([this] { return !app->requests(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens")).isEmpty(); }));
        const Json body = app->requests(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens")).constFirst()["body"];
        QCOMPARE(json::text(body, "sph"), QStringLiteral("+0.00"));
        QCOMPARE(json::text(body, "cyl"), QStringLiteral("+0.00"));
    }

    // Each coating label shows once among the chips. "Scratch-resistant" and "Scratch Resistant"
    // share a label and so one chip: it shows a stored lens's either spelling as chosen, leaving
    // it removes the coating, and choosing it on a new lens adds it once.
    void lensCoatingChipsShowEachLabelOnce() {
        QVERIFY(start());
        app->post(QStringLiteral("/api/inventory/lens?user_id=") + app->shopId(),
                  Json{{"user_id", app->shopId().toStdString()}, {"barcode", ""}, {"sph", "-1.25"}, {"cyl", "+0.00"},
                       {"type", "Single Vision"}, {"coatings", Json::array({"Scratch Resistant", "Mirror"})},
                       {"quantity", 2}, {"sold", 0}, {"supplier", ""}, {"brand", "Hoya"}});

        // A new lens: every label once; the shared chip adds its coating once.
        LensFormPage* page = openAddLens();
        QVERIFY(page);
        QStringList labels;
        for (QPushButton* chip : page->findChildren<QPushButton*>(QStringLiteral("coatingChip")))
            if (chip->isVisible()) labels << chip->text();
        QCOMPARE(labels.size(), QSet<QString>(labels.cbegin(), labels.cend()).size());
        QCOMPARE(labels.count(trKey("coating_scratch_resistant")), 1);
        QCOMPARE(page->coatingChip(QStringLiteral("Scratch-resistant")), page->coatingChip(QStringLiteral("Scratch Resistant")));
        QVERIFY(AssembledApp::click(page->coatingChip(QStringLiteral("Scratch Resistant"))));
        QCOMPARE(page->chosenCoatings(), QStringList{QStringLiteral("Scratch-resistant")});
        QVERIFY(AssembledApp::click(page->backButton()));
        QVERIFY(app->waitFor([this] { return app->navigator()->depth() == 1; }));

        // The stored lens, edited: its "Scratch Resistant" shows on the shared chip; leaving the
        // chip takes the coating off the lens.
        QVERIFY(openFromHub(*app, "lensesViewButton"));
        auto* list = pushed<LensListScreen>(*app);
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->table()->view()->model()->rowCount() == 1; }));
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        auto* edit = pushed<EditLensScreen>(*app);
        QVERIFY(edit);
        QPushButton* shared = edit->form()->coatingChip(QStringLiteral("Scratch Resistant"));
        QVERIFY(shared && shared->isChecked());
        QVERIFY(AssembledApp::click(shared));
        QVERIFY(!shared->isChecked());
        QVERIFY(AssembledApp::click(edit->form()->saveButton()));
        QVERIFY(app->waitFor([this] { return !app->requests(QStringLiteral("PUT"), QStringLiteral("/api/inventory/lens/")).isEmpty(); }));
        const Json body = app->requests(QStringLiteral("PUT"), QStringLiteral("/api/inventory/lens/")).constFirst()["body"];
        QCOMPARE(body["coatings"], Json::array({"Mirror"}));
    }

    // The lists and details that date a record name the month in the language shown: the
    // customer list, the product list, the contact lens details.
    void datesNameTheMonthInTheShownLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("what");
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("ur")}) {
            QTest::addRow("%s customer list", qPrintable(language)) << language << 0;
            QTest::addRow("%s product list", qPrintable(language)) << language << 1;
            QTest::addRow("%s contact lens details", qPrintable(language)) << language << 2;
        }
    }
    void datesNameTheMonthInTheShownLanguage() {
        QFETCH(QString, language);
        QFETCH(int, what);
        AssembledApp::Options options;
        options.language = language;
        QVERIFY(start(options));
        QStringList texts;
        if (what == 0) {
            app->post(QStringLiteral("/api/prescriptions"), Json{{"id", "o1"}, {"user_id", app->shopId().toStdString()},
                                                                  {"name", "Ali"}, {"serial", "9"}, {"total_amount", 1000}});
            auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
            QVERIFY(list);
            QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; }));
            texts = cellTexts(list->table()->view()->model());
        } else if (what == 1) {
            app->post(QStringLiteral("/api/inventory/products"),
                      Json{{"user_id", app->shopId().toStdString()}, {"name", "Cleaner"}, {"brand", "ZeissCare"},
                           {"quantity", 3}, {"purchase_price", 100}, {"selling_price", 150}});
            QVERIFY(openFromHub(*app, "productsViewButton"));
            auto* list = pushed<ProductListScreen>(*app);
            QVERIFY(list);
            QVERIFY(app->waitFor([list] { return !list->isLoading() && list->rows().size() == 1; }));
            texts = cellTexts(list->table()->view()->model());
            // The brand as stored, its own capitals kept.
            QVERIFY2(texts.contains(QStringLiteral("ZeissCare")), qPrintable(texts.join(QLatin1Char('|'))));
        } else {
            QWidget* details = openContactLensDetails();
            QVERIFY(details);
            for (QLabel* l : details->findChildren<QLabel*>())
                if (l->isVisible()) texts << l->text();
        }
        app->screenshot(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        const QString problem = monthCheck(texts, language);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // In Arabic and Urdu, texts of the counter read in the language: the order form's reset
    // button, net total line, age hint and lens search, the stock hub's alert count, the side
    // bar's role and the weekly chart's week names.
    void textsReadInTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Arabic") << QStringLiteral("ar");
        QTest::newRow("Urdu") << QStringLiteral("ur");
    }
    void textsReadInTheLanguage() {
        QFETCH(QString, language);
        AssembledApp::Options options;
        options.language = language;
        QVERIFY(start(options));
        QStringList english;
        const auto check = [&](const QString& what, const QString& text) {
            if (!hasArabicLetters(text)) english << what + QStringLiteral(": \"") + text + QLatin1Char('"');
        };
        auto* role = visibleChild<QLabel>(app->home()->sidebar(), QStringLiteral("roleName"));
        QVERIFY(role);
        check(QStringLiteral("role"), role->text());
        QStringList weeks;
        QVERIFY(app->waitFor([&] {
            weeks.clear();
            for (QChartView* view : app->shown<QChartView>())
                for (QAbstractAxis* axis : view->chart()->axes(Qt::Horizontal))
                    if (auto* categories = qobject_cast<QCategoryAxis*>(axis)) weeks << categories->categoriesLabels();
            return weeks.size() == 4;
        }));
        for (const QString& week : weeks) check(QStringLiteral("week"), week);

        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        check(QStringLiteral("reset"), visibleChild<QPushButton>(form, QStringLiteral("resetButton"))->text());
        check(QStringLiteral("net total"), form->netTotalLine()->text());
        check(QStringLiteral("age hint"), fieldIn(form, "ageField")->placeholderText());
        for (QLineEdit* search : form->findChildren<QLineEdit*>(QStringLiteral("lensSearchField")))
            check(QStringLiteral("lens search"), search->placeholderText());
        app->screenshot(QStringLiteral("order_form_") + language);

        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        auto* alert = visibleChild(hub, QStringLiteral("lowStockAlertCard"));
        QVERIFY(app->waitFor([&] { return (alert = visibleChild(hub, QStringLiteral("lowStockAlertCard"))) != nullptr; }));
        check(QStringLiteral("low stock"), alert->findChild<QLabel*>(QStringLiteral("value"))->text());
        app->screenshot(QStringLiteral("stock_hub_") + language);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("; "))));
    }

    // Urdu's letters join within a word: each word is drawn from one font that has all its
    // letters ("ماہانہ" fell apart at its "ہ" when the letters came from two fonts).
    void urduWordsAreDrawnFromOneFont() {
        AssembledApp::Options options;
        options.language = QStringLiteral("ur");
        QVERIFY(start(options));
        QStringList broken;
        int words = 0;
        for (QLabel* label : app->shown<QLabel>()) {
            QString text = label->text();
            text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; }); // direction marks
            for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (!word.contains(QChar(0x06C1))) continue;
                ++words;
                QTextLayout layout(word, label->font());
                layout.beginLayout();
                layout.createLine();
                layout.endLayout();
                QSet<QString> families;
                for (const QGlyphRun& run : layout.glyphRuns()) families << run.rawFont().familyName();
                if (families.size() != 1) broken << word + QStringLiteral(" (") + QStringList(families.cbegin(), families.cend()).join(QStringLiteral(", ")) + QLatin1Char(')');
            }
        }
        app->screenshot(QStringLiteral("urdu_dashboard"));
        QVERIFY2(words > 0, "no Urdu word with \"ہ\" on the dashboard");
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral("; "))));
    }

    // The customer list's date column shows the day it is sorted by: the rows read newest first,
    // then oldest first after a press on its header, whatever day each record was keyed in.
    void customerDatesReadInTheirSortOrder() {
        QVERIFY(start());
        const std::string shop = app->shopId().toStdString();
        const QList<std::pair<const char*, const char*>> orders{
            {"o1", "2026-12-05 10:00:00"}, {"o2", "2026-12-01 09:00:00"}, {"o3", "2026-12-10 16:30:00"}};
        for (const auto& [id, date] : orders)
            app->post(QStringLiteral("/api/prescriptions"), Json{{"id", id}, {"user_id", shop}, {"name", id}, {"serial", id},
                                                                  {"total_amount", 1000}, {"date", date}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 3; }));
        const int column = list->table()->columnOf(QStringLiteral("date"));
        QAbstractItemModel* model = list->table()->view()->model();
        const auto shownDates = [&] {
            QStringList out;
            for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, column).data().toString();
            return out;
        };
        QCOMPARE(shownDates(), (QStringList{"10 Dec 2026", "05 Dec 2026", "01 Dec 2026"}));
        QHeaderView* header = list->table()->view()->horizontalHeader();
        AssembledApp::bringIntoView(header);
        QVERIFY(uiinput::click(header->viewport(), QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                                          header->height() / 2)));
        QVERIFY(app->waitFor([&] { return !list->isLoading() && shownDates().first() == QLatin1String("01 Dec 2026"); }));
        QCOMPARE(shownDates(), (QStringList{"01 Dec 2026", "05 Dec 2026", "10 Dec 2026"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    // In Arabic the vendor ledger's dates carry Arabic month names.
    void arabicScreensShowArabicMonths() {
        AssembledApp::Options options;
        options.language = QStringLiteral("ar");
        QVERIFY(start(options));
        const Json vendor = app->post(QStringLiteral("/api/vendors"),
                                      Json{{"user_id", app->shopId().toStdString()}, {"name", "Lab One"}, {"opening_balance", 0}});
        app->post(QStringLiteral("/api/vendors/ledger"),
                  Json{{"user_id", app->shopId().toStdString()}, {"vendor_id", vendor["data"]["id"]},
                       {"transaction_type", "Purchase"}, {"amount", 400}, {"description", "Lenses"}, {"serial", ""}});

        QVERIFY(openFromHub(*app, "vendorsViewButton"));
        auto* vendors = pushed<VendorListScreen>(*app);
        QVERIFY(vendors);
        QVERIFY(app->waitFor([vendors] { return !vendors->isLoading() && vendors->table()->model()->rowCount() == 1; }));
        clickAction(vendors->table(), 0, QStringLiteral("ledger"));
        auto* ledger = pushed<VendorLedgerScreen>(*app);
        QVERIFY(ledger);
        QVERIFY(app->waitFor([ledger] { return !ledger->isLoading(); }));
        QVERIFY(app->waitFor([ledger] { return ledger->table()->model()->rowCount() == 1; }));
        const QAbstractItemModel* rows = ledger->table()->model();
        // The backend dates the entry by its own clock: whichever month, its Arabic name.
        const QLocale arabic(QLocale::Arabic);
        bool dated = false;
        for (int c = 0; c < rows->columnCount(); ++c) {
            const QString text = rows->index(0, c).data().toString();
            for (int m = 1; m <= 12; ++m) {
                QVERIFY2(!text.contains(QLocale::c().monthName(m, QLocale::ShortFormat)), qPrintable(text));
                dated = dated || text.contains(QLatin1Char(' ') + arabic.monthName(m, QLocale::ShortFormat) + QLatin1Char(' '));
            }
        }
        QStringList cells;
        for (int c = 0; c < rows->columnCount(); ++c) cells << rows->index(0, c).data().toString();
        QVERIFY2(dated, qPrintable(QStringLiteral("the entry's date is not written with the Arabic month name: ") + cells.join(QLatin1Char('|'))));
    }
};

QRD_TEST_MAIN(CounterLook)
#include "test_counter_look.moc"
