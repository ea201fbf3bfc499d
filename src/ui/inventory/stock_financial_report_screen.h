#pragma once

#include "core/json.h"
#include "services/stock_report.h"
#include "ui/widgets/card_dialog.h"

#include <QCoroTask>
#include <QDate>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The custom-range dialog of the stock financial report: from and to dates (each through a date
// picker limited to 2020-01-01 … 2030-01-01), five presets, cancel and apply.
class CustomRangeDialog : public CardDialog {
    Q_OBJECT
public:
    CustomRangeDialog(QWidget* context, QDate from, QDate to);
    QDate from() const { return m_from; }
    QDate to() const { return m_to; }
    // The chip of a preset ("today", "yesterday", "last_7_days", "this_month", "last_30_days").
    QPushButton* chip(const QString& key) const;
    QPushButton* fromField() const { return m_fromField; }
    QPushButton* toField() const { return m_toField; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The presets: from now − n × 24 h to now − m × 24 h.
    void setPreset(int n, int m = 0);

    // Where a picker opens for `day`: the day itself, or the nearest bound outside the range.
    static QDate pickerStart(const QDate& day);

private:
    QCoro::Task<> pickDate(bool from);
    void refresh();
    QDate m_from, m_to;
    QPushButton* m_fromField = nullptr;
    QPushButton* m_toField = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    QList<QPair<QString, QPushButton*>> m_chips;
};

// The stock financial and cost-of-goods audit for a chosen period: realised sales, unsold stock,
// the low/dead stock notice and the valuation per category, exported as a one-page A4 PDF.
class StockFinancialReportScreen : public QWidget {
    Q_OBJECT
public:
    explicit StockFinancialReportScreen(QWidget* parent = nullptr);

    QString selectedPeriod() const { return _selectedPeriod; }
    stockreport::Range range() const { return {_startDate, _endDate}; }
    bool isLoading() const { return m_loading; }
    // The figures of the current load once it finished.
    const std::optional<Json>& figures() const { return m_figures; }
    QComboBox* periodChoice() const { return m_period; }
    QLabel* periodLabel() const { return m_periodLine; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* refreshButton() const { return m_refresh; }

    void _refreshReport();
    QCoro::Task<> _handlePeriodChange(QString value);
    QCoro::Task<std::optional<QPair<QString, QString>>> _showDesktopCustomDateDialog();
    QCoro::Task<> _exportPdfReport(Json figures);

signals:
    // A load finished (its number; only the current one is shown).
    void loadFinished(int number);
    // An export ended (handed over, or its failure shown).
    void exportFinished();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<> runLoad(int number, std::optional<QString> start, std::optional<QString> end);
    void exportWhenLoaded();
    void exportShownFigures();
    void buildBody();
    void updatePeriodLine();
    QWidget* _buildGlassCard(const QColor& accent, char32_t glyph, const QString& captionKey, const QString& titleKey,
                             const QString& value, const QString& name);
    QWidget* buildTable(const Json& breakdown);

    QString _selectedPeriod = stockreport::kAllTime;
    std::optional<QString> _startDate, _endDate;
    // The current load: its number, whether it runs, and when finished its map or its failure.
    int m_loadNumber = 0;
    bool m_loading = false;
    std::optional<Json> m_figures;
    std::optional<QString> m_error;
    // The load whose end starts an export pressed while it ran (0: none).
    int m_exportAfterLoad = 0;

    QPixmap m_background;
    QComboBox* m_period = nullptr;
    QLabel* m_periodLine = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_export = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
};
