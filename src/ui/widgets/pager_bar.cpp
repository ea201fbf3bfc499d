/*
 * Shows where a paged list stands and passes on requests to move or resize its pages, without
 * changing the page itself. A click emits a signal, and the bar keeps its old numbers until the
 * owner calls setState with the new position. setState stores the values and retranslate rebuilds
 * texts, icons and size choices from them; a language change runs the same rebuild on the stored
 * values.
 */
#include "ui/widgets/pager_bar.h"

#include "core/localization.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/fa_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
// The button gets no icon here: its colour depends on the page window, so retranslate sets it.
QToolButton* arrowButton(const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoRaise(true);
    b->setFixedSize(34, 34);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

PagerBar::PagerBar(Texts texts, QList<int> pageSizes, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)), m_pageSizes(std::move(pageSizes)) {
    setObjectName(QStringLiteral("pagerBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addStretch(1);
    m_showing = new QLabel(this);
    m_showing->setObjectName(QStringLiteral("pagerShowing"));
    m_showing->setStyleSheet(QStringLiteral("color: #546e7a;"));
    row->addWidget(m_showing);
    m_prev = arrowButton("pagerPrev", this);
    row->addWidget(m_prev);
    m_page = new QLabel(this);
    m_page->setObjectName(QStringLiteral("pagerPage"));
    m_page->setStyleSheet(QStringLiteral("background: #e8eaf6; color: #283593; border-radius: 12px; padding: 4px 12px;"
                                         " font-weight: bold;"));
    row->addWidget(m_page);
    m_next = arrowButton("pagerNext", this);
    row->addWidget(m_next);
    m_sizes = new DropDown(this);
    m_sizes->setObjectName(QStringLiteral("pagerSizes"));
    row->addWidget(m_sizes);

    connect(m_prev, &QToolButton::clicked, this, [this] {
        // The arrows are not disabled at either end, only drawn pale, so a click can still arrive
        // and has to be checked here.
        if (canGoBack()) emit prevRequested();
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (canGoForward()) emit nextRequested();
    });
    // activated fires only on a choice by the user, so the rebuild in retranslate asks for
    // nothing. The index fits m_pageSizes because the entries are added in that order.
    connect(m_sizes, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < m_pageSizes.size()) emit rowsPerPageChanged(m_pageSizes.at(i));
    });
    onLanguageChanged(this, [this] { retranslate(); });
}

// The arrows follow the window while the page chip follows page, total and rowsPerPage; nothing
// here compares them, so the caller must pass values that belong together.
void PagerBar::setState(const PageWindow& window, int page, qint64 total, int rowsPerPage) {
    m_window = window;
    m_pageIndex = page;
    m_total = total;
    m_rowsPerPage = rowsPerPage;
    retranslate();
}

void PagerBar::retranslate() {
    // Each number under both names the lists' texts use: {first}/{from}, {last}/{to}, and the
    // page as {page}/{current} with the page count as {pages} (and {total} in the page chip).
    const QString first = QString::number(m_window.firstRow), last = QString::number(m_window.lastRow);
    m_showing->setText(trKey(m_texts.showingKey, {{QStringLiteral("first"), first},
                                                  {QStringLiteral("from"), first},
                                                  {QStringLiteral("last"), last},
                                                  {QStringLiteral("to"), last},
                                                  {QStringLiteral("total"), QString::number(m_total)}}));
    const QString page = QString::number(m_pageIndex + 1);
    // Division rounded up, so a part-filled last page counts: 41 rows at 20 a page give 60 / 20 =
    // 3. A page size of 0, as before the first setState, gives 0 pages instead of a division by
    // zero.
    const QString pages = QString::number(m_rowsPerPage > 0 ? (m_total + m_rowsPerPage - 1) / m_rowsPerPage : 0);
    m_page->setText(trKey(m_texts.pageKey, {{QStringLiteral("page"), page},
                                            {QStringLiteral("current"), page},
                                            {QStringLiteral("pages"), pages},
                                            {QStringLiteral("total"), pages}}));
    m_sizes->setVisible(m_pageSizes.size() > 1);
    // The chevrons turn with the reading direction (FaIcon), as the row of buttons does.
    const QColor dark(0x37, 0x47, 0x4f), light(0xcf, 0xd8, 0xdc);
    m_prev->setIcon(FaIcon::toIcon(fa::chevronLeft, 16, canGoBack() ? dark : light));
    m_next->setIcon(FaIcon::toIcon(fa::chevronRight, 16, canGoForward() ? dark : light));
    m_prev->setCursor(canGoBack() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_next->setCursor(canGoForward() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Clearing and refilling moves the current index; the blocker keeps those changes from being
    // signalled until the function ends.
    QSignalBlocker block(m_sizes);
    m_sizes->clear();
    for (int size : m_pageSizes)
        m_sizes->addItem(trKey(m_texts.perPageKey, {{QStringLiteral("count"), QString::number(size)}}), size);
    // With sizes 10, 25 and 50, a page size of 25 selects entry 1; one that is not in the list,
    // such as 30, gives -1 and the first entry is shown.
    const int current = m_pageSizes.indexOf(m_rowsPerPage);
    m_sizes->setCurrentIndex(current >= 0 ? current : 0);
}
