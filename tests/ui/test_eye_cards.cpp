// The prescription controls on real widgets: the drop-downs over the shared eye table, the
// axis check, the copy from the right eye and the pupillary-distance card.
#include "core/localization.h"
#include "core/text_cell.h"
#include "models/eye_data.h"
#include "services/customer_form_helpers.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/orders/eye_card.h"
#include "ui/widgets/labeled_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

} // namespace

class TestEyeCards : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<QWidget> window;
    EyeCard* right = nullptr;
    EyeCard* left = nullptr;
    IpdCard* ipd = nullptr;
    int changes = 0;

private slots:
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) eyeDataControllers().cell(r, c)->clear();
        changes = 0;
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        const QStringList powers = CustomerFormHelpers::generateEyeValues();
        const auto changed = [this] { ++changes; };
        right = new EyeCard("RIGHT EYE", powers, powers, CustomerFormHelpers::vaValues(), "right_eye", changed);
        left = new EyeCard("LEFT EYE", powers, powers, CustomerFormHelpers::vaValues(), "left_eye", changed,
                           [] { eyeDataControllers().copyRightToLeft(); });
        ipd = new IpdCard(eyeDataControllers().cell("IPD", "SPH"));
        layout->addWidget(right);
        layout->addWidget(left);
        layout->addWidget(eyeDropdownField(eyeDataControllers().cell("ADD", "SPH"), powers, "ADD (Right)", true, changed));
        layout->addWidget(ipd);
        window->resize(1400, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        window.reset();
        fx.reset();
    }

    void emptyCellsShowZeroPowersAndNoAcuity() {
        EyeDataTable& t = eyeDataControllers();
        for (const char* row : {"RIGHT EYE", "LEFT EYE"}) {
            QCOMPARE(t.cell(row, "SPH")->text(), QStringLiteral("0.00"));
            QCOMPARE(t.cell(row, "CYL")->text(), QStringLiteral("0.00"));
            QCOMPARE(t.cell(row, "VA")->text(), QString());
        }
        QCOMPARE(t.cell("ADD", "SPH")->text(), QStringLiteral("0.00"));
        QCOMPARE(right->sph()->currentText(), QStringLiteral("0.00"));
        QCOMPARE(right->va()->currentIndex(), -1);
        // The distance has no drop-down: its hint is no value.
        QCOMPARE(t.cell("IPD", "SPH")->text(), QString());
        QCOMPARE(ipd->field()->placeholderText(), QStringLiteral("64"));
    }

    void choosingFromTheListWritesTheCell() {
        clickAt(right->sph());
        QTRY_VERIFY(QApplication::activePopupWidget());
        // The list opens on the chosen entry; one step down and Enter choose the next power.
        // The open list is a window of its own; the keys go to it as to any window.
        QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Down);
        QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(eyeDataControllers().cell("RIGHT EYE", "SPH")->text(), QStringLiteral("+0.25"));
        QCOMPARE(changes, 1);
    }

    void aStoredValueOffTheListIsKept() {
        eyeDataControllers().cell("RIGHT EYE", "SPH")->setText("-1.5");
        QCOMPARE(right->sph()->currentIndex(), -1);
        QCOMPARE(eyeDataControllers().cell("RIGHT EYE", "SPH")->text(), QStringLiteral("-1.5"));
        // Emptied (a loaded order that does not name it), the shown power drop-down writes 0.00.
        eyeDataControllers().cell("RIGHT EYE", "SPH")->clear();
        QCOMPARE(eyeDataControllers().cell("RIGHT EYE", "SPH")->text(), QStringLiteral("0.00"));
    }

    void axisCheckShowsItsMessage() {
        clickAt(right->axis());
        uiinput::typeText(window.get(), "181");
        QCOMPARE(eyeDataControllers().cell("RIGHT EYE", "AXIS")->text(), QStringLiteral("181"));
        QVERIFY(!right->validate());
        QCOMPARE(right->axisField()->error(), QStringLiteral("Limit 180"));
        uiinput::keyClick(window.get(), Qt::Key_Backspace);
        QVERIFY(right->validate());
        QCOMPARE(right->axisField()->error(), QString());
    }

    void onlyTheLeftCardCopies() {
        QVERIFY(!right->copyButton());
        QVERIFY(left->copyButton());
        QCOMPARE(left->copyButton()->text(), QStringLiteral("Same as right"));
        eyeDataControllers().cell("RIGHT EYE", "SPH")->setText("-2.00");
        eyeDataControllers().cell("RIGHT EYE", "VA")->setText("6/9");
        eyeDataControllers().cell("LEFT EYE", "AXIS")->setText("90");
        eyeDataControllers().cell("ADD", "SPH")->setText("+1.00");
        const int before = changes;
        clickAt(left->copyButton());
        QCOMPARE(changes, before + 1);
        QCOMPARE(left->sph()->currentText(), QStringLiteral("-2.00"));
        QCOMPARE(left->va()->currentText(), QStringLiteral("6/9"));
        QCOMPARE(left->axis()->text(), QString());
        QCOMPARE(eyeDataControllers().cell("ADD", "SPH")->text(), QStringLiteral("+1.00"));
    }

    void distanceTakesAnyText() {
        clickAt(ipd->field());
        uiinput::typeText(window.get(), "62.5");
        QCOMPARE(eyeDataControllers().cell("IPD", "SPH")->text(), QStringLiteral("62.5"));
    }
};

QRD_TEST_MAIN(TestEyeCards)
#include "test_eye_cards.moc"
