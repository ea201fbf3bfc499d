#include "ui/inventory/stock_list_frame.h"

#include "core/localization.h"
#include "ui/inventory/stock_icons.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* barButton(const FaIconData& icon, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setIcon(FaIcon::toIcon(icon, 18, Qt::white));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(38, 38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

StockListFrame::StockListFrame(const QString& screenName, const QString& searchTag, QWidget* parent) : QWidget(parent) {
    setObjectName(screenName);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1 { background: #f5f6f8; }").arg(screenName));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setAttribute(Qt::WA_StyledBackground);
    appBar->setStyleSheet(QStringLiteral("#appBar { background: #1e293b; }"));
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(12, 8, 12, 8);
    m_back = barButton(stockicons::back, "backButton", appBar);
    bar->addWidget(m_back);
    m_title = new QLabel(appBar);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    bar->addWidget(m_title, 1);
    m_import = barButton(stockicons::upload, "bulkImportButton", appBar);
    m_export = barButton(stockicons::download, "exportButton", appBar);
    m_add = barButton(stockicons::add, "addButton", appBar);
    bar->addWidget(m_import);
    bar->addWidget(m_export);
    bar->addWidget(m_add);
    col->addWidget(appBar);

    auto* filters = new QWidget(this);
    filters->setObjectName(QStringLiteral("listFilters"));
    m_filters = new QHBoxLayout(filters);
    m_filters->setContentsMargins(16, 12, 16, 8);
    m_filters->setSpacing(10);
    m_search = new DebouncedSearchField(searchTag, std::chrono::milliseconds(600), 3, filters);
    m_search->setObjectName(QStringLiteral("listSearch"));
    m_search->addAction(FaIcon::toIcon(fa::search, 14, QColor(0x75, 0x75, 0x75)), QLineEdit::LeadingPosition);
    m_search->setMinimumWidth(220);
    m_refresh = new QPushButton(FaIcon::toIcon(fa::refresh, 14, QColor(0x37, 0x47, 0x4f)), QString(), filters);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    // Drawn by its style sheet, as the buttons beside it: the platform style sets the text of an
    // icon button against the far edge in a window read from the right, over the border.
    m_refresh->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #37474f; border: 1px solid #cfd8dc;"
                                            " border-radius: 8px; padding: 6px 14px; }"));
    m_performance = new QPushButton(FaIcon::toIcon(stockicons::chart, 14, Qt::white), QString(), filters);
    m_performance->setObjectName(QStringLiteral("performanceButton"));
    m_performance->setCursor(Qt::PointingHandCursor);
    m_performance->setStyleSheet(QStringLiteral("QPushButton { background: #6A1B9A; color: white; border-radius: 8px;"
                                                " padding: 6px 14px; font-weight: bold; }"));
    m_filters->addWidget(m_search, 1);
    m_filters->addWidget(m_refresh);
    m_filters->addWidget(m_performance);
    col->addWidget(filters);

    m_selectionBar = new QWidget(this);
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    m_selectionBar->setAttribute(Qt::WA_StyledBackground);
    m_selectionBar->setStyleSheet(QStringLiteral("#selectionBar { background: #FFEBEE; }"));
    auto* srow = new QHBoxLayout(m_selectionBar);
    srow->setContentsMargins(16, 6, 16, 6);
    m_selectionText = new QLabel(m_selectionBar);
    m_selectionText->setObjectName(QStringLiteral("selectionText"));
    m_selectionText->setStyleSheet(QStringLiteral("color: #B71C1C; font-weight: bold;"));
    srow->addWidget(m_selectionText, 1);
    m_deleteSelected = new QPushButton(FaIcon::toIcon(stockicons::deleteSweep, 14, Qt::white), QString(), m_selectionBar);
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelectedButton"));
    m_deleteSelected->setCursor(Qt::PointingHandCursor);
    m_deleteSelected->setStyleSheet(QStringLiteral("QPushButton { background: #C62828; color: white; border-radius: 6px;"
                                                   " padding: 5px 12px; font-weight: bold; }"));
    srow->addWidget(m_deleteSelected);
    m_selectionBar->hide();
    col->addWidget(m_selectionBar);

    auto* card = whiteCard(QStringLiteral("tableCard"), 12, this);
    auto* cardHost = new QVBoxLayout;
    cardHost->setContentsMargins(16, 4, 16, 16);
    cardHost->setSpacing(4);
    cardHost->addWidget(card, 1);
    m_cardHost = cardHost;
    m_body = new QStackedLayout(card);
    m_progress = new QWidget(card);
    auto* pcol = new QVBoxLayout(m_progress);
    auto* spinner = new QProgressBar(m_progress);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    pcol->addStretch(1);
    pcol->addWidget(spinner, 0, Qt::AlignHCenter);
    pcol->addStretch(1);
    m_body->addWidget(m_progress);
    col->addLayout(cardHost, 1);

    followBackArrow(m_back, this);
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    onLanguageChanged(this, [this] {
        m_back->setToolTip(trKey("back"));
        m_back->setIcon(FaIcon::toIcon(stockicons::back, 18, Qt::white));
        m_import->setToolTip(trKey("bulk_import_xlsx"));
        m_export->setToolTip(trKey("export_excel"));
        m_refresh->setToolTip(trKey("refresh"));
        m_refresh->setText(mnemonicSafe(trKey("refresh")));
        m_performance->setText(mnemonicSafe(trKey("performance_analytics")));
        m_deleteSelected->setText(mnemonicSafe(trKey("delete_selected")));
    });
}

void StockListFrame::addFilter(QWidget* filter) {
    filter->setParent(m_search->parentWidget());
    m_filters->insertWidget(m_filterCount++, filter);
}

void StockListFrame::setTable(QWidget* table) {
    m_table = table;
    m_body->addWidget(table);
    m_body->setCurrentWidget(table);
}

void StockListFrame::setFooter(QWidget* footer) {
    footer->setParent(this);
    m_cardHost->addWidget(footer);
    footer->show();
}

void StockListFrame::showLoading(bool loading) {
    if (loading || !m_table) m_body->setCurrentWidget(m_progress);
    else m_body->setCurrentWidget(m_table);
    // A second bulk delete while one runs would send the same ids again.
    m_deleteSelected->setEnabled(!loading);
}

void StockListFrame::setProgressView(QWidget* view) {
    const bool shown = m_body->currentWidget() == m_progress;
    QWidget* old = m_progress;
    m_progress = view;
    m_body->addWidget(view);
    if (shown) m_body->setCurrentWidget(view);
    m_body->removeWidget(old);
    old->deleteLater();
}

bool StockListFrame::showsLoading() const { return m_body->currentWidget() == m_progress; }

void StockListFrame::showSelection(int count, const QString& text) {
    m_selectionBar->setVisible(count > 0);
    m_selectionText->setText(text);
}

void StockListFrame::updateBackArrow() {
    Navigator* nav = Navigator::of(this);
    m_back->setVisible(nav ? nav->canPop() : false);
}
