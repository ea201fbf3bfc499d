/*
 * Gives a test fresh application state and puts the run's own back afterwards. The constructor
 * resets the seams first, because the limits and the probe it then installs would be lost
 * otherwise. The destructor resets them again, which also drops the probe.
 */
#include "support/app_fixture.h"

#include "core/preferences.h"
#include "core/settings.h"

const QStringList& AppFixture::kPeerTimeouts() {
    static const QStringList names{
        QStringLiteral("api.connect"),       QStringLiteral("api.receive"),      QStringLiteral("firebase.request"),
        QStringLiteral("firebase.reload"),   QStringLiteral("firestore.request"), QStringLiteral("firestore.get"),
        QStringLiteral("whatsapp.status"),   QStringLiteral("whatsapp.send"),    QStringLiteral("whatsapp.qr"),
        QStringLiteral("whatsapp.pair"),     QStringLiteral("whatsapp.disconnect"), QStringLiteral("whatsapp.wipe"),
        QStringLiteral("whatsapp.checkup"),  QStringLiteral("whatsapp.templates")};
    return names;
}

void AppFixture::resetTimeouts() {
    // Clears limits a test set under other names too, which the loop alone would leave.
    seams::clearTimeouts();
    for (const QString& name : kPeerTimeouts())
        seams::setTimeout(name, kPatience);
}

AppFixture::AppFixture() {
    seams::resetAll();
    resetTimeouts();
    // qgetenv gives a null array for an unset variable, which the destructor tells apart from an
    // empty one.
    m_runFolder = qgetenv("QRD_DATA_DIR");
    qputenv("QRD_DATA_DIR", m_dir.path().toUtf8());
    Preferences::useFile(m_dir.filePath(QStringLiteral("prefs.sqlite")));
    auto probe = std::make_unique<FakeConnectivity>();
    // Only borrowed: the seams own the probe after the move.
    connectivity = probe.get();
    seams::setConnectivity(std::move(probe));
    Settings::instance().set(QStringLiteral("probe_host"), QStringLiteral("localhost"));
}

AppFixture::~AppFixture() {
    seams::resetAll();
    // The data folder is the run's again, not this test's, which goes with the fixture.
    if (m_runFolder.isNull()) qunsetenv("QRD_DATA_DIR");
    else qputenv("QRD_DATA_DIR", m_runFolder);
    Preferences::useFile(m_dir.filePath(QStringLiteral("closed.sqlite")));
}

void AppFixture::setBackend(const QString& baseUrl) { Settings::instance().set(QStringLiteral("backend_url"), baseUrl); }
