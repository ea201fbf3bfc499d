#pragma once

// Seam fakes that record what a screen asked for: the save dialog (answering a set path) and the
// URL launcher.
#include "core/seams.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

class FakeDialogs : public seams::FileDialogs {
public:
    QString answer; // the chosen path; empty: cancelled
    QString caption, suggested, filter;
    QCoro::Task<QString> saveFile(const QString& c, const QString& s, const QString& f) override {
        caption = c;
        suggested = s;
        filter = f;
        const QString chosen = answer; // co_return would move the member out
        co_return chosen;
    }
};

class RecordingLauncher : public seams::Launcher {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
};
