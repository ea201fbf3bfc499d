#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out in a row that wraps onto further rows when the width runs out; each row
// is centred and every item takes the row's height, unless a row alignment says otherwise
// (Qt::AlignLeading: rows start at the leading edge; Qt::AlignBottom: items keep their own height,
// standing on the row's foot). Right-to-left layouts fill each row from the right. Reports its
// height for a width, so the rows it needs are always given room.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 4, int vSpacing = 4);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void setRowAlignment(Qt::Alignment alignment) { m_rowAlignment = alignment; invalidate(); }

private:
    // Places the items inside rect (or only measures), answering the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
    Qt::Alignment m_rowAlignment = Qt::AlignHCenter;
};
