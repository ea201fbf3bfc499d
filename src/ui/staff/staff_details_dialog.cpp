/*
 * Fills a card dialog with one staff member's details, read from a JSON row. The constructor does
 * all the work, adding sections to the card layout in the order they appear: avatar with name and
 * role, a divider, three contact rows, then the permission list. The contact rows share one helper
 * that puts an icon badge beside a label and its value. The permission list comes from the row's
 * subscription entry, and each permission shown is also recorded in m_shown with its granted
 * state.
 */
#include "ui/staff/staff_details_dialog.h"

#include "core/localization.h"
#include "core/log.h"
#include "services/staff_permissions.h"
#include "services/staff_service.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kStaffDetailsDark(0x1E, 0x29, 0x3B);
const QColor kStaffDetailsGrey(0x6B, 0x72, 0x80);
} // namespace

// Returns the row parented to the card but not yet placed, so the caller has to add it to a
// layout. `name` becomes the object name of the value label, not of the row, so a lookup by that
// name yields the text itself.
QWidget* StaffDetailsDialog::_buildDetailRow(const FaIconData& icon, const QString& label, const QString& value,
                                             const char* name) {
    auto* w = new QWidget(card());
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* badge = new QWidget(w);
    badge->setObjectName(QStringLiteral("detailBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setFixedSize(36, 36);
    // The id selector keeps this style off the icon inside the badge. The radius is half of the 36
    // px side, which makes the square a circle; change both together.
    badge->setStyleSheet(QStringLiteral("#detailBadge { background: #F3F4F6; border-radius: 18px; }"));
    auto* b = new QVBoxLayout(badge);
    b->setContentsMargins(0, 0, 0, 0);
    b->addWidget(new FaIcon(icon, 15, kStaffDetailsGrey, badge), 0, Qt::AlignCenter);
    row->addWidget(badge);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(styledLabel(label, 11, false, kStaffDetailsGrey, w));
    QLabel* v = styledLabel(value, 14, true, kStaffDetailsDark, w);
    v->setObjectName(QLatin1String(name));
    // The value is stored data. QLabel's default format would render text that looks like markup
    // as rich text, so plain text shows it exactly as stored.
    v->setTextFormat(Qt::PlainText);
    // Under its label where reading starts, whatever script the value begins with (an e-mail
    // address, a number or a date in a card read from the right).
    readingdir::keepAtReadingStart(v);
    col->addWidget(v);
    // The stretch gives the text column all the width the badge leaves.
    row->addLayout(col, 1);
    return w;
}

// The row is only read while the dialog is being built; the labels and m_shown hold their own
// strings, so the caller need not keep it alive afterwards.
StaffDetailsDialog::StaffDetailsDialog(QWidget* context, const Json& row) : CardDialog(context, 460) {
    setObjectName(QStringLiteral("staffDetailsDialog"));

    // Created without a parent: the card layout takes ownership when the finished header is added
    // to it below. The widgets inside are given card() as parent explicitly.
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    QLabel* avatar = styledLabel(staff::initial(row), 22, true, QColor(0xD3, 0x2F, 0x2F), card());
    avatar->setObjectName(QStringLiteral("detailsAvatar"));
    avatar->setFixedSize(52, 52);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background: #FFEBEE; color: #D32F2F; border-radius: 26px;"));
    head->addWidget(avatar);
    auto* titles = new QVBoxLayout;
    // The person's name is read from the field `shop_name`, with the translated "unknown" text as
    // the fallback.
    QLabel* name = styledLabel(staff::member(row, "shop_name", trKey("unknown_staff")), 18, true, kStaffDetailsDark, card());
    name->setObjectName(QStringLiteral("detailsName"));
    name->setTextFormat(Qt::PlainText);
    // Beside the avatar, also a Latin name in a card read from the right.
    readingdir::keepAtReadingStart(name);
    titles->addWidget(name);
    QLabel* role = styledLabel(staff::roleLabel(staff::member(row, "account_type", QStringLiteral("Staff"))), 10, true,
                               QColor(0x19, 0x76, 0xD2), card());
    role->setObjectName(QStringLiteral("detailsRole"));
    role->setStyleSheet(QStringLiteral("background: #E3F2FD; color: #1976D2; border-radius: 8px; padding: 2px 8px;"));
    // The alignment keeps the role pill at the width of its text; without it the layout would
    // stretch the coloured background across the whole column.
    titles->addWidget(role, 0, Qt::AlignLeft);
    head->addLayout(titles, 1);
    auto* close = new QPushButton(card());
    close->setObjectName(QStringLiteral("detailsClose"));
    close->setIcon(FaIcon::toIcon(fa::times, 18, kStaffDetailsGrey));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    head->addWidget(close, 0, Qt::AlignTop);
    cardLayout()->addLayout(head);

    auto* divider = new QWidget(card());
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: #E5E7EB;"));
    cardLayout()->addWidget(divider);

    cardLayout()->addWidget(
        _buildDetailRow(fa::envelope, trKey("email_address"), staff::member(row, "email", QStringLiteral("N/A")), "detailsEmail"));
    cardLayout()->addWidget(_buildDetailRow(fa::phone, trKey("phone_number"),
                                            staff::member(row, "shop_contact_number", QStringLiteral("N/A")), "detailsPhone"));
    // In this pattern 5 March 2024 reads "05 Mar, 2024" with English month names.
    cardLayout()->addWidget(_buildDetailRow(fa::calendar, trKey("joined_date_label"),
                                            staff::joinedDate(row, QStringLiteral("dd MMM, yyyy")), "detailsJoined"));

    cardLayout()->addWidget(styledLabel(trKey("assigned_permissions"), 14, true, kStaffDetailsDark, card()));
    auto* box = new QWidget(card());
    box->setObjectName(QStringLiteral("detailsPermissions"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#detailsPermissions { background: #F9FAFB; border-radius: 12px; }"));
    auto* list = new QVBoxLayout(box);
    list->setContentsMargins(12, 10, 12, 10);
    list->setSpacing(6);
    QString error;
    const Json* subscription = json::member(row, "subscription");
    // A row without a subscription passes a null Json instead of dereferencing a null pointer. The
    // result is held by value, so it can be replaced below without touching the row.
    std::optional<Json> map = StaffPermissionSet::storedMap(subscription ? *subscription : Json(), &error);
    // An unreadable map is logged and replaced by an empty object, so the dialog still opens. On
    // screen this looks the same as a member with no permissions; only the log tells them apart.
    if (!map) {
        logLine(lcUi, QStringLiteral("Error parsing permissions: ") + error);
        map = Json::object();
    }
    if (map->empty()) {
        QLabel* none = styledLabel(trKey("no_permissions_found"), 13, false, kStaffDetailsGrey, box);
        none->setObjectName(QStringLiteral("noPermissions"));
        list->addWidget(none);
    }
    // Refused permissions are listed too, with a grey cross and grey text, while granted ones get
    // a green check and bold dark text. An empty map gives no passes, leaving just the line added
    // above.
    for (const auto& [key, value] : map->items()) {
        const QString permission = QString::fromStdString(key);
        const bool granted = permissionGranted(value);
        // Keeps the raw stored key rather than the translated label, in the order of the rows on
        // screen.
        m_shown.append({permission, granted});
        auto* line = new QHBoxLayout;
        line->addWidget(new FaIcon(granted ? fa::checkCircle : fa::timesCircle, 16,
                                   granted ? QColor(0x2E, 0x7D, 0x32) : QColor(0x9E, 0x9E, 0x9E), box));
        QLabel* label = styledLabel(trKey(StaffPermissionSet::labelKey(permission)), 13, granted,
                                    granted ? kStaffDetailsDark : kStaffDetailsGrey, box);
        line->addWidget(label, 1);
        list->addLayout(line);
    }
    cardLayout()->addWidget(box);
}
