#pragma once

#include "services/customer_list_state.h"

#include <QDate>
#include <QWidget>

class DebouncedSearchField;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

// The strip above the customer table: kind, date range, search, refresh, export and bulk delete
// on the main line; gender, fulfilment, birthday (with its day), status, balance, reset and the
// result count on the advanced line. It shows the screen's state (setState) and reports every
// choice back; it keeps no filter of its own. The search text lives in its field.
class FiltersBar : public QWidget {
    Q_OBJECT
public:
    explicit FiltersBar(QWidget* parent = nullptr);

    void setState(const CustomerListState& state, qint64 total, int selectedCount);
    // The count of results is shown only for a list that was loaded: no count stands for a list
    // that could not be.
    void showCount(bool known);
    DebouncedSearchField* searchField() const { return m_search; }

    // "05 Mar 2024": English month abbreviations whatever the language.
    static QString formatDate(const QDate& date);

    QComboBox* kindBox() const { return m_kind; }
    QPushButton* fromField() const { return m_from; }
    QToolButton* fromClear() const { return m_fromClear; }
    QPushButton* toField() const { return m_to; }
    QToolButton* toClear() const { return m_toClear; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* deleteSelectedButton() const { return m_deleteSelected; }
    QComboBox* genderBox() const { return m_gender; }
    QComboBox* fulfillmentBox() const { return m_fulfillment; }
    QComboBox* birthdayBox() const { return m_birthday; }
    QToolButton* birthdayPick() const { return m_birthdayPick; }
    QComboBox* statusBox() const { return m_status; }
    QComboBox* balanceBox() const { return m_balance; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* foundChip() const { return m_found; }

signals:
    // filter: "kind", "gender", "fulfillment", "birthday", "status" or "balance"; value untranslated.
    void filterPicked(const QString& filter, const QString& value);
    // An invalid date clears it (the clear button, or a dismissed picker).
    void fromDatePicked(const QDate& day);
    void toDatePicked(const QDate& day);
    void birthdayDatePicked(const QDate& day);
    void searchRequested();
    void refreshRequested();
    void exportRequested();
    void deleteSelectedRequested();
    void resetRequested();

private:
    QComboBox* addDropdown(const char* name, const QStringList& values, const QString& filter);
    void fillDropdown(QComboBox* box, const QStringList& values, const QString& current);
    void retranslate();
    QCoro::Task<> pickFrom();
    QCoro::Task<> pickTo();
    QCoro::Task<> pickBirthday();

    CustomerListState m_state;
    qint64 m_total = 0;
    int m_selected = 0;

    QComboBox* m_kind = nullptr;
    QPushButton* m_from = nullptr;
    QToolButton* m_fromClear = nullptr;
    QPushButton* m_to = nullptr;
    QToolButton* m_toClear = nullptr;
    DebouncedSearchField* m_search = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_deleteSelected = nullptr;
    QLabel* m_advanced = nullptr;
    QComboBox* m_gender = nullptr;
    QComboBox* m_fulfillment = nullptr;
    QComboBox* m_birthday = nullptr;
    QToolButton* m_birthdayPick = nullptr;
    QComboBox* m_status = nullptr;
    QComboBox* m_balance = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_found = nullptr;
    QList<QPair<QLabel*, QString>> m_captions;
};
