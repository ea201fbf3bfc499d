#pragma once

#include "ui/shell/auth_widgets.h"
#include "ui/widgets/fa_icon.h"

#include <QList>
#include <QWidget>

class QLabel;

// One section of the terms: title (fixed English), symbol and body (in the language shown).
struct _Section {
    QString title;
    FaIconData icon;
    QString body;
};

// The expandable list of sections: each row opens and closes by itself when its title is
// clicked; only the first is open at the start. It does not scroll by itself.
class _TermsExpansionList : public QWidget {
    Q_OBJECT
public:
    explicit _TermsExpansionList(const QList<_Section>& sections, QWidget* parent = nullptr);
    int count() const { return int(m_bodies.size()); }
    bool isOpen(int index) const;
    void toggle(int index);
    // The body of a section, set again when the language changes.
    void setBody(int index, const QString& body);
    QWidget* header(int index) const { return m_headers.value(index); }

private:
    QList<QWidget*> m_headers;
    QList<QLabel*> m_bodies;
    QList<FaIcon*> m_chevrons;
};

// The terms of use and legal notices, opened over the sign-up screen and closed with its back
// arrow. Reads and stores nothing.
class TermsAndConditionsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TermsAndConditionsScreen(QWidget* parent = nullptr);

    static QList<_Section> sections();
    _TermsExpansionList* list() const { return m_list; }
    // The back arrow: closes the page.
    void goBack();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    _TermsExpansionList* m_list = nullptr;
    authui::CoverPicture m_background;
};
