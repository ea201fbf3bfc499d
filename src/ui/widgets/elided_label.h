#pragma once

#include <QLabel>

// A one-line label whose text is cut with an ellipsis to the width it is given; the whole text
// is its tool tip. It asks for little width, so a layout narrows it rather than its neighbours.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void refit();
    QString m_full;
};
