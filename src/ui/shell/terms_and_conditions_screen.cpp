#include "ui/shell/terms_and_conditions_screen.h"

#include "core/localization.h"
#include "core/settings.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/clickable_row.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kTermsRed(0xB7, 0x1C, 0x1C);
const QString kAppVersion = QStringLiteral("1.0.0");
const QString kLastUpdated = QStringLiteral("October 31, 2025");

QString contacts() {
    const Settings& s = Settings::instance();
    const QString email = s.value(QStringLiteral("support_email"));
    const QString wa1 = s.value(QStringLiteral("support_whatsapp"));
    const QString wa2 = s.value(QStringLiteral("support_whatsapp_2"));
    QStringList lines;
    lines << QStringLiteral("• E-mail: ") + (email.isEmpty() ? QStringLiteral("—") : email);
    lines << QStringLiteral("• WhatsApp: ") + (wa1.isEmpty() ? QStringLiteral("—") : wa1);
    lines << QStringLiteral("• WhatsApp: ") + (wa2.isEmpty() ? QStringLiteral("—") : wa2);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QList<_Section> TermsAndConditionsScreen::sections() {
    return {
        {QStringLiteral("Introduction"), fa::info,
         QStringLiteral(
             "Welcome to Quorvel Ridadi Desktop, the shop management application made by Quorvel. These "
             "Terms and Conditions govern your access to and use of the application. By installing, "
             "opening or using it you agree to be bound by them. If you do not agree, you must not use "
             "the application.")},
        {QStringLiteral("Acceptance & Eligibility"), fa::checkCircle,
         QStringLiteral(
             "You may use the application only if you can enter into binding contracts and are at least 18 "
             "years old, or of legal age where you live. By using the application you confirm this and "
             "accept these terms on your own behalf and on behalf of the business you represent.")},
        {QStringLiteral("Licence & Permitted Use"), fa::key,
         QStringLiteral(
             "Quorvel grants you a limited, non-exclusive, non-transferable and revocable licence to use "
             "the application for running your own optical business. You must not copy, resell, rent, "
             "reverse engineer or modify the application, use it for unlawful purposes, or try to reach "
             "data or accounts that are not yours. Staff accounts you create act under your "
             "responsibility.")},
        {QStringLiteral("Data, Privacy & Security"), fa::lock,
         QStringLiteral(
             "Customer data, prescriptions and sales records stay on your device or in the cloud services "
             "that you authorise. You are responsible for securing your credentials, backups and "
             "integrations. Quorvel does not sell your business data. Please read our Privacy Policy "
             "for how information is handled.")},
        {QStringLiteral("Intellectual Property"), fa::copyright,
         QStringLiteral(
             "All rights, title and interest in the application, including its code, design and content, "
             "belong to Quorvel or its licensors. You must not remove or alter any notice of "
             "ownership.")},
        {QStringLiteral("Warranty Disclaimer"), fa::warning,
         QStringLiteral(
             "THE APPLICATION IS PROVIDED \"AS IS\" AND \"AS AVAILABLE\", WITHOUT WARRANTY OF ANY KIND, "
             "EXPRESS OR IMPLIED, INCLUDING ANY WARRANTY OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
             "PURPOSE, ACCURACY OR NON-INFRINGEMENT.")},
        {QStringLiteral("Limitation of Liability"), fa::shield,
         QStringLiteral(
             "TO THE FULLEST EXTENT PERMITTED BY LAW, QUORVEL SHALL NOT BE LIABLE FOR ANY INDIRECT, "
             "INCIDENTAL, SPECIAL OR CONSEQUENTIAL DAMAGES, OR FOR LOSS OF PROFITS, DATA OR GOODWILL. "
             "ITS TOTAL LIABILITY FOR DIRECT DAMAGES IS LIMITED TO THE PRICE YOU PAID FOR THE "
             "APPLICATION.")},
        {QStringLiteral("Indemnification"), fa::handshake,
         QStringLiteral(
             "You agree to indemnify and hold Quorvel harmless against any claims, losses and costs "
             "arising from your misuse of the application or your breach of these terms.")},
        {QStringLiteral("Termination"), fa::signOut,
         QStringLiteral(
             "Quorvel may suspend or end your access if you breach these terms, or for legal or security "
             "reasons. When access ends you must stop using the application and delete it.")},
        {QStringLiteral("Changes to Terms & App"), fa::refresh,
         QStringLiteral(
             "These terms and the application's features may change from time to time. Material changes "
             "will be announced in the application. Continuing to use it after a change means that you "
             "accept the new terms.")},
        {QStringLiteral("Governing Law & Dispute Resolution"), fa::gavel,
         QStringLiteral(
             "These terms are governed by the law of the place where Quorvel is incorporated. Any dispute "
             "shall first be settled by good-faith negotiation; failing that, it goes before the competent "
             "courts or to arbitration.")},
        {QStringLiteral("Contact & Support"), fa::envelope,
         QStringLiteral("For questions or help, contact us:\n") + contacts() +
             QStringLiteral("\nWhen you ask for help, please give the application version (") + kAppVersion +
             QStringLiteral(") and your device details.")},
        {QStringLiteral("Important Notes & Warnings"), fa::exclamationCircle,
         QStringLiteral(
             "- Back up your data regularly and verify that your backups can be restored.\n"
             "- Use strong passwords and protect the device the application runs on.\n"
             "- Follow the health, privacy and business rules that apply to you when storing customer or "
             "medical data.\n"
             "- Quorvel is not responsible for professional diagnosis or clinical decisions: the "
             "application is a business management tool only.")},
        {QStringLiteral("Severability"), fa::brokenLink,
         QStringLiteral(
             "If any provision of these terms is found invalid or unenforceable, it is limited or removed "
             "only as far as needed, and the remaining provisions stay in full force.")},
    };
}

_TermsExpansionList::_TermsExpansionList(const QList<_Section>& sections, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("termsList"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (int i = 0; i < sections.size(); ++i) {
        const _Section& s = sections.at(i);
        if (i > 0) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: #E5E7EB;"));
            col->addWidget(divider);
        }
        auto* header = new ClickableRow([this, i] { toggle(i); }, this);
        header->setObjectName(QStringLiteral("termsSection_%1").arg(i));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(new FaIcon(s.icon, 18, kTermsRed, header));
        auto* title = new QLabel(s.title, header);
        QFont tf = title->font();
        tf.setBold(true);
        tf.setPixelSize(15);
        title->setFont(tf);
        title->setStyleSheet(QStringLiteral("color: #B71C1C;"));
        // The terms are written in English: in a window read from the right they still stand
        // beside their icons, where reading starts.
        readingdir::keepAtReadingStart(title);
        row->addWidget(title, 1);
        auto* chevron = new FaIcon(fa::chevronDown, 14, kTermsRed, header);
        row->addWidget(chevron);
        col->addWidget(header);

        auto* body = new QLabel(s.body.trimmed(), this);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Under the title, past the icon: the indent lies on the side the text stands at.
        body->setContentsMargins(16, 0, 16, 14);
        body->setIndent(30);
        readingdir::keepAtReadingStart(body);
        QFont bf = body->font();
        bf.setPixelSize(14);
        body->setFont(bf);
        body->setStyleSheet(QStringLiteral("color: #374151;"));
        body->setVisible(i == 0);
        col->addWidget(body);

        m_headers << header;
        m_bodies << body;
        m_chevrons << chevron;
    }
}

bool _TermsExpansionList::isOpen(int index) const {
    return index >= 0 && index < m_bodies.size() && !m_bodies.at(index)->isHidden();
}

void _TermsExpansionList::toggle(int index) {
    if (index < 0 || index >= m_bodies.size()) return;
    const bool open = !isOpen(index);
    m_bodies.at(index)->setVisible(open);
    m_chevrons.at(index)->setIcon(open ? fa::chevronDown : fa::chevronRight);
}

TermsAndConditionsScreen::TermsAndConditionsScreen(QWidget* parent)
    : QWidget(parent), m_background(Settings::assetsDir() + QStringLiteral("/images/red-bg.jpg"), this) {
    setObjectName(QStringLiteral("termsScreen"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("termsBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#termsBar { background: #7F0000; }"));
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("termsBack"));
    back->setAutoRaise(true);
    back->setIcon(FaIcon::toIcon(fa::arrowLeft, 18, Qt::white));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, &TermsAndConditionsScreen::goBack);
    barRow->addWidget(back);
    auto* barTitle = new QLabel(bar);
    barTitle->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    barRow->addWidget(barTitle, 1);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("termsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("#termsScroll, #termsScroll > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll, 1);

    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 24, 16, 24);
    auto* column = new QWidget(page);
    column->setMaximumWidth(820);
    pageRow->addWidget(column);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);

    // Header card.
    auto* headerCard = new QWidget(column);
    headerCard->setObjectName(QStringLiteral("termsHeader"));
    headerCard->setAttribute(Qt::WA_StyledBackground);
    headerCard->setStyleSheet(
        QStringLiteral("#termsHeader { border-radius: 18px; background: qlineargradient(x1:0, y1:0, x2:1, "
                       "y2:1, stop:0 #D32F2F, stop:1 #7F0000); }"
                       "#termsHeader QLabel { color: white; background: transparent; }"));
    auto* hc = new QVBoxLayout(headerCard);
    hc->setContentsMargins(24, 22, 24, 22);
    hc->setSpacing(8);
    hc->addWidget(new FaIcon(fa::shield, 40, Qt::white, headerCard), 0, Qt::AlignLeft);
    auto* appName = new QLabel(headerCard);
    appName->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 900;"));
    hc->addWidget(appName);
    auto* notices = new QLabel(headerCard);
    notices->setWordWrap(true);
    hc->addWidget(notices);
    auto* meta = new QHBoxLayout;
    auto* version = new QLabel(headerCard);
    auto* updated = new QLabel(headerCard);
    meta->addWidget(version);
    meta->addSpacing(24);
    meta->addWidget(updated);
    meta->addStretch(1);
    hc->addLayout(meta);
    col->addWidget(headerCard);

    // The sections.
    auto* card = whiteCard(QStringLiteral("termsCard"), 18, column);
    auto* cc = new QVBoxLayout(card);
    cc->setContentsMargins(0, 8, 0, 8);
    m_list = new _TermsExpansionList(sections(), card);
    cc->addWidget(m_list);
    col->addWidget(card);

    // Note card.
    auto* note = whiteCard(QStringLiteral("termsNote"), 18, column);
    auto* nc = new QVBoxLayout(note);
    nc->setContentsMargins(22, 18, 22, 18);
    auto* noteTitle = new QLabel(QStringLiteral("Developer / Business Owner Protection (Important):"), note);
    noteTitle->setStyleSheet(QStringLiteral("font-weight: bold; color: #111827;"));
    noteTitle->setWordWrap(true);
    readingdir::keepAtReadingStart(noteTitle);
    nc->addWidget(noteTitle);
    auto* noteText = new QLabel(
        QStringLiteral(
            "These terms are meant to allocate risk and to limit the business and legal exposure of the "
            "maker through disclaimers, a limitation of liability and an indemnity. They are not legal "
            "advice: have a lawyer adapt them to the law that applies where you do business."),
        note);
    noteText->setWordWrap(true);
    noteText->setStyleSheet(QStringLiteral("color: #374151;"));
    readingdir::keepAtReadingStart(noteText);
    nc->addWidget(noteText);
    col->addWidget(note);
    col->addStretch(1);

    scroll->setWidget(page);

    onLanguageChanged(this, [=] {
        barTitle->setText(trKey("terms_and_policies"));
        appName->setText(trKey("quorvel_ridazu"));
        notices->setText(trKey("terms_policies_notices"));
        version->setText(trKey("version_x", {{QStringLiteral("version"), kAppVersion}}));
        updated->setText(trKey("last_updated_x", {{QStringLiteral("date"), kLastUpdated}}));
    });
}

void TermsAndConditionsScreen::goBack() {
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
}

void TermsAndConditionsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_background.paint(p, rect())) p.fillRect(rect(), QColor(0x7F, 0x00, 0x00));
}
