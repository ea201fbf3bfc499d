#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointer>

// A dialog shown as a white card over its dimmed window.
//
// The card is the dialog's own window: frameless, placed and kept inside the application window
// by its DialogPlacer, its corners rounded by a mask, so nothing about it needs a compositor. The dimming is an overlay widget laid inside each window the dialog covers (the
// window it was opened from and those under it), so it dims on any desktop and follows the
// window's size. The overlays take every press on the covered windows: a press there is a tap
// beside the card, which closes the card without a result unless it is made not dismissible (forms
// whose typed entries a stray click must not throw away); keys typed there go nowhere.
//
// The covered windows are blocked by their overlays, not by Qt's window modality (which would
// swallow the taps beside the card): the dialog is shown non-modal whether open(), exec() or
// show() shows it.
class BackdropDialog : public QDialog {
    Q_OBJECT
public:
    // `context` is any widget of the screen that opens the dialog (inside the zoom view or not);
    // the dialog belongs to the real window that shows it.
    explicit BackdropDialog(QWidget* context);
    ~BackdropDialog() override;

    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }
    // The radius of the card's rounded corners (the window's mask).
    void setCornerRadius(int radius);
    int cornerRadius() const { return m_radius; }
    // The colour of the soft shadow painted around the card on the dimmed windows (none when
    // fully transparent, the default).
    void setShadowColor(const QColor& colour) { m_shadow = colour; }
    QColor shadowColor() const { return m_shadow; }

    // The overlays that dim the windows under the dialog while it is shown.
    QList<QWidget*> overlays() const;

    void setVisible(bool visible) override;

    // The dialog shown on top of all others (the one a tap beside any card reaches), or null.
    static BackdropDialog* topmost();
    // What a press on a dimmed window does (see tappedBeside).
    void tapBeside() { tappedBeside(); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    // A press on a dimmed window: closes a dismissible dialog, else brings it back to the front.
    virtual void tappedBeside();

private:
    void cover();
    void uncover();

    bool m_dismissible = true;
    int m_radius = 20;
    QColor m_shadow = Qt::transparent;
    QList<QPointer<QWidget>> m_overlays;
};
