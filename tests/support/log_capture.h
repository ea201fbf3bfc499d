#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every log line written while it lives (and still passes them on).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& exactLine) const;
    bool containsPrefix(const QString& prefix) const;
    int count(const QString& exactLine) const;
    void clear();

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString&);
    QtMessageHandler m_previous;
    mutable QMutex m_mutex;
    QStringList m_lines;
};
