#pragma once

#include "core/api_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The currency symbol on the owner's record on the REST service.
class CurrencyService {
public:
    // GET /api/users/<id>: the record's `currency` when it is a non-empty text, else nullopt
    // (also offline without a cached record).
    static QCoro::Task<std::optional<QString>> fetchCurrency(QString userId);
    // PUT /api/users/<id> with {"currency", "countryCode"} (queued by the REST client offline).
    static QCoro::Task<ApiResponse> saveCurrency(QString countryCode, QString currency, QString userId);
};

// What setCurrency ended with.
struct CurrencyChange {
    bool ok = true;
    QString message;      // "Currency max 5 characters", or the server's refusal
    ApiResponse response; // the PUT's answer, when one was sent
};

// The shop's currency symbol for every screen: "₨" until loaded, at most five characters.
// Screens read `currency()` when they draw and redraw on `currencyChanged`.
class CurrencyProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currency READ currency NOTIFY currencyChanged)
public:
    static constexpr int kMaxLength = 5;
    static QString defaultSymbol() { return QStringLiteral("₨"); }

    // The one instance above all screens.
    static CurrencyProvider& instance();
    explicit CurrencyProvider(QObject* parent = nullptr);

    QString currency() const { return m_currency; }

    // The stored `currency` (else "₨") at once, then the owner's record's symbol when it
    // has one; failures keep the stored symbol silently.
    QCoro::Task<void> loadCurrency(QString userId);

    // Refuses a symbol longer than five characters ("Currency max 5 characters", nothing
    // changes). Otherwise shows and stores it and waits for the PUT. A refusal by the server
    // puts the symbol this state held before the call back (shown and stored) and reports it.
    QCoro::Task<CurrencyChange> setCurrency(QString countryCode, QString currency, QString userId);

    // Back to "₨" and tells the listeners: a session ended, and the next shop signed in during
    // this run must not show this one's symbol.
    void reset();

signals:
    // Sent whenever listeners must redraw (also when the symbol came out the same).
    void currencyChanged(const QString& symbol);

private:
    void notify();
    QString m_currency = defaultSymbol();
};
