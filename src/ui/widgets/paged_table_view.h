#pragma once

#include <QTableView>

class QCheckBox;
class QLabel;
class RecordTableModelBase;

// The table of a paged list over a RecordTableModel: rows are ticked only through the tick
// column (pressing a row selects nothing), the header's tick box ticks the whole page, and
// sorting is the backend's: a press on a sortable header asks for a sort (sortRequested) and the
// arrow shows the sort the screen reports back (setSortState), never a client-side sort. An
// empty page shows a message in place of the rows.
class PagedTableView : public QTableView {
    Q_OBJECT
public:
    explicit PagedTableView(QWidget* parent = nullptr);
    ~PagedTableView() override;

    void setRecordModel(RecordTableModelBase* model);
    RecordTableModelBase* recordModel() const { return m_model; }

    // The arrow stands on the column of that sort index; none when no column has it.
    void setSortState(int sortIndex, bool ascending);
    int sortIndex() const { return m_sortIndex; }
    bool sortAscending() const { return m_ascending; }

    // Shown in the middle while the page has no rows; a list that could not be loaded shows
    // its model's notLoadedText() instead.
    void setEmptyText(const QString& text);
    QLabel* emptyLabel() const { return m_empty; }
    QCheckBox* headerTick() const { return m_headerTick; }

    // Column widths from the model's preferred widths, fitted to the view (fitColumns).
    void applyPreferredWidths();

signals:
    // An action icon of a row was pressed.
    void actionTriggered(int row, const QString& actionId);
    // Another value was picked in a row's choice cell.
    void choicePicked(int row, const QString& value);
    // A sortable header was pressed: a column without the arrow starts ascending, the column
    // with it asks for the other direction.
    void sortRequested(int sortIndex, bool ascending);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void placeOverlays();
    void fitColumns();
    // The room the column's title needs on one line, and at least (wrapped at its spaces).
    int headerTextWidth(int column) const;
    int headerWordWidth(int column) const;
    void syncHeaderTick();
    void onSectionClicked(int column);
    void openChoiceMenu(const QModelIndex& index);
    // The pill of a choice cell (a row's status) in the viewport, which a click opens its menu
    // of values from; empty for a cell that holds no choice.
    QRect choicePill(const QModelIndex& index) const;
    // The action under a viewport position; empty when none.
    QString actionAt(const QModelIndex& index, const QPoint& pos) const;

    RecordTableModelBase* m_model = nullptr;
    int m_sortIndex = -1;
    bool m_ascending = false;
    QCheckBox* m_headerTick = nullptr;
    QLabel* m_empty = nullptr;
    QString m_emptyText;
};
