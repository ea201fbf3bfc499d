#pragma once

#include "models/lens_model.h"

#include <QCoroTask>
#include "ui/widgets/backdrop_dialog.h"
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
namespace details {
class DetailsGrid;
}

// Every stored detail of one spectacle lens, over the lens list, with the edit and stock actions
// once more. It keeps no state: after a saved edit or a stock change it runs onChanged (the list
// reloads its page). A press beside it closes it.
class LensViewDialog : public BackdropDialog {
    Q_OBJECT
public:
    // compact: the small layout for small windows (narrower than 700 or lower than 900).
    LensViewDialog(const LensModel& lens, std::function<void()> onChanged, bool compact, QWidget* parent = nullptr);

    // Opens the dialog over host's window, compact or not by that window's size; returns at once.
    static LensViewDialog* showFor(QWidget* host, const LensModel& lens, std::function<void()> onChanged);
    static bool isCompactFor(const QSize& window);

    bool isCompact() const { return m_compact; }
    QLabel* badge() const { return m_badge; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* brandChip() const { return m_brandChip; }
    QLabel* typeChip() const { return m_typeChip; }
    details::DetailsGrid* grid() const { return m_grid; }
    QList<QLabel*> coatingChips() const { return m_coatingChips; }
    QLabel* coatingsHeading() const { return m_coatingsHeading; }
    QLabel* addedTag() const { return m_added; }
    QLabel* updatedTag() const { return m_updated; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* addQuantityButton() const { return m_addQuantity; }
    QPushButton* closeButton() const { return m_close; }

private:
    static QCoro::Task<> runEdit(QPointer<QWidget> host, LensModel lens, std::function<void()> onChanged);
    static QCoro::Task<> runStockChange(QPointer<QWidget> host, LensModel lens, std::function<void()> onChanged);

    LensModel m_lens;
    std::function<void()> m_onChanged;
    bool m_compact = false;
    QPointer<QWidget> m_host;
    QLabel* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_typeChip = nullptr;
    QLabel* m_brandChip = nullptr;
    details::DetailsGrid* m_grid = nullptr;
    QLabel* m_coatingsHeading = nullptr;
    QList<QLabel*> m_coatingChips;
    QLabel* m_added = nullptr;
    QLabel* m_updated = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_addQuantity = nullptr;
    QPushButton* m_close = nullptr;
};
