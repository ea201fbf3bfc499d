#include "ui/shell/auth_widgets.h"

#include "core/settings.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/language_selector_dropdown.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"

#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace authui {

namespace {
const QColor kRed(0xB7, 0x1C, 0x1C);
const QColor kFieldFill(0xF5, 0xF6, 0xF8);
const QColor kMuted(0x64, 0x74, 0x8B);
} // namespace

namespace {
// The picture in `path` covering `device` pixels: scaled, keeping its proportions, to the least
// size that fills them, and cut to them around its middle. Null when the file is no picture.
QImage decodeCovering(const QString& path, const QSize& device) {
    if (device.isEmpty()) return {};
    QImageReader reader(path);
    const QSize full = reader.size();
    if (full.isEmpty()) {
        // A format that does not tell its size ahead: decoded whole, then scaled and cut.
        const QImage whole = reader.read();
        if (whole.isNull()) return {};
        const QImage scaled = whole.scaled(whole.size().scaled(device, Qt::KeepAspectRatioByExpanding),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return scaled.copy(QRect(
            QPoint((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2), device));
    }
    const QSize covering = full.scaled(device, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(covering);
    reader.setScaledClipRect(QRect(
        QPoint((covering.width() - device.width()) / 2, (covering.height() - device.height()) / 2), device));
    return reader.read();
}
} // namespace

CoverPicture::CoverPicture(const QString& path, QWidget* shownOn) : m_path(path), m_shownOn(shownOn) {}

void CoverPicture::prepare(const QSize& size, qreal ratio) {
    const QSize device = (QSizeF(size) * ratio).toSize();
    if (device == m_decodedFor) return;
    m_decodedFor = device;
    auto promise = std::make_shared<std::promise<QImage>>();
    m_decoded = promise->get_future().share();
    const QPointer<QWidget> shownOn(m_shownOn);
    QThreadPool::globalInstance()->start([promise, shownOn, path = m_path, device, ratio] {
        QImage picture = decodeCovering(path, device);
        picture.setDevicePixelRatio(ratio);
        promise->set_value(std::move(picture));
        // Only now: the paint that this asks for finds the picture there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shownOn] {
                if (shownOn) shownOn->update();
            },
            Qt::QueuedConnection);
    });
}

bool CoverPicture::decoded() const {
    return m_decoded.valid() && m_decoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool CoverPicture::paint(QPainter& painter, const QRect& area) {
    if (area.isEmpty()) return true;
    prepare(area.size(), painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (!decoded()) return false;
    const QImage& picture = m_decoded.get();
    if (picture.isNull()) return false;
    painter.drawImage(area.topLeft(), picture);
    return true;
}

Background::Background(QWidget* parent)
    : QWidget(parent), m_picture(Settings::assetsDir() + QStringLiteral("/images/red-bg.jpg"), this) {
    setObjectName(QStringLiteral("authBackground"));
    // These screens fill the application's window: the picture is decoded for the window's size
    // now, while the screen is being built, rather than after its first layout, which comes
    // right before the first paint. A screen laid out at another size decodes it again.
    if (const Navigator* navigator = navigatorKey(); navigator && navigator->window() != navigator)
        m_picture.prepare(navigator->window()->size(), navigator->window()->devicePixelRatioF());
}

void Background::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_picture.prepare(size(), devicePixelRatioF());
}

void Background::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_picture.paint(p, rect())) p.fillRect(rect(), kRed);
}

namespace {

// A row that holds w centred at its widest (its maximum width) or the row's width when that is
// less. Unlike a centring alignment, the row measures w's height for the width w will really
// get, so a message that wraps inside w is given its room.
QLayout* centredRow(QWidget* w) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    w->setSizePolicy(QSizePolicy::Expanding, w->sizePolicy().verticalPolicy());
    row->addStretch(1);
    row->addWidget(w);
    row->addStretch(1);
    return row;
}

} // namespace

QLabel* textLabel(const QString& text, int px, bool bold, const QString& colour, QWidget* parent) {
    QLabel* l = styledLabel(text, px, bold, QColor(colour), parent);
    l->setWordWrap(true);
    return l;
}

AuthPage::AuthPage(QWidget* screen, QWidget*& content, const QString& pageName, std::function<void()> rebuild,
                   int columnSpacing, int cardSpacing)
    : m_screen(screen) {
    if (content) {
        content->hide();
        content->deleteLater();
    }
    content = m_content = new QWidget(screen);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    if (columnSpacing >= 0) m_column->setSpacing(columnSpacing);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(20, 20, 20, 0);
    top->addStretch(1);
    auto* language = new LanguageSelectorDropdown(false, std::move(rebuild), m_content);
    language->setObjectName(QStringLiteral("languageSelector"));
    top->addWidget(language);
    m_column->addLayout(top);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Made in the scroll area's viewport, where setWidget() puts it: moved there from no parent,
    // every widget on the page took the area's style sheet anew (about 1.5 ms on the sign-in screen).
    page = new QWidget(m_scroll->viewport());
    page->setObjectName(pageName);
    m_cards = new QVBoxLayout(page);
    m_cards->setContentsMargins(24, 12, 24, 24);
    if (cardSpacing >= 0) m_cards->setSpacing(cardSpacing);
    m_cards->addStretch(1);
}

void AuthPage::addCard(QWidget* card) { m_cards->addLayout(centredRow(card)); }

void AuthPage::finish() {
    m_cards->addStretch(1);
    setSeeThroughContent(m_scroll, page);
    m_column->addWidget(m_scroll, 1);
    m_screen->layout()->addWidget(m_content);
}

QFrame* authCard(const QString& name, int minWidth, int maxWidth, const QString& iconFile, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    card->setMaximumWidth(maxWidth);
    card->setMinimumWidth(minWidth);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 24px; }").arg(name));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(28, 28, 28, 24);
    col->setSpacing(12);
    col->addWidget(appIconBadge(iconFile, card), 0, Qt::AlignHCenter);
    return card;
}

BusyRing::BusyRing(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyRing"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    startTimer(40);
}

void BusyRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void BusyRing::timerEvent(QTimerEvent*) {
    if (!isVisible()) return;
    m_angle = (m_angle + 18) % 360;
    update();
}

LoadingButton::LoadingButton(const QString& label, QWidget* parent)
    : QPushButton(mnemonicSafe(label), parent), m_label(label) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(48);
    setStyleSheet(QStringLiteral(
        "QPushButton { background: #B71C1C; color: white; font-weight: bold; font-size: 15px; border: none;"
        " border-radius: 12px; }"
        "QPushButton:hover { background: #9A1616; }"
        "QPushButton:disabled { background: #C94A4A; color: white; }"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_ring = new BusyRing(20, this);
    lay->addWidget(m_ring, 0, Qt::AlignCenter);
    m_ring->hide();
}

void LoadingButton::setLoading(bool loading) {
    m_loading = loading;
    setEnabled(!loading);
    setText(loading ? QString() : mnemonicSafe(m_label));
    m_ring->setVisible(loading);
}

void LoadingButton::setLabel(const QString& label) {
    m_label = label;
    if (!m_loading) setText(mnemonicSafe(label));
}

FormField::FormField(const QString& label, const FaIconData& icon, bool password, QWidget* parent)
    : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);

    m_name = new QLabel(label, this);
    m_name->setObjectName(QStringLiteral("fieldName"));
    m_name->setWordWrap(true);
    m_name->setStyleSheet(QStringLiteral("color: #334155; font-size: 13px; font-weight: bold; padding: 0 4px;"));
    // Its width follows the field's, never the other way round.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(m_name);

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("fieldBox"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    m_box->setStyleSheet(QStringLiteral("#fieldBox { background: #F5F6F8; border-radius: 12px; }"));
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 4, 8, 4);
    row->setSpacing(8);
    row->addWidget(new FaIcon(icon, 16, kMuted, m_box));
    m_edit = new QLineEdit(m_box);
    m_edit->setAccessibleName(label);
    m_edit->setFrame(false);
    m_edit->setMinimumHeight(40);
    m_edit->setMinimumWidth(60);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; font-size: 14px; }"));
    row->addWidget(m_edit, 1);
    if (password) {
        m_edit->setEchoMode(QLineEdit::Password);
        m_eye = new QToolButton(m_box);
        m_eye->setObjectName(QStringLiteral("eyeButton"));
        m_eye->setAutoRaise(true);
        m_eye->setCursor(Qt::PointingHandCursor);
        m_eye->setFocusPolicy(Qt::NoFocus);
        connect(m_eye, &QToolButton::clicked, this, [this] { setTextShown(!isTextShown()); });
        row->addWidget(m_eye);
        setTextShown(false);
    }
    col->addWidget(m_box);

    m_error = new FieldErrorLine(this);
    m_error->setStyleSheet(QStringLiteral("color: #C62828; font-size: 12px; padding-left: 12px;"));
    // A long message wraps under the field instead of pulling its width.
    m_error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(m_error);
}

QString FormField::text() const {
    return m_edit->text();
}
void FormField::setText(const QString& text) {
    m_edit->setText(text);
}

void FormField::setError(const QString& message) {
    m_error->setMessage(message);
}

QString FormField::error() const {
    return m_error->message();
}

void FormField::setTextShown(bool shown) {
    if (!m_eye) return;
    m_edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // An open eye while the text shows.
    m_eye->setIcon(FaIcon::toIcon(shown ? fa::eye : eyeSlash, 16, kMuted));
}

bool FormField::isTextShown() const {
    return m_edit->echoMode() == QLineEdit::Normal;
}

TickBox::TickBox(const QColor& colour, QWidget* parent) : QCheckBox(parent), m_colour(colour) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void TickBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawRoundedRect(box, 4, 4);
        QPen tick(Qt::white, 2.4);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const qreal w = box.width();
        const QPointF o = box.topLeft();
        p.drawPolyline(QList<QPointF>{o + QPointF(w * 0.22, w * 0.52), o + QPointF(w * 0.42, w * 0.72),
                                      o + QPointF(w * 0.78, w * 0.30)});
    } else {
        p.setPen(QPen(QColor(0x64, 0x74, 0x8B), 1.6));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 4, 4);
    }
    if (widgethost::hasFocus(this)) {
        p.setPen(QPen(m_colour, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
}

namespace {
// A picture drawn as soon as it is ready, in a box of a fixed size.
class PictureBox : public QWidget {
public:
    PictureBox(std::shared_future<QImage> picture, QSize size, QWidget* parent)
        : QWidget(parent), m_picture(std::move(picture)) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_picture.get());
    }

private:
    std::shared_future<QImage> m_picture;
};
} // namespace

QWidget* appIconBadge(const QString& file, QWidget* parent) {
    QString path = Settings::assetsDir() + QStringLiteral("/images/") + file;
    if (!QFile::exists(path)) path = Settings::assetsDir() + QStringLiteral("/images/cropicon.png");
    // Decoded and drawn round on a worker thread while the screen is being built.
    auto badge = std::async(std::launch::async, [path] {
        // Read as the PNG it is: left to guess, the reader first asks every picture plugin
        // (loading each one) whether it reads the file, before its own PNG reader does.
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        QImage icon = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage round(80, 80, QImage::Format_ARGB32_Premultiplied);
        round.fill(Qt::transparent);
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(0, 0, 80, 80);
        if (!icon.isNull()) {
            QPainterPath clip;
            clip.addEllipse(8, 8, 64, 64);
            p.setClipPath(clip);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRect(8, 8, 64, 64), icon);
        }
        p.end();
        return round;
    });
    auto* box = new PictureBox(badge.share(), QSize(80, 80), parent);
    box->setObjectName(QStringLiteral("appIconBadge"));
    return box;
}

} // namespace authui
