#pragma once

#include "core/seams.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

// Connectivity probe whose answer a test sets.
class FakeConnectivity : public seams::ConnectivityProbe {
public:
    QStringList kinds{QStringLiteral("wifi")};
    int asked = 0;
    QStringList connectionKinds() override {
        ++asked;
        return kinds;
    }
};

// A clock that stands still until a test moves it.
class FakeClock : public seams::Clock {
public:
    QDateTime current = QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0));
    QDateTime now() const override { return current; }
};

// Per-test application state: a fresh preferences store in a temp folder, the data folder
// there too, the backend URL set, every seam back to its default and a fake connectivity probe
// (online) installed.
//
// The application's limits on waiting for a peer (the REST watchdog, Firebase, the document
// store, the messaging gateway: kPeerTimeouts) are set to kPatience, far beyond any wait of a
// test: a live backend, however slow (under a sanitizer on busy cores), always answers before
// them, so no test races a real-time limit. A test that means "no answer" makes the silence
// itself (a StallServer, a fault's delay) and sets the limit it waits out, shorter, beside it.
class AppFixture {
public:
    static constexpr std::chrono::milliseconds kPatience{120000};
    static const QStringList& kPeerTimeouts();
    // Puts every limit of kPeerTimeouts back to kPatience (the others to the application's own).
    static void resetTimeouts();

    AppFixture();
    ~AppFixture();
    void setBackend(const QString& baseUrl);
    QString dir() const { return m_dir.path(); }
    FakeConnectivity* connectivity = nullptr;

private:
    QTemporaryDir m_dir;
    QByteArray m_runFolder;
};
