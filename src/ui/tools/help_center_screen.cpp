/*
 * Shows a two-pane guide: a side bar of fixed width lists the topics, and the pane beside it shows
 * the chosen topic's header and numbered steps. The texts are held as keys in one static list and
 * are translated while the widgets are built, so a new language needs new widgets but no new data.
 * A tap on a row goes through selectTopic(), which stores the index and calls rebuild(); that
 * clears both layouts and fills them again from m_selected. The constructor creates those layouts
 * before it registers the language callback, because the callback fills them.
 */
#include "ui/tools/help_center_screen.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"

#include "core/localization.h"
#include "core/settings.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/clickable_row.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

const QColor kHelpSlate(0x1E, 0x29, 0x3B);
const QColor kHelpGrey(0x64, 0x74, 0x8B);
constexpr int kSidebarWidth = 320;

// Both arguments are label keys, not finished text. fromLatin1() is enough because the keys are
// plain ASCII; translation waits until a card is built.
HelpStep step(const char* title, const char* description) {
    return HelpStep{QString::fromLatin1(title), QString::fromLatin1(description)};
}

// Takes the steps by value, so that the list written at the call is moved into the topic instead
// of being copied.
HelpTopic topic(const char* title, const char* description, char32_t icon, QList<HelpStep> steps) {
    return HelpTopic{QString::fromLatin1(title), FaIconData{icon}, QString::fromLatin1(description), std::move(steps)};
}

// One topic of the side bar: raised when selected, tinted while hovered; the highlight fades
// in over 200 ms.
class TopicItem : public ClickableRow {
public:
    // The selected state is fixed for the row's lifetime: a change of topic replaces the rows
    // instead of switching them.
    TopicItem(const QString& name, bool selected, std::function<void()> onTap, QWidget* parent)
        : ClickableRow(std::move(onTap), parent), m_selected(selected) {
        // Must come before the first paintStyle(), which builds its selector from the object name.
        setObjectName(name);
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_Hover);
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(200);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { paintStyle(v.toReal()); });
        paintStyle(0.0);
        // Only a selected row runs the fade. As each rebuild makes new rows, it plays after a
        // change of topic and also after a change of language; the other rows stay at level 0.
        if (selected) m_fade->start();
    }
    bool hovered() const { return m_hovered; }

protected:
    // Repaints at the stored level, so that a pointer coming in halfway through the fade neither
    // restarts it nor makes it jump.
    void enterEvent(QEnterEvent*) override {
        m_hovered = true;
        paintStyle(m_level);
    }
    void leaveEvent(QEvent*) override {
        m_hovered = false;
        paintStyle(m_level);
    }

private:
    // Turns a level from 0 to 1 into alpha values: 0.5 gives int(127.5) = 127 for the white fill
    // and int(12.5) = 12 for the border. The border is 1px wide at every level, so a row keeps its
    // size when it is selected.
    void paintStyle(qreal level) {
        m_level = level;
        // The hover tint is for rows that are not selected; the selected one stays white under the
        // pointer.
        const QString background = m_hovered && !m_selected ? QStringLiteral("rgba(239,68,68,22)")
                                                            : QStringLiteral("rgba(255,255,255,%1)").arg(int(255 * level));
        const QString border = QStringLiteral("rgba(15,23,42,%1)").arg(int(25 * level));
        // The object name in the selector keeps the rule to this row. A bare QFrame rule would
        // also reach the labels inside, since QLabel derives from QFrame.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                          .arg(objectName(), background, border));
    }
    bool m_selected;
    bool m_hovered = false;
    // Last level painted, kept so that a hover change can redraw without the animation.
    qreal m_level = 0;
    QVariantAnimation* m_fade;
};

} // namespace

// The list is built at the first call and lives until the program ends, so references to its
// topics stay valid. A topic's place is its index in selectTopic() and in the row names
// helpTopic_0 to helpTopic_7; moving an entry changes both.
const QList<HelpTopic>& HelpCenterScreen::topics() {
    // Every key written out whole, so that the key check finds it.
    static const QList<HelpTopic> list{
        topic(trKeyNoop("getting_started_title"), trKeyNoop("getting_started_desc"), 0xf135,
              {
                  step(trKeyNoop("shop_registration_title"), trKeyNoop("shop_registration_desc")),
                  step(trKeyNoop("localization_currency_title"), trKeyNoop("localization_currency_desc")),
                  step(trKeyNoop("staff_branches_title"), trKeyNoop("staff_branches_desc")),
              }),
        topic(trKeyNoop("inventory_stock_movement_title"), trKeyNoop("inventory_stock_movement_desc"), 0xf187,
              {
                  step(trKeyNoop("frames_inventory_title"), trKeyNoop("frames_inventory_desc")),
                  step(trKeyNoop("lenses_inventory_title"), trKeyNoop("lenses_inventory_desc")),
                  step(trKeyNoop("stock_movement_logic_title"), trKeyNoop("stock_movement_logic_desc")),
                  step(trKeyNoop("barcode_export_title"), trKeyNoop("barcode_export_desc")),
              }),
        topic(trKeyNoop("customers_prescriptions_title"), trKeyNoop("customers_prescriptions_desc"), 0xf0c0,
              {
                  step(trKeyNoop("customer_registration_title"), trKeyNoop("customer_registration_desc")),
                  step(trKeyNoop("eye_exam_inputs_title"), trKeyNoop("eye_exam_inputs_desc")),
                  step(trKeyNoop("order_financials_title"), trKeyNoop("order_financials_desc")),
                  step(trKeyNoop("outsource_lab_title"), trKeyNoop("outsource_lab_desc")),
              }),
        topic(trKeyNoop("sales_pos_finance_title"), trKeyNoop("sales_pos_finance_desc"), 0xf09d,
              {
                  step(trKeyNoop("pos_checkout_title"), trKeyNoop("pos_checkout_desc")),
                  step(trKeyNoop("expense_tracking_title"), trKeyNoop("expense_tracking_desc")),
                  step(trKeyNoop("financial_stats_title"), trKeyNoop("financial_stats_desc")),
              }),
        topic(trKeyNoop("vendors_ledger_khata_title"), trKeyNoop("vendors_ledger_khata_desc"), 0xf02d,
              {
                  step(trKeyNoop("vendor_registration_title"), trKeyNoop("vendor_registration_desc")),
                  step(trKeyNoop("ledger_bills_payments_title"), trKeyNoop("ledger_bills_payments_desc")),
              }),
        topic(trKeyNoop("repairing_services_title"), trKeyNoop("repairing_services_desc"), 0xf0ad,
              {
                  step(trKeyNoop("log_repair_job_title"), trKeyNoop("log_repair_job_desc")),
                  step(trKeyNoop("repair_status_title"), trKeyNoop("repair_status_desc")),
              }),
        topic(trKeyNoop("receipts_printing_pdf_title"), trKeyNoop("receipts_printing_pdf_desc"), 0xf02f,
              {
                  step(trKeyNoop("print_formats_title"), trKeyNoop("print_formats_desc")),
                  step(trKeyNoop("print_customization_title"), trKeyNoop("print_customization_desc")),
                  step(trKeyNoop("pdf_download_share_title"), trKeyNoop("pdf_download_share_desc")),
              }),
        topic(trKeyNoop("vision_calculators_tools_title"), trKeyNoop("vision_calculators_tools_desc"), 0xf1ec,
              {
                  step(trKeyNoop("transposition_calc_title"), trKeyNoop("transposition_calc_desc")),
                  step(trKeyNoop("vertex_calc_title"), trKeyNoop("vertex_calc_desc")),
                  step(trKeyNoop("age_add_calc_title"), trKeyNoop("age_add_calc_desc")),
              }),
    };
    return list;
}

// Builds the frame that stays for the screen's lifetime: title bar, side bar and two scroll areas.
// Whatever depends on the language or the selection is left to the callback at the end.
HelpCenterScreen::HelpCenterScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("helpCenterScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#helpCenterScreen { background: white; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Title bar.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("helpTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#helpTitleBar { background: #1E293B; }"));
    bar->setFixedHeight(58);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 0, 12, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(FaIcon::toIcon(FaIconData{0xf060}, 18, Qt::white));
    back->setFixedWidth(40);
    // The navigator is looked up at the click, not while the screen is being constructed; if there
    // is none, the click does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    barRow->addWidget(back);
    auto* title = styledLabel(QString(), 18, true, Qt::white, bar);
    title->setObjectName(QStringLiteral("helpTitle"));
    title->setAlignment(Qt::AlignCenter);
    barRow->addWidget(title, 1);
    // Balances the 40 wide back button on the other side, so that the title centres near the
    // middle of the bar and not of the space left over.
    barRow->addSpacing(40);
    col->addWidget(bar);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* sidebar = new QFrame(this);
    sidebar->setObjectName(QStringLiteral("helpSidebar"));
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setStyleSheet(QStringLiteral("#helpSidebar { background: #F8FAFC; border-right: 1px solid #E2E8F0; }"));
    sidebar->setFixedWidth(kSidebarWidth);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(18, 20, 18, 16);
    side->setSpacing(14);
    // An empty layout holds the header's place above the list, as footerHolder does below it. The
    // language callback can then swap their contents without disturbing the order.
    auto* headerHolder = new QVBoxLayout;
    side->addLayout(headerHolder);
    auto* listScroll = new QScrollArea(sidebar);
    listScroll->setWidgetResizable(true);
    listScroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling and a resizable host, the rows get the width of the viewport, so
    // a long topic title has to wrap.
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* listHost = new QWidget;
    listHost->setObjectName(QStringLiteral("helpTopics"));
    listHost->setStyleSheet(QStringLiteral("#helpTopics { background: transparent; }"));
    m_topicList = new QVBoxLayout(listHost);
    m_topicList->setContentsMargins(0, 0, 0, 0);
    m_topicList->setSpacing(4);
    listScroll->setWidget(listHost);
    side->addWidget(listScroll, 1);
    auto* footerHolder = new QVBoxLayout;
    side->addLayout(footerHolder);
    body->addWidget(sidebar);

    auto* contentScroll = new QScrollArea(this);
    contentScroll->setWidgetResizable(true);
    contentScroll->setFrameShape(QFrame::NoFrame);
    contentScroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    auto* contentHost = new QWidget;
    contentHost->setObjectName(QStringLiteral("helpContent"));
    contentHost->setStyleSheet(QStringLiteral("#helpContent { background: white; }"));
    m_content = new QVBoxLayout(contentHost);
    m_content->setContentsMargins(36, 28, 36, 28);
    m_content->setSpacing(16);
    contentScroll->setWidget(contentHost);
    body->addWidget(contentScroll, 1);
    col->addLayout(body, 1);

    // The captured label and layouts belong to this screen, which is also the callback's context.
    // The header and footer are made only here, so a support number changed in the settings shows
    // after the next change of language or on a new screen. m_selected is left alone, so the
    // reader stays on the same topic.
    onLanguageChanged(this, [this, title, headerHolder, footerHolder] {
        title->setText(trKey("help_center_title"));
        clearLayout(headerHolder);
        headerHolder->addWidget(_buildSidebarHeader());
        clearLayout(footerHolder);
        footerHolder->addWidget(_buildSidebarFooter());
        rebuild();
    });
}

// Entry point for a change of topic, used by the rows' taps. The index is stored before rebuild(),
// because the builders read m_selected.
void HelpCenterScreen::selectTopic(int index) {
    // Keeps m_selected a valid index for topics().at(): with eight topics 0 to 7 pass, while -1
    // and 8 are ignored. Choosing the current topic again returns too, so its rows are not rebuilt
    // and the fade does not replay.
    if (index == m_selected || index < 0 || index >= topics().size()) return;
    m_selected = index;
    rebuild();
}

// Replaces the rows as well as the content, because a row's colours, weight and marker are set
// once when it is built.
void HelpCenterScreen::rebuild() {
    clearLayout(m_topicList);
    for (int i = 0; i < topics().size(); ++i) m_topicList->addWidget(_buildSidebarItem(i));
    // Takes up the spare height, so that the rows stay packed at the top instead of spreading out.
    m_topicList->addStretch(1);
    clearLayout(m_content);
    m_content->addWidget(_buildContentHeader());
    const HelpTopic& t = topics().at(m_selected);
    // Steps are stored from 0 but shown from 1: the step at index 0 gets the badge "1".
    for (int i = 0; i < t.steps.size(); ++i) m_content->addWidget(_buildStepCard(i + 1, t.steps.at(i)));
    m_content->addStretch(1);
}

// Returns a widget without a parent; adding it to headerHolder gives it one. The footer, row and
// content builders work the same way.
QWidget* HelpCenterScreen::_buildSidebarHeader() {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* badge = new QFrame(box);
    badge->setFixedSize(44, 44);
    // A sheet without a selector also applies to the children, so the icon inside the badge comes
    // under it too.
    badge->setStyleSheet(QStringLiteral("background: #1E293B; border-radius: 12px;"));
    auto* b = new QVBoxLayout(badge);
    b->setContentsMargins(0, 0, 0, 0);
    b->addWidget(new FaIcon(FaIconData{0xf02d}, 20, Qt::white, badge), 0, Qt::AlignCenter);
    row->addWidget(badge);
    auto* title = styledLabel(trKey("user_guide_title"), 20, true, kHelpSlate, box);
    wrapWithRoom(title);
    row->addWidget(title, 1);
    col->addLayout(row);
    auto* subtitle = styledLabel(trKey("user_guide_subtitle"), 12, false, kHelpGrey, box);
    wrapWithRoom(subtitle);
    col->addWidget(subtitle);
    return box;
}

// Builds one row in its final look: the selected one gets the darker colour, a bold title and a
// second icon at the end. The index must be valid, since at() does not accept others.
QWidget* HelpCenterScreen::_buildSidebarItem(int index) {
    const HelpTopic& t = topics().at(index);
    const bool selected = index == m_selected;
    // The callback holds a guarded pointer, so a tap after the screen is gone does nothing. While
    // it runs, selectTopic() clears the list this row sits in, so nothing in it may use the row
    // afterwards.
    QPointer<HelpCenterScreen> self(this);
    auto* item = new TopicItem(
        QStringLiteral("helpTopic_%1").arg(index), selected,
        [self, index] {
            if (self) self->selectTopic(index);
        },
        nullptr);
    // Makes the state readable from the object itself; the look comes from paintStyle(), not from
    // this property.
    item->setProperty("selected", selected);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    const QColor color = selected ? kHelpSlate : kHelpGrey;
    row->addWidget(new FaIcon(t.icon, 16, color, item));
    auto* title = styledLabel(trKey(t.title), 14, selected, color, item);
    title->setObjectName(QStringLiteral("helpTopicTitle"));
    wrapWithRoom(title);
    row->addWidget(title, 1);
    if (selected) row->addWidget(new FaIcon(FaIconData{0xf054}, 11, kHelpSlate, item));
    return item;
}

QWidget* HelpCenterScreen::_buildSidebarFooter() {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("helpFooter"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 10, 4, 0);
    row->setSpacing(12);
    auto* circle = new QFrame(box);
    circle->setFixedSize(40, 40);
    circle->setStyleSheet(QStringLiteral("background: #DCFCE7; border-radius: 20px;"));
    auto* c = new QVBoxLayout(circle);
    c->setContentsMargins(0, 0, 0, 0);
    c->addWidget(new FaIcon(FaIconData{0xf1cd}, 18, QColor(0x16, 0xA3, 0x4A), circle), 0, Qt::AlignCenter);
    row->addWidget(circle);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* ask = styledLabel(trKey("need_further_help"), 12, false, kHelpGrey, box);
    ask->setObjectName(QStringLiteral("needFurtherHelp"));
    wrapWithRoom(ask);
    col->addWidget(ask);
    // Shown as text only: tapping it does nothing. Without a number set, it says so, as the
    // sign-in screen does.
    const QString support = Settings::instance().value(QStringLiteral("support_whatsapp")).trimmed();
    // The setting is trimmed first, so one that holds only spaces counts as not set and brings up
    // the notice instead of a blank line.
    auto* number = styledLabel(support.isEmpty() ? trKey("support_contact_not_configured") : readingdir::phoneNumber(support), 14,
                               true, kHelpSlate, box);
    number->setObjectName(QStringLiteral("supportNumber"));
    // Under its caption where reading starts, although it begins with a figure.
    readingdir::keepAtReadingStart(number);
    number->setWordWrap(true);
    number->setTextInteractionFlags(Qt::NoTextInteraction);
    // With a fixed format, a setting that looks like markup is shown as its characters instead of
    // being rendered.
    number->setTextFormat(Qt::PlainText);
    col->addWidget(number);
    row->addLayout(col, 1);
    return box;
}

// Reads m_selected, so it has to run after the new index is stored. It shows the same icon and
// title as the topic's row, with the description added.
QWidget* HelpCenterScreen::_buildContentHeader() {
    const HelpTopic& t = topics().at(m_selected);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("helpContentHeader"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(18);
    auto* square = new QFrame(box);
    square->setFixedSize(60, 60);
    square->setStyleSheet(QStringLiteral("background: #FEE2E2; border-radius: 16px;"));
    auto* s = new QVBoxLayout(square);
    s->setContentsMargins(0, 0, 0, 0);
    s->addWidget(new FaIcon(t.icon, 26, QColor(0xDC, 0x26, 0x26), square), 0, Qt::AlignCenter);
    // Holds the icon at the first line when a long description wraps and makes the row taller.
    row->addWidget(square, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* title = styledLabel(trKey(t.title), 24, true, kHelpSlate, box);
    title->setObjectName(QStringLiteral("helpContentTitle"));
    wrapWithRoom(title);
    col->addWidget(title);
    auto* desc = styledLabel(trKey(t.description), 14, false, kHelpGrey, box);
    wrapWithRoom(desc);
    col->addWidget(desc);
    row->addLayout(col, 1);
    return box;
}

// The number is the one shown, counted from 1. The values for shop_menu and staff_menu are passed
// with each step's description, whichever step it is, so a text can name either menu entry without
// a change here.
QWidget* HelpCenterScreen::_buildStepCard(int number, const HelpStep& step) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("helpStep"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* badge = styledLabel(QString::number(number), 14, true, Qt::white, box);
    badge->setObjectName(QStringLiteral("helpStepNumber"));
    badge->setFixedSize(34, 34);
    badge->setAlignment(Qt::AlignCenter);
    // Setting a sheet replaces one set before on the label, so the white text colour is given here
    // together with the fill. A radius of 17 is half of 34 and makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("color: white; background: #1E293B; border-radius: 17px;"));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* card = new QFrame(box);
    card->setObjectName(QStringLiteral("helpStepCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card, so the border is not repeated around the title and description
    // labels inside it.
    card->setStyleSheet(QStringLiteral("#helpStepCard { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 14px; }"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(6);
    auto* title = styledLabel(trKey(step.title), 15, true, kHelpSlate, card);
    title->setObjectName(QStringLiteral("helpStepTitle"));
    wrapWithRoom(title);
    col->addWidget(title);
    // A step names the menu entries as the side menu shows them.
    auto* desc = styledLabel(trKey(step.description, {{QStringLiteral("shop_menu"), trKey("My Shop Profiles")},
                                                      {QStringLiteral("staff_menu"), trKey("Staff & Branches")}}),
                             13, false, kHelpGrey, card);
    wrapWithRoom(desc);
    col->addWidget(desc);
    row->addWidget(card, 1);
    return box;
}
