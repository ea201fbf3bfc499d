#pragma once

#include "core/api_service.h"
#include "models/lens_model.h"

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class SuggestionPopup;
class TextCell;

// The lens of one eye in the order form (`LensSelector`): a search field over the form's lens
// stock with the lenses that match the eye's powers first ("Suggested"), scanning or typing a
// barcode, or a typed lens that is not stocked. It tells the form of every change, the custom
// flag first and the chosen lens second.
class LensSelector : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<LensModel> lenses;
        TextCell* customLensController = nullptr;
        bool isCustomLens = false;
        std::optional<LensModel> selectedLens;
        QString eyeSph, eyeCyl;
        // Why the stock lenses are not there; none when they were loaded.
        std::optional<NotLoaded> lensesNotLoaded{};
    };

    LensSelector(const QString& key, Inputs inputs, std::function<void(bool)> onCustomChanged,
                 std::function<void(const std::optional<LensModel>&)> onLensSelected, const QString& labelKey,
                 QWidget* parent = nullptr);

    // The form built again with the same key.
    void setInputs(Inputs inputs);

    QString key() const { return objectName(); }
    QLineEdit* field() const { return m_field; }
    SuggestionPopup* popup() const { return m_popup; }
    QAction* clearAction() const { return m_clear; }
    bool isLoading() const { return m_loading; }
    // The lenses listed for the field's text right now.
    const std::vector<LensModel>& shownOptions() const { return m_options; }

private:
    // The popup's message while it offers nothing: not loaded, or no match.
    void showListState();
    void onTyped(const QString& text);
    void scan(const QString& code);
    // By value: putting its text in the field renews the options that it may come from.
    void take(LensModel lens, bool fromCode);
    void clearSelection();
    void refill();
    void refreshOptions();
    void updateClearButton();

    Inputs m_in;
    std::function<void(bool)> m_onCustomChanged;
    std::function<void(const std::optional<LensModel>&)> m_onLensSelected;
    QLabel* m_title;
    QLineEdit* m_field;
    QAction* m_clear;
    SuggestionPopup* m_popup;
    std::vector<LensModel> m_options;
    bool m_loading = false;
    int m_lookupsRunning = 0;
};
