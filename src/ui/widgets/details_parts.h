#pragma once

#include <QColor>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class BackdropDialog;
class QDialog;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct FaIconData;

// The pieces the stock details dialogs are built from: the letter badge of the header, chips,
// the shaded label/value grid and the rule that makes a dialog compact on small windows.
namespace details {

// A details dialog's frame: the dialog (named `dialogName`) modal on a white, rounded ground, and
// a borderless scroll area over a page (named `pageName`) whose column has the margins and
// spacing given. The caller fills the column, then puts the page in: scroll->setWidget(page).
struct Body {
    QScrollArea* scroll;
    QWidget* page;
    QVBoxLayout* column;
};
Body dialogBody(BackdropDialog* dialog, const QString& dialogName, const QString& pageName, int margin, int spacing);

// Sizes a details dialog over its window: `widest` wide at the most (16 less than the window,
// never under 200), as high as its page needs for that width, at most the window's height less 16.
void fitToWindow(QDialog* dialog, QWidget* page, int widest);

// Compact when the window is narrower than minWidth or lower than minHeight.
inline bool isCompact(const QSize& window, int minWidth, int minHeight) {
    return window.width() < minWidth || window.height() < minHeight;
}

// The first character of `name` in capitals; `fallback` when the name is empty.
QString initialOf(const QString& name, const QString& fallback);

// A round badge with one letter.
QLabel* letterBadge(const QString& letter, const QColor& text, const QColor& ground, int size, QWidget* parent);

// A colour at 30 of 255: the light ground behind a badge, chip or tag in that colour.
inline QColor tint(const QColor& c) { return QColor(c.red(), c.green(), c.blue(), 30); }

// A light grey rule across a dialog, `thickness` pixels high.
QFrame* divider(QWidget* parent, int thickness = 1);

// A date tag's caption from its label key: the translated label without a trailing colon, then
// ": " (the tables' keys may or may not end in one).
QString tagCaption(const char* key);

// The heading of a stock record's dialog: the letter badge (red on its tint), the bold title
// (named `titleName`, wrapping), under it what `underTitle` adds to the title's column (the
// record's chips), and the grey cross (named `crossName`, tool tip "close") at the end. The caller
// adds `row` to its column.
struct Heading {
    QHBoxLayout* row;
    QLabel* badge;
    QLabel* title;
    QToolButton* cross;
};
Heading recordHeading(const QString& letter, int badgeSize, const QString& title, int titlePx, const QString& titleName,
                      const std::function<void(QVBoxLayout* column)>& underTitle, const QString& crossName,
                      const FaIconData& crossIcon, QWidget* parent);

// The grey close button after a dialog's action buttons: a red cross and a red border.
QPushButton* closeButton(const FaIconData& icon, const QString& text, int textPx, QWidget* parent);

// A rounded chip with a text.
QLabel* chip(const QString& text, const QColor& text_color, const QColor& ground, QWidget* parent, bool bold = false);

// A record's chips in a row under its title, added to `column`: each bold, in its colour on that
// colour's tint, from the start of the row. Answers the chips in order.
QList<QLabel*> chipRow(QVBoxLayout* column, const QList<QPair<QString, QColor>>& chips, QWidget* parent);

// A value that stays on one line, cut with an ellipsis to its width, with the whole text as its
// tool tip. With onClick set, a click on it hands the whole text over (click-to-copy).
class ValueLabel : public QLabel {
public:
    ValueLabel(const QString& full, int width, QWidget* parent);
    QString fullText() const { return m_full; }
    std::function<void(const QString&)> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QString m_full;
};

// A filled, rounded button with a white icon and bold white text (the dialogs' edit and stock
// buttons); `px` sets the text size (0: the default).
QPushButton* actionButton(const FaIconData& icon, const QString& text, const QColor& ground, QWidget* parent, int px = 0);

// A rounded tag with an icon and "caption date" in one colour on its ground (the dates of a
// record); *label is the text's label. The date reads in its own direction after a caption read
// from the right ("17-12-2026", never "2026-12-17").
QFrame* dateTag(const FaIconData& icon, const QString& caption, const QString& date, const QColor& fg, const QColor& bg,
                QWidget* parent, QLabel** label);

// A stock record's description under its caption, on a light grey ground, added to `col`;
// nothing when the text is empty. Answers the description's label (null when empty).
QLabel* addDescription(QVBoxLayout* col, const QString& text, int textPx, const QString& objectName, QWidget* parent);

// The note under a stock record's details: the red, bold low-stock warning or the blue tip, with
// its mark; *textLabel is its text's label.
QFrame* notice(bool warning, const QString& text, int textPx, const QString& objectName, QWidget* parent,
               QLabel** textLabel);

// A grid of rows of label/value pairs. Labels wrap onto the lines they need; values (a record's
// own data) stay on one line, are cut with an ellipsis when too long and show their whole text as
// a tool tip; every second row, from the first, is shaded. Column widths are fixed per column.
class DetailsGrid : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QString label;
        QString value;
    };

    DetailsGrid(QList<int> columnWidths, QWidget* parent = nullptr);

    // Adds one row of pairs (a label and its value per pair).
    void addRow(const QList<Cell>& pairs);
    // Value cells report presses (click-to-copy) when a handler is set.
    void setValueClicked(std::function<void(const QString& value)> onClick) { m_onClick = std::move(onClick); }

    int rowCount() const { return m_rows; }
    // The value label of row r (0-based), pair p.
    QLabel* valueLabel(int row, int pair) const;
    QLabel* labelLabel(int row, int pair) const;

private:
    QList<int> m_widths;
    QGridLayout* m_grid = nullptr;
    int m_rows = 0;
    QList<QList<QLabel*>> m_values;
    QList<QList<QLabel*>> m_labels;
    std::function<void(const QString&)> m_onClick;
};

} // namespace details
