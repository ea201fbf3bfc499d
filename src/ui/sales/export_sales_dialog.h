#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

// "Export Sales Data": confirms or changes the range of the spreadsheet export. It keeps its
// own range, which starts as the screen's; "Export" accepts it.
class ExportSalesDialog : public QDialog {
    Q_OBJECT
public:
    ExportSalesDialog(std::optional<QDateTime> from, std::optional<QDateTime> to, QWidget* parent = nullptr);

    struct Range {
        std::optional<QDateTime> from, to;
    };
    // Opens the dialog (no nested event loop) and answers the range on "Export", none otherwise.
    static QCoro::Task<std::optional<Range>> ask(QWidget* parent, std::optional<QDateTime> from, std::optional<QDateTime> to);

    Range range() const { return {m_from, m_to}; }
    QPushButton* fromBox() const { return m_fromBox; }
    QPushButton* toBox() const { return m_toBox; }
    QToolButton* clearMark() const { return m_clear; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QCoro::Task<> pickFrom();
    QCoro::Task<> pickTo();
    void refresh();

    std::optional<QDateTime> m_from, m_to;
    QPushButton* m_fromBox = nullptr;
    QPushButton* m_toBox = nullptr;
    QWidget* m_rangeLine = nullptr;
    QLabel* m_rangeText = nullptr;
    QToolButton* m_clear = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
};
