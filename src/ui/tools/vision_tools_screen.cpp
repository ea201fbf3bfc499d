/*
 * Shows three optical calculators behind tabs: transposition, vertex distance and reading addition
 * by age. The input fields write straight into m_state, and nothing is computed until the
 * calculate button runs m_state.calculate(). Calculating, resetting, changing tab or changing
 * language each end in rebuild(), which makes a new page from m_state and puts it in the scroll
 * area. So the state has to be updated before rebuild() is called. Only the tab strip is carried
 * from one page to the next, which lets its pills fade between their states.
 */
#include "ui/tools/vision_tools_screen.h"
#include "ui/widgets/styled_label.h"

#include "core/localization.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

const QColor kVisionNavy(0x0F, 0x17, 0x2A);
const QColor kRightEye(0x25, 0x63, 0xEB);
const QColor kLeftEye(0x16, 0xA3, 0x4A);
const QColor kGreyText(0x64, 0x74, 0x8B);
constexpr int kMaxPageWidth = 1100;

// Returns a card without a parent, for the caller to place in a layout. The name goes into the
// selector as well, so the rule stays with this card and does not draw borders around labels or
// cards nested in it.
QFrame* roundedCard(const QString& name, const QString& background, const QString& border = QStringLiteral("#E2E8F0")) {
    auto* card = new QFrame;
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                            .arg(name, background, border));
    return card;
}

// Works on its own copy of the colour and writes it as #AARRGGBB, the form with alpha that style
// sheets read: #2563EB with alpha 28 becomes #1c2563eb.
QString tint(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c.name(QColor::HexArgb);
}

// Blends each channel in a straight line, with t from 0 to 1. Alpha is blended too, so a fill can
// fade in from nothing: from alpha 0 to 1, t = 0.25 gives 0.25.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

// ---- Tab pill ---------------------------------------------------------------------------------

TabPill::TabPill(int tab, char32_t icon, std::function<void()> onTap, QWidget* parent)
    : ClickableRow(std::move(onTap), parent), m_icon(icon) {
    setObjectName(QStringLiteral("tabPill_%1").arg(tab));
    // The pill is not stretched or squeezed by its layout, so its size comes from sizeHint()
    // alone.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kChangeMs);
    // Each animation step stores the level and asks for a repaint; paintEvent() derives the
    // colours from it. The start and end values are set in setCurrent(), since a fade may begin
    // from any level.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_level = v.toReal();
        update();
    });
}

// sizeHint() depends on the text, so the layout has to be told as well; a repaint alone would draw
// the new label in the old width.
void TabPill::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

// Without animation the pill jumps to its end state, which suits one that has just been made. With
// it, the fade starts from the level now shown: a pill that has reached 0.4 on its way in and
// loses its place fades from 0.4 back to 0 without a jump.
void TabPill::setCurrent(bool current, bool animate) {
    const bool changed = current != m_current;
    m_current = current;
    setProperty("current", current);
    if (!animate) {
        // A fade still running would overwrite the level set on the next line.
        m_fade->stop();
        m_level = current ? 1.0 : 0.0;
        update();
        return;
    }
    // Each rebuild calls this for every pill, also after a plain calculation. Returning here lets
    // a running fade go on and keeps a settled pill from fading again.
    if (!changed) return;
    m_fade->stop();
    m_fade->setStartValue(m_level);
    m_fade->setEndValue(current ? 1.0 : 0.0);
    m_fade->start();
}

// Shared by sizeHint() and paintEvent(), so that measuring and drawing use the same size and
// family and differ at most in weight.
QFont TabPill::textFont(bool bold) const {
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(bold);
    return f;
}

QSize TabPill::sizeHint() const {
    // Measured bold, so that the pill keeps its size whichever tab is current.
    const QFontMetrics fm(textFont(true));
    // Must match the text box in paintEvent(). For a text 80 wide, the 2 added here and the 2
    // added there make that box 84 wide. The height follows the taller of text and icon, with the
    // padding above and below.
    return QSize(kPadLeft + kIcon + kGap + fm.horizontalAdvance(m_text) + kPadRight + 2,
                 qMax(fm.height(), kIcon) + 2 * kPadV);
}

// Colours follow m_level and so change gradually, while the weight follows m_current and switches
// at once. The width does not move with it, because it was measured for the bold text.
void TabPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // 15, 23, 42 is kVisionNavy with alpha 0, so only the opacity changes during the fade and no
    // other hue shows on the way.
    p.setBrush(mix(QColor(15, 23, 42, 0), kVisionNavy, m_level));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    const QColor ink = mix(kGreyText, Qt::white, m_level);
    // Mirrors the box when the layout runs from right to left: in a pill 100 wide, a box 16 wide
    // at x = 10 moves to x = 74. The text box below is mirrored in the same way, so the two keep
    // their order and gap.
    const QRect iconBox = QStyle::visualRect(layoutDirection(), rect(),
                                             QRect(kPadLeft, (height() - kIcon) / 2, kIcon, kIcon));
    p.drawPixmap(iconBox, FaIcon::toIcon(FaIconData{m_icon}, kIcon, ink).pixmap(kIcon, kIcon));
    p.setPen(ink);
    p.setFont(textFont(m_current));
    const QRect textBox = QStyle::visualRect(layoutDirection(), rect(),
                                             QRect(kPadLeft + kIcon + kGap, 0, width() - kPadLeft - kIcon - kGap - kPadRight + 2,
                                                   height()));
    p.drawText(textBox, m_text, readingdir::ownDirectionOption(m_text, Qt::AlignLeft | Qt::AlignVCenter, layoutDirection()));
}

// ---- Eye pair ---------------------------------------------------------------------------------

EyePair::EyePair(QWidget* right, QWidget* left, QWidget* parent) : QWidget(parent) {
    // Starts stacked; the first resize event picks the real direction. Adding the two widgets
    // makes them children of the pair, and equal stretch gives them equal shares of the width when
    // they stand side by side.
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    m_layout->addWidget(right, 1);
    m_layout->addWidget(left, 1);
}

// Also holds for a layout read from right to left: Qt mirrors the placing, but direction() still
// returns LeftToRight.
bool EyePair::sideBySide() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

// Chooses the direction from the pair's own width, not the window's. At exactly kSideBySideAbove
// the cards are still stacked.
void EyePair::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const auto wanted = width() > kSideBySideAbove ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Set only when it differs, since a change makes the layout start over and most resizes stay
    // on one side of the limit.
    if (m_layout->direction() != wanted) m_layout->setDirection(wanted);
}

// ---- Screen -----------------------------------------------------------------------------------

VisionToolsScreen::VisionToolsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("visionToolsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#visionToolsScreen { background: #F1F5F9; }"));
    optics::powerList(); // built before the first frame
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_buildAppBar());
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("visionToolsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    col->addWidget(m_scroll, 1);
    // Needs m_scroll, so it comes after the scroll area is made. The app bar stands outside the
    // scrolled page and is not rebuilt.
    rebuild();
    onLanguageChanged(this, [this] { rebuild(); });
}

// Built once, so its texts need a language callback of their own, tied to the bar's lifetime. The
// reset label passes through mnemonicSafe() because a button reads an ampersand in its text as a
// shortcut mark.
QWidget* VisionToolsScreen::_buildAppBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("visionAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#visionAppBar { background: #0F172A; }"));
    bar->setFixedHeight(60);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(12);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(FaIcon::toIcon(FaIconData{0xf060}, 18, Qt::white));
    // With no navigator around the screen, the click has no effect.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    row->addWidget(back);
    row->addWidget(new FaIcon(FaIconData{0xf1ec}, 20, Qt::white, bar));
    auto* title = styledLabel(QString(), 18, true, Qt::white, bar);
    title->setObjectName(QStringLiteral("visionTitle"));
    row->addWidget(title, 1);
    auto* reset = new QPushButton(bar);
    reset->setObjectName(QStringLiteral("resetButton"));
    reset->setCursor(Qt::PointingHandCursor);
    reset->setFlat(true);
    reset->setIcon(FaIcon::toIcon(FaIconData{0xf021}, 14, Qt::white));
    reset->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; font-weight: bold; padding: 6px; }"));
    connect(reset, &QPushButton::clicked, this, &VisionToolsScreen::_resetCalculator);
    row->addWidget(reset);
    onLanguageChanged(bar, [title, reset] {
        title->setText(trKey("vision_ridazu_calculators"));
        reset->setText(mnemonicSafe(trKey("reset")));
    });
    return bar;
}

// The state gets the translated words for "no addition", not their key. The results are stored in
// m_state and only appear once rebuild() makes the panels from them.
void VisionToolsScreen::_calculate() {
    m_state.calculate(trKey("no_add_needed"));
    rebuild();
}

// Drops the focus first if it lies within this screen, so that no field of the page about to be
// replaced still holds it; focus elsewhere in the window is left alone. The state is reset before
// rebuild(), because the new fields take their starting values from it.
void VisionToolsScreen::_resetCalculator() {
    // The screen's own window keeps its focus widget also while Qt counts no window as active.
    if (QWidget* focused = window()->focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    m_state.reset();
    rebuild();
}

// The pills pass 0, 1 or 2. A tap on the current tab also comes through here and rebuilds the
// page.
void VisionToolsScreen::selectTab(int tab) {
    if (QWidget* focused = window()->focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    m_state.selectTab(tab);
    rebuild();
}

// Tab 2 is the default case, here as in the subtitle, so a new tab needs a case of its own in
// both.
QString VisionToolsScreen::_getCardTitle() const {
    switch (m_state.tab) {
    case 0: return trKey("prescription_transposition");
    case 1: return trKey("vertex_distance_cl");
    default: return trKey("age_based_add_estimator");
    }
}

QString VisionToolsScreen::_getCardSubtitle() const {
    switch (m_state.tab) {
    case 0: return trKey("calc_sph_eq_subtitle");
    case 1: return trKey("convert_spectacle_rx_subtitle");
    default: return trKey("estimate_reading_add_subtitle");
    }
}

// Makes a complete new page from m_state and swaps it in, instead of updating the widgets in
// place. Pointers to fields, buttons or panels of the old page must not be kept across a call; the
// tab strip is the exception.
void VisionToolsScreen::rebuild() {
    // Read before the swap, because the scroll bar's value belongs to the page that is about to
    // go.
    const int scrollY = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // A child is deleted with its parent, so the strip has to leave the old page before that page
    // goes. On the first call there is no strip yet.
    if (m_tabStrip) m_tabStrip->setParent(nullptr); // taken over by the new page
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("visionPageHolder"));
    holder->setStyleSheet(QStringLiteral("#visionPageHolder { background: transparent; }"));
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(24, 24, 24, 32);
    auto* page = new QWidget(holder);
    page->setObjectName(QStringLiteral("visionPage"));
    page->setMaximumWidth(kMaxPageWidth);
    // The page has all the stretch and takes the full width up to its maximum; beyond that, the
    // two empty stretches share the rest and centre it. In a holder 1500 wide, 1452 remain inside
    // the margins, the page takes 1100 and each side gets 176.
    outer->addStretch(0);
    outer->addWidget(page, 1);
    outer->addStretch(0);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(22);
    col->addWidget(_buildHeroHeader());
    QWidget* tabs = _buildTabSelector();
    tabs->setParent(page);
    col->addWidget(tabs, 0, Qt::AlignHCenter);
    // Changing a widget's parent hides it, so the carried strip has to be shown again.
    tabs->show();
    // The age calculator has one input for the patient; the other two work on each eye and share
    // the pair of eye cards.
    if (m_state.tab == 2) {
        col->addWidget(_buildAgeInputCard());
    } else {
        auto* inputs = new EyePair(_buildEyeInputCard(true), _buildEyeInputCard(false));
        inputs->setObjectName(QStringLiteral("eyeInputs"));
        col->addWidget(inputs);
    }
    auto* calculate = new QPushButton(FaIcon::toIcon(FaIconData{0xf0d0}, 16, Qt::white), mnemonicSafe(trKey("calculate_results")));
    calculate->setObjectName(QStringLiteral("calculateButton"));
    calculate->setCursor(Qt::PointingHandCursor);
    calculate->setMaximumWidth(400);
    calculate->setMinimumHeight(50);
    calculate->setStyleSheet(QStringLiteral("QPushButton { background: #0F172A; color: white; border-radius: 14px;"
                                            " font-weight: bold; font-size: 15px; padding: 0 24px; }"));
    // The click leads to rebuild(), which replaces this very button while its signal is still
    // being handled. The old page is therefore not deleted at once further down.
    connect(calculate, &QPushButton::clicked, this, &VisionToolsScreen::_calculate);
    col->addWidget(calculate);
    if (m_state.tab == 2) {
        // Centred between stretches rather than by an alignment: an aligned item is given the
        // height its wrapped texts need at the column's full width, so a result that wraps at
        // the panel's own width ran out of it.
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addWidget(_buildAgeResultPanel());
        centred->addStretch(1);
        col->addLayout(centred);
    } else {
        // Reached only when the tab is not 2, so whatever is not transposition here gets the
        // vertex panels.
        auto* results = m_state.tab == 0 ? new EyePair(_buildTranspositionResults(true), _buildTranspositionResults(false))
                                         : new EyePair(_buildVertexResults(true), _buildVertexResults(false));
        results->setObjectName(QStringLiteral("eyeResults"));
        col->addWidget(results);
    }
    col->addWidget(_buildDocumentationSection());
    col->addStretch(1);
    // The button stretches to its 400 limit, centred.
    col->setAlignment(calculate, Qt::AlignHCenter);
    calculate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // setWidget() would delete the old page at once, perhaps from inside a signal of one of its
    // own buttons. Taking it out first returns the ownership, and deleteLater() waits for the
    // event loop. On the first call there is nothing to take.
    if (QWidget* old = m_scroll->takeWidget()) old->deleteLater();
    m_scroll->setWidget(holder);
    m_page = page;
    // Keeps the reader's place after a calculation. If the new page is shorter, the scroll bar
    // limits the value to its own range.
    m_scroll->verticalScrollBar()->setValue(scrollY);
}

// Title and subtitle follow the current tab and are made anew with each page, so they need no
// language callback.
QWidget* VisionToolsScreen::_buildHeroHeader() {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* title = styledLabel(_getCardTitle(), 28, true, kVisionNavy, box);
    title->setObjectName(QStringLiteral("heroTitle"));
    title->setAlignment(Qt::AlignCenter);
    wrapWithRoom(title);
    auto* subtitle = styledLabel(_getCardSubtitle(), 14, false, kGreyText, box);
    subtitle->setObjectName(QStringLiteral("heroSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    wrapWithRoom(subtitle);
    col->addWidget(title);
    col->addWidget(subtitle);
    return box;
}

QWidget* VisionToolsScreen::_buildTabSelector() {
    // Made once and carried from page to page, so that a change of tab can fade the pills.
    if (!m_tabStrip) {
        auto* strip = roundedCard(QStringLiteral("tabStrip"), QStringLiteral("white"));
        auto* flow = new FlowLayout(strip, 4, 4);
        flow->setContentsMargins(6, 6, 6, 6);
        // A pill's position in m_pills is its tab number; the loop below compares the two, so the
        // order here has to agree with the numbers passed.
        m_pills = {_tabPill(0, "full_transposition", 0xf0ec), _tabPill(1, "vertex_distance", 0xf06e),
                   _tabPill(2, "add_by_age", 0xf21d)};
        for (TabPill* pill : m_pills) flow->addWidget(pill);
        m_tabStrip = strip;
    }
    // For pills just made this changes nothing, since _tabPill() has already set their state. On
    // later pages it starts the fades: one pill in, the former one out.
    for (int i = 0; i < m_pills.size(); ++i) m_pills[i]->setCurrent(m_state.tab == i, true);
    return m_tabStrip;
}

// labelKey is kept as a bare pointer and read again at each change of language, so it has to be a
// string literal or something else that outlives the pill.
TabPill* VisionToolsScreen::_tabPill(int tab, const char* labelKey, char32_t icon) {
    QPointer<VisionToolsScreen> self(this);
    auto* pill = new TabPill(
        tab, icon,
        [self, tab] {
            if (self) self->selectTab(tab);
        },
        nullptr);
    // Set without animation, so the strip first appears with its current pill already filled.
    pill->setCurrent(m_state.tab == tab, false);
    onLanguageChanged(pill, [pill, labelKey] { pill->setText(trKey(labelKey)); });
    return pill;
}

// Serves both eyes; the side gives the colour, the prefix of the object names and the part of
// m_state to edit. The fields keep the addresses of the strings in that part, so these strings
// must stay where they are for as long as the page is in use.
QWidget* VisionToolsScreen::_buildEyeInputCard(bool right) {
    const QColor color = right ? kRightEye : kLeftEye;
    const QString side = right ? QStringLiteral("right") : QStringLiteral("left");
    optics::EyeInput& eye = right ? m_state.right : m_state.left;
    auto* card = roundedCard(side + QStringLiteral("EyeCard"), QStringLiteral("white"));
    auto* col = new QVBoxLayout(card);
    // No margin at the sides or the top, so the coloured band reaches the card's edges; the rows
    // below bring their own margins of 18. The band's upper corners repeat the card's radius of 16
    // to follow its outline.
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(14);
    auto* band = new QFrame(card);
    band->setObjectName(side + QStringLiteral("EyeBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-top-left-radius: 16px;"
                                       " border-top-right-radius: 16px; }")
                            .arg(band->objectName(), tint(color, 28)));
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(18, 12, 18, 12);
    bandRow->addWidget(new FaIcon(FaIconData{0xf06e}, 15, color, band));
    auto* title = styledLabel(trKey(right ? "right_eye_od" : "left_eye_os"), 15, true, color, band);
    title->setObjectName(QStringLiteral("eyeTitle"));
    bandRow->addWidget(title, 1);
    col->addWidget(band);

    auto* first = new QHBoxLayout;
    first->setContentsMargins(18, 0, 18, 0);
    first->setSpacing(14);
    first->addWidget(_buildDropdownField("sphere_sph", &eye.sph, side + QStringLiteral("Sph")), 1);
    first->addWidget(_buildDropdownField("cylinder_cyl", &eye.cyl, side + QStringLiteral("Cyl")), 1);
    col->addLayout(first);
    // Axis and addition are offered for transposition only; the vertex tab asks for sphere and
    // cylinder alone.
    if (m_state.tab == 0) {
        auto* second = new QHBoxLayout;
        second->setContentsMargins(18, 0, 18, 0);
        second->setSpacing(14);
        // The hints guide on-screen keyboards. There is no validator, so the state receives the
        // text just as it is typed, including unfinished numbers.
        const auto signedNumbers = Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers;
        second->addWidget(_buildTextInput("axis_0_180", QStringLiteral("e.g. 90"), &eye.axis, side + QStringLiteral("Axis"),
                                          signedNumbers),
                          1);
        second->addWidget(_buildTextInput("addition_add", QStringLiteral("e.g. +2.00"), &eye.add,
                                          side + QStringLiteral("Add"), signedNumbers),
                          1);
        col->addLayout(second);
    }
    return card;
}

// value has to outlive the box, which writes through it at each pick. The list's length is worked
// out from the font: with a height of 17 a row counts as 25, so 350 / 25 = 14 rows are shown at
// once. The inner qMax rules out a division by zero and the outer one keeps at least one row.
QWidget* VisionToolsScreen::_buildDropdownField(const char* labelKey, QString* value, const QString& objectName) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(styledLabel(trKey(labelKey), 12, true, kGreyText, box));
    auto* combo = new readingdir::LeftToRightPicker(box);
    combo->setObjectName(objectName);
    combo->addItems(optics::powerList());
    // addItems() has already made the first power current. The handler is connected only further
    // down, because connected earlier it would have overwritten *value before this line could read
    // it. The value should be one of the listed powers: without a match, a box that cannot be
    // edited keeps its current entry.
    combo->setCurrentText(*value);
    combo->setMinimumHeight(42);
    // The open list stays within 350 units.
    combo->setMaxVisibleItems(qMax(1, 350 / qMax(1, combo->fontMetrics().height() + 8)));
    // combobox-popup: 0 opens a plain list under the box, as long as its visible items; without
    // it the style opens the list over the box as tall as the screen, the items in its middle.
    combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; background: #F1F5F9; border: none; border-radius: 10px;"
                                        " padding: 0 12px; font-weight: bold; color: #0F172A; }"
                                        " QComboBox::drop-down { border: none; width: 26px; }"));
    // Picking sets the value only; results wait for the next calculation.
    connect(combo, &QComboBox::currentTextChanged, this, [value](const QString& text) { *value = text; });
    col->addWidget(combo);
    return box;
}

// The text counterpart of the drop-down field: it shows *value and writes each edit back through
// the same pointer, which has to stay valid as long as the field does.
QWidget* VisionToolsScreen::_buildTextInput(const char* labelKey, const QString& hint, QString* value,
                                            const QString& objectName, Qt::InputMethodHints hints) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(styledLabel(trKey(labelKey), 12, true, kGreyText, box));
    // The starting text is given before the connection is made, so only later edits reach *value.
    auto* edit = new QLineEdit(*value, box);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    edit->setInputMethodHints(hints);
    edit->setMinimumHeight(42);
    // The border is 2px wide also without focus, only transparent, so the text does not shift when
    // the field gains focus.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #F1F5F9; border: 2px solid transparent; border-radius: 10px;"
                                       " padding: 0 12px; color: #0F172A; }"
                                       " QLineEdit:focus { border-color: #0F172A; }"));
    connect(edit, &QLineEdit::textChanged, this, [value](const QString& text) { *value = text; });
    col->addWidget(edit);
    return box;
}

// Takes the place of the eye cards on tab 2. The digits hint does not check what is typed, so
// m_state.age may be empty or hold other characters when the calculation starts.
QWidget* VisionToolsScreen::_buildAgeInputCard() {
    auto* card = roundedCard(QStringLiteral("ageCard"), QStringLiteral("white"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 22, 24, 24);
    col->setSpacing(12);
    col->addWidget(new FaIcon(FaIconData{0xf29a}, 30, QColor(0xEA, 0x58, 0x0C), card), 0, Qt::AlignHCenter);
    auto* title = styledLabel(trKey("enter_patient_age"), 16, true, kVisionNavy, card);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* edit = new QLineEdit(m_state.age, card);
    edit->setObjectName(QStringLiteral("ageInput"));
    edit->setPlaceholderText(QStringLiteral("e.g. 45"));
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setFixedWidth(250);
    edit->setMinimumHeight(44);
    edit->setAlignment(Qt::AlignCenter);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: #F1F5F9; border: 2px solid transparent; border-radius: 10px;"
                                       " color: #0F172A; font-size: 16px; } QLineEdit:focus { border-color: #0F172A; }"));
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_state.age = text; });
    col->addWidget(edit, 0, Qt::AlignHCenter);
    return card;
}

// One caption above one large value. objectName goes to the value label, so the result itself can
// be found by that name.
QWidget* VisionToolsScreen::_bigResultValue(const char* labelKey, const QString& value, const QColor& color,
                                            const QString& objectName) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* caption = styledLabel(trKey(labelKey), 12, true, QColor(0x64, 0x74, 0x8B), box);
    caption->setAlignment(Qt::AlignCenter);
    col->addWidget(caption);
    auto* v = styledLabel(value, 24, true, color, box);
    v->setObjectName(objectName);
    // A signed power reads sign first in every language; centred, it stands where it did.
    v->setLayoutDirection(Qt::LeftToRight);
    v->setAlignment(Qt::AlignCenter);
    col->addWidget(v);
    return box;
}

QWidget* VisionToolsScreen::_smallResultCard(const char* labelKey, const QString& value, const QColor& color,
                                             char32_t icon, const QString& objectName) {
    // The card's name gets the suffix "Card" because the value label inside carries the plain
    // objectName; the style rule and a lookup by name then each meet one widget.
    auto* card = roundedCard(objectName + QStringLiteral("Card"), QStringLiteral("white"), tint(color, 80));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 10, 14, 10);
    col->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new FaIcon(FaIconData{icon}, 12, color, card));
    top->addWidget(styledLabel(trKey(labelKey), 11, true, color, card), 1);
    col->addLayout(top);
    auto* v = styledLabel(value, 16, true, kVisionNavy, card);
    v->setObjectName(objectName);
    // Under its caption, where reading starts, also a Latin "+0.75 D" in a window read from the right.
    readingdir::keepAtReadingStart(v);
    col->addWidget(v);
    return card;
}

// Shows the results stored in m_state for one eye, not the present inputs. A value changed after
// the last calculation therefore leaves these figures as they are until the button is pressed.
QWidget* VisionToolsScreen::_buildTranspositionResults(bool right) {
    const QColor color = right ? kRightEye : kLeftEye;
    const QString side = right ? QStringLiteral("right") : QStringLiteral("left");
    const optics::Transposition& r = right ? m_state.rightResult : m_state.leftResult;
    auto* panel = roundedCard(side + QStringLiteral("TranspositionPanel"), tint(color, 18), tint(color, 90));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(18, 14, 18, 16);
    col->setSpacing(12);
    auto* badge = styledLabel(trKey("transposed_form"), 11, true, Qt::white, panel);
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 3px 10px;")
                             .arg(color.name()));
    // The alignment keeps the badge as wide as its text; without it the coloured background would
    // run across the whole panel.
    col->addWidget(badge, 0, Qt::AlignLeft);
    auto* values = new QHBoxLayout;
    // Makes a new line at each call, since one widget cannot stand in two places of the layout.
    // The frame colour comes from the sheet's color property.
    const auto divider = [&] {
        auto* line = new QFrame(panel);
        line->setFrameShape(QFrame::VLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(tint(color, 90)));
        return line;
    };
    // The three values have equal stretch, so the dividers stay evenly placed whatever the length
    // of the figures.
    values->addWidget(_bigResultValue("sph", r.sph, color, side + QStringLiteral("TransposedSph")), 1);
    values->addWidget(divider());
    values->addWidget(_bigResultValue("cyl", r.cyl, color, side + QStringLiteral("TransposedCyl")), 1);
    values->addWidget(divider());
    values->addWidget(_bigResultValue("axis", r.axis, color, side + QStringLiteral("TransposedAxis")), 1);
    col->addLayout(values);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(_smallResultCard("sph_equiv", r.sphericalEquivalent, QColor(0xEA, 0x58, 0x0C), 0xf1ce,
                                      side + QStringLiteral("SphericalEquivalent")),
                     1);
    cards->addWidget(_smallResultCard("near_add", r.nearPower, QColor(0x0D, 0x94, 0x88), 0xf02d,
                                      side + QStringLiteral("NearPower")),
                     1);
    col->addLayout(cards);
    return panel;
}

// Has a single result for each eye, the contact lens power, so it needs neither a badge nor small
// cards. Like the transposition panel it shows the last calculated value, not the present input.
QWidget* VisionToolsScreen::_buildVertexResults(bool right) {
    const QColor color = right ? kRightEye : kLeftEye;
    const QString side = right ? QStringLiteral("right") : QStringLiteral("left");
    auto* panel = roundedCard(side + QStringLiteral("VertexPanel"), tint(color, 18), tint(color, 90));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(18, 18, 18, 20);
    col->setSpacing(8);
    col->addWidget(new FaIcon(FaIconData{0xf06e}, 24, color, panel), 0, Qt::AlignHCenter);
    auto* caption = styledLabel(trKey(right ? "right_eye_contact_lens" : "left_eye_contact_lens"), 13, true, color, panel);
    caption->setAlignment(Qt::AlignCenter);
    wrapWithRoom(caption);
    col->addWidget(caption);
    auto* v = styledLabel(right ? m_state.rightContactLens : m_state.leftContactLens, 34, true, color, panel);
    v->setObjectName(side + QStringLiteral("ContactLensPower"));
    v->setAlignment(Qt::AlignCenter);
    col->addWidget(v);
    return panel;
}

QWidget* VisionToolsScreen::_buildAgeResultPanel() {
    auto* panel = roundedCard(QStringLiteral("agePanel"), QStringLiteral("#FFF7ED"), QStringLiteral("#FDBA74"));
    // Between 280 and 400 wide: the lower limit keeps short results from shrinking the panel, the
    // upper one makes long text wrap.
    panel->setMaximumWidth(400);
    panel->setMinimumWidth(280);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 18, 24, 22);
    col->setSpacing(6);
    auto* caption = styledLabel(trKey("estimated_reading_addition"), 13, true, QColor(0xC2, 0x41, 0x0C), panel);
    caption->setAlignment(Qt::AlignCenter);
    wrapWithRoom(caption);
    col->addWidget(caption);
    // This may be a sentence instead of a figure, as _calculate() hands over translated words for
    // the case without an addition; it is therefore allowed to wrap.
    auto* v = styledLabel(m_state.readingAdd, 38, true, QColor(0xEA, 0x58, 0x0C), panel);
    v->setObjectName(QStringLiteral("readingAddition"));
    v->setAlignment(Qt::AlignCenter);
    wrapWithRoom(v);
    col->addWidget(v);
    return panel;
}

// The icon is held at the top, so it stays beside the title however many lines the explanation
// takes.
QWidget* VisionToolsScreen::_buildInfoRow(const char* titleKey, const char* textKey) {
    auto* row = new QWidget;
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(12);
    r->addWidget(new FaIcon(FaIconData{0xf0eb}, 16, QColor(0xEA, 0xB3, 0x08), row), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    col->addWidget(styledLabel(trKey(titleKey), 14, true, kVisionNavy, row));
    auto* text = styledLabel(trKey(textKey), 13, false, kGreyText, row);
    wrapWithRoom(text);
    col->addWidget(text);
    r->addLayout(col, 1);
    return row;
}

// Added to each page whatever the tab, so the explanations for all calculators can be read from
// any of them. The texts are looked up here again at each rebuild, which is how they follow the
// language.
QWidget* VisionToolsScreen::_buildDocumentationSection() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("knowledgeBase"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(14);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #CBD5E1;"));
    col->addWidget(line);
    col->addWidget(styledLabel(trKey("optical_knowledge_base"), 18, true, kVisionNavy, box));
    col->addWidget(_buildInfoRow("full_transposition", "full_transposition_doc"));
    col->addWidget(_buildInfoRow("spherical_equivalent_se", "spherical_equivalent_doc"));
    col->addWidget(_buildInfoRow("near_addition_reading", "near_addition_doc"));
    return box;
}
