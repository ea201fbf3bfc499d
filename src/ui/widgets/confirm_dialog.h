#pragma once

#include "ui/widgets/fa_icon.h"

#include <QCoroTask>
#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;

// A yes/no question: a title (with an optional sign), the text, and two buttons. Accepting
// answers true; the cancel button, Escape or closing the window answers false.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString message;
        QString cancel;
        QString confirm;
        std::optional<FaIconData> sign = std::nullopt;
        bool destructive = false; // the confirm button in red
    };

    ConfirmDialog(const Texts& texts, QWidget* parent = nullptr);

    // Opens the dialog over parent's window (no nested event loop) and answers the choice.
    static QCoro::Task<bool> ask(QWidget* parent, Texts texts);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString messageText() const;

private:
    QLabel* m_message = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};
