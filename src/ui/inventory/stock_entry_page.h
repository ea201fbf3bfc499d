#pragma once

#include <QVariant>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

// The page a stock entry form stands on: the cover picture behind it, a see-through app bar with
// a back arrow (which closes the page without a result) and the translated title, and the form
// card centred in a scrolling column. close() pops the page from its navigator with the result,
// once, after the press that asked for it has ended.
class StockEntryPage : public QWidget {
    Q_OBJECT
public:
    explicit StockEntryPage(const QString& objectName, QWidget* parent = nullptr);

    // The title's key, shown translated (again when the language changes).
    void setTitleKey(const char* key);
    // Puts the form card in the column: at least minWidth wide (a narrower window scrolls), at most
    // maxWidth.
    void setForm(QWidget* form, int minWidth, int maxWidth);
    QToolButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    void close(const QVariant& result);
    // Once close() was asked for: the page is on its way out.
    bool isClosing() const { return m_closing; }

signals:
    void closed(const QVariant& result);

private:
    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_holder = nullptr;
    QVBoxLayout* m_column = nullptr;
    const char* m_titleKey = "";
    bool m_closing = false;
};
