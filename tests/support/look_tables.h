#pragma once

#include <QImage>
#include <QRect>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

// How the tables under a widget look to a person: each column's title over its column, and the
// columns where reading starts and the row actions in view when the table opens.
namespace look {

// The columns of `picture` inside `box` where something stands out from the colour most of the
// box shows (a text's letters, a sort arrow), as [first, last]; empty when nothing does.
std::optional<std::pair<int, int>> inkAcross(const QImage& picture, const QRect& box);

// The tables under `root` (root included) whose column titles do not stand over their columns,
// each title named with what is wrong:
// - its header section does not lie over its column's cells;
// - its title, judged from `picture` (what the window shows, at the place `inPicture` gives for a
//   rectangle of a widget), does not stand inside its section at the end the header's alignment
//   puts it (in a table read from the right, a title aligned to the start stands at the right).
QStringList misplacedHeaders(QWidget* root, const QImage& picture,
                             const std::function<QRect(QWidget*, const QRect&)>& inPicture);

// The grids of fields under `root` (a QGridLayout whose first row holds only labels, the column
// titles, and whose later rows hold fields) whose titles do not stand over their columns: each
// title's text, judged from `picture`, is centred within every shown widget under it in its
// column (a label under it: within that label's text), in every row.
QStringList titlesOffTheirFields(QWidget* root, const QImage& picture,
                                 const std::function<QRect(QWidget*, const QRect&)>& inPicture);

// The tables under `root` that do not show, where they are scrolled now, their first two columns
// from where reading starts and the action buttons of their first row whole.
QStringList tablesOutOfView(QWidget* root);

// The captions under the chips of the tables under `root` (a sale's "• Advance Cash") that their
// cells cut short: a caption is never cut, its column is as wide as it needs.
QStringList cutCaptions(QWidget* root);

} // namespace look
