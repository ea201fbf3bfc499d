#pragma once

#include "core/seams.h"

#include <QStringList>
#include <QTemporaryDir>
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
class AppFixture {
public:
    AppFixture();
    ~AppFixture();
    void setBackend(const QString& baseUrl);
    QString dir() const { return m_dir.path(); }
    FakeConnectivity* connectivity = nullptr;

private:
    QTemporaryDir m_dir;
};
