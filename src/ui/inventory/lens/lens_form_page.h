#pragma once

#include "models/lens_model.h"
#include "services/bulk_save_runner.h"
#include "services/lens_entry.h"
#include "ui/widgets/form_save.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>

class PowerDropdown;
class QButtonGroup;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace lensform {
class TextField;
}

// The spectacle-lens entry page: one lens added or edited, or (when adding) a grid of powers
// entered in one go. It closes its route with true after a save that reached the sync service,
// and with no result by the back arrow.
class LensFormPage : public QWidget {
    Q_OBJECT
public:
    explicit LensFormPage(std::optional<LensModel> lens = std::nullopt, QWidget* parent = nullptr);
    ~LensFormPage() override;

    // The lens types and coatings offered: value and label key.
    using Choice = lensentry::Choice;
    static const QList<Choice>& lensTypes() { return lensentry::lensTypes(); }
    static const QList<Choice>& coatingChoices();

    bool isEditing() const { return m_lens.has_value(); }
    bool isGridMode() const { return m_gridMode; }
    bool isSaving() const { return m_saving; }
    bool isSuccessShown() const { return m_successShown; }
    // The form's texts as typed and picked.
    lensentry::LensFormTexts texts() const;
    qint64 _calculateBulkCount() const;
    // How long the page waits after a save before it closes.
    static std::chrono::milliseconds closeDelay();

    QCoro::Task<> _submitForm();
    QCoro::Task<> _submitBulkMatrix();

    // The controls, for the hosts' and tests' eyes.
    QPushButton* saveButton() const { return m_save; }
    QToolButton* backButton() const { return m_back; }
    QProgressBar* progressBar() const { return m_progress; }
    QFrame* countBox() const { return m_countBox; }
    QLabel* countLabel() const { return m_countLabel; }
    QWidget* successLayer() const { return m_successLayer; }
    QPushButton* successOkButton() const { return m_successOk; }
    QPushButton* singleModeButton() const { return m_singleMode; }
    QPushButton* gridModeButton() const { return m_gridModeButton; }
    QComboBox* typeCombo() const { return m_typeCombo; }
    PowerDropdown* power(const QString& name) const; // "sph", "cyl", "add", "startSph", ...
    QLineEdit* field(const QString& name) const;     // "brand", "axis", "va", "diameter", ...
    QString fieldError(const QString& name) const;
    // The chip of a coating value (values that share a label share one chip).
    QPushButton* coatingChip(const QString& value) const;
    QStringList chosenCoatings() const { return m_coatings; }
    QString chosenType() const { return m_type; }
    // The grid save under way (null before it starts and after it ends).
    BulkSaveRunner* gridRunner() const { return m_runner; }

signals:
    // The page asked its route to close: true after a save, invalid by the back arrow. Sent
    // also when no navigator hosts it.
    void finished(const QVariant& result);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildUi();
    void retranslate();
    void refresh();
    void setGridMode(bool grid);
    void chooseType(int index);
    void toggleCoating(const QStringList& values, bool on);
    QPushButton* chipForLabel(const char* labelKey) const;
    bool validateCommon();
    void showSuccessLayer();
    void closePage(const QVariant& result);
    void onGridFinished(const BulkSaveReport& report);
    void snack(const QString& text, int tone);

    std::optional<LensModel> m_lens;
    bool m_gridMode = false;
    QString m_type = QStringLiteral("Single Vision");
    QStringList m_coatings;
    bool m_saving = false;
    bool m_successShown = false;
    // Taken at the first press; kept until the page closes once anything was handed over (a
    // second press would save the lens, or the grid, twice); given back when the save stopped
    // before that (a failed check, no shop, a refused or failed single save).
    SaveGuard* m_saveGuard = nullptr;
    SaveGuard::Hold m_keptSave;
    bool m_closing = false;

    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_leftTitle = nullptr;
    QLabel* m_rightTitle = nullptr;
    QLabel* m_rightNote = nullptr;
    QLabel* m_supplierTitle = nullptr;
    QLabel* m_supplierNote = nullptr;
    QWidget* m_modeRow = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QPushButton* m_singleMode = nullptr;
    QPushButton* m_gridModeButton = nullptr;
    QLabel* m_typeLabel = nullptr;
    QComboBox* m_typeCombo = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_singleBox = nullptr;
    QWidget* m_gridBox = nullptr;
    QLabel* m_coatingsLabel = nullptr;
    QList<QPushButton*> m_chips;

    lensform::TextField* m_brand = nullptr;
    lensform::TextField* m_axis = nullptr;
    lensform::TextField* m_va = nullptr;
    lensform::TextField* m_diameter = nullptr;
    lensform::TextField* m_purchase = nullptr;
    lensform::TextField* m_selling = nullptr;
    lensform::TextField* m_stock = nullptr;
    lensform::TextField* m_supplier = nullptr;
    lensform::TextField* m_contact = nullptr;

    PowerDropdown* m_sph = nullptr;
    PowerDropdown* m_cyl = nullptr;
    PowerDropdown* m_add = nullptr;
    PowerDropdown* m_startSph = nullptr;
    PowerDropdown* m_endSph = nullptr;
    PowerDropdown* m_startCyl = nullptr;
    PowerDropdown* m_endCyl = nullptr;

    QFrame* m_countBox = nullptr;
    QLabel* m_countLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_save = nullptr;
    QWidget* m_successLayer = nullptr;
    QLabel* m_successText = nullptr;
    QPushButton* m_successOk = nullptr;
    QPointer<BulkSaveRunner> m_runner;
};

// The empty entry page, as the lens list and the stock-control hub open it.
class AddLensPage : public QWidget {
    Q_OBJECT
public:
    explicit AddLensPage(QWidget* parent = nullptr);
    LensFormPage* form() const { return m_form; }

private:
    LensFormPage* m_form = nullptr;
};

// The entry page for one lens to edit.
class EditLensScreen : public QWidget {
    Q_OBJECT
public:
    explicit EditLensScreen(const LensModel& lens, QWidget* parent = nullptr);
    LensFormPage* form() const { return m_form; }

private:
    LensFormPage* m_form = nullptr;
};
