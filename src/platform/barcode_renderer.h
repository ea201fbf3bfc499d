#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

// A Code 128 symbol from libzint's vector output. The bars are kept as fractions of the
// symbol's width and height, so one encoding draws crisp at any size on any painter (a PDF
// page, a printer, a widget).
class Code128 {
public:
    // Encodes `data` without human-readable text; on failure error() says why.
    static Code128 encode(const QString& data);

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString data() const { return m_data; }
    // Bars in 0..1 of the symbol's width (x) and height (y).
    const QVector<QRectF>& bars() const { return m_bars; }
    // Width of the symbol in modules (X-dimensions).
    double modules() const { return m_modules; }

    // Fills the bars scaled into `target` (in the painter's units).
    void paint(QPainter& painter, const QRectF& target, const QColor& color = Qt::black) const;

private:
    QString m_data;
    QString m_error;
    QVector<QRectF> m_bars;
    double m_modules = 0;
};
