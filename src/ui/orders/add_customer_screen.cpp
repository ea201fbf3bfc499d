/*
 * Hosts the customer form in two screens, one for a new order and one for editing a stored order.
 * Both stack a dark title bar over a background that holds the form, and differ in the arguments
 * and the save callback they give it. The add screen stays open after a save. The edit screen ends
 * through close(), which serves both the back button and the form's callback.
 */
#include "ui/orders/add_customer_screen.h"

#include "core/localization.h"
#include "ui/orders/customer_form.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/fa_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the title bar. Passing null for backOut leaves out the back button; otherwise the button
// is made and handed back, and the caller has to connect it.
QWidget* topBar(const char* titleKey, QWidget** backOut) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("orderTopBar"));
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(QStringLiteral("#orderTopBar { background:#212121; }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    if (backOut) {
        auto* back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("backButton"));
        back->setIcon(FaIcon::toIcon(fa::arrowLeft, 16, Qt::white));
        back->setAutoRaise(true);
        layout->addWidget(back);
        *backOut = back;
    }
    auto* title = new QLabel(bar);
    title->setObjectName(QStringLiteral("screenTitle"));
    title->setStyleSheet(QStringLiteral("color:white; font-size:16px; font-weight:700;"));
    layout->addWidget(title, 1);
    const QString key = QString::fromUtf8(titleKey);
    onLanguageChanged(title, [title, key] { title->setText(trKey(key)); });
    return bar;
}

} // namespace

AddCustomerScreen::AddCustomerScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addCustomerScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar("add_prescription_customer", nullptr));
    auto* background = new authui::Background;
    auto* bl = new QVBoxLayout(background);
    bl->setContentsMargins(0, 0, 0, 0);
    // No stored data, an empty id and false for isEdit make this a new order.
    m_form = new CustomerForm(std::nullopt, QString(), [this] { _refreshHome(); }, false);
    bl->addWidget(m_form);
    layout->addWidget(background, 1);
}

EditCustomerScreen::EditCustomerScreen(Json existingData, QString customerId, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editCustomerScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar("edit_prescription_customer", &m_back));
    // The member is a plain QWidget pointer, but topBar() fills it with a QToolButton, so the cast
    // holds.
    connect(static_cast<QToolButton*>(m_back), &QToolButton::clicked, this, [this] { close(QVariant()); });
    auto* background = new authui::Background;
    auto* bl = new QVBoxLayout(background);
    bl->setContentsMargins(0, 0, 0, 0);
    // A save closes with true, while the back button passes an empty QVariant; close() tells the
    // two apart by isNull().
    m_form = new CustomerForm(std::move(existingData), std::move(customerId), [this] { close(QVariant(true)); }, true);
    bl->addWidget(m_form);
    layout->addWidget(background, 1);
}

void EditCustomerScreen::close(const QVariant& result) {
    // Pushed with pushForResult, the navigator hands the result to the list that opened it.
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this, result);
    // An empty QVariant becomes nullopt and QVariant(true) becomes true, so a listener can tell
    // leaving from saving.
    emit finished(result.isNull() ? std::nullopt : std::optional<bool>(result.toBool()));
}
