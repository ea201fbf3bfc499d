// Build tool: scales a picture for the sizes it is drawn at first and writes each rendition
// beside the copy the program reads (platform/picture_rendition.h).
//   qrd-picture-rendition <picture> <output folder> <width>x<height>...
#include "platform/picture_rendition.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: qrd-picture-rendition <picture> <output folder> <width>x<height>...\n");
        return 2;
    }
    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(source.errorString()));
        return 1;
    }
    // The picture is decoded from the very bytes the rendition's digest is made of.
    QByteArray bytes = source.readAll();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QImage full = reader.read();
    if (full.isNull()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[1]), qPrintable(reader.errorString()));
        return 1;
    }
    // The rendition is named after the copy beside it, in the output folder.
    const QString copy = QDir(args[2]).filePath(QFileInfo(args[1]).fileName());
    static const QRegularExpression sizePattern(QStringLiteral("^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$"));
    for (qsizetype i = 3; i < args.size(); ++i) {
        const QRegularExpressionMatch m = sizePattern.match(args[i]);
        if (!m.hasMatch()) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(args[i]));
            return 2;
        }
        const QSize device(m.captured(1).toInt(), m.captured(2).toInt());
        QString error;
        if (!rendition::write(rendition::pathFor(copy, device), rendition::coverScaled(full, device), bytes, &error)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(rendition::pathFor(copy, device)), qPrintable(error));
            return 1;
        }
    }
    return 0;
}
