#pragma once

#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"

#include <QCheckBox>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <future>

class QFrame;
class QLabel;
class QPainter;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// Pieces shared by the sign-in and sign-up screens.
namespace authui {

inline constexpr FaIconData eyeSlash{0xf070};
inline constexpr FaIconData user{0xf007};
inline constexpr FaIconData phone{0xf095};
inline constexpr FaIconData mapMarker{0xf041};
inline constexpr FaIconData unlockAlt{0xf13e};

// A picture drawn to cover an area: scaled to fill it both ways, cut at the sides that stick
// out. The file is decoded straight at the size it is drawn at (the image reader scales and cuts
// while it decodes), once for each size, on a worker: the screen's first frames do not wait for
// it. Until the picture is there, paint() draws nothing and answers false (the screen shows its
// plain colour); once it is, the widget it is shown on is repainted.
class CoverPicture {
public:
    CoverPicture(const QString& path, QWidget* shownOn);
    // Starts decoding the picture for an area of `size`, when it is not decoded for it already.
    void prepare(const QSize& size, qreal ratio);
    // Draws the picture over `area`; false when there is none to draw yet, or none at all (the
    // file is missing or not a picture).
    bool paint(QPainter& painter, const QRect& area);
    // Whether the decoding for the last size asked for has ended (with a picture or without).
    bool decoded() const;

private:
    QString m_path;
    QWidget* m_shownOn;
    QSize m_decodedFor;
    std::shared_future<QImage> m_decoded;
};

// The full-window background picture ("assets/images/red-bg.jpg", stretched to cover), or a
// plain red area when it cannot be loaded, and until it is decoded.
class Background : public QWidget {
    Q_OBJECT
public:
    explicit Background(QWidget* parent = nullptr);
    // Whether the picture's decoding for the current size has ended.
    bool pictureDecoded() const { return m_picture.decoded(); }

protected:
    void paintEvent(QPaintEvent*) override;
    // The new size is known before the paint that shows it: the picture is scaled meanwhile.
    void resizeEvent(QResizeEvent*) override;

private:
    CoverPicture m_picture;
};

// A word-wrapped label of `px` pixels in `colour`, bold or not, over no background.
QLabel* textLabel(const QString& text, int px, bool bold, const QString& colour, QWidget* parent);

// The page of the sign-in and sign-up screens, built anew on every language change: at the top
// right the language choice (`rebuild` runs after a change), under it a scroll area that lets the
// screen's picture show through, whose page (named `pageName`) holds the cards centred, one
// under the other. `column` and `cards` take the two layouts' spacings (-1: the style's).
struct AuthPage {
    AuthPage(QWidget* screen, QWidget*& content, const QString& pageName, std::function<void()> rebuild,
             int columnSpacing, int cardSpacing);
    void addCard(QWidget* card);
    // Puts the page in place in the screen's layout, the earlier one (if any) gone.
    void finish();
    QWidget* page = nullptr;

private:
    QWidget* m_screen;
    QWidget* m_content;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    QVBoxLayout* m_cards;
};

// A white rounded card named `name` (its style sheet and the tests find it by that name),
// between `minWidth` and `maxWidth` wide, with the shop's badge (`iconFile`) at its top; its
// column layout takes the rest.
QFrame* authCard(const QString& name, int minWidth, int maxWidth, const QString& iconFile, QWidget* parent);

// A small white ring that turns while something is running.
class BusyRing : public QWidget {
    Q_OBJECT
public:
    explicit BusyRing(int size, QWidget* parent = nullptr);
    // White by default; the screens' own loading rings are red.
    void setColor(const QColor& color) { m_color = color; update(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    int m_angle = 0;
    QColor m_color = Qt::white;
};

// A full-width button that shows the ring instead of its label and cannot be pressed while
// loading.
class LoadingButton : public QPushButton {
    Q_OBJECT
public:
    explicit LoadingButton(const QString& label, QWidget* parent = nullptr);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setLabel(const QString& label);
    BusyRing* ring() const { return m_ring; }

private:
    QString m_label;
    bool m_loading = false;
    BusyRing* m_ring = nullptr;
};

// A filled text field with its name above it, a leading symbol and, under it, the message of its
// check (hidden while there is none). A password field has an eye button that shows or hides the
// text. Name and message wrap; neither widens or narrows the field.
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString& label, const FaIconData& icon, bool password, QWidget* parent = nullptr);

    QLineEdit* edit() const { return m_edit; }
    QLabel* nameLabel() const { return m_name; }
    QWidget* box() const { return m_box; }
    QLabel* errorLabel() const { return m_error; }
    QToolButton* eyeButton() const { return m_eye; }
    QString text() const;
    void setText(const QString& text);
    // Shows the check's message under the field; an empty text hides it.
    void setError(const QString& message);
    QString error() const;
    // Password fields: whether the text shows in clear.
    void setTextShown(bool shown);
    bool isTextShown() const;

private:
    QLabel* m_name = nullptr;
    QWidget* m_box = nullptr;
    QLineEdit* m_edit = nullptr;
    FieldErrorLine* m_error = nullptr;
    QToolButton* m_eye = nullptr;
};

// A check box drawn by hand, so that a ticked box shows its tick in the given colour (a style
// sheet that colours the indicator draws it without one).
class TickBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TickBox(const QColor& colour, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QColor m_colour;
};

// The application icon in a white circle of 80. `file` is the picture's name under
// assets/images; the cropped icon stands in when that file is missing.
QWidget* appIconBadge(const QString& file, QWidget* parent);

} // namespace authui
