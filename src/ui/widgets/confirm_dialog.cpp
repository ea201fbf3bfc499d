#include "ui/widgets/confirm_dialog.h"

#include "ui/platform/dialog_runner.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(const Texts& texts, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(texts.title);
    setModal(true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(14);
    auto* titleRow = new QHBoxLayout;
    if (texts.sign) titleRow->addWidget(new FaIcon(*texts.sign, 22, QColor(0xC6, 0x28, 0x28), this));
    auto* title = new QLabel(texts.title, this);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: #0f172a;"));
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);
    m_message = new QLabel(texts.message, this);
    m_message->setObjectName(QStringLiteral("confirmMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(340);
    col->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(mnemonicSafe(texts.cancel), this);
    m_cancel->setObjectName(QStringLiteral("confirmCancel"));
    m_confirm = new QPushButton(mnemonicSafe(texts.confirm), this);
    m_confirm->setObjectName(QStringLiteral("confirmAccept"));
    if (texts.destructive)
        m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: #c62828; color: white; border-radius: 6px;"
                                                " padding: 6px 16px; font-weight: bold; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    col->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

QString ConfirmDialog::messageText() const { return m_message->text(); }

QCoro::Task<bool> ConfirmDialog::ask(QWidget* parent, Texts texts) {
    const AwaitedDialog<ConfirmDialog> dialog(
        new ConfirmDialog(texts, parent ? widgethost::windowOf(parent) : dialogParent()));
    auto task = dialog.run();
    const int result = co_await std::move(task);
    co_return result == QDialog::Accepted;
}
