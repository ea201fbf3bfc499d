#pragma once

#include "core/paged_list.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;

// The pager under a paged list, right-aligned: "showing first to last of total", the previous
// arrow, the page chip, the next arrow and the page-size choice. Its texts are label keys, so
// each list words them its own way: showingKey takes {first} (or {from}), {last} (or {to}) and
// {total}, pageKey takes {page} (or {current}) and the page count {pages} (or {total}),
// perPageKey takes {count}. With one page size there is no size choice. The arrows work only
// where the page window allows a move.
class PagerBar : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString showingKey;
        QString pageKey;
        QString perPageKey;
    };

    PagerBar(Texts texts, QList<int> pageSizes, QWidget* parent = nullptr);

    // page counted from 0.
    void setState(const PageWindow& window, int page, qint64 total, int rowsPerPage);

    // As the page window says: a page before this one, a page after it.
    bool canGoBack() const { return m_window.hasPrev; }
    bool canGoForward() const { return m_window.hasNext; }

    QLabel* showingLabel() const { return m_showing; }
    QLabel* pageChip() const { return m_page; }
    QToolButton* prevButton() const { return m_prev; }
    QToolButton* nextButton() const { return m_next; }
    QComboBox* sizeBox() const { return m_sizes; }

signals:
    void prevRequested();
    void nextRequested();
    void rowsPerPageChanged(int rowsPerPage);

private:
    void retranslate();

    Texts m_texts;
    QList<int> m_pageSizes;
    PageWindow m_window;
    int m_pageIndex = 0;
    qint64 m_total = 0;
    int m_rowsPerPage = 0;
    QLabel* m_showing = nullptr;
    QToolButton* m_prev = nullptr;
    QLabel* m_page = nullptr;
    QToolButton* m_next = nullptr;
    QComboBox* m_sizes = nullptr;
};
