// The point of sale at the shop counter, driven through the window of the assembled application
// and checked against what reached the backend: a barcode scanner (fast keystrokes, each code
// ended by Enter) fills one row per item and never saves; the grand total is refused unless it
// is an amount of money; the outcome of a sale shows on the screen that stays; Escape closes a
// list of options before it may close a started sale, and then only after a question.
#include "core/json.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "services/currency_provider.h"
#include "support/assembled_app.h"
#include "support/look_tables.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"
#include "ui/inventory/products/product_list_screen.h"
#include "ui/sales/add_sale_form.h"
#include "ui/sales/sales_screen.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/suggestion_popup.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <functional>

namespace {

const QString kCleanerCode = QStringLiteral("8901234567890");
const QString kSolutionCode = QStringLiteral("8909876543210");

QLineEdit* lineIn(QWidget* form, const char* name) { return visibleChild<QLineEdit>(form, QLatin1String(name)); }

// The items of a posted sale, by name.
QList<Json> itemsOf(const Json& body) {
    QList<Json> items;
    for (const Json& item : Json::parse(json::text(body, "products_json").toStdString(), nullptr, false)) items << item;
    std::sort(items.begin(), items.end(),
              [](const Json& a, const Json& b) { return json::text(a, "product") < json::text(b, "product"); });
    return items;
}

// The shown label under `in` with the text `text`.
QLabel* labelReading(QWidget* in, const QString& text) {
    for (QLabel* l : in->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == text) return l;
    return nullptr;
}

// "name×quantity" of each row, for messages.
QString describeRows(const AddSaleForm* form) {
    QStringList out;
    for (const pos::Row& r : form->rows()) out << r.name + QStringLiteral("×") + r.quantity;
    return out.join(QStringLiteral(", "));
}

} // namespace

class TestCounterPos : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    bool start(bool staff = false, const QString& language = QStringLiteral("en")) {
        AssembledApp::Options options;
        options.language = language;
        if (staff) {
            options.role = AssembledApp::Role::Staff;
            // Stock control too, so that the test can stock the shelves through the same session.
            options.staffPermissions = Json{{"POS", true}, {"Stock Control", true}};
        }
        app = std::make_unique<AssembledApp>(options);
        if (!app->ready()) qWarning("%s", qPrintable(app->error()));
        return app->ready();
    }

    void seedStock() {
        app->post(QStringLiteral("/api/inventory/products"),
                  Json{{"name", "Lens Cleaner"}, {"selling_price", 150}, {"quantity", 9}, {"barcode", kCleanerCode.toStdString()}});
        app->post(QStringLiteral("/api/inventory/products"),
                  Json{{"name", "Lens Solution"}, {"selling_price", 420}, {"quantity", 9}, {"barcode", kSolutionCode.toStdString()}});
    }

    // The sales entry's point of sale: inline for staff, the desk's dialog for the owner.
    AddSaleForm* openSaleForm() {
        QWidget* sales = app->openMenuEntry(4);
        if (!sales) return nullptr;
        if (QWidget* add = visibleChild(sales, QStringLiteral("addSaleButton"))) {
            if (!AssembledApp::click(add)) return nullptr;
        }
        AddSaleForm* form = nullptr;
        app->waitFor([&] { return (form = app->find<AddSaleForm>()) != nullptr; });
        return form;
    }

    // How the sale form's column titles stand over its item lines, as the window shows them: the
    // middle of each title's letters within its field in every line (the total's within the
    // letters of the line totals), and each line's cells in reading order (item, quantity, price,
    // total, delete), mirrored in a window read from the right. Answers what is wrong.
    QStringList titlesOffTheirFields(AddSaleForm* form) const {
        QStringList faults;
        // The titles in view, as a person scrolls up to read them; the lines wholly in view read.
        if (QLabel* title = labelReading(form, trKey("product_details"))) AssembledApp::bringIntoView(title);
        QCoreApplication::processEvents();
        const auto inWindow = [this](QWidget* w, const QRect& r) { return app->rectInWindow(w, r); };
        const auto inView = [](QWidget* w) { return QRegion(w->rect()).subtracted(w->visibleRegion()).isEmpty(); };
        const QImage picture = app->picture();
        // Where the letters of `label` are drawn, across the window.
        const auto letters = [&](QLabel* label) {
            const QRect box = inWindow(label, label->rect());
            const auto ink = look::inkAcross(picture, box);
            return ink ? QRect(ink->first, box.top(), ink->second - ink->first + 1, box.height()) : QRect();
        };
        struct Column {
            const char* key;
            std::function<QWidget*(int)> field;
        };
        const auto lineTotal = [form, inWindow](int row) -> QWidget* {
            // The total that stands level with the row's item field.
            const int middle = inWindow(form->itemField(row), form->itemField(row)->rect()).center().y();
            for (QLabel* l : form->findChildren<QLabel*>(QStringLiteral("lineTotal"))) {
                const QRect r = inWindow(l, l->rect());
                if (l->isVisible() && r.top() <= middle && middle <= r.bottom()) return l;
            }
            return nullptr;
        };
        const QList<Column> columns{{"product_details", [form](int r) { return form->itemField(r); }},
                                    {"qty", [form](int r) { return form->quantityField(r); }},
                                    {"unit_price", [form](int r) { return form->priceField(r); }},
                                    {"total", lineTotal}};
        const bool fromRight = form->layoutDirection() == Qt::RightToLeft;
        int read = 0;
        for (int row = 0; row < form->rowCount(); ++row) {
            if (!inView(form->itemField(row)) || !inView(form->deleteButton(row))) continue;
            ++read;
            QList<int> order; // the middles of the line's cells, in reading order
            for (const Column& c : columns) {
                QLabel* title = labelReading(form, trKey(c.key));
                QWidget* field = c.field(row);
                if (!title || !field || !field->isVisible()) {
                    faults << QStringLiteral("line %1: no title \"%2\" or no field under it").arg(row).arg(trKey(c.key));
                    continue;
                }
                // A label's extent is its letters': the title must stand over the figures.
                auto* text = qobject_cast<QLabel*>(field);
                const QRect under = text ? letters(text) : inWindow(field, field->rect());
                const int centre = letters(title).center().x();
                if (under.isEmpty() || letters(title).isEmpty()) {
                    faults << QStringLiteral("line %1: \"%2\" or its field is not drawn").arg(row).arg(title->text());
                    continue;
                }
                if (centre < under.left() || centre > under.right())
                    faults << QStringLiteral("line %1: the title \"%2\" is centred at x %3, its field spans x %4..%5")
                                  .arg(row)
                                  .arg(title->text())
                                  .arg(centre)
                                  .arg(under.left())
                                  .arg(under.right());
                order << inWindow(field, field->rect()).center().x();
            }
            order << inWindow(form->deleteButton(row), form->deleteButton(row)->rect()).center().x();
            if (fromRight) std::reverse(order.begin(), order.end());
            if (!std::is_sorted(order.begin(), order.end()) || std::adjacent_find(order.begin(), order.end()) != order.end())
                faults << QStringLiteral("line %1: its cells are not in reading order (x of their middles: %2)")
                              .arg(row)
                              .arg([&] {
                                  QStringList xs;
                                  for (int x : order) xs << QString::number(x);
                                  return xs.join(QStringLiteral(", "));
                              }());
        }
        if (read < 2) faults << QStringLiteral("only %1 lines in view under the titles").arg(read);
        return faults;
    }

    QWidget* saleDialog() const { return app->find<QDialog>(QStringLiteral("saleFormDialog")); }
    QWidget* printQuestion() const { return app->find<QDialog>(QStringLiteral("printQuestion")); }
    QList<Json> postedSales() { return app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")); }

    // Finalise and answer "No" to the receipt question.
    bool finalizeWithoutReceipt(AddSaleForm* form) {
        if (!AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton")))) return false;
        QWidget* question = nullptr;
        if (!app->waitFor([&] { return (question = printQuestion()) != nullptr; })) return false;
        return AssembledApp::click(visibleChild(question, QStringLiteral("printNo")));
    }

private slots:
    void cleanup() { app.reset(); }

    // A scanner types each code and Enter faster than any lookup answers (or, slower, after its
    // lookup has filled the row). Each code lands in a row of its own, a code scanned again
    // raises its row's quantity, Enter saves nothing even without a customer name, and the
    // focus waits in the one empty row for the next code.
    void scannerAtThePointOfSale_data() {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<bool>("lookupBeforeEnter");
        QTest::newRow("owner's dialog, codes faster than the lookups") << false << false;
        QTest::newRow("owner's dialog, each code found before its Enter") << false << true;
        QTest::newRow("staff counter, codes faster than the lookups") << true << false;
    }
    void scannerAtThePointOfSale() {
        QFETCH(bool, staff);
        QFETCH(bool, lookupBeforeEnter);
        QVERIFY(start(staff));
        seedStock();
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::click(form->itemField(0)));
        for (const QString& code : {kCleanerCode, kSolutionCode, kCleanerCode}) {
            uiinput::typeText(form, code);
            if (lookupBeforeEnter) {
                QVERIFY2(app->waitFor([&] {
                             return std::none_of(form->rows().begin(), form->rows().end(),
                                                 [&](const pos::Row& r) { return r.name == code; });
                         }),
                         qPrintable(describeRows(form)));
            }
            uiinput::keyClick(form, Qt::Key_Return);
        }
        const auto rowNamed = [form](const QString& name) -> const pos::Row* {
            for (const pos::Row& r : form->rows())
                if (r.name == name) return &r;
            return nullptr;
        };
        QVERIFY2(app->waitFor([&] {
                     const pos::Row* cleaner = rowNamed(QStringLiteral("Lens Cleaner"));
                     return form->rowCount() == 3 && cleaner && cleaner->quantity == QLatin1String("2") &&
                            rowNamed(QStringLiteral("Lens Solution"));
                 }),
                 qPrintable(describeRows(form)));
        QCOMPARE(rowNamed(QStringLiteral("Lens Solution"))->quantity, QStringLiteral("1"));
        QVERIFY(form->rows()[2].name.isEmpty());
        QVERIFY(form->itemField(2)->hasFocus());
        QCOMPARE(form->itemField(2)->text(), QString());
        QVERIFY(!printQuestion());
        for (QLabel* l : form->findChildren<QLabel*>())
            QVERIFY2(!(l->isVisible() && l->text() == QLatin1String("Name is required")), "Enter asked for the name");
        QVERIFY(postedSales().isEmpty());

        // Enter in the customer field goes on to the phone; only the button saves.
        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Walk-in")));
        uiinput::keyClick(form, Qt::Key_Return);
        QVERIFY(lineIn(form, "phoneField")->hasFocus());
        QVERIFY(!printQuestion());
        app->screenshot(staff ? QStringLiteral("pos_scanned_staff") : QStringLiteral("pos_scanned_owner"));
        QVERIFY(finalizeWithoutReceipt(form));
        QVERIFY(app->waitFor([&] { return !postedSales().isEmpty(); }));
        QCOMPARE(postedSales().size(), 1);
        const Json body = postedSales()[0]["body"];
        QCOMPARE(json::text(body, "name"), QStringLiteral("Walk-in"));
        QCOMPARE(body["amount"].get<double>(), 720.0);
        const QList<Json> items = itemsOf(body);
        QCOMPARE(items.size(), 2);
        QCOMPARE(json::text(items[0], "product"), QStringLiteral("Lens Cleaner"));
        QCOMPARE(items[0]["quantity"].get<qint64>(), qint64(2));
        QCOMPARE(items[0]["amount"].get<double>(), 150.0);
        QCOMPARE(json::text(items[0], "inventory_type"), QStringLiteral("product"));
        QVERIFY(!json::text(items[0], "id").isEmpty());
        QCOMPARE(json::text(items[1], "product"), QStringLiteral("Lens Solution"));
        QCOMPARE(items[1]["quantity"].get<qint64>(), qint64(1));
    }

    // A scan never replaces a line of the sale. Finalize refused for want of a name leaves the
    // keyboard where the scanner types (the name is marked in red, for the cashier to click), and
    // a code typed over a line's whole selected item goes to a row of its own: both items are
    // sold, at the sum of their prices.
    void aScanNeverReplacesALine_data() {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("before");
        QTest::newRow("after a refused Finalize, owner's dialog") << false << "refusal";
        QTest::newRow("after a refused Finalize, staff counter") << true << "refusal";
        QTest::newRow("over the first line's selected item") << false << "selection";
    }
    void aScanNeverReplacesALine() {
        QFETCH(bool, staff);
        QFETCH(QString, before);
        QVERIFY(start(staff));
        seedStock();
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::click(form->itemField(0)));
        uiinput::typeText(form, kCleanerCode);
        uiinput::keyClick(form, Qt::Key_Return);
        QVERIFY2(app->waitFor([&] { return form->rows()[0].name == QLatin1String("Lens Cleaner"); }), qPrintable(describeRows(form)));
        if (before == QLatin1String("refusal")) {
            const QRect rowBefore = app->rectInWindow(form->itemField(1));
            QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))));
            QVERIFY(app->waitFor([&] {
                for (QLabel* l : form->findChildren<QLabel*>())
                    if (l->isVisible() && l->text() == QLatin1String("Name is required")) return true;
                return false;
            }));
            QVERIFY(!printQuestion());
            QCOMPARE(app->rectInWindow(form->itemField(1)), rowBefore); // the refusal moved no row
        } else {
            QVERIFY(AssembledApp::click(form->itemField(0)));
            uiinput::keyClick(form, Qt::Key_A, Qt::ControlModifier);
            QCOMPARE(form->itemField(0)->selectedText(), QStringLiteral("Lens Cleaner"));
        }
        uiinput::typeText(form, kSolutionCode);
        uiinput::keyClick(form, Qt::Key_Return);
        const auto both = [&] {
            QStringList names;
            for (const pos::Row& r : form->rows())
                if (!r.name.isEmpty()) names << r.name + QStringLiteral("×") + r.quantity;
            return names == QStringList{QStringLiteral("Lens Cleaner×1"), QStringLiteral("Lens Solution×1")};
        };
        QVERIFY2(app->waitFor(both), qPrintable(describeRows(form)));
        QCOMPARE(form->itemField(0)->text(), QStringLiteral("Lens Cleaner"));
        QCOMPARE(lineIn(form, "grandTotalField")->text(), QStringLiteral("570.00"));

        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Walk-in")));
        QVERIFY(finalizeWithoutReceipt(form));
        QVERIFY(app->waitFor([&] { return !postedSales().isEmpty(); }));
        QCOMPARE(postedSales().size(), 1);
        const Json body = postedSales()[0]["body"];
        QCOMPARE(body["amount"].get<double>(), 570.0);
        const QList<Json> items = itemsOf(body);
        QCOMPARE(items.size(), 2);
        QCOMPARE(json::text(items[0], "product"), QStringLiteral("Lens Cleaner"));
        QCOMPARE(items[0]["amount"].get<double>(), 150.0);
        QCOMPARE(json::text(items[1], "product"), QStringLiteral("Lens Solution"));
        QCOMPARE(items[1]["amount"].get<double>(), 420.0);
        for (const Json& item : items) QCOMPARE(item["quantity"].get<qint64>(), qint64(1));
    }

    // Each column title stands over its field in every item line: with a scanned and a typed
    // line, at 1280x800 and narrower, as lines are added until the form scrolls, and after one is
    // deleted; in a window read from the right the lines and their titles are mirrored together.
    void columnTitlesStandOverTheirFields_data() {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("language");
        for (const char* language : {"en", "ar", "ur"}) {
            QTest::newRow(qPrintable(QStringLiteral("owner's dialog, %1").arg(QLatin1String(language)))) << false << language;
            QTest::newRow(qPrintable(QStringLiteral("staff counter, %1").arg(QLatin1String(language)))) << true << language;
        }
    }
    void columnTitlesStandOverTheirFields() {
        QFETCH(bool, staff);
        QFETCH(QString, language);
        QVERIFY(start(staff, language));
        seedStock();
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::click(form->itemField(0)));
        uiinput::typeText(form, kCleanerCode);
        uiinput::keyClick(form, Qt::Key_Return);
        QVERIFY2(app->waitFor([&] { return form->rows()[0].name == QLatin1String("Lens Cleaner") && form->rowCount() == 2; }),
                 qPrintable(describeRows(form)));
        QVERIFY(AssembledApp::typeInto(form->itemField(1), QStringLiteral("Gift box")));
        QVERIFY(AssembledApp::typeInto(form->priceField(1), QStringLiteral("500")));
        QVERIFY(app->waitFor([&] { return form->rows()[1].price == QLatin1String("500"); }));
        const QString shot = QStringLiteral("pos_columns_%1_%2").arg(staff ? QStringLiteral("staff") : QStringLiteral("owner"), language);
        app->screenshot(shot);
        QStringList faults = titlesOffTheirFields(form);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        QVERIFY(app->resizeWindow(QSize(1024, 700)));
        faults = titlesOffTheirFields(form);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("at 1024x700:\n") + faults.join(QLatin1Char('\n'))));
        QVERIFY(app->resizeWindow(QSize(1280, 800)));

        // Lines added until the item lines scroll: the scroll bar takes its width from them all.
        const auto scrolls = [form] {
            for (QWidget* w = form; w; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w); area && area->verticalScrollBar()->isVisible()) return true;
            for (QScrollArea* area : form->findChildren<QScrollArea*>())
                if (area->verticalScrollBar()->isVisible()) return true;
            return false;
        };
        while (!scrolls() && form->rowCount() < 16) {
            const int before = form->rowCount();
            QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("addItemButton"))));
            QVERIFY(app->waitFor([&] { return form->rowCount() == before + 1; }));
        }
        QVERIFY2(app->waitFor(scrolls), "the item lines never made the form scroll");
        QCoreApplication::processEvents();
        faults = titlesOffTheirFields(form);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("with the scroll bar:\n") + faults.join(QLatin1Char('\n'))));
        app->screenshot(shot + QStringLiteral("_scrolling"));

        const int lines = form->rowCount();
        QVERIFY(AssembledApp::click(form->deleteButton(0)));
        QVERIFY(app->waitFor([&] { return form->rowCount() == lines - 1; }));
        QCOMPARE(form->rows()[0].name, QStringLiteral("Gift box"));
        QCoreApplication::processEvents();
        faults = titlesOffTheirFields(form);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("after a line was deleted:\n") + faults.join(QLatin1Char('\n'))));
    }

    // Offline, a scanned code is looked up in the stock lists kept from earlier answers; one that
    // no kept list holds is marked in its row, and the sale is not saved while it is there: it
    // would pass for an item whose stock is never taken. Without the row, the sale is kept in
    // the write queue with the found item's id.
    void anOfflineScanIsResolvedFromKeptListsOrMarked_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void anOfflineScanIsResolvedFromKeptListsOrMarked() {
        QFETCH(QString, language);
        QVERIFY(start(false, language));
        seedStock();
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        // Online, a search for "Lens" keeps the stock list's answer on this computer.
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Lens")));
        QVERIFY(app->waitFor([&] { return form->itemOptions(0)->isVisible(); }));
        // Its options price each item in the shop's currency, as the rest of the form does.
        QStringList shown;
        for (QLabel* l : form->itemOptions(0)->findChildren<QLabel*>()) shown << l->text();
        const QString cleaner = CurrencyProvider::instance().currency() + QStringLiteral(" 150");
        QVERIFY2(shown.filter(cleaner).size() == 1 && shown.filter(QStringLiteral("Rs ")).isEmpty(),
                 qPrintable(shown.join(QStringLiteral(" | "))));
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QString(), true));
        uiinput::keyClick(form, Qt::Key_Backspace);
        QVERIFY(app->stopBackend());

        const QString unknown = QStringLiteral("5550001112223");
        QVERIFY(AssembledApp::click(form->itemField(0)));
        for (const QString& code : {kSolutionCode, unknown}) {
            uiinput::typeText(form, code);
            uiinput::keyClick(form, Qt::Key_Return);
        }
        QVERIFY2(app->waitFor([&] {
                     return form->rowCount() == 3 && form->rows()[0].name == QLatin1String("Lens Solution") &&
                            !form->rows()[1].unresolved.isEmpty();
                 }),
                 qPrintable(describeRows(form)));
        QCOMPARE(form->rows()[0].price, QStringLiteral("420"));
        QVERIFY(form->rows()[0].id.has_value());
        QCOMPARE(form->rows()[1].unresolved, unknown);
        QLabel* note = visibleChild<QLabel>(form->itemField(1)->parentWidget(), QStringLiteral("unresolvedCode"));
        QVERIFY(note);
        QVERIFY2(note->text().contains(unknown), qPrintable(note->text()));
        QVERIFY(note->contentsRect().height() >= note->heightForWidth(note->width()) - 1);
        QVERIFY(form->itemField(2)->hasFocus());

        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Walk-in")));
        QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))));
        QLabel* bar = nullptr;
        QVERIFY(app->waitFor([&] { return (bar = app->find<QLabel>(QStringLiteral("snackBar"))) != nullptr; }));
        QCOMPARE(bar->text(), trKey("pos_unresolved_rows"));
        app->screenshot(QStringLiteral("pos_offline_unresolved_") + language);
        QVERIFY(!printQuestion());
        QVERIFY(queuedWrites().isEmpty());

        QVERIFY(AssembledApp::click(form->deleteButton(1)));
        QVERIFY(app->waitFor([&] { return !pos::hasUnresolved(form->rows()); }));
        QVERIFY(finalizeWithoutReceipt(form));
        QVERIFY(app->waitFor([&] { return queuedWrites() == QStringList{QStringLiteral("POST /api/sales")}; }));
        const Json entry = Json::parse(
            Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).first().toStdString(), nullptr, false);
        const QList<Json> items = itemsOf(entry["body"]);
        QCOMPARE(items.size(), 1);
        QCOMPARE(json::text(items[0], "product"), QStringLiteral("Lens Solution"));
        QVERIFY(!json::text(items[0], "id").isEmpty());
    }

    // A stock list opened on this computer while online is searched by an offline scan, whichever
    // address its screen kept the answer under (the backend's full address, the query as
    // parameters or written into the address). The sale goes to the write queue with the found
    // item's id and kind, so its stock is taken when it is replayed.
    void anOfflineScanFindsAStockListOpenedOnline_data() {
        QTest::addColumn<QString>("hubButton");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("contact lenses") << "contactLensesViewButton" << "contact_lens" << "Acuvue Toric";
        QTest::newRow("products") << "productsViewButton" << "product" << "Lens Cleaner";
    }
    void anOfflineScanFindsAStockListOpenedOnline() {
        QFETCH(QString, hubButton);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QVERIFY(start());
        const bool lenses = kind == QLatin1String("contact_lens");
        const QString code = lenses ? QStringLiteral("4711222333444") : kCleanerCode;
        const Json created =
            lenses ? app->post(QStringLiteral("/api/inventory/contact-lenses"),
                               Json{{"user_id", app->shopId().toStdString()}, {"brand", "Acuvue"}, {"lens_type", "Toric"},
                                    {"quantity", 4}, {"price", 1500}, {"barcode", code.toStdString()}})
                   : app->post(QStringLiteral("/api/inventory/products"),
                               Json{{"user_id", app->shopId().toStdString()}, {"name", "Lens Cleaner"}, {"selling_price", 150},
                                    {"quantity", 9}, {"barcode", code.toStdString()}});
        const QString id = json::text(created.contains("data") ? created["data"] : created, "id");
        QVERIFY(!id.isEmpty());

        QVERIFY(openFromHub(*app, hubButton.toLatin1().constData()));
        QVERIFY(app->waitFor([&] {
            if (auto* list = qobject_cast<ContactLensListScreen*>(app->topScreen())) return !list->isLoading() && list->rows().size() == 1;
            if (auto* list = qobject_cast<ProductListScreen*>(app->topScreen())) return !list->isLoading() && list->rows().size() == 1;
            return false;
        }));
        QVERIFY(backToHomeFrame(*app));
        QVERIFY(app->stopBackend());

        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::click(form->itemField(0)));
        uiinput::typeText(form, code);
        uiinput::keyClick(form, Qt::Key_Return);
        QVERIFY2(app->waitFor([&] { return form->rows()[0].name == name; }), qPrintable(describeRows(form)));
        QVERIFY(!pos::hasUnresolved(form->rows()));
        QCOMPARE(form->rows()[0].id, std::optional<QString>(id));
        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Walk-in")));
        QVERIFY(finalizeWithoutReceipt(form));
        QVERIFY(app->waitFor([&] { return queuedWrites() == QStringList{QStringLiteral("POST /api/sales")}; }));
        const QList<Json> items = itemsOf(queuedBodies(QStringLiteral("/api/sales")).value(0));
        QCOMPARE(items.size(), 1);
        QCOMPARE(json::text(items[0], "product"), name);
        QCOMPARE(json::text(items[0], "id"), id);
        QCOMPARE(json::text(items[0], "inventory_type"), kind);
    }

    // Offline, an item name typed by hand that reads like a code ("Lens1.56mm") is marked as not
    // looked up. The mark goes when the person sells the row as typed (no stock id, knowingly),
    // picks an item from the list, or types the row anew; the sale is then kept and replayed
    // as the row says.
    void aMarkedRowIsSoldAsTypedPickedOrRetyped_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("way");
        for (const char* language : {"en", "ar", "ur"})
            QTest::newRow(qPrintable(QStringLiteral("sold as typed, ") + QLatin1String(language))) << language << "sell";
        QTest::newRow("picked from the list") << "en" << "pick";
        QTest::newRow("typed anew") << "en" << "retype";
    }
    void aMarkedRowIsSoldAsTypedPickedOrRetyped() {
        QFETCH(QString, language);
        QFETCH(QString, way);
        QVERIFY(start(false, language));
        const QString typed = QStringLiteral("Lens1.56mm");
        const Json created = app->post(QStringLiteral("/api/inventory/products"),
                                       Json{{"name", "Lens1.56mm Blue Cut"}, {"selling_price", 900}, {"quantity", 5}});
        const QString stockId = json::text(created.contains("data") ? created["data"] : created, "id");
        QVERIFY(!stockId.isEmpty());
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        // Online, the search for the same text keeps its answer on this computer.
        QVERIFY(AssembledApp::typeInto(form->itemField(0), typed));
        QVERIFY(app->waitFor([&] { return form->itemOptions(0)->isVisible(); }));
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QString(), true));
        uiinput::keyClick(form, Qt::Key_Backspace);
        QVERIFY(app->stopBackend());

        QVERIFY(AssembledApp::click(form->itemField(0)));
        uiinput::typeText(form, typed);
        QVERIFY2(app->waitFor([&] { return form->rows()[0].unresolved == typed && form->unresolvedNote(0)->isVisible(); }),
                 qPrintable(describeRows(form)));
        QVERIFY(form->sellAsTypedButton(0)->isVisible());
        app->screenshot(QStringLiteral("pos_typed_name_marked_") + language);
        QString sold = typed;
        std::optional<QString> soldId;
        if (way == QLatin1String("sell")) {
            QVERIFY(AssembledApp::click(form->sellAsTypedButton(0)));
            QVERIFY(AssembledApp::typeInto(form->priceField(0), QStringLiteral("500"), true));
        } else if (way == QLatin1String("pick")) {
            QListWidget* options = form->itemOptions(0);
            QVERIFY(app->waitFor([&] { return options->isVisible() && options->count() == 1; }));
            QVERIFY(AssembledApp::click(options->viewport(), options->visualItemRect(options->item(0)).center()));
            sold = QStringLiteral("Lens1.56mm Blue Cut");
            soldId = stockId;
        } else {
            sold = QStringLiteral("Lens cloth");
            QVERIFY(AssembledApp::typeInto(form->itemField(0), sold, true));
            QVERIFY(AssembledApp::typeInto(form->priceField(0), QStringLiteral("500"), true));
        }
        QVERIFY2(app->waitFor([&] { return !pos::hasUnresolved(form->rows()) && !form->unresolvedNote(0)->isVisible(); }),
                 qPrintable(describeRows(form)));
        QVERIFY(!form->sellAsTypedButton(0)->isVisible());
        QCOMPARE(form->rows()[0].id, soldId);
        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Walk-in")));
        QVERIFY(finalizeWithoutReceipt(form));
        QVERIFY(app->waitFor([&] { return queuedWrites() == QStringList{QStringLiteral("POST /api/sales")}; }));
        QVERIFY(app->waitFor([&] { return !saleDialog(); }));

        // The replay brings the sale to the backend as the row was sold.
        QVERIFY(app->startBackend());
        QVERIFY(app->openMenuEntry(0));
        DashboardSyncControl* sync = nullptr;
        QVERIFY(app->waitFor([&] { return (sync = app->find<DashboardSyncControl>()) != nullptr; }));
        QVERIFY(AssembledApp::click(sync));
        QVERIFY(app->waitFor([&] { return postedSales().size() == 1 && SyncService::getQueueLength() == 0; }));
        const QList<Json> items = itemsOf(bodyOf(postedSales()[0]));
        QCOMPARE(items.size(), 1);
        QCOMPARE(json::text(items[0], "product"), sold);
        QCOMPARE(json::text(items[0], "id"), soldId.value_or(QString()));
        QCOMPARE(json::text(items[0], "inventory_type"), soldId ? QStringLiteral("product") : QString());
    }

    // The grand total is the sale's amount: text that is no number, a negative number, or money
    // beyond what the form keeps to the cent is refused in red before the receipt question, and
    // nothing is saved. The largest amount and a total typed by hand are saved as they stand.
    void theGrandTotalIsAnAmountOfMoney_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("grandTotal"); // typed over the computed one unless empty
        QTest::addColumn<QString>("refusal");    // what the red line says in part; empty: saved
        QTest::addColumn<double>("amount");
        const QString notANumber = QStringLiteral("Enter the grand total as a number of 0 or more");
        QTest::newRow("letters") << "en" << "100" << "abc" << notANumber << 0.0;
        QTest::newRow("letters, Arabic") << "ar" << "100" << "abc" << QStringLiteral("أدخل الإجمالي الكلي") << 0.0;
        QTest::newRow("negative") << "en" << "100" << "-500" << notANumber << 0.0;
        QTest::newRow("a total beyond any till") << "en" << "100" << "1e20" << "9,999,999,999,999.99" << 0.0;
        QTest::newRow("a price beyond any till") << "en" << "100000000000000000000" << "" << "9,999,999,999,999.99" << 0.0;
        QTest::newRow("the largest price") << "en" << "9999999999999.99" << "" << "" << 9999999999999.99;
        QTest::newRow("a total typed by hand") << "en" << "100" << "80" << "" << 80.0;
    }
    void theGrandTotalIsAnAmountOfMoney() {
        QFETCH(QString, language);
        QFETCH(QString, price);
        QFETCH(QString, grandTotal);
        QFETCH(QString, refusal);
        QFETCH(double, amount);
        QVERIFY(start(false, language));
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Ali")));
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Frame case")));
        QVERIFY(AssembledApp::typeInto(form->priceField(0), price));
        if (!grandTotal.isEmpty()) QVERIFY(AssembledApp::typeInto(lineIn(form, "grandTotalField"), grandTotal, true));
        const bool refused = !refusal.isEmpty();
        if (refused) {
            QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))));
            QLabel* error = nullptr;
            QVERIFY(app->waitFor([&] {
                error = visibleChild<QLabel>(form, QStringLiteral("grandTotalError"));
                return error && !error->text().isEmpty();
            }));
            QVERIFY2(error->text().contains(refusal), qPrintable(error->text()));
            QVERIFY(error->styleSheet().contains(QLatin1String("#B91C1C")));
            AssembledApp::bringIntoView(error);
            app->screenshot(QStringLiteral("pos_total_refused_") + QTest::currentDataTag());
            QVERIFY(!printQuestion());
            QVERIFY(postedSales().isEmpty());
            QCOMPARE(SyncService::getQueueLength(), 0);
            // Put right, the same sale goes through.
            QVERIFY(AssembledApp::typeInto(form->priceField(0), QStringLiteral("100"), true));
            QVERIFY(error->text().isEmpty());
            amount = 100;
        }
        QVERIFY(finalizeWithoutReceipt(form));
        QVERIFY(app->waitFor([&] { return !postedSales().isEmpty(); }));
        const Json body = postedSales()[0]["body"];
        QCOMPARE(body["amount"].get<double>(), amount);
        if (!refused) QCOMPARE(itemsOf(body)[0]["amount"].get<double>(), pos::decimal(price));
    }

    // A sale rung up at the staff counter reads in the language from the refusal to the outcome:
    // the missing name's message, the receipt question and the message that the sale was
    // recorded hold no English word in Arabic and Urdu. The sale reaches the backend.
    void staffSaleReadsInTheLanguage_data() { addLanguageRows(); }
    void staffSaleReadsInTheLanguage() {
        QFETCH(QString, language);
        QVERIFY(start(true, language));
        const bool fromRight = language != QLatin1String("en");
        const auto english = [fromRight](const QString& text) -> QString {
            if (!fromRight) return {};
            static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
            static const QRegularExpression arabicScript(QStringLiteral("\\p{Arabic}"));
            return text.contains(latin) || !text.contains(arabicScript) ? text + QStringLiteral(" reads in English") : QString();
        };
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        // The sign-in's greeting gone first: the message looked at below is the sale's own.
        QVERIFY(app->waitFor([this] { return app->shown<QLabel>(QStringLiteral("snackBar")).isEmpty(); }, 60000));
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Frame case")));
        QVERIFY(AssembledApp::typeInto(form->priceField(0), QStringLiteral("250")));
        QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))));
        QLabel* refusal = nullptr;
        QVERIFY(app->waitFor([&] {
            refusal = visibleChild<QLabel>(form, QStringLiteral("customerError"));
            return refusal && !refusal->text().isEmpty();
        }));
        QCOMPARE(english(refusal->text()), QString());
        if (!fromRight) QCOMPARE(refusal->text(), QStringLiteral("Name is required"));
        QVERIFY(!printQuestion());

        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Ali")));
        QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))));
        QWidget* question = nullptr;
        QVERIFY(app->waitFor([&] { return (question = printQuestion()) != nullptr; }));
        app->screenshot(QStringLiteral("pos_staff_print_question_") + language);
        QStringList texts;
        for (QLabel* l : question->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) texts << l->text();
        for (QPushButton* b : question->findChildren<QPushButton*>())
            if (b->isVisible()) texts << b->text();
        QCOMPARE(texts.size(), 4);
        for (const QString& text : texts) QCOMPARE(english(text), QString());
        QVERIFY(AssembledApp::click(visibleChild(question, QStringLiteral("printNo"))));
        QVERIFY(app->waitFor([this] { return postedSales().size() == 1; }));
        QCOMPARE(json::text(bodyOf(postedSales()[0]), "name"), QStringLiteral("Ali"));
        QLabel* snack = nullptr;
        QVERIFY(app->waitFor([&] { return (snack = app->find<QLabel>(QStringLiteral("snackBar"))) != nullptr; }));
        app->screenshot(QStringLiteral("pos_staff_sale_recorded_") + language);
        QCOMPARE(english(snack->text()), QString());
        if (!fromRight) QCOMPARE(snack->text(), QStringLiteral("Sale recorded successfully on cloud!"));
    }

    // The receipt question shows its title, message and buttons whole, in English and Arabic.
    void printQuestionShowsWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << "en";
        QTest::newRow("arabic") << "ar";
    }
    void printQuestionShowsWhole() {
        QFETCH(QString, language);
        QVERIFY(start(false, language));
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Ali")));
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Frame case")));
        QVERIFY(AssembledApp::typeInto(form->priceField(0), QStringLiteral("250")));
        QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))));
        QWidget* question = nullptr;
        QVERIFY(app->waitFor([&] { return (question = printQuestion()) != nullptr; }));
        app->screenshot(QStringLiteral("pos_print_question_") + language);
        const QRect inside = app->rectInWindow(question);
        for (QLabel* label : question->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            const QSize room = label->contentsRect().size();
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QVERIFY2(room.height() >= needed - 1, qPrintable(label->text()));
            if (!label->wordWrap()) QVERIFY2(room.width() >= label->sizeHint().width() - 1, qPrintable(label->text()));
            QVERIFY2(inside.contains(app->rectInWindow(label)), qPrintable(label->text()));
        }
        for (QPushButton* button : question->findChildren<QPushButton*>())
            if (button->isVisible())
                QVERIFY2(button->width() >= button->sizeHint().width() - 1, qPrintable(button->text()));
        QVERIFY(AssembledApp::click(visibleChild(question, QStringLiteral("printNo"))));
        QVERIFY(app->waitFor([this] { return postedSales().size() == 1; }));
    }

    // The owner's sale dialog closes after a save; what became of the sale is told on the sales
    // desk that stays, online and offline.
    void theOutcomeShowsOnTheScreenThatStays_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("message");
        QTest::newRow("online") << false << "Sale recorded successfully on cloud!";
        QTest::newRow("offline") << true << "Saved Offline! Transaction secured inside queue ledger.";
    }
    void theOutcomeShowsOnTheScreenThatStays() {
        QFETCH(bool, offline);
        QFETCH(QString, message);
        QVERIFY(start());
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QPointer<QWidget> dialog = saleDialog();
        QVERIFY(dialog);
        if (offline) QVERIFY(app->stopBackend());
        QVERIFY(AssembledApp::typeInto(lineIn(form, "customerField"), QStringLiteral("Ali")));
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Frame case")));
        QVERIFY(AssembledApp::typeInto(form->priceField(0), QStringLiteral("250")));
        QVERIFY(finalizeWithoutReceipt(form));
        QVERIFY(app->waitFor([&] { return !dialog || !dialog->isVisible(); }));
        QLabel* bar = nullptr;
        QVERIFY(app->waitFor([&] { return (bar = app->find<QLabel>(QStringLiteral("snackBar"))) != nullptr; }));
        QCOMPARE(bar->text(), message);
        QVERIFY(bar->window() == app->find<SalesScreen>()->window());
        app->screenshot(QStringLiteral("pos_outcome_") + QTest::currentDataTag());
        if (offline) {
            QCOMPARE(SyncService::getQueueLength(), 1);
        } else {
            QCOMPARE(postedSales().size(), 1);
        }
    }

    // Escape first closes the list of options it was pressed for; on a started sale it then asks
    // before the sale is thrown away. An untouched sale closes at once.
    void escapeAsksBeforeASaleIsDiscarded() {
        QVERIFY(start());
        seedStock();
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::click(form->itemField(0)));
        uiinput::keyClick(form, Qt::Key_Escape);
        QVERIFY(app->waitFor([&] { return !saleDialog(); }));
        QVERIFY(!app->find<ConfirmDialog>());

        form = openSaleForm();
        QVERIFY(form);
        QPointer<QWidget> dialog = saleDialog();
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Lens")));
        QListWidget* options = form->itemOptions(0);
        QVERIFY(app->waitFor([&] { return options->isVisible() && options->count() == 2; }));
        uiinput::keyClick(form, Qt::Key_Escape);
        QVERIFY(!options->isVisible());
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!app->find<ConfirmDialog>());

        uiinput::keyClick(form, Qt::Key_Escape);
        ConfirmDialog* question = nullptr;
        QVERIFY(app->waitFor([&] { return (question = app->find<ConfirmDialog>()) != nullptr; }));
        app->screenshot(QStringLiteral("pos_discard_question"));
        QCOMPARE(question->cancelButton()->text(), trKey("keep_editing"));
        QVERIFY(AssembledApp::click(question->cancelButton()));
        QVERIFY(app->waitFor([&] { return !app->find<ConfirmDialog>(); }));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(form->itemField(0)->text(), QStringLiteral("Lens"));

        uiinput::keyClick(form, Qt::Key_Escape);
        QVERIFY(app->waitFor([&] { return (question = app->find<ConfirmDialog>()) != nullptr; }));
        QVERIFY(AssembledApp::click(question->confirmButton()));
        QVERIFY(app->waitFor([&] { return !dialog || !dialog->isVisible(); }));
        QVERIFY(postedSales().isEmpty());
    }
};

QRD_TEST_MAIN(TestCounterPos)
#include "test_counter_pos.moc"
