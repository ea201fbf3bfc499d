#pragma once

#include "models/frame_model.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QTimer;
class SuggestionPopup;
class TextCell;

// The frame of the order form (`FrameSelector`): the first ten stocked frames for an empty
// field, a backend search 600 ms after the last keystroke from three characters on (only the
// newest query's answer is shown), a barcode or model number found locally or on the backend,
// or a typed frame that is not stocked.
class FrameSelector : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<FrameModel> frames;
        TextCell* customFrameController = nullptr;
        bool isCustomFrame = false;
        std::optional<FrameModel> selectedFrame;
    };

    FrameSelector(const QString& key, Inputs inputs, std::function<void(bool)> onCustomChanged,
                  std::function<void(const std::optional<FrameModel>&)> onFrameSelected, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);

    QLineEdit* field() const { return m_field; }
    SuggestionPopup* popup() const { return m_popup; }
    QAction* clearAction() const { return m_clear; }
    // The delayed search's timer (its interval is the "frames.search_delay" time-out).
    QTimer* searchTimer() const { return m_timer; }
    bool isLoading() const { return m_loading; }
    const std::vector<FrameModel>& shownOptions() const { return m_options; }
    // Answers of the delayed search that came back so far (used or dropped).
    int searchAnswers() const { return m_searchAnswers; }
    int searchesStarted() const { return m_searchesStarted; }

private:
    void onTyped(const QString& text);
    void startDelayedSearch(const QString& text);
    void runSearch(const QString& text);
    void scan(const QString& code);
    // By value: putting its text in the field renews the options that it may come from.
    void take(FrameModel frame, bool fromCode);
    void clearSelection();
    void refill();
    void refreshOptions();
    void updateClearButton();

    Inputs m_in;
    std::vector<FrameModel> m_firstFrames;
    std::vector<FrameModel> m_results;
    std::vector<FrameModel> m_options;
    std::function<void(bool)> m_onCustomChanged;
    std::function<void(const std::optional<FrameModel>&)> m_onFrameSelected;
    QLineEdit* m_field;
    QAction* m_clear;
    SuggestionPopup* m_popup;
    QTimer* m_timer;
    QString m_pendingQuery;
    QString m_latestQuery;
    bool m_loading = false;
    int m_searchesStarted = 0;
    int m_searchAnswers = 0;
};
