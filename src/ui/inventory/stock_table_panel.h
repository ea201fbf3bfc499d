#pragma once

#include "core/localization.h"
#include "services/currency_provider.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

// The table part of a stock list: the paged table over the list's record model with the pager
// under it, or, when the page has no rows, an empty state (an icon and a text) in their place. It
// draws what its list hands it and reports page, page-size and sort requests back; each list's
// table (a subclass) adds its columns and runs its row actions.
class StockTablePanel : public QWidget {
    Q_OBJECT
public:
    // Where the shown page lies, as the list hands it over.
    struct Window {
        int pageIndex = 0; // 0-based
        int pageSize = 10;
        qint64 total = 0;
        int rowsOnPage = 0; // the pager's last row: page start + this, within the total
        std::optional<int> sortColumn;
        bool sortAscending = true;
    };

    // The pager words its texts with the stock lists' keys unless `pagerTexts` names others.
    StockTablePanel(const FaIconData& emptyIcon, const char* emptyTextKey, QWidget* parent = nullptr,
                    std::optional<PagerBar::Texts> pagerTexts = std::nullopt);

    PagedTableView* view() const { return m_view; }
    PagerBar* pager() const { return m_pager; }
    QLabel* emptyLabel() const { return m_emptyText; }
    bool showsEmptyPage() const;
    const Window& window() const { return m_window; }

signals:
    void pageRequested(int pageIndex);
    void pageSizeRequested(int pageSize);
    void sortRequested(int sortColumn, bool ascending);

protected:
    // Makes the list's record model with its tick column and shows it: `columns` makes the
    // columns, again when the language changes; a change of currency redraws the cells. Each
    // row action ("view", "edit", "stock", "barcode", "delete") goes to `runAction` with the
    // row's record.
    template <class R>
    RecordTableModel<R>* makeModel(typename RecordTableModel<R>::IdOf idOf, RecordTableModelBase::UntickAll untickAll,
                                   std::function<std::vector<RecordColumn<R>>()> columns,
                                   std::function<void(const QString& action, const R& record)> runAction) {
        auto* model = new RecordTableModel<R>(std::move(idOf), this);
        model->setTickColumn(true);
        model->setUntickAll(untickAll);
        model->setColumns(columns());
        attachModel(model);
        connect(view(), &PagedTableView::actionTriggered, this, [model, runAction](int row, const QString& action) {
            if (row >= 0 && row < model->rowCount()) runAction(action, model->record(row));
        });
        connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this,
                [model] { model->setRecords(model->records()); });
        onLanguageChanged(this, [this, model, columns] {
            model->setColumns(columns());
            view()->applyPreferredWidths();
        });
        return model;
    }
    // The five row actions of a stock list (view, edit, stock, barcode, delete) in their colours,
    // with the tool tips given; `stockColour` is the stock action's green.
    static std::vector<CellAction> rowActions(const QString& editTip, const QString& stockTip, const QString& barcodeTip,
                                              const QString& deleteTip, const QColor& stockColour = QColor(0x2e, 0x7d, 0x32));
    // The subclass's model, once it is made (before the first page is shown).
    void attachModel(RecordTableModelBase* model);
    // Shows the page window: sort arrow, pager numbers, the table or the empty state.
    void showWindow(const Window& window, bool empty);

private:
    void showEmptyState();

    Window m_window;
    const char* m_emptyKey;
    FaIconData m_emptyIconData;
    FaIcon* m_emptyIcon = nullptr;
    PagedTableView* m_view = nullptr;
    PagerBar* m_pager = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_tablePage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyText = nullptr;
};
