/*
 * Shows the terms of use as a scrolling page: a title bar, a header card, a card of sections that
 * open and close, and a note at the end. sections() supplies the data, and _TermsExpansionList
 * turns each entry into a clickable header with a body label under it. Texts that follow the
 * language are set in one callback registered at the end of the screen's constructor, which calls
 * sections() again and hands the bodies to the list by index. The order and number of sections
 * must therefore be the same on each call.
 */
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
// Shown in two places: the header card and, through contactBody(), the contact section.
const QString kAppVersion = QStringLiteral("1.0.0");
// The day the terms were last changed, written as the terms give it in every language.
const QString kLastUpdated = QStringLiteral("October 31, 2025");

// Builds the contact text from the settings as they stand at the time of the call. An empty
// setting becomes a dash, so a missing second number reads "—" and does not leave a gap in the
// sentence; the readingdir helpers get only values that are set.
QString contactBody() {
    const Settings& s = Settings::instance();
    const QString email = s.value(QStringLiteral("support_email"));
    const QString wa1 = s.value(QStringLiteral("support_whatsapp"));
    const QString wa2 = s.value(QStringLiteral("support_whatsapp_2"));
    const QString none = QStringLiteral("—");
    return trKey("terms_body_contact",
                 {{QStringLiteral("email"), email.isEmpty() ? none : readingdir::ownDirection(email)},
                  {QStringLiteral("whatsapp"), wa1.isEmpty() ? none : readingdir::phoneNumber(wa1)},
                  {QStringLiteral("whatsapp_2"), wa2.isEmpty() ? none : readingdir::phoneNumber(wa2)},
                  {QStringLiteral("version"), kAppVersion}});
}

} // namespace

// The titles are the application's own English names of the sections, in every language; the
// bodies read in the language shown.
QList<_Section> TermsAndConditionsScreen::sections() {
    // The position of an entry is its identity: headers are named by it and setBody() finds the
    // body by it, so the contact section, twelfth here, is index 11. The list is made anew on each
    // call to pick up the bodies in the current language.
    return {
        {QStringLiteral("Introduction"), fa::info, trKey("terms_body_introduction")},
        {QStringLiteral("Acceptance & Eligibility"), fa::checkCircle, trKey("terms_body_acceptance")},
        {QStringLiteral("Licence & Permitted Use"), fa::key, trKey("terms_body_licence")},
        {QStringLiteral("Data, Privacy & Security"), fa::lock, trKey("terms_body_privacy")},
        {QStringLiteral("Intellectual Property"), fa::copyright, trKey("terms_body_property")},
        {QStringLiteral("Warranty Disclaimer"), fa::warning, trKey("terms_body_warranty")},
        {QStringLiteral("Limitation of Liability"), fa::shield, trKey("terms_body_liability")},
        {QStringLiteral("Indemnification"), fa::handshake, trKey("terms_body_indemnification")},
        {QStringLiteral("Termination"), fa::signOut, trKey("terms_body_termination")},
        {QStringLiteral("Changes to Terms & App"), fa::refresh, trKey("terms_body_changes")},
        {QStringLiteral("Governing Law & Dispute Resolution"), fa::gavel, trKey("terms_body_governing_law")},
        {QStringLiteral("Contact & Support"), fa::envelope, contactBody()},
        {QStringLiteral("Important Notes & Warnings"), fa::exclamationCircle, trKey("terms_body_notes")},
        {QStringLiteral("Severability"), fa::brokenLink, trKey("terms_body_severability")},
    };
}

// Lays the sections out from top to bottom and records the header, body and chevron of each at the
// same index in three lists. The widgets belong to this widget's tree, so the lists own nothing.
_TermsExpansionList::_TermsExpansionList(const QList<_Section>& sections, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("termsList"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (int i = 0; i < sections.size(); ++i) {
        const _Section& s = sections.at(i);
        // Lines go between sections and not above the first: 14 sections get 13 dividers.
        if (i > 0) {
            auto* divider = new QFrame(this);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: #E5E7EB;"));
            col->addWidget(divider);
        }
        // The index is captured by copy, so each header still toggles its own section after the
        // loop has ended.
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
        // The 16 px margin plus this 30 px makes 46, which is where the title starts: 16 of row
        // margin, 18 of icon and 12 of spacing. If one of these changes, the indent has to follow.
        body->setIndent(30);
        readingdir::keepAtReadingStart(body);
        QFont bf = body->font();
        bf.setPixelSize(14);
        body->setFont(bf);
        body->setStyleSheet(QStringLiteral("color: #374151;"));
        // Closed bodies are hidden explicitly, because Qt would otherwise show them together with
        // their parent, and isOpen() reads this same hidden flag.
        body->setVisible(i == 0);
        col->addWidget(body);

        m_headers << header;
        m_bodies << body;
        m_chevrons << chevron;
    }
}

// Replaces only the text, so a section stays open or closed through a language change. An index
// out of range is ignored.
void _TermsExpansionList::setBody(int index, const QString& body) {
    if (index >= 0 && index < m_bodies.size()) m_bodies.at(index)->setText(body.trimmed());
}

// Asks isHidden() and not isVisible(): an open body counts as not visible while the page itself is
// off screen. An index out of range gives false.
bool _TermsExpansionList::isOpen(int index) const {
    return index >= 0 && index < m_bodies.size() && !m_bodies.at(index)->isHidden();
}

// Flips one section and leaves the others as they are. The range check has to come first, since
// isOpen() answers false for a bad index too, and at() would then be called with it.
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
    // Makes a plain QWidget paint the background from its style sheet; the #termsBar selector
    // keeps that rule off the bar's children.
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
    // Keeps the scroll area and its page clear, so the picture drawn in paintEvent() shows around
    // the cards.
    scroll->setStyleSheet(
        QStringLiteral("#termsScroll, #termsScroll > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll, 1);

    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 24, 16, 24);
    auto* column = new QWidget(page);
    // In a wide window the column stops growing at 820 px, which keeps the lines of text from
    // becoming too long to read.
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
    // Like barTitle, notices, version, updated and noteText, this label is left empty here and
    // gets its text from the callback at the end.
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
    auto* noteText = new QLabel(note);
    noteText->setWordWrap(true);
    noteText->setStyleSheet(QStringLiteral("color: #374151;"));
    readingdir::keepAtReadingStart(noteText);
    nc->addWidget(noteText);
    col->addWidget(note);
    // Takes up the spare height, so the cards are not stretched when the page is shorter than the
    // window.
    col->addStretch(1);

    // Comes after the page has its layout, because QScrollArea does not show a widget whose layout
    // is added later.
    scroll->setWidget(page);

    // The callback keeps copies of the label pointers, which live as long as this screen's widgets
    // do. It leaves the section titles and the note's title alone, as they are fixed English.
    onLanguageChanged(this, [=, this] {
        barTitle->setText(trKey("terms_and_policies"));
        appName->setText(trKey("quorvel_ridazu"));
        notices->setText(trKey("terms_policies_notices"));
        version->setText(trKey("version_x", {{QStringLiteral("version"), kAppVersion}}));
        updated->setText(trKey("last_updated_x", {{QStringLiteral("date"), kLastUpdated}}));
        const QList<_Section> now = sections();
        for (int i = 0; i < now.size(); ++i) m_list->setBody(i, now.at(i).body);
        noteText->setText(trKey("terms_note_text"));
    });
}

// Names this very screen to the navigator instead of asking for whichever is on top. If no
// navigator is found, nothing happens.
void TermsAndConditionsScreen::goBack() {
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
}

// If the picture cannot be painted, the area is filled with #7F0000, the dark red of the title
// bar, so the cards still stand on a matching ground.
void TermsAndConditionsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_background.paint(p, rect())) p.fillRect(rect(), QColor(0x7F, 0x00, 0x00));
}
