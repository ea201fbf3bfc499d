#pragma once

#include <QObject>
#include <QString>

// One editable text that outlives the field showing it: the form's state owns the text, any
// number of fields show and edit it, and every change (typed or written by the state) reaches
// all of them.
class TextCell : public QObject {
    Q_OBJECT
public:
    explicit TextCell(QObject* parent = nullptr) : QObject(parent) {}
    explicit TextCell(QString text, QObject* parent = nullptr) : QObject(parent), m_text(std::move(text)) {}

    const QString& text() const { return m_text; }
    QString trimmed() const { return m_text.trimmed(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    void setText(const QString& text) {
        if (text == m_text) return;
        m_text = text;
        emit textChanged(m_text);
    }
    void clear() { setText(QString()); }

signals:
    void textChanged(const QString& text);

private:
    QString m_text;
};
