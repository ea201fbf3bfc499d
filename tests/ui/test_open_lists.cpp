// Lists that open from a box, where a person meets them in the assembled application at
// 1280x800: a drop-down's list, a table's status menu and an autocomplete's suggestions open under
// their box (above it only for want of room), from the box's edge where reading starts, inside
// the window, on screens pushed over the home frame as inside its zoom view; a suggestion panel
// goes while its field is scrolled out of view (the wheel turned over the page) and comes back
// with it.
#include "core/json.h"
#include "services/customer_form_state.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/look_pickers.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/frame_selector.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/suggestion_popup.h"
#include "ui/widgets/widget_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

// The scroll area that scrolls `w` up and down; null when none does.
QScrollArea* scrollingOf(QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->verticalScrollBar()->maximum() > 0) return area;
    return nullptr;
}

// Whether all of `w` shows in the view of the scroll area `area`.
bool wholeInView(QWidget* w, QScrollArea* area) {
    return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
}

// A text of the page wholly in the view of `area`, where a wheel turns the page (over a value
// picker it may be the picker's); null when none is.
QWidget* textInView(QScrollArea* area) {
    for (QLabel* label : area->widget()->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() && wholeInView(label, area)) return label;
    return nullptr;
}

// One notch of the mouse wheel, towards the page's end (`down`) or its start, with the pointer
// over `over`; answers whether the page of `area` moved.
bool turnWheel(QWidget* over, QScrollArea* area, bool down) {
    const int before = area->verticalScrollBar()->value();
    return uiinput::wheel(over, down ? -1 : 1) &&
           AssembledApp::waitFor([&] { return area->verticalScrollBar()->value() != before; });
}

} // namespace

class TestOpenLists : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    // The application in `language`, its shop holding a frame and a glasses order that took it.
    bool start(const QString& language) {
        if (!startAssembled(app, language)) return false;
        const std::string shop = app->shopId().toStdString();
        for (const char* model : {"RB2140", "RB3025", "RB4171"}) {
            const Json frame = app->post(QStringLiteral("/api/inventory/frames"),
                                         Json{{"user_id", shop}, {"brand", "Ray-Ban"}, {"model_number", model},
                                              {"color", "Black"}, {"selling_price", 9000}, {"stock_quantity", 3}});
            if (m_frameId.isEmpty()) m_frameId = json::text(frame.contains("data") ? frame["data"] : frame, "id");
        }
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"user_id", shop}, {"name", "Ali Raza"}, {"whatsapp_number", "03001234567"}, {"total_amount", 9000},
                       {"status", "pending"}, {"frame_id", m_frameId.toStdString()},
                       {"frame_details", "Ray-Ban RB2140 (Black, ) - Price: 9000.0"}});
        return !m_frameId.isEmpty();
    }

    // Search Customer → Edit on the list's one order: the order form pushed over the home frame.
    CustomerForm* editedOrder() {
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        auto* edit = pushed<EditCustomerScreen>(*app);
        CustomerForm* form = edit ? edit->form() : nullptr;
        if (!form || !app->waitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); }))
            return nullptr;
        return form;
    }

    QString m_frameId;

private slots:
    void cleanup() { app.reset(); }

    // Every drop-down and status menu of the places where lists opened away from their boxes: the
    // frame list pushed from the stock hub (its "per page" list at the window's foot), the customer
    // list (its status pills), the order opened for editing (pushed) and the order form (in the
    // zoom view).
    void everyListOpensUnderItsBox_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("place");
        for (const char* language : {"en", "ur"})
            for (const char* place : {"frame list", "customer list", "edited order", "order form"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(place), QLatin1String(language))))
                    << QString::fromLatin1(language) << QString::fromLatin1(place);
    }
    void everyListOpensUnderItsBox() {
        QFETCH(QString, language);
        QFETCH(QString, place);
        QVERIFY(start(language));
        QWidget* root = nullptr;
        if (place == QLatin1String("frame list")) {
            QVERIFY(openFromHub(*app, "framesViewButton"));
            root = app->topScreen();
            QVERIFY(app->waitFor([&] { return !root->findChildren<PagedTableView*>().isEmpty(); }));
        } else if (place == QLatin1String("customer list")) {
            auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
            QVERIFY(list);
            QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; }));
            root = list;
        } else if (place == QLatin1String("edited order")) {
            root = editedOrder();
        } else {
            root = openOrderForm(*app);
        }
        QVERIFY2(root, "the place did not open");
        QString shot = QStringLiteral("open_lists_%1_%2_").arg(language, place);
        shot.replace(QLatin1Char(' '), QLatin1Char('_'));
        const QStringList faults = look::openListFaults(*app, root, shot);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 lists not under their boxes:\n  %2")
                                                  .arg(faults.size())
                                                  .arg(faults.join(QStringLiteral("\n  ")))));
    }

    // On the order opened for editing, the frame cleared with its ✖ shows the first frames under
    // the field; the right column scrolled a page on, the field out of view, the list goes (it lay
    // over the title bar), and it comes back under the field when the field is back in view.
    void suggestionsGoWhileTheirFieldIsOutOfView_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ur") << QStringLiteral("ur");
    }
    void suggestionsGoWhileTheirFieldIsOutOfView() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        CustomerForm* form = editedOrder();
        QVERIFY(form);
        FrameSelector* frames = form->frameSelector();
        QLineEdit* field = frames->field();
        SuggestionPopup* panel = frames->popup();
        QVERIFY(app->waitFor([field] { return !field->text().isEmpty(); }));
        QVERIFY(AssembledApp::click(field));
        QToolButton* clear = nullptr;
        for (QToolButton* b : field->findChildren<QToolButton*>())
            if (b->defaultAction() == frames->clearAction() && b->isVisible()) clear = b;
        QVERIFY2(clear, "the frame field shows no ✖");
        QVERIFY(uiinput::click(clear));
        QVERIFY(app->waitFor([&] { return field->text().isEmpty() && panel->isVisible() && panel->rowCount() > 0; }));
        const auto underField = [&] {
            const QRect box = app->rectInWindow(field);
            const QRect list = app->rectInWindow(panel);
            return qAbs(list.top() - (box.bottom() + 1)) <= 3 || qAbs(list.bottom() + 1 - box.top()) <= 3;
        };
        QVERIFY(underField());
        QScrollArea* column = scrollingOf(field);
        QVERIFY2(column, "the right column does not scroll at this size");
        // The pointer over the field, the wheel turns until the field has left the view, in part or whole.
        for (int i = 0; i < 40 && wholeInView(field, column); ++i) QVERIFY(turnWheel(field, column, true));
        QVERIFY(!wholeInView(field, column));
        app->screenshot(QStringLiteral("open_lists_frame_field_scrolled_") + language);
        QVERIFY2(widgethost::hasFocus(field), "the frame field lost the keyboard");
        QVERIFY2(!panel->isVisible(), qPrintable(QStringLiteral("the list stays at %1 while its field is out of view")
                                                      .arg(QStringLiteral("%1,%2").arg(app->rectInWindow(panel).x()).arg(app->rectInWindow(panel).y()))));
        // Back to the top: the field in view again, and its list under it.
        for (int i = 0; i < 40 && column->verticalScrollBar()->value() > 0; ++i) QVERIFY(turnWheel(textInView(column), column, false));
        QVERIFY(wholeInView(field, column));
        QVERIFY(app->waitFor([&] { return panel->isVisible(); }));
        QVERIFY(underField());
    }
};

QRD_TEST_MAIN(TestOpenLists)
#include "test_open_lists.moc"
