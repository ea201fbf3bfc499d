#include "ui/widgets/card_dialog.h"

#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CardDialog::CardDialog(QWidget* context, int maxWidth, QWidget* parent)
    : QDialog(parent ? parent : (context ? context->window() : nullptr), Qt::FramelessWindowHint | Qt::Dialog) {
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    if (QWidget* w = parentWidget())
        setGeometry(w->window()->geometry());
    else
        resize(qMax(maxWidth + 80, 600), 640);

    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setMaximumWidth(maxWidth);
    m_card->setMinimumWidth(qMin(maxWidth, qMax(width() - 48, 280)));
    m_card->setStyleSheet(QStringLiteral("#dialogCard { background: white; border-radius: 20px; }"));
    outer->addWidget(m_card);
    m_layout = new QVBoxLayout(m_card);
    m_layout->setContentsMargins(24, 24, 24, 20);
    m_layout->setSpacing(12);
}

void CardDialog::mousePressEvent(QMouseEvent* e) {
    if (m_dismissible && !m_card->geometry().contains(e->position().toPoint()))
        reject();
    else
        QDialog::mousePressEvent(e);
}

void CardDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 120));
}

QCoro::Task<int> CardDialog::run(CardDialog* dialog) {
    QPointer<CardDialog> guard = dialog;
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (guard) guard->deleteLater();
    co_return result;
}

MessageDialog::MessageDialog(QWidget* context, const QString& title, const QString& message, bool isError,
                             const QString& buttonText)
    : CardDialog(context, 420), m_title(title), m_message(message), m_isError(isError) {
    setObjectName(QStringLiteral("messageDialog"));
    const QColor colour = isError ? QColor(0xD3, 0x2F, 0x2F) : QColor(0x19, 0x76, 0xD2);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new FaIcon(isError ? fa::exclamationCircle : fa::info, 26, colour, card()));
    QLabel* t = styledLabel(title, 18, true, QColor(0x1E, 0x29, 0x3B), card());
    t->setObjectName(QStringLiteral("messageTitle"));
    t->setWordWrap(true);
    head->addWidget(t, 1);
    cardLayout()->addLayout(head);
    QLabel* m = styledLabel(message, 15, false, QColor(0x4B, 0x55, 0x63), card());
    m->setObjectName(QStringLiteral("messageText"));
    m->setWordWrap(true);
    m->setTextFormat(Qt::PlainText);
    cardLayout()->addWidget(m);
    auto* button = new QPushButton(buttonText, card());
    button->setObjectName(QStringLiteral("messageButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                         "border-radius: 10px; padding: 0 24px; }")
                              .arg(colour.name()));
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    cardLayout()->addWidget(button, 0, Qt::AlignRight);
}

QCoro::Task<> MessageDialog::show(QWidget* context, QString title, QString message, bool isError, QString buttonText) {
    auto* dialog = new MessageDialog(context, title, message, isError, buttonText);
    co_await CardDialog::run(dialog);
}
