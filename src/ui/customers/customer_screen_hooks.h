#pragma once

#include "core/json.h"

#include <QString>
#include <QWidget>
#include <functional>

// The screens the customer list opens that live in other areas: the order form in edit mode,
// the customer detail view, and the repair form and receipt. Each area sets its builder at
// start-up (registerAppScreens); until then a stand-in page with the screen's title opens (the
// repair receipt's stand-in shows the job's record, read-only). An edit screen pops itself with
// the result true after a save; the list then reloads.
namespace customerscreens {

using DetailBuilder = std::function<QWidget*(const Json& record)>;
using EditBuilder = std::function<QWidget*(const QString& id, const Json& record)>;
using ReceiptBuilder = std::function<QWidget*(const QString& id, const Json& record)>;

void setCustomerDetail(DetailBuilder b);     // CustomerDetailScreen(record)
void setEditCustomer(EditBuilder b);         // EditCustomerScreen(record, id)
void setEditRepair(EditBuilder b);           // EditRepairingCustomerScreen(id, record)
void setRepairReceipt(ReceiptBuilder b);     // RepairingCustomerReceiptScreen(id)

QWidget* customerDetail(const Json& record);
QWidget* editCustomer(const QString& id, const Json& record);
QWidget* editRepair(const QString& id, const Json& record);
QWidget* repairReceipt(const QString& id, const Json& record);

// Puts every builder back to its stand-in (tests).
void resetAll();

} // namespace customerscreens

// A pushed page with a back arrow and a title over its content; the back arrow pops it with no
// result. The customer list's stand-ins use it.
class StandInScreen : public QWidget {
    Q_OBJECT
public:
    // titleKey: a label key. content may be null (a placeholder page is shown).
    StandInScreen(const QString& titleKey, QWidget* content, QWidget* parent = nullptr);
    QString titleKey() const { return m_titleKey; }

private:
    QString m_titleKey;
};
