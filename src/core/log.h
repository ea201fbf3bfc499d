#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per module. Diagnostic lines are written word for word through logLine.
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcPrefs)
Q_DECLARE_LOGGING_CATEGORY(lcShop)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcWhatsApp)
Q_DECLARE_LOGGING_CATEGORY(lcPdf)
Q_DECLARE_LOGGING_CATEGORY(lcExport)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

using LogCategory = const QLoggingCategory& (*)();

inline void logLine(LogCategory category, const QString& text) {
    const QLoggingCategory& cat = category();
    if (cat.isInfoEnabled()) QMessageLogger(nullptr, 0, nullptr, cat.categoryName()).info().noquote() << text;
}
