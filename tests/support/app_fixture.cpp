#include "support/app_fixture.h"

#include "core/preferences.h"
#include "core/settings.h"

AppFixture::AppFixture() {
    seams::resetAll();
    qputenv("QRD_DATA_DIR", m_dir.path().toUtf8());
    Preferences::useFile(m_dir.filePath(QStringLiteral("prefs.sqlite")));
    auto probe = std::make_unique<FakeConnectivity>();
    connectivity = probe.get();
    seams::setConnectivity(std::move(probe));
    Settings::instance().set(QStringLiteral("probe_host"), QStringLiteral("localhost"));
}

AppFixture::~AppFixture() {
    seams::resetAll();
    Preferences::useFile(m_dir.filePath(QStringLiteral("closed.sqlite")));
}

void AppFixture::setBackend(const QString& baseUrl) { Settings::instance().set(QStringLiteral("backend_url"), baseUrl); }
