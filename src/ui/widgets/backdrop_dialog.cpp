#include "ui/widgets/backdrop_dialog.h"

#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/soft_shadow.h"
#include "ui/widgets/widget_host.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {

// The dialogs on show, oldest first.
QList<QPointer<BackdropDialog>>& openDialogs() {
    static QList<QPointer<BackdropDialog>> list;
    return list;
}

// The dimmed sheet over one window. It follows the window's size, lies above every other child,
// takes every press (handing it to the topmost dialog) and, holding the focus, every key.
class DimOverlay : public QWidget {
public:
    DimOverlay(QWidget* window, BackdropDialog* dialog) : QWidget(window), m_dialog(dialog) {
        setObjectName(QStringLiteral("dimOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        m_focusBefore = window->focusWidget();
        window->installEventFilter(this);
        setGeometry(window->rect());
        raise();
        show();
        setFocus(Qt::OtherFocusReason);
    }
    ~DimOverlay() override {
        if (m_focusBefore && parentWidget() && m_focusBefore->window() == parentWidget())
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
            else if ((event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) &&
                     !dynamic_cast<DimOverlay*>(static_cast<QChildEvent*>(event)->child()))
                raiseLater(); // the sheets of dialogs opened later stay above this one
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
        if (m_dialog && m_dialog->isVisible()) {
            const QRect card(mapFromGlobal(m_dialog->geometry().topLeft()), m_dialog->size());
            softshadow::paint(p, card, m_dialog->cornerRadius(), 24, QPointF(0, 8), m_dialog->shadowColor());
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        // Handled at the next turn: closing the dialog deletes this sheet.
        if (BackdropDialog* top = BackdropDialog::topmost())
            QMetaObject::invokeMethod(top, [top] { top->tapBeside(); }, Qt::QueuedConnection);
    }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
    bool focusNextPrevChild(bool) override { return true; } // Tab stays here

private:
    void raiseLater() {
        // A child added to the window after the sheet (a snack bar, say) would lie above it.
        QMetaObject::invokeMethod(this, [this] { raise(); }, Qt::QueuedConnection);
    }
    QPointer<QWidget> m_focusBefore;
    QPointer<BackdropDialog> m_dialog;
};

} // namespace

BackdropDialog::BackdropDialog(QWidget* context)
    : QDialog(widgethost::windowOf(context), Qt::FramelessWindowHint | Qt::Dialog) {}

BackdropDialog::~BackdropDialog() { uncover(); }

void BackdropDialog::setCornerRadius(int radius) {
    m_radius = radius;
    if (isVisible()) resizeEvent(nullptr);
}

QList<QWidget*> BackdropDialog::overlays() const {
    QList<QWidget*> out;
    for (const auto& o : m_overlays)
        if (o) out << o.data();
    return out;
}

BackdropDialog* BackdropDialog::topmost() {
    auto& list = openDialogs();
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (*it && (*it)->isVisible()) return it->data();
    return nullptr;
}

void BackdropDialog::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // Still hidden here, so the modality can be set; the overlays block the covered windows.
        setWindowModality(Qt::NonModal);
        cover();
        DialogPlacer::place(this);
        QDialog::setVisible(true);
        raise();
        activateWindow();
        return;
    }
    QDialog::setVisible(visible);
    if (!visible) uncover();
}

void BackdropDialog::resizeEvent(QResizeEvent* e) {
    if (e) QDialog::resizeEvent(e);
    // The shadow follows the card (its place and size are the placer's).
    if (e && isVisible())
        for (const auto& o : std::as_const(m_overlays))
            if (o) o->update();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void BackdropDialog::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    for (const auto& o : std::as_const(m_overlays))
        if (o) o->update(); // the shadow follows the card
}

void BackdropDialog::tappedBeside() {
    if (m_dismissible) {
        reject();
        return;
    }
    raise();
    activateWindow();
}

void BackdropDialog::cover() {
    uncover();
    openDialogs().append(this);
    // The window it was opened from, and each window that one was opened from in turn.
    for (QWidget* w = parentWidget() ? widgethost::windowOf(parentWidget()) : nullptr; w;
         w = w->parentWidget() ? widgethost::windowOf(w->parentWidget()) : nullptr)
        if (w->isVisible()) m_overlays << new DimOverlay(w, this);
}

void BackdropDialog::uncover() {
    openDialogs().removeAll(this);
    openDialogs().removeAll(nullptr);
    for (const auto& o : std::as_const(m_overlays))
        delete o.data();
    m_overlays.clear();
}
