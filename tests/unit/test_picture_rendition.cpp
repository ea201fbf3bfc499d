// A picture scaled ahead: the file the build writes is read back as the very pixels the screen
// would have scaled, and a file that does not belong to the picture or the size asked for is
// never drawn.
#include "platform/picture_rendition.h"

#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small picture with detail in both directions, so that any other scaling shows.
QImage sourcePicture() {
    QImage image(160, 100, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 160, 100);
    g.setColorAt(0, QColor(0xB7, 0x1C, 0x1C));
    g.setColorAt(1, QColor(0x20, 0x30, 0x90));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    for (int x = 0; x < 160; x += 7) p.drawLine(x, 0, 159 - x, 99);
    return image;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class PictureRenditionTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString source;
    QImage full;
    const QSize size{128, 80};

private slots:
    void init() {
        QVERIFY(dir.isValid());
        source = dir.filePath(QStringLiteral("cover.png"));
        QVERIFY(sourcePicture().save(source));
        full = QImageReader(source).read();
        QVERIFY(!full.isNull());
        QString error;
        QVERIFY2(rendition::write(rendition::pathFor(source, size), rendition::coverScaled(full, size),
                                  readAll(source), &error),
                 qPrintable(error));
    }

    void mapsTheScaledPixels() {
        QCOMPARE(rendition::pathFor(source, size), dir.filePath(QStringLiteral("cover.128x80.rendition")));
        const QImage mapped = rendition::map(source, size);
        QVERIFY(!mapped.isNull());
        const QImage scaled = rendition::coverScaled(full, size);
        QCOMPARE(mapped.size(), size);
        QCOMPARE(mapped.format(), scaled.format());
        QCOMPARE(mapped, scaled);
        // The pixels outlive every copy of the image that was handed out.
        QImage copy = mapped;
        QCOMPARE(copy.pixel(5, 5), scaled.pixel(5, 5));
    }

    // Each way a file can fail to belong to the request: the screen scales the picture itself.
    void refusesWhatDoesNotMatch_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("another size asked for") << "size";
        QTest::newRow("the picture changed since") << "source";
        QTest::newRow("no file for the size") << "missing";
        QTest::newRow("the picture is gone") << "no source";
        QTest::newRow("cut short") << "short";
        QTest::newRow("not a rendition") << "magic";
        QTest::newRow("header only") << "header";
    }
    void refusesWhatDoesNotMatch() {
        QFETCH(QString, damage);
        const QString file = rendition::pathFor(source, size);
        QSize asked = size;
        QByteArray bytes = readAll(file);
        if (damage == "size") {
            asked = QSize(size.width(), size.height() + 1);
            QVERIFY(QFile::copy(file, rendition::pathFor(source, asked)));
        } else if (damage == "source") {
            QImage changed = sourcePicture();
            changed.setPixel(0, 0, qRgb(0, 0, 0));
            QVERIFY(changed.save(source));
        } else if (damage == "missing") {
            QVERIFY(QFile::remove(file));
        } else if (damage == "no source") {
            QVERIFY(QFile::remove(source));
        } else if (damage == "short") {
            QVERIFY(writeAll(file, bytes.left(bytes.size() - 4)));
        } else if (damage == "magic") {
            bytes[0] = 'X';
            QVERIFY(writeAll(file, bytes));
        } else if (damage == "header") {
            QVERIFY(writeAll(file, bytes.left(64)));
        }
        QVERIFY(rendition::map(source, asked).isNull());
    }

    void writesOnlyThirtyTwoBitPictures() {
        QString error;
        const QImage grey = rendition::coverScaled(full, size).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY(!rendition::write(dir.filePath(QStringLiteral("grey.rendition")), grey, readAll(source), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("grey.rendition"))));
    }
};

QTEST_APPLESS_MAIN(PictureRenditionTest)
#include "test_picture_rendition.moc"
