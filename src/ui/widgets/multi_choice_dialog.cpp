#include "ui/widgets/multi_choice_dialog.h"

#include "ui/widgets/styled_label.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

MultiChoiceDialog::MultiChoiceDialog(QWidget* context, const QString& title, const QStringList& options,
                                     const QStringList& chosen, const QString& okText, const QString& cancelText)
    : CardDialog(context, 520), m_working(chosen) {
    setObjectName(QStringLiteral("multiChoiceDialog"));
    QVBoxLayout* col = cardLayout();
    QLabel* heading = styledLabel(title, 16, true, QColor(0x0F, 0x17, 0x2A), card());
    heading->setObjectName(QStringLiteral("multiChoiceTitle"));
    col->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    for (int i = 0; i < options.size(); ++i) {
        const QString option = options.at(i);
        auto* box = new QCheckBox(option, card());
        box->setObjectName(QStringLiteral("choiceBox"));
        box->setProperty("option", option);
        box->setChecked(m_working.contains(option));
        box->setCursor(Qt::PointingHandCursor);
        connect(box, &QCheckBox::toggled, this, [this, option](bool on) {
            if (on && !m_working.contains(option)) m_working << option;
            if (!on) m_working.removeAll(option);
        });
        grid->addWidget(box, i / 2, i % 2, Qt::AlignLeft);
        m_boxes << box;
    }
    col->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(cancelText, card());
    m_cancel->setObjectName(QStringLiteral("multiChoiceCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_ok = new QPushButton(okText, card());
    m_ok->setObjectName(QStringLiteral("multiChoiceOk"));
    m_ok->setCursor(Qt::PointingHandCursor);
    m_ok->setStyleSheet(QStringLiteral("QPushButton { background: #B71C1C; color: white; font-weight: bold;"
                                       " border-radius: 6px; padding: 6px 18px; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    col->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

QCheckBox* MultiChoiceDialog::box(const QString& option) const {
    for (QCheckBox* b : m_boxes)
        if (b->property("option").toString() == option) return b;
    return nullptr;
}

QCoro::Task<std::optional<QStringList>> MultiChoiceDialog::ask(QWidget* context, QString title, QStringList options,
                                                               QStringList chosen, QString okText, QString cancelText) {
    QPointer<MultiChoiceDialog> dialog = new MultiChoiceDialog(context, title, options, chosen, okText, cancelText);
    auto task = CardDialog::run(dialog);
    const int result = co_await std::move(task);
    // run() only posts the dialog's deletion: its working copy is still there to read.
    std::optional<QStringList> out;
    if (result == QDialog::Accepted && dialog) out = dialog->working();
    co_return out;
}
