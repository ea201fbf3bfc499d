/*
 * Records the text of Qt's log messages by replacing the process-wide message handler while an
 * object lives. The static handler finds that object through s_current, which holds just one, so
 * captures must not overlap.
 */
#include "support/log_capture.h"

namespace {
LogCapture* s_current = nullptr;
QtMessageHandler s_previous = nullptr;
} // namespace

LogCapture::LogCapture() {
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    s_previous = m_previous;
    s_current = this;
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (s_current) {
        // Messages can come from any thread, hence the lock; it is released before the message is
        // passed on.
        QMutexLocker lock(&s_current->m_mutex);
        s_current->m_lines << msg;
    }
    if (s_previous) s_previous(type, ctx, msg);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
}
bool LogCapture::contains(const QString& exactLine) const { return lines().contains(exactLine); }
bool LogCapture::containsPrefix(const QString& prefix) const {
    // lines() returns a copy, so the search runs without holding the mutex.
    for (const QString& l : lines())
        if (l.startsWith(prefix)) return true;
    return false;
}
int LogCapture::count(const QString& exactLine) const { return int(lines().count(exactLine)); }
void LogCapture::clear() {
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}
