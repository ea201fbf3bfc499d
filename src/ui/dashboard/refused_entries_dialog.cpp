/*
 * Shows a card listing the entries that SyncService::refusedEntries returns, read once while the
 * dialog is constructed, so later changes to that list do not appear in an open dialog. The
 * constructor stacks the title, an intro or error line, one tinted box per entry and the close
 * button. buildEntry makes each box and takes its wording from the text functions, which work from
 * the entry alone and the current translations.
 */
#include "ui/dashboard/refused_entries_dialog.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Dark serves the title and ordinary values, grey the row labels and the normal intro, red the
// refusal reason and a failed read.
const QColor kRefusedDark(0x1E, 0x29, 0x3B);
const QColor kRefusedGrey(0x6B, 0x72, 0x80);
const QColor kRefusedRed(0xB9, 0x1C, 0x1C);

QString kindText(RefusedEntry::Kind kind, const QString& path) {
    using Kind = RefusedEntry::Kind;
    // Without a default label, a compiler with switch warnings on can point out a newly added kind
    // that has no text here.
    switch (kind) {
    case Kind::GlassesOrder: return trKey("refused_kind_glasses_order");
    case Kind::RepairJob: return trKey("refused_kind_repair_job");
    case Kind::Sale: return trKey("refused_kind_sale");
    case Kind::Expense: return trKey("refused_kind_expense");
    case Kind::Vendor: return trKey("refused_kind_vendor");
    case Kind::LedgerEntry: return trKey("refused_kind_ledger_entry");
    case Kind::FrameStockChange: return trKey("refused_kind_frame_stock");
    case Kind::LensStockChange: return trKey("refused_kind_lens_stock");
    case Kind::SpectacleLens: return trKey("refused_kind_lens");
    case Kind::Frame: return trKey("refused_kind_frame");
    case Kind::ContactLens: return trKey("refused_kind_contact_lens");
    case Kind::Product: return trKey("refused_kind_product");
    case Kind::ShopProfile: return trKey("refused_kind_shop_profile");
    case Kind::DeviceRegistration: return trKey("refused_kind_device");
    case Kind::Other: break;
    }
    // Only this fallback uses the path: it is put into the text when there is one, and an entry
    // without a path is called unreadable.
    return path.isEmpty() ? trKey("refused_kind_unreadable") : trKey("refused_kind_other", {{QStringLiteral("path"), path}});
}

// A status as the customer list names it; another text as it was stored.
QString statusText(const QString& status) {
    // Lower case serves the comparison only: "Canceled" and "CANCELLED" both find the cancelled
    // text, while an unlisted "Ready" comes back with its capital.
    const QString s = status.toLower();
    if (s == QLatin1String("completed")) return trKey("completed");
    if (s == QLatin1String("pending")) return trKey("pending");
    if (s == QLatin1String("cancelled") || s == QLatin1String("canceled")) return trKey("cancelled");
    return status;
}

// The time first, then the day: the AM/PM word stands between the two groups of figures, so that
// a line read from the right does not join the year and the time into one group read backwards.
QString momentText(qint64 ms) {
    // Zero or less counts as no time; formatted as a date, 0 would show up as a moment around 1
    // January 1970.
    if (ms <= 0) return trKey("refused_not_recorded");
    return shownDate(QDateTime::fromMSecsSinceEpoch(ms), QStringLiteral("hh:mm AP, dd MMM yyyy"));
}

} // namespace

QString RefusedEntriesDialog::recordText(const RefusedEntry& entry) {
    // The kind always comes first, so the line is never without a part. A sale with name "Ana" and
    // serial "12" reads as the sale label, then "Ana", then "#12"; joining at the end leaves no
    // stray dot when either is empty.
    QStringList parts{kindText(entry.kind, entry.path)};
    if (!entry.name.isEmpty()) parts << entry.name;
    if (!entry.serial.isEmpty()) parts << QStringLiteral("#") + entry.serial;
    return parts.join(QStringLiteral(" · "));
}

QString RefusedEntriesDialog::changeText(const RefusedEntry& entry) {
    switch (entry.change) {
    case RefusedEntry::Change::New: return trKey("refused_change_new");
    case RefusedEntry::Change::Changed:
        // A change that sets a status names the new status; any other edit gets the general
        // wording.
        return entry.statusSet.isEmpty()
                   ? trKey("refused_change_edit")
                   : trKey("refused_change_status", {{QStringLiteral("status"), statusText(entry.statusSet)}});
    case RefusedEntry::Change::Unreadable: break;
    }
    return trKey("refused_change_unreadable");
}

QString RefusedEntriesDialog::reasonText(const RefusedEntry& entry) {
    // This test has to come first: an unrecorded reason would otherwise pass for a server that
    // gave none. After it, the server's own words win over the status number, so an empty reason
    // with status 409 shows the text with 409, and with status 0 the text for no reason.
    if (!entry.reasonRecorded) return trKey("refused_reason_not_recorded");
    if (!entry.reason.isEmpty()) return entry.reason;
    if (entry.status > 0) return trKey("refused_reason_status", {{QStringLiteral("status"), QString::number(entry.status)}});
    return trKey("refused_reason_none");
}

QWidget* RefusedEntriesDialog::buildEntry(const RefusedEntry& entry, int index) {
    auto* box = new QWidget(card());
    box->setObjectName(QStringLiteral("refusedEntry_%1").arg(index));
    box->setAttribute(Qt::WA_StyledBackground);
    // Selecting by the indexed object name keeps the border and background on this box; a bare
    // rule would also reach the labels inside it.
    box->setStyleSheet(QStringLiteral("#%1 { background: #FEF2F2; border: 1px solid #FECACA; border-radius: 12px; }")
                           .arg(box->objectName()));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(6);
    QLabel* record = styledLabel(recordText(entry), 15, true, kRefusedDark, box);
    record->setObjectName(QStringLiteral("refusedRecord"));
    // Names are stored text, so one containing something like "<b>" must appear as typed and not
    // be read as markup.
    record->setTextFormat(Qt::PlainText);
    wrapWithRoom(record);
    // Where reading starts, also a Latin name in a card read from the right.
    readingdir::keepAtReadingStart(record);
    col->addWidget(record);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    // The name becomes the value label's object name and also picks out the reason row for its
    // red, bold style, so renaming "refusedReason" here means changing the comparison in the loop
    // too.
    const struct {
        const char* name;
        QString label;
        QString value;
    } rows[] = {
        {"refusedChange", trKey("refused_change_label"), changeText(entry)},
        {"refusedReason", trKey("refused_reason_label"), reasonText(entry)},
        {"refusedSaved", trKey("refused_saved_label"), momentText(entry.madeAtMs)},
        {"refusedWhen", trKey("refused_when_label"), momentText(entry.refusedAtMs)},
    };
    int row = 0;
    for (const auto& r : rows) {
        QLabel* label = styledLabel(r.label, 12, false, kRefusedGrey, box);
        wrapWithRoom(label);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        const bool reason = QLatin1String(r.name) == QLatin1String("refusedReason");
        QLabel* value = styledLabel(r.value, 13, reason, reason ? kRefusedRed : kRefusedDark, box);
        value->setObjectName(QLatin1String(r.name));
        value->setTextFormat(Qt::PlainText);
        wrapWithRoom(value);
        readingdir::keepAtReadingStart(value);
        grid->addWidget(value, row, 1);
        ++row;
    }
    // The grid is created without a parent and gets its owner here; its labels already belong to
    // the box.
    col->addLayout(grid);
    return box;
}

RefusedEntriesDialog::RefusedEntriesDialog(QWidget* context) : CardDialog(context, 560) {
    setObjectName(QStringLiteral("refusedEntriesDialog"));
    QString error;
    m_entries = SyncService::refusedEntries(&error);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new FaIcon(fa::exclamationCircle, 24, QColor(0xD3, 0x2F, 0x2F), card()));
    QLabel* title = styledLabel(trKey("refused_title"), 18, true, kRefusedDark, card());
    title->setObjectName(QStringLiteral("refusedTitle"));
    wrapWithRoom(title);
    head->addWidget(title, 1);
    cardLayout()->addLayout(head);

    // A read error takes the place of the intro, and whatever entries were returned are still
    // listed below it. With no error and no entries, only the intro and the button follow the
    // title.
    QLabel* intro = styledLabel(error.isEmpty() ? trKey("refused_intro")
                                                : trKey("refused_unreadable", {{QStringLiteral("error"), error}}),
                                13, false, error.isEmpty() ? kRefusedGrey : kRefusedRed, card());
    intro->setObjectName(QStringLiteral("refusedIntro"));
    intro->setTextFormat(Qt::PlainText);
    wrapWithRoom(intro);
    cardLayout()->addWidget(intro);

    for (int i = 0; i < m_entries.size(); ++i) cardLayout()->addWidget(buildEntry(m_entries[i], i));

    // A button takes "&" as a shortcut marker, so the translated text is passed through
    // mnemonicSafe first.
    auto* close = new QPushButton(mnemonicSafe(trKey("close")), card());
    close->setObjectName(QStringLiteral("refusedClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumHeight(38);
    close->setStyleSheet(QStringLiteral("QPushButton { background: #1E293B; color: white; font-weight: bold; border: none; "
                                        "border-radius: 10px; padding: 0 24px; }"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    cardLayout()->addWidget(close, 0, Qt::AlignRight);
}
