#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedLayout;

// The option list of an autocomplete field: a panel under the field, open while the field has
// the focus and is in view. The field keeps the keyboard: the arrow keys move the highlight, and
// Enter takes the highlighted row only after the user moved it (otherwise Enter stays the field's
// own, which a barcode scanner relies on). A row taken (with a click or Enter) closes the panel,
// as Escape does, until the text is edited or the person comes back to the field (a click, Tab).
//
// The panel lies over the window and takes no room in the form: nothing beside or below it moves
// when it opens, changes or closes. It is placed as every list that opens from a box is
// (popupplace::underBox), and goes while its field is hidden or scrolled out of view, in part or
// whole. A click on the panel never reaches what it covers. It picks a row only when the pointer
// had come to rest on the panel: moved onto it after it appeared, or after its rows last changed
// or moved, in a move of its own before the press. A press on rows that came under a resting
// pointer (shown, changed, or scrolled there by the arrow keys), or that brought the pointer onto
// the panel with it, was aimed at what lay there before: it picks nothing, and the field keeps
// the text and the keyboard. Judged by the pointer's events, not by time. A tap on a touch screen
// (a press made from a touch, told by its device and source) is aimed: it picks the row it lands on.
class SuggestionPopup : public QFrame {
    Q_OBJECT
public:
    explicit SuggestionPopup(QLineEdit* anchor, int maxWidth = 0, int maxHeight = 300);
    ~SuggestionPopup() override;

    void setHeader(QWidget* header);
    // A progress indicator instead of rows.
    void setBusy();
    // A line of text instead of rows.
    void setMessage(const QString& text);
    // The rows (the popup takes them); an empty list shows the message given last.
    void setRows(const QList<QWidget*>& rows);
    int rowCount() const;
    QWidget* row(int index) const;
    QListWidget* list() const { return m_list; }
    bool isBusy() const;
    QString message() const;
    // Whether a click on the panel takes a row: the pointer moved onto it since it last changed.
    bool takesClicks() const;
    // Whether the panel opens when it has no rows to offer (only a message, or nothing); true
    // unless set.
    void setShownWhenEmpty(bool shown);
    // Places the panel under the field (and shows it while the field has the focus).
    void reposition();
    // Closes the panel for the entry the field holds (a typed entry was accepted with Enter): it
    // opens again when the user edits the text or comes back to the field.
    void dismiss();

signals:
    void chosen(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void open();
    // The panel changed (shown, moved, other rows): a press on it picks nothing until the pointer
    // moves onto it.
    void unsettle();
    // The window system moved the pointer to `global` (screen coordinates) at `timestamp`.
    void pointerMoved(QPoint global, quint64 timestamp);
    // The mouse events of the windows and of the panel's own widgets: true for one the panel takes.
    bool filterPointer(QObject* watched, QEvent* event);
    bool holdsWidget(const QObject* object) const;
    // A row was taken: the panel closes for the entry the field now holds.
    void take(int row);
    QPointer<QLineEdit> m_anchor;
    // The anchor as the filter sees it, for identity only: the anchor's own destructor still sends
    // it events, when it is no longer a QLineEdit.
    const QObject* m_anchorObject;
    int m_maxWidth;
    int m_maxHeight;
    QWidget* m_header = nullptr;
    QStackedLayout* m_stack;
    QListWidget* m_list;
    QLabel* m_message;
    QWidget* m_busy;
    bool m_userMoved = false;
    // The pointer moved onto the panel since it last changed (then at the time m_settledBy).
    bool m_settled = false;
    std::optional<quint64> m_settledBy;
    // The last press came with the move that settled the panel.
    bool m_pressCameWithMove = false;
    // A press taken from the panel: its moves and release are taken too.
    bool m_eatingClick = false;
    // Where the pointer was when the panel last changed (unknown before the first mouse event).
    std::optional<QPoint> m_pointerAtChange;
    // The field's ancestors inside the window, whose moves the panel follows.
    QList<const QObject*> m_watched;
    bool m_shownWhenEmpty = true;
    bool m_dismissed = false;
};

// One row of an option list: a round badge, a title (with an optional small tag after it) and a
// subtitle, and something on the right.
QWidget* suggestionRow(QWidget* badge, const QString& title, const QString& subtitle, const QColor& subtitleColor,
                       QWidget* tag = nullptr, QWidget* trailing = nullptr, const QColor& background = QColor());
