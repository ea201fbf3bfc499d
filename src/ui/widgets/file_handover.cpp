/*
 * Passes a file to the system through the print service or launcher seam and, when that fails,
 * builds a card from which the person can store a copy elsewhere. The three entry points in
 * filehandover meet in offer(), which logs the failure and opens FileNotOpenedDialog. The dialog
 * carries its own copy of the content, so saving again depends neither on the first file nor on
 * the caller. An empty path means that nothing was written, and then the error text is shown
 * instead of a place.
 */
#include "ui/widgets/file_handover.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/seams.h"
#include "services/document_output.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// A path reads left to right inside a right-to-left text too: without the marks, its leading
// slash would take the direction of the words around it and land at its other end.
QString pathText(const QString& path) {
    // U+200E is invisible and goes on both sides, so that text before and after the path is kept
    // from reordering its separators. The marks are for display: paths that are opened or written
    // never pass through here.
    const QChar ltrMark(0x200E);
    return ltrMark + QDir::toNativeSeparators(path) + ltrMark;
}
} // namespace

FileNotOpenedDialog::FileNotOpenedDialog(QWidget* context, const QString& path, const QString& error,
                                         const QByteArray& bytes, const QString& fileName)
    : CardDialog(context, 520), m_bytes(bytes), m_fileName(fileName) {
    setObjectName(QStringLiteral("fileNotOpenedDialog"));
    const QColor orange(0xC2, 0x41, 0x0C);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new FaIcon(fa::exclamationCircle, 26, orange, card()));
    QLabel* title = styledLabel(trKey("file_not_opened_title"), 18, true, QColor(0x1E, 0x29, 0x3B), card());
    title->setObjectName(QStringLiteral("fileNotOpenedTitle"));
    title->setWordWrap(true);
    head->addWidget(title, 1);
    cardLayout()->addLayout(head);

    // The path decides which message is shown: with one, error is ignored and the place goes on a
    // line of its own; without one, the text is built around error.
    const QString text = path.isEmpty()
                             ? trKey("file_not_written_msg", {{QStringLiteral("error"), error}})
                             : trKey("file_not_opened_msg") + QLatin1Char('\n') + pathText(path);
    m_message = styledLabel(text, 15, false, QColor(0x4B, 0x55, 0x63), card());
    m_message->setObjectName(QStringLiteral("fileNotOpenedText"));
    m_message->setWordWrap(true);
    // Paths and system error texts are shown literally, since automatic detection could take a "<"
    // in them for markup. Being selectable, the path can be copied.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardLayout()->addWidget(m_message);

    // Stays hidden, taking no room in the card, until saveAs() has a result to report.
    m_outcome = styledLabel(QString(), 14, true, QColor(0x15, 0x80, 0x3D), card());
    m_outcome->setObjectName(QStringLiteral("fileSaveAsOutcome"));
    m_outcome->setWordWrap(true);
    m_outcome->setTextFormat(Qt::PlainText);
    m_outcome->hide();
    cardLayout()->addWidget(m_outcome);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(mnemonicSafe(trKey("close")), card());
    close->setObjectName(QStringLiteral("fileNotOpenedClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumHeight(40);
    m_saveAs = new QPushButton(mnemonicSafe(trKey("file_save_as")), card());
    m_saveAs->setObjectName(QStringLiteral("fileSaveAs"));
    m_saveAs->setCursor(Qt::PointingHandCursor);
    m_saveAs->setMinimumHeight(40);
    m_saveAs->setStyleSheet(QStringLiteral("QPushButton { background: #1976D2; color: white; font-weight: bold; "
                                           "border: none; border-radius: 10px; padding: 0 20px; }"));
    buttons->addWidget(close);
    buttons->addWidget(m_saveAs);
    cardLayout()->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Unlike Close, saving leaves the card open, so the outcome can be read and another place
    // tried after a failure.
    connect(m_saveAs, &QPushButton::clicked, this, [this] { saveAs(); });
}

QString FileNotOpenedDialog::messageText() const { return m_message->text(); }
// isVisible() also depends on the dialog being on screen, so this is empty before the dialog is
// shown and after it closes, even if a result was set.
QString FileNotOpenedDialog::outcomeText() const { return m_outcome->isVisible() ? m_outcome->text() : QString(); }

// Waits for the file chooser, then writes the kept bytes and reports the result in the card. Each
// run replaces the previous outcome.
QCoro::Task<> FileNotOpenedDialog::saveAs() {
    // The card can be destroyed while the chooser is open, so self is tested after the wait,
    // before any member is touched.
    QPointer<FileNotOpenedDialog> self(this);
    const QString suffix = QFileInfo(m_fileName).suffix();
    // For "receipt.pdf" the filter is "PDF (*.pdf)"; a name without a suffix gives an empty
    // filter.
    const QString filter = suffix.isEmpty() ? QString() : suffix.toUpper() + QStringLiteral(" (*.") + suffix + QLatin1Char(')');
    auto choosing = seams::dialogs().saveFile(trKey("file_save_as"), m_fileName, filter);
    const QString chosen = co_await std::move(choosing);
    // An empty choice means that no file was picked: nothing is written and an earlier outcome
    // stays as it was.
    if (!self || chosen.isEmpty()) co_return;
    // An empty answer means success; otherwise it is the reason, which goes into the message and
    // turns the text red.
    const QString why = docout::writeWhole(chosen, m_bytes);
    m_outcome->setText(why.isEmpty() ? trKey("file_saved_at", {{QStringLiteral("path"), pathText(chosen)}})
                                     : trKey("file_save_failed", {{QStringLiteral("error"), why}}));
    m_outcome->setStyleSheet(why.isEmpty() ? QStringLiteral("color: #15803D;") : QStringLiteral("color: #B91C1C;"));
    m_outcome->show();
}

namespace filehandover {

namespace {
void offer(QWidget* context, const QString& path, const QString& error, const QByteArray& bytes, const QString& name) {
    // Logged before the context is tested, so a failure leaves a trace even when there is no
    // window to show the card over.
    logLine(lcPdf, QStringLiteral("File not opened: ") + (path.isEmpty() ? error : path));
    if (!context) return;
    // Over the outermost window: the screen that produced the file may be a dialog that closes
    // right after (the point of sale's), and would take the card with it.
    CardDialog::run(new FileNotOpenedDialog(widgethost::applicationWindowOf(context), path, error, bytes, name));
}

// Reads the whole file up front, so the card can still save it if the file disappears while the
// card is open.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

QCoro::Task<bool> handOver(QWidget* context, QByteArray bytes, QString fileName) {
    // The screen may close during the wait; host then turns null and offer() only logs. The bytes
    // and the name are by-value parameters kept in the coroutine, so they are still valid for the
    // card.
    QPointer<QWidget> host(context);
    auto sharing = seams::printService().share(bytes, fileName);
    const seams::SharedFile shared = co_await std::move(sharing);
    if (shared.opened) co_return true;
    offer(host, shared.path, shared.error, bytes, fileName);
    co_return false;
}

bool openSaved(QWidget* context, const QString& path) {
    if (seams::launcher().openUrl(QUrl::fromLocalFile(path))) return true;
    // The error is left empty because the file has a path, and the card then doesn't use it.
    offer(context, path, QString(), contentOf(path), QFileInfo(path).fileName());
    return false;
}

bool openFolderOf(QWidget* context, const QString& file) {
    // For "/home/a/receipt.pdf" this opens "/home/a". On failure the card names the file itself,
    // and its content is what Save As writes.
    if (seams::launcher().openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()))) return true;
    offer(context, file, QString(), contentOf(file), QFileInfo(file).fileName());
    return false;
}

} // namespace filehandover
