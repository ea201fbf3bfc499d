#pragma once

#include "support/assembled_app.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

// The look sweep: every screen and dialog the owner opens, in one language, at the window sizes
// a shop uses, looked at as a person looks at them. A place fails naming each text that is not
// whole (cut by its box or a parent, or covered by another widget), that is drawn in nearly the
// colour behind it, or whose phone number does not read as written (look::figuresOutOfOrder),
// judged from what the window really shows, or that reads in English in another language
// (support/look_check.h, untranslatedTexts); with QRD_SCREENSHOT_DIR set each place is written there as
// "<language>_<size>_<place>.png" for a person to look at. Every drop-down and table status menu of
// a place is opened: its list must open under its box, inside the window (look::openListFaults).
// Every picker of signed numbers on the
// screens that have one is opened too: its list must open under its box and read sign first. On
// every place the wheel is turned over each value picker the person has not clicked: none may
// change (look::pickersTurnedByTheWheel). The
// places a staff member works in (the counter that greets them, their menu's screens) are looked
// at signed in as a staff member. One test a language (ui_look_sweep_en, _ar, _ur), each a
// subclass naming its language.
class LookSweep : public QObject {
    Q_OBJECT
public:
    explicit LookSweep(QString language) : m_language(std::move(language)) {}
    ~LookSweep() override;

    // A place of the application: how a person gets there from the home frame, answering the
    // widget to look at (a screen, or the dialog on show), null when it did not come.
    struct Place {
        QString name;
        std::function<QWidget*(AssembledApp&)> open;
    };
    static QList<Place> places();
    // The places that hold pickers of signed numbers (lens powers): each picker's list is opened
    // and looked at (support/look_pickers.h).
    static QList<Place> pickerPlaces();
    // The places of a staff member of the shop, looked at signed in as one.
    static QList<Place> staffPlaces();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyTextWholeAndReadable_data();
    void everyTextWholeAndReadable();
    void everyPowerListUnderItsBoxSignFirst_data();
    void everyPowerListUnderItsBoxSignFirst();
    // Last: the application started anew, not signed in, on its sign-in screen.
    void signInScreenReadsAsWritten();
    // The terms page, opened from the sign-up screen before anyone signs in, all its sections
    // open: whole, readable, each text where reading starts, and all but its English titles in
    // the language shown.
    void termsPageWholeAndReadable_data();
    void termsPageWholeAndReadable();

private:
    // The application signed in as `role` in the sweep's language, the shop stocked; started anew
    // when the one running is signed in as the other role.
    bool signedInAs(AssembledApp::Role role);
    // Back to the home frame: dialogs closed, pushed screens popped.
    void backHome();

    QString m_language;
    AssembledApp::Role m_role = AssembledApp::Role::Owner;
    std::unique_ptr<AssembledApp> m_app;
};
