#pragma once

#include "core/json.h"
#include "ui/widgets/card_dialog.h"
#include "ui/widgets/fa_icon.h"

// One staff account, read-only: name and role, e-mail, phone, joining date and the screens it
// may open (each stored permission in the map's own order, granted as the menu reads it).
class StaffDetailsDialog : public CardDialog {
    Q_OBJECT
public:
    StaffDetailsDialog(QWidget* context, const Json& row);

    // The permission entries shown: name and whether it is granted, in the stored order.
    QList<QPair<QString, bool>> shownPermissions() const { return m_shown; }

private:
    QWidget* _buildDetailRow(const FaIconData& icon, const QString& label, const QString& value, const char* name);
    QList<QPair<QString, bool>> m_shown;
};
