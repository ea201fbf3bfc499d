#include "ui/widgets/fa_icon.h"

#include "core/log.h"
#include "core/settings.h"
#include "platform/font_config_ahead.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <future>

QString FaIcon::fontFamily() {
    static const QString family = [] {
        // Where the system has the icon font (Debian's fonts-font-awesome), the toolkit draws the
        // icons from the system's file even with a copy added, so none is added: adding a font
        // holds the toolkit's font database, which the first window's texts wait for.
        FontConfigAhead::wait();
        const QString installed = QStringLiteral("FontAwesome");
        if (FontConfigAhead::hasFamily(installed)) return installed;
        // Else the shipped copy, then one where the Debian package keeps it.
        const QStringList candidates{
            Settings::assetsDir() + QStringLiteral("/fonts/fontawesome-webfont.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf"),
            QStringLiteral("/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.ttf"),
        };
        for (const QString& path : candidates) {
            if (!QFile::exists(path)) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) return families.first();
        }
        logLine(lcUi, QStringLiteral("⚠️ Icon font not found: icons are drawn as blanks"));
        return QString();
    }();
    return family;
}

void FaIcon::loadFontAhead() {
    static std::future<QString>* const loading = [] {
        auto* f = new std::future<QString>(std::async(std::launch::async, &FaIcon::fontFamily));
        // Fonts are loaded while the application object lives.
        qAddPostRoutine([] { loading->wait(); });
        return f;
    }();
}

FaIcon::FaIcon(Icon icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_size(size), m_color(std::move(color)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FaIcon::setIcon(Icon icon) {
    m_icon = std::move(icon);
    update();
}

void FaIcon::setColor(QColor color) {
    m_color = std::move(color);
    update();
}

QSize FaIcon::sizeHint() const {
    const int s = qCeil(m_size);
    return {s, s};
}

FaIconData fa::mirrored(FaIconData glyph) {
    // Font Awesome 4.7's arrows and chevrons that point left or right, in pairs.
    static constexpr std::pair<char32_t, char32_t> kPairs[] = {
        {0xf053, 0xf054}, // chevron
        {0xf060, 0xf061}, // arrow
        {0xf0a8, 0xf0a9}, // arrow in a circle
        {0xf0d9, 0xf0da}, // caret
        {0xf100, 0xf101}, // double angle
        {0xf104, 0xf105}, // angle
        {0xf137, 0xf138}, // chevron in a circle
        {0xf177, 0xf178}, // long arrow
    };
    if (glyph.brand) return glyph;
    for (const auto& [left, right] : kPairs) {
        if (glyph.codePoint == left) return {right, false};
        if (glyph.codePoint == right) return {left, false};
    }
    return glyph;
}

QPixmap FaIcon::pixmap(const Icon& icon, qreal size, const QColor& color, qreal dpr, Qt::LayoutDirection direction) {
    const int px = qMax(1, qCeil(size * dpr));
    QPixmap out(px, px);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (const auto* given = std::get_if<FaIconData>(&icon)) {
        const FaIconData glyph = direction == Qt::RightToLeft ? fa::mirrored(*given) : *given;
        QFont font(fontFamily());
        font.setPixelSize(qMax(1, qRound(size * dpr)));
        font.setStyleStrategy(QFont::NoFontMerging);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRect(0, 0, px, px), Qt::AlignCenter, QString::fromUcs4(&glyph.codePoint, 1));
    } else {
        // A standard symbol keeps its shape and takes the colour.
        const QPixmap base = std::get<QIcon>(icon).pixmap(QSize(px, px));
        p.drawPixmap(QRect(0, 0, px, px), base);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(0, 0, px, px), color);
    }
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

QIcon FaIcon::toIcon(const Icon& icon, qreal size, const QColor& color) {
    QIcon out;
    out.addPixmap(pixmap(icon, size, color, 1.0));
    out.addPixmap(pixmap(icon, size, color, 2.0));
    return out;
}

void FaIcon::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) update();
    QWidget::changeEvent(event);
}

void FaIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap pm = pixmap(m_icon, m_size, m_color, devicePixelRatioF(), layoutDirection());
    const QSizeF logical(pm.width() / pm.devicePixelRatio(), pm.height() / pm.devicePixelRatio());
    p.drawPixmap(QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0), pm);
}
