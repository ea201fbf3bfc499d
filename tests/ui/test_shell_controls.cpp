// The shell's common controls: the icon control, the loading view and the terms page.
#include "core/localization.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "ui/platform/first_frame_probe.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/shell/terms_and_conditions_screen.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/language_selector_dropdown.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QtTest>

namespace {
int pixelsOf(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && qAbs(c.red() - color.red()) < 8 && qAbs(c.green() - color.green()) < 8 &&
                qAbs(c.blue() - color.blue()) < 8)
                ++n;
        }
    return n;
}
} // namespace

class TestShellControls : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void cleanup() { fx.reset(); }

    void brandGlyphIsDrawnInItsColour() {
        QVERIFY2(!FaIcon::fontFamily().isEmpty(), "the icon font is not installed");
        const QColor green(0x25, 0xD3, 0x66);
        const QImage logo = FaIcon::pixmap(fa::whatsapp, 48, green).toImage();
        QCOMPARE(logo.size(), QSize(48, 48));
        QVERIFY(pixelsOf(logo, green) > 200);
        QCOMPARE(pixelsOf(logo, Qt::red), 0);
        // Another glyph draws another shape.
        QVERIFY(FaIcon::pixmap(fa::eye, 48, green).toImage() != logo);
    }

    void standardSymbolDrawsLikeAPlainSymbol() {
        const QIcon standard = QApplication::style()->standardIcon(QStyle::SP_DialogOkButton);
        QVERIFY(!standard.isNull());
        const QColor blue(0x10, 0x40, 0xC0);
        FaIcon icon(standard, 32, blue);
        QCOMPARE(icon.sizeHint(), QSize(32, 32));
        QVERIFY(!icon.isFontGlyph());
        // The plain symbol: the same shape at the same size, filled with the colour.
        QImage plain =
            standard.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&plain);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(plain.rect(), blue);
        }
        QImage drawn(32, 32, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        icon.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(drawn, plain);
        QVERIFY(pixelsOf(drawn, blue) > 0);
    }

    void loaderVeilsTheChildAndTakesClicks() {
        int clicks = 0;
        auto* button = new QPushButton(QStringLiteral("under the veil"));
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        AppCircularLoader loader(false, button);
        loader.resize(400, 300);
        loader.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loader));
        QCOMPARE(loader.veilOpacity(), 0.0);
        QCOMPARE(loader.childAt(200, 150), button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);

        loader.setLoading(true);
        QVERIFY(loader.veilOpacity() < 0.5); // fading in
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(loader.veilOpacity() - 0.95) < 1e-6, 2000);
        QCOMPARE(loader.child(), button);
        QVERIFY(button->isVisible()); // still there, under the veil
        QWidget* top = loader.childAt(200, 150);
        QVERIFY(top && top != button);
        QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFrom(&loader, QPoint(200, 150)));
        QCOMPARE(clicks, 1);

        loader.setLoading(false);
        QCOMPARE(loader.veilOpacity(), 0.0);
        QCOMPARE(loader.childAt(200, 150), button);
    }

    void termsOpenWithTheIntroductionOnly() {
        const auto sections = TermsAndConditionsScreen::sections();
        QCOMPARE(sections.size(), 14);
        QCOMPARE(sections.first().title, QStringLiteral("Introduction"));
        QCOMPARE(sections.at(11).title, QStringLiteral("Contact & Support"));
        QCOMPARE(sections.last().title, QStringLiteral("Severability"));
        for (const auto& s : sections) {
            QVERIFY2(!s.body.trimmed().isEmpty(), qPrintable(s.title));
        }
        QVERIFY(sections.at(11).body.contains(QStringLiteral("1.0.0")));

        TermsAndConditionsScreen page;
        _TermsExpansionList* list = page.list();
        QCOMPARE(list->count(), 14);
        QVERIFY(list->isOpen(0));
        for (int i = 1; i < 14; ++i)
            QVERIFY(!list->isOpen(i));
        // Each row opens and closes by itself.
        QTest::mouseClick(list->header(4), Qt::LeftButton);
        QVERIFY(list->isOpen(0));
        QVERIFY(list->isOpen(4));
        QTest::mouseClick(list->header(0), Qt::LeftButton);
        QVERIFY(!list->isOpen(0));
        QVERIFY(list->isOpen(4));
        // Labels come from the key tables, with their named arguments.
        QStringList texts;
        for (auto* l : page.findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Terms & Policies")));
        QVERIFY(texts.contains(QStringLiteral("Version 1.0.0")));
        QVERIFY(texts.contains(QStringLiteral("Last updated: October 31, 2025")));
        QVERIFY(texts.contains(QStringLiteral("Developer / Business Owner Protection (Important):")));
    }

    // The language box is at least as wide as the toolkit's own "adjust to contents" makes it, and
    // wider where that leaves a name short of room (the style sheet's padding beside the arrow):
    // the room for its value holds every name as its line is laid out, whichever language it
    // shows, also after the font changes. (It asserted the toolkit's size exactly, which cut
    // "Português".)
    void languageBoxIsAsWideAsItsWidestChoice() {
        LanguageSelectorDropdown selector(false, {});
        // A plain box beside it, under the same style sheet, sized by the toolkit.
        auto* plain = new QComboBox(&selector);
        plain->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const auto& [label, code] : LanguageSelectorDropdown::choices())
            plain->addItem(label, code);
        QComboBox* box = selector.comboBox();
        const auto holdsEveryName = [](QComboBox* b) {
            QStyleOptionComboBox option;
            option.initFrom(b);
            option.rect = QRect(QPoint(0, 0), b->sizeHint());
            const int room = b->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, b).width();
            for (const auto& choice : LanguageSelectorDropdown::choices()) {
                QTextLayout layout(choice.first, b->font());
                layout.beginLayout();
                const QTextLine line = layout.createLine();
                layout.endLayout();
                if (line.naturalTextWidth() > room + 1) return false;
            }
            return true;
        };
        const auto compare = [&] {
            box->ensurePolished();
            plain->ensurePolished();
            QCOMPARE(box->font(), plain->font());
            QTRY_VERIFY(box->sizeHint().width() >= plain->sizeHint().width());
            QCOMPARE(box->sizeHint().height(), plain->sizeHint().height());
            QCOMPARE(box->minimumSizeHint(), box->sizeHint());
            QVERIFY(holdsEveryName(box));
        };
        // Before any frame (measured by its value and the widest name its own font draws) the box
        // is already that size in the usual fonts, whichever language it shows.
        box->ensurePolished();
        plain->ensurePolished();
        int width = -1;
        for (int i = 0; i < box->count(); ++i) {
            LanguageSelectorDropdown fresh(false, {});
            fresh.comboBox()->setCurrentIndex(i);
            fresh.comboBox()->ensurePolished();
            if (width < 0) width = fresh.comboBox()->sizeHint().width();
            QCOMPARE(fresh.comboBox()->sizeHint().width(), width);
        }
        QVERIFY(width >= plain->sizeHint().width());
        compare();
        QVERIFY(box->font().bold());
        QFont larger = selector.font();
        larger.setPointSize(larger.pointSize() + 5);
        selector.setFont(larger);
        compare();
        QVERIFY(box->sizeHint().width() > 0);
    }

    // Before its window's first frame the box is measured by its value and the choices its own
    // font draws; the others (a fallback font looked up for each) right after that frame, and the
    // box widens when one of them is wider. A font with Arabic letters only leaves the Latin
    // names, the widest, to after the frame.
    void languageBoxMeasuresTheOtherScriptsAfterTheFirstFrame() {
        if (!QFontDatabase::hasFamily(QStringLiteral("Noto Sans Arabic")))
            QSKIP("Noto Sans Arabic is not installed");
        QWidget window;
        window.setFont(QFont(QStringLiteral("Noto Sans Arabic")));
        auto* row = new QHBoxLayout(&window);
        auto* selector = new LanguageSelectorDropdown(false, {}, &window);
        row->addWidget(selector);
        auto* plain = new QComboBox(selector);
        plain->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const auto& [label, code] : LanguageSelectorDropdown::choices())
            plain->addItem(label, code);
        QComboBox* box = selector->comboBox();
        box->ensurePolished();
        plain->ensurePolished();
        QCOMPARE(box->currentText(), QStringLiteral("🇬🇧 English"));
        QVERIFY(box->sizeHint().width() < plain->sizeHint().width());

        int atFrame = -1;
        window.winId();
        FirstFrame::after(&window, [&] { atFrame = box->width(); }, true);
        window.show();
        QTRY_VERIFY(atFrame > 0);
        QVERIFY(atFrame < plain->sizeHint().width());
        QTRY_VERIFY(box->sizeHint().width() >= plain->sizeHint().width());
        QTRY_COMPARE(box->width(), box->sizeHint().width());
    }

    // The open list is made when the box is first opened, not with the box, and gets the box's
    // font (the style sheet's bold) as the toolkit hands it on.
    void languageListIsMadeWhenFirstOpened() {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* selector = new LanguageSelectorDropdown(false, {}, &window);
        row->addWidget(selector);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QComboBox* box = selector->comboBox();
        QVERIFY(box->findChildren<QAbstractItemView*>().isEmpty());
        QVERIFY(uiinput::click(box));
        QTRY_VERIFY(box->view()->isVisible());
        QVERIFY(box->font().bold());
        QCOMPARE(box->view()->window()->font(), box->font());
    }

    // The box draws each language (flag, space, name in its own script) with exactly the pixels
    // the toolkit's own box draws under the same style sheet.
    void languageBoxDrawsItsValueAsTheToolkitDoes() {
        LanguageSelectorDropdown selector(false, {});
        auto* plain = new QComboBox(&selector);
        for (const auto& [label, code] : LanguageSelectorDropdown::choices())
            plain->addItem(label, code);
        QComboBox* box = selector.comboBox();
        box->ensurePolished();
        plain->ensurePolished();
        const QSize size(box->sizeHint().width() + 40, box->sizeHint().height());
        // White text on the selector's dark colour, as on screen.
        const auto drawn = [&](QComboBox* combo) {
            combo->resize(size);
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(0x1E, 0x29, 0x3B));
            combo->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        for (int i = 0; i < plain->count(); ++i) {
            box->setCurrentIndex(i);
            plain->setCurrentIndex(i);
            QVERIFY2(drawn(box) == drawn(plain), qPrintable(plain->itemText(i)));
        }
    }

    // Work that waits for the first frame runs once, after the window's first paint, never
    // inside the call that schedules it.
    void workWaitsForTheFirstFrame() {
        QWidget window;
        window.resize(200, 100);
        int painted = 0, ran = 0, paintedWhenRun = -1;
        struct PaintCounter : QObject {
            int* count;
            explicit PaintCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*count;
                return false;
            }
        } counter(&painted);
        window.installEventFilter(&counter);
        window.show();
        QStringList order;
        FirstFrame::after(&window, [&] {
            ++ran;
            paintedWhenRun = painted;
            order << QStringLiteral("first");
        });
        // Work given later for the same window runs after it, on the same frame.
        FirstFrame::after(&window, [&] { order << QStringLiteral("second"); });
        QCOMPARE(ran, 0);
        // One pass of the event loop at a time: the work has run as soon as the first frame is
        // painted, not a turn later (behind whatever else the loop has to do by then).
        QDeadlineTimer guard(10000);
        while (painted == 0 && !guard.hasExpired()) QCoreApplication::processEvents();
        QVERIFY(painted >= 1);
        QCOMPARE(ran, 1);
        QVERIFY(paintedWhenRun >= 1);
        QCOMPARE(order, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
        // A widget with no window of its own yet: on the next turn of the event loop.
        QWidget hidden;
        bool hiddenRan = false;
        FirstFrame::after(&hidden, [&] { hiddenRan = true; });
        QVERIFY(!hiddenRan);
        QTRY_VERIFY(hiddenRan);
        QCoreApplication::processEvents();
        QCOMPARE(ran, 1);
    }

    // The background covers its area with the picture at any proportions: scaled to the least
    // size that fills the area, cut evenly at the sides that stick out.
    void backgroundCoversItsAreaWithThePicture_data() {
        QTest::addColumn<QSize>("area");
        QTest::newRow("the window's starting size") << QSize(1280, 800);
        QTest::newRow("narrower: the sides are cut") << QSize(700, 800);
        QTest::newRow("wider: top and bottom are cut") << QSize(1280, 500);
    }
    void backgroundCoversItsAreaWithThePicture() {
        QFETCH(QSize, area);
        const QImage full =
            QImageReader(testpaths::assetsDir() + QStringLiteral("/images/red-bg.jpg")).read();
        QVERIFY(!full.isNull());
        const QImage scaled = full.scaled(full.size().scaled(area, Qt::KeepAspectRatioByExpanding),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage expected =
            scaled
                .copy(QRect(
                    QPoint((scaled.width() - area.width()) / 2, (scaled.height() - area.height()) / 2), area))
                .convertToFormat(QImage::Format_RGB32);
        authui::Background background;
        background.resize(area);
        // The picture is decoded on a worker (plain red is drawn meanwhile).
        background.grab();
        QTRY_VERIFY(background.pictureDecoded());
        const QImage shown = background.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), area);
        // Pixel for pixel, give or take the rounding of the decoder's own scaling; the picture
        // is no plain fill, so a misplaced cut shows.
        int worst = 0, fromRed = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const QColor a = shown.pixelColor(x, y), b = expected.pixelColor(x, y);
                worst = std::max(
                    {worst, qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())});
                fromRed = std::max(fromRed, qAbs(b.green() - 0x1C) + qAbs(b.blue() - 0x1C));
            }
        QVERIFY2(worst <= 6, qPrintable(QStringLiteral("a pixel differs by %1").arg(worst)));
        QVERIFY(fromRed > 40);
    }

    // A background whose picture cannot be read is plain red.
    void backgroundWithoutItsPictureIsRed() {
        QTemporaryDir assets;
        QVERIFY(QDir().mkpath(assets.filePath(QStringLiteral("images"))));
        qputenv("QRD_ASSETS_DIR", assets.path().toUtf8());
        authui::Background background;
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        background.resize(1280, 800);
        background.grab();
        QTRY_VERIFY(background.pictureDecoded());
        const QImage shown = background.grab().toImage();
        QCOMPARE(shown.pixelColor(10, 10), QColor(0xB7, 0x1C, 0x1C));
        QCOMPARE(shown.pixelColor(1270, 790), QColor(0xB7, 0x1C, 0x1C));
    }

    void termsBackArrowReturnsToTheFormUnchanged() {
        Navigator nav;
        auto* form = new QWidget;
        auto* field = new QLabel(QStringLiteral("typed so far"), form);
        nav.push(form, QStringLiteral("/sign-up"));
        QPointer<TermsAndConditionsScreen> terms = new TermsAndConditionsScreen;
        nav.push(terms);
        QCOMPARE(nav.depth(), 2);
        terms->findChild<QToolButton*>(QStringLiteral("termsBack"))->click();
        QCOMPARE(nav.depth(), 1);
        QCOMPARE(nav.currentWidget(), form);
        QCOMPARE(field->text(), QStringLiteral("typed so far"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!terms);
    }
};

QRD_TEST_MAIN(TestShellControls)
#include "test_shell_controls.moc"
