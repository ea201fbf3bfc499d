#pragma once

#include <QWidget>

class QLabel;

// Stands for a screen that this version does not have yet: its title and a plain notice.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    // titleKey is a label key, shown translated.
    explicit PlaceholderScreen(const QString& titleKey, QWidget* parent = nullptr);
    QString titleKey() const { return m_titleKey; }
    QString titleText() const;
    // Shows `content` under the title in place of the notice (an interim host for a screen's part
    // that has landed before the screen itself).
    void setContent(QWidget* content);

private:
    QString m_titleKey;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
};
