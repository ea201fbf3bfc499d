#pragma once

#include "core/json.h"

#include <QVariant>
#include <QWidget>
#include <optional>

class CustomerForm;

// The screen of the home frame's "Add Customer" entry: a new glasses order.
class AddCustomerScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddCustomerScreen(QWidget* parent = nullptr);
    CustomerForm* form() const { return m_form; }

private:
    // After a save the form has reset itself; the screen has nothing of its own to renew.
    void _refreshHome() { update(); }
    CustomerForm* m_form;
};

// A stored glasses order opened for editing. finished(true) after a save; closing it any other
// way finishes without a result.
class EditCustomerScreen : public QWidget {
    Q_OBJECT
public:
    EditCustomerScreen(Json existingData, QString customerId, QWidget* parent = nullptr);
    CustomerForm* form() const { return m_form; }
    QWidget* backButton() const { return m_back; }

signals:
    void finished(std::optional<bool> result);

private:
    void close(const QVariant& result);
    CustomerForm* m_form;
    QWidget* m_back;
};
