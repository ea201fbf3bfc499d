/*
 * Builds two dialogs of the stock lists' import: the wizard with its three steps, and the report
 * shown after an upload. The wizard uploads nothing itself: its file button closes it and passes
 * the list, the module and the callback to the static coroutine upload(), which awaits the
 * service, runs the callback and then opens the report. The list screen can be closed while that
 * runs, so it travels as a QPointer and is tested again after each point where it may have gone.
 * Both show functions return at once with a dialog that deletes itself on closing.
 */
#include "ui/inventory/bulk_import_wizard.h"

#include "core/localization.h"
#include "ui/inventory/stock_icons.h"
#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/widget_screen_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The fixed 30 by 30 size and the 15 px radius belong together: half the side as radius makes the
// mark a circle. Change one and the other has to follow.
QLabel* stepMark(const QString& number, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(number, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(30, 30);
    l->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 15px; font-weight: bold;").arg(colour.name()));
    return l;
}

QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return line;
}

// Long translations break onto further lines here instead of widening the dialog; both dialogs
// build their running text through this.
QLabel* wrapped(const QString& text, int px, bool bold, const QColor& colour, QWidget* parent) {
    QLabel* l = styledLabel(text, px, bold, colour, parent);
    l->setWordWrap(true);
    return l;
}

// One step: its mark, title and text, and an optional button at the end of the line.
QWidget* stepRow(QLabel* mark, const QString& title, const QString& text, QPushButton* button, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(12);
    // Held at the top so that the mark stays beside the title when the text below it wraps to
    // several lines.
    h->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(wrapped(title, 14, true, QColor(0x21, 0x21, 0x21), row));
    texts->addWidget(wrapped(text, 12, false, QColor(0x61, 0x61, 0x61), row));
    // The texts take all the spare width, which pushes the button to the end of the line. Adding
    // the mark and the button to this layout also makes them children of the row, whatever parent
    // they were created with.
    h->addLayout(texts, 1);
    // A step without an action passes null, as step 2 does, and its texts then run to the end of
    // the line.
    if (button) h->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// Without a list screen the wizard has no parent window, and the download button and the upload do
// nothing. The member entry for the module is kept in the wizard, since the title and both actions
// read from it later.
BulkImportWizard::BulkImportWizard(QWidget* listScreen, const QString& module, std::function<void()> onDone)
    : QDialog(listScreen ? widgethost::windowOf(listScreen) : nullptr), m_list(listScreen), m_member(BulkImportMember::of(module)),
      m_onDone(std::move(onDone)) {
    setObjectName(QStringLiteral("bulkImportWizard"));
    // This counts when the dialog is shown with show(); open(), which showBulkImportWizard() uses,
    // makes it modal to its parent window only.
    setModal(true);
    setAttribute(Qt::WA_StyledBackground);
    // The selector matches the object name set above, so renaming one without the other loses the
    // background. Naming the dialog also keeps the rule from reaching the widgets inside it.
    setStyleSheet(QStringLiteral("#bulkImportWizard { background: white; border-radius: 16px; }"));
    setMinimumWidth(560);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(new FaIcon(stockicons::layers, 22, QColor(0x1e, 0x29, 0x3b), this));
    m_title = wrapped(trKey("import_module_title", {{QStringLiteral("module"), m_member.title()}}), 18, true,
                      QColor(0x1e, 0x29, 0x3b), this);
    m_title->setObjectName(QStringLiteral("wizardTitle"));
    titleRow->addWidget(m_title, 1);
    col->addLayout(titleRow);
    col->addWidget(wrapped(trKey("wizard_intro_desc"), 13, false, QColor(0x54, 0x6e, 0x7a), this));

    // A button reads an ampersand in its text as a shortcut mark, so translated captions pass
    // through mnemonicSafe() first.
    m_download = new QPushButton(FaIcon::toIcon(stockicons::download, 14, QColor(0x15, 0x65, 0xc0)), mnemonicSafe(trKey("download_btn")), this);
    m_download->setObjectName(QStringLiteral("wizardDownload"));
    m_download->setCursor(Qt::PointingHandCursor);
    m_download->setStyleSheet(QStringLiteral("QPushButton { color: #1565C0; border: 1px solid #1565C0; border-radius: 8px;"
                                             " padding: 6px 14px; background: white; }"));
    col->addWidget(stepRow(stepMark(QStringLiteral("1"), QColor(0x19, 0x76, 0xd2), this), trKey("step_1_title_wizard"),
                           trKey("step_1_desc_wizard"), m_download, this));
    col->addWidget(rule(this));
    col->addWidget(stepRow(stepMark(QStringLiteral("2"), QColor(0xff, 0xa0, 0x00), this), trKey("step_2_title_wizard"),
                           trKey("step_2_desc_wizard"), nullptr, this));
    col->addWidget(rule(this));
    m_selectFile = new QPushButton(mnemonicSafe(trKey("select_file_btn")), this);
    m_selectFile->setObjectName(QStringLiteral("wizardSelectFile"));
    m_selectFile->setCursor(Qt::PointingHandCursor);
    m_selectFile->setStyleSheet(QStringLiteral("QPushButton { background: #1e293b; color: white; font-weight: bold;"
                                               " border-radius: 8px; padding: 7px 16px; }"));
    col->addWidget(stepRow(stepMark(QStringLiteral("3"), QColor(0x38, 0x8e, 0x3c), this), trKey("step_3_title_wizard"),
                           trKey("step_3_desc_wizard"), m_selectFile, this));

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(mnemonicSafe(trKey("cancel")), this);
    m_cancel->setObjectName(QStringLiteral("wizardCancel"));
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: #757575; padding: 6px 14px; }"));
    actions->addWidget(m_cancel);
    col->addLayout(actions);

    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_download, &QPushButton::clicked, this, [this] {
        // The wizard stays open; the download speaks through the list, and a notice of it opens
        // over the wizard while the wizard is open.
        if (m_list) BulkImportService::downloadTemplateSheet(WidgetScreenContext::over(m_list, this), m_member.module);
    });
    // The list, module and callback are copied to locals before accept(), because closing
    // schedules the wizard's deletion when it was shown with WA_DeleteOnClose. From then on
    // nothing may depend on its members; upload() is static for the same reason.
    connect(m_selectFile, &QPushButton::clicked, this, [this] {
        const QPointer<QWidget> list = m_list;
        const QString module = m_member.module;
        const auto onDone = m_onDone;
        // Closed before the file dialog opens: a cancelled choice leaves the user on the list.
        accept();
        // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
        // without anyone holding it.
        upload(list, module, onDone);
    });
}

// Placed before it is opened, so that it appears where it belongs. The returned pointer is good
// only until the wizard closes, so a caller that keeps it needs a QPointer.
BulkImportWizard* BulkImportWizard::showBulkImportWizard(QWidget* listScreen, const QString& module,
                                                         std::function<void()> onDone) {
    auto* wizard = new BulkImportWizard(listScreen, module, std::move(onDone));
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    DialogPlacer::place(wizard);
    wizard->open();
    return wizard;
}

// The parameters are taken by value because the coroutine outlives the call: a reference to the
// caller's locals would dangle after the first suspension.
QCoro::Task<> BulkImportWizard::upload(QPointer<QWidget> listScreen, QString module, std::function<void()> onDone) {
    if (!listScreen) co_return;
    auto task = BulkImportService::executeBulkImport(WidgetScreenContext::of(listScreen), module);
    const std::optional<BulkImportReport> report = co_await std::move(task);
    // Cancelled or failed (the service has said why), or the list closed meanwhile.
    if (!report || !listScreen) co_return;
    // The reload starts before the report opens and is not waited for.
    if (onDone) onDone();
    // Tested again because onDone is the caller's code and may itself close the list; the report
    // needs the list's window as its parent.
    if (!listScreen) co_return;
    ImportReportDialog::showImportReportDialog(listScreen, module, *report);
}

// Everything is turned into widgets here and neither member nor report is kept, so both need to
// live only as long as this call. Two separate choices shape the dialog: the second count box
// follows failedCount, while the lower half follows the rows that failureRows() returns.
ImportReportDialog::ImportReportDialog(const BulkImportMember& member, const BulkImportReport& report, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("importReportDialog"));
    setModal(true);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#importReportDialog { background: white; border-radius: 16px; }"));
    setFixedWidth(500);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);

    QLabel* title = wrapped(trKey("upload_summary_title", {{QStringLiteral("module"), member.title()}}), 20, true,
                            QColor(0x1e, 0x29, 0x3b), this);
    title->setObjectName(QStringLiteral("reportTitle"));
    col->addWidget(title);
    col->addWidget(wrapped(trKey("review_import_results"), 13, false, QColor(0x75, 0x75, 0x75), this));

    // Puts an icon above a count in a tinted frame. The label comes in without a parent and the
    // frame takes it over, so each label made for a box must be passed here or it would leak. Both
    // frames share one object name, but each has its own style sheet and so its own ground colour.
    auto box = [this](const FaIconData& icon, const QColor& colour, const QColor& ground, QLabel* text) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("countBox"));
        frame->setStyleSheet(QStringLiteral("#countBox { background: %1; border-radius: 10px; }").arg(ground.name()));
        auto* v = new QVBoxLayout(frame);
        v->setContentsMargins(12, 12, 12, 12);
        v->addWidget(new FaIcon(icon, 24, colour, frame), 0, Qt::AlignHCenter);
        text->setParent(frame);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        return frame;
    };
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(12);
    const QColor green(0x2e, 0x7d, 0x32);
    m_added = wrapped(trCount(report.successCount, "items_added_success_one", "items_added_success"), 13,
                      true, green, nullptr);
    m_added->setObjectName(QStringLiteral("addedCount"));
    boxes->addWidget(box(fa::checkCircle, green, QColor(0xe8, 0xf5, 0xe9), m_added), 1);
    // Zero and any negative count both give the neutral box; the red one needs at least one
    // failure.
    m_noErrors = report.failedCount <= 0;
    if (m_noErrors) {
        const QColor blueGrey(0x54, 0x6e, 0x7a);
        m_refused = wrapped(trKey("no_errors_found"), 13, true, blueGrey, nullptr);
        boxes->addWidget(box(fa::shield, blueGrey, QColor(0xec, 0xef, 0xf1), m_refused), 1);
    } else {
        const QColor red(0xc6, 0x28, 0x28);
        m_refused = wrapped(trCount(report.failedCount, "items_rejected_errors_one", "items_rejected_errors"),
                            13, true, red, nullptr);
        boxes->addWidget(box(fa::exclamationCircle, red, QColor(0xff, 0xeb, 0xee), m_refused), 1);
    }
    // Named after the branches, so the label has the same object name whichever box was built.
    m_refused->setObjectName(QStringLiteral("refusedCount"));
    col->addLayout(boxes);

    const QList<ImportFailureRow> rows = bulkimport::failureRows(report);
    if (!rows.isEmpty()) {
        auto* heading = new QHBoxLayout;
        heading->addWidget(new FaIcon(fa::warning, 16, QColor(0xef, 0x6c, 0x00), this));
        heading->addWidget(wrapped(trKey("action_required_issues"), 14, true, QColor(0x21, 0x21, 0x21), this), 1);
        col->addLayout(heading);
        col->addWidget(wrapped(trKey("skipped_items_warning"), 12, false, QColor(0x75, 0x75, 0x75), this));
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("failureList"));
        scroll->setFixedHeight(180);
        // Lets the inner widget follow the width of the view, so that long reasons wrap there
        // instead of running out sideways.
        scroll->setWidgetResizable(true);
        scroll->setStyleSheet(QStringLiteral("#failureList { border: 1px solid #E0E0E0; border-radius: 8px; }"));
        auto* inner = new QWidget(scroll);
        auto* list = new QVBoxLayout(inner);
        list->setContentsMargins(8, 4, 8, 4);
        list->setSpacing(0);
        for (int i = 0; i < rows.size(); ++i) {
            // Lines go between rows only: three rows get two lines, a single row none.
            if (i > 0) list->addWidget(rule(inner));
            const ImportFailureRow& r = rows.at(i);
            auto* row = new QWidget(inner);
            auto* grid = new QHBoxLayout(row);
            grid->setContentsMargins(0, 6, 0, 6);
            auto* badge = new QLabel(trKey("row_index_label", {{QStringLiteral("index"), r.badge}}), row);
            badge->setObjectName(QStringLiteral("rowBadge"));
            badge->setStyleSheet(QStringLiteral("background: #D32F2F; color: white; border-radius: 6px; padding: 2px 8px;"
                                                " font-weight: bold;"));
            grid->addWidget(badge, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            // The fallback text stands in only for a missing identifier; one that is present but
            // empty is shown empty. The reason below works the same way, with a fallback text that
            // depends on the module.
            QLabel* ident = wrapped(r.identifier ? *r.identifier : trKey("unknown_item"), 13, true, QColor(0x21, 0x21, 0x21), row);
            QLabel* reason = wrapped(r.reason ? *r.reason : trKey(member.noReasonKey), 12, false, QColor(0x61, 0x61, 0x61), row);
            texts->addWidget(ident);
            texts->addWidget(reason);
            grid->addLayout(texts, 1);
            list->addWidget(row);
            // The order badge, identifier, reason is what callers of failureRows() index by, so it
            // must not change.
            m_rows << QList<QLabel*>{badge, ident, reason};
        }
        // With few rows the stretch takes the rest of the 180 px and keeps the rows together at
        // the top.
        list->addStretch(1);
        // Set once the inner widget has its layout and rows, as QScrollArea expects; the scroll
        // area then owns it.
        scroll->setWidget(inner);
        col->addWidget(scroll);
    } else {
        auto* passed = new QVBoxLayout;
        passed->addWidget(new FaIcon(fa::checkCircle, 36, green, this), 0, Qt::AlignHCenter);
        m_allPassed = wrapped(trKey(member.allPassedKey), 14, true, green, this);
        m_allPassed->setObjectName(QStringLiteral("allPassed"));
        m_allPassed->setAlignment(Qt::AlignCenter);
        passed->addWidget(m_allPassed);
        col->addLayout(passed);
    }

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_done = new QPushButton(mnemonicSafe(trKey("done_btn")), this);
    m_done->setObjectName(QStringLiteral("reportDone"));
    m_done->setCursor(Qt::PointingHandCursor);
    m_done->setStyleSheet(QStringLiteral("QPushButton { background: #1e293b; color: white; border-radius: 8px; padding: 7px 20px;"
                                         " font-weight: bold; }"));
    actions->addWidget(m_done);
    col->addLayout(actions);
    connect(m_done, &QPushButton::clicked, this, [this] { accept(); });
}

// Without a list screen the report opens with no parent window. The report is read in full by the
// constructor, so the caller's copy may go as soon as this returns.
ImportReportDialog* ImportReportDialog::showImportReportDialog(QWidget* listScreen, const QString& module,
                                                               const BulkImportReport& report) {
    auto* dialog = new ImportReportDialog(BulkImportMember::of(module), report, listScreen ? widgethost::windowOf(listScreen) : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPlacer::place(dialog);
    dialog->open();
    return dialog;
}
