#pragma once

#include "models/frame_model.h"

#include <QCoroTask>
#include "ui/widgets/backdrop_dialog.h"
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
namespace details {
class DetailsGrid;
}

// One frame of stock over the frame list: its heading, the five-row table, the description, the
// low-stock or tip notice, the dates, and three ways on (edit, change the stock, close). It loads
// nothing itself. Compact on a window narrower than 800 or lower than 700, decided when it opens.
class FrameDetailsDialog : public BackdropDialog {
    Q_OBJECT
public:
    FrameDetailsDialog(const FrameModel& frame, bool compact, QWidget* host, std::function<void()> onUpdated);

    // Opens the dialog over host's window and returns at once. onUpdated runs after the frame was
    // changed from the dialog (an edit saved, a stock change taken by the server).
    static FrameDetailsDialog* viewFrame(QWidget* host, const FrameModel& frame, std::function<void()> onUpdated);
    static bool isCompactFor(const QSize& window);

    bool isCompact() const { return m_compact; }
    QLabel* badge() const { return m_badge; }
    QLabel* titleLabel() const { return m_title; }
    QList<QLabel*> chips() const { return m_chips; }
    details::DetailsGrid* grid() const { return m_grid; }
    QLabel* descriptionLabel() const { return m_description; }
    QFrame* notice() const { return m_notice; }
    QLabel* noticeText() const { return m_noticeText; }
    QLabel* addedTag() const { return m_added; }
    QLabel* updatedTag() const { return m_updated; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* quantityButton() const { return m_quantity; }
    QPushButton* closeButton() const { return m_closeButton; }
    QToolButton* closeCross() const { return m_close; }

private:
    bool m_compact = false;
    QLabel* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QList<QLabel*> m_chips;
    details::DetailsGrid* m_grid = nullptr;
    QLabel* m_description = nullptr;
    QFrame* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QLabel* m_added = nullptr;
    QLabel* m_updated = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_quantity = nullptr;
    QPushButton* m_closeButton = nullptr;
    QToolButton* m_close = nullptr;
};

// The details dialog's stock change: asks for the change, checks the connection (a network and
// the probe host resolving), sends it and, when the server took it, runs onUpdated and says so
// in green; orange without a connection or when the change waits in the write queue, red when
// refused. Messages show only while context is still open.
QCoro::Task<> updateFrameStock(QWidget* context, FrameModel frame, std::function<void()> onUpdated);
