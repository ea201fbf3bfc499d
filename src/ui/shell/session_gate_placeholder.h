#pragma once

#include <QWidget>

// The first screen until the session gate is part of the build: with a stored session (a
// non-empty `uid`, else `user_id`) it shows the home frame, otherwise the "/sign-in" screen.
class SessionGatePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit SessionGatePlaceholder(QWidget* parent = nullptr);
    QWidget* shown() const { return m_shown; }

private:
    QWidget* m_shown = nullptr;
};
