#pragma once

// Records what a service says through the calling screen (a ScreenContext).
#include "services/screen_context.h"

#include <QList>
#include <QString>
#include <QStringList>

class RecordingScreen : public ScreenContext {
public:
    bool shown = true;
    struct Snack {
        QString text;
        int ms;
        Tone tone;
    };
    QList<Snack> snacks;
    QStringList notices;
    QStringList withdrawn;
    bool isShown() const override { return shown; }
    void showSnackBar(const QString& text, int durationMs, Tone tone) override {
        snacks << Snack{text, durationMs, tone};
    }
    void withdrawSnackBar(const QString& text) override { withdrawn << text; }
    void showNotice(const QString& message) override { notices << message; }
};
