// fontconfig's configuration read ahead on a thread: waiting for it is safe from any thread and
// any number of times, and the fonts it knows are asked for afterwards.
#include "platform/font_config_ahead.h"
#include "support/test_main.h"

#include <QtTest>
#include <thread>

class FontConfigAheadTest : public QObject {
    Q_OBJECT
private slots:
    void waitingBeforeAnyStartReturns() { FontConfigAhead::wait(); }

    void readsOnceAndAnswersFamilies() {
        FontConfigAhead::start();
        FontConfigAhead::start(); // a second start is no second reading
        std::thread other([] { FontConfigAhead::wait(); });
        FontConfigAhead::wait();
        other.join();
        // scripts/setup installs Font Awesome (fonts-font-awesome) and Noto Sans.
        QVERIFY(FontConfigAhead::hasFamily(QStringLiteral("FontAwesome")));
        QVERIFY(FontConfigAhead::hasFamily(QStringLiteral("Noto Sans")));
        QVERIFY(!FontConfigAhead::hasFamily(QStringLiteral("No Such Family 7f3a")));
        QVERIFY(!FontConfigAhead::hasFamily(QString()));
    }
};

QRD_TEST_APPLESS_MAIN(FontConfigAheadTest)
#include "test_font_config_ahead.moc"
