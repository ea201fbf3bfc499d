#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

// The dark navy bar over a screen: its translated title and, for a pushed screen, a back arrow
// (pointing the way of the language's reading direction). The bar only reports the press.
class ScreenTopBar : public QWidget {
    Q_OBJECT
public:
    // titleKey: a label key, or a fixed text when `fixedTitle` is true.
    ScreenTopBar(const QString& title, bool withBack, bool fixedTitle = false, QWidget* parent = nullptr);
    QToolButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }

signals:
    void backPressed();

private:
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
};
