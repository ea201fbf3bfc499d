/*
 * Builds a small modeless message card on top of BackdropDialog and shows it without waiting for
 * an answer. The constructor lays out the whole card once; afterwards the message label is the
 * only child kept, and message() reads its text back from there. Closing the dialog also destroys
 * it.
 */
#include "ui/widgets/notice_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NoticeDialog::NoticeDialog(const QString& message, QWidget* parent)
    : BackdropDialog(parent) {
    setObjectName(QStringLiteral("noticeDialog"));
    setWindowTitle(QStringLiteral("Notice"));
    // Dismiss goes through accept(), which deletes a dialog carrying this attribute, so an
    // instance must be created with new, as showNotice does, and not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    // The same radius as in the card's style sheet below; change both together.
    setCornerRadius(16);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("noticeCard"));
    card->setStyleSheet(QStringLiteral("#noticeCard { background: white; border-radius: 16px; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto* icon = new QLabel(QStringLiteral("ⓘ"), card);
    icon->setObjectName(QStringLiteral("noticeIcon"));
    icon->setStyleSheet(QStringLiteral("color: #d32f2f; font-size: 22px; font-weight: bold;"));
    auto* title = new QLabel(QStringLiteral("Notice"), card);
    title->setObjectName(QStringLiteral("noticeTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);

    m_message = new QLabel(message, card);
    m_message->setObjectName(QStringLiteral("noticeMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without this the label guesses the format, and a message holding something like <b> could be
    // drawn as markup instead of as written.
    m_message->setTextFormat(Qt::PlainText);

    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), card);
    dismiss->setObjectName(QStringLiteral("noticeDismiss"));
    connect(dismiss, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(dismiss);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    layout->addLayout(titleRow);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
    setMinimumWidth(360);
    setMaximumWidth(520);
}

// The returned pointer dangles once the notice is closed, so a caller that keeps it needs a
// QPointer.
NoticeDialog* NoticeDialog::showNotice(QWidget* parent, const QString& message) {
    auto* dialog = new NoticeDialog(message, parent);
    dialog->show();
    return dialog;
}

QString NoticeDialog::message() const {
    return m_message->text();
}
