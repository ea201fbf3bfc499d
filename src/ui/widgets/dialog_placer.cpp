#include "ui/widgets/dialog_placer.h"

#include "ui/widgets/widget_host.h"

#include <QEvent>
#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// Room kept free around a dialog placed inside its window.
constexpr int kRoomMargin = 16;

// The part of `host` that a person sees: the window as far as its screen shows it, without the
// screen's panels. A window larger than its screen (or one the window manager let run past the
// screen's edge) would otherwise centre its dialogs beyond what is shown.
QRect shownArea(const QWidget* host) {
    const QRect area = host->geometry();
    const QScreen* screen = host->screen();
    if (!screen) return area;
    const QRect shown = area.intersected(screen->availableGeometry());
    return shown.isEmpty() ? area : shown;
}

// What the window system draws around `window` (a title bar, borders), as far as it is known: a
// window not shown yet has none, a framed one learns its frame once the window manager framed it.
QSize frameExtent(const QWidget* window) {
    return (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
}

// The height `dialog`'s content needs at `width` (wrapped texts counted), or what it asks for;
// 0 when it says nothing (no layout).
int contentHeight(const QWidget* dialog, int width) {
    if (dialog->hasHeightForWidth())
        if (const int height = dialog->heightForWidth(width); height > 0) return height;
    return qMax(dialog->sizeHint().height(), 0);
}

} // namespace

QSize DialogPlacer::room(const QWidget* host) {
    const QRect area = shownArea(host);
    return {qMax(area.width() - 2 * kRoomMargin, 1), qMax(area.height() - 2 * kRoomMargin, 1)};
}

DialogPlacer::DialogPlacer(QWidget* dialog) : QObject(dialog) { dialog->installEventFilter(this); }

QWidget* DialogPlacer::dialog() const { return static_cast<QWidget*>(parent()); }

void DialogPlacer::place(QWidget* dialog) {
    if (!dialog || dialog->isVisible()) return;
    QWidget* host = widgethost::applicationWindowOf(dialog);
    if (!host || host == dialog) return;
    auto* placer = dialog->findChild<DialogPlacer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!placer) placer = new DialogPlacer(dialog);
    placer->watch(host);
    placer->placeForShow();
}

void DialogPlacer::watch(QWidget* host) {
    if (m_host == host) return;
    if (m_host) m_host->removeEventFilter(this);
    m_host = host;
    host->installEventFilter(this);
}

void DialogPlacer::placeForShow() {
    QWidget* d = dialog();
    d->ensurePolished();
    // A size given before it is shown stays (a dialog shown again keeps the size it had); else
    // it is as wide as its content asks and as high as its content needs.
    if (d->testAttribute(Qt::WA_Resized)) {
        if (d->size() != m_placed) {
            m_given = d->size();
            m_givenContent = contentHeight(d, d->width());
        }
    } else if (const QSize hint = d->sizeHint().expandedTo(d->minimumSizeHint()); hint.isValid()) {
        m_given = QSize(hint.width(), 0);
    } else {
        d->adjustSize();
        m_given = d->size();
    }
    m_touched = false;
    m_frame = frameExtent(d);
    resizeToFit();
    centre();
}

void DialogPlacer::resizeToFit() {
    QWidget* d = dialog();
    const QSize room = (DialogPlacer::room(m_host) - frameExtent(d)).expandedTo(QSize(1, 1));
    const int width = qMin(m_given.width() > 0 ? m_given.width() : d->width(), room.width());
    // A height given grows (and shrinks back) by what its content grew since.
    const int content = contentHeight(d, width);
    int height = m_given.height() > 0 ? m_given.height() + qMax(content - m_givenContent, 0) : content;
    if (height <= 0) height = d->height();
    const QSize size = QSize(width, qMin(height, room.height())).expandedTo(d->minimumSize());
    if (size != d->size()) {
        m_placing = true;
        d->resize(size);
        m_placing = false;
    }
    m_placed = d->size();
}

void DialogPlacer::centre() {
    QWidget* d = dialog();
    const QRect area = shownArea(m_host);
    QRect r(QPoint(0, 0), d->frameGeometry().size().boundedTo(area.size()));
    r.moveCenter(area.center());
    if (r.topLeft() != d->frameGeometry().topLeft()) d->move(r.topLeft());
}

void DialogPlacer::keepWithinWindow() {
    QWidget* d = dialog();
    const QRect area = shownArea(m_host);
    const QRect frame = d->frameGeometry();
    QPoint pos = frame.topLeft();
    if (frame.bottom() > area.bottom()) pos.ry() -= frame.bottom() - area.bottom();
    if (frame.right() > area.right()) pos.rx() -= frame.right() - area.right();
    pos.setY(qMax(pos.y(), area.top()));
    pos.setX(qMax(pos.x(), area.left()));
    if (pos != frame.topLeft()) d->move(pos);
}

void DialogPlacer::fit(bool recentre) {
    resizeToFit();
    if (recentre)
        centre();
    else
        keepWithinWindow();
}

bool DialogPlacer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_window) {
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::TouchBegin)
            m_touched = true;
        return false;
    }
    QWidget* d = dialog();
    if (!m_host || !d->isVisible() || m_placing) return false;
    if (watched == m_host) {
        // The window's room changed: the dialog stays whole inside it.
        if (type == QEvent::Resize || type == QEvent::Move) fit(false);
        return false;
    }
    if (watched != d) return false;
    switch (type) {
    case QEvent::Show:
        if (d->windowHandle() != m_window) {
            if (m_window) m_window->removeEventFilter(this);
            m_window = d->windowHandle();
            if (m_window) m_window->installEventFilter(this);
        }
        m_frame = frameExtent(d);
        fit(false);
        break;
    case QEvent::Move:
        // A window manager frames a window once it is shown, and the frame takes room too: the
        // dialog was placed without it. A dialog moved by hand stays.
        if (frameExtent(d) != m_frame) {
            m_frame = frameExtent(d);
            fit(false);
        }
        break;
    case QEvent::Resize: {
        // Resized by its code, by hand or by its layout (a minimum size that grew): that width is
        // given, and a height beyond what its content needs; a height its content fills follows
        // its content, as it grows into it.
        const int content = contentHeight(d, d->width());
        const bool intoContent = d->height() <= content;
        m_given = QSize(d->width(), intoContent ? 0 : d->height());
        m_givenContent = content;
        m_frame = frameExtent(d);
        fit(intoContent && !m_touched);
        break;
    }
    case QEvent::LayoutRequest: {
        // Its content asks for another size. The layout first takes what changed (and may raise
        // the dialog's minimum size), then the dialog takes its height.
        const QSize before = d->size();
        m_placing = true;
        if (d->layout()) d->layout()->activate();
        m_placing = false;
        resizeToFit();
        if (d->size() != before && !m_touched)
            centre();
        else
            keepWithinWindow();
        break;
    }
    default:
        break;
    }
    return false;
}
