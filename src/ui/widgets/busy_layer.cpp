#include "ui/widgets/busy_layer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

BusyLayer::BusyLayer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyLayer"));
    auto* col = new QVBoxLayout(this);
    col->setAlignment(Qt::AlignCenter);
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("busySpinner"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(180);
    col->addWidget(spinner);
    parent->installEventFilter(this);
    hide();
}

void BusyLayer::setBusy(bool busy) {
    if (busy) {
        setGeometry(parentWidget()->rect());
        raise();
        show();
    } else {
        hide();
    }
}

bool BusyLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
}

void BusyLayer::mousePressEvent(QMouseEvent* e) { e->accept(); }
