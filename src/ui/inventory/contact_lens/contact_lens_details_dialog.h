#pragma once

#include "models/contact_lens_item_cl.h"

#include "ui/widgets/backdrop_dialog.h"
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
namespace details {
class DetailsGrid;
class ValueLabel;
} // namespace details

// Every stored detail of one contact lens, over the list: a click on a value copies it. It sends
// nothing itself: its edit and quantity buttons close it and hand over to the table's edit and
// stock change. Compact on a window narrower than 700 or lower than 600, decided when it opens.
// A press beside it closes it.
class ContactLensDetailsDialog : public BackdropDialog {
    Q_OBJECT
public:
    ContactLensDetailsDialog(const ContactLensItemCL& record, bool compact, std::function<void()> onEdit,
                             std::function<void()> onStock, QWidget* parent = nullptr);

    // Opens the dialog over host's window, compact or not by that window's size; returns at once.
    static ContactLensDetailsDialog* showFor(QWidget* host, const ContactLensItemCL& record, std::function<void()> onEdit,
                                             std::function<void()> onStock);
    static bool isCompactFor(const QSize& window);
    // How long the "copied" note shows.
    static constexpr int kCopiedNoteMs = 700;

    bool isCompact() const { return m_compact; }
    QLabel* badge() const { return m_badge; }
    QLabel* titleLabel() const { return m_title; }
    QList<QLabel*> tags() const { return m_tags; }
    details::DetailsGrid* grid() const { return m_grid; }
    details::ValueLabel* notesValue() const { return m_notes; }
    QLabel* coatingsHeading() const { return m_coatingsHeading; }
    QList<QLabel*> coatingChips() const { return m_coatingChips; }
    QLabel* addedPill() const { return m_added; }
    QLabel* updatedPill() const { return m_updated; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* quantityButton() const { return m_quantity; }
    QToolButton* closeButton() const { return m_close; }

private:
    void copy(const QString& value);

    bool m_compact = false;
    std::function<void()> m_onEdit;
    std::function<void()> m_onStock;
    QLabel* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QList<QLabel*> m_tags;
    details::DetailsGrid* m_grid = nullptr;
    details::ValueLabel* m_notes = nullptr;
    QLabel* m_coatingsHeading = nullptr;
    QList<QLabel*> m_coatingChips;
    QLabel* m_added = nullptr;
    QLabel* m_updated = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_quantity = nullptr;
    QToolButton* m_close = nullptr;
};
