#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDialog>
#include <optional>

class QCalendarWidget;
class QPushButton;

// A month calendar that names its months and days in the language shown.
QCalendarWidget* shownCalendar(QWidget* parent);

// The date picker: a calendar between a first and a last day, opened on a given day, with an
// optional help text above it. Answers the picked day, or none when dismissed.
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QDate first;
        QDate last;
        QDate initial;
        QString helpText;
    };

    explicit DatePickerDialog(const Options& options, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, Options options);

    QCalendarWidget* calendar() const { return m_calendar; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QCalendarWidget* m_calendar = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
