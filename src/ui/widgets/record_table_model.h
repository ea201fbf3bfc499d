#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

// A coloured chip drawn in a cell (a balance, a kind).
struct CellBadge {
    QString text;
    QColor color;
    // An optional second line under the chip, in its own colour ("• Advance Cash").
    QString note{};
    QColor noteColor{};
};

// A small framed icon in an actions cell; pressing it reports its id (PagedTableView).
struct CellAction {
    QString id;
    QIcon icon;
    QColor color;
    QString toolTip;
};

// A cell that offers a choice (a status): it shows the current value as a coloured chip and
// opens a menu of the options when pressed (PagedTableView reports the pick).
struct CellChoice {
    QString value;
    QStringList options;       // values
    QStringList labels;        // shown texts, one per option
    QList<QColor> colors;      // one per option
    bool enabled = true;       // false while a change of this row runs
};

// A bar drawn across a cell, filled to `ratio` (0 to 1) in its colour over a light track.
struct CellBar {
    double ratio = 0;
    QColor color;
};

Q_DECLARE_METATYPE(std::vector<CellAction>)
Q_DECLARE_METATYPE(CellBar)
Q_DECLARE_METATYPE(CellChoice)

// How a list column shows a record. A column is one of: text (with an optional icon, colour and
// tool tip), a badge, a row of actions, or a choice.
template <typename Record>
struct RecordColumn {
    QString headerKey; // label key, shown translated and in capital letters; empty: no label
    std::function<QString(const Record&)> text{};
    std::function<std::optional<CellBadge>(const Record&)> badge{};
    std::function<QString(const Record&)> toolTip{};
    // The sort index the screen reports for this column; -1: not sortable.
    int sortIndex = -1;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::function<QIcon(const Record&)> icon{};
    std::function<QColor(const Record&)> color{};
    std::function<std::vector<CellAction>(const Record&)> actions{};
    std::function<CellChoice(const Record&)> choice{};
    std::function<CellBar(const Record&)> bar{};
    // A small chip under a text cell's line (a mark such as "linked to an order"); none: the
    // text alone, centred as usual.
    std::function<std::optional<CellBadge>(const Record&)> tag{};
    int width = 0; // preferred width; 0: the view decides
    bool bold = false;
    int pointSizeDelta = 0; // smaller (negative) or larger text than the table's
};

// The paged lists' table model, the part that does not depend on the record type: the tick
// column and the id selection, which outlives pages (ids ticked on page 1 stay ticked while
// page 2 is shown), row shading and the sort indexes of columns.
class RecordTableModelBase : public QAbstractTableModel {
    Q_OBJECT
public:
    // The badge's colour (a QColor) under this role; the delegate draws a chip when it is set.
    static constexpr int BadgeColorRole = Qt::UserRole + 1;
    static constexpr int RecordIdRole = Qt::UserRole + 2;
    // A QVariant holding std::vector<CellAction>, for action cells.
    static constexpr int ActionsRole = Qt::UserRole + 3;
    // A QVariant holding CellChoice, for choice cells.
    static constexpr int ChoiceRole = Qt::UserRole + 4;
    // A badge's second line: a QVariantList of its text and colour.
    static constexpr int BadgeNoteRole = Qt::UserRole + 5;
    // A text cell's chip under its line: a QVariantList of its text and colour.
    static constexpr int TagRole = Qt::UserRole + 6;
    // A QVariant holding CellBar, for bar cells.
    static constexpr int BarRole = Qt::UserRole + 7;

    explicit RecordTableModelBase(QObject* parent = nullptr);

    // With ticks, column 0 is a tick box per row.
    void setTickColumn(bool on);
    bool hasTickColumn() const { return m_tick; }

    const QSet<QString>& selectedIds() const { return m_selected; }
    // The selected ids in the order they were selected (a bulk action runs in this order).
    const QStringList& selectionOrder() const { return m_order; }

    // What unticking the header's box does: untick the page's rows (ids of other pages stay
    // selected) or empty the whole selection.
    enum class UntickAll { PageRows, WholeSelection };
    void setUntickAll(UntickAll scope) { m_untickAll = scope; }
    UntickAll untickAll() const { return m_untickAll; }
    bool isSelected(const QString& id) const { return m_selected.contains(id); }
    void setSelected(const QString& id, bool selected);
    // Ticks every row of the page, one id after the other; unticking follows untickAll().
    void setPageSelected(bool selected);
    // Ticked when the page has rows and every one of them is selected.
    bool isPageSelected() const;
    void clearSelection();
    // Ids of the page's selected rows, in page order.
    QStringList selectedIdsOnPage() const;

    // A list that could not be loaded (offline with nothing kept, or a failure) says so in place
    // of its rows with `text` (NotLoaded::text()), apart from a list that is really empty. Rows
    // already shown stay; the next rows set make the list loaded again.
    void setNotLoaded(const QString& text);
    const QString& notLoadedText() const { return m_notLoaded; }
    bool isLoaded() const { return m_notLoaded.isEmpty(); }

    virtual QString rowId(int row) const = 0;
    virtual int preferredWidth(int modelColumn) const = 0;
    // Whether the column's cells are lines of text, which the table cuts with an ellipsis where
    // the column is narrow (a chip, a choice, a bar or a row of actions needs its whole width).
    virtual bool cellsElide(int modelColumn) const = 0;
    // The column's sort index; -1 when it is not sortable.
    virtual int sortIndexOfColumn(int column) const = 0;
    // The column that carries a sort index; -1 when none does.
    int columnOfSortIndex(int sortIndex) const;

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // A row's tick changed through the table (not through setSelected).
    void rowTicked(const QString& id, bool ticked);
    void selectionChanged();

protected:
    // Tick, shading and ids for every column; answers an invalid QVariant for what the
    // record columns answer.
    QVariant commonData(const QModelIndex& index, int role) const;
    void emitRowsChanged();
    // Inside a reset that sets rows.
    void markLoaded() { m_notLoaded.clear(); }

private:
    void selectOne(const QString& id);
    void unselectOne(const QString& id);

    bool m_tick = false;
    QSet<QString> m_selected;
    QStringList m_order;
    UntickAll m_untickAll = UntickAll::PageRows;
    QString m_notLoaded;
};

// A table model over a vector of records with column descriptions. The screen keeps the
// records' order; sorting is the backend's, so the model never sorts.
template <typename Record>
class RecordTableModel : public RecordTableModelBase {
public:
    using IdOf = std::function<QString(const Record&)>;

    explicit RecordTableModel(IdOf idOf, QObject* parent = nullptr)
        : RecordTableModelBase(parent), m_idOf(std::move(idOf)) {}

    void setColumns(std::vector<RecordColumn<Record>> columns) {
        beginResetModel();
        m_columns = std::move(columns);
        endResetModel();
    }
    const std::vector<RecordColumn<Record>>& columns() const { return m_columns; }

    void setRecords(std::vector<Record> records) {
        beginResetModel();
        markLoaded();
        m_records = std::move(records);
        endResetModel();
    }
    const std::vector<Record>& records() const { return m_records; }
    const Record& record(int row) const { return m_records.at(std::size_t(row)); }
    // The row of the record with that id; -1 when the page does not hold it.
    int rowOf(const QString& id) const {
        for (std::size_t i = 0; i < m_records.size(); ++i)
            if (m_idOf(m_records[i]) == id) return int(i);
        return -1;
    }
    void replaceRecord(int row, Record record) {
        m_records.at(std::size_t(row)) = std::move(record);
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    // Removes every record with that id.
    void removeId(const QString& id) {
        for (int row = int(m_records.size()) - 1; row >= 0; --row) {
            if (m_idOf(m_records[std::size_t(row)]) != id) continue;
            beginRemoveRows({}, row, row);
            m_records.erase(m_records.begin() + row);
            endRemoveRows();
        }
    }

    QString rowId(int row) const override {
        return row >= 0 && row < int(m_records.size()) ? m_idOf(m_records[std::size_t(row)]) : QString();
    }
    int sortIndexOfColumn(int column) const override {
        const int c = column - (hasTickColumn() ? 1 : 0);
        return c >= 0 && c < int(m_columns.size()) ? m_columns[std::size_t(c)].sortIndex : -1;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_records.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_columns.size()) + (hasTickColumn() ? 1 : 0);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
        const QVariant common = commonData(index, role);
        if (common.isValid()) return common;
        const RecordColumn<Record>* col = column(index.column());
        if (!col) return {};
        const Record& r = m_records[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            if (col->badge) {
                const auto b = col->badge(r);
                return b ? QVariant(b->text) : QVariant();
            }
            return col->text ? QVariant(col->text(r)) : QVariant();
        case BadgeColorRole:
            if (col->badge) {
                const auto b = col->badge(r);
                if (b) return b->color;
            }
            return {};
        case BadgeNoteRole:
            if (col->badge) {
                const auto b = col->badge(r);
                if (b && !b->note.isEmpty()) return QVariantList{b->note, b->noteColor};
            }
            return {};
        case Qt::ToolTipRole:
            return col->toolTip ? QVariant(col->toolTip(r)) : QVariant();
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(col->alignment);
        case Qt::DecorationRole:
            return col->icon ? QVariant(col->icon(r)) : QVariant();
        case Qt::ForegroundRole:
            return col->color ? QVariant(col->color(r)) : QVariant();
        case Qt::FontRole:
            if (col->bold || col->pointSizeDelta != 0) {
                QFont f;
                f.setBold(col->bold);
                if (col->pointSizeDelta != 0 && f.pointSize() > 0) f.setPointSize(std::max(6, f.pointSize() + col->pointSizeDelta));
                return f;
            }
            return {};
        case TagRole:
            if (col->tag && !col->badge) {
                const auto t = col->tag(r);
                if (t) return QVariantList{t->text, t->color};
            }
            return {};
        case ActionsRole:
            return col->actions ? QVariant::fromValue(col->actions(r)) : QVariant();
        case ChoiceRole:
            return col->choice ? QVariant::fromValue(col->choice(r)) : QVariant();
        case BarRole:
            return col->bar ? QVariant::fromValue(col->bar(r)) : QVariant();
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The preferred width of a model column (0: none given).
    int preferredWidth(int modelColumn) const override {
        const RecordColumn<Record>* col = column(modelColumn);
        return col ? col->width : 0;
    }
    bool cellsElide(int modelColumn) const override {
        const RecordColumn<Record>* col = column(modelColumn);
        return col && col->text && !col->badge && !col->actions && !col->choice && !col->bar && !col->tag;
    }

private:
    const RecordColumn<Record>* column(int modelColumn) const {
        const int c = modelColumn - (hasTickColumn() ? 1 : 0);
        return c >= 0 && c < int(m_columns.size()) ? &m_columns[std::size_t(c)] : nullptr;
    }

    IdOf m_idOf;
    std::vector<RecordColumn<Record>> m_columns;
    std::vector<Record> m_records;
};

// Header labels: translated, in capital letters.
QString recordHeaderText(const QString& key);

template <typename Record>
QVariant RecordTableModel<Record>::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    const RecordColumn<Record>* col = column(section);
    return col ? recordHeaderText(col->headerKey) : QString();
}

// Draws badge and choice cells as rounded chips, action cells as rows of framed icons and bar
// cells as filled bars; every other cell as usual.
class RecordTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the n action icons of a cell lie (the same for painting and pressing).
    static QList<QRect> actionRects(const QRect& cell, int count, Qt::LayoutDirection direction);
    // Where a choice cell's chip lies.
    static QRect choiceRect(const QRect& cell, const QFontMetrics& fm, const QString& label,
                            Qt::LayoutDirection direction);

protected:
    // A cell's text reads in its own direction; its alignment follows the table's.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
