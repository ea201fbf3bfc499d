#include "ui/inventory/stock_list_actions.h"

#include "core/csv_writer.h"
#include "core/localization.h"
#include "core/paged_list.h"
#include "core/seams.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/initial_icon.h"
#include "ui/widgets/record_table_model.h"
#include "ui/widgets/widget_screen_context.h"

#include <QPointer>
#include <memory>

namespace stockactions {

QCoro::Task<QVariant> openForResult(QWidget* host, QWidget* screen) {
    Navigator* nav = Navigator::of(host);
    if (!nav) {
        delete screen;
        co_return QVariant();
    }
    auto task = nav->pushForResult(screen);
    const QVariant result = co_await std::move(task);
    co_return result;
}

void open(QWidget* host, QWidget* screen) {
    if (Navigator* nav = Navigator::of(host)) nav->push(screen);
    else delete screen;
}

QCoro::Task<bool> deleteSelected(QWidget* host, RecordTableModelBase* model, BulkDeleteTexts texts, DeleteOne deleteOne,
                                 std::function<void(bool)> setBusy, std::optional<QStringList> only, ConnectionCheck connected) {
    QPointer<QWidget> self(host);
    QPointer<RecordTableModelBase> table(model);
    const QStringList ids = only ? *only : model->selectionOrder();
    if (ids.isEmpty() && !texts.askWhenEmpty) co_return false;
    auto ask = ConfirmDialog::ask(host, {texts.title, texts.question, trKey("cancel"),
                                         texts.confirm.isEmpty() ? trKey("delete") : texts.confirm, fa::warning, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return false;
    setBusy(true);
    if (connected) {
        auto check = connected();
        const bool online = co_await std::move(check);
        if (!self) co_return true;
        if (!online) {
            setBusy(false);
            WidgetScreenContext::of(host)->showSnackBar(trKey("delete_needs_connection"), 4000, ScreenContext::Tone::Error);
            co_return true;
        }
    }

    auto deleted = std::make_shared<QStringList>();
    std::function<QCoro::Task<StepError>(const QString&)> step = [deleteOne, deleted](const QString& id) -> QCoro::Task<StepError> {
        auto task = deleteOne(id);
        const DeleteResult r = co_await std::move(task);
        if (r.outcome == DeleteResult::Outcome::Offline) co_return trKey("delete_needs_connection");
        if (r.deleted()) *deleted << id;
        co_return QString();
    };
    auto run = runSequentially<QString>(std::vector<QString>(ids.begin(), ids.end()), step);
    const BulkOutcome outcome = co_await std::move(run);
    if (!self || !table) co_return true;
    if (outcome.error.isEmpty()) {
        table->clearSelection();
    } else {
        // Stopped for want of a connection: what was not deleted stays selected for another try.
        for (const QString& id : *deleted) table->setSelected(id, false);
    }
    setBusy(false);
    auto context = WidgetScreenContext::of(host);
    const QString deletedText = texts.deleted(qint64(deleted->size()));
    if (outcome.error.isEmpty()) {
        context->showSnackBar(deletedText, 4000, ScreenContext::Tone::Success);
    } else if (texts.countWhenStopped) {
        context->showSnackBar(deletedText +
                                  QLatin1Char(' ') + outcome.error,
                              6000, ScreenContext::Tone::Error);
    } else {
        const int notDeleted = int(ids.size()) - int(deleted->size());
        context->showSnackBar(trKey("bulk_delete_incomplete", {{QStringLiteral("failed"), QString::number(notDeleted)},
                                                               {QStringLiteral("total"), QString::number(ids.size())}}) +
                                  QLatin1Char(' ') + outcome.error,
                              6000, ScreenContext::Tone::Error);
    }
    co_return true;
}

QCoro::Task<> exportCsv(QWidget* host, QList<QStringList> table, QString proposedName, QString emptyText,
                        QString dialogTitle) {
    auto context = WidgetScreenContext::of(host);
    if (table.size() <= 1) {
        context->showSnackBar(emptyText, 4000);
        co_return;
    }
    const QString text = csv::encode(table);
    auto choose = seams::dialogs().saveFile(dialogTitle.isEmpty() ? trKey("please_select_output_file") : dialogTitle, proposedName, QStringLiteral("CSV (*.csv)"));
    const QString path = co_await std::move(choose);
    if (path.isEmpty()) co_return;
    QString error;
    const bool ok = csv::writeUtf8(path, text, &error);
    if (!context->isShown()) co_return;
    if (ok)
        context->showSnackBar(trKey("export_success", {{QStringLiteral("path"), path}}), 4000, ScreenContext::Tone::Success);
    else
        context->showSnackBar(trKey("export_failed", {{QStringLiteral("error"), error}}), 4000, ScreenContext::Tone::Error);
}

void showStockChange(QWidget* host, const StockChangeResult& result, const QString& updatedText, const char* failedKey) {
    auto context = WidgetScreenContext::of(host);
    if (!context->isShown()) return;
    switch (result.outcome) {
    case StockChangeResult::Outcome::Updated:
        if (!updatedText.isEmpty()) context->showSnackBar(updatedText, 4000, ScreenContext::Tone::Success);
        return;
    case StockChangeResult::Outcome::Queued:
        context->showSnackBar(trKey("stock_change_queued"), 4000, ScreenContext::Tone::Warning);
        return;
    case StockChangeResult::Outcome::Refused:
    case StockChangeResult::Outcome::Failed:
        context->showSnackBar(trKey(failedKey, {{QStringLiteral("error"), result.message}}), 4000, ScreenContext::Tone::Error);
        return;
    }
}

void showNotDeleted(QWidget* host, const DeleteResult& result, const char* failedKey) {
    const QString text = result.outcome == DeleteResult::Outcome::Offline
                             ? trKey("delete_needs_connection")
                             : trKey(failedKey, {{QStringLiteral("error"), result.error}});
    WidgetScreenContext::of(host)->showSnackBar(text, 4000, ScreenContext::Tone::Error);
}

QIcon letterIcon(const QString& letter) { return initialIcon(letter, QColor(0xff, 0xeb, 0xee), QColor(0xb7, 0x1c, 0x1c)); }

void showBarcodeSave(QWidget* host, const BarcodeSaveResult& result, const std::function<void()>& onSaved) {
    auto context = WidgetScreenContext::of(host);
    if (result.outcome == BarcodeSaveResult::Outcome::Saved) {
        if (onSaved) onSaved();
    } else if (result.outcome == BarcodeSaveResult::Outcome::Queued) {
        context->showSnackBar(trKey("barcode_save_queued"), 4000, ScreenContext::Tone::Warning);
    } else {
        context->showSnackBar(trKey("barcode_save_failed", {{QStringLiteral("error"), result.message}}), 4000,
                              ScreenContext::Tone::Error);
    }
}

} // namespace stockactions
