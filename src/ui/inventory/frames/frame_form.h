#pragma once

#include "models/frame_model.h"
#include "services/frame_form.h"
#include "ui/inventory/stock_entry_page.h"
#include "ui/inventory/stock_form_fields.h"
#include "ui/widgets/form_save.h"

#include <QCoroTask>
#include <QVariant>
#include <QWidget>
#include <optional>

class LabeledField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The form card of the frame entry page: the frame's basic information, details and
// description on the left; prices, stock, supplier and the buttons on the right. The save hands
// the record to the sync service; sent or kept in the write queue, the form asks to close with
// true; refused or failed, it stays open with everything typed. The save button is held from the
// first press, so a second press makes no second frame.
class FrameForm : public QWidget {
    Q_OBJECT
public:
    FrameForm(std::optional<FrameModel> frame, const QString& newId, QWidget* parent = nullptr);

    bool isEdit() const { return m_frame.has_value(); }
    frameform::FormValues values() const;
    bool isBusy() const { return m_busy; }

    QCoro::Task<> _submit();

    // "brand", "model", "color", "size", "type", "shape", "purchase", "selling", "stock",
    // "minStock", "supplier", "supplierPhone".
    QLineEdit* field(const QString& name) const;
    QPlainTextEdit* descriptionField() const { return m_description; }
    QComboBox* colorBox() const { return m_colorBox; }
    QComboBox* genderBox() const { return m_genderBox; }
    // The message under a field (same names, and "gender").
    QString fieldError(const QString& name) const;
    QLabel* heading() const { return m_heading; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void finished(const QVariant& result);

private:
    void buildUi();
    void retranslate();
    void showColor();
    void setBusy(bool busy);
    void showErrors(const frameform::FieldErrors& errors);
    void prefill();

    std::optional<FrameModel> m_frame;
    QString m_newId;
    bool m_busy = false;
    bool m_closing = false;
    SaveGuard* m_guard = nullptr;
    SaveGuard::Hold m_kept;
    QString m_gender;

    QLabel* m_heading = nullptr;
    QList<QPair<QLabel*, const char*>> m_texts;
    QList<QPair<QLineEdit*, const char*>> m_hints; // each field's hint key
    StockFormFields m_fields;
    LabeledField* m_colorField = nullptr;
    LabeledField* m_colorBoxField = nullptr;
    LabeledField* m_genderField = nullptr;
    LabeledField* m_descriptionField = nullptr;
    QComboBox* m_colorBox = nullptr;
    QComboBox* m_genderBox = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

// The frame entry page: add mode without a frame, edit mode with one. Over the red background,
// the app bar (back arrow: no result) and the form card. It closes with true after a save
// and false after Cancel.
class AddFrameScreen : public StockEntryPage {
    Q_OBJECT
public:
    explicit AddFrameScreen(std::optional<FrameModel> frame = std::nullopt, QWidget* parent = nullptr);
    FrameForm* form() const { return m_form; }

private:
    FrameForm* m_form = nullptr;
};
