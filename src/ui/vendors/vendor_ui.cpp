#include "ui/vendors/vendor_ui.h"

#include "core/localization.h"
#include "ui/shell/navigator.h"
#include "services/vendor_records.h"
#include "ui/widgets/pager_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace vendorui {

namespace {

// Shows the back arrow once the screen is on a navigator (it is built before it is pushed).
class AppBarUpdater : public QObject {
public:
    AppBarUpdater(AppBar bar, QWidget* screen) : QObject(screen), m_bar(bar), m_screen(screen) {
        screen->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_screen && (e->type() == QEvent::Show || e->type() == QEvent::LayoutDirectionChange))
            updateAppBar(m_bar, m_screen);
        return false;
    }

private:
    AppBar m_bar;
    QWidget* m_screen;
};

} // namespace

AppBar makeAppBar(QWidget* screen) {
    AppBar out;
    out.bar = new QWidget(screen);
    out.bar->setObjectName(QStringLiteral("appBar"));
    out.bar->setAttribute(Qt::WA_StyledBackground);
    out.bar->setStyleSheet(QStringLiteral("#appBar { background: #004d40; }"));
    auto* row = new QHBoxLayout(out.bar);
    row->setContentsMargins(12, 8, 12, 8);
    out.back = new QToolButton(out.bar);
    out.back->setObjectName(QStringLiteral("backButton"));
    out.back->setAutoRaise(true);
    out.back->setIconSize(QSize(18, 18));
    out.back->setFixedSize(38, 38);
    out.back->setCursor(Qt::PointingHandCursor);
    row->addWidget(out.back);
    out.title = new QLabel(out.bar);
    out.title->setObjectName(QStringLiteral("screenTitle"));
    out.title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    row->addWidget(out.title, 1);
    QObject::connect(out.back, &QToolButton::clicked, screen, [screen] {
        if (Navigator* nav = Navigator::of(screen)) nav->popScreen(screen);
    });
    new AppBarUpdater(out, screen);
    return out;
}

void updateAppBar(const AppBar& bar, QWidget* screen) {
    Navigator* nav = Navigator::of(screen);
    bar.back->setVisible(nav && nav->canPop());
    bar.back->setToolTip(trKey("back"));
    bar.back->setIcon(FaIcon::toIcon(screen->layoutDirection() == Qt::RightToLeft ? forward : back, 18, Qt::white));
}

PagerBar* makePager(QWidget* parent) {
    auto* pager = new PagerBar({QStringLiteral("showing_x_of_y"), QStringLiteral("page_x_of_y"), QStringLiteral("per_page")},
                               {15}, parent);
    pager->setObjectName(QStringLiteral("pager"));
    pager->hide();
    return pager;
}

void setPagerPage(PagerBar* pager, int page, qint64 total, int pageSize) {
    // From the page's first row to page × size, at most the total: a page whose last rows went
    // (deleted since the load) still counts them, as the total does.
    PageWindow window;
    window.firstRow = qint64(page - 1) * pageSize + 1;
    window.lastRow = std::clamp<qint64>(qint64(page) * pageSize, 1, std::max<qint64>(1, total));
    const qint64 pages = (total + pageSize - 1) / pageSize;
    window.hasPrev = page > 1;
    window.hasNext = page < pages;
    pager->setState(window, page - 1, total, pageSize);
    pager->setVisible(total > 0);
}

void applyAmountFilter(QLineEdit* field) {
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        const QString kept = vendors::amountFilter(text);
        if (kept != text) field->setText(kept);
    });
}

void styleField(QWidget* field, const QColor& focus, bool readOnly) {
    field->setMinimumHeight(36);
    field->setStyleSheet(QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid #cfd8dc;"
                                        " border-radius: 8px; padding: 4px 8px; }"
                                        "QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid %3; }")
                             .arg(readOnly ? QStringLiteral("#eceff1") : QStringLiteral("white"),
                                  readOnly ? QStringLiteral("#757575") : QStringLiteral("#263238"), focus.name()));
}

} // namespace vendorui
