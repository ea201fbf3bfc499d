#include "core/log.h"

Q_LOGGING_CATEGORY(lcApi, "qrd.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "qrd.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrefs, "qrd.prefs", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShop, "qrd.shop", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAuth, "qrd.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWhatsApp, "qrd.whatsapp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPdf, "qrd.pdf", QtInfoMsg)
Q_LOGGING_CATEGORY(lcExport, "qrd.export", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "qrd.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "qrd.ui", QtInfoMsg)
