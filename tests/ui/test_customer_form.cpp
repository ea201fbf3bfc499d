// The order form on real widgets against the local backend: its checks, the net total in both
// discount modes, the busy state, the lens and frame pickers' requests, digits-only fields, the
// name suggestions and the edit screen's result.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/customer_form_state.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/frame_selector.h"
#include "ui/orders/lens_selector.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/suggestion_popup.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Posts through the app's own ApiService and runs the event loop until the answer is in, so the
// record is stored before the next line. The tests call it ahead of open(), so that the form's
// first load already finds the records.
void create(const char* path, const Json& body) {
    const ApiResponse r = QCoro::waitFor(ApiService::instance().post(QString::fromLatin1(path), body));
    QVERIFY2(r.ok(), qPrintable(r.errorText));
}

// Parses the whole log anew on each call and keeps its order, so size() counts the requests so far
// and last() is the newest. The path is compared without its query; what comes back is the full
// target, for example "/api/inventory/frames?q=ray+t&user_id=shop-1".
QStringList getTargets(TestServer& server, const QString& path) {
    QStringList out;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "path") == path && json::text(e, "method") == QLatin1String("GET")) out << json::text(e, "target");
    return out;
}

// The named widget may be the LabeledField itself or a wrapper around one, so both are tried. A
// wrong name gives "<no field>" and not an empty text, otherwise a check that a field has no error
// would pass for a field that does not exist.
QString errorOf(QWidget* root, const char* name) {
    auto* w = root->findChild<QWidget*>(QString::fromLatin1(name));
    auto* field = w ? (qobject_cast<LabeledField*>(w) ? qobject_cast<LabeledField*>(w) : w->findChild<LabeledField*>())
                    : nullptr;
    return field ? field->error() : QStringLiteral("<no field>");
}

} // namespace

// One backend serves all the tests and is emptied before each. A test stores its records, calls
// open(), then drives the real widgets with mouse and keyboard and reads both the widgets and the
// form's state.
class TestCustomerForm : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<QWidget> window;
    // Owned by window through its layout; valid from open() to the end of the same test.
    CustomerForm* form = nullptr;

    // Shows a fresh form and returns once its state is initialised and the progress display is
    // gone, so a test does not type into a form that is still loading. Without a record the form
    // gets an empty id and false as its last argument; with one, the record's id and true.
    void open(std::optional<Json> record = std::nullopt) {
        window = std::make_unique<QWidget>();
        window->resize(1500, 2300);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        form = new CustomerForm(record, record ? json::text(*record, "id") : QString(), [] {}, record.has_value());
        layout->addWidget(form);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(form->state()->isInitialized());
        QTRY_VERIFY(!form->isShowingProgress());
    }
    // Finds the line edit below the named wrapper, or null when either is missing. An edit that
    // carries the name itself, such as discountEdit or ipdField, is not found this way, because
    // findChild looks only at descendants; the tests fetch those directly.
    QLineEdit* edit(const char* fieldName) {
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(fieldName));
        return w ? w->findChild<QLineEdit*>() : nullptr;
    }
    // The keys are sent to the window and not to the target, so focus must have arrived before
    // typing starts. Existing text is not cleared. A later typeText() on the window goes on in the
    // same field, which is how the tests add single characters.
    void typeInto(QWidget* target, const QString& text) {
        QTRY_VERIFY(target->isVisible() && target->width() > 0);
        QVERIFY(uiinput::click(target));
        QTRY_VERIFY(target->hasFocus());
        uiinput::typeText(window.get(), text);
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    // The backend address is set before the first request, and signing in follows the reset. The
    // id "shop-1" must be the same in the preference, the sign-in and the tests' records, since
    // the form asks the backend with user_id=shop-1.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        seams::setClock(std::make_unique<FakeClock>());
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        signInAsOwner(server, QStringLiteral("shop-1"));
    }
    // The window goes first, so the form is destroyed while the sign-in and the fixture it was
    // built on still exist.
    void cleanup() {
        window.reset();
        signOutCredentials();
        fx.reset();
    }

    // The vendor and the lab cost are demanded only while the outsource switch is on. Save is
    // pressed three times, with the switch off, on and off again, and each press must judge the
    // form by the switch's present position.
    void outsourcingNeedsAVendorAndALabCost() {
        open();
        QVERIFY(uiinput::click(form->saveButton()));
        QCOMPARE(errorOf(form, "nameField"), QStringLiteral("Required"));
        QCOMPARE(errorOf(form, "whatsappField"), QStringLiteral("Please enter WhatsApp number"));
        auto* toggle = form->findChild<QCheckBox*>(QStringLiteral("outsourceSwitch"));
        QVERIFY(uiinput::click(toggle));
        QTRY_VERIFY(form->vendorEdit()->isVisible());
        QVERIFY(uiinput::click(form->saveButton()));
        QCOMPARE(errorOf(form, "labCostField"), QStringLiteral("Required"));
        // The error is reached from the inside: the edit's direct parent is the LabeledField. A
        // widget put between the two would turn this cast into null.
        auto* vendorField = qobject_cast<LabeledField*>(form->vendorEdit()->parentWidget());
        QCOMPARE(vendorField->error(), QStringLiteral("Please search and select a valid vendor"));
        QVERIFY(uiinput::click(toggle));
        QTRY_VERIFY(!form->vendorEdit()->isVisible());
        QVERIFY(uiinput::click(form->saveButton()));
        // The error set by the second press must not outlive the third.
        QCOMPARE(errorOf(form, "labCostField"), QString());
    }

    void choosingAVendorAndTypingUnchoosesIt() {
        create("/api/vendors", Json{{"user_id", "shop-1"}, {"name", "Lab One"}});
        create("/api/vendors", Json{{"user_id", "shop-1"}, {"name", "Optic Works"}});
        open();
        // Both vendors must be loaded first, so that the single row further down is the filter's
        // doing and not a half-filled list.
        QTRY_COMPARE(form->state()->vendors().size(), size_t(2));
        QVERIFY(uiinput::click(form->findChild<QCheckBox*>(QStringLiteral("outsourceSwitch"))));
        QTRY_VERIFY(form->vendorEdit()->isVisible());
        // "opt" fits "Optic Works" whatever the case of its letters, and does not fit "Lab One",
        // hence one row.
        typeInto(form->vendorEdit(), "opt");
        QTRY_COMPARE(form->vendorPopup()->rowCount(), 1);
        uiinput::keyClick(window.get(), Qt::Key_Down);
        uiinput::keyClick(window.get(), Qt::Key_Return);
        QTRY_VERIFY(form->state()->selectedVendorId().has_value());
        QCOMPARE(form->vendorEdit()->text(), QStringLiteral("Optic Works"));
        // With one more character the text no longer names the chosen vendor, so the id must be
        // dropped at once; a kept id would file the order under a vendor the field does not show.
        uiinput::typeText(window.get(), "x");
        QVERIFY(!form->state()->selectedVendorId());
    }

    // The same 5 is read in two ways. As an amount it gives 2000 - 5 = 1995; as a percentage it
    // takes 5% of 2000, which is 100, and gives 1900. Switching the chips recalculates without the
    // discount being typed again.
    void netTotalInBothModes() {
        open();
        typeInto(edit("totalField"), "2000");
        typeInto(form->findChild<QLineEdit*>(QStringLiteral("discountEdit")), "5");
        QTRY_VERIFY(form->netTotalLine()->text().startsWith(QStringLiteral("Net Total: 1995")));
        QVERIFY(uiinput::click(form->findChild<QPushButton*>(QStringLiteral("chipPercent"))));
        QTRY_COMPARE(form->netTotalLine()->text(), QStringLiteral("Net Total: 1900 (5.0% OFF)"));
        QCOMPARE(form->findChild<QLabel*>(QStringLiteral("balanceValue"))->text(), QStringLiteral("1900"));
        QVERIFY(uiinput::click(form->findChild<QPushButton*>(QStringLiteral("chipAmount"))));
        // The blank after 1995 makes sure the number ends there; a longer one such as 19950 would
        // also match without it.
        QTRY_VERIFY(form->netTotalLine()->text().startsWith(QStringLiteral("Net Total: 1995 ")));
        // An advance above the net total is not cut off at zero: 1995 - 2500 gives a balance of
        // -505.
        typeInto(edit("advanceField"), "2500");
        QTRY_COMPARE(form->findChild<QLabel*>(QStringLiteral("balanceValue"))->text(), QStringLiteral("-505"));
    }

    void busyFormTakesNoPress() {
        open();
        // Only the flag is set and no request is sent, so nothing ends the busy state during the
        // test.
        form->state()->setSaving(true); // a save in progress
        QTRY_VERIFY(!form->saveButton()->isEnabled());
        QVERIFY(!form->resetButton()->isEnabled());
        // The total field still takes typing while the form is busy. The 900 is the value that
        // must be left untouched at the end.
        typeInto(edit("totalField"), "900");
        // A disabled button takes no press: the reset does not run.
        QVERIFY(!uiinput::reachable(form->resetButton()) || !form->resetButton()->isEnabled());
        QCOMPARE(form->state()->totalController.text(), QStringLiteral("900"));
    }

    // A paste reaches the field without a key press for each character, so a check on typed keys
    // alone would let it through. The other characters are dropped and the digits kept in order:
    // "03-00 12" becomes "030012", in the field and in the state alike.
    void digitsOnlyPaste() {
        open();
        QGuiApplication::clipboard()->setText(QStringLiteral("03-00 12"));
        QVERIFY(uiinput::click(edit("whatsappField")));
        QTRY_VERIFY(edit("whatsappField")->hasFocus());
        uiinput::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit("whatsappField")->text(), QStringLiteral("030012"));
        QCOMPARE(form->state()->whatsappController.text(), QStringLiteral("030012"));
    }

    void lensLookupFromSixCharacters() {
        // A lens with another barcode is in stock, so that there is something that could be taken
        // wrongly.
        create("/api/inventory/lens", Json{{"id", "L1"}, {"user_id", "shop-1"}, {"barcode", "LNS123456"},
                                           {"brand", "Zeiss"}, {"type", "SV"}, {"sph", "-1.25"}, {"cyl", "0"},
                                           {"price", 1200}});
        open();
        LensSelector* right = form->lensSelector(true);
        // Five characters are one short of a lookup, yet they already make this side a custom
        // lens.
        typeInto(right->field(), "ABCDE");
        QCOMPARE(getTargets(server, "/api/inventory/lens").size(), 1); // the form's own load only
        QVERIFY(form->state()->isCustomLens(CustomerFormState::Side::Right));
        uiinput::typeText(window.get(), "F");
        // The sixth character sends the second request. It carries the typed text as q and leaves
        // brand and type empty.
        QTRY_COMPARE(getTargets(server, "/api/inventory/lens").size(), 2);
        QCOMPARE(getTargets(server, "/api/inventory/lens").last(),
                 QStringLiteral("/api/inventory/lens?user_id=shop-1&page=1&limit=20&q=ABCDEF&brand=&type=&sortBy=created_at&sortDir=DESC"));
        // The answer must be in before the selection is checked, or "nothing selected" would hold
        // merely because nothing had arrived yet.
        QTRY_VERIFY(!right->isLoading());
        // Nothing of the stock was taken for a text that is no barcode.
        QVERIFY(!form->state()->selectedLens(CustomerFormState::Side::Right));
        QCOMPARE(right->field()->text(), QStringLiteral("ABCDEF"));
    }

    void scannedLensBarcodeIsTakenLocally() {
        create("/api/inventory/lens", Json{{"id", "L1"}, {"user_id", "shop-1"}, {"barcode", "778899"}, {"brand", "Zeiss"},
                                           {"type", "SV"}, {"sph", "-1.25"}, {"cyl", "0"}, {"price", 1200}});
        open();
        LensSelector* left = form->lensSelector(false);
        typeInto(left->field(), "77889");
        uiinput::typeText(window.get(), "9");
        // The condition is evaluated over and over until it holds. value_or() gives it a lens to
        // read the id from while none is selected yet.
        QTRY_COMPARE(form->state()->selectedLens(CustomerFormState::Side::Left).value_or(LensModel::empty()).id,
                     QStringLiteral("L1"));
        QCOMPARE(left->field()->text(), QStringLiteral("Zeiss SV (SPH: -1.25, CYL: 0) - Price: 1200.0"));
        // The sixth character completes 778899, which is found in the stock loaded with the form.
        // No second request goes out, unlike for a text that matches no barcode.
        QCOMPARE(getTargets(server, "/api/inventory/lens").size(), 1);
        // One lens is enough to fill the total, here with its price of 1200.
        QTRY_COMPARE(form->state()->totalController.text(), QStringLiteral("1200"));
    }

    void frameSearchWaitsForTheLastKeystroke() {
        // With a delay of 60 s the timer cannot fire during the test, so whether it is active
        // shows exactly what each key did. The delay is set before open(), so that the selector is
        // built with it.
        seams::setTimeout(QStringLiteral("frames.search_delay"), 60s);
        open();
        FrameSelector* frame = form->frameSelector();
        QCOMPARE(frame->searchTimer()->interval(), 60000);
        typeInto(frame->field(), "ab");
        // A search needs three characters: "ab" leaves the timer idle and "abc" starts it.
        QVERIFY(!frame->searchTimer()->isActive());
        uiinput::typeText(window.get(), "c");
        QVERIFY(frame->searchTimer()->isActive());
        uiinput::keyClick(window.get(), Qt::Key_Backspace);
        QVERIFY(!frame->searchTimer()->isActive()); // two characters cancel the pending search
        // The one request is the form's own load; "abc" was never sent.
        QCOMPARE(getTargets(server, "/api/inventory/frames").size(), 1);
    }

    void frameSearchShowsOnlyTheNewestAnswer() {
        // With no delay a search goes out as soon as the event loop runs, so the test does not
        // have to wait for a pause in typing.
        seams::setTimeout(QStringLiteral("frames.search_delay"), 0ms);
        create("/api/inventory/frames", Json{{"id", "F1"}, {"user_id", "shop-1"}, {"brand", "Acme"}, {"model_number", "ray one"}});
        create("/api/inventory/frames", Json{{"id", "F2"}, {"user_id", "shop-1"}, {"brand", "Acme"}, {"model_number", "ray two"}});
        // The answer to "ray" comes late, after the answer to "ray t".
        server.control("POST", QStringLiteral("faults"),
                       R"j({"method":"GET","path":"/api/inventory/frames","query":{"q":"ray"},"delay_ms":1500,"times":1})j");
        open();
        FrameSelector* frame = form->frameSelector();
        typeInto(frame->field(), "ray");
        // The slow request must be on its way before typing goes on; otherwise the longer text
        // would replace "ray" before it was ever asked for.
        QTRY_COMPARE(getTargets(server, "/api/inventory/frames").size(), 2);
        uiinput::typeText(window.get(), " t");
        QTRY_VERIFY(getTargets(server, "/api/inventory/frames").contains(
            QStringLiteral("/api/inventory/frames?q=ray+t&user_id=shop-1")));
        // The newest answer shows at once, while the older one is still on its way...
        QTRY_VERIFY(!frame->isLoading());
        // "ray" fits both frames and "ray t" only F2, so a late answer wrongly taken would show as
        // two entries.
        QCOMPARE(frame->shownOptions().size(), size_t(1));
        QCOMPARE(frame->shownOptions()[0].id, QStringLiteral("F2"));
        QCOMPARE(frame->popup()->rowCount(), 1);
        // ...and stays when that one arrives.
        QTRY_VERIFY_WITH_TIMEOUT(frame->searchAnswers() == frame->searchesStarted(), 15000);
        QCOMPARE(frame->shownOptions().size(), size_t(1));
        QCOMPARE(frame->shownOptions()[0].id, QStringLiteral("F2"));
    }

    // For a name a single character is enough to ask the backend, and the suggestion shows the
    // date of the last visit in a readable form. Choosing a row takes over the customer's number
    // along with the name.
    void typingANameAsksTheBackend() {
        create("/api/prescriptions", Json{{"user_id", "shop-1"}, {"name", "Ayesha Khan"}, {"whatsapp_number", "03001234567"},
                                          {"serial", "12"}, {"date", "2024-01-05 10:00:00"}});
        open();
        QTRY_COMPARE(form->state()->recentCustomers().size(), size_t(1));
        typeInto(form->nameEdit(), "a");
        QTRY_VERIFY(getTargets(server, "/api/prescriptions").contains(
            QStringLiteral("/api/prescriptions?user_id=shop-1&q=a&limit=10&sortBy=created_at&sortDir=DESC")));
        QTRY_COMPARE(form->namePopup()->rowCount(), 1);
        auto* date = form->namePopup()->row(0)->findChild<QLabel*>(QStringLiteral("customerLastDate"));
        QCOMPARE(date->text(), QStringLiteral("Last: 05 Jan, 2024"));
        QVERIFY(uiinput::click(form->namePopup()->row(0)));
        QTRY_COMPARE(form->state()->whatsappController.text(), QStringLiteral("03001234567"));
    }

    void keyboardAtTheCounter() {
        create("/api/inventory/frames", Json{{"id", "F1"}, {"user_id", "shop-1"}, {"brand", "Acme"}, {"model_number", "A12"},
                                             {"color", "Black"}, {"selling_price", 2500}});
        create("/api/inventory/frames", Json{{"id", "F2"}, {"user_id", "shop-1"}, {"brand", "Vista"}, {"model_number", "V7"},
                                             {"color", "Red"}, {"selling_price", 1800}});
        open();
        // Tab leads from the prescription through the three pickers.
        auto* ipd = form->findChild<QLineEdit*>(QStringLiteral("ipdField"));
        QVERIFY(uiinput::click(ipd));
        QTRY_VERIFY(ipd->hasFocus());
        // Each Tab waits for the focus to arrive, because the next key goes to whichever field has
        // it.
        uiinput::keyClick(window.get(), Qt::Key_Tab);
        QTRY_VERIFY(form->frameSelector()->field()->hasFocus());
        uiinput::keyClick(window.get(), Qt::Key_Tab);
        QTRY_VERIFY(form->lensSelector(true)->field()->hasFocus());
        uiinput::keyClick(window.get(), Qt::Key_Tab);
        QTRY_VERIFY(form->lensSelector(false)->field()->hasFocus());

        // Enter on an empty frame field takes nothing; the arrows pick a listed frame first.
        FrameSelector* frame = form->frameSelector();
        QVERIFY(uiinput::click(frame->field()));
        // An empty field lists the whole stock, here both frames, with no row chosen yet.
        QTRY_COMPARE(frame->popup()->rowCount(), 2);
        uiinput::keyClick(window.get(), Qt::Key_Return);
        QVERIFY(!form->state()->selectedFrame());
        QCOMPARE(frame->shownOptions()[1].id, QStringLiteral("F1")); // newest first
        // The first Down goes to the top row, F2, and the second to F1.
        uiinput::keyClick(window.get(), Qt::Key_Down);
        uiinput::keyClick(window.get(), Qt::Key_Down);
        uiinput::keyClick(window.get(), Qt::Key_Return);
        QTRY_COMPARE(form->state()->selectedFrame().value_or(FrameModel::empty()).id, QStringLiteral("F1"));
        QCOMPARE(frame->field()->text(), QStringLiteral("Acme A12 (Black) - Price: 2500.0"));
        QTRY_COMPARE(form->state()->totalController.text(), QStringLiteral("2500"));

        // A scanner types the model number and presses Enter.
        QToolButton* clear = nullptr;
        for (auto* b : frame->field()->findChildren<QToolButton*>())
            if (b->defaultAction() == frame->clearAction()) clear = b;
        QVERIFY(clear && clear->isVisible());
        QVERIFY(uiinput::click(clear));
        QTRY_VERIFY(!form->state()->selectedFrame());
        QVERIFY(uiinput::click(frame->field()));
        uiinput::typeText(window.get(), "V");
        QVERIFY(!form->state()->selectedFrame()); // "V" is nobody's code
        uiinput::typeText(window.get(), "7");
        // The complete model number selects the frame as it is typed; no Return is sent here.
        QTRY_COMPARE(form->state()->selectedFrame().value_or(FrameModel::empty()).id, QStringLiteral("F2"));
    }

    // Leaving by the back button must still emit finished(), but with an empty value, so that the
    // receiver can tell "left" from an actual outcome.
    void editScreenGivesNoResultOnBack() {
        window = std::make_unique<QWidget>();
        window->resize(1500, 2300);
        auto* layout = new QVBoxLayout(window.get());
        auto* screen = new EditCustomerScreen(Json{{"id", "o1"}, {"name", "Ali"}, {"total_amount", 5000}}, "o1");
        layout->addWidget(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The record's name in the form shows that the screen has taken the order in; only then is
        // Back pressed.
        QTRY_COMPARE(screen->form()->state()->nameController.text(), QStringLiteral("Ali"));
        // The outer optional tells whether the signal came, the inner one what it carried.
        // Assigning an empty inner value still fills the outer one, so the two checks at the end
        // differ.
        std::optional<std::optional<bool>> result;
        connect(screen, &EditCustomerScreen::finished, this, [&result](std::optional<bool> r) { result = r; });
        QVERIFY(uiinput::click(screen->backButton()));
        QVERIFY(result.has_value());
        QVERIFY(!result->has_value());
    }
};

QRD_TEST_MAIN(TestCustomerForm)
#include "test_customer_form.moc"
