#include "ui/widgets/drop_down.h"

#include "ui/widgets/popup_place.h"

#include <QAbstractItemView>

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {}

void DropDown::keepPlainList() {
    // A caller's style sheet replaces the box's own: the rule is put back before the list opens.
    if (!styleSheet().contains(QLatin1String("combobox-popup")))
        setStyleSheet(styleSheet() + QStringLiteral(" QComboBox { combobox-popup: 0; }"));
}

void DropDown::showPopup() {
    keepPlainList();
    QComboBox::showPopup();
    placeList();
}

void DropDown::placeList() {
    QAbstractItemView* rows = view();
    QWidget* list = rows->window();
    if (!list || list == window() || !list->isVisible()) return;
    // The height of the list with all the rows it shows (Qt may have cut it to the screen), and
    // with the few it shows at least.
    const int shown = qMin(count(), maxVisibleItems());
    const int frame = list->height() - rows->viewport()->height();
    popupplace::Extent extent{frame, frame, list->width()};
    for (int row = 0; row < shown; ++row) {
        extent.natural += rows->sizeHintForRow(row);
        if (row < popupplace::kLeastRowsUnderBox) extent.least = extent.natural;
    }
    extent.natural = qBound(list->minimumHeight(), qMax(extent.natural, list->height()), list->maximumHeight());
    if (!popupplace::underBox(list, this, rect(), extent)) return;
    // A shorter list still shows the chosen entry.
    if (rows->currentIndex().isValid()) rows->scrollTo(rows->currentIndex());
}
