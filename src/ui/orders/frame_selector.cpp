#include "ui/orders/frame_selector.h"

#include "core/seams.h"
#include "core/text_cell.h"
#include "services/feedback_helper.h"
#include "services/stock_pickers.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/suggestion_popup.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
constexpr FaIconData kGlasses{0xf06e};
constexpr FaIconData kSquare{0xf0c8};

QWidget* startBadge(framepicker::Badge b) {
    switch (b) {
    case framepicker::Badge::OutOfStock: return new FaIcon(fa::ban, 14, QColor(0xc62828));
    case framepicker::Badge::Low: return new FaIcon(fa::warning, 14, QColor(0xef6c00));
    case framepicker::Badge::InStock: return new FaIcon(kSquare, 14, QColor(0x1565c0));
    }
    return nullptr;
}
QString noFramesMessage() { return QStringLiteral("No frames found. Press enter to accept custom entry."); }

QWidget* endBadge(framepicker::Badge b) {
    switch (b) {
    case framepicker::Badge::OutOfStock: return new FaIcon(fa::ban, 12, QColor(0xc62828));
    case framepicker::Badge::Low: return new FaIcon(fa::warning, 12, QColor(0xef6c00));
    case framepicker::Badge::InStock: return new FaIcon(fa::check, 12, QColor(0x2e7d32));
    }
    return nullptr;
}
} // namespace

FrameSelector::FrameSelector(const QString& key, Inputs inputs, std::function<void(bool)> onCustomChanged,
                             std::function<void(const std::optional<FrameModel>&)> onFrameSelected, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)), m_onCustomChanged(std::move(onCustomChanged)),
      m_onFrameSelected(std::move(onFrameSelected)) {
    setObjectName(key);
    m_firstFrames = framepicker::firstFrames(m_in.frames);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("frameSearchField"));
    m_field->addAction(FaIcon::toIcon(kGlasses, 14, QColor(0x607d8b)), QLineEdit::LeadingPosition);
    m_clear = m_field->addAction(FaIcon::toIcon(fa::times, 14, QColor(0x90a4ae)), QLineEdit::TrailingPosition);
    m_clear->setToolTip(QStringLiteral("Clear Frame Selection"));
    layout->addWidget(new LabeledField(QStringLiteral("search_scan_frame"), m_field, this));

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(seams::timeout(QStringLiteral("frames.search_delay"), 600ms));
    connect(m_timer, &QTimer::timeout, this, [this] { runSearch(m_pendingQuery); });

    m_popup = new SuggestionPopup(m_field);
    m_popup->setMessage(noFramesMessage());
    connect(m_popup, &SuggestionPopup::chosen, this, [this](int index) {
        if (index >= 0 && index < int(m_options.size())) take(m_options[index], false);
    });
    connect(m_field, &QLineEdit::textEdited, this, &FrameSelector::onTyped);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // Enter accepts the entry: the list (or its "press enter" hint) closes, and the fields
        // below stay where they are for the next click.
        const QString entry = m_field->text();
        if (!entry.trimmed().isEmpty()) m_popup->dismiss();
        scan(entry);
    });
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        refreshOptions();
        updateClearButton();
    });
    connect(m_clear, &QAction::triggered, this, &FrameSelector::clearSelection);
    refreshOptions();
    updateClearButton();
    refill();
}

void FrameSelector::setInputs(Inputs inputs) {
    // A new stock list alone is not taken: the list the picker started with stays.
    if (inputs.selectedFrame == m_in.selectedFrame && inputs.isCustomFrame == m_in.isCustomFrame) return;
    m_in = std::move(inputs);
    m_firstFrames = framepicker::firstFrames(m_in.frames);
    refreshOptions();
    updateClearButton();
    refill();
}

void FrameSelector::onTyped(const QString& text) {
    m_in.selectedFrame.reset();
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        startDelayedSearch(trimmed);
        m_in.isCustomFrame = true;
        m_in.customFrameController->setText(text);
        m_onCustomChanged(true);
        m_onFrameSelected(std::nullopt);
        scan(text);
    } else {
        m_in.isCustomFrame = false;
        m_in.customFrameController->clear();
        m_onCustomChanged(false);
        m_onFrameSelected(std::nullopt);
    }
    updateClearButton();
}

void FrameSelector::startDelayedSearch(const QString& text) {
    m_timer->stop();
    if (text.size() < 3) return;
    m_pendingQuery = text;
    m_timer->start();
}

void FrameSelector::runSearch(const QString& text) {
    m_latestQuery = text;
    ++m_searchesStarted;
    m_loading = true;
    refreshOptions();
    [](QPointer<FrameSelector> self, QString text) -> QCoro::Task<> {
        QCoro::Task<framepicker::Found> search = framepicker::search(text);
        framepicker::Found found = co_await std::move(search);
        if (!self) co_return;
        ++self->m_searchAnswers;
        // An answer to an older text comes too late to be shown; the list waits for the newest.
        if (self->m_latestQuery != text) co_return;
        self->m_results = std::move(found.frames);
        // A search that could not be asked says so: "no frames found" would invite a typed frame
        // that the stock holds.
        self->m_popup->setMessage(found.notLoaded ? found.notLoaded->text() : noFramesMessage());
        self->m_loading = false;
        self->refreshOptions();
    }(QPointer<FrameSelector>(this), text);
}

void FrameSelector::scan(const QString& code) {
    if (code.isEmpty()) return;
    if (const auto local = framepicker::byCode(m_in.frames, code)) return take(*local, true);
    if (code.size() < 6) return;
    [](QPointer<FrameSelector> self, QString code) -> QCoro::Task<> {
        QCoro::Task<framepicker::Found> search = framepicker::search(code);
        const framepicker::Found found = co_await std::move(search);
        // Only an exact barcode or model number is taken, while the field still holds the code.
        if (!self || self->m_field->text() != code) co_return;
        if (const auto exact = framepicker::byCode(found.frames, code)) self->take(*exact, true);
    }(QPointer<FrameSelector>(this), code);
}

void FrameSelector::take(FrameModel frame, bool fromCode) {
    if (fromCode) FeedbackHelper::success();
    m_timer->stop();
    m_in.selectedFrame = frame;
    m_in.isCustomFrame = false;
    m_in.customFrameController->clear();
    m_field->setText(framepicker::fieldText(frame));
    updateClearButton();
    m_onCustomChanged(false);
    m_onFrameSelected(frame);
}

void FrameSelector::clearSelection() {
    m_timer->stop();
    m_field->clear();
    m_in.customFrameController->clear();
    m_in.selectedFrame.reset();
    m_in.isCustomFrame = false;
    updateClearButton();
    m_onCustomChanged(false);
    m_onFrameSelected(std::nullopt);
}

void FrameSelector::refill() {
    if (!m_field->text().isEmpty()) return;
    if (m_in.selectedFrame)
        m_field->setText(framepicker::fieldText(*m_in.selectedFrame));
    else if (m_in.isCustomFrame && m_in.customFrameController && !m_in.customFrameController->isEmpty())
        m_field->setText(m_in.customFrameController->text());
}

void FrameSelector::refreshOptions() {
    const QString trimmed = m_field->text().trimmed();
    // While the field shows the chosen stock frame, the list offers that frame: it never says
    // that no frame was found (nor waits for a search) beside a frame that was.
    const bool showsChosen = m_in.selectedFrame && m_field->text() == framepicker::fieldText(*m_in.selectedFrame);
    if (showsChosen)
        m_options = {*m_in.selectedFrame};
    else if (trimmed.isEmpty())
        m_options = m_firstFrames;
    else
        m_options = m_loading ? std::vector<FrameModel>() : m_results;
    if (m_loading && !trimmed.isEmpty() && !showsChosen) {
        m_popup->setBusy();
        return;
    }
    QList<QWidget*> rows;
    for (const FrameModel& f : m_options) {
        const auto b = framepicker::badge(f);
        rows << suggestionRow(startBadge(b), framepicker::rowTitle(f), framepicker::rowSubtitle(f),
                              f.stockQuantity <= 0 ? QColor(0xc62828) : QColor(0x607d8b), nullptr, endBadge(b));
    }
    m_popup->setRows(rows);
}

void FrameSelector::updateClearButton() {
    m_clear->setVisible(!m_field->text().isEmpty() || m_in.selectedFrame || m_in.isCustomFrame);
}
