#include "ui/widgets/card_dialog.h"

#include "ui/platform/dialog_runner.h"
#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The card's body. As tall as its content wants (a plain scroll area offers only a few lines),
// and as short as the window needs: the window keeps the card inside it, and the body then scrolls
// so every field and button can still be reached.
class CardBody : public QScrollArea {
public:
    explicit CardBody(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("dialogBody"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QScrollArea#dialogBody, #dialogContent { background: transparent; }"));
    }
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        const QSize content = widget()->sizeHint();
        return {content.width() + verticalScrollBar()->sizeHint().width(), content.height()};
    }
    QSize minimumSizeHint() const override {
        const QSize content = widget() ? widget()->minimumSizeHint() : QSize();
        return {content.width(), qMin(content.height(), 120)};
    }

protected:
    // A scroll area passes no change of its content's size up the layouts: content that grows or
    // shrinks on show (a code that arrives, a message that appears) asks its viewport to lay it out
    // again, and is passed up from there, so the card's placer gives the card its height.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::viewportEvent(event);
    }
};

} // namespace

CardDialog::CardDialog(QWidget* context, int maxWidth) : BackdropDialog(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setMaximumWidth(maxWidth);
    // As wide as it may be, as far as the window leaves room for it.
    const QWidget* host = parentWidget() ? widgethost::applicationWindowOf(parentWidget()) : nullptr;
    const int room = host ? DialogPlacer::room(host).width() - 16 : maxWidth;
    m_card->setMinimumWidth(qMin(maxWidth, qMax(room, 280)));
    m_card->setStyleSheet(QStringLiteral("#dialogCard { background: white; border-radius: 20px; }"));
    outer->addWidget(m_card);
    auto* cardCol = new QVBoxLayout(m_card);
    cardCol->setContentsMargins(0, 0, 0, 0);
    auto* body = new CardBody(m_card);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dialogContent"));
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(24, 24, 24, 20);
    m_layout->setSpacing(12);
    body->setWidget(content);
    cardCol->addWidget(body);
}

QCoro::Task<int> CardDialog::run(CardDialog* dialog) {
    // Resumes also when the card is destroyed with its window while it is open.
    const AwaitedDialog<CardDialog> guard(dialog);
    auto running = guard.run();
    co_return co_await std::move(running);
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
