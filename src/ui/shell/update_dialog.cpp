/*
 * Offers a newer version of the application, downloads it on request and reports how that went.
 * checkForUpdates() leaves the check to AutoUpdater, whose callback opens the dialog with the
 * versions, link and notes. From there one Phase value drives the window: setPhase() shows the
 * widgets that belong to it, and runUpdate() moves it to Downloading and then to Error or
 * Downloaded, or leaves it there if the installer was started. The buttons close the dialog
 * through done(), because reject() is overridden to do nothing.
 */
#include "ui/shell/update_dialog.h"

#include "services/auto_updater.h"
#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/file_handover.h"
#include "ui/widgets/widget_host.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

namespace {
const QColor kUpdateRed(0xD3, 0x2F, 0x2F);
const QColor kUpdateGrey(0x64, 0x74, 0x8B);
} // namespace

void UpdateDialog::checkForUpdates(QWidget* context) {
    // The context travels as a QPointer because it may be destroyed before the answer comes. The
    // lambda captures nothing and uses only the arguments it is given.
    AutoUpdater::checkForUpdates(
        QPointer<QObject>(context),
        [](QObject* ctx, const QString& current, const QString& latest, const QString& url,
           const QString& notes) { _showUpdateDialog(ctx, current, latest, url, notes); });
}

UpdateDialog* UpdateDialog::_showUpdateDialog(QObject* context, const QString& current, const QString& latest,
                                              const QString& downloadUrl, const QString& releaseNotes) {
    // The cast gives null for a missing context as well as for an object that is not a widget, and
    // no dialog is made in either case.
    auto* widget = qobject_cast<QWidget*>(context);
    // The frame may have gone away while the manifest was read.
    if (!widget || !widget->isVisible()) return nullptr;
    auto* dialog = new UpdateDialog(widgethost::windowOf(widget), current, latest, downloadUrl, releaseNotes);
    // Closing deletes the dialog, so the returned pointer is good only until then. open() returns
    // at once and does not wait for the user's choice.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPlacer::place(dialog);
    dialog->open();
    return dialog;
}

// One label holds two colours, which is why it uses rich text. Label and value are escaped first,
// or a "<" in a version would be read as markup. With "Latest" and "v1.2.0" the badge reads
// "Latest: v1.2.0", the version in bold. It has no parent until a layout takes it in.
QLabel* UpdateDialog::_buildVersionBadge(const QString& label, const QString& value, const QColor& color) {
    auto* chip = new QLabel;
    chip->setObjectName(QStringLiteral("versionBadge"));
    chip->setTextFormat(Qt::RichText);
    chip->setText(
        QStringLiteral(
            "<span style=\"color:%1;\">%2: </span><span style=\"color:%3; font-weight:bold;\">%4</span>")
            .arg(kUpdateGrey.name(), label.toHtmlEscaped(), color.name(), value.toHtmlEscaped()));
    chip->setStyleSheet(
        QStringLiteral("#versionBadge { background: #F1F5F9; border-radius: 8px; padding: 6px 10px; }"));
    return chip;
}

// Creates the widgets of all phases at once; setPhase() later only shows, hides and fills them.
// The link is kept for runUpdate().
UpdateDialog::UpdateDialog(QWidget* parent, const QString& current, const QString& latest,
                           const QString& downloadUrl, const QString& releaseNotes)
    : QDialog(parent), m_downloadUrl(downloadUrl) {
    setObjectName(QStringLiteral("updateDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("Update Available! 🚀"));
    // The title bar offers no close button, so the user leaves through the buttons at the bottom.
    setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(fa::cloudDownload, 26, kUpdateRed, this));
    auto* title = new QLabel(QStringLiteral("Update Available! 🚀"), this);
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setBold(true);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);

    auto* content = new QWidget(this);
    content->setFixedWidth(420);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    auto* intro =
        new QLabel(QStringLiteral("A brand new version of Quorvel Ridadi is ready to install."), content);
    intro->setWordWrap(true);
    body->addWidget(intro);

    auto* versions = new QHBoxLayout;
    versions->addWidget(_buildVersionBadge(QStringLiteral("Current"), QStringLiteral("v") + current, kUpdateGrey));
    versions->addWidget(new FaIcon(fa::arrowRight, 14, kUpdateGrey, content));
    versions->addWidget(_buildVersionBadge(QStringLiteral("Latest"), QStringLiteral("v") + latest, kUpdateRed));
    versions->addStretch(1);
    body->addLayout(versions);

    auto* whatsNew = new QLabel(QStringLiteral("What's New:"), content);
    QFont wf = whatsNew->font();
    wf.setBold(true);
    whatsNew->setFont(wf);
    body->addWidget(whatsNew);
    auto* notesArea = new QScrollArea(content);
    notesArea->setObjectName(QStringLiteral("releaseNotes"));
    notesArea->setWidgetResizable(true);
    // Longer notes scroll inside these 100 px instead of stretching the dialog.
    notesArea->setMaximumHeight(100);
    notesArea->setStyleSheet(QStringLiteral(
        "#releaseNotes { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 8px; }"));
    m_notes = new QLabel(releaseNotes);
    m_notes->setWordWrap(true);
    // Plain text, so tags in the notes appear as written and are not rendered.
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes->setContentsMargins(8, 6, 8, 6);
    notesArea->setWidget(m_notes);
    body->addWidget(notesArea);

    // The text, percentage, bar and hint share this box, so setPhase() can show or hide them with
    // one call.
    m_downloadBox = new QWidget(content);
    auto* dl = new QVBoxLayout(m_downloadBox);
    dl->setContentsMargins(0, 0, 0, 0);
    auto* dlRow = new QHBoxLayout;
    dlRow->addWidget(new QLabel(QStringLiteral("Downloading update..."), m_downloadBox), 1);
    m_percent = new QLabel(QStringLiteral("0%"), m_downloadBox);
    dlRow->addWidget(m_percent);
    dl->addLayout(dlRow);
    m_bar = new QProgressBar(m_downloadBox);
    // A thousand steps let the bar move by tenths of a percent, while the label shows whole ones.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    dl->addWidget(m_bar);
    auto* hint =
        new QLabel(QStringLiteral("Please do not close the app. Relaunches automatically."), m_downloadBox);
    hint->setStyleSheet(QStringLiteral("color: #64748B;"));
    dl->addWidget(hint);
    body->addWidget(m_downloadBox);

    m_errorLabel = new QLabel(content);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    body->addWidget(m_errorLabel);
    m_doneLabel = new QLabel(content);
    m_doneLabel->setWordWrap(true);
    m_doneLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(m_doneLabel);
    col->addWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_remind = new QPushButton(QStringLiteral("Remind Me Later"), this);
    m_update = new QPushButton(QStringLiteral("Update Now"), this);
    m_update->setDefault(true);
    m_update->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; font-weight: "
                                           "bold; border-radius: 8px; padding: 8px 16px; }"));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(m_remind);
    buttons->addWidget(m_update);
    buttons->addWidget(m_close);
    col->addLayout(buttons);

    // done() is called directly: going through reject() would leave the dialog open.
    connect(m_remind, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_close, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_update, &QPushButton::clicked, this, &UpdateDialog::updateNow);
    // Has to come last, since it touches the buttons, labels and download box made above.
    setPhase(Phase::Idle);
}

QString UpdateDialog::releaseNotesText() const {
    return m_notes->text();
}

// Reads the label that the current phase shows, so the result matches what the user sees. Idle has
// no such label and gives an empty string.
QString UpdateDialog::statusText() const {
    switch (m_phase) {
    case Phase::Downloading:
        return m_percent->text();
    case Phase::Error:
        return m_errorLabel->text();
    case Phase::Downloaded:
        return m_doneLabel->text();
    case Phase::Idle:
        break;
    }
    return QString();
}

// Idle and Error offer the two choice buttons, Downloading none and Downloaded only Close. m_error
// has to be set before entering Error, because the label is filled from it here. The signal goes
// out last, when the widgets already match the phase.
void UpdateDialog::setPhase(Phase phase) {
    m_phase = phase;
    const bool buttons = phase == Phase::Idle || phase == Phase::Error;
    m_remind->setVisible(buttons);
    m_update->setVisible(buttons);
    m_close->setVisible(phase == Phase::Downloaded);
    m_downloadBox->setVisible(phase == Phase::Downloading);
    m_errorLabel->setVisible(phase == Phase::Error);
    m_errorLabel->setText(phase == Phase::Error ? QStringLiteral("Error: ") + m_error : QString());
    m_doneLabel->setVisible(phase == Phase::Downloaded);
    emit phaseChanged(phase);
}

// The fraction is first held between 0 and 1, so 1.5 counts as 100%. For 0.4267 the bar goes to
// 427 of 1000 and the label reads "43%".
void UpdateDialog::setProgress(double fraction) {
    m_progress = qBound(0.0, fraction, 1.0);
    m_bar->setValue(qRound(m_progress * 1000));
    m_percent->setText(QString::number(m_progress * 100, 'f', 0) + QStringLiteral("%"));
    emit progressChanged(m_progress);
}

// The button is hidden during a download, and this check stops a call that comes another way from
// starting a second one. After an error the call goes through, which makes Update Now the retry.
void UpdateDialog::updateNow() {
    if (m_phase == Phase::Downloading) return;
    runUpdate();
}

QCoro::Task<> UpdateDialog::runUpdate() {
    QPointer<UpdateDialog> self(this);
    // Clears what the last attempt left, so a retry starts without its error and at 0%. The phase
    // changes before the first wait, which is what the check in updateNow() relies on.
    m_error.clear();
    setPhase(Phase::Downloading);
    setProgress(0.0);
    // The task is made in a statement of its own: g++ 12 destroys temporaries of a co_await
    // expression's arguments twice.
    std::function<void(double)> onProgress = [self](double fraction) {
        // Progress may still arrive after the dialog has been deleted; it is then dropped.
        if (self) self->setProgress(fraction);
    };
    auto download = AutoUpdater::_downloadAndInstallUpdate(m_downloadUrl, std::move(onProgress));
    const auto result = co_await std::move(download);
    // The dialog may have gone during the download, so no member is touched before this check.
    if (!self) co_return;
    switch (result.outcome) {
    case AutoUpdater::Outcome::Failed:
        m_error = result.error;
        // Brings both choice buttons back with the reason shown, so the user can try again or
        // leave.
        setPhase(Phase::Error);
        break;
    case AutoUpdater::Outcome::CannotRunHere:
        // "Opened" only when it was; otherwise where it lies, and a card that offers Save As.
        m_doneLabel->setText(
            (filehandover::openFolderOf(this, result.installerPath)
                 ? QStringLiteral("The update was downloaded and verified, but this system cannot run its installer. "
                                  "Its folder has been opened: %1")
                 : QStringLiteral("The update was downloaded and verified, but this system cannot run its installer. "
                                  "It was saved at: %1"))
                .arg(QDir::toNativeSeparators(result.installerPath)));
        // Follows the text, so a phaseChanged listener that calls statusText() gets the finished
        // message.
        setPhase(Phase::Downloaded);
        break;
    // The phase stays Downloading, so the buttons stay hidden and closeEvent() goes on refusing.
    case AutoUpdater::Outcome::Started:
        break; // the application is ending
    }
}

// QDialog::closeEvent() also goes through reject() and ignores the event if the dialog is still
// visible afterwards, so a close request from the window system does not close it either.
void UpdateDialog::reject() {
    // Neither Escape nor a click beside the dialog closes it; its buttons do.
}

// During a download the request is refused outright, so the window stays to show the outcome.
void UpdateDialog::closeEvent(QCloseEvent* e) {
    if (m_phase == Phase::Downloading)
        e->ignore();
    else
        QDialog::closeEvent(e);
}
