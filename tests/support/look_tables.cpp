/*
 * Judges how tables and grids of fields look on screen, answering a list of fault sentences that
 * is empty when nothing is wrong. Two checks, for table headers and for titled grids, read a
 * picture of the window: they map widget rectangles into it with the caller's `inPicture`, then
 * have inkAcross find where the text was really drawn. The other two need no picture and work from
 * header geometry, model data and font widths. The picture has to show the widgets as they stand
 * at the call, since live geometry is compared with its pixels. Nothing is scrolled, resized or
 * changed here.
 */
#include "support/look_tables.h"

#include "support/look_check.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHash>
#include <QHeaderView>
#include <QRegion>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <optional>
#include <utility>

namespace look {

namespace {

// How far a title may stand from where its alignment puts it (the section's own padding
// included), in pixels of the picture.
constexpr int kTitleSlack = 20;

// findChildren gives only descendants, so a root that is itself a table is tested separately.
// isVisible() is false when a parent is hidden, but stays true for a table scrolled out of sight,
// so callers that read pixels still check the visible region themselves.
QList<QTableView*> shownTables(QWidget* root) {
    QList<QTableView*> out;
    if (auto* t = qobject_cast<QTableView*>(root); t && t->isVisible()) out << t;
    for (QTableView* t : root->findChildren<QTableView*>())
        if (t->isVisible()) out << t;
    return out;
}

QString tableName(QTableView* view) { return describe(view); }

// Needs a view with a model: each caller passes over views without one before asking for a title.
QString titleOf(QTableView* view, int column) {
    return view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

} // namespace

// Takes the commonest colour in the box as its background, then looks for the outermost pixel
// columns that differ clearly from it. The answer is in the picture's coordinates, not relative to
// `box`, so callers compare it directly with rectangles from `inPicture`.
std::optional<std::pair<int, int>> inkAcross(const QImage& picture, const QRect& box) {
    // Clipping to the picture keeps every pixel() call below within range; a box wholly outside it
    // has no ink.
    const QRect r = box.intersected(picture.rect());
    if (r.isEmpty()) return std::nullopt;
    // Every second pixel in both directions is enough to find the background, at a quarter of the
    // reads. Alpha is forced to opaque so that pixels differing only in alpha count as one colour.
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) ++counts[picture.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // Unlike the count above, this pass visits every pixel column, because a thin stroke could
    // fall between samples. One pixel with a contrast of 2.0 or more marks its column, and fainter
    // shades are left as background. With letters drawn from x 112 to 160 the answer is [112,
    // 160], whatever gaps lie between them.
    int first = -1, last = -1;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (contrast(picture.pixel(x, y) | 0xff000000u, background) >= 2.0) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    if (first < 0) return std::nullopt;
    return std::make_pair(first, last);
}

// Takes each visible section in two steps: first its edges against the cells below, then the drawn
// title against the edge or middle its alignment names. One column can give a fault from both
// steps.
QStringList misplacedHeaders(QWidget* root, const QImage& picture,
                             const std::function<QRect(QWidget*, const QRect&)>& inPicture) {
    QStringList faults;
    for (QTableView* view : shownTables(root)) {
        QHeaderView* header = view->horizontalHeader();
        QAbstractItemModel* model = view->model();
        if (!model || header->isHidden()) continue;
        QWidget* strip = header->viewport();
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString title = titleOf(view, column);
            if (header->isSectionHidden(column) || title.isEmpty()) continue;
            // The position is in the header viewport's coordinates with the scroll offset already
            // taken in, so a section scrolled off to the left has a negative x and fails the
            // containment test below.
            const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), strip->height());
            // Only sections wholly in view: one scrolled partly away, in the header or with the
            // table in a page that scrolls, is not read there.
            if (!strip->rect().contains(section) || !QRegion(section).subtracted(strip->visibleRegion()).isEmpty())
                continue;
            // From here on everything is in the picture's coordinates. The header and the cells
            // belong to different viewports, so their rectangles can be compared only after both
            // have been mapped.
            const QRect sectionShown = inPicture(strip, section);
            if (!picture.rect().contains(sectionShown)) continue;
            const QString name = QStringLiteral("%1 column \"%2\"").arg(tableName(view), title);
            // The first row stands for the whole column, as cells of a column share their left and
            // right edges. An empty table has no cell to compare, but its titles are still judged
            // below. A difference of 1 px at either edge is accepted.
            if (model->rowCount() > 0) {
                const QRect cells = inPicture(view->viewport(), view->visualRect(model->index(0, column)));
                if (std::abs(cells.left() - sectionShown.left()) > 1 || std::abs(cells.right() - sectionShown.right()) > 1)
                    faults << QStringLiteral("%1: its title spans x %2..%3, its cells x %4..%5")
                                  .arg(name)
                                  .arg(sectionShown.left())
                                  .arg(sectionShown.right())
                                  .arg(cells.left())
                                  .arg(cells.right());
            }
            // The rectangle is trimmed by 1 px at the sides and 2 px at top and bottom, so that
            // lines drawn along the section's edges are not taken for the title's ink.
            const auto ink = inkAcross(picture, sectionShown.adjusted(1, 2, -1, -2));
            if (!ink) {
                faults << QStringLiteral("%1: its title is not drawn in its section").arg(name);
                continue;
            }
            // An alignment given by the model for this column wins over the header's default.
            // visualAlignment then turns it into the side seen on screen: AlignLeft in a
            // right-to-left header becomes AlignRight, so the distance is measured from the right
            // edge.
            const QVariant own = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
            const Qt::Alignment align = QStyle::visualAlignment(
                header->layoutDirection(), own.isValid() ? Qt::Alignment(own.toInt()) : header->defaultAlignment());
            int off = 0;
            QString where;
            if (align & Qt::AlignLeft) {
                // Ink lies inside the section, so this distance is never negative. In a section at
                // x 100..219, ink starting at 108 is 8 px off and passes, while ink starting at
                // 130 is 30 px off and is reported.
                off = ink->first - sectionShown.left();
                where = QStringLiteral("left");
            } else if (align & Qt::AlignRight) {
                off = sectionShown.right() - ink->second;
                where = QStringLiteral("right");
            } else {
                // The middle of the ink is compared with the middle of the section, and abs()
                // makes a shift to either side count. For ink at 140..180 in a section at 100..219
                // the middles are 160 and 159, so it is 1 px off.
                off = std::abs((ink->first + ink->second) / 2 - sectionShown.center().x());
                where = QStringLiteral("middle");
            }
            if (off > kTitleSlack)
                faults << QStringLiteral("%1: its title stands %2 px from the %3 of its section (x %4..%5), drawn at x %6..%7")
                              .arg(name)
                              .arg(off)
                              .arg(where)
                              .arg(sectionShown.left())
                              .arg(sectionShown.right())
                              .arg(ink->first)
                              .arg(ink->second);
        }
    }
    return faults;
}

// First decides from the widgets whether a grid is a titled grid of fields at all, and only then
// reads the picture. Titles and the widgets under them are paired by grid column number, not by
// their position on screen.
QStringList titlesOffTheirFields(QWidget* root, const QImage& picture,
                                 const std::function<QRect(QWidget*, const QRect&)>& inPicture) {
    QStringList faults;
    // Answers null for an empty cell, for one holding a nested layout or spacer instead of a
    // widget, and for a hidden widget, so callers need only one test.
    const auto shownAt = [](QGridLayout* grid, int row, int column) -> QWidget* {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        QWidget* w = item ? item->widget() : nullptr;
        if (!w || !w->isVisible()) return nullptr;
        int r = 0, c = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(w), &r, &c, &rows, &columns);
        return rows == 1 && columns == 1 ? w : nullptr; // a cell across columns stands under none
    };
    // Only what is wholly in view is read there (not a row scrolled partly away).
    const auto wholeInView = [](QWidget* w) { return QRegion(w->rect()).subtracted(w->visibleRegion()).isEmpty(); };
    // A composite widget counts as a field when a line edit or drop-down sits anywhere inside it.
    const auto isField = [](QWidget* w) {
        const auto one = [](QObject* o) {
            return qobject_cast<QLineEdit*>(o) || qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o);
        };
        return one(w) || !w->findChildren<QLineEdit*>().isEmpty() || !w->findChildren<QComboBox*>().isEmpty();
    };
    QList<QGridLayout*> grids = root->findChildren<QGridLayout*>();
    // The check for a grid already in the list keeps it from being judged, and its faults
    // reported, twice.
    if (auto* own = qobject_cast<QGridLayout*>(root->layout()); own && !grids.contains(own)) grids.prepend(own);
    for (QGridLayout* grid : grids) {
        QWidget* owner = grid->parentWidget();
        if (!owner || !owner->isVisible() || grid->rowCount() < 2) continue;
        QHash<int, QLabel*> titles;
        bool onlyLabels = true;
        // Any shown single-cell widget in the first row that is not a label with text rules the
        // grid out. Empty, hidden and spanning cells are passed over and simply give no title.
        for (int column = 0; column < grid->columnCount(); ++column) {
            QWidget* w = shownAt(grid, 0, column);
            if (!w) continue;
            auto* label = qobject_cast<QLabel*>(w);
            if (!label || label->text().isEmpty()) onlyLabels = false;
            else titles.insert(column, label);
        }
        // One field under one title is enough, and both loops stop as soon as it is found.
        bool fields = false;
        for (int row = 1; row < grid->rowCount() && !fields; ++row)
            for (auto it = titles.cbegin(); it != titles.cend() && !fields; ++it)
                if (QWidget* w = shownAt(grid, row, it.key())) fields = isField(w);
        // With fewer than two titles the grid is not treated as having columns, so a lone heading
        // above a form is not judged.
        if (!onlyLabels || titles.size() < 2 || !fields) continue;
        for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
            QLabel* title = it.value();
            if (!wholeInView(title)) continue;
            const QRect titleShown = inPicture(title, title->rect());
            const auto titleInk = inkAcross(picture, titleShown);
            if (!titleInk) {
                faults << QStringLiteral("%1: its text is not drawn").arg(describe(title));
                continue;
            }
            // Only the middle of the drawn text has to lie over the widget below. Ink at 40..80
            // has its centre at 60: a field at 50..200 passes, one at 70..200 is reported.
            const int centre = (titleInk->first + titleInk->second) / 2;
            for (int row = 1; row < grid->rowCount(); ++row) {
                QWidget* under = shownAt(grid, row, it.key());
                if (!under || !wholeInView(under)) continue;
                QRect extent = inPicture(under, under->rect());
                if (!picture.rect().contains(extent)) continue;
                // A label's box may be much wider than its words, so it is narrowed to the ink
                // inside it. A label with nothing drawn gives no extent to compare and is passed
                // over.
                if (qobject_cast<QLabel*>(under)) {
                    const auto ink = inkAcross(picture, extent);
                    if (!ink) continue;
                    extent.setLeft(ink->first);
                    extent.setRight(ink->second);
                }
                if (centre < extent.left() || centre > extent.right())
                    faults << QStringLiteral("%1: its title is centred at x %2, over %3 in row %4 at x %5..%6")
                                  .arg(describe(title))
                                  .arg(centre)
                                  .arg(describe(under))
                                  .arg(row)
                                  .arg(extent.left())
                                  .arg(extent.right());
            }
        }
    }
    return faults;
}

// Compares columns and buttons with the viewport's rectangle at the current scroll position. The
// column check also applies to an empty table; the buttons need a first row.
QStringList tablesOutOfView(QWidget* root) {
    QStringList faults;
    for (QTableView* view : shownTables(root)) {
        QHeaderView* header = view->horizontalHeader();
        QAbstractItemModel* model = view->model();
        if (!model || model->columnCount() == 0) continue;
        const QRect shown = view->viewport()->rect();
        // Both ends are inclusive, hence the -1. In a viewport spanning 0..799, a column at 700
        // with width 100 ends at 799 and is in view; with width 101 it ends at 800 and is not.
        const auto inView = [&](int column) {
            const int x = header->sectionViewportPosition(column);
            return x >= shown.left() && x + header->sectionSize(column) - 1 <= shown.right();
        };
        // The first two columns from where reading starts (visual order; the header lays them out
        // from the right in a table read from the right).
        for (int visual = 0, seen = 0; visual < header->count() && seen < 2; ++visual) {
            // Columns can stand in another order than the model's, so the visual place is turned
            // into the model's column before anything is asked about it. Hidden columns do not use
            // up one of the two.
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column)) continue;
            ++seen;
            if (!inView(column))
                faults << QStringLiteral("%1: column %2 \"%3\", where reading starts, is not in view (x %4..%5 of 0..%6)")
                              .arg(tableName(view))
                              .arg(column)
                              .arg(titleOf(view, column))
                              .arg(header->sectionViewportPosition(column))
                              .arg(header->sectionViewportPosition(column) + header->sectionSize(column) - 1)
                              .arg(shown.right());
        }
        if (model->rowCount() == 0) continue;
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex cell = model->index(0, column);
            // Only cells answering this role with a valid value hold action buttons; other columns
            // are skipped.
            const QVariant actions = cell.data(RecordTableModelBase::ActionsRole);
            if (!actions.isValid() || header->isSectionHidden(column)) continue;
            const auto list = actions.value<std::vector<CellAction>>();
            // The button places come from the delegate's own function, given the cell's rectangle,
            // the number of actions and the reading direction. visualRect is in viewport
            // coordinates, so the results compare directly with `shown`.
            const QList<QRect> buttons = RecordTableDelegate::actionRects(view->visualRect(cell), int(list.size()), view->layoutDirection());
            for (int i = 0; i < buttons.size(); ++i)
                if (!shown.contains(buttons.at(i)))
                    faults << QStringLiteral("%1: the action \"%2\" of the first row is not in view (x %3..%4 of 0..%5)")
                                  .arg(tableName(view), list[std::size_t(i)].id)
                                  .arg(buttons.at(i).left())
                                  .arg(buttons.at(i).right())
                                  .arg(shown.right());
        }
    }
    return faults;
}

// Works from text widths rather than pixels, so it covers every row of the model, including those
// scrolled out of sight.
QStringList cutCaptions(QWidget* root) {
    QStringList faults;
    for (QTableView* view : shownTables(root)) {
        QAbstractItemModel* model = view->model();
        if (!model) continue;
        // The widths hold for captions drawn in the view's own font; a delegate drawing them in
        // another font would need that font measured here.
        const QFontMetrics fm(view->font());
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                if (view->isColumnHidden(column)) continue;
                // The role's value is a list of two whose first entry is the caption. A cell
                // without a note gives an empty list and is skipped by the size test.
                const QVariantList note = model->index(row, column).data(RecordTableModelBase::BadgeNoteRole).toList();
                if (note.size() != 2) continue;
                const QString text = note.at(0).toString();
                // The cell's margins: 6 px before the chip's edge, 4 px at the other end.
                const int room = view->columnWidth(column) - 6 - 4;
                // A caption exactly as wide as the room fits: a column of 120 px leaves 110, so
                // 110 px passes and 111 px is reported.
                if (fm.horizontalAdvance(text) > room)
                    faults << QStringLiteral("%1: the caption \"%2\" of row %3 under \"%4\" needs %5 px, its cell gives %6")
                                  .arg(tableName(view), text)
                                  .arg(row)
                                  .arg(titleOf(view, column))
                                  .arg(fm.horizontalAdvance(text))
                                  .arg(room);
            }
    }
    return faults;
}

} // namespace look
