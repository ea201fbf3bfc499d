/*
 * Runs the frame stock list: widget signals set the wanted type, page size or sort in m_state and
 * then call load() with the trigger that tells why. load() turns these and the search text into a
 * FrameLoad, and fetchFrames() asks the server and shows the answer, if no newer load has begun.
 * Busy display follows m_loading and m_deleting through rebuild(). Deletions and stored additions
 * end in a new load, so the rows come from the server and are not patched here.
 */
#include "ui/inventory/frames/frame_list_screen.h"

#include "core/localization.h"
#include "core/sync_service.h"
#include "services/bulk_import_service.h"
#include "ui/inventory/bulk_import_wizard.h"
#include "ui/inventory/frames/frame_form.h"
#include "ui/inventory/frames/frame_table.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"
#include "ui/widgets/widget_screen_context.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

// Builds the widgets, connects them, shows an empty page and starts the first load. The table has
// to exist before setFooter(), which takes its pager, and before retranslate(), which words the
// pager's buttons.
FrameListScreen::FrameListScreen(QWidget* parent)
    : StockListFrame(QStringLiteral("frameListScreen"), FrameListState::kSearchTag, parent) {
    m_type = new DropDown(this);
    m_type->setObjectName(QStringLiteral("typeFilter"));
    m_type->setMinimumWidth(170);
    addFilter(m_type);
    m_table = new FrameTable(this);
    setTable(m_table);
    setFooter(m_table->pager());
    m_loader = new AppCircularLoader(true);
    m_loader->setObjectName(QStringLiteral("frameListLoader"));
    setProgressView(m_loader);

    connect(importButton(), &QToolButton::clicked, this, [this] { openBulkImport(); });
    connect(exportButton(), &QToolButton::clicked, this, [this] { _exportToCsv(); });
    connect(addButton(), &QToolButton::clicked, this, [this] { openAddPage(); });
    // activated is sent for the user's choice alone, so refilling the box in fillTypes() starts no
    // load. The item's data, not its translated text, is what goes into the state.
    connect(m_type, &QComboBox::activated, this, [this](int i) {
        const QString value = m_type->itemData(i).toString();
        m_state.chosenType = value.isEmpty() ? FrameListState::kAllTypes : value;
        load(FrameTrigger::TypeChosen);
    });
    connect(searchField(), &DebouncedSearchField::searchRequested, this, [this] { load(FrameTrigger::Search); });
    connect(refreshButton(), &QPushButton::clicked, this, [this] { load(FrameTrigger::Refresh); });
    connect(performanceButton(), &QPushButton::clicked, this, [this] { openPerformance(); });
    connect(deleteSelectedButton(), &QPushButton::clicked, this, [this] { _deleteSelectedFrames(); });

    connect(m_table->model(), &RecordTableModelBase::selectionChanged, this, [this] { rebuild(); });
    // The table counts pages from 0, the state from 1. On page 3, index 1 means page 2 and gives
    // PreviousPage; index 3 means page 4 and gives NextPage.
    connect(m_table, &FrameTable::pageRequested, this, [this](int pageIndex) {
        load(pageIndex + 1 < m_state.page ? FrameTrigger::PreviousPage : FrameTrigger::NextPage);
    });
    // Size and sort are written to the state before load(), which passes the state to loadFor().
    connect(m_table, &FrameTable::pageSizeRequested, this, [this](int size) {
        m_state.pageSize = size;
        load(FrameTrigger::PageSize);
    });
    connect(m_table, &FrameTable::sortRequested, this, [this](int column, bool ascending) {
        m_state.sortColumn = column;
        m_state.sortAscending = ascending;
        load(FrameTrigger::Sort);
    });
    connect(m_table, &FrameTable::reloadRequested, this, [this](FrameTrigger trigger) { load(trigger); });

    onLanguageChanged(this, [this] { retranslate(); });
    // Gives the table an empty window to draw until the first load answers.
    showPage({});
    rebuild();
    load(FrameTrigger::Open);
}

FrameListScreen::~FrameListScreen() {
    // A load that ends after this changes nothing.
    m_loads.invalidate();
}

bool FrameListScreen::_checkInternet() { return !SyncService::noConnection(); }

void FrameListScreen::retranslate() {
    titleLabel()->setText(trKey("frame_inventory"));
    addButton()->setToolTip(trKey("add_frame_btn"));
    importButton()->setToolTip(trKey("bulk_import"));
    exportButton()->setToolTip(trKey("export"));
    backButton()->setToolTip(trKey("go_back"));
    refreshButton()->setToolTip(trKey("refresh"));
    performanceButton()->setToolTip(trKey("performance"));
    searchField()->setPlaceholderText(trKey("search_frame_hint"));
    m_table->pager()->prevButton()->setToolTip(trKey("previous_page"));
    m_table->pager()->nextButton()->setToolTip(trKey("next_page"));
    fillTypes();
    rebuild();
}

// Rebuilds the type box from the known options, with signals blocked while it is cleared and
// filled. The all-types entry is shown translated but keeps its fixed value as data. A chosen type
// no longer among the options makes findData() return -1, which qMax turns into 0, the first
// entry.
void FrameListScreen::fillTypes() {
    const QSignalBlocker block(m_type);
    m_type->clear();
    for (const QString& t : m_state.typeOptions) m_type->addItem(t == FrameListState::kAllTypes ? trKey("all_types") : t, t);
    m_type->setCurrentIndex(qMax(0, m_type->findData(m_state.chosenType)));
}

const std::vector<FrameModel>& FrameListScreen::rows() const { return m_table->rows(); }

QStringList FrameListScreen::selectedIds() const { return m_table->model()->selectionOrder(); }

// Brings the header, badge and loader into line with the current flags and selection; call it
// after changing m_loading or m_deleting. The list stays busy until both are false.
void FrameListScreen::rebuild() {
    updateBackArrow();
    const int selected = int(selectedIds().size());
    showSelection(selected, trKey("frames_selected_badge", {{QStringLiteral("count"), QString::number(selected)}}));
    const bool busy = m_loading || m_deleting;
    showLoading(busy);
    m_loader->setLoading(busy);
}

// Takes page, size, sort and total from the members, so these must be up to date before the call.
// Page 1 of the state becomes index 0 of the table.
void FrameListScreen::showPage(std::vector<FrameModel> rows) {
    StockTablePanel::Window w;
    w.pageIndex = m_state.page - 1;
    w.pageSize = m_state.pageSize;
    w.total = m_total;
    w.sortColumn = m_state.sortColumn;
    w.sortAscending = m_state.sortAscending;
    m_table->setPage(std::move(rows), w);
}

QCoro::Task<> FrameListScreen::load(FrameTrigger trigger) {
    auto task = fetchFrames(framelist::loadFor(trigger, m_state, searchField()->text()));
    co_await std::move(task);
}

// One load from start to end. The checks for a user and a connection come before the first
// co_await, so when either fails, loadFinished(false) is sent before the caller gets its task
// back.
QCoro::Task<> FrameListScreen::fetchFrames(FrameLoad load) {
    QPointer<FrameListScreen> self(this);
    // Loads may overlap (a search during a page change): only the newest shows its answer, and
    // the loading flag follows it.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    rebuild();
    auto context = WidgetScreenContext::of(this);
    // The common ending of a load. It clears the shared loading flag, so it may be called just by
    // the load that is still the newest.
    const auto stop = [this](bool ok) {
        m_loading = false;
        rebuild();
        emit loadFinished(ok);
    };
    const QString userId = FrameService::storedUserId();
    if (userId.isEmpty()) {
        context->showSnackBar(trKey("user_not_found_log_in_again"), 4000);
        m_table->model()->setNotLoaded(NotLoaded::failed(trKey("user_not_found_log_in_again")).text());
        stop(false);
        co_return;
    }
    if (!_checkInternet()) {
        // The rows, total and page shown stay; a list not loaded yet says it is offline.
        context->showSnackBar(trKey("no_internet_connection"), 4000);
        m_table->model()->setNotLoaded(NotLoaded::offline().text());
        stop(false);
        co_return;
    }
    const QUrl url = framelist::listUrl(ApiService::instance().baseUrl(), load, userId, m_state.chosenType);
    // Fully encoded, so that spaces and other special characters in the query reach the server as
    // percent codes.
    auto task = ApiService::instance().get(url.toString(QUrl::FullyEncoded));
    const ApiResponse r = co_await std::move(task);
    // self is tested first, because m_loads is a member and gone with the screen. An overtaken
    // load leaves m_loading alone: the flag now belongs to the newer one.
    if (!self || !m_loads.isCurrent(ticket)) co_return;
    QString error;
    std::optional<FramePage> page;
    // Two kinds of failure end up in gap: a request that brought no usable answer, and an answer
    // that readPage() could not read. The body is read just when the first did not occur.
    std::optional<NotLoaded> gap = r.notLoaded();
    if (!gap) {
        page = framelist::readPage(r.data, &error);
        if (!error.isEmpty()) gap = NotLoaded::failed(error);
    }
    if (gap) {
        // The offline text is a whole sentence and is shown as it is; another reason is set into
        // the translated error message.
        context->showSnackBar(gap->isOffline() ? gap->text() : trKey("error_fetching_frames", {{QStringLiteral("error"), gap->reason}}),
                              4000);
        m_table->model()->setNotLoaded(gap->text());
        stop(false);
        co_return;
    }
    // Without a page the rows shown stay, and the load still ends as successful.
    if (page) {
        // Page and size come from the load that was answered, not from what has been asked since.
        // The type options are read from the rows before these are moved into the table, and
        // showPage() comes last because it reads the members set here.
        m_total = page->total;
        m_state.page = load.page;
        m_state.pageSize = load.limit;
        m_state.updateTypeOptions(page->rows);
        fillTypes();
        showPage(std::move(page->rows));
    }
    stop(true);
}

// Deletes after a confirmation and then reloads. The question counts ids, the badge the whole
// selection: with 5 frames selected and 3 of them on this page, the badge says 5 and the question
// 3.
QCoro::Task<> FrameListScreen::_deleteSelectedFrames() {
    QPointer<FrameListScreen> self(this);
    // The loaded page's selected rows, in row order; other pages' ids are not deleted.
    QStringList ids;
    for (const FrameModel& f : rows())
        if (m_table->model()->selectedIds().contains(f.id)) ids << f.id;
    // m_deleting stops a second run from starting while one is under way.
    if (selectedIds().isEmpty() || m_deleting) co_return;
    auto run = stockactions::deleteSelected(
        this, m_table->model(),
        {trKey("delete_selected_frames_title"),
         trCount(ids.size(), "delete_selected_confirm_one", "delete_selected_confirm"),
         [](qint64 n) { return trCount(n, "deleted_multiple_success_one", "deleted_multiple_success"); }},
        [](const QString& id) { return FrameService::deleteFrame(id); },
        [this](bool busy) {
            m_deleting = busy;
            rebuild();
        },
        ids);
    const bool ran = co_await std::move(run);
    // Nothing is reloaded when the run did not take place or the screen closed meanwhile.
    if (!self || !ran) co_return;
    auto reload = load(FrameTrigger::AfterDelete);
    co_await std::move(reload);
}

// Takes the rows the table holds at the click, whether selected or not.
QCoro::Task<> FrameListScreen::_exportToCsv() {
    auto task = stockactions::exportCsv(this, framelist::csvTable(rows()), framelist::kCsvFileName, trKey("no_frames_to_export"));
    co_await std::move(task);
}

QCoro::Task<> FrameListScreen::openAddPage() {
    QPointer<FrameListScreen> self(this);
    auto task = stockactions::openForResult(this, new AddFrameScreen);
    const QVariant result = co_await std::move(task);
    // Just true reloads. Cancel gives false and the back arrow an empty QVariant, and neither
    // equals QVariant(true).
    if (self && result == QVariant(true)) load(FrameTrigger::AfterChange);
}

void FrameListScreen::openBulkImport() {
    QPointer<FrameListScreen> self(this);
    // The wizard keeps this callback and may call it after the screen has gone, so it goes through
    // the QPointer.
    BulkImportWizard::showBulkImportWizard(this, BulkImportService::kFrames, [self] {
        if (self) self->load(FrameTrigger::AfterChange);
    });
}

void FrameListScreen::openPerformance() {
    stockactions::open(this, stockscreens::productPerformance(QStringLiteral("All Categories")));
}
