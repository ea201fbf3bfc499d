#include "ui/inventory/stock_entry_page.h"

#include "core/localization.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

StockEntryPage::StockEntryPage(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    auto* background = new authui::Background(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto* page = new QVBoxLayout(background);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* bar = new QWidget(background);
    bar->setObjectName(QStringLiteral("entryAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#entryAppBar { background: rgba(0,0,0,60); }"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setIconSize(QSize(20, 20));
    barRow->addWidget(m_back);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("entryPageTitle"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    barRow->addWidget(m_title, 1);
    page->addWidget(bar);

    auto* scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_holder = new QWidget;
    m_holder->setObjectName(QStringLiteral("entryFormHolder"));
    m_holder->setStyleSheet(QStringLiteral("#entryFormHolder { background: transparent; }"));
    m_column = new QVBoxLayout(m_holder);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->addStretch(1);
    setSeeThroughContent(scroll, m_holder);
    page->addWidget(scroll, 1);

    connect(m_back, &QToolButton::clicked, this, [this] { close(QVariant()); });
    onLanguageChanged(this, [this] {
        m_title->setText(trKey(m_titleKey));
        m_back->setIcon(FaIcon::toIcon(fa::arrowLeft, 20, Qt::white));
        m_back->setToolTip(trKey("back"));
    });
}

void StockEntryPage::setTitleKey(const char* key) {
    m_titleKey = key;
    m_title->setText(trKey(m_titleKey));
}

void StockEntryPage::setForm(QWidget* form, int minWidth, int maxWidth) {
    form->setParent(m_holder);
    form->setMaximumWidth(maxWidth);
    form->setMinimumWidth(minWidth);
    // Centred by stretches, not by an alignment: an aligned form would be given the height its
    // content needs at the page's full width while it is laid out narrower, with more lines, so
    // its wrapped texts would be squeezed and cut.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(form, 100);
    centre->addStretch(1);
    m_column->insertLayout(0, centre);
}

void StockEntryPage::close(const QVariant& result) {
    if (m_closing) return;
    m_closing = true;
    // After the press that asked for it has ended: a save that finished at once (offline) must
    // not delete its button inside the button's own click.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            emit closed(result);
            if (Navigator* nav = Navigator::of(this)) nav->popScreen(this, result);
        },
        Qt::QueuedConnection);
}
