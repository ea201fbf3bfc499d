#pragma once

#include "ui/widgets/card_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <optional>

class QCheckBox;
class QPushButton;

// A card of tick boxes for choosing several entries of a fixed list (the coatings of a stock
// form). Ticking appends the entry to a working copy of the chosen list, unticking removes it, so
// the answer keeps the order in which entries were chosen. OK answers the copy; cancel, or a
// click beside the card, answers nothing and the caller keeps its list.
class MultiChoiceDialog : public CardDialog {
    Q_OBJECT
public:
    MultiChoiceDialog(QWidget* context, const QString& title, const QStringList& options, const QStringList& chosen,
                      const QString& okText, const QString& cancelText);

    QStringList working() const { return m_working; }
    QList<QCheckBox*> boxes() const { return m_boxes; }
    QCheckBox* box(const QString& option) const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    static QCoro::Task<std::optional<QStringList>> ask(QWidget* context, QString title, QStringList options,
                                                       QStringList chosen, QString okText, QString cancelText);

private:
    QStringList m_working;
    QList<QCheckBox*> m_boxes;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
