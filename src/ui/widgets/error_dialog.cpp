/*
 * Builds a card with an error symbol, a title, a message and one button, and offers a coroutine
 * that runs it. The constructor lays everything out once, from top to bottom, and keeps the
 * message as given beside the HTML made from it. A click on the button accepts the dialog; show()
 * creates the dialog, starts it and waits until its run has ended.
 */
#include "ui/widgets/error_dialog.h"

#include "ui/platform/dialog_runner.h"
#include "ui/widgets/fa_icon.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kErrorRed(0xFF, 0x0D, 0x00);
} // namespace

ErrorDialog::ErrorDialog(QWidget* context, const QString& message, const QString& title)
    : BackdropDialog(context), m_messageText(message) {
    setObjectName(QStringLiteral("errorDialog"));
    setWindowTitle(title);
    // The same 24 as the card's border-radius below, so the two change together.
    setCornerRadius(24);
    setShadowColor(QColor(0xFF, 0x0D, 0x00, 64)); // a soft red

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("errorCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // The width is fixed, so long texts wrap and add height instead: less the side margins of 28
    // each, 400 leaves 344 pixels for them.
    m_card->setFixedWidth(400);
    m_card->setStyleSheet(QStringLiteral("#errorCard { background: white; border-radius: 24px; }"));
    outer->addWidget(m_card);

    auto* col = new QVBoxLayout(m_card);
    col->setContentsMargins(28, 28, 28, 24);
    col->setSpacing(14);

    // The symbol on a round patch of the same red at 10 %.
    auto* patch = new QWidget(m_card);
    patch->setObjectName(QStringLiteral("errorPatch"));
    patch->setAttribute(Qt::WA_StyledBackground);
    patch->setFixedSize(80, 80);
    // The radius is half the fixed size of 80, which makes the square a circle; another size needs
    // another radius.
    patch->setStyleSheet(
        QStringLiteral("#errorPatch { background: rgba(255, 13, 0, 26); border-radius: 40px; }"));
    auto* patchLayout = new QVBoxLayout(patch);
    patchLayout->setContentsMargins(0, 0, 0, 0);
    patchLayout->addWidget(new FaIcon(fa::exclamationCircle, 48, kErrorRed, patch), 0, Qt::AlignCenter);
    col->addWidget(patch, 0, Qt::AlignHCenter);

    m_title = new QLabel(title, m_card);
    m_title->setObjectName(QStringLiteral("errorTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont tf = m_title->font();
    tf.setPixelSize(22);
    tf.setWeight(QFont::Black);
    m_title->setFont(tf);
    m_title->setStyleSheet(QStringLiteral("color: #1E293B;"));
    col->addWidget(m_title);

    // Each line break starts a new line; an empty line stays visible.
    QStringList lines;
    // Lines are escaped one by one before they are joined, so a "<" in the message shows as text
    // while the breaks added below still work as markup.
    for (const QString& line : message.split(QLatin1Char('\n')))
        lines << line.toHtmlEscaped();
    m_message = new QLabel(m_card);
    m_message->setObjectName(QStringLiteral("errorMessage"));
    m_message->setTextFormat(Qt::RichText);
    m_message->setText(QStringLiteral("<div style=\"line-height:150%;\">") +
                       lines.join(QStringLiteral("<br>")) + QStringLiteral("</div>"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    QFont mf = m_message->font();
    mf.setPixelSize(15);
    m_message->setFont(mf);
    m_message->setStyleSheet(QStringLiteral("color: #4B5563;"));
    col->addWidget(m_message);

    m_button = new QPushButton(QStringLiteral("Got it"), m_card);
    m_button->setObjectName(QStringLiteral("errorButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setMinimumHeight(46);
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: #FF0D00; color: white; font-weight: "
                                           "bold; border: none; border-radius: 12px; }"
                                           "QPushButton:hover { background: #E00B00; }"));
    connect(m_button, &QPushButton::clicked, this, &QDialog::accept);
    col->addWidget(m_button);
    m_button->setDefault(true);
    m_button->setFocus();
}

QString ErrorDialog::title() const {
    return m_title->text();
}
// Answers the text as it was given, since the label holds the escaped HTML.
QString ErrorDialog::message() const {
    return m_messageText;
}

// The strings come by value, so the coroutine holds its own copies and the caller's may end while
// it is suspended.
QCoro::Task<> ErrorDialog::show(QWidget* context, QString message, QString title) {
    const AwaitedDialog<ErrorDialog> dialog(new ErrorDialog(context, message, title));
    auto running = dialog.run();
    co_await std::move(running);
}
