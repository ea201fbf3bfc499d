#include "ui/customers/customer_screen_hooks.h"

#include "core/localization.h"
#include "ui/shell/navigator.h"
#include "ui/shell/placeholder_screen.h"
#include "ui/widgets/fa_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace customerscreens {
namespace {
// Created at the first call, so a setter can run during the static initialisation of another
// source file and still find its builder constructed.
DetailBuilder& detail() {
    static DetailBuilder b;
    return b;
}
EditBuilder& editOrder() {
    static EditBuilder b;
    return b;
}
EditBuilder& editRepairJob() {
    static EditBuilder b;
    return b;
}
ReceiptBuilder& receipt() {
    static ReceiptBuilder b;
    return b;
}

// The record, read-only, as its members and values.
QWidget* recordView(const Json& record) {
    auto* text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("recordData"));
    text->setReadOnly(true);
    // Bytes that are not valid UTF-8 come out as replacement characters; with the default strict
    // handler dump() would throw on them.
    text->setPlainText(QString::fromStdString(record.dump(2, ' ', false, Json::error_handler_t::replace)));
    return text;
}
} // namespace

void setCustomerDetail(DetailBuilder b) { detail() = std::move(b); }
void setEditCustomer(EditBuilder b) { editOrder() = std::move(b); }
void setEditRepair(EditBuilder b) { editRepairJob() = std::move(b); }
void setRepairReceipt(ReceiptBuilder b) { receipt() = std::move(b); }

QWidget* customerDetail(const Json& record) {
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (detail()) return detail()(record);
    return new StandInScreen(QStringLiteral("customer_details"), nullptr);
}
QWidget* editCustomer(const QString& id, const Json& record) {
    if (editOrder()) return editOrder()(id, record);
    return new StandInScreen(QStringLiteral("edit_order"), nullptr);
}
QWidget* editRepair(const QString& id, const Json& record) {
    if (editRepairJob()) return editRepairJob()(id, record);
    return new StandInScreen(QStringLiteral("edit_repair_job"), nullptr);
}
QWidget* repairReceipt(const QString& id, const Json& record) {
    if (receipt()) return receipt()(id, record);
    return new StandInScreen(QStringLiteral("repair_receipt"), recordView(record));
}

void resetAll() {
    detail() = nullptr;
    editOrder() = nullptr;
    editRepairJob() = nullptr;
    receipt() = nullptr;
}

} // namespace customerscreens

StandInScreen::StandInScreen(const QString& titleKey, QWidget* content, QWidget* parent)
    : QWidget(parent), m_titleKey(titleKey) {
    setObjectName(QStringLiteral("standInScreen"));
    // A QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#standInScreen { background: #f5f6f8; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("standInBar"));
    bar->setStyleSheet(QStringLiteral("#standInBar { background: #1e293b; } QLabel { color: white; font-size: 17px;"
                                      " font-weight: bold; }"));
    auto* row = new QHBoxLayout(bar);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(18, 18));
    row->addWidget(back);
    auto* title = new QLabel(bar);
    row->addWidget(title, 1);
    col->addWidget(bar);
    if (content) {
        content->setParent(this);
        col->addWidget(content, 1);
    } else {
        col->addWidget(new PlaceholderScreen(titleKey, this), 1);
    }
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    // The title, tool tip and icon are set nowhere else; m_titleKey is kept so that they can be
    // read anew in another language.
    onLanguageChanged(this, [this, title, back] {
        title->setText(trKey(m_titleKey));
        back->setToolTip(trKey("back"));
        back->setIcon(FaIcon::toIcon(fa::arrowLeft, 18, Qt::white));
    });
}
