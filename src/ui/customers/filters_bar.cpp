/*
 * Draws the filter strip of the customer list and turns each choice of the user into a signal.
 * State comes down through setState, which keeps a copy and has retranslate() redraw every control
 * from it; choices go up as signals, and the strip shows a new filter value only once setState
 * brings it back. A change of language runs the same redraw on the copy held. Dropdowns show
 * translated texts but carry the untranslated values as item data, and those are what the signals
 * send. The date pickers are coroutines that test whether the strip still exists before they
 * report.
 */
#include "ui/customers/filters_bar.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/seams.h"
#include "ui/customers/customer_icons.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/mnemonic_text.h"

#include <QComboBox>
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/reading_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kFiltersInk(0x37, 0x47, 0x4f);

// Returns a label without text. retranslate() fills in those listed in m_captions, so a caption
// that is not added to that list stays blank, as the search field's does.
QLabel* caption(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setStyleSheet(QStringLiteral("color: #78909c; font-size: 10px; font-weight: bold;"));
    return l;
}

// A caption over a control, as one column.
QWidget* captioned(QLabel* label, QWidget* control, QWidget* trailing = nullptr) {
    // The box has no parent yet; it gets one through the layout it is put into. The label and the
    // control, created as children of the strip, move into the box in the same way.
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(label);
    if (trailing) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        // The control takes the spare width and the small button beside it keeps its own size.
        row->addWidget(control, 1);
        row->addWidget(trailing);
        col->addLayout(row);
    } else {
        col->addWidget(control);
    }
    return box;
}

// style is pasted into the button's style rule as it stands, so it must be complete declarations
// ending in a semicolon, such as "background: #546e7a;".
QPushButton* commandButton(const char* name, const FaIconData& icon, const QString& style, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setIcon(FaIcon::toIcon(icon, 14, Qt::white));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(34);
    b->setStyleSheet(QStringLiteral("QPushButton { %1 color: white; border-radius: 6px; padding: 6px 12px;"
                                    " font-weight: bold; }")
                         .arg(style));
    return b;
}

QToolButton* filtersSmallButton(const char* name, const FaIconData& icon, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setIcon(FaIcon::toIcon(icon, 13, kFiltersInk));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

QString FiltersBar::formatDate(const QDate& date) { return formatShortDate(date); }

// Creates and connects the controls but leaves nearly all their texts and the dropdown items to
// retranslate(), so there is one place that writes them.
FiltersBar::FiltersBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filtersBar"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The background is tied to the strip's object name, so the child widgets do not take it over,
    // while the minimum height is meant for the fields and dropdowns inside.
    setStyleSheet(QStringLiteral("#filtersBar { background: white; border-bottom: 1px solid #e0e0e0; }"
                                 "QComboBox, QPushButton#fromDateField, QPushButton#toDateField, QLineEdit {"
                                 " min-height: 30px; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 10, 16, 10);
    col->setSpacing(10);

    // Main line.
    auto* main = new QHBoxLayout;
    main->setSpacing(10);
    m_kind = new DropDown(this);
    m_kind->setObjectName(QStringLiteral("kindBox"));
    // activated comes only from a choice by the user, not from setCurrentIndex, so refilling the
    // box cannot report a filter. The item data is sent because the visible text changes with the
    // language.
    connect(m_kind, &QComboBox::activated, this, [this](int i) {
        emit filterPicked(QStringLiteral("kind"), m_kind->itemData(i).toString());
    });
    auto* kindCaption = caption(this);
    // Pairs the label with its translation key, so that the caption can be written again whenever
    // the language changes.
    m_captions.append({kindCaption, QStringLiteral("customer_type")});
    main->addWidget(captioned(kindCaption, m_kind));

    m_from = new QPushButton(this);
    m_from->setObjectName(QStringLiteral("fromDateField"));
    m_fromClear = filtersSmallButton("fromDateClear", custicons::clear, this);
    auto* fromCaption = caption(this);
    m_captions.append({fromCaption, QStringLiteral("from_date")});
    main->addWidget(captioned(fromCaption, m_from, m_fromClear));
    m_to = new QPushButton(this);
    m_to->setObjectName(QStringLiteral("toDateField"));
    m_toClear = filtersSmallButton("toDateClear", custicons::clear, this);
    auto* toCaption = caption(this);
    m_captions.append({toCaption, QStringLiteral("to_date")});
    main->addWidget(captioned(toCaption, m_to, m_toClear));
    for (QPushButton* field : {m_from, m_to}) {
        field->setIcon(FaIcon::toIcon(custicons::calendar, 13, kFiltersInk));
        field->setMinimumWidth(130);
        field->setCursor(Qt::PointingHandCursor);
        field->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px; border: 1px solid #cfd8dc;"
                                            " border-radius: 5px; background: #fafafa;"));
    }
    connect(m_from, &QPushButton::clicked, this, [this] { pickFrom(); });
    connect(m_to, &QPushButton::clicked, this, [this] { pickTo(); });
    // An invalid date is the signal's way of saying "no date". The field itself changes when the
    // owner answers with setState.
    connect(m_fromClear, &QToolButton::clicked, this, [this] { emit fromDatePicked(QDate()); });
    connect(m_toClear, &QToolButton::clicked, this, [this] { emit toDatePicked(QDate()); });

    m_search = new DebouncedSearchField(QStringLiteral("customer_search_tag"), std::chrono::milliseconds(600), 3, this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->addAction(FaIcon::toIcon(fa::search, 13, kFiltersInk), QLineEdit::LeadingPosition);
    m_search->setMinimumWidth(160);
    connect(m_search, &DebouncedSearchField::searchRequested, this, &FiltersBar::searchRequested);
    auto* searchCaption = caption(this);
    // The stretch gives the search field whatever width the other controls leave over.
    main->addWidget(captioned(searchCaption, m_search), 1);

    m_refresh = commandButton("refreshButton", fa::refresh, QStringLiteral("background: #546e7a;"), this);
    m_export = commandButton("exportButton", custicons::fileExcel, QStringLiteral("background: #2e7d32;"), this);
    m_deleteSelected = commandButton("deleteSelectedButton", custicons::trash, QStringLiteral("background: #8e0000;"), this);
    connect(m_refresh, &QPushButton::clicked, this, &FiltersBar::refreshRequested);
    connect(m_export, &QPushButton::clicked, this, &FiltersBar::exportRequested);
    connect(m_deleteSelected, &QPushButton::clicked, this, &FiltersBar::deleteSelectedRequested);
    // These buttons have no caption above them; aligning them to the bottom puts them level with
    // the fields and not with the captions.
    for (QPushButton* b : {m_refresh, m_export, m_deleteSelected})
        main->addWidget(b, 0, Qt::AlignBottom);
    col->addLayout(main);

    // Advanced filters: a line that wraps where the window is too narrow for it (a longer
    // translation, the home frame's open menu).
    auto* advBox = new QWidget(this);
    auto* adv = new FlowLayout(advBox, 10, 8);
    adv->setContentsMargins(0, 0, 0, 0);
    // The chips and the reset button have no caption either, so each wrapped row is lined up along
    // its bottom edge.
    adv->setRowAlignment(Qt::AlignLeading | Qt::AlignBottom);
    m_advanced = new QLabel(this);
    m_advanced->setObjectName(QStringLiteral("advancedChip"));
    m_advanced->setStyleSheet(QStringLiteral("background: #e3f2fd; color: #1565c0; border-radius: 12px;"
                                             " padding: 5px 10px; font-weight: bold;"));
    adv->addWidget(m_advanced);
    // One row describes one dropdown. filter is the name sent with filterPicked and must match a
    // name the screen knows, or the choice is ignored there. box points to the member that
    // receives the new dropdown, which lets one loop fill five members.
    struct Def {
        const char* name;
        const char* captionKey;
        const QStringList* values;
        const char* filter;
        QComboBox** box;
    };
    // The order here is the order on the line. The caption keys are stored untranslated and looked
    // up at each redraw.
    const Def defs[] = {
        {"genderBox", trKeyNoop("Filter by Gender"), &CustomerListState::genderOptions(), "gender", &m_gender},
        {"fulfillmentBox", trKeyNoop("Order Fulfillment"), &CustomerListState::fulfillmentOptions(), "fulfillment",
         &m_fulfillment},
        {"birthdayBox", trKeyNoop("Birthday Filter"), &CustomerListState::birthdayOptions(), "birthday", &m_birthday},
        {"statusBox", trKeyNoop("Order Status"), &CustomerListState::statusFilterOptions(), "status", &m_status},
        {"balanceBox", trKeyNoop("Account Balance Status"), &CustomerListState::balanceOptions(), "balance", &m_balance},
    };
    for (const Def& d : defs) {
        *d.box = addDropdown(d.name, *d.values, QString::fromLatin1(d.filter));
        auto* label = caption(this);
        m_captions.append({label, QString::fromUtf8(d.captionKey)});
        QWidget* trailing = nullptr;
        // This works because the member was assigned at the top of this turn. In the turns before
        // it m_birthday is still null and cannot equal the new box, so only the birthday dropdown
        // gets the calendar button.
        if (*d.box == m_birthday) {
            m_birthdayPick = filtersSmallButton("birthdayPick", custicons::calendar, this);
            connect(m_birthdayPick, &QToolButton::clicked, this, [this] { pickBirthday(); });
            trailing = m_birthdayPick;
        }
        adv->addWidget(captioned(label, *d.box, trailing));
    }
    m_reset = new QPushButton(this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setIcon(FaIcon::toIcon(custicons::undo, 13, QColor(0xc6, 0x28, 0x28)));
    m_reset->setToolTip(QStringLiteral("Reset all current filter constraints to factory default state."));
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setMinimumHeight(32);
    connect(m_reset, &QPushButton::clicked, this, &FiltersBar::resetRequested);
    adv->addWidget(m_reset);
    m_found = new QLabel(this);
    m_found->setObjectName(QStringLiteral("foundChip"));
    m_found->setStyleSheet(QStringLiteral("background: #ede7f6; color: #4527a0; border-radius: 12px;"
                                          " padding: 5px 10px; font-weight: bold;"));
    adv->addWidget(m_found);
    col->addWidget(advBox);

    // Registered last, because retranslate() uses every control made above without testing for
    // null.
    onLanguageChanged(this, [this] { retranslate(); });
}

// Returns an empty dropdown; fillDropdown() adds the items at each redraw. The filter name is
// copied into the handler, since the argument is gone when the user makes a choice.
QComboBox* FiltersBar::addDropdown(const char* name, const QStringList& values, const QString& filter) {
    auto* box = new DropDown(this);
    box->setObjectName(QString::fromUtf8(name));
    box->setProperty("values", values);
    box->setMinimumWidth(120);
    connect(box, &QComboBox::activated, this, [this, box, filter](int i) {
        emit filterPicked(filter, box->itemData(i).toString());
    });
    return box;
}

// Rebuilds the whole list, since each text may be in a new language, and then selects current by
// its untranslated value.
void FiltersBar::fillDropdown(QComboBox* box, const QStringList& values, const QString& current) {
    // Clearing and refilling would send index changes that no user made, so the box stays silent
    // until the function ends.
    QSignalBlocker block(box);
    FaIconData mark = custicons::allItems;
    if (box == m_gender) mark = custicons::face;
    else if (box == m_fulfillment) mark = custicons::truck;
    else if (box == m_birthday) mark = custicons::cake;
    else if (box == m_status) mark = custicons::checkSquare;
    else if (box == m_balance) mark = custicons::money;
    box->clear();
    for (const QString& v : values) {
        // Covers values such as "All Accounts" as well as plain "All": the entry that filters
        // nothing gets the general icon, the others get the icon of their box.
        const bool all = v == QLatin1String("All") || v.contains(QLatin1String("All"));
        box->addItem(FaIcon::toIcon(all ? custicons::allItems : mark, 12, kFiltersInk), trKey(v), v);
    }
    // A value that is not offered shows as the first one.
    const int index = values.indexOf(current);
    // indexOf gives -1 for an unknown or empty value, and index 0 is used instead. The state
    // itself is not corrected by this.
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// Keeps copies of all three arguments, because a later change of language or an opened picker
// reads them without asking the screen.
void FiltersBar::setState(const CustomerListState& state, qint64 total, int selectedCount) {
    m_state = state;
    m_total = total;
    m_selected = selectedCount;
    retranslate();
}

// Redraws the strip from m_state, m_total and m_selected alone, so it gives the same result for
// new state and for a new language, and may run any number of times.
void FiltersBar::retranslate() {
    for (const auto& [label, key] : m_captions)
        label->setText(shownLocale().toUpper(trKey(key)));
    {
        // The same refill as in fillDropdown(), silent for the same reason; an unknown customer
        // type shows as the first entry.
        QSignalBlocker block(m_kind);
        m_kind->clear();
        for (const QString& k : CustomerListState::customerTypes())
            m_kind->addItem(trKey(k), k);
        const int i = CustomerListState::customerTypes().indexOf(m_state.customerType);
        m_kind->setCurrentIndex(i >= 0 ? i : 0);
    }
    // An ampersand in a button's text would be taken as a shortcut mark, so the texts go through
    // mnemonicSafe. An unset date reads as the word for "any".
    m_from->setText(mnemonicSafe(m_state.fromDate ? readingdir::ownDirection(formatDate(m_state.fromDate->date())) : trKey("any")));
    m_to->setText(mnemonicSafe(m_state.toDate ? readingdir::ownDirection(formatDate(m_state.toDate->date())) : trKey("any")));
    // The clear button is there only while there is a date to clear.
    m_fromClear->setVisible(m_state.fromDate.has_value());
    m_toClear->setVisible(m_state.toDate.has_value());
    m_search->setPlaceholderText(trKey("search_by_name_contact"));
    m_refresh->setText(mnemonicSafe(trKey("refresh")));
    m_export->setText(mnemonicSafe(trKey("excel_sheet")));
    m_deleteSelected->setText(QStringLiteral("Delete Selected (") + QString::number(m_selected) + QStringLiteral(")"));
    // With nothing selected the button is hidden, so the strip never offers to delete zero
    // customers.
    m_deleteSelected->setVisible(m_selected > 0);
    m_advanced->setText(trKey("advanced_filters"));
    fillDropdown(m_gender, CustomerListState::genderOptions(), m_state.genderFilter);
    fillDropdown(m_fulfillment, CustomerListState::fulfillmentOptions(), m_state.fulfillmentFilter);
    fillDropdown(m_birthday, CustomerListState::birthdayOptions(), m_state.birthdayFilter);
    fillDropdown(m_status, CustomerListState::statusFilterOptions(), m_state.statusFilter);
    fillDropdown(m_balance, CustomerListState::balanceOptions(), m_state.balanceFilter);
    // The calendar button belongs to one birthday choice only; with any other the day kept in the
    // state is out of reach here.
    m_birthdayPick->setVisible(m_state.birthdayFilter == QLatin1String("Custom Date"));
    m_birthdayPick->setToolTip(m_state.birthdayDate
                                   ? QStringLiteral("Selected Month/Day: %1/%2")
                                         .arg(m_state.birthdayDate->day())
                                         .arg(m_state.birthdayDate->month())
                                   : QStringLiteral("Pick Specific Day & Month"));
    m_reset->setText(mnemonicSafe(trKey("reset")));
    m_found->setText(trCount(m_total, "found_results_one", "found_results"));
}

void FiltersBar::showCount(bool known) { m_found->setVisible(known); }

// Opens on the day already filtered by, or on today when there is none, and reports through the
// signal without changing m_state.
QCoro::Task<> FiltersBar::pickFrom() {
    QPointer<FiltersBar> self(this);
    const QDate initial = m_state.fromDate ? m_state.fromDate->date() : seams::clock().now().date();
    auto task = DatePickerDialog::pick(this, {QDate(2000, 1, 1), QDate(2100, 1, 1), initial, {}});
    const std::optional<QDate> day = co_await std::move(task);
    // Only the strip's existence is tested here. A missing day is passed on, because value_or
    // turns it into the invalid date that clears the filter.
    if (!self) co_return;
    // A dismissed picker clears the date.
    emit self->fromDatePicked(day.value_or(QDate()));
}

// The counterpart for the end of the range, with the same rule: closing the calendar without a day
// clears the to date.
QCoro::Task<> FiltersBar::pickTo() {
    QPointer<FiltersBar> self(this);
    const QDate initial = m_state.toDate ? m_state.toDate->date() : seams::clock().now().date();
    auto task = DatePickerDialog::pick(this, {QDate(2000, 1, 1), QDate(2100, 1, 1), initial, {}});
    const std::optional<QDate> day = co_await std::move(task);
    if (!self) co_return;
    emit self->toDatePicked(day.value_or(QDate()));
}

// Unlike the two range pickers, closing this one without a day reports nothing and keeps the
// birthday chosen before. The calendar ends today, as nobody listed can be born later.
QCoro::Task<> FiltersBar::pickBirthday() {
    QPointer<FiltersBar> self(this);
    const QDate today = seams::clock().now().date();
    auto task = DatePickerDialog::pick(
        this, {QDate(1900, 1, 1), today, m_state.birthdayDate.value_or(today), QStringLiteral("SELECT BIRTHDAY MONTH & DAY")});
    const std::optional<QDate> day = co_await std::move(task);
    if (!self || !day) co_return;
    emit self->birthdayDatePicked(*day);
}
