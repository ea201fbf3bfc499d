#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>

#include "platform/barcode_renderer.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The caller's action that stores the final code on the item; answers an error text, empty when
// the code was stored.
using BarcodeSaveAction = std::function<QCoro::Task<QString>(QString code)>;

// Code 128 of a code with the code printed under the bars, as the label dialog previews it.
class BarcodePreview : public QWidget {
    Q_OBJECT
public:
    explicit BarcodePreview(QWidget* parent = nullptr);
    void setCode(const QString& code);
    QString code() const { return m_code.data(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Code128 m_code;
};

// The label dialog of the stock lists: preview, code and count fields, print and save as PDF.
class BarcodeLabelDialog : public QDialog {
    Q_OBJECT
public:
    BarcodeLabelDialog(QWidget* context, const QString& currencySymbol, const QString& barcode, BarcodeSaveAction onSave,
                       const QString& id, const QString& name, double price);

    // The given code, or the clock's milliseconds when it is empty, "null" or the record's id.
    static QString startingCode(const QString& barcode, const QString& id);
    // The count field as a whole number, or 1 when it does not read as one.
    int labelCount() const;

    QLineEdit* codeField() const { return m_code; }
    QLineEdit* countField() const { return m_count; }
    BarcodePreview* preview() const { return m_preview; }
    QLabel* priceChip() const { return m_priceChip; }
    QLabel* nameLabel() const { return m_name; }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* printButton() const { return m_printButton; }

    enum class Output { Print, Save };
    // What the print and save buttons do.
    void run(Output output);

protected:
    // Only the dialog's own buttons close it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setBusy(bool busy);
    static QCoro::Task<> produce(QPointer<BarcodeLabelDialog> dialog, QPointer<QWidget> host, BarcodeSaveAction onSave,
                                 QString code, QString name, QString currencySymbol, double price, int count, Output output);

    QPointer<QWidget> m_context;
    QString m_currencySymbol;
    BarcodeSaveAction m_onSave;
    QString m_id;
    QString m_nameText;
    double m_price = 0;
    bool m_busy = false;

    BarcodePreview* m_preview = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_priceChip = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_count = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_printButton = nullptr;
};

class BarcodeHelper {
public:
    // Opens the label dialog over `context` and returns at once (the dialog, for whoever wants
    // to follow it; it deletes itself when closed).
    static BarcodeLabelDialog* showBarcodeDialog(QWidget* context, const QString& currencySymbol, const QString& barcode,
                                                 BarcodeSaveAction onSave, const QString& id, const QString& name,
                                                 double price);
};
