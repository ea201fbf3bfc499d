#include "core/credentials.h"

#include "core/settings.h"

#include <QFile>
#include <QSaveFile>

Credentials& Credentials::instance() {
    static Credentials c;
    return c;
}

QString Credentials::staffTokenPath() { return Settings::dataDir() + QStringLiteral("/staff_session.token"); }

void Credentials::setIdTokenProvider(IdTokenProvider provider) { m_idTokenProvider = std::move(provider); }

bool Credentials::setStaffToken(const QString& token) {
    QSaveFile f(staffTokenPath());
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(token.toUtf8());
    return f.commit();
}

QString Credentials::staffToken() const {
    QFile f(staffTokenPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

void Credentials::clearStaffToken() { QFile::remove(staffTokenPath()); }

QCoro::Task<BearerToken> Credentials::bearerToken() {
    const QString staff = staffToken();
    if (!staff.isEmpty()) co_return BearerToken{staff, false};
    if (m_idTokenProvider) co_return co_await m_idTokenProvider();
    co_return BearerToken{};
}
