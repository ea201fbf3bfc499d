#include "ui/widgets/suggestion_popup.h"
#include "ui/widgets/popup_place.h"
#include "ui/widgets/widget_host.h"

#include <QProgressBar>

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Where the window system last put the pointer, from the mouse events the application's windows
// receive (a widget's own events may be made by Qt, at another place). One for the application,
// made with the first panel.
class LastPointerPlace : public QObject {
public:
    static std::optional<QPoint> get() {
        static QPointer<LastPointerPlace> watch;
        if (!watch) watch = new LastPointerPlace;
        return watch->m_place;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (watched->isWindowType()) m_place = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            break;
        default:
            break;
        }
        return false;
    }

private:
    LastPointerPlace() : QObject(QCoreApplication::instance()) { QCoreApplication::instance()->installEventFilter(this); }
    std::optional<QPoint> m_place;
};

// Whether a mouse event was made from a touch screen's touch (by Qt or by the window system).
bool fromTouch(const QMouseEvent* mouse) {
    return mouse->deviceType() == QInputDevice::DeviceType::TouchScreen ||
           mouse->source() == Qt::MouseEventSynthesizedBySystem || mouse->source() == Qt::MouseEventSynthesizedByQt;
}

} // namespace

SuggestionPopup::SuggestionPopup(QLineEdit* anchor, int maxWidth, int maxHeight)
    : QFrame(anchor->window()), m_anchor(anchor), m_anchorObject(anchor), m_maxWidth(maxWidth), m_maxHeight(maxHeight) {
    setObjectName(QStringLiteral("suggestionPopup"));
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("#suggestionPopup { background:white; border:1px solid #cfd8dc; border-radius:6px; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    auto* body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_list = new QListWidget(body);
    m_list->setObjectName(QStringLiteral("suggestionList"));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { border-bottom:1px solid #eceff1; }"
                                         "QListWidget::item:selected { background:#e3f2fd; }"));
    m_message = new QLabel(body);
    m_message->setObjectName(QStringLiteral("suggestionMessage"));
    m_message->setWordWrap(true);
    m_message->setMargin(10);
    m_message->setStyleSheet(QStringLiteral("color:#607d8b;"));
    m_busy = new QWidget(body);
    auto* busyLayout = new QHBoxLayout(m_busy);
    busyLayout->addStretch();
    auto* progress = new QProgressBar(m_busy);
    progress->setObjectName(QStringLiteral("suggestionProgress"));
    progress->setRange(0, 0); // runs until the answer comes
    progress->setTextVisible(false);
    progress->setFixedSize(120, 6);
    busyLayout->addWidget(progress);
    busyLayout->addStretch();
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_message);
    m_stack->addWidget(m_busy);
    outer->addWidget(body);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { take(m_list->row(item)); });
    LastPointerPlace::get();
    anchor->installEventFilter(this);
    connect(anchor, &QObject::destroyed, this, &QObject::deleteLater);
    connect(anchor, &QLineEdit::textEdited, this, [this] {
        m_dismissed = false;
        reposition();
    });
    hide();
}

SuggestionPopup::~SuggestionPopup() = default;

bool SuggestionPopup::takesClicks() const { return isVisible() && m_settled; }

void SuggestionPopup::unsettle() {
    m_settled = false;
    m_settledBy.reset();
    m_pointerAtChange = LastPointerPlace::get();
    // Every window's mouse events while the panel is shown: the moves that settle it, the presses
    // on it.
    QCoreApplication::instance()->installEventFilter(this);
}

void SuggestionPopup::pointerMoved(QPoint global, quint64 timestamp) {
    if (m_settled || !isVisible()) return;
    // A move to where the pointer already was is no move (Qt repeats the last one when what lies
    // under a resting pointer changes).
    if (m_pointerAtChange == global || !rect().contains(mapFromGlobal(global))) return;
    m_settled = true;
    m_settledBy = timestamp;
}

bool SuggestionPopup::holdsWidget(const QObject* object) const {
    return object->isWidgetType() && (object == this || isAncestorOf(static_cast<const QWidget*>(object)));
}

bool SuggestionPopup::filterPointer(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (watched->isWindowType()) {
        // The window system's own events, before a widget gets them. A finger on a touch screen
        // leaves no pointer resting anywhere: its tap, which Qt or the window system hands on as
        // a move and a press with one time, lands on what the person saw and aimed at.
        const bool tap = fromTouch(mouse);
        if (type == QEvent::MouseMove) {
            if (!tap) pointerMoved(mouse->globalPosition().toPoint(), mouse->timestamp());
        } else if (type != QEvent::MouseButtonRelease) {
            if (tap && isVisible() && rect().contains(mapFromGlobal(mouse->globalPosition().toPoint()))) {
                m_settled = true;
                m_settledBy.reset();
            }
            // Qt gives a press at a new place a move of its own first, with the press's time: the
            // pointer came onto the panel with the press, not before it.
            m_pressCameWithMove = !tap && m_settledBy == mouse->timestamp();
        }
        return false;
    }
    if (!holdsWidget(watched)) return false;
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        m_eatingClick = !m_settled || m_pressCameWithMove;
    if (!m_eatingClick || (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton)) return false;
    // A press on rows the person could not have aimed at picks nothing, and nothing the panel
    // covers gets it: its release (and a drag) go with it.
    if (type == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton) {
        m_eatingClick = false;
        if (!isVisible()) QCoreApplication::instance()->removeEventFilter(this);
    }
    event->accept();
    return true;
}

void SuggestionPopup::hideEvent(QHideEvent* event) {
    // A press taken from the panel keeps the filter until its release is taken too.
    if (!m_eatingClick) QCoreApplication::instance()->removeEventFilter(this);
    QFrame::hideEvent(event);
}

void SuggestionPopup::take(int row) {
    dismiss();
    emit chosen(row);
}

void SuggestionPopup::dismiss() {
    m_dismissed = true;
    hide();
}

void SuggestionPopup::setHeader(QWidget* header) {
    delete m_header;
    m_header = header;
    header->setParent(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header);
    unsettle();
}

void SuggestionPopup::setBusy() {
    unsettle();
    m_stack->setCurrentWidget(m_busy);
    reposition();
}

void SuggestionPopup::setMessage(const QString& text) {
    if (m_list->count() == 0 && (text != m_message->text() || m_stack->currentWidget() != m_message)) unsettle();
    m_message->setText(text);
    if (m_list->count() == 0) m_stack->setCurrentWidget(m_message);
    reposition();
}

void SuggestionPopup::setRows(const QList<QWidget*>& rows) {
    unsettle();
    m_list->clear();
    m_userMoved = false;
    for (QWidget* w : rows) {
        auto* item = new QListWidgetItem(m_list);
        item->setSizeHint(w->sizeHint());
        m_list->setItemWidget(item, w);
    }
    m_list->setCurrentRow(-1);
    m_stack->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget*>(m_message) : m_list);
    reposition();
}

int SuggestionPopup::rowCount() const {
    return m_list->count();
}

QWidget* SuggestionPopup::row(int index) const {
    return m_list->itemWidget(m_list->item(index));
}

bool SuggestionPopup::isBusy() const {
    return m_stack->currentWidget() == m_busy;
}

QString SuggestionPopup::message() const {
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void SuggestionPopup::setShownWhenEmpty(bool shown) {
    m_shownWhenEmpty = shown;
    if (isVisible()) reposition();
}

void SuggestionPopup::reposition() {
    if (!m_anchor || !parentWidget()) return;
    const bool empty = !isBusy() && m_list->count() == 0;
    // The panel goes with its field: out of the focus, hidden, or scrolled out of view (it would
    // lie over what holds the field, a title bar).
    if (m_dismissed || !widgethost::hasFocus(m_anchor) || !m_anchor->isVisible() || !popupplace::wholeInView(m_anchor) ||
        (empty && !m_shownWhenEmpty)) {
        hide();
        return;
    }
    // The field may have been put into its window after the popup was made: the panel lies
    // over that window, not inside the field's first parent.
    if (parentWidget() != m_anchor->window()) setParent(m_anchor->window());
    QWidget* window = parentWidget();
    // The field moves with what holds it (a page that scrolls): the panel follows.
    for (QWidget* a = m_anchor->parentWidget(); a && a != window; a = a->parentWidget()) {
        if (m_watched.contains(a)) continue;
        a->installEventFilter(this);
        m_watched.append(a);
    }
    popupplace::Extent extent;
    const int frame = 2 + (m_header ? m_header->sizeHint().height() : 0);
    if (m_stack->currentWidget() == m_list) {
        int rows = 0, first = 0;
        for (int i = 0; i < m_list->count(); ++i) {
            rows += m_list->sizeHintForRow(i);
            if (i < popupplace::kLeastRowsUnderBox) first = rows;
        }
        extent.natural = frame + rows + 4;
        extent.least = frame + first + 4;
    } else {
        extent.natural = extent.least = frame + m_stack->currentWidget()->sizeHint().height();
    }
    extent.natural = qBound(40, extent.natural, m_maxHeight);
    extent.least = qBound(qMin(40, extent.natural), extent.least, extent.natural);
    extent.width = m_maxWidth > 0 ? qMin(m_anchor->width(), m_maxWidth) : m_anchor->width();
    const QRect before = geometry();
    const bool wasHidden = isHidden();
    if (!popupplace::underBox(this, m_anchor, m_anchor->rect(), extent)) {
        hide();
        return;
    }
    if (wasHidden || geometry() != before) unsettle();
    show();
    raise();
}

void SuggestionPopup::open() {
    reposition();
}

bool SuggestionPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_anchorObject) {
        if (m_watched.contains(watched)) {
            // What holds the field moved (a page scrolled): the panel follows it, goes while the
            // field is out of view and comes back with it.
            if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_anchor &&
                widgethost::hasFocus(m_anchor))
                reposition();
            return false;
        }
        return filterPointer(watched, event);
    }
    switch (event->type()) {
    case QEvent::FocusIn: {
        // A person coming back to the field opens it again; the keyboard given back to the field
        // (a dialog closed, the window activated) leaves a panel closed with Escape closed.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason)
            m_dismissed = false;
        open();
        break;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        hide();
        break;
    case QEvent::Resize:
    case QEvent::Move:
        if (isVisible()) reposition();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const int count = m_list->count();
        if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && count > 0 && isVisible() &&
            m_stack->currentWidget() == m_list) {
            int row = m_list->currentRow();
            row = key->key() == Qt::Key_Down ? qMin(row + 1, count - 1) : qMax(row - 1, 0);
            const int scrolled = m_list->verticalScrollBar()->value();
            m_list->setCurrentRow(row);
            m_list->scrollToItem(m_list->item(row));
            // The rows moved under a pointer that rests on them: a click there was aimed at the
            // row that lay there before.
            if (m_list->verticalScrollBar()->value() != scrolled) unsettle();
            m_userMoved = true;
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_userMoved && isVisible() &&
            m_list->currentRow() >= 0) {
            const int row = m_list->currentRow();
            m_userMoved = false;
            take(row);
            return true;
        }
        if (key->key() == Qt::Key_Escape && isVisible()) {
            dismiss();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

QWidget* suggestionRow(QWidget* badge, const QString& title, const QString& subtitle, const QColor& subtitleColor,
                       QWidget* tag, QWidget* trailing, const QColor& background) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("suggestionRow"));
    if (background.isValid()) {
        row->setAutoFillBackground(true);
        QPalette p = row->palette();
        p.setColor(QPalette::Window, background);
        row->setPalette(p);
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    if (badge) layout->addWidget(badge);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* titleRow = new QHBoxLayout();
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-weight:600; color:#263238;"));
    titleRow->addWidget(titleLabel);
    if (tag) titleRow->addWidget(tag);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    auto* sub = new QLabel(subtitle);
    sub->setObjectName(QStringLiteral("rowSubtitle"));
    sub->setStyleSheet(QStringLiteral("font-size:11px; color:%1;").arg(subtitleColor.name()));
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    if (trailing) layout->addWidget(trailing);
    return row;
}
