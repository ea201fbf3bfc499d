/*
 * Builds a fixed card that asks whether an order confirmation goes out over WhatsApp, and turns
 * the answer into a bool. The constructor lays out heading, question and two buttons, and wires
 * the buttons to the dialog's reject and accept. The static coroutine creates the dialog, waits
 * for its result code and compares that with Accepted, so the caller does the sending and
 * printing.
 */
#include "ui/orders/receipt_message_dialog.h"

#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shared by the heading icon and the send button, whose style sheet gets it through name() as
// "#25d366".
const QColor kWhatsAppGreen(0x25, 0xD3, 0x66);
}

ReceiptMessageDialog::ReceiptMessageDialog(QWidget* context, const QString& phone) : CardDialog(context, 440) {
    setObjectName(QStringLiteral("receiptMessageDialog"));
    setDismissible(false);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new FaIcon(fa::whatsapp, 26, kWhatsAppGreen, card()));
    QLabel* title = styledLabel(QStringLiteral("Send WhatsApp Message?"), 18, true, QColor(0x1E, 0x29, 0x3B), card());
    title->setObjectName(QStringLiteral("receiptMessageTitle"));
    title->setWordWrap(true);
    head->addWidget(title, 1);
    cardLayout()->addLayout(head);
    // The plus sign is added here, so phone is expected without one: "49123" reads "+49123?".
    QLabel* text = styledLabel(QStringLiteral("Do you want to send the order confirmation to +") + phone + QLatin1Char('?'),
                               15, false, QColor(0x4B, 0x55, 0x63), card());
    text->setObjectName(QStringLiteral("receiptMessageText"));
    text->setWordWrap(true);
    // Keeps Qt from guessing the format: the number is shown literally, even if it holds something
    // that looks like markup.
    text->setTextFormat(Qt::PlainText);
    cardLayout()->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Qt reads a single & in a button text as a shortcut mark, so both labels pass through
    // mnemonicSafe to keep theirs visible.
    m_skip = new QPushButton(mnemonicSafe(QStringLiteral("Skip & Print Receipt")), card());
    m_skip->setObjectName(QStringLiteral("receiptSkipButton"));
    m_skip->setCursor(Qt::PointingHandCursor);
    m_skip->setMinimumHeight(40);
    m_skip->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #475569; font-weight: bold; "
                                         "border: 1px solid #cbd5e1; border-radius: 10px; padding: 0 16px; }"));
    m_send = new QPushButton(mnemonicSafe(QStringLiteral("Send & Print Receipt")), card());
    m_send->setObjectName(QStringLiteral("receiptSendButton"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setMinimumHeight(40);
    m_send->setIcon(FaIcon::toIcon(fa::whatsapp, 16, Qt::white));
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                         "border-radius: 10px; padding: 0 16px; }")
                              .arg(kWhatsAppGreen.name()));
    buttons->addWidget(m_skip);
    buttons->addWidget(m_send);
    cardLayout()->addLayout(buttons);
    connect(m_skip, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &QDialog::accept);
}

// The phone is taken by value, so the coroutine owns its copy. After the wait only the integer
// result is used, never the dialog or context pointer.
QCoro::Task<bool> ReceiptMessageDialog::ask(QWidget* context, QString phone) {
    auto* dialog = new ReceiptMessageDialog(context, phone);
    auto running = CardDialog::run(dialog);
    const int result = co_await std::move(running);
    // Any result other than Accepted counts as no.
    co_return result == QDialog::Accepted;
}
