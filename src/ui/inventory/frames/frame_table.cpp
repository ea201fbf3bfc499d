/*
 * Shows one page of frames and runs what its row buttons ask for. The constructor gives the model
 * its columns and a dispatcher of action names, and setPage() then swaps in rows and tells the
 * panel which window they are. Edit, stock and delete are coroutines that hold their own copy of
 * the frame and a QPointer to the table, since the table may be gone when a dialog or service
 * answers. Their results come back as a reload request or, for stock, as a replaced row.
 */
#include "ui/inventory/frames/frame_table.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/currency_provider.h"
#include "ui/inventory/frames/frame_details_dialog.h"
#include "ui/inventory/frames/frame_form.h"
#include "ui/inventory/frames/update_stock_dialog.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/widgets/barcode_label_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/reading_direction.h"

#include <QFontMetrics>
#include <QPointer>

namespace {
const QColor kFrameTableGreen(0x2e, 0x7d, 0x32);
const QColor kFrameTableRed(0xd3, 0x2f, 0x2f);
const QColor kFrameTablePurple(0x6a, 0x1b, 0x9a);


// At most two lines of `width`: the rest is cut with an ellipsis.
QString twoLines(const QString& text, int width) {
    // Widths are measured with the application's default font, not with a font taken from the
    // cell.
    const QFontMetrics fm{QFont()};
    if (fm.horizontalAdvance(text) <= width) return text;
    int cut = 0;
    // Finds the longest prefix that fits by growing it one character at a time and stopping at the
    // first that is too wide.
    for (int i = 1; i <= text.size(); ++i) {
        if (fm.horizontalAdvance(text.left(i)) > width) break;
        cut = i;
    }
    // Breaks at the last blank of that prefix. With 11 characters fitting, "Half Rim Matte" gives
    // "Half Rim Ma", whose last blank is at 8, so the lines are "Half Rim" and "Matte". Without a
    // blank after the first character the word itself is split.
    const int space = text.left(cut).lastIndexOf(QLatin1Char(' '));
    if (space > 0) cut = space;
    return text.left(cut).trimmed() + QLatin1Char('\n') + fm.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width);
}
} // namespace

FrameTable::FrameTable(QWidget* parent) : StockTablePanel(stockicons::inventory, "no_frames_found", parent) {
    setObjectName(QStringLiteral("frameTable"));
    // The action strings are the contract with the row buttons: one with no branch here is
    // silently ignored. The tasks of the coroutine handlers are dropped, and they run on by
    // themselves.
    m_model = makeModel<FrameModel>(
        [](const FrameModel& f) { return f.id; }, RecordTableModelBase::UntickAll::WholeSelection,
        [this] { return buildColumns(); },
        [this](const QString& action, const FrameModel& frame) {
            if (action == QLatin1String("view")) viewFrame(frame);
            else if (action == QLatin1String("edit")) editFrame(frame);
            else if (action == QLatin1String("stock")) _updateFrameStock(frame);
            else if (action == QLatin1String("barcode")) openBarcode(frame);
            else if (action == QLatin1String("delete")) _deleteFrame(frame);
        });
    setPage({}, {});
}

std::vector<RecordColumn<FrameModel>> FrameTable::buildColumns() {
    using Col = RecordColumn<FrameModel>;
    std::vector<Col> cols;
    // The text is elided at 130 of the column's 170 pixels, which leaves room for the letter icon;
    // the tooltip keeps the full brand.
    Col brand{QStringLiteral("brand_col"),
              [](const FrameModel& f) { return QFontMetrics(QFont()).elidedText(f.brand, Qt::ElideRight, 130); }};
    brand.icon = [](const FrameModel& f) { return stockactions::letterIcon(framelist::badgeLetter(f.brand)); };
    brand.toolTip = [](const FrameModel& f) { return f.brand; };
    brand.bold = true;
    brand.sortIndex = 1;
    brand.width = 170;
    cols.push_back(brand);
    // Builds a column from a pointer to the text member it shows. The text gets 16 pixels less
    // than the column, so the 140 wide model column wraps at 124.
    const auto text = [](const char* header, QString FrameModel::*member, int sortIndex, int width) {
        Col c{QString::fromLatin1(header), [member, width](const FrameModel& f) { return twoLines(f.*member, width - 16); }};
        c.toolTip = [member](const FrameModel& f) { return f.*member; };
        c.sortIndex = sortIndex;
        c.width = width;
        return c;
    };
    cols.push_back(text("model_number_col", &FrameModel::modelNumber, 2, 140));
    cols.push_back(text("color_col", &FrameModel::color, 3, 110));
    cols.push_back(text("size_col", &FrameModel::size, 4, 100));
    Col type{QStringLiteral("frame_type_col")};
    type.badge = [](const FrameModel& f) -> std::optional<CellBadge> {
        return CellBadge{f.frameType.isEmpty() ? QStringLiteral("—") : f.frameType, kFrameTablePurple};
    };
    type.sortIndex = 5;
    type.width = 130;
    cols.push_back(type);
    // The currency is read whenever the cell's text is asked for, not once when the columns are
    // built.
    Col price{QStringLiteral("selling_price_col"),
              [](const FrameModel& f) { return framelist::tableMoney(CurrencyProvider::instance().currency(), f.sellingPrice); }};
    price.bold = true;
    price.sortIndex = 6;
    price.width = 130;
    cols.push_back(price);
    Col stock{QStringLiteral("stock_col")};
    stock.badge = [](const FrameModel& f) -> std::optional<CellBadge> {
        if (framelist::isLowStock(f))
            return CellBadge{trKey("low_stock_badge", {{QStringLiteral("count"), readingdir::signedNumber(f.stockQuantity)}}), kFrameTableRed};
        return CellBadge{QString::number(f.stockQuantity), kFrameTableGreen};
    };
    stock.sortIndex = 7;
    stock.width = 110;
    cols.push_back(stock);
    Col added{QStringLiteral("date_added_col"), [](const FrameModel& f) { return framelist::tableDate(f.dateAdded); }};
    added.width = 110;
    cols.push_back(added);
    Col actions{QStringLiteral("actions_col")};
    actions.width = 210;
    actions.actions = [](const FrameModel&) {
        return rowActions(trKey("edit_frame_details_btn"), trKey("add_quantity_btn"), trKey("barcode_col"), trKey("delete"));
    };
    cols.push_back(actions);
    return cols;
}

void FrameTable::setPage(std::vector<FrameModel> rows, const Window& window) {
    m_model->setRecords(std::move(rows));
    Window w = window;
    // The count comes from the model after the move, overruling the caller's value, so the window
    // agrees with the rows shown.
    w.rowsOnPage = m_model->rowCount();
    showWindow(w, m_model->rowCount() == 0);
}

void FrameTable::viewFrame(const FrameModel& frame) {
    QPointer<FrameTable> self(this);
    FrameDetailsDialog::viewFrame(this, frame, [self] {
        if (self) emit self->reloadRequested(FrameTrigger::AfterChange);
    });
}

// The frame is taken by value: a reference into the model could dangle if a new page arrived
// during the wait. Only a result of true asks for a reload.
QCoro::Task<> FrameTable::editFrame(FrameModel frame) {
    QPointer<FrameTable> self(this);
    auto task = stockactions::openForResult(this, new AddFrameScreen(frame));
    const QVariant result = co_await std::move(task);
    if (self && result == QVariant(true)) emit self->reloadRequested(FrameTrigger::AfterChange);
}

// Asks for a change, sends it as a difference and then updates the one row. The QPointer is tested
// again after both waits, before any member is touched.
QCoro::Task<> FrameTable::_updateFrameStock(FrameModel frame) {
    QPointer<FrameTable> self(this);
    auto ask = UpdateStockDialog::ask(frame, this);
    const std::optional<framestock::StockUpdateResult> change = co_await std::move(ask);
    if (!self || !change) co_return;
    auto context = WidgetScreenContext::of(this);
    // The list's own check: a network is reported (no host lookup).
    if (SyncService::noConnection()) {
        // Without a network the entered change is dropped here, before the service is called.
        context->showSnackBar(trKey("internet_req_stock"), 4000);
        co_return;
    }
    auto task = FrameService::updateStock(frame, change->delta);
    const StockChangeResult result = co_await std::move(task);
    if (!self) co_return;
    switch (result.outcome) {
    case StockChangeResult::Outcome::Updated: {
        // The row, when still listed, takes what the server holds (or the new stock and now).
        const FrameModel stored = result.answer.is_object() ? FrameModel::fromJson(result.answer)
                                                            : frame.copyWith(result.newQty, PreciseDateTime::now());
        // The row is looked up by id after the wait, as a page loaded meanwhile may have moved or
        // dropped it; a negative row means there is nothing to replace.
        if (const int row = m_model->rowOf(frame.id); row >= 0) m_model->replaceRecord(row, stored);
        context->showSnackBar(framelist::stockUpdateText(change->delta), 4000);
        break;
    }
    // The row keeps its old stock here, since the change is still waiting to be sent.
    case StockChangeResult::Outcome::Queued:
        context->showSnackBar(trKey("stock_change_queued"), 4000, ScreenContext::Tone::Warning);
        break;
    case StockChangeResult::Outcome::Refused:
    case StockChangeResult::Outcome::Failed:
        context->showSnackBar(trKey("stock_update_failed", {{QStringLiteral("error"), result.message}}), 4000);
        break;
    }
}

void FrameTable::openBarcode(const FrameModel& frame) {
    QPointer<FrameTable> self(this);
    const QString id = frame.id;
    // The id is copied into the action, so saving needs neither the frame nor the table: with the
    // table gone the barcode is still sent, and just the message and the reload are skipped.
    BarcodeSaveAction save = [self, id](QString code) -> QCoro::Task<QString> {
        auto task = FrameService::saveBarcode(id, code);
        const BarcodeSaveResult r = co_await std::move(task);
        if (self) stockactions::showBarcodeSave(self, r, [&] { emit self->reloadRequested(FrameTrigger::AfterChange); });
        co_return QString();
    };
    BarcodeHelper::showBarcodeDialog(this, CurrencyProvider::instance().currency(), frame.barcode, std::move(save), frame.id,
                                     frame.brand + QStringLiteral(" - ") + frame.modelNumber, frame.sellingPrice);
}

QCoro::Task<> FrameTable::_deleteFrame(FrameModel frame) {
    QPointer<FrameTable> self(this);
    auto ask = ConfirmDialog::ask(this, {trKey("delete_frame_title"),
                                         trKey("delete_frame_confirm", {{QStringLiteral("brand"), frame.brand},
                                                                        {QStringLiteral("model"), frame.modelNumber}}),
                                         trKey("cancel"), trKey("delete"), std::nullopt, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    auto task = FrameService::deleteFrame(frame.id);
    const DeleteResult r = co_await std::move(task);
    if (!self) co_return;
    if (!r.deleted()) {
        // Nothing was deleted (the REST client's "deleted locally" included): the row stays.
        stockactions::showNotDeleted(this, r, "failed_to_delete_error");
        co_return;
    }
    m_model->removeId(frame.id);
    // The selection spans pages and is kept by id, so taking the row out is followed by unticking
    // its id; otherwise a deleted frame could stay selected.
    m_model->setSelected(frame.id, false);
    WidgetScreenContext::of(this)->showSnackBar(trKey("frame_deleted_success"), 4000);
    emit reloadRequested(FrameTrigger::AfterDelete);
}
