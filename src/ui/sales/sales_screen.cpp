/*
 * Runs the sales page: a plain point of sale for staff, or a desk with filters, figures and a
 * paged table for other roles. Controls write their choice into m_state and call _fetchSales(),
 * which asks the backend and lets rebuild() copy the state back into the widgets. Each load takes
 * a ticket from m_loads, and an answer overtaken by a newer load is dropped. Deletes, exports and
 * date pickers are coroutines that check a QPointer to the screen after waiting, since it can be
 * closed meanwhile. Widgets of the desk do not exist on the staff face, so the shared methods test
 * them before use.
 */
#include "ui/sales/sales_screen.h"

#include "core/api_service.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "platform/excel_exporter.h"
#include "platform/pdf_theme.h"
#include "services/currency_provider.h"
#include "services/sales_statement_pdf.h"
#include "ui/customers/customer_icons.h"
#include "ui/sales/add_sale_form.h"
#include "ui/sales/expense_dialog.h"
#include "ui/sales/export_sales_dialog.h"
#include "ui/sales/sales_stats_cards.h"
#include "ui/sales/sales_table.h"
#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/file_handover.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/form_save.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"

#include <algorithm>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

// Below this width the desk is always stacked. Above it, placePanels() still stacks when the list
// needs more room than is left.
constexpr int kWideDesk = 800;
constexpr int kFiltersWidth = 280;
// Minimum height of the list when it stands under the filters; the desk then scrolls instead of
// squeezing the table.
constexpr int kStackedListHeight = 480;
// Compared with the width of the filters panel, not of the screen. Beside the list that panel is
// fixed at 280, so the sale form can open inline only while the panels are stacked.
constexpr int kInlineForm = 650;

// Bare declarations without a selector: each panel puts them inside its own "#name { }" rule, so
// its children do not inherit the background.
const char* const kPanelStyle = "background: rgba(255,255,255,0.96); border-radius: 14px;";

// Builds the buttons of both faces with one height and cursor. An ampersand in the text is kept
// from becoming a shortcut mark, and the object name makes the button findable.
QPushButton* panelButton(const QString& text, const QString& style, QWidget* parent, const char* name) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(38);
    b->setStyleSheet(style);
    return b;
}

QString headerButtonStyle(const char* colour) {
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 7px 14px;"
                          " font-weight: bold; }")
        .arg(QLatin1String(colour));
}

} // namespace

SalesScreen::SalesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("salesScreen"));
    m_background = QPixmap(PdfTheme::assetFile(QStringLiteral("assets/images/red-bg.jpg")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // The first load runs before the role is read, so it runs for every role.
    _fetchSales(true);
    // The load started just above has already run up to its request, before any face existed;
    // building the face afterwards lets its answer find the widgets.
    _loadRoleAndFetch();
}

// Makes every pending ticket out of date, so no answer that arrives later counts as current.
SalesScreen::~SalesScreen() { m_loads.invalidate(); }

void SalesScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isNull()) {
        // Without the picture the page is filled with a dark red and stays readable.
        p.fillRect(rect(), QColor(0x7f, 0x1d, 0x1d));
        return;
    }
    // Scaled to cover, cut evenly at the sides.
    const QPixmap scaled = m_background.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The scaled picture is at least as large as the widget, so the offsets are zero or negative.
    // A 1600 x 1000 picture on a 1000 x 500 page becomes 1000 x 625 and is drawn from y = -62,
    // losing about as much at the top as at the bottom.
    p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
}

void SalesScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Whether the panels fit side by side depends on the width, so the choice is made again on
    // each resize.
    placePanels();
}

// True for every role but staff. That is wider than the owner or admin test used for the second
// load and after an expense, so the two are not interchangeable.
bool SalesScreen::canManage() const { return m_role != QLatin1String("staff"); }

void SalesScreen::showSnack(const QString& text, ScreenContext::Tone tone, int ms) {
    WidgetScreenContext(this).showSnackBar(text, ms, tone);
}

void SalesScreen::_loadRoleAndFetch() {
    // A missing account type counts as staff, which gives the face with the fewest functions.
    m_role = Preferences::instance().getString(QLatin1String(prefkeys::accountType)).value_or(QStringLiteral("staff"));
    // deleteLater() removes the old face when control is back in the event loop. The pointers to
    // the face, its table and its figures are cleared at once, so nothing writes into a face that
    // is on its way out.
    if (m_face) m_face->deleteLater();
    m_face = nullptr;
    m_table = nullptr;
    m_figures = nullptr;
    if (m_role == QLatin1String("staff")) buildStaffFace();
    else buildDesk();
    // The new widgets start blank, while a load may already be running. This call gives them the
    // loading state, date texts and selection count.
    rebuild();
    // For these two roles a second load starts and takes a newer ticket, so the answer to the
    // constructor's load is ignored. Another role with a desk is served by that first load.
    if (m_role == QLatin1String("owner") || m_role == QLatin1String("admin")) _fetchSales(true);
}

// ---- faces -------------------------------------------------------------------------------------

void SalesScreen::buildStaffFace() {
    // Holds the expense button and the sale form, with no table or figures. Both pointers stay
    // null on this face, which is why rebuild() tests for the table.
    m_face = new QWidget(this);
    m_face->setObjectName(QStringLiteral("staffFace"));
    auto* col = new QVBoxLayout(m_face);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QWidget(m_face);
    header->setObjectName(QStringLiteral("staffHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#staffHeader { background: #1e293b; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 10, 16, 10);
    auto* title = styledLabel(trKey("staff_pos_title"), 18, true, Qt::white, header);
    title->setObjectName(QStringLiteral("staffTitle"));
    // Where reading starts, whatever script the language's title begins with.
    readingdir::keepAtReadingStart(title);
    row->addWidget(title, 1);
    auto* expense = panelButton(trKey("add_expense"), headerButtonStyle("#2E7D32"), header, "staffAddExpense");
    row->addWidget(expense);
    connect(expense, &QPushButton::clicked, this, [this] { _showAddExpenseDialog(); });
    col->addWidget(header);

    auto* scroll = new QScrollArea(m_face);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* holder = new QWidget(scroll);
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 16, 16, 16);
    // The callback is empty because this face has no list to load again after a save.
    auto* form = new AddSaleForm([] {}, true, holder);
    form->setMaximumWidth(1050);
    // As wide as the screen allows up to 1050, in the middle beyond that.
    centre->addStretch(1);
    // With stretches of 1, 100 and 1 the form takes nearly all the width: about 1000 of 1020. Once
    // it reaches its maximum of 1050 the two ends share the rest, about 175 each at a width of
    // 1400.
    centre->addWidget(form, 100);
    centre->addStretch(1);
    setSeeThroughContent(scroll, holder);
    col->addWidget(scroll, 1);
    layout()->addWidget(m_face);
}

void SalesScreen::buildDesk() {
    // The desk scrolls when the area is too short for the filters stacked above the list (a
    // narrow window, or a large zoom), so the list always keeps room for its rows.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("salesDeskScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Sideways too, where even the stacked desk is wider than the area: nothing is out of reach.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#salesDeskScroll { background: transparent; }"));
    // Set before the panels are built, because both builders use m_face as the parent of their
    // panel.
    m_face = scroll;
    auto* desk = new QWidget;
    desk->setObjectName(QStringLiteral("salesDesk"));
    setSeeThroughContent(scroll, desk);
    // A QBoxLayout rather than a horizontal one, since placePanels() turns it between side by side
    // and stacked without rebuilding the panels.
    m_deskLayout = new QBoxLayout(QBoxLayout::LeftToRight, desk);
    m_deskLayout->setContentsMargins(12, 12, 12, 12);
    m_deskLayout->setSpacing(12);
    m_filtersPanel = _buildFiltersPanel();
    m_mainPanel = _buildMainPanel();
    m_deskLayout->addWidget(m_filtersPanel);
    // The list must stay the second item: placePanels() sets the stretch by index 1.
    m_deskLayout->addWidget(m_mainPanel, 1);
    layout()->addWidget(m_face);
    placePanels();
}

void SalesScreen::placePanels() {
    // Resize events reach the staff face too, where there is no desk to arrange, and can come
    // before the desk is built.
    if (!m_deskLayout || !m_filtersPanel) return;
    // Side by side only where the list beside the filters still gets the width its cards, buttons
    // and pager need; otherwise the filters stand above it.
    const QMargins m = m_deskLayout->contentsMargins();
    // With 12 px margins and spacing and a list that needs 700, the sum is 12 + 280 + 12 + 700 +
    // 12 = 1016, so a screen of 1000 is stacked. A list that needs 400 gives 716, and the floor of
    // 800 decides instead.
    const int besideFilters = m.left() + kFiltersWidth + m_deskLayout->spacing() +
                              (m_mainPanel ? m_mainPanel->minimumSizeHint().width() : 0) + m.right();
    const bool wide = width() >= std::max(kWideDesk, besideFilters);
    m_deskLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (wide) m_filtersPanel->setFixedWidth(kFiltersWidth);
    else {
        // setFixedWidth() sets both minimum and maximum. Both have to be undone here, or the
        // filters would stay 280 px wide above the list.
        m_filtersPanel->setMinimumWidth(0);
        m_filtersPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Below the stacked filters the list keeps room for its header, some rows and its pager.
    if (m_mainPanel) m_mainPanel->setMinimumHeight(wide ? 0 : kStackedListHeight);
    m_deskLayout->setStretch(1, 1);
}

// Creates the filter controls and wires each to m_state. The date buttons, the range chip and the
// delete button are made without text; rebuild() fills them and decides which are visible, so it
// must run after this.
QWidget* SalesScreen::_buildFiltersPanel() {
    auto* panel = new QWidget(m_face);
    panel->setObjectName(QStringLiteral("filtersPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#filtersPanel { %1 }").arg(QLatin1String(kPanelStyle)));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    const QColor ink(0x1e, 0x29, 0x3b);
    const QColor grey(0x64, 0x74, 0x8b);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(custicons::filter, 15, QColor(0xB7, 0x1C, 0x1C), panel));
    titleRow->addWidget(styledLabel(trKey("filter_sales"), 16, true, ink, panel), 1);
    col->addLayout(titleRow);

    col->addWidget(styledLabel(trKey("sale_type"), 12, true, grey, panel));
    m_typeBox = new DropDown(panel);
    m_typeBox->setObjectName(QStringLiteral("saleTypeBox"));
    m_typeBox->setMinimumHeight(34);
    m_typeBox->setToolTip(QStringLiteral("Product sale: e.g. Cleaner, Lens, Frame etc."));
    for (const salesdesk::TypeOption& o : salesdesk::typeOptions()) m_typeBox->addItem(trKey(o.labelKey), QString::fromLatin1(o.value));
    // findData() gives -1 when the stored type is not among the options; the first option is
    // selected then instead of leaving the box blank.
    m_typeBox->setCurrentIndex(std::max(0, int(m_typeBox->findData(m_state.type))));
    // activated is sent for a user's choice and not for setCurrentIndex(), so filling the box
    // above starts no load. Choosing the same entry again does load again.
    connect(m_typeBox, &QComboBox::activated, this, [this](int index) {
        m_state.type = m_typeBox->itemData(index).toString();
        _fetchSales(true);
    });
    col->addWidget(m_typeBox);

    col->addWidget(styledLabel(trKey("date_range"), 12, true, grey, panel));
    const QString boxStyle = QStringLiteral(
        "QPushButton { text-align: left; background: #F8FAFC; border: 1px solid #CBD5E1; border-radius: 8px;"
        " padding: 7px 10px; color: #1e293b; }");
    m_fromBox = panelButton(QString(), boxStyle, panel, "fromDateBox");
    m_fromBox->setIcon(FaIcon::toIcon(custicons::calendar, 13, grey));
    m_toBox = panelButton(QString(), boxStyle, panel, "toDateBox");
    m_toBox->setIcon(FaIcon::toIcon(custicons::calendar, 13, grey));
    col->addWidget(m_fromBox);
    col->addWidget(m_toBox);
    connect(m_fromBox, &QPushButton::clicked, this, [this] { _pickFromDate(); });
    connect(m_toBox, &QPushButton::clicked, this, [this] { _pickToDate(); });
    m_rangeChip = new QWidget(panel);
    m_rangeChip->setObjectName(QStringLiteral("rangeChip"));
    m_rangeChip->setAttribute(Qt::WA_StyledBackground);
    m_rangeChip->setStyleSheet(QStringLiteral("#rangeChip { background: #E3F2FD; border-radius: 12px; }"));
    auto* chipRow = new QHBoxLayout(m_rangeChip);
    chipRow->setContentsMargins(10, 3, 4, 3);
    m_rangeText = styledLabel(QString(), 11, true, QColor(0x15, 0x65, 0xC0), m_rangeChip);
    m_rangeText->setObjectName(QStringLiteral("rangeText"));
    m_rangeText->setWordWrap(true);
    chipRow->addWidget(m_rangeText, 1);
    auto* clear = new QToolButton(m_rangeChip);
    clear->setObjectName(QStringLiteral("rangeClear"));
    clear->setAutoRaise(true);
    clear->setIcon(FaIcon::toIcon(fa::timesCircle, 13, QColor(0xC6, 0x28, 0x28)));
    connect(clear, &QToolButton::clicked, this, [this] { _clearDateFilters(); });
    chipRow->addWidget(clear);
    col->addWidget(m_rangeChip);

    col->addWidget(styledLabel(trKey("search"), 12, true, grey, panel));
    m_search = new DebouncedSearchField(QStringLiteral("sales_search_tag"), std::chrono::milliseconds(600), 3, panel);
    m_search->setObjectName(QStringLiteral("salesSearch"));
    m_search->setPlaceholderText(trKey("search_hint"));
    m_search->addAction(FaIcon::toIcon(fa::search, 13, grey), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(34);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: #F8FAFC; border: 1px solid #CBD5E1; border-radius: 8px;"
                                           " padding: 4px 8px; }"));
    // The trimmed text is remembered as the search that was asked for. The field sends this after
    // its 600 ms pause, so a load does not start for each key.
    connect(m_search, &DebouncedSearchField::searchRequested, this, [this] {
        m_state.appliedSearch = m_search->text().trimmed();
        m_state.page = 0;
        _fetchSales(true);
    });
    col->addWidget(m_search);
    col->addSpacing(6);

    auto* addSale = panelButton(trKey("add_sale"), headerButtonStyle("#B71C1C"), panel, "addSaleButton");
    addSale->setIcon(FaIcon::toIcon(fa::plus, 13, Qt::white));
    connect(addSale, &QPushButton::clicked, this, [this] { toggleAddSale(); });
    col->addWidget(addSale);
    auto* addExpense = panelButton(trKey("add_expense"), headerButtonStyle("#2E7D32"), panel, "addExpenseButton");
    connect(addExpense, &QPushButton::clicked, this, [this] { _showAddExpenseDialog(); });
    col->addWidget(addExpense);
    m_deleteSelected = panelButton(QString(),
                                   QStringLiteral("QPushButton { background: #FFEBEE; color: #C62828; border: 1px solid #FFCDD2;"
                                                  " border-radius: 8px; padding: 7px 12px; font-weight: bold; }"),
                                   panel, "deleteSelectedButton");
    // The button is shown while at least one row is ticked, but what it deletes is narrowed
    // further in _deleteSelectedSales().
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] { _deleteSelectedSales(); });
    col->addWidget(m_deleteSelected);
    // An empty layout that marks where toggleAddSale() puts the inline form: under the buttons and
    // above the stretch that keeps the controls at the top.
    m_formPlace = new QVBoxLayout;
    col->addLayout(m_formPlace);
    col->addStretch(1);
    return panel;
}

QWidget* SalesScreen::_buildMainPanel() {
    auto* panel = new QWidget(m_face);
    panel->setObjectName(QStringLiteral("mainPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#mainPanel { %1 }").arg(QLatin1String(kPanelStyle)));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 8);
    col->setSpacing(0);
    auto* header = new QWidget(panel);
    header->setObjectName(QStringLiteral("salesHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#salesHeader { background: #1e293b; border-top-left-radius: 14px;"
                                         " border-top-right-radius: 14px; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(styledLabel(trKey("sales_data"), 17, true, Qt::white, header), 1);
    auto* excel = panelButton(trKey("export_excel"), headerButtonStyle("#2E7D32"), header, "exportExcelButton");
    excel->setIcon(FaIcon::toIcon(custicons::fileExcel, 13, Qt::white));
    auto* statement = panelButton(trKey("export_statement_pdf"), headerButtonStyle("#C62828"), header, "exportPdfButton");
    statement->setIcon(FaIcon::toIcon(custicons::download, 13, Qt::white));
    auto* refresh = panelButton(trKey("refresh"), headerButtonStyle("#475569"), header, "refreshButton");
    refresh->setIcon(FaIcon::toIcon(fa::refresh, 13, Qt::white));
    row->addWidget(excel);
    row->addWidget(statement);
    row->addWidget(refresh);
    connect(excel, &QPushButton::clicked, this, [this] { _exportToExcel(); });
    connect(statement, &QPushButton::clicked, this, [this] { _exportToPdfStatement(); });
    connect(refresh, &QPushButton::clicked, this, [this] { _fetchSales(true); });
    col->addWidget(header);

    // The figures have a layout of their own, so renewFigures() can swap the cards without
    // disturbing their place between header and table.
    m_figuresPlace = new QVBoxLayout;
    col->addLayout(m_figuresPlace);
    m_figures = new SalesStatsCards(m_state.from, m_state.to, panel);
    m_figuresPlace->addWidget(m_figures);

    m_table = new SalesTable(panel);
    // Turning a page is the one control that loads without a reset. A reset would put the page
    // back to 0, so the chosen page would never show; it would also drop the ticks.
    connect(m_table, &SalesTable::pageChosen, this, [this](int page) {
        m_state.page = page;
        _fetchSales(false);
    });
    // A page number means something else at another size, so the list starts at the first page
    // again.
    connect(m_table, &SalesTable::pageSizeChosen, this, [this](int size) {
        m_state.pageSize = size;
        m_state.page = 0;
        _fetchSales(true);
    });
    connect(m_table, &SalesTable::sortChosen, this, [this](int column, bool ascending) {
        m_state.applySort(column, ascending);
        _fetchSales(true);
    });
    connect(m_table, &SalesTable::deleteRequested, this, [this](const QString& id) { _deleteSale(id); });
    // The selection is kept here as a set of ids, not as row positions, so it survives turning
    // pages and reordered rows.
    connect(m_table, &SalesTable::selectionToggled, this, [this](const QString& id, bool selected) {
        if (selected) m_selected.insert(id);
        else m_selected.remove(id);
        // The table shows its own ticks; only the panel's button follows.
        refreshSelectionButton();
    });
    col->addWidget(m_table, 1);
    return panel;
}

void SalesScreen::renewFigures() {
    // Nothing to renew where no desk was built.
    if (!m_figuresPlace) return;
    // The figures are made anew after every load, so they load again too.
    if (m_figures) m_figures->deleteLater();
    // The new cards get the range of the load that has just succeeded, so figures and rows cover
    // the same days.
    m_figures = new SalesStatsCards(m_state.from, m_state.to, m_mainPanel);
    m_figuresPlace->addWidget(m_figures);
}

void SalesScreen::refreshSelectionButton() {
    if (!m_deleteSelected) return;
    // Hidden while nothing is ticked. With three ticks the caption ends in "(3)", counting ids
    // from every page and not just the visible one.
    m_deleteSelected->setVisible(!m_selected.isEmpty());
    m_deleteSelected->setText(mnemonicSafe(trKey("delete_selected") + QStringLiteral(" (") + QString::number(m_selected.size()) +
                              QLatin1Char(')')));
}

// The one place where the state is copied into the widgets; call it after changing m_state,
// m_rows, m_selected or m_loading. It sends no request and tests for the desk first, so it can
// also run before a face exists and on the staff face.
void SalesScreen::rebuild() {
    if (m_fromBox) {
        m_fromBox->setText(mnemonicSafe(m_state.from ? readingdir::ownDirection(salesdesk::boxDate(*m_state.from)) : trKey("from_date")));
        m_toBox->setText(mnemonicSafe(m_state.to ? readingdir::ownDirection(salesdesk::boxDate(*m_state.to)) : trKey("to_date")));
        // An end day can be chosen once there is a start day. _pickToDate() holds to the same
        // rule.
        m_toBox->setVisible(m_state.from.has_value());
        m_rangeChip->setVisible(m_state.from || m_state.to);
        // The chip names whichever ends are set, so a range with a single end is shown as well.
        // Its clear button goes away with it when both are empty.
        QStringList ends;
        if (m_state.from) ends << salesdesk::boxDate(*m_state.from);
        if (m_state.to) ends << salesdesk::boxDate(*m_state.to);
        m_rangeText->setText(readingdir::range(ends, m_rangeText->layoutDirection()));
    }
    refreshSelectionButton();
    if (m_table) {
        m_table->setLoading(m_loading);
        // The table gets rows, paging, ticks and failure text as one value, so it never shows the
        // rows of one load with the page count of another.
        SalesTable::Page page;
        page.rows = m_rows;
        page.page = m_state.page;
        page.pageSize = m_state.pageSize;
        page.total = m_total;
        page.selected = m_selected;
        page.identity = m_state.tableIdentity(int(m_rows.size()));
        // Set when the last load failed; otherwise the table gets no failure text and shows its
        // rows or its empty state.
        if (m_notLoaded) page.notLoaded = m_notLoaded->text();
        m_table->setPage(std::move(page));
    }
}

// ---- loading -------------------------------------------------------------------------------------

QCoro::Task<bool> SalesScreen::_fetchSales(bool reset) {
    QPointer<SalesScreen> self(this);
    // With a reset the page, rows and ticks are dropped before the request goes out, so the old
    // list does not stay on view under a new filter. Without one the present rows remain until the
    // answer comes.
    if (reset) {
        m_state.page = 0;
        m_rows.clear();
        m_selected.clear();
    }
    m_loading = true;
    rebuild();
    // Each load makes the earlier ones out of date. If load A is followed by load B and A's answer
    // arrives last, A fails the ticket test below and B's rows stay.
    const quint64 ticket = m_loads.begin();
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    // Without a signed-in shop no request is sent and the table says why. The ticket has been
    // taken by then, so the answer of an earlier load cannot replace that message.
    if (userId.isEmpty()) {
        m_loading = false;
        m_notLoaded = NotLoaded::failed(trKey("no_shop_signed_in"));
        rebuild();
        co_return false;
    }
    auto request = ApiService::instance().get(ApiService::instance().baseUrl() + QStringLiteral("/api/sales"),
                                              m_state.query(userId, m_search ? m_search->text() : QString()));
    const ApiResponse r = co_await std::move(request);
    // Closed meanwhile, or overtaken by a newer load: this answer is dropped.
    if (!self || !m_loads.isCurrent(ticket)) co_return false;
    // Cleared after the ticket test, so an overtaken answer does not switch off the loading state
    // while the newer load is still running.
    m_loading = false;
    QString error;
    // Assigned on every current answer, which also clears the failure left by an earlier load.
    m_notLoaded = r.notLoaded();
    if (m_notLoaded) {
        error = m_notLoaded->reason.isEmpty() ? QStringLiteral("the sales could not be loaded") : m_notLoaded->reason;
    } else {
        const salesdesk::PageAnswer answer = salesdesk::readPage(r.data);
        // Rows and total are taken independently: an answer that lacks one of them leaves the
        // former value in place. An error found while reading the page still makes the load count
        // as failed below.
        if (answer.rowsTaken) m_rows = answer.rows;
        if (answer.total) m_total = *answer.total;
        error = answer.error;
        if (!error.isEmpty()) m_notLoaded = NotLoaded::failed(error);
    }
    if (m_notLoaded) {
        rebuild();
        // The list says it is not loaded (rows of an earlier page stay). Staff are not shown the
        // list, and the backend refuses it to them: nothing to say.
        if (canManage()) {
            // Being offline is a warning in its own words. Other failures are shown as errors with
            // the reason found above.
            if (m_notLoaded->isOffline()) showSnack(m_notLoaded->text(), ScreenContext::Tone::Warning);
            else showSnack(QStringLiteral("Failed: ") + error, ScreenContext::Tone::Error);
        }
        emit loadFinished(false);
        co_return false;
    }
    rebuild();
    // Reached on success alone, so after a failed load the figures stay as they were.
    renewFigures();
    emit loadFinished(true);
    co_return true;
}

// ---- date range ----------------------------------------------------------------------------------

QCoro::Task<> SalesScreen::_pickFromDate() {
    QPointer<SalesScreen> self(this);
    // The limits depend on the dates already chosen and on today, taken from the clock seam so
    // that a fixed day can stand in for the real one.
    const salesdesk::PickerBounds b = salesdesk::fromPicker(m_state.from, m_state.to, seams::clock().now().date());
    auto pick = DatePickerDialog::pick(this, {b.first, b.last, b.initial, QString()});
    const std::optional<QDate> day = co_await std::move(pick);
    // Closing the picker without a day leaves the filter as it is and starts no load.
    if (!self || !day) co_return;
    m_state.setFromDay(*day);
    _fetchSales(true);
}

QCoro::Task<> SalesScreen::_pickToDate() {
    // Without a start day there is nothing to end, so the picker does not open.
    if (!m_state.from) co_return;
    QPointer<SalesScreen> self(this);
    const salesdesk::PickerBounds b = salesdesk::toPicker(m_state.from, m_state.to, seams::clock().now().date());
    auto pick = DatePickerDialog::pick(this, {b.first, b.last, b.initial, QString()});
    const std::optional<QDate> day = co_await std::move(pick);
    if (!self || !day) co_return;
    m_state.setToDay(*day);
    _fetchSales(true);
}

void SalesScreen::_clearDateFilters() {
    m_state.clearRange();
    _fetchSales(true);
}

// ---- deleting ------------------------------------------------------------------------------------

QCoro::Task<> SalesScreen::_deleteSale(QString id) {
    // The id is taken by value because the coroutine runs on after the signal that carried it has
    // returned; a reference could dangle after the first wait.
    QPointer<SalesScreen> self(this);
    auto task = salesdesk::deleteSale(id);
    const DeleteResult result = co_await std::move(task);
    if (!self) co_return;
    if (result.outcome == DeleteResult::Outcome::Offline) {
        // Nothing was deleted and nothing waits to be: the row stays.
        showSnack(trKey("delete_needs_connection"), ScreenContext::Tone::Warning);
        co_return;
    }
    if (!result.deleted()) {
        showSnack(result.error, ScreenContext::Tone::Error);
        co_return;
    }
    // The list is loaded again instead of removing one row, so total, paging and figures are
    // brought up to date too. It returns to the first page.
    auto reload = _fetchSales(true);
    co_await std::move(reload);
}

QCoro::Task<> SalesScreen::_deleteSelectedSales() {
    QPointer<SalesScreen> self(this);
    // Emits actionFinished on every way out, including an empty selection and a declined question.
    // The guard holds the QPointer because it may run after the screen is gone.
    const auto finished = qScopeGuard([self] {
        if (self) emit self->actionFinished();
    });
    if (m_selected.isEmpty()) co_return;
    // Only the selected rows of the page shown.
    QStringList ids;
    // Ids ticked on another page are left out: with two ticks on page 1 and one on page 2, page 2
    // deletes one. The ids are collected before the question, so the number asked about is the
    // number worked on.
    for (const Json& row : m_rows) {
        const QString id = salesdesk::rows::id(row);
        if (m_selected.contains(id)) ids << id;
    }
    auto ask = ConfirmDialog::ask(
        this, {QStringLiteral("Delete Selected"),
               QStringLiteral("Are you sure you want to delete ") + QString::number(ids.size()) +
                   QStringLiteral(" selected sales?\n\nThis action cannot be undone."),
               QStringLiteral("Cancel"), QStringLiteral("Delete"), fa::warning, true});
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    int failed = 0;
    QString reason;
    // The sales are deleted one after the other and a failure does not stop the rest. The loop
    // touches no member, so it can go on after the screen is closed; the screen is tested when it
    // ends.
    for (const QString& id : ids) {
        auto task = salesdesk::deleteSale(id);
        const DeleteResult r = co_await std::move(task);
        if (r.deleted()) continue;
        ++failed;
        const QString why = r.outcome == DeleteResult::Outcome::Offline ? trKey("delete_needs_connection") : r.error;
        logLine(lcUi, QStringLiteral("Error deleting sale: ") + why);
        // Every failure is logged, but the message has room for one reason, so the first is kept.
        if (reason.isEmpty()) reason = why;
    }
    if (!self) co_return;
    // Awaited, so the outcome is told after the list has been loaded again, even when some of the
    // deletions failed.
    auto reload = _fetchSales(true);
    co_await std::move(reload);
    if (!self) co_return;
    m_selected.clear();
    rebuild();
    if (failed == 0) {
        showSnack(QStringLiteral("Selected sales deleted successfully!"), ScreenContext::Tone::Success);
    } else {
        // With 5 sales chosen and 2 failures the text is filled with failed = 2 and total = 5,
        // followed by the first reason.
        showSnack(trKey("bulk_delete_incomplete", {{QStringLiteral("failed"), QString::number(failed)},
                                                   {QStringLiteral("total"), QString::number(ids.size())}}) +
                      QLatin1Char(' ') + reason,
                  ScreenContext::Tone::Error);
    }
}

// ---- the point of sale and the expense -----------------------------------------------------------

void SalesScreen::toggleAddSale() {
    // m_addSale means the inline form is open, so the same button closes it. The dialog never sets
    // it.
    if (m_addSale) {
        m_addSale = false;
        if (m_inlineForm) m_inlineForm->deleteLater();
        return;
    }
    // Needs a filters panel at least 650 px wide, which happens when it is stacked above the list;
    // otherwise the form opens in a dialog.
    if (m_filtersPanel && m_filtersPanel->width() >= kInlineForm) {
        m_addSale = true;
        // The form keeps the callback and may call it late, so the callback holds a QPointer
        // instead of relying on the screen.
        QPointer<SalesScreen> self(this);
        m_inlineForm = new AddSaleForm(
            [self] {
                if (!self) return;
                // The form goes, the page stays and the list loads again.
                self->m_addSale = false;
                if (self->m_inlineForm) {
                    // Hidden at once because deleteLater() waits for the event loop. Deleting
                    // directly would destroy the form while its own callback is still running.
                    self->m_inlineForm->hide();
                    self->m_inlineForm->deleteLater();
                }
                self->_fetchSales(true);
            },
            true, m_filtersPanel);
        m_inlineForm->setObjectName(QStringLiteral("inlineSaleForm"));
        m_inlineForm->setMinimumHeight(620);
        // Appended to the form's style sheet, since setting a new one would throw away the styling
        // the form already has.
        m_inlineForm->setStyleSheet(m_inlineForm->styleSheet() +
                                    QStringLiteral(" #inlineSaleForm { border: 1px solid #E2E8F0; background: white; }"));
        m_formPlace->addWidget(m_inlineForm);
        return;
    }
    openSaleDialog();
}

namespace {

// The dialog of the point-of-sale form. Escape (or closing the window) on a sale that has been
// started asks before the entries are thrown away; the form closes the dialog itself after a save.
class SaleFormDialog : public QDialog {
public:
    using QDialog::QDialog;
    void setForm(AddSaleForm* form) { m_form = form; }

    // QDialog sends both Escape and the window's close button through reject(). accept(), which
    // the form uses to close, does not pass here, so closing after a save raises no question.
    // While the question is open, further attempts are ignored.
    void reject() override {
        if (m_asking) return;
        // A form that is empty or in the middle of saving closes without a question.
        if (m_form && !m_form->isSaving() && m_form->hasEntries()) {
            askToDiscard();
            return;
        }
        QDialog::reject();
    }

private:
    QCoro::Task<> askToDiscard() {
        m_asking = true;
        QPointer<SaleFormDialog> self(this);
        auto ask = ConfirmDialog::ask(this, {trKey("discard_sale_title"), trKey("discard_sale_message"), trKey("keep_editing"),
                                             trKey("discard"), fa::warning, true});
        const bool discard = co_await std::move(ask);
        if (!self) co_return;
        m_asking = false;
        // Calls the base class directly: the dialog's own reject() would find the entries still
        // there and ask again.
        if (discard) QDialog::reject();
    }

    QPointer<AddSaleForm> m_form;
    bool m_asking = false;
};

} // namespace

void SalesScreen::openSaleDialog() {
    QPointer<SalesScreen> self(this);
    auto* dialog = new SaleFormDialog(widgethost::windowOf(this));
    dialog->setObjectName(QStringLiteral("saleFormDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    // The window's height less 40, held between 480 and 760: a window of 700 gives 660, one of 400
    // gives 480 and one of 1000 gives 760.
    dialog->resize(900, std::min(760, std::max(480, widgethost::windowOf(this)->height() - 40)));
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The callback only loads the list again. The dialog is closed by the form's closeRequested
    // signal, connected below.
    auto* form = new AddSaleForm(
        [self] {
            if (self) self->_fetchSales(true);
        },
        false, scroll);
    form->setMinimumHeight(640);
    // The dialog closes after a save: its outcome is told on this screen.
    setMessageScreen(form, this);
    // From here the dialog can ask the form about unsaved entries; without a form its reject()
    // closes straight away.
    dialog->setForm(form);
    scroll->setWidget(form);
    col->addWidget(scroll);
    connect(form, &AddSaleForm::closeRequested, dialog, &QDialog::accept);
    DialogPlacer::place(dialog);
    dialog->open();
}

void SalesScreen::_showAddExpenseDialog() {
    QPointer<SalesScreen> self(this);
    auto* dialog = new ExpenseDialog(widgethost::windowOf(this));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ExpenseDialog::saved, this, [self](const SaveFeedback& feedback) {
        if (!self) return;
        // Kept in the write queue: every role is told, or the expense would be entered again.
        if (feedback.outcome == SaveOutcome::Queued) self->showSnack(feedback.text, ScreenContext::Tone::Warning);
        // An owner or admin sees the new expense through a fresh load, so no success message is
        // shown. Other roles get the message instead; a queued expense has already been reported
        // above.
        if (self->m_role == QLatin1String("owner") || self->m_role == QLatin1String("admin")) self->_fetchSales(true);
        else if (feedback.outcome == SaveOutcome::Sent) self->showSnack(feedback.text, ScreenContext::Tone::Success);
    });
    DialogPlacer::place(dialog);
    dialog->open();
}

// ---- exports -------------------------------------------------------------------------------------

QCoro::Task<std::optional<std::vector<Json>>> SalesScreen::fetchAll(std::optional<QDateTime> from,
                                                                    std::optional<QDateTime> to, QString* error) {
    // Gives nullopt with *error filled when something failed, and an empty vector when there are
    // simply no sales; callers tell the two apart. The error pointer is written after waits, so it
    // must outlive the task, as a local of the awaiting coroutine does.
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        *error = QStringLiteral("no shop account is stored");
        co_return std::nullopt;
    }
    // The backend answers its largest page at most: while fewer rows than its total have come,
    // the next page is asked for.
    const QString search = m_search ? m_search->text() : QString();
    std::vector<Json> out;
    qint64 received = 0;
    // Pages count from 1 here. With a total of 450 and pages of 200 the running count goes 200,
    // 400, 450, and the loop ends after three requests.
    for (int page = 1;; ++page) {
        auto request = ApiService::instance().get(ApiService::instance().baseUrl() + QStringLiteral("/api/sales"),
                                                  m_state.allRecordsQuery(userId, search, from, to, page));
        ApiResponse r = co_await std::move(request);
        // One failed page gives up the whole fetch, so an export never holds part of the sales as
        // if it were all of them.
        if (!r.ok()) {
            *error = r.errorText;
            co_return std::nullopt;
        }
        std::size_t rows = 0;
        if (Json* data = r.data.is_object() ? &r.data["data"] : nullptr; data && data->is_array()) {
            // Counts every entry of the page, also those that are not objects and are skipped
            // below. The total includes them, so counting kept rows alone could ask for a page too
            // many.
            rows = data->size();
            for (Json& row : *data)
                if (row.is_object()) out.push_back(std::move(row));
        }
        received += qint64(rows);
        const Json* total = r.data.is_object() ? json::member(r.data, "total") : nullptr;
        // An empty page ends the loop even when the total promises more, which keeps it from
        // running on for ever. An answer without a numeric total is taken as complete after its
        // first page.
        if (rows == 0 || !total || !total->is_number() || received >= total->get<qint64>()) break;
    }
    co_return out;
}

QCoro::Task<> SalesScreen::_exportToExcel() {
    QPointer<SalesScreen> self(this);
    // Ends the loading state and signals on every way out, including a dismissed dialog and each
    // early return below.
    const auto finished = qScopeGuard([self] {
        if (!self) return;
        self->m_loading = false;
        self->rebuild();
        emit self->actionFinished();
    });
    auto ask = ExportSalesDialog::ask(this, m_state.from, m_state.to);
    const auto range = co_await std::move(ask);
    if (!self || !range) co_return;
    // The dialog's range becomes the screen's; the list is not loaded again for it.
    m_state.from = range->from;
    m_state.to = range->to;
    // The figures are moved to the new range directly, while the table keeps the rows it has until
    // the next load.
    if (m_figures) m_figures->setRange(m_state.from, m_state.to);
    m_loading = true;
    rebuild();
    QString error;
    // The address points into this coroutine's frame, which stays alive while the fetch is
    // awaited.
    auto fetch = fetchAll(m_state.from, m_state.to, &error);
    std::optional<std::vector<Json>> rows = co_await std::move(fetch);
    if (!self) co_return;
    m_loading = false;
    rebuild();
    if (!rows) {
        showSnack(QStringLiteral("Export failed: ") + error, ScreenContext::Tone::Error);
        co_return;
    }
    if (rows->empty()) {
        showSnack(QStringLiteral("No sales data to export."), ScreenContext::Tone::Plain);
        co_return;
    }
    // The rows are moved into the export and must not be used after this line.
    auto write = ExcelExporter::exportTableToExcel(salesdesk::exportRows(std::move(*rows)),
                                                   salesdesk::excelFileName(seams::clock().now()),
                                                   ExcelExporter::ExistingFile::Keep);
    const ExcelExportResult result = co_await std::move(write);
    if (!self) co_return;
    // Three outcomes: a failure is shown, a cancelled export ends without a message, and a written
    // file is named with its path.
    if (!result.ok()) showSnack(QStringLiteral("Export failed: ") + result.error, ScreenContext::Tone::Error);
    else if (!result.cancelled()) showSnack(QStringLiteral("Excel exported: ") + result.filePath, ScreenContext::Tone::Success);
}

QCoro::Task<> SalesScreen::_exportToPdfStatement() {
    // Unlike the Excel export this asks for no range and uses the one on the screen. The loading
    // state lasts until the guard runs, so it also covers building the PDF and choosing the file.
    QPointer<SalesScreen> self(this);
    const auto finished = qScopeGuard([self] {
        if (!self) return;
        self->m_loading = false;
        self->rebuild();
        emit self->actionFinished();
    });
    m_loading = true;
    rebuild();
    if (Preferences::instance().stringOr(QLatin1String(prefkeys::userId)).isEmpty()) co_return;
    // Captures the screen itself, so it may be called only after the self test that follows each
    // wait.
    const auto crash = [this](const QString& error) {
        logLine(lcPdf, QStringLiteral("Audit PDF Crash: ") + error);
        showSnack(QStringLiteral("Audit PDF Crash: ") + error, ScreenContext::Tone::Error);
    };
    QString error;
    auto fetch = fetchAll(m_state.from, m_state.to, &error);
    const std::optional<std::vector<Json>> rows = co_await std::move(fetch);
    if (!self) co_return;
    if (!rows) {
        crash(error);
        co_return;
    }
    if (rows->empty()) {
        showSnack(QStringLiteral("No transaction logs available to render PDF for current filters."), ScreenContext::Tone::Plain);
        co_return;
    }
    auto build = generateBankStatementPdf(CurrencyProvider::instance().currency(), m_state.from, *rows, m_state.to);
    const PdfBytes pdf = co_await std::move(build);
    if (!self) co_return;
    if (!pdf.ok()) {
        crash(pdf.error);
        co_return;
    }
    // Asked once the PDF is built, so nobody chooses a file for a statement that then fails. A
    // dismissed dialog ends the action without a message.
    auto choose = seams::dialogs().saveFile(QStringLiteral("Save Sales Report"),
                                            salesdesk::statementFileName(seams::clock().nowMs()), QStringLiteral("PDF (*.pdf)"));
    const QString path = co_await std::move(choose);
    if (!self || path.isEmpty()) co_return;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place at commit(). If opening, writing
    // in full or committing fails, a file already at that path keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf.bytes) != pdf.bytes.size() || !file.commit()) {
        crash(file.errorString());
        co_return;
    }
    // Success only when it was opened; otherwise a card says where it was saved.
    if (filehandover::openSaved(this, path))
        showSnack(QStringLiteral("PDF saved and opened successfully!"), ScreenContext::Tone::Success);
}
