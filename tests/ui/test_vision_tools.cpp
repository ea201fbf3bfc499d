// The optical calculators screen and the help centre, clicked and typed into as a person would.
#include "core/localization.h"
#include "core/settings.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/tools/help_center_screen.h"
#include "ui/tools/vision_tools_screen.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantAnimation>
#include <QtTest>

namespace {

// QVERIFY in a helper returns from the helper alone: a missing target is recorded as a failure and
// the calling test runs on. The flush after the click keeps later lookups from meeting widgets
// that the click has replaced.
void clickOn(QWidget* target) {
    QVERIFY(target);
    QVERIFY(uiinput::click(target));
    flushDeletes();
}

// Searches the whole tree below root by object name and gives null when nothing matches, which the
// tests also use to prove that a widget is gone. The pending deletions are flushed first, so a
// widget waiting to be deleted is not taken for a live one.
template <class T = QWidget>
T* find(QWidget* root, const QString& name) {
    flushDeletes();
    return root->findChild<T*>(name);
}

// A missing label yields a text with its name in it, so the caller's comparison fails readably
// instead of reading through a null pointer.
QString namedLabelText(QWidget* root, const QString& name) {
    auto* l = find<QLabel>(root, name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
}

// The field's name is the failure message, since many fields are filled through this one helper.
void typeIntoNamed(QWidget* root, const QString& name, const QString& typed) {
    auto* edit = find<QLineEdit>(root, name);
    QVERIFY2(edit, qPrintable(name));
    QVERIFY(uiinput::typeInto(edit, typed));
}

// Picks an entry of a drop-down: opens it with a click and chooses with the keyboard.
void pickByKeys(QWidget* root, const QString& name, const QString& entry) {
    auto* combo = find<QComboBox>(root, name);
    QVERIFY2(combo, qPrintable(name));
    clickOn(combo);
    // findText gives -1 for an entry that is not in the list. Stopping there avoids sending keys
    // for a meaningless distance.
    const int target = combo->findText(entry);
    QVERIFY(target >= 0);
    // The open list is a popup window of its own, and the keys have to go to it rather than to the
    // closed combo box.
    QWidget* popup = QApplication::activePopupWidget();
    QVERIFY(popup);
    // The sign gives the direction and the size gives the number of key presses: from index 5 to
    // index 2 the difference is -3, so Up is pressed three times.
    const int steps = target - combo->currentIndex();
    for (int i = 0; i < std::abs(steps); ++i) uiinput::keyClick(popup, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    // Moving through the list only highlights; Return commits the choice. The comparison after it
    // waits, as the combo box may take the new text a little later.
    uiinput::keyClick(popup, Qt::Key_Return);
    QTRY_COMPARE(combo->currentText(), entry);
}

// Wrapped labels whose ink touches their left or right edge: a glyph that sticks out of its line
// there (as Arabic letters at the end of a line do) is cut off.
QStringList inkAtTheEdges(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        // Visibility is judged relative to root, so labels on hidden pages are left out. Labels
        // without word wrap are not examined here, and an empty one has no ink.
        if (!l->isVisibleTo(root) || !l->wordWrap() || l->text().isEmpty()) continue;
        // The label is rendered by itself, so the picture ends exactly where the label's own area
        // ends and a cut glyph leaves ink in the outermost column.
        const QImage img = l->grab().toImage();
        // Scans one pixel column from top to bottom and stops at the first pixel that counts as
        // ink.
        auto ink = [&](int x) {
            for (int y = 0; y < img.height(); ++y) {
                const QColor c = img.pixelColor(x, y);
                // A pixel counts when it is more than half opaque and clearly darker than white.
                // Pale backgrounds and faint smoothing at the rim of a glyph stay above the 0.75
                // lightness and are ignored.
                if (c.alpha() > 128 && c.lightnessF() < 0.75) return true;
            }
            return false;
        };
        // Pictures of two columns or fewer have no inside to tell from their edges. The first 40
        // characters are enough to recognise the label in the failure message.
        if (img.width() > 2 && (ink(0) || ink(img.width() - 1))) out << l->text().left(40);
    }
    return out;
}

// Object names of the result labels on the first tab, five for each eye. They have to match the
// names the screen gives its labels, or the lookup reports them as missing.
const QStringList kResults{"rightTransposedSph", "rightTransposedCyl", "rightTransposedAxis", "rightSphericalEquivalent",
                           "rightNearPower", "leftTransposedSph", "leftTransposedCyl", "leftTransposedAxis",
                           "leftSphericalEquivalent", "leftNearPower"};

} // namespace

// Drives the real screens through mouse and keyboard and reads the outcome back from named labels,
// with the screen's state() and animation objects consulted where the labels cannot tell. Qt Test
// runs init and cleanup around every test row, so each one starts with a new fixture and English
// texts. A test opens its own screen, which is destroyed when the test function returns, before
// cleanup drops the fixture.
class TestVisionTools : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

    // Returns a shown screen that the caller owns. The default width is large enough for the wide
    // layout; tests about narrow windows pass their own.
    std::unique_ptr<VisionToolsScreen> openCalculators(int width = 1200) {
        auto s = std::make_unique<VisionToolsScreen>();
        s->resize(width, 900);
        s->show();
        // QVERIFY expands to a bare return, which does not compile in a function that returns a
        // value, so it sits in a lambda. A failed wait is recorded, but the screen is still handed
        // back.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(s.get())); }();
        return s;
    }

private slots:
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }
    // The fixture comes first and the texts are loaded afterwards. Loading English again for every
    // test also undoes a language change left by a test that failed before it could switch back.
    void init() {
        fx = std::make_unique<AppFixture>();
        QString error;
        QVERIFY2(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"), &error),
                 qPrintable(error));
    }
    // Pending deletions run while the fixture still exists, so no widget is destroyed after the
    // things it may depend on.
    void cleanup() {
        flushDeletes();
        fx.reset();
    }

    void opensEmptyOnTheFirstTab() {
        auto s = openCalculators();
        QCOMPARE(s->state().tab, 0);
        // The power lists start on 0.00 rather than on a blank, while the axis and addition fields
        // below start empty.
        for (const char* p : {"rightSph", "rightCyl", "leftSph", "leftCyl"}) {
            QCOMPARE(find<QComboBox>(s.get(), p)->currentText(), QStringLiteral("0.00"));
            QCOMPARE(find<QComboBox>(s.get(), p)->count(), 193);
        }
        for (const char* f : {"rightAxis", "rightAdd", "leftAxis", "leftAdd"})
            QCOMPARE(find<QLineEdit>(s.get(), f)->text(), QString());
        for (const QString& r : kResults) QCOMPARE(namedLabelText(s.get(), r), QStringLiteral("--"));
        QCOMPARE(namedLabelText(s.get(), "heroTitle"), trKey("prescription_transposition"));
    }

    void transposesWhatWasPickedAndTyped() {
        auto s = openCalculators();
        // Worked through for -2.00 / -1.00 x 180 with +2.00 addition: the new sphere is -2.00 +
        // -1.00 = -3.00, the cylinder changes sign to +1.00 and the axis turns by 90 degrees to
        // 90. The spherical equivalent is -2.00 + -1.00 / 2 = -2.50, and the near power is -2.00 +
        // 2.00, shown as +0.00 with its plus sign.
        pickByKeys(s.get(), "rightSph", "-2.00");
        pickByKeys(s.get(), "rightCyl", "-1.00");
        typeIntoNamed(s.get(), "rightAxis", "180");
        typeIntoNamed(s.get(), "rightAdd", "+2.00");
        // Nothing changes before the calculation.
        QCOMPARE(namedLabelText(s.get(), "rightTransposedSph"), QStringLiteral("--"));
        clickOn(find(s.get(), "calculateButton"));
        QCOMPARE(namedLabelText(s.get(), "rightTransposedSph"), QStringLiteral("-3.00"));
        QCOMPARE(namedLabelText(s.get(), "rightTransposedCyl"), QStringLiteral("+1.00"));
        QCOMPARE(namedLabelText(s.get(), "rightTransposedAxis"), QStringLiteral("90°"));
        QCOMPARE(namedLabelText(s.get(), "rightSphericalEquivalent"), QStringLiteral("-2.50 D"));
        QCOMPARE(namedLabelText(s.get(), "rightNearPower"), QStringLiteral("+0.00 D"));
        // The left eye has no cylinder, so no axis.
        QCOMPARE(namedLabelText(s.get(), "leftTransposedAxis"), QStringLiteral("--"));
        // A new pick leaves the shown results until the next calculation.
        pickByKeys(s.get(), "rightSph", "+1.00");
        QCOMPARE(namedLabelText(s.get(), "rightTransposedSph"), QStringLiteral("-3.00"));
    }

    void switchingTabsClearsInputs() {
        auto s = openCalculators();
        typeIntoNamed(s.get(), "rightAxis", "45");
        clickOn(find(s.get(), "tabPill_1"));
        // The second tab has a cylinder but no axis field. The missing axis shows that the inputs
        // really changed with the tab, so the empty field after the return is not just the old one
        // left alone.
        QVERIFY(!find(s.get(), "rightAxis"));
        QVERIFY(find(s.get(), "rightCyl"));
        clickOn(find(s.get(), "tabPill_0"));
        QCOMPARE(find<QLineEdit>(s.get(), "rightAxis")->text(), QString());
        // Tapping the current tab's pill clears as well.
        typeIntoNamed(s.get(), "leftAdd", "1.25");
        clickOn(find(s.get(), "tabPill_0"));
        QCOMPARE(find<QLineEdit>(s.get(), "leftAdd")->text(), QString());
        QCOMPARE(s->state().tab, 0);
    }

    void vertexTabLeavesOtherResults() {
        auto s = openCalculators();
        clickOn(find(s.get(), "tabPill_1"));
        // With no cylinder picked, the result follows from the sphere alone. The expected value
        // agrees with the usual conversion F / (1 - dF) at 12 mm: -8.00 / (1 + 0.096) = -7.299,
        // rounded to -7.30. The untouched left eye stays at zero and is still shown with a sign.
        pickByKeys(s.get(), "rightSph", "-8.00");
        clickOn(find(s.get(), "calculateButton"));
        QCOMPARE(namedLabelText(s.get(), "rightContactLensPower"), QStringLiteral("-7.30 D"));
        QCOMPARE(namedLabelText(s.get(), "leftContactLensPower"), QStringLiteral("+0.00 D"));
        // These results belong to the other two tabs and have no labels here, so they are read
        // from the state. Calculating on one tab must not fill them.
        QCOMPARE(s->state().rightResult.sph, QStringLiteral("--"));
        QCOMPARE(s->state().readingAdd, QStringLiteral("--"));
    }

    void ageTabAndResetKeepTheTab() {
        auto s = openCalculators();
        clickOn(find(s.get(), "tabPill_2"));
        // This tab works from the age alone, so the pair of eye cards has to be absent.
        QVERIFY(!find(s.get(), "eyeInputs"));
        typeIntoNamed(s.get(), "ageInput", "52");
        clickOn(find(s.get(), "calculateButton"));
        QCOMPARE(namedLabelText(s.get(), "readingAddition"), QStringLiteral("+2.00 D"));
        clickOn(find(s.get(), "resetButton"));
        // Reset empties the field and the result but must not send the user back to the first tab.
        QCOMPARE(s->state().tab, 2);
        QCOMPARE(find<QLineEdit>(s.get(), "ageInput")->text(), QString());
        QCOMPARE(namedLabelText(s.get(), "readingAddition"), QStringLiteral("--"));
        // After the reset no line edit of this screen may hold the keyboard focus. No focus at
        // all, focus outside the screen, or focus on another kind of widget are all accepted.
        QVERIFY(!QApplication::focusWidget() || !s->isAncestorOf(QApplication::focusWidget()) ||
                !qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    }

    // The two rows sit on either side of the limit: 751 is the first whole width laid out side by
    // side, and 750 itself still stacks.
    void sideBySideOnlyAbove750_data() {
        QTest::addColumn<int>("available");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("751") << 751 << true;
        QTest::newRow("750") << 750 << false;
    }
    void sideBySideOnlyAbove750() {
        QFETCH(int, available);
        QFETCH(bool, sideBySide);
        auto s = openCalculators(900);
        auto* inputs = find<EyePair>(s.get(), "eyeInputs");
        // The limit applies to the width of the eye pair, not of the window, so the window grows
        // or shrinks by the difference. If the pair were 860 wide in a 900 window, 751 would need
        // a window of 900 + 751 - 860 = 791.
        s->resize(s->width() + available - inputs->width(), 900);
        // The pair is looked up again on each attempt, because the layout settles after the resize
        // and may have put another widget in place.
        QTRY_COMPARE(find<EyePair>(s.get(), "eyeInputs")->width(), available);
        QCOMPARE(find<EyePair>(s.get(), "eyeInputs")->sideBySide(), sideBySide);
        QCOMPARE(find<EyePair>(s.get(), "eyeResults")->sideBySide(), sideBySide);
        auto* right = find(s.get(), "rightEyeCard");
        auto* left = find(s.get(), "leftEyeCard");
        // Checks the real positions as well as the flag: equal tops exactly when side by side. The
        // right eye comes first in both layouts, on the left or on top.
        QCOMPARE(right->y() == left->y(), sideBySide);
        QVERIFY(sideBySide ? right->x() < left->x() : right->y() < left->y());
    }

    // The pills keep their places from tab to tab and fade between clear and navy over 250 ms.
    void tabPillsFadeToTheirNewLook() {
        auto s = openCalculators();
        const QList<TabPill*> pills = s->tabPills();
        QCOMPARE(pills.size(), 3);
        // Level 1.0 is the full look of the current tab and 0.0 the clear look of the others. A
        // newly opened screen starts at these ends without fading in.
        QCOMPARE(pills[0]->level(), 1.0);
        QCOMPARE(pills[1]->level(), 0.0);
        clickOn(pills[1]);
        QCOMPARE(s->state().tab, 1);
        // Comparing the lists compares pointers. A fade needs the same pill before and after the
        // click; a newly built one would have no earlier look to start from.
        QCOMPARE(s->tabPills(), pills); // the same pills, not new ones
        QVERIFY(pills[1]->isCurrent());
        QVERIFY(!pills[0]->isCurrent());
        QCOMPARE(pills[1]->fade()->duration(), 250);
        // Both fades are checked straight after the click, while the 250 ms are still running. The
        // newly chosen pill has therefore not reached 1.0 yet.
        QCOMPARE(pills[1]->fade()->state(), QAbstractAnimation::Running);
        QCOMPARE(pills[0]->fade()->state(), QAbstractAnimation::Running);
        QVERIFY(pills[1]->level() < 1.0);
        QTRY_COMPARE(pills[1]->level(), 1.0);
        QTRY_COMPARE(pills[0]->level(), 0.0);
        // The third pill takes no part in the change and must stay clear.
        QCOMPARE(pills[2]->level(), 0.0);
        // The current pill tapped again resets without a fade.
        clickOn(pills[1]);
        QCOMPARE(pills[1]->fade()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(pills[1]->level(), 1.0);
    }

    // Narrow, the pills wrap onto a second line instead of being cut; every text fits, in every
    // language and at every width.
    void narrowScreensWrapAndClipNothing_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        for (const char* language : {"en", "ar"})
            for (int width : {420, 1200})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(language)).arg(width)))
                    << QString::fromLatin1(language) << width;
    }
    void narrowScreensWrapAndClipNothing() {
        QFETCH(QString, language);
        QFETCH(int, width);
        // The language is set before the screens are built, so their texts and reading direction
        // come from it at construction.
        Localization::instance().setLanguage(language);
        auto s = openCalculators(width);
        const QList<TabPill*> pills = s->tabPills();
        QWidget* strip = find(s.get(), "tabStrip");
        // The strip's height depends on its width once the pills wrap, so the test waits until the
        // layout has granted the height that its present width asks for.
        QTRY_VERIFY(strip->height() >= strip->heightForWidth(strip->width()));
        for (TabPill* p : pills) {
            QVERIFY(p->width() >= p->sizeHint().width());
            // The pill's rectangle is moved into the strip's coordinates before the comparison,
            // which works whatever lies between the two in the widget tree.
            QVERIFY(strip->rect().contains(QRect(p->mapTo(strip, QPoint(0, 0)), p->size())));
        }
        // At 420 the third pill must stand lower than the first; at 1200 both share a line. This
        // proves that wrapping happens when needed and not otherwise.
        if (width < 600)
            QVERIFY(pills[2]->y() > pills[0]->y());
        else
            QVERIFY(pills[2]->y() == pills[0]->y());
        for (int tab : {0, 1, 2}) {
            clickOn(pills[tab]);
            // Calculating with untouched inputs brings the result texts into the check as well, on
            // every tab.
            clickOn(find(s.get(), "calculateButton"));
            // Clipping is polled because the layout may need several passes after a click. The ink
            // check then runs once on the settled picture.
            QTRY_VERIFY2(clippedLabels(s.get()).isEmpty(), qPrintable(clippedLabels(s.get()).join(QStringLiteral(", "))));
            QVERIFY2(inkAtTheEdges(s.get()).isEmpty(), qPrintable(inkAtTheEdges(s.get()).join(QStringLiteral(" | "))));
        }

        HelpCenterScreen help;
        help.resize(width < 600 ? 800 : 1300, 700);
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        for (int t = 0; t < HelpCenterScreen::topics().size(); ++t) {
            clickOn(find(&help, QStringLiteral("helpTopic_%1").arg(t)));
            QTRY_VERIFY2(clippedLabels(&help).isEmpty(), qPrintable(clippedLabels(&help).join(QStringLiteral(", "))));
            QVERIFY2(inkAtTheEdges(&help).isEmpty(), qPrintable(inkAtTheEdges(&help).join(QStringLiteral(" | "))));
        }
        // Puts English back for whatever runs next; a failure above skips this line, and then init
        // does it.
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // ---- Help centre ---------------------------------------------------------------------------

    void helpTopicsAndNumberedSteps() {
        HelpCenterScreen help;
        help.resize(1200, 800);
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        QCOMPARE(HelpCenterScreen::topics().size(), 8);
        QCOMPARE(help.selectedTopic(), 0);
        QVERIFY(find(&help, "helpTopic_0")->property("selected").toBool());
        // Number of steps for each topic, by topic index. A topic that gains or loses a step needs
        // its entry changed here.
        const QList<int> counts{3, 4, 4, 3, 2, 2, 3, 3};
        // The order makes the number of steps fall and rise, 3, 2, 4, 3, so rows left over from
        // the previous topic or not added for the next one would show up.
        for (int i : {0, 4, 1, 7}) {
            clickOn(find(&help, QStringLiteral("helpTopic_%1").arg(i)));
            QCOMPARE(help.selectedTopic(), i);
            QStringList numbers;
            for (QLabel* l : help.findChildren<QLabel*>(QStringLiteral("helpStepNumber"))) numbers << l->text();
            QStringList expected;
            for (int n = 1; n <= counts.at(i); ++n) expected << QString::number(n);
            QCOMPARE(numbers, expected);
            QCOMPARE(namedLabelText(&help, "helpContentTitle"), trKey(HelpCenterScreen::topics().at(i).title));
        }
        // findChild returns the first match, the first topic's entry in the list. Its title must
        // remain although another topic is selected by now.
        QCOMPARE(help.findChild<QLabel*>(QStringLiteral("helpTopicTitle"))->text(), trKey("getting_started_title"));
    }

    void supportNumberIsShownAsTyped() {
        // The markup in the setting is deliberate: shown as rich text the tags would vanish,
        // whereas here they must appear literally.
        const QString setting = QStringLiteral("<b>+92 300</b> 1234567");
        Settings::instance().set(QStringLiteral("support_whatsapp"), setting);
        HelpCenterScreen help;
        // U+2066 and U+2069 are invisible direction marks that keep a number in order inside
        // right-to-left text. They are taken out so that the visible characters can be compared.
        QCOMPARE(namedLabelText(&help, "supportNumber").remove(QChar(0x2066)).remove(QChar(0x2069)), setting);
        QCOMPARE(find<QLabel>(&help, "supportNumber")->textFormat(), Qt::PlainText);
        // Without a number, the line says so rather than ending in nothing.
        Settings::instance().set(QStringLiteral("support_whatsapp"), QStringLiteral(" "));
        HelpCenterScreen unset;
        QCOMPARE(namedLabelText(&unset, "supportNumber"), trKey("support_contact_not_configured"));
    }

    void everyKeyIsInEveryTable() {
        QStringList keys{"help_center_title", "user_guide_title", "user_guide_subtitle", "need_further_help"};
        // Topic and step keys are gathered from the screen's own data, so a new topic is covered
        // without a change here. The keys listed below must be kept up by hand.
        for (const HelpTopic& t : HelpCenterScreen::topics()) {
            keys << t.title << t.description;
            for (const HelpStep& s : t.steps) keys << s.title << s.description;
        }
        keys << QStringList{"vision_ridazu_calculators", "reset", "prescription_transposition", "calc_sph_eq_subtitle",
                            "vertex_distance_cl", "convert_spectacle_rx_subtitle", "age_based_add_estimator",
                            "estimate_reading_add_subtitle", "full_transposition", "vertex_distance", "add_by_age",
                            "enter_patient_age", "right_eye_od", "left_eye_os", "sphere_sph", "cylinder_cyl",
                            "axis_0_180", "addition_add", "calculate_results", "estimated_reading_addition",
                            "transposed_form", "sph", "cyl", "axis", "sph_equiv", "near_add", "right_eye_contact_lens",
                            "left_eye_contact_lens", "optical_knowledge_base", "full_transposition_doc",
                            "spherical_equivalent_se", "spherical_equivalent_doc", "near_addition_reading",
                            "near_addition_doc", "no_add_needed"};
        // An empty text counts as missing, and the message names the language and key that need an
        // entry.
        for (const QString& lang : Localization::supportedLanguages())
            for (const QString& key : keys)
                QVERIFY2(!Localization::instance().textIn(lang, key).isEmpty(), qPrintable(lang + ": " + key));
    }
};

QRD_TEST_MAIN(TestVisionTools)
#include "test_vision_tools.moc"
