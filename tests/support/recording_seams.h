#pragma once

// Seam fakes that record what a screen asked for: the save dialog (answering a set path), the
// URL launcher and the print service.
#include "core/seams.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTask>
#include <QPair>
#include <functional>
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
    QString folder; // the folder chosen for an export; empty: cancelled
    QCoro::Task<QString> pickFolder(const QString&) override {
        const QString chosen = folder;
        co_return chosen;
    }
};

// Records every link; with `fails`, answers as a system that has no program for it.
class RecordingLauncher : public seams::Launcher {
public:
    QList<QUrl> opened;
    bool fails = false;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return !fails;
    }
};

// Records each print (the page format, the job's name and the painter) and each share. It
// answers "printed" without painting, or, with `painterFails`, runs the painter on no device, so
// that the document's painting fails as a refusing printer would make it.
class RecordingPrint : public seams::PrintService {
public:
    int printed = 0;
    seams::PageFormat format;
    QString job;
    std::function<bool(QPagedPaintDevice*)> paint;
    bool painterFails = false;
    QList<QPair<QByteArray, QString>> shared;
    QCoro::Task<bool> print(const seams::PageFormat& f, const QString& jobName,
                            std::function<bool(QPagedPaintDevice*)> p) override {
        ++printed;
        format = f;
        job = jobName;
        paint = p;
        if (painterFails) co_return p(nullptr);
        co_return true;
    }
    // With `viewerFails`, a share is written (into a folder of the fake's own) but no program
    // opens it; with `writeFails`, it cannot even be written.
    bool viewerFails = false;
    bool writeFails = false;
    QTemporaryDir sharedDir;
    QCoro::Task<seams::SharedFile> share(const QByteArray& bytes, const QString& fileName) override {
        shared.append({bytes, fileName});
        seams::SharedFile out;
        if (writeFails) {
            out.error = QStringLiteral("No space left on device");
            co_return out;
        }
        out.path = sharedDir.filePath(fileName);
        QFile file(out.path);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        out.opened = !viewerFails;
        if (viewerFails) out.error = QStringLiteral("no program opened it");
        co_return out;
    }
};
