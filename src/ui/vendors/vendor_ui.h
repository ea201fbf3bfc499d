#pragma once

// What the vendor screens share: their glyphs, colours and the pieces every one of them is built
// from (the dark-teal app bar, the table with its loading page and pager, a balance's colours,
// the rows and buttons of their details dialogs, their inputs).
#include "core/json.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/record_table_model.h"

#include <QColor>
#include <QString>
#include <functional>

class LabeledField;
class PagedTableView;
class PagerBar;
class QDialog;
class QFrame;
class QLineEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace vendorui {

// Font Awesome 4.7 code points.
inline constexpr FaIconData building{0xf1ad};
inline constexpr FaIconData phone{0xf095};
inline constexpr FaIconData mapMarker{0xf041};
inline constexpr FaIconData wallet{0xf0d6};
inline constexpr FaIconData cart{0xf07a};
inline constexpr FaIconData payment{0xf09d};
inline constexpr FaIconData pencil{0xf040};
inline constexpr FaIconData trash{0xf1f8};
inline constexpr FaIconData eye{0xf06e};
inline constexpr FaIconData receipt{0xf0f6};
inline constexpr FaIconData arrowUp{0xf062};
inline constexpr FaIconData arrowDown{0xf063};
inline constexpr FaIconData ticket{0xf145};
inline constexpr FaIconData notes{0xf249};
inline constexpr FaIconData link{0xf0c1};
inline constexpr FaIconData calendar{0xf073};
inline constexpr FaIconData clear{0xf057};
inline constexpr FaIconData check{0xf00c};
inline constexpr FaIconData info{0xf05a};
inline constexpr FaIconData user{0xf007};
inline constexpr FaIconData addBuilding{0xf0fe};
inline constexpr FaIconData editNote{0xf044};
inline constexpr FaIconData refresh{0xf021};
inline constexpr FaIconData search{0xf002};
inline constexpr FaIconData back{0xf060};

inline const QColor kTeal(0x00, 0x79, 0x6b);
inline const QColor kDarkTeal(0x00, 0x4d, 0x40);
inline const QColor kLightTeal(0xe0, 0xf2, 0xf1);
inline const QColor kRed(0xd3, 0x2f, 0x2f);
inline const QColor kDarkRed(0xb7, 0x1c, 0x1c);
inline const QColor kGreen(0x2e, 0x7d, 0x32);
inline const QColor kDarkGreen(0x1b, 0x5e, 0x20);
inline const QColor kBlueGrey(0x54, 0x6e, 0x7a);
inline const QColor kIndigo(0x39, 0x49, 0xab);
inline const QColor kBlue(0x15, 0x65, 0xc0);
inline const QColor kOrange(0xef, 0x6c, 0x00);
inline const QColor kGrey(0x75, 0x75, 0x75);

// A balance's colour: red while the shop owes, green otherwise.
inline QColor balanceColor(double balance) { return balance > 0 ? kRed : kGreen; }

// The app bar of a vendor screen: back arrow (shown while there is something to go back to) and
// the title in white on dark teal. The back arrow pops the screen that holds it.
struct AppBar {
    QWidget* bar = nullptr;
    QToolButton* back = nullptr;
    QLabel* title = nullptr;
};
AppBar makeAppBar(QWidget* screen);
// Mirrors the back arrow for right-to-left and shows it only when the screen can be popped.
void updateAppBar(const AppBar& bar, QWidget* screen);

// The pager under a vendor table: "showing from to of total", the arrows and the page chip, 15
// rows a page, no size choice.
PagerBar* makePager(QWidget* parent);
// Shows page (from 1) of total on the pager; the pager hides while total is 0.
void setPagerPage(PagerBar* pager, int page, qint64 total, int pageSize);

// The amount fields' filter while typing: the field keeps only the start of its text that reads
// as an amount (digits, at most one point and two decimals); a lone 0 in it gives way to what is
// typed (amountfield).
void applyAmountFilter(QLineEdit* field);
// The look of a vendor form's input: filled white (grey text on grey when read-only), the border
// in `focus` while it has the keyboard.
void styleField(QWidget* field, const QColor& focus, bool readOnly = false);

// The frame of a vendor screen: the screen's light-grey ground (styled by its object name, so
// the name is set first), a column without margins and the app bar at its top. Answers the
// column for the rest of the screen.
QVBoxLayout* screenColumn(QWidget* screen, AppBar& appBar);

// A filled button: white icon and bold white text on `colour`, rounded, at least minHeight tall.
QPushButton* filledButton(const FaIconData& icon, const QColor& colour, const char* name, int minHeight, QWidget* parent);

// The page shown while a vendor table loads: a busy bar ("loadingIndicator", 200 wide) centred.
// A non-empty spinnerStyle is the bar's style sheet.
QWidget* loadingPage(QWidget* parent, const QString& spinnerStyle = QString());

// A vendor table: rows keyed by their "id", both scroll bars always shown. The model belongs to
// modelOwner, the view to parent.
struct RecordTable {
    RecordTableModel<Json>* model = nullptr;
    PagedTableView* view = nullptr;
};
RecordTable makeRecordTable(const char* name, QObject* modelOwner, QWidget* parent);
// Calls onAction with the record of the row whose action was clicked; a row no longer in the model
// is ignored.
void onRowAction(const RecordTable& table, QObject* context, std::function<void(const Json&, const QString&)> onAction);
// Calls turn(-1) for the previous page and turn(+1) for the next.
void onPageTurn(PagerBar* pager, QObject* context, std::function<void(int)> turn);

// A thin light-grey rule across a card.
QFrame* divider(QWidget* parent);

// One row of a details dialog: the icon beside the label (small, grey) over the value (bold); the
// value label is named `name` and shows its text as typed.
struct DetailRowLook {
    int verticalMargin = 4;
    QColor iconColor;
    bool boldLabel = false;
};
QWidget* detailRow(const DetailRowLook& look, const FaIconData& icon, const QString& label, const QString& value,
                   const QColor& valueColor, const char* name, QWidget* parent);
// The "close" button of a details dialog ("closeButton", 40 tall, in the given style): it closes
// the dialog.
QPushButton* closeButton(QDialog* dialog, const QString& style, QWidget* parent);

// A two-line text box under its label (translation key), styled as a vendor form's input with the
// focus colour; answers the labelled field, the box in `edit`.
LabeledField* twoLineField(const char* name, const QString& labelKey, const QColor& focus, QPlainTextEdit*& edit,
                           QWidget* parent);

} // namespace vendorui
