#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDialog>
#include <optional>
#include <utility>

class QCalendarWidget;
class QPushButton;

// The date-range picker: a calendar for the first day and one for the last day of a range,
// both between a first and a last allowed day. The last day never lies before the first: moving
// the first day past it moves it along. Answers the range, or none when dismissed.
class DateRangePickerDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QDate first;
        QDate last;
        // The range shown when it opens; none: both calendars on today.
        std::optional<std::pair<QDate, QDate>> initial;
    };

    explicit DateRangePickerDialog(const Options& options, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<std::pair<QDate, QDate>>> pick(QWidget* parent, Options options);

    QCalendarWidget* startCalendar() const { return m_start; }
    QCalendarWidget* endCalendar() const { return m_end; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QCalendarWidget* m_start = nullptr;
    QCalendarWidget* m_end = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
