#include "ui/widgets/details_parts.h"

#include "ui/widgets/backdrop_dialog.h"
#include "ui/widgets/fa_icon.h"
#include "core/localization.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace details {

Body dialogBody(BackdropDialog* dialog, const QString& dialogName, const QString& pageName, int margin, int spacing) {
    dialog->setObjectName(dialogName);
    dialog->setCornerRadius(16);
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QLatin1Char('#') + dialogName + QStringLiteral(" { background: white; border-radius: 16px; }"));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    Body body;
    body.scroll = new QScrollArea(dialog);
    body.scroll->setWidgetResizable(true);
    body.scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(body.scroll);
    body.page = new QWidget(body.scroll);
    body.page->setObjectName(pageName);
    body.column = new QVBoxLayout(body.page);
    body.column->setContentsMargins(margin, margin, margin, margin);
    body.column->setSpacing(spacing);
    return body;
}

void fitToWindow(QDialog* dialog, QWidget* page, int widest) {
    const QWidget* host = dialog->parentWidget() ? widgethost::applicationWindowOf(dialog->parentWidget()) : nullptr;
    const QSize window = host ? host->size() : QSize(1280, 800);
    const int maxW = std::min(widest, window.width() - 16);
    const int maxH = window.height() - 16;
    dialog->setMaximumSize(std::max(maxW, 200), std::max(maxH, 200));
    page->setMaximumWidth(dialog->maximumWidth());
    const int forWidth = page->heightForWidth(dialog->maximumWidth());
    dialog->resize(dialog->maximumWidth(),
                   std::min((forWidth > 0 ? forWidth : page->sizeHint().height()) + 8, dialog->maximumHeight()));
}

QFrame* divider(QWidget* parent, int thickness) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(thickness);
    line->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
    return line;
}

QString tagCaption(const char* key) {
    QString t = trKey(key).trimmed();
    if (t.endsWith(QLatin1Char(':'))) t.chop(1);
    return t + QStringLiteral(": ");
}

Heading recordHeading(const QString& letter, int badgeSize, const QString& title, int titlePx, const QString& titleName,
                      const std::function<void(QVBoxLayout* column)>& underTitle, const QString& crossName,
                      const FaIconData& crossIcon, QWidget* parent) {
    const QColor red(0xc6, 0x28, 0x28);
    Heading h{};
    h.row = new QHBoxLayout;
    h.row->setSpacing(12);
    h.badge = letterBadge(letter, red, tint(red), badgeSize, parent);
    h.row->addWidget(h.badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    // Beside the badge, where reading starts, whatever script the record's name is written in.
    h.title = styledLabel(readingdir::atReadingStart(title, parent->layoutDirection()), titlePx, true, QColor(0x21, 0x21, 0x21), parent);
    h.title->setObjectName(titleName);
    h.title->setWordWrap(true);
    column->addWidget(h.title);
    if (underTitle) underTitle(column);
    h.row->addLayout(column, 1);
    h.cross = new QToolButton(parent);
    h.cross->setObjectName(crossName);
    h.cross->setAutoRaise(true);
    h.cross->setIcon(FaIcon::toIcon(crossIcon, 16, QColor(0x61, 0x61, 0x61)));
    h.cross->setToolTip(trKey("close"));
    h.cross->setCursor(Qt::PointingHandCursor);
    h.row->addWidget(h.cross, 0, Qt::AlignTop);
    return h;
}

QPushButton* closeButton(const FaIconData& icon, const QString& text, int textPx, QWidget* parent) {
    auto* button = new QPushButton(FaIcon::toIcon(icon, 14, QColor(0xc6, 0x28, 0x28)), text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; color: #424242; border: 1px solid #C62828;"
                                         " border-radius: 8px; padding: 6px 14px; font-size: %1px; }")
                              .arg(textPx));
    return button;
}

QPushButton* actionButton(const FaIconData& icon, const QString& text, const QColor& ground, QWidget* parent, int px) {
    auto* b = new QPushButton(FaIcon::toIcon(icon, 14, Qt::white), mnemonicSafe(text), parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 7px 14px;"
                                    " font-weight: bold; %2}")
                         .arg(ground.name(), px > 0 ? QStringLiteral("font-size: %1px; ").arg(px) : QString()));
    return b;
}

QFrame* dateTag(const FaIconData& icon, const QString& caption, const QString& date, const QColor& fg, const QColor& bg,
                QWidget* parent, QLabel** label) {
    auto* tag = new QFrame(parent);
    tag->setObjectName(QStringLiteral("dateTag"));
    tag->setStyleSheet(QStringLiteral("#dateTag { background: %1; border-radius: 8px; }").arg(bg.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(tag);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    row->addWidget(new FaIcon(icon, 12, fg, tag));
    *label = new QLabel(tag);
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setText(caption + readingdir::ownDirection(date));
    (*label)->setStyleSheet(QStringLiteral("color: %1;").arg(fg.name()));
    row->addWidget(*label);
    return tag;
}

QString initialOf(const QString& name, const QString& fallback) {
    const QString t = name.trimmed();
    return t.isEmpty() ? fallback : t.left(1).toUpper();
}

QLabel* letterBadge(const QString& letter, const QColor& text, const QColor& ground, int size, QWidget* parent) {
    auto* l = new QLabel(letter, parent);
    l->setObjectName(QStringLiteral("letterBadge"));
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(size, size);
    // The ground keeps its transparency (a tint of the letter's colour).
    l->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; font-weight: bold; font-size: %4px;")
                         .arg(ground.name(QColor::HexArgb), text.name())
                         .arg(size / 2)
                         .arg(size * 2 / 5));
    return l;
}

QLabel* chip(const QString& text, const QColor& textColor, const QColor& ground, QWidget* parent, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("chip"));
    l->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 3px 10px; %3")
                         .arg(ground.name(QColor::HexArgb), textColor.name(), bold ? QStringLiteral("font-weight: bold;") : QString()));
    return l;
}

QList<QLabel*> chipRow(QVBoxLayout* column, const QList<QPair<QString, QColor>>& chips, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    QList<QLabel*> made;
    for (const auto& [text, colour] : chips) {
        made << chip(text, colour, tint(colour), parent, true);
        row->addWidget(made.last());
    }
    row->addStretch(1);
    column->addLayout(row);
    return made;
}

ValueLabel::ValueLabel(const QString& full, int width, QWidget* parent) : QLabel(parent), m_full(full) {
    if (width > 0) setFixedWidth(width);
    setToolTip(full);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // A value reads in its own direction ("-1.25" sign first) and stands where reading starts.
    setText(readingdir::atReadingStart(fontMetrics().elidedText(full, Qt::ElideRight, qMax(0, (width > 0 ? width : 120) - 16)),
                                       layoutDirection()));
}

void ValueLabel::mousePressEvent(QMouseEvent* e) {
    if (onClick && e->button() == Qt::LeftButton) {
        e->accept();
        return;
    }
    QLabel::mousePressEvent(e);
}

void ValueLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (onClick && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        onClick(m_full);
        e->accept();
        return;
    }
    QLabel::mouseReleaseEvent(e);
}

void ValueLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // A label that stretches (no fixed width) cuts its text to the width it was given.
    if (minimumWidth() != maximumWidth())
        setText(readingdir::atReadingStart(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width() - 16)), layoutDirection()));
}

DetailsGrid::DetailsGrid(QList<int> columnWidths, QWidget* parent) : QWidget(parent), m_widths(std::move(columnWidths)) {
    setObjectName(QStringLiteral("detailsGrid"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
}

void DetailsGrid::addRow(const QList<Cell>& pairs) {
    const bool shaded = m_rows % 2 == 0;
    const QString ground = shaded ? QStringLiteral("#F5F5F5") : QStringLiteral("white");
    QList<QLabel*> values;
    QList<QLabel*> labels;
    int column = 0;
    for (const Cell& cell : pairs) {
        const int labelWidth = column < m_widths.size() ? m_widths.at(column) : 120;
        const QString labelStyle =
            QStringLiteral("background: %1; color: #616161; font-weight: bold; padding: 8px;").arg(ground);
        // A label is read whole: it wraps onto the lines it needs at its column's width, never cut.
        auto* label = new QLabel(cell.label, this);
        label->setFixedWidth(labelWidth);
        label->setWordWrap(true);
        readingdir::keepAtReadingStart(label);
        label->setStyleSheet(labelStyle);
        m_grid->addWidget(label, m_rows, column++);
        const int valueWidth = column < m_widths.size() ? m_widths.at(column) : 120;
        auto* value = new ValueLabel(cell.value, valueWidth, this);
        value->setStyleSheet(QStringLiteral("background: %1; color: #212121; padding: 8px;").arg(ground));
        if (m_onClick) {
            value->onClick = m_onClick;
            value->setCursor(Qt::PointingHandCursor);
        }
        m_grid->addWidget(value, m_rows, column++);
        values << value;
        labels << label;
    }
    m_values << values;
    m_labels << labels;
    ++m_rows;
}

QLabel* DetailsGrid::valueLabel(int row, int pair) const {
    if (row < 0 || row >= m_values.size() || pair < 0 || pair >= m_values.at(row).size()) return nullptr;
    return m_values.at(row).at(pair);
}

QLabel* DetailsGrid::labelLabel(int row, int pair) const {
    if (row < 0 || row >= m_labels.size() || pair < 0 || pair >= m_labels.at(row).size()) return nullptr;
    return m_labels.at(row).at(pair);
}

QLabel* addDescription(QVBoxLayout* col, const QString& text, int textPx, const QString& objectName, QWidget* parent) {
    if (text.isEmpty()) return nullptr;
    col->addWidget(styledLabel(trKey("description"), textPx, true, QColor(0x61, 0x61, 0x61), parent));
    QLabel* description = styledLabel(text, textPx, false, QColor(0x42, 0x42, 0x42), parent);
    description->setObjectName(objectName);
    description->setWordWrap(true);
    description->setStyleSheet(description->styleSheet() +
                               QStringLiteral(" background: #F5F5F5; border-radius: 8px; padding: 8px;"));
    col->addWidget(description);
    return description;
}

QFrame* notice(bool warning, const QString& text, int textPx, const QString& objectName, QWidget* parent,
               QLabel** textLabel) {
    const QColor colour = warning ? QColor(0xc6, 0x28, 0x28) : QColor(0x15, 0x65, 0xc0);
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; }")
                             .arg(objectName, warning ? QStringLiteral("#FFEBEE") : QStringLiteral("#E3F2FD")));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    row->addWidget(new FaIcon(warning ? fa::warning : fa::info, 14, colour, frame), 0, Qt::AlignTop);
    QLabel* label = styledLabel(text, textPx, warning, colour, frame);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    if (textLabel) *textLabel = label;
    return frame;
}

} // namespace details
