#include "ui/widgets/language_selector_dropdown.h"

#include "core/localization.h"
#include "ui/platform/first_frame_probe.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/widget_host.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QRawFont>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {
bool isFlagPart(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF; // a flag is two regional indicators
}

// A choice without its flag: the space and the name.
QString withoutFlag(const QString& choice) {
    QList<uint> rest = choice.toUcs4();
    rest.removeIf([](uint c) { return isFlagPart(c); });
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(rest.constData()), rest.size());
}

// The font a choice is drawn in: `font` itself, or `font` with the colour emoji font named right
// after the one family that draws the rest of the choice. A flag is in none of the text fonts:
// left to the toolkit, the font matching looks for it through the fallback list, one match per
// installed family, and the emoji font, the one font with flags, comes last (about 30 ms for the
// first flag drawn or measured). Named, it is the first place looked at. The rest of the choice
// (its letters and the space, flag left out) is laid out first: only when one family draws all
// of it is that family named, so the text keeps its fonts and places. Where two fonts share it
// (a space from one, letters from another, as some system languages set the fonts), the choice
// keeps `font`.
QFont flagFirst(const QFont& font, const QString& choice) {
    QTextLayout layout(withoutFlag(choice), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString family;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QString drawnBy = run.rawFont().familyName();
        if (!family.isEmpty() && drawnBy != family) return font;
        family = drawnBy;
    }
    if (family.isEmpty()) return font;
    QFont named = font;
    named.setFamilies({family, QStringLiteral("Noto Color Emoji")});
    return named;
}

// The width of an entry in `font`: as the toolkit measures it, and at least what its line takes
// laid out (the flag and the letters in the fonts that draw them).
int widthOf(const QFont& font, const QString& choice) {
    const QFont drawn = flagFirst(font, choice);
    QTextLayout layout(choice, drawn);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return qMax(QFontMetrics(drawn).boundingRect(choice).width(), qCeil(line.naturalTextWidth()));
}

// The widest of the choices, in `font`.
int widestChoice(const QFont& font) {
    int widest = -1;
    for (const auto& choice : LanguageSelectorDropdown::choices()) widest = qMax(widest, widthOf(font, choice.first));
    return widest;
}

// The height of a line of `choice` in `font`, with the fonts that draw its flag and letters.
qreal lineHeightOf(const QFont& font, const QString& choice) {
    QTextLayout layout(choice, flagFirst(font, choice));
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.height();
}

// Draws the entries bold and right-aligned, as the closed box shows its value. The list measures
// one entry for all (uniform sizes): every entry is given the room of the tallest and widest
// name, whose scripts (a flag, Arabic, Devanagari) come from fonts taller than the box's own.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->font.setBold(true);
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QFont bold = option.font;
        bold.setBold(true);
        if (!m_room || m_room->first != bold) {
            qreal tallest = 0;
            for (const auto& choice : LanguageSelectorDropdown::choices())
                tallest = qMax(tallest, lineHeightOf(bold, choice.first));
            m_room = qMakePair(bold, QSize(widestChoice(bold), qCeil(tallest)));
        }
        // The text's margins in the row, as the style gives them.
        const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
        size.setWidth(qMax(size.width(), m_room->second.width() + 4 * margin));
        size.setHeight(qMax(size.height(), m_room->second.height() + 2 * margin));
        return size;
    }

private:
    mutable std::optional<QPair<QFont, QSize>> m_room;
};

// A drop-down as wide as its widest entry, exactly as the toolkit's own "adjust to contents"
// sizes it. Measured here, on the thread that builds the screen: the font database has one lock
// for every thread, so a measure on a worker (its own font caches, the fallback fonts for the
// flags, Arabic and Devanagari) held up this thread's fonts for longer than measuring here takes.
class ChoiceBox : public DropDown {
public:
    using DropDown::DropDown;
    QSize sizeHint() const override { return hint(); }
    QSize minimumSizeHint() const override { return hint(); }
    // The list (a window of its own, with its view and scroll bars) is made when it is first
    // opened, not with the box: the box is on the first screen, the list is not.
    void showPopup() override {
        if (!m_listReady) {
            m_listReady = true;
            setItemDelegate(new ChoiceDelegate(this));
            // Every entry is one line of the same font: measuring one is enough, and sparing the
            // list the measure of eight scripts (flags, Arabic, Devanagari...) opens it sooner.
            if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
            // The box's font, as the toolkit hands it on.
            QEvent fontChange(QEvent::FontChange);
            QComboBox::changeEvent(&fontChange);
        }
        DropDown::showPopup();
    }

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            m_hint = QSize();
            m_valueFont.reset();
        }
        // The toolkit hands a new font on to the list, making the list to do so; until the list
        // is made, the font waits for it (showPopup).
        if (event->type() == QEvent::FontChange && !m_listReady) {
            QWidget::changeEvent(event);
            return;
        }
        QComboBox::changeEvent(event);
    }
    // As the toolkit paints a box (this one always has a current entry, so no placeholder), with
    // its value in flagFirst's font.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        if (!m_valueFont || m_valueFont->first != option.currentText)
            m_valueFont = {option.currentText, flagFirst(font(), option.currentText)};
        painter.setFont(m_valueFont->second);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    QSize hint() const {
        if (m_hint.isValid()) return m_hint;
        const QWindow* handle = widgethost::windowOf(this)->windowHandle();
        int widest = 0;
        if (m_measuredAll || (handle && handle->isExposed())) {
            widest = widestChoice(font());
            m_measuredAll = true;
        } else {
            // Before the window's first frame: the value shown and, of the choices that the box's
            // own font draws, the one with the widest name. Every flag is as wide as the next in
            // the emoji font, so that one is the widest of them, and measuring one flag (the
            // value's) spares the colour pictures of the others. The rest (Arabic, Urdu, Hindi: a
            // fallback font each, found through the font matching, about 7 ms) are measured right
            // after that frame, and the box widens then if one of them is wider, which none is in
            // the usual fonts.
            const QRawFont own = QRawFont::fromFont(font());
            const auto ownFontDraws = [&own](const QString& name) {
                return std::all_of(name.cbegin(), name.cend(),
                                   [&own](QChar c) { return c.isSpace() || own.supportsCharacter(c); });
            };
            const QFontMetrics names(font());
            const QString shown = currentText();
            QString widestName;
            int nameWidth = -1;
            for (const auto& choice : LanguageSelectorDropdown::choices()) {
                const QString name = withoutFlag(choice.first);
                if (choice.first == shown || !ownFontDraws(name)) continue;
                if (const int w = names.horizontalAdvance(name); w > nameWidth) {
                    nameWidth = w;
                    widestName = choice.first;
                }
            }
            widest = widthOf(font(), shown);
            // That name is measured behind the flag shown (its colour picture is decoded for the
            // value already): as wide as behind its own.
            if (!widestName.isEmpty()) {
                const QString shownFlag = shown.left(shown.size() - withoutFlag(shown).size());
                widest = qMax(widest, widthOf(font(), shownFlag + withoutFlag(widestName)));
            }
            measureAllAfterFirstFrame();
        }
        const QSize contents(widest, qMax(qCeil(QFontMetricsF(font()).height()), 14) + 2);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        m_hint = style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
        // The room the style leaves the value at that size can be less than it added for it (a
        // style sheet's padding beside the arrow): the box widens by what the value lacks.
        option.rect = QRect(QPoint(0, 0), m_hint);
        const int room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
        if (room < widest) m_hint.rwidth() += widest - room;
        return m_hint;
    }
    void measureAllAfterFirstFrame() const {
        if (m_allPending) return;
        m_allPending = true;
        QPointer<ChoiceBox> self(const_cast<ChoiceBox*>(this));
        FirstFrame::afterShown(self, [self] {
            if (!self) return;
            self->m_allPending = false;
            self->m_measuredAll = true;
            self->m_hint = QSize();
            self->updateGeometry();
        });
    }
    mutable QSize m_hint;
    mutable bool m_measuredAll = false; // every choice measured (from the window's first frame on)
    mutable bool m_allPending = false;
    bool m_listReady = false;
    std::optional<QPair<QString, QFont>> m_valueFont; // the value and the font it is painted in
};

} // namespace

const QList<QPair<QString, QString>>& LanguageSelectorDropdown::choices() {
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("🇬🇧 English"), QStringLiteral("en")},
        {QStringLiteral("🇪🇸 Español"), QStringLiteral("es")},
        {QStringLiteral("🇸🇦 العربية"), QStringLiteral("ar")},
        {QStringLiteral("🇫🇷 Français"), QStringLiteral("fr")},
        {QStringLiteral("🇵🇹 Português"), QStringLiteral("pt")},
        {QStringLiteral("🇵🇰 اردو"), QStringLiteral("ur")},
        {QStringLiteral("🇹🇷 Türkçe"), QStringLiteral("tr")},
        {QStringLiteral("🇮🇳 हिन्दी"), QStringLiteral("hi")},
    };
    return list;
}

LanguageSelectorDropdown::LanguageSelectorDropdown(bool fillsWidth, std::function<void()> onLanguageChanged,
                                                   QWidget* parent)
    : QWidget(parent), m_fillsWidth(fillsWidth), m_onChanged(std::move(onLanguageChanged)) {
    setObjectName(QStringLiteral("languageSelector"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(42);
    setStyleSheet(QStringLiteral(
        "#languageSelector { background: #1E293B; border-radius: 10px; }"
        "#languageSelector QLabel { color: white; }"
        "#languageSelector QComboBox { color: white; background: transparent; border: none; font-weight: "
        "bold; padding-right: 4px; }"
        "#languageSelector QComboBox QAbstractItemView { color: #0F172A; background: white; }"));
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(new FaIcon(fa::globe, 16, Qt::white, this));
    m_label = new QLabel(this);
    row->addWidget(m_label);
    if (fillsWidth) row->addStretch(1);

    m_combo = new ChoiceBox(this);
    m_combo->setObjectName(QStringLiteral("languageCombo"));
    // Its size is its own (sizeHint above): the toolkit's "adjust to contents" would make the
    // list at every entry added, to measure them.
    // The style sheet's bold, given before the entries are in.
    m_combo->ensurePolished();
    for (const auto& [label, code] : choices())
        m_combo->addItem(label, code);
    row->addWidget(m_combo);
    syncToCurrent();

    connect(m_combo, &QComboBox::activated, this, &LanguageSelectorDropdown::choose);
    ::onLanguageChanged(this, [this] {
        m_label->setText(trKey("language"));
        syncToCurrent();
    });
}

void LanguageSelectorDropdown::syncToCurrent() {
    const int i = m_combo->findData(Localization::instance().currentLanguage());
    m_combo->setCurrentIndex(i < 0 ? 0 : i);
}

void LanguageSelectorDropdown::choose(int index) {
    if (index < 0 || index >= choices().size()) return;
    const QString code = choices().at(index).second;
    if (code == Localization::instance().currentLanguage()) {
        syncToCurrent();
        return;
    }
    Localization::instance().setLanguage(code);
    // The callback usually rebuilds the screen that holds this control; it runs last.
    if (m_onChanged) {
        const auto callback = m_onChanged; // may delete this
        callback();
    }
}
