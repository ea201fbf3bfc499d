// The reading direction of the assembled application, in a language read from the left and in
// two read from the right: the whole window is laid out in that direction (the side bar at the
// side reading starts from, the pager's "next" on the side reading goes to), and every arrow
// points the way it leads in that direction, so that the back arrows of all screens agree. Texts
// that mix Latin words and figures ("16 Dec 2026") read in their own direction wherever they stand.
#include "core/localization.h"
#include "core/seams.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/look_check.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_list_screen.h"
#include "ui/inventory/lens/lens_table.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/power_dropdown.h"
#include "ui/repairs/repairing_customer_receipt_screen.h"
#include "ui/shell/home_screen.h"
#include "ui/shop/my_shop_screen.h"
#include "ui/shell/main_window.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/receipt_card.h"
#include "ui/sales/sales_table.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/language_selector_dropdown.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

namespace {

// Which way the arrow or chevron on a button points, told by its picture alone: the shape of its
// icon against the icon font's own left- and right-pointing glyphs. Qt::NoArrow when it is none.
Qt::ArrowType pointing(const QAbstractButton* button) {
    const QIcon icon = button->icon();
    if (icon.isNull() || icon.availableSizes().isEmpty()) return Qt::NoArrow;
    const QSize size = icon.availableSizes().constFirst();
    const QImage shape = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_Alpha8);
    const struct {
        FaIconData glyph;
        Qt::ArrowType way;
    } known[] = {{fa::arrowLeft, Qt::LeftArrow},
                 {fa::arrowRight, Qt::RightArrow},
                 {fa::chevronLeft, Qt::LeftArrow},
                 {fa::chevronRight, Qt::RightArrow}};
    for (const auto& k : known) {
        const QImage drawn = FaIcon::pixmap(k.glyph, size.width(), Qt::black, 1.0, Qt::LeftToRight)
                                 .toImage()
                                 .convertToFormat(QImage::Format_Alpha8);
        if (drawn == shape) return k.way;
    }
    return Qt::NoArrow;
}

const char* name(Qt::ArrowType way) {
    return way == Qt::LeftArrow ? "left" : way == Qt::RightArrow ? "right" : "no arrow";
}

bool rightToLeft(const QString& language) { return language != QLatin1String("en"); }

// How a date reads from left to right on the screen: as written, or, when it names its month in a
// right-to-left script ("13 ديسمبر 2026"), with its words the other way round, since it then
// runs from the right. A text all in a right-to-left script is drawn in one piece, as written.
QString seenFromTheLeft(const QString& date) {
    if (std::none_of(date.cbegin(), date.cend(), [](QChar c) { return c.isDigit() || c.direction() == QChar::DirL; }))
        return date;
    for (QChar c : date)
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) {
            QStringList words = date.split(QLatin1Char(' '));
            std::reverse(words.begin(), words.end());
            return words.join(QLatin1Char(' '));
        }
    return date;
}

// The way reading goes on (next) and the way back, in a language.
Qt::ArrowType forward(const QString& language) { return rightToLeft(language) ? Qt::LeftArrow : Qt::RightArrow; }
Qt::ArrowType backward(const QString& language) { return rightToLeft(language) ? Qt::RightArrow : Qt::LeftArrow; }

// What a widget draws, without drawing it: a paint device that keeps each piece of text handed to
// it (a piece is one run of one direction, so "16 Dec 2026" laid out from the right comes as
// three) with the place it starts at and its width, and each picture with its place.
class DrawnPieces : public QPaintDevice {
public:
    struct Piece {
        QRectF at;
        QString text;
    };

    // The area `area` of `w` (in its own coordinates) as drawn onto this device.
    DrawnPieces(QWidget* w, const QRect& area) : m_like(w) { w->render(this, area.topLeft(), QRegion(area)); }
    QPaintEngine* paintEngine() const override { return &m_engine; }

    // The text without its invisible direction marks.
    static QString visible(const QString& text) {
        QString out;
        for (QChar c : text)
            if (c.category() != QChar::Other_Format) out += c;
        return out;
    }
    // The texts drawn inside `area`, from left to right, the invisible direction marks left out.
    QString leftToRight(const QRectF& area) const {
        QList<Piece> in;
        for (const Piece& p : m_engine.texts)
            if (area.contains(p.at.center())) in << p;
        std::stable_sort(in.begin(), in.end(), [](const Piece& a, const Piece& b) { return a.at.left() < b.at.left(); });
        QString out;
        for (const Piece& p : in) out += visible(p.text);
        return out;
    }
    // Where the texts drawn inside `area` lie together.
    QRectF inkOf(const QRectF& area) const {
        QRectF all;
        for (const Piece& p : m_engine.texts)
            if (area.contains(p.at.center()) && !p.text.trimmed().isEmpty()) all = all.isNull() ? p.at : all.united(p.at);
        return all;
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return m_like->width();
        case PdmHeight: return m_like->height();
        case PdmWidthMM: return m_like->widthMM();
        case PdmHeightMM: return m_like->heightMM();
        case PdmDpiX:
        case PdmPhysicalDpiX: return m_like->logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY: return m_like->logicalDpiY();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        }
        return 0;
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform) transform = state.transform();
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QPointF top = p - QPointF(0, item.ascent());
            texts << Piece{transform.mapRect(QRectF(top, QSizeF(item.width(), item.ascent() + item.descent()))), item.text()};
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        QTransform transform;
        QList<Piece> texts;
    };
    const QWidget* m_like;
    mutable Engine m_engine;
};

// Picks a day in the date picker that `box` opens: the day it opens on, `daysOn` days later.
bool pickDay(AssembledApp& app, QPushButton* box, int daysOn) {
    if (!AssembledApp::click(box)) return false;
    DatePickerDialog* picker = nullptr;
    if (!app.waitFor([&] { return (picker = app.find<DatePickerDialog>()) != nullptr; })) return false;
    QCalendarWidget* calendar = picker->calendar();
    const QDate day = calendar->selectedDate().addDays(daysOn);
    // A click into the month gives the calendar the keys; the arrows then walk to the day.
    if (!AssembledApp::click(calendar->findChild<QAbstractItemView*>()->viewport())) return false;
    // The arrow key toward later days is the one pointing the way reading goes.
    const bool fromRight = calendar->layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < 62 && calendar->selectedDate() != day; ++i)
        uiinput::keyClick(calendar, (calendar->selectedDate() < day) != fromRight ? Qt::Key_Right : Qt::Key_Left);
    if (calendar->selectedDate() != day) return false;
    if (!AssembledApp::click(picker->okButton())) return false;
    return app.waitFor([&] { return !app.find<DatePickerDialog>(); });
}

} // namespace

class TestCounterRtl : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    bool start(const QString& language) { return startAssembled(app, language); }

    // "" when the label's text stands at the side of the label reading starts from in
    // `language`, else what is wrong.
    static QString farSide(QLabel* label, const QString& language) {
        if (!label) return QStringLiteral("no label");
        const QRectF ink = DrawnPieces(label, label->rect()).inkOf(label->rect());
        if (ink.isNull()) return QStringLiteral("nothing drawn");
        const bool nearerRight = label->width() - ink.right() < ink.left();
        return nearerRight == rightToLeft(language) ? QString() : label->text() + QStringLiteral(" stands at the far side");
    }

    // The side of the window a control lies on, by its centre.
    bool onRightHalf(QWidget* w) const { return app->rectInWindow(w).center().x() > app->window()->width() / 2; }

    // The customer list with a glasses order and a repair job in it.
    SearchCustomerScreen* listWithTwoRecords() {
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"},
                       {"serial", "9"}, {"total_amount", 5000}, {"advance_amount", 1000}, {"balance", 4000},
                       {"status", "pending"}});
        app->post(QStringLiteral("/api/repairing"), Json{{"id", "r1"}, {"user_id", shop}, {"name", "Omar"}, {"serial", "7"},
                                                         {"whatsapp_number", "0311"}, {"total_amount", "900"}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 2; })) return nullptr;
        return list;
    }

    // The receipt view of an order with an eye examination, opened from the customer list as a
    // person does, in a window of 1280x800. Null when it did not open.
    CustomerDetailScreen* orderDetailAt1280() {
        if (!app->resizeWindow(QSize(1280, 800))) return nullptr;
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"}, {"serial", "9"},
                       {"total_amount", 5000}, {"advance_amount", 1000}, {"balance", 4000}, {"status", "pending"},
                       {"fulfillment_mode", "Delivery"}, {"delivery_address", "House 12, Street 4, Gulberg III, Lahore"},
                       {"is_outsourced", true}, {"vendor_name", "Prime Lens Lab"},
                       {"eye_data", "{\"RIGHT EYE SPH\":\"-1.25\",\"RIGHT EYE CYL\":\"-0.50\",\"RIGHT EYE AXIS\":\"180\","
                                    "\"RIGHT EYE VA\":\"6/6\",\"LEFT EYE SPH\":\"-1.00\",\"LEFT EYE CYL\":\"+0.75\","
                                    "\"ADD SPH\":\"+2.00\",\"IPD SPH\":\"62\"}"}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
        PagedTableView* view = list->table()->view();
        AssembledApp::bringIntoView(view);
        clickAction(view, 0, QStringLiteral("view"));
        if (QTest::currentTestFailed()) return nullptr;
        auto* detail = pushed<CustomerDetailScreen>(*app);
        if (!detail || !app->waitFor([detail] { return detail->isLoaded() && visibleChild(detail, QStringLiteral("saveButton")); }))
            return nullptr;
        return detail;
    }

    int rowOf(SearchCustomerScreen* list, const QString& kind) {
        for (int i = 0; i < int(list->customers().size()); ++i)
            if (list->customers()[i].type == kind) return i;
        return -1;
    }

private slots:
    void cleanup() {
        app.reset();
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    void languages_data() {
        addLanguageRows();
    }

    // The whole window reads in the language's direction: the side bar stands where reading
    // starts, and the content beside it.
    void windowReadsInTheLanguagesDirection_data() { languages_data(); }
    void windowReadsInTheLanguagesDirection() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const Qt::LayoutDirection direction = rightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight;
        QCOMPARE(app->window()->layoutDirection(), direction);
        QCOMPARE(app->home()->layoutDirection(), direction);
        QWidget* content = app->entryScreen();
        QCOMPARE(content->layoutDirection(), direction);
        const QRect side = app->rectInWindow(app->home()->sidebar());
        const QRect main = app->rectInWindow(content);
        if (rightToLeft(language)) {
            QVERIFY2(side.left() > app->window()->width() / 2, "the side bar does not stand at the right edge");
            QVERIFY2(main.center().x() < side.left(), "the content does not stand left of the side bar");
        } else {
            QVERIFY2(side.right() < app->window()->width() / 2, "the side bar does not stand at the left edge");
            QVERIFY2(main.center().x() > side.right(), "the content does not stand right of the side bar");
        }
        // The side bar's collapse chevron points toward the side bar: the way back.
        auto* collapse = visibleChild<QAbstractButton>(app->home()->sidebar(), QStringLiteral("collapseButton"));
        QVERIFY(collapse);
        QCOMPARE(name(pointing(collapse)), name(backward(language)));
        app->screenshot(QStringLiteral("rtl_dashboard_") + language);
    }

    // Choosing Arabic in the side bar turns the whole window at once; English turns it back.
    void choosingALanguageTurnsTheWindow() {
        QVERIFY(start(QStringLiteral("en")));
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            auto* selector = app->home()->sidebar()->findChild<LanguageSelectorDropdown*>();
            QVERIFY(selector);
            QComboBox* combo = selector->comboBox();
            const int at = combo->findData(language);
            QVERIFY(at >= 0);
            QVERIFY(AssembledApp::click(combo));
            QTRY_VERIFY(combo->view()->isVisible());
            // The open list takes no click on the row under the pointer until the double-click
            // time has passed (a press-drag-release would choose it otherwise).
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            QVERIFY(uiinput::click(combo->view()->viewport(), combo->view()->visualRect(combo->model()->index(at, 0)).center()));
            QTRY_COMPARE(Localization::instance().currentLanguage(), language);
            QVERIFY(app->waitFor([&] { return app->home() && !app->home()->isSwitching() && app->entryScreen(); }));
            QCOMPARE(app->window()->layoutDirection(), rightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight);
            QVERIFY(app->waitFor([&] { return onRightHalf(app->home()->sidebar()) == rightToLeft(language); }));
        }
    }

    // The list's pager: "next" stands on the side reading goes to and points there; pressing it
    // asks the backend for the second page.
    void pagerNextPointsTheWayReadingGoes_data() { languages_data(); }
    void pagerNextPointsTheWayReadingGoes() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const std::string shop = app->shopId().toStdString();
        for (int i = 1; i <= 12; ++i)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"id", QStringLiteral("o%1").arg(i).toStdString()}, {"user_id", shop},
                           {"name", QStringLiteral("Customer %1").arg(i).toStdString()}, {"serial", std::to_string(i)},
                           {"total_amount", 1000}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 10; }));
        PagerBar* pager = list->table()->pager();
        auto* prev = pager->findChild<QToolButton*>(QStringLiteral("pagerPrev"));
        auto* next = pager->findChild<QToolButton*>(QStringLiteral("pagerNext"));
        QVERIFY(prev && next);
        app->screenshot(QStringLiteral("rtl_customer_list_") + language);

        QCOMPARE(name(pointing(next)), name(forward(language)));
        QCOMPARE(name(pointing(prev)), name(backward(language)));
        const QRect prevAt = app->rectInWindow(prev), nextAt = app->rectInWindow(next);
        if (rightToLeft(language)) QVERIFY2(nextAt.right() < prevAt.left(), "next does not stand left of previous");
        else QVERIFY2(nextAt.left() > prevAt.right(), "next does not stand right of previous");

        // The list of both kinds reads each kind's rows up to the end of the page it shows. (The
        // due-today count reads the pending orders beside it, with a limit of its own.)
        const qsizetype asked = app->requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions")).size();
        QVERIFY(AssembledApp::click(next));
        QVERIFY2(app->waitFor([&] {
                     const QList<Json> gets = app->requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions"));
                     for (qsizetype i = asked; i < gets.size(); ++i)
                         if (json::text(gets[i]["query"], "limit") == QLatin1String("20")) return true;
                     return false;
                 }),
                 "next asked the backend for no second page");
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 2; }));
        // On the last page the arrows keep their ways.
        QCOMPARE(name(pointing(next)), name(forward(language)));
        QCOMPARE(name(pointing(prev)), name(backward(language)));
    }

    // The lens list's pager on its second page: each arrow keeps its way whichever page it is
    // on and whether or not it leads anywhere.
    void lensPagerArrowsKeepTheirWays_data() { languages_data(); }
    void lensPagerArrowsKeepTheirWays() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        for (int i = 1; i <= 12; ++i)
            app->post(QStringLiteral("/api/inventory/lens?user_id=") + app->shopId(),
                      Json{{"user_id", app->shopId().toStdString()}, {"sph", QStringLiteral("-%1.00").arg(i).toStdString()},
                           {"cyl", "+0.00"}, {"type", "Single Vision"}, {"quantity", 1}, {"sold", 0}, {"brand", "Hoya"}});
        QVERIFY(openFromHub(*app, "lensesViewButton"));
        auto* lenses = pushed<LensListScreen>(*app);
        QVERIFY(lenses);
        QVERIFY(app->waitFor([lenses] { return !lenses->isLoading() && lenses->table()->view()->model()->rowCount() == 10; }));
        PagerBar* pager = lenses->table()->pager();
        auto* prev = pager->findChild<QToolButton*>(QStringLiteral("pagerPrev"));
        auto* next = pager->findChild<QToolButton*>(QStringLiteral("pagerNext"));
        QVERIFY(prev && next);
        QCOMPARE(name(pointing(next)), name(forward(language)));
        QCOMPARE(name(pointing(prev)), name(backward(language)));
        QVERIFY(AssembledApp::click(next));
        QVERIFY(app->waitFor([lenses] { return !lenses->isLoading() && lenses->table()->view()->model()->rowCount() == 2; }));
        app->screenshot(QStringLiteral("rtl_lens_pager_page2_") + language);
        QCOMPARE(name(pointing(next)), name(forward(language)));
        QCOMPARE(name(pointing(prev)), name(backward(language)));
    }

    // Every text cell of the customer list reads as its text does ("16 Dec 2026", never
    // "Dec 2026 16") and stands at the side reading starts from.
    void tableCellsReadInTheirOwnDirection_data() { languages_data(); }
    void tableCellsReadInTheirOwnDirection() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        SearchCustomerScreen* list = listWithTwoRecords();
        QVERIFY(list);
        PagedTableView* view = list->table()->view();
        AssembledApp::bringIntoView(view);
        QAbstractItemModel* model = view->model();
        int checked = 0;
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex cell = model->index(0, column);
            const QString text = cell.data(Qt::DisplayRole).toString();
            // Plain texts and chips; actions, choices and texts with a second line left aside.
            const bool other = cell.data(RecordTableModelBase::ActionsRole).isValid() ||
                               cell.data(RecordTableModelBase::ChoiceRole).isValid() ||
                               cell.data(RecordTableModelBase::BarRole).isValid() ||
                               cell.data(RecordTableModelBase::TagRole).isValid() ||
                               cell.data(RecordTableModelBase::BadgeNoteRole).isValid();
            if (text.isEmpty() || text.contains(QLatin1Char('\n')) || other) continue;
            const QRect at = view->visualRect(cell);
            const DrawnPieces drawn(view->viewport(), at);
            QCOMPARE(drawn.leftToRight(at), seenFromTheLeft(DrawnPieces::visible(text)));
            ++checked;
        }
        QVERIFY2(checked >= 5, "too few text cells on the first row");

        // The date of the order, a plain text cell, stands at the side reading starts from.
        int dateColumn = -1;
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->index(0, column).data(Qt::DisplayRole).toString().contains(QString::number(seams::clock().now().date().year())))
                dateColumn = column;
        QVERIFY(dateColumn >= 0);
        const QRect at = view->visualRect(model->index(0, dateColumn));
        const QRectF ink = DrawnPieces(view->viewport(), at).inkOf(at);
        QVERIFY(!ink.isNull());
        const bool nearerRight = at.right() - ink.right() < ink.left() - at.left();
        QCOMPARE(nearerRight, rightToLeft(language));
    }

    // A signed power reads sign first in every language wherever it shows: in the lens form's
    // open power list and in its box once chosen, and in a stored lens's details.
    void signedPowersReadSignFirst_data() { languages_data(); }
    void signedPowersReadSignFirst() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const QString minus = QStringLiteral("-1.25");
        QVERIFY(openFromHub(*app, "lensesAddButton"));
        auto* page = pushed<AddLensPage>(*app);
        QVERIFY(page);
        QComboBox* box = page->form()->power(QStringLiteral("sph"))->combo();
        QVERIFY(AssembledApp::click(box));
        QAbstractItemView* list = box->view();
        QVERIFY(app->waitFor([list] { return list->isVisible(); }));
        const QModelIndex item = box->model()->index(box->findText(minus), 0);
        QVERIFY(item.isValid());
        QRect row;
        QVERIFY(app->waitFor([&] { return list->viewport()->rect().contains(row = list->visualRect(item)); }));
        app->screenshot(QStringLiteral("rtl_power_list_") + language);
        QCOMPARE(DrawnPieces(list->viewport(), row).leftToRight(row), minus);
        QVERIFY(uiinput::click(list->viewport(), row.center()));
        QVERIFY(app->waitFor([list] { return !list->isVisible(); }));
        QCOMPARE(box->currentText(), minus);
        QCOMPARE(DrawnPieces(box, box->rect()).leftToRight(box->rect()), minus);
        // As the window shows it: the minus stands at the left of the figures (a painter lays the
        // box's text out in the window's direction, whatever the box's own).
        app->screenshot(QStringLiteral("rtl_power_box_") + language);
        QCOMPARE(look::drawnSignPlace(box, app->picture(), [this](QWidget* w, const QRect& r) { return app->rectInWindow(w, r); }),
                 look::SignPlace::First);
        QVERIFY(AssembledApp::click(visibleChild<QAbstractButton>(page, QStringLiteral("backButton"))));
        QVERIFY(app->waitFor([this] { return app->navigator()->depth() == 1; }));

        app->post(QStringLiteral("/api/inventory/lens?user_id=") + app->shopId(),
                  Json{{"user_id", app->shopId().toStdString()}, {"sph", minus.toStdString()}, {"cyl", "-0.50"},
                       {"type", "Single Vision"}, {"quantity", 2}, {"sold", 0}, {"brand", "Hoya"}});
        // Back on the stock hub, which the form was opened from.
        QPushButton* view = nullptr;
        QVERIFY(app->waitFor([&] { return (view = visibleChild<QPushButton>(app->entryScreen(), QStringLiteral("lensesViewButton"))); }));
        QVERIFY(AssembledApp::click(view));
        auto* lenses = pushed<LensListScreen>(*app);
        QVERIFY(lenses);
        QVERIFY(app->waitFor([lenses] { return !lenses->isLoading() && lenses->table()->view()->model()->rowCount() == 1; }));
        clickAction(lenses->table()->view(), 0, QStringLiteral("view"));
        if (QTest::currentTestFailed()) return;
        QList<details::ValueLabel*> powers;
        QVERIFY(app->waitFor([&] {
            powers.clear();
            for (auto* value : app->shown<details::ValueLabel>())
                if (value->fullText() == minus || value->fullText() == QLatin1String("-0.50")) powers << value;
            return powers.size() == 2;
        }));
        app->screenshot(QStringLiteral("rtl_lens_details_") + language);
        for (details::ValueLabel* value : powers) {
            QCOMPARE(DrawnPieces(value, value->rect()).leftToRight(value->rect()), value->fullText());
            QCOMPARE(farSide(value, language), QString());
        }
        // The Latin title stands beside its badge, where reading starts.
        QLabel* title = nullptr;
        for (QLabel* l : app->shown<QLabel>())
            if (DrawnPieces::visible(l->text()).startsWith(QStringLiteral("Hoya \u2022"))) title = l;
        QCOMPARE(farSide(title, language), QString());
    }

    // Latin names and figures stand where reading starts, beside the texts and marks that go
    // with them: the shop's name and address in the dashboard's header, each value of the stock
    // hub's cards under its caption.
    void latinTextsStandWhereReadingStarts_data() { languages_data(); }
    void latinTextsStandWhereReadingStarts() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const auto startsSide = [&](QLabel* label) { return farSide(label, language); };
        QWidget* dashboard = app->entryScreen();
        QLabel* shop = nullptr;
        QVERIFY(app->waitFor([&] { return (shop = visibleChild<QLabel>(dashboard, QStringLiteral("shopName"))) != nullptr; }));
        app->screenshot(QStringLiteral("rtl_dashboard_header_") + language);
        QCOMPARE(startsSide(shop), QString());
        QCOMPARE(startsSide(visibleChild<QLabel>(dashboard, QStringLiteral("shopAddress"))), QString());

        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        QList<QLabel*> values;
        QVERIFY(app->waitFor([&] {
            values.clear();
            for (QLabel* l : hub->findChildren<QLabel*>(QStringLiteral("value")))
                if (l->isVisible()) values << l;
            return values.size() >= 7;
        }));
        app->screenshot(QStringLiteral("rtl_stock_hub_") + language);
        for (QLabel* value : values) QCOMPARE(startsSide(value), QString());
    }

    // The shop profile's values stand beside their labels and icons, where reading starts, also
    // the Latin ones (the e-mail, the number, the address), while the profile is shown and while
    // it is edited.
    void shopProfileValuesStandBesideTheirLabels_data() { languages_data(); }
    void shopProfileValuesStandBesideTheirLabels() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        auto* profile = qobject_cast<MyShopScreen*>(app->openMenuEntry(6));
        QVERIFY(profile);
        QVERIFY(app->waitFor([profile] { return !profile->isLoading(); }));
        // "" when what `shows` draws stands nearer the side reading starts from, else what is wrong.
        const auto farSideOfField = [&](QWidget* shows, const QString& what) {
            const QRectF ink = DrawnPieces(shows, shows->rect()).inkOf(shows->rect());
            if (ink.isNull()) return what + QStringLiteral(": nothing drawn");
            const bool nearerRight = shows->width() - ink.right() < ink.left();
            return nearerRight == rightToLeft(language) ? QString() : what + QStringLiteral(" stands at the far side of its field");
        };
        for (bool editing : {false, true}) {
            if (editing) {
                QVERIFY(AssembledApp::click(visibleChild<QPushButton>(profile, QStringLiteral("editProfileButton"))));
                QVERIFY(app->waitFor([profile] { return profile->isEditing(); }));
            }
            app->screenshot(QStringLiteral("rtl_shop_profile_%1_%2").arg(editing ? "editing" : "shown", language));
            for (MyShopScreen::Field f : {MyShopScreen::ShopName, MyShopScreen::ContactNumber, MyShopScreen::Email}) {
                auto* edit = qobject_cast<QLineEdit*>(profile->field(f)->input());
                QVERIFY(edit && !edit->text().isEmpty());
                QCOMPARE(farSideOfField(edit, edit->text()), QString());
            }
            auto* address = qobject_cast<QPlainTextEdit*>(profile->field(MyShopScreen::Address)->input());
            QVERIFY(address && !address->toPlainText().isEmpty());
            QCOMPARE(farSideOfField(address->viewport(), address->toPlainText()), QString());
        }
    }

    // A sale's receipt: the voucher's serial and date stand where reading ends, across the card
    // from the customer, and each amount at the end of its line, away from what it is for.
    void receiptValuesStandWhereReadingEnds_data() { languages_data(); }
    void receiptValuesStandWhereReadingEnds() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        app->post(QStringLiteral("/api/sales"),
                  Json{{"user_id", app->shopId().toStdString()}, {"name", "Sana"}, {"serial", "S-7"}, {"amount", 1200},
                       {"products_json", "[{\"product\":\"Case\",\"amount\":1200,\"quantity\":1}]"}});
        auto* sales = qobject_cast<SalesScreen*>(app->openMenuEntry(4));
        QVERIFY(sales);
        QVERIFY(app->waitFor([sales] { return !sales->isLoading() && sales->table()->view()->model()->rowCount() > 0; }));
        clickAction(sales->table()->view(), 0, QStringLiteral("view"));
        // Looked at once the card has grown to its content's height.
        ReceiptCard* card = nullptr;
        QVERIFY(app->waitFor([&] {
            return (card = app->find<ReceiptCard>()) != nullptr && card->findChildren<QPropertyAnimation*>().isEmpty() &&
                   app->find<QLabel>(QStringLiteral("itemAmount")) && app->find<QLabel>(QStringLiteral("paidAmount"));
        }));
        QLabel* serial = app->find<QLabel>(QStringLiteral("serialLabel"));
        app->screenshot(QStringLiteral("rtl_sale_receipt_") + language);
        // "" when what `label` draws stands toward the side reading ends at, in the label and in
        // the widget around it.
        const auto atReadingEnd = [&](QLabel* label) {
            if (!label) return QStringLiteral("no label");
            const QRectF ink = DrawnPieces(label, label->rect()).inkOf(label->rect());
            if (ink.isNull()) return QStringLiteral("nothing drawn");
            const bool fromRight = rightToLeft(language);
            const qreal inLabelToEnd = fromRight ? ink.left() : label->width() - ink.right();
            const qreal inLabelToStart = fromRight ? label->width() - ink.right() : ink.left();
            const QRectF around = ink.translated(label->pos());
            const int width = label->parentWidget()->width();
            const qreal toEnd = fromRight ? around.left() : width - around.right();
            const qreal toStart = fromRight ? width - around.right() : around.left();
            if (inLabelToEnd > inLabelToStart + 2 || toEnd > toStart)
                return DrawnPieces::visible(label->text()) + QStringLiteral(" stands toward where reading starts");
            return QString();
        };
        QCOMPARE(atReadingEnd(serial), QString());
        QCOMPARE(atReadingEnd(app->find<QLabel>(QStringLiteral("dateLabel"))), QString());
        QCOMPARE(atReadingEnd(app->find<QLabel>(QStringLiteral("itemAmount"))), QString());
        QCOMPARE(atReadingEnd(app->find<QLabel>(QStringLiteral("paidAmount"))), QString());
    }

    // The red count on the bell sits at the bell's upper corner on the side reading goes to.
    void dueTodayCountSitsOnTheBellsFarCorner_data() { languages_data(); }
    void dueTodayCountSitsOnTheBellsFarCorner() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const QString today = seams::clock().now().date().toString(QStringLiteral("yyyy-MM-dd"));
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", app->shopId().toStdString()}, {"name", "Ali"}, {"serial", "9"},
                       {"total_amount", 1000}, {"status", "pending"}, {"due_date", today.toStdString()}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        auto* badge = visibleChild<QLabel>(list, QStringLiteral("dueTodayBadge"));
        QVERIFY(app->waitFor([&] { return (badge = visibleChild<QLabel>(list, QStringLiteral("dueTodayBadge"))) != nullptr; }));
        QCOMPARE(badge->text(), QStringLiteral("1"));
        app->screenshot(QStringLiteral("rtl_due_bell_") + language);
        const QRect bell = app->rectInWindow(visibleChild(list, QStringLiteral("dueTodayBell")));
        const QRect count = app->rectInWindow(badge);
        QVERIFY(bell.contains(count));
        QCOMPARE(count.top(), bell.top());
        QCOMPARE(count.center().x() < bell.center().x(), rightToLeft(language));
    }

    // The due-today list reads in the language, its title and its subtitle at the side reading
    // starts from, one above the other.
    void dueTodayDialogReadsInTheLanguage_data() { languages_data(); }
    void dueTodayDialogReadsInTheLanguage() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const QString today = seams::clock().now().date().toString(QStringLiteral("yyyy-MM-dd"));
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", app->shopId().toStdString()}, {"name", "Ali"}, {"serial", "9"},
                       {"total_amount", 1000}, {"balance", 400}, {"status", "pending"}, {"due_date", today.toStdString()}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([&] { return visibleChild<QLabel>(list, QStringLiteral("dueTodayBadge")) != nullptr; }));
        QVERIFY(AssembledApp::click(visibleChild(list, QStringLiteral("dueTodayBell"))));
        QWidget* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<QWidget>(QStringLiteral("dueTodayDialog"))) != nullptr; }));
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("dueTitle"));
        auto* subtitle = dialog->findChild<QLabel*>(QStringLiteral("dueSubtitle"));
        QVERIFY(title && subtitle);
        app->screenshot(QStringLiteral("rtl_due_today_") + language);
        QCOMPARE(DrawnPieces::visible(title->text()), trKey("due_today_title"));
        QCOMPARE(farSide(title, language), QString());
        QCOMPARE(farSide(subtitle, language), QString());
        // Both begin at the same edge.
        const QRect t = app->rectInWindow(title), st = app->rectInWindow(subtitle);
        const QRectF tInk = DrawnPieces(title, title->rect()).inkOf(title->rect());
        const QRectF sInk = DrawnPieces(subtitle, subtitle->rect()).inkOf(subtitle->rect());
        const int titleStart = rightToLeft(language) ? t.left() + int(tInk.right()) : t.left() + int(tInk.left());
        const int subtitleStart = rightToLeft(language) ? st.left() + int(sInk.right()) : st.left() + int(sInk.left());
        QVERIFY2(qAbs(titleStart - subtitleStart) <= 4, qPrintable(QStringLiteral("%1 against %2").arg(titleStart).arg(subtitleStart)));
        // The row's serial and name stand under their headings, at the side reading starts from.
        int cells = 0;
        for (QLabel* cell : dialog->findChild<QWidget*>(QStringLiteral("dueRow_0"))->findChildren<QLabel*>()) {
            const QString text = DrawnPieces::visible(cell->text());
            if (text != QLatin1String("#9") && text != QLatin1String("Ali")) continue;
            QCOMPARE(farSide(cell, language), QString());
            ++cells;
        }
        QCOMPARE(cells, 2);
    }

    // The chosen date range of the sales screen reads from its start to its end in the
    // language's direction, the arrow pointing from the one to the other.
    void dateRangeReadsFromStartToEnd_data() { languages_data(); }
    void dateRangeReadsFromStartToEnd() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        auto* sales = qobject_cast<SalesScreen*>(app->openMenuEntry(4));
        QVERIFY(sales);
        auto* fromBox = visibleChild<QPushButton>(sales, QStringLiteral("fromDateBox"));
        QVERIFY(fromBox);
        QVERIFY(pickDay(*app, fromBox, -3));
        QPushButton* toBox = nullptr;
        QVERIFY(app->waitFor([&] { return (toBox = visibleChild<QPushButton>(sales, QStringLiteral("toDateBox"))) != nullptr; }));
        QVERIFY(pickDay(*app, toBox, 3));
        QLabel* range = nullptr;
        QVERIFY(app->waitFor([&] {
            range = visibleChild<QLabel>(sales, QStringLiteral("rangeText"));
            return range && toBox->text() != fromBox->text() && range->text().contains(toBox->text());
        }));
        app->screenshot(QStringLiteral("rtl_sales_range_") + language);
        const QString from = DrawnPieces::visible(fromBox->text()), to = DrawnPieces::visible(toBox->text());
        // Each box reads as its date does.
        for (QPushButton* box : {fromBox, toBox})
            QCOMPARE(DrawnPieces(box, box->rect()).leftToRight(box->rect()), seenFromTheLeft(DrawnPieces::visible(box->text())));
        // The range reads from its first end to its last, the arrow pointing the way reading goes.
        const QString arrow = rightToLeft(language) ? QStringLiteral("  ←  ") : QStringLiteral("  →  ");
        QCOMPARE(DrawnPieces::visible(range->text()), from + arrow + to);
        // Seen on one line, the first end stands where reading starts. (Longer month names may
        // wrap it in the narrow filter panel; the order of its lines then reads the same way.)
        if (range->fontMetrics().horizontalAdvance(range->text()) <= range->contentsRect().width()) {
            const QString seen = DrawnPieces(range, range->rect()).leftToRight(range->rect());
            QCOMPARE(seen, rightToLeft(language) ? seenFromTheLeft(to) + arrow + seenFromTheLeft(from) : from + arrow + to);
        }
    }

    // The order detail view at the window's first size: no text of its cards is cut; the page
    // scrolls instead.
    void orderDetailCardsShowTheirTextsWhole_data() { languages_data(); }
    void orderDetailCardsShowTheirTextsWhole() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        CustomerDetailScreen* detail = orderDetailAt1280();
        QVERIFY(detail);
        app->screenshot(QStringLiteral("rtl_order_detail_") + language);

        const auto cards = detail->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^(previewCard|eyeCard)$")));
        QVERIFY(cards.size() >= 4);
        int labels = 0;
        for (QWidget* card : cards)
            for (QLabel* label : card->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty()) continue;
                ++labels;
                const QSize needs = label->sizeHint();
                const int tall = label->wordWrap() ? label->heightForWidth(label->width()) : needs.height();
                QVERIFY2(label->height() >= tall, qPrintable(QStringLiteral("\"%1\" is cut at the foot").arg(label->text())));
                if (!label->wordWrap())
                    QVERIFY2(label->width() >= needs.width(), qPrintable(QStringLiteral("\"%1\" is cut at the side").arg(label->text())));
            }
        QVERIFY(labels > 20);
    }

    // The receipt view's eye table reads as the order form's eye cards do and as every other
    // table: each row's eye where reading starts, then SPH, CYL, axis and VA in reading order,
    // each column title over its values; each power still reads sign first.
    void eyeTableReadsFromWhereReadingStarts_data() { languages_data(); }
    void eyeTableReadsFromWhereReadingStarts() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        CustomerDetailScreen* detail = orderDetailAt1280();
        QVERIFY(detail);
        auto* table = visibleChild<QWidget>(detail, QStringLiteral("eyeTable"));
        QVERIFY(table);
        AssembledApp::bringIntoView(table);
        app->screenshot(QStringLiteral("rtl_eye_table_") + language);
        const bool fromRight = rightToLeft(language);
        // Whether `a` stands before `b` as the row is read.
        const auto before = [fromRight](const QRect& a, const QRect& b) { return fromRight ? a.left() > b.right() : a.right() < b.left(); };
        const QStringList columns{QStringLiteral("SPH"), QStringLiteral("CYL"), QStringLiteral("AXIS"), QStringLiteral("VA")};
        const QStringList titles{QStringLiteral("SPH"), QStringLiteral("CYL"), QStringLiteral("AXS"), QStringLiteral("VA")};
        QList<QLabel*> eyes;
        for (QLabel* l : table->findChildren<QLabel*>(QStringLiteral("eyeRowLabel")))
            if (l->isVisible()) eyes << l;
        QCOMPARE(eyes.size(), 4);
        const QImage picture = app->picture();
        const auto inPicture = [this](QWidget* w, const QRect& r) { return app->rectInWindow(w, r); };
        for (const QString& prefix : {QStringLiteral("RIGHT EYE"), QStringLiteral("LEFT EYE"), QStringLiteral("ADD"), QStringLiteral("IPD")}) {
            QList<QRect> cells;
            for (const QString& column : columns) {
                auto* value = visibleChild<QLabel>(table, QStringLiteral("eye_") + prefix + QLatin1Char(' ') + column);
                QVERIFY2(value, qPrintable(prefix + QLatin1Char(' ') + column));
                cells << app->rectInWindow(value);
            }
            // The row's eye: the label level with its values.
            QLabel* eye = nullptr;
            for (QLabel* l : eyes)
                if (qAbs(app->rectInWindow(l).center().y() - cells.first().center().y()) < 4) eye = l;
            QVERIFY2(eye, qPrintable(prefix + QStringLiteral(" has no eye beside its values")));
            QVERIFY2(before(app->rectInWindow(eye), cells.first()), qPrintable(eye->text() + QStringLiteral(" does not open its row")));
            QCOMPARE(farSide(eye, language), QString());
            for (int c = 1; c < cells.size(); ++c)
                QVERIFY2(before(cells[c - 1], cells[c]), qPrintable(prefix + QLatin1Char(' ') + columns[c] + QStringLiteral(" is out of reading order")));
            // Each column's title stands over its values.
            for (int c = 0; c < titles.size(); ++c) {
                QLabel* title = nullptr;
                for (QLabel* l : table->findChildren<QLabel*>())
                    if (l->isVisible() && l->text() == titles[c]) title = l;
                QVERIFY(title);
                const QRect at = app->rectInWindow(title);
                QVERIFY2(at.center().x() > cells[c].left() && at.center().x() < cells[c].right(),
                         qPrintable(titles[c] + QStringLiteral(" is not over its column")));
            }
        }
        // What a person reads in the power cells: sign first, as glyphs laid out and as drawn.
        for (const QString& name : {QStringLiteral("eye_RIGHT EYE SPH"), QStringLiteral("eye_LEFT EYE CYL"), QStringLiteral("eye_ADD SPH")}) {
            auto* value = visibleChild<QLabel>(table, name);
            QVERIFY2(value, qPrintable(name));
            const QString shown = DrawnPieces::visible(value->text());
            QVERIFY2(look::isSignedNumber(shown), qPrintable(name + QStringLiteral(": ") + shown));
            QCOMPARE(DrawnPieces(value, value->rect()).leftToRight(value->rect()), shown);
            QCOMPARE(look::drawnSignPlace(value, picture, inPicture), look::SignPlace::First);
        }
    }

    // The counter a staff member allowed to sell gets, signed in in `language`; null when the
    // application did not start.
    QWidget* openStaffCounter(const QString& language) {
        AssembledApp::Options options;
        options.role = AssembledApp::Role::Staff;
        options.language = language;
        options.staffPermissions = Json{{"POS", true}};
        app = std::make_unique<AssembledApp>(options);
        if (!app->ready()) {
            qWarning() << app->error();
            return nullptr;
        }
        return app->openMenuEntry(4);
    }
    // No Latin letter and some of the Arabic script: what Arabic and Urdu texts read as.
    static bool readsInArabicScript(const QString& text) {
        return !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))) &&
               text.contains(QRegularExpression(QStringLiteral("\\p{Arabic}")));
    }

    // The counter that greets a staff member reads in the language: its header's title and its
    // expense button hold no English word in Arabic and Urdu, and the title stands where reading
    // starts, the button where it ends.
    void staffCounterHeaderReadsInTheLanguage_data() { languages_data(); }
    void staffCounterHeaderReadsInTheLanguage() {
        QFETCH(QString, language);
        QWidget* counter = openStaffCounter(language);
        QVERIFY(counter);
        QWidget* header = nullptr;
        QVERIFY(app->waitFor([&] { return (header = visibleChild(counter, QStringLiteral("staffHeader"))) != nullptr; }));
        app->screenshot(QStringLiteral("rtl_staff_counter_") + language);
        QList<QLabel*> titles;
        for (QLabel* l : header->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) titles << l;
        QCOMPARE(titles.size(), 1);
        QLabel* title = titles.constFirst();
        auto* expense = visibleChild<QPushButton>(header, QStringLiteral("staffAddExpense"));
        QVERIFY(expense);
        const QString titleText = DrawnPieces::visible(title->text());
        const QString expenseText = DrawnPieces::visible(expense->text());
        if (rightToLeft(language)) {
            for (const QString& text : {titleText, expenseText})
                QVERIFY2(readsInArabicScript(text), qPrintable(text + QStringLiteral(" reads in English")));
        } else {
            QCOMPARE(titleText, QStringLiteral("Point of Sale (POS)"));
            QCOMPARE(expenseText, QStringLiteral("Add Expense"));
        }
        QCOMPARE(farSide(title, language), QString());
        // The title's letters stand on the header's reading-start side of the button.
        const QRectF ink = DrawnPieces(title, title->rect()).inkOf(title->rect());
        const int titleMiddle = app->rectInWindow(title).left() + int(ink.center().x());
        const int button = app->rectInWindow(expense).center().x();
        QCOMPARE(titleMiddle > button, rightToLeft(language));
        QCOMPARE(onRightHalf(expense), !rightToLeft(language));
    }

    // The staff counter's expense dialog reads in the language, and so does the message that the
    // expense was logged: in Arabic and Urdu neither holds an English word (the amount typed and
    // the dialog's figures aside). What was typed reaches the backend as an expense.
    void staffCounterExpenseReadsInTheLanguage_data() { languages_data(); }
    void staffCounterExpenseReadsInTheLanguage() {
        QFETCH(QString, language);
        QWidget* counter = openStaffCounter(language);
        QVERIFY(counter);
        QWidget* add = nullptr;
        QVERIFY(app->waitFor([&] { return (add = visibleChild(counter, QStringLiteral("staffAddExpense"))) != nullptr; }));
        // The sign-in's greeting gone first: the message looked at below is the expense's own.
        QVERIFY(app->waitFor([this] { return app->shown<QLabel>(QStringLiteral("snackBar")).isEmpty(); }, 60000));
        QVERIFY(AssembledApp::click(add));
        QWidget* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<QWidget>(QStringLiteral("expenseDialog"))) != nullptr; }));
        app->screenshot(QStringLiteral("rtl_staff_expense_") + language);
        const auto readsInTheLanguage = [&](const QString& text) { return !rightToLeft(language) || readsInArabicScript(text); };
        int texts = 0;
        for (QLabel* l : dialog->findChildren<QLabel*>()) {
            const QString text = DrawnPieces::visible(l->text());
            if (!l->isVisible() || text.trimmed().isEmpty()) continue;
            QVERIFY2(readsInTheLanguage(text), qPrintable(text + QStringLiteral(" reads in English")));
            ++texts;
        }
        QVERIFY(texts >= 4);
        QVERIFY(AssembledApp::typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("expenseDescription")), QStringLiteral("Tea")));
        QVERIFY(AssembledApp::typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("expenseAmount")), QStringLiteral("350")));
        QVERIFY(AssembledApp::click(dialog->findChild<QPushButton*>(QStringLiteral("expenseSave"))));
        QLabel* snack = nullptr;
        QVERIFY(app->waitFor([&] { return (snack = app->find<QLabel>(QStringLiteral("snackBar"))) != nullptr; }));
        const QString message = DrawnPieces::visible(snack->text());
        if (rightToLeft(language)) QVERIFY2(readsInTheLanguage(message), qPrintable(message + QStringLiteral(" reads in English")));
        else QCOMPARE(message, QStringLiteral("✅ Expense logged successfully!"));
        const QList<Json> posted = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(json::text(bodyOf(posted[0]), "type"), QStringLiteral("expense"));
        QCOMPARE(json::text(bodyOf(posted[0]), "remarks"), QStringLiteral("Tea"));
    }

    // The back arrows of the screens opened from the customer list point the way back and stand
    // where reading starts; each takes the person back to the list.
    void backArrowsAgreeAcrossScreens_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("ur")}) {
            QTest::addRow("%s, order detail view", qPrintable(language)) << language << QStringLiteral("prescriptions");
            QTest::addRow("%s, repair receipt", qPrintable(language)) << language << QStringLiteral("repairing");
        }
    }
    void backArrowsAgreeAcrossScreens() {
        QFETCH(QString, language);
        QFETCH(QString, kind);
        QVERIFY(start(language));
        SearchCustomerScreen* list = listWithTwoRecords();
        QVERIFY(list);
        const int row = rowOf(list, kind);
        QVERIFY(row >= 0);
        PagedTableView* view = list->table()->view();
        AssembledApp::bringIntoView(view);
        clickAction(view, row, QStringLiteral("view"));
        if (QTest::currentTestFailed()) return;

        QWidget* screen = nullptr;
        QAbstractButton* back = nullptr;
        if (kind == QLatin1String("prescriptions")) {
            auto* detail = pushed<CustomerDetailScreen>(*app);
            QVERIFY(detail);
            QVERIFY(app->waitFor([detail] { return detail->isLoaded(); }));
            QVERIFY(app->waitFor([detail] { return visibleChild(detail, QStringLiteral("saveButton")) != nullptr; }));
            screen = detail;
            back = visibleChild<QAbstractButton>(detail, QStringLiteral("backButton"));
        } else {
            auto* receipt = pushed<RepairingCustomerReceiptScreen>(*app);
            QVERIFY(receipt);
            QVERIFY(app->waitFor([receipt] { return !receipt->isLoading(); }));
            screen = receipt;
            back = qobject_cast<QAbstractButton*>(receipt->backControl());
        }
        QVERIFY(back);
        app->screenshot(QStringLiteral("rtl_%1_%2").arg(kind, language));
        QCOMPARE(screen->layoutDirection(), rightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight);
        QCOMPARE(name(pointing(back)), name(backward(language)));
        QCOMPARE(onRightHalf(back), rightToLeft(language));

        QVERIFY(AssembledApp::click(back));
        QVERIFY(app->waitFor([this] { return app->navigator()->depth() == 1; }));
        QCOMPARE(app->home()->shownNumber(), 2);
    }
};

QRD_TEST_MAIN(TestCounterRtl)
#include "test_counter_rtl.moc"
