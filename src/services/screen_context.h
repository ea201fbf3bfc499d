#pragma once

#include <QString>
#include <memory>

// The calling screen as a service sees it: whether it is still shown, and the two ways a service
// may speak to the user through it. Services never touch widgets; the UI layer gives them an
// implementation bound to a screen (src/ui/widgets/widget_screen_context.h), tests a recording one.
class ScreenContext {
public:
    enum class Tone { Plain, Success, Warning, Error };

    virtual ~ScreenContext() = default;
    // False once the screen has been closed: a service that resumes after a wait then stays quiet.
    virtual bool isShown() const = 0;
    virtual void showSnackBar(const QString& text, int durationMs, Tone tone = Tone::Plain) = 0;
    // Takes the snack bar away before its time while it still shows `text`: a message about work
    // in progress, once that work is over. A later message stays.
    virtual void withdrawSnackBar(const QString& text) { Q_UNUSED(text); }
    // The one-button "Notice" dialog; not waited for.
    virtual void showNotice(const QString& message) = 0;
};

using ScreenContextPtr = std::shared_ptr<ScreenContext>;
