/*
 * Reads and writes the currency symbol on the owner's user record and keeps the copy that screens
 * draw from. Memory, the stored preference and the record each hold the symbol. Loading shows the
 * stored one first and lets the record replace it; setting writes memory and preference first and
 * puts both back when the PUT is refused.
 */
#include "services/currency_provider.h"

#include "core/pref_keys.h"
#include "core/preferences.h"
#include "models/user_record.h"

QCoro::Task<std::optional<QString>> CurrencyService::fetchCurrency(QString userId) {
    const ApiResponse r = co_await ApiService::instance().get(QStringLiteral("/api/users/") + userId);
    if (!r.ok()) co_return std::nullopt;
    // A missing, non-text or empty symbol ends in the same nullopt as a failed request, so
    // loadCurrency keeps what it already shows.
    const Json* v = json::member(r.data, "currency");
    if (!v || !v->is_string()) co_return std::nullopt;
    const QString symbol = QString::fromStdString(v->get<std::string>());
    if (symbol.isEmpty()) co_return std::nullopt;
    co_return symbol;
}

QCoro::Task<ApiResponse> CurrencyService::saveCurrency(QString countryCode, QString currency, QString userId) {
    co_return co_await ApiService::instance().put(QStringLiteral("/api/users/") + userId,
                                                  UserRecord::currencyBody(currency, countryCode));
}

CurrencyProvider& CurrencyProvider::instance() {
    // Held by pointer and never deleted, so no destructor of this QObject runs during static
    // destruction at exit.
    static CurrencyProvider* provider = new CurrencyProvider();
    return *provider;
}

CurrencyProvider::CurrencyProvider(QObject* parent) : QObject(parent) {}

void CurrencyProvider::notify() { emit currencyChanged(m_currency); }

void CurrencyProvider::reset() {
    m_currency = defaultSymbol();
    notify();
}

QCoro::Task<void> CurrencyProvider::loadCurrency(QString userId) {
    m_currency = Preferences::instance().getString(QLatin1String(prefkeys::currency)).value_or(defaultSymbol());
    notify();
    // Listeners have already been told of the stored symbol, so screens need not wait for this
    // request.
    if (auto fetched = co_await CurrencyService::fetchCurrency(userId)) {
        m_currency = *fetched;
        Preferences::instance().setString(QLatin1String(prefkeys::currency), m_currency);
        notify();
    }
}

QCoro::Task<CurrencyChange> CurrencyProvider::setCurrency(QString countryCode, QString currency, QString userId) {
    CurrencyChange result;
    if (currency.size() > kMaxLength) {
        result.ok = false;
        result.message = QStringLiteral("Currency max 5 characters");
        co_return result;
    }
    // Must be taken before the assignment below, since a refusal restores both memory and
    // preference from it.
    const QString previous = m_currency;
    m_currency = currency;
    Preferences::instance().setString(QLatin1String(prefkeys::currency), currency);
    result.response = co_await CurrencyService::saveCurrency(countryCode, currency, userId);
    if (!result.response.ok()) {
        // The owner's record still holds the old symbol: show and keep that one, so the screen,
        // the stored value and the backend agree.
        m_currency = previous;
        Preferences::instance().setString(QLatin1String(prefkeys::currency), previous);
        result.ok = false;
        result.message = result.response.message();
        if (result.message.isEmpty()) result.message = result.response.errorText;
    }
    // Listeners are told once, after the answer, with either the new symbol or the restored one.
    notify();
    co_return result;
}
