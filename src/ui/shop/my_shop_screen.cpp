/*
 * Shows the shop's profile as a card that is read-only until editing is switched on, with the
 * messaging settings below it. The page index, m_loading and m_editing together decide which
 * controls are visible, and setLoading, showProblem and setEditing keep them in step. Data comes
 * in through _loadShopData and goes out through _saveProfile; both are coroutines during which the
 * screen may be deleted, so they check a QPointer after waiting. m_templateShown holds the message
 * template last put in the form, which tells a user's edit from text that is merely old.
 */
#include "ui/shop/my_shop_screen.h"
#include "core/date_format.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "platform/firebase_auth.h"
#include "services/shop_service.h"
#include "services/whatsapp_template.h"
#include "ui/shop/forgot_password_dialog.h"
#include "ui/shop/whatsapp_settings_card.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The style sheets below spell this red out as #D32F2F instead of using the constant, so a new
// colour has to be set in both.
const QColor kShopRed(0xD3, 0x2F, 0x2F);
const QColor kShopDark(0x1E, 0x29, 0x3B);
const QColor kShopGrey(0x6B, 0x72, 0x80);

constexpr FaIconData kMapMarker{0xf041};
constexpr FaIconData kExchange{0xf0ec};
constexpr FaIconData kFlag{0xf024};
constexpr FaIconData kComment{0xf075};
constexpr FaIconData kComments{0xf086};
constexpr FaIconData kCamera{0xf030};
constexpr FaIconData kUnlock{0xf09c};

QPushButton* redButton(const QString& text, const FaIconData& icon, QWidget* parent) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setIcon(FaIcon::toIcon(icon, 16, Qt::white));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; font-weight: bold; border: none; "
                                    "border-radius: 10px; padding: 0 18px; } QPushButton:hover { background: #B71C1C; }"));
    return b;
}

QPushButton* shopOutlinedButton(const QString& text, const FaIconData& icon, QWidget* parent) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setIcon(FaIcon::toIcon(icon, 16, kShopRed));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #D32F2F; font-weight: bold; "
                                    "border: 1px solid #D32F2F; border-radius: 10px; padding: 0 18px; }"));
    return b;
}

// The logo in a circle, or the shop-front icon when there is none.
QPixmap roundLogo(const QString& file, int size) {
    QPixmap out(size, size);
    // A new pixmap has undefined content; filling it keeps the corners outside the circle
    // see-through.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The pale disc is the backing for the shop icon, and it also shows behind the transparent
    // parts of a logo.
    p.setBrush(QColor(0xFF, 0xEB, 0xEE));
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, size, size);
    QImage image;
    // Read afresh every time: the file keeps its name when the logo changes.
    if (!file.isEmpty()) image.load(file);
    // An empty path, a missing file and an unreadable picture all leave the image null, so all
    // three end at the icon.
    if (!image.isNull()) {
        QPainterPath clip;
        clip.addEllipse(0, 0, size, size);
        p.setClipPath(clip);
        // Expanding fits the shorter side and lets the longer one overhang, so the circle has no
        // gaps. With size 150, a 300 x 200 picture becomes 225 x 150 and is drawn at x = (150 -
        // 225) / 2 = -37; the clip cuts off what sticks out on both sides.
        const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    } else {
        const QPixmap icon = FaIcon::pixmap(fa::shop, size * 0.45, kShopRed);
        p.drawPixmap((size - icon.width()) / 2, (size - icon.height()) / 2, icon);
    }
    return out;
}

} // namespace

// ---- ProfileField --------------------------------------------------------------------------------

ProfileField::ProfileField(const QString& labelKey, const FaIconData& icon, int lines, QWidget* parent)
    : QWidget(parent) {
    // Just one of m_line and m_text is created, depending on the number of lines, and the other
    // stays null. The accessors below tell the two kinds apart by testing m_line.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    QLabel* label = styledLabel(trKey(labelKey), 12, true, kShopGrey, this);
    col->addWidget(label);
    auto* box = new QWidget(this);
    // setEditable finds the box by this name and also uses it as the style sheet selector, so that
    // the border lands on the box and not on the widgets inside it.
    box->setObjectName(QStringLiteral("profileFieldBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 4, 10, 4);
    m_icon = new FaIcon(icon, 16, kShopRed, box);
    row->addWidget(m_icon, 0, lines > 1 ? Qt::AlignTop : Qt::AlignVCenter);
    if (lines > 1) {
        m_text = new QPlainTextEdit(box);
        m_text->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next field instead of typing a tab character into the text.
        m_text->setTabChangesFocus(true);
        // The height is fixed, so longer text scrolls: 2 lines give 2 * 22 + 12 = 56 pixels, and 7
        // lines give 166.
        m_text->setFixedHeight(qMax(2, lines) * 22 + 12);
        row->addWidget(m_text, 1);
        connect(m_text, &QPlainTextEdit::textChanged, this, &ProfileField::textChanged);
    } else {
        m_line = new QLineEdit(box);
        m_line->setFrame(false);
        m_line->setMinimumHeight(32);
        // A Latin value (the e-mail, the number) stands beside its label and icon.
        readingdir::keepAtReadingStart(m_line);
        row->addWidget(m_line, 1);
        // Qt emits textChanged for text set by code as well as for typing, so a load reaches the
        // listeners of this field in the same way as the user does.
        connect(m_line, &QLineEdit::textChanged, this, &ProfileField::textChanged);
    }
    col->addWidget(box);
    m_error = new FieldErrorLine(this);
    m_error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(kShopRed.name()));
    col->addWidget(m_error);
    // Has to come last, because setEditable uses the icon, the input and the box made above.
    setEditable(false);
}

// The cast gives both branches of the conditional one type; a QLineEdit pointer and a
// QPlainTextEdit pointer do not convert to each other.
QWidget* ProfileField::input() const { return m_line ? static_cast<QWidget*>(m_line) : m_text; }

QString ProfileField::text() const { return m_line ? m_line->text() : m_text->toPlainText(); }

void ProfileField::setText(const QString& text) {
    if (m_line)
        m_line->setText(text);
    else
        m_text->setPlainText(text);
}

// Disabling the input stops focus and typing. The style sheet goes on the box and reaches the
// editor inside it, so one call recolours both; the icon is painted separately and needs its own
// colour.
void ProfileField::setEditable(bool editable) {
    input()->setEnabled(editable);
    m_icon->setColor(editable ? kShopRed : QColor(0xBD, 0xBD, 0xBD));
    findChild<QWidget*>(QStringLiteral("profileFieldBox"))
        ->setStyleSheet(editable ? QStringLiteral("#profileFieldBox { background: white; border: 1px solid #E0E0E0; "
                                                  "border-radius: 10px; } QLineEdit, QPlainTextEdit { background: "
                                                  "white; color: #1E293B; }")
                                 : QStringLiteral("#profileFieldBox { background: #F3F4F6; border: 1px solid #EEEEEE; "
                                                  "border-radius: 10px; } QLineEdit, QPlainTextEdit { background: "
                                                  "#F3F4F6; color: #9CA3AF; }"));
}

// The key is kept next to the translated text so that code can ask whether the field has an error
// without depending on the language. An empty key clears the message.
void ProfileField::setError(const QString& key) {
    m_errorKey = key;
    m_error->setMessage(key.isEmpty() ? QString() : trKey(key));
}

QString ProfileField::error() const { return m_errorKey; }

// ---- MyShopScreen --------------------------------------------------------------------------------

MyShopScreen::MyShopScreen(QWidget* parent) : authui::Background(parent) {
    setObjectName(QStringLiteral("myShopScreen"));
    // The widgets must exist before the load starts: the coroutine runs at once up to its first
    // wait, and by then it has already switched the page.
    buildContent();
    _loadShopData();
}

// Ends a wait for the sign-in state that is still pending, since its callback uses this screen.
// When no wait was ever started, the disconnect does nothing.
MyShopScreen::~MyShopScreen() { QObject::disconnect(m_authWait); }

QWidget* MyShopScreen::_buildSectionTitle(const QString& titleKey, const FaIconData& icon) {
    // Made without a parent: the layout it is added to gives it one when that layout is attached
    // to a widget, as buildContent does by adding both columns to the form's layout.
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 8, 0, 4);
    row->setSpacing(8);
    row->addWidget(new FaIcon(icon, 16, kShopRed, w));
    QLabel* title = styledLabel(shownLocale().toUpper(trKey(titleKey)), 12, true, kShopRed, w);
    QFont f = title->font();
    f.setWeight(QFont::Black);
    // Wide spacing would pull joined scripts (Arabic, Urdu) apart.
    if (layoutDirection() == Qt::LeftToRight) f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    title->setFont(f);
    row->addWidget(title);
    auto* line = new QWidget(w);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #FFCDD2;"));
    row->addWidget(line, 1, Qt::AlignVCenter);
    return w;
}

void MyShopScreen::buildContent() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("shopTopBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#shopTopBar { background: #1E1E1E; }"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 20, 10);
    barRow->addWidget(styledLabel(trKey("my_shop_profile"), 20, true, Qt::white, bar));
    barRow->addStretch(1);
    m_topEdit = new QPushButton(mnemonicSafe(trKey("edit_details")), bar);
    m_topEdit->setObjectName(QStringLiteral("editDetailsButton"));
    m_topEdit->setIcon(FaIcon::toIcon(fa::pencil, 16, Qt::white));
    m_topEdit->setCursor(Qt::PointingHandCursor);
    m_topEdit->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                            "font-weight: bold; padding: 6px 10px; }"));
    connect(m_topEdit, &QPushButton::clicked, this, [this] { setEditing(true); });
    barRow->addWidget(m_topEdit);
    root->addWidget(bar);

    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages, 1);

    // 0: loading.
    auto* loading = new QWidget(m_pages);
    auto* lcol = new QVBoxLayout(loading);
    auto* ring = new authui::BusyRing(44, loading);
    ring->setColor(kShopRed);
    ring->setObjectName(QStringLiteral("profileLoading"));
    lcol->addWidget(ring, 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    // 1: a load that cannot go on.
    auto* problem = new QWidget(m_pages);
    auto* pcol = new QVBoxLayout(problem);
    m_problem = styledLabel(QString(), 16, true, Qt::white, problem);
    m_problem->setObjectName(QStringLiteral("profileProblem"));
    m_problem->setWordWrap(true);
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setStyleSheet(QStringLiteral("background: rgba(0,0,0,140); color: white; border-radius: 12px; padding: 18px;"));
    pcol->addWidget(m_problem, 0, Qt::AlignCenter);
    m_pages->addWidget(problem);

    // 2: the profile and the messaging settings, at most 1100 wide.
    auto* scroll = new QScrollArea(m_pages);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* holder = new QWidget;
    auto* hrow = new QHBoxLayout(holder);
    hrow->setContentsMargins(16, 20, 16, 20);
    auto* column = new QWidget(holder);
    column->setMaximumWidth(1100);
    auto* ccol = new QVBoxLayout(column);
    ccol->setContentsMargins(0, 0, 0, 0);
    ccol->setSpacing(20);
    hrow->addWidget(column, 1);
    setSeeThroughContent(scroll, holder);
    m_pages->addWidget(scroll);

    auto* card = whiteCard(QStringLiteral("profileCard"), 20, column);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(24, 24, 24, 24);
    cardRow->setSpacing(28);
    ccol->addWidget(card);

    // Left panel.
    auto* left = new QWidget(card);
    left->setFixedWidth(240);
    auto* lp = new QVBoxLayout(left);
    lp->setContentsMargins(0, 0, 0, 0);
    lp->setSpacing(10);
    auto* logoBox = new QWidget(left);
    logoBox->setFixedSize(150, 150);
    m_logo = new QLabel(logoBox);
    m_logo->setObjectName(QStringLiteral("shopLogo"));
    m_logo->setGeometry(0, 0, 150, 150);
    m_camera = new QPushButton(logoBox);
    m_camera->setObjectName(QStringLiteral("pickLogoButton"));
    m_camera->setIcon(FaIcon::toIcon(kCamera, 16, Qt::white));
    m_camera->setCursor(Qt::PointingHandCursor);
    // Widgets placed by hand are not mirrored by a layout, so visualRect does it. Left to right
    // the button sits at x = 110; right to left it sits at x = 150 - 110 - 36 = 4. The direction
    // is read once, while the screen is being built.
    m_camera->setGeometry(QStyle::visualRect(logoBox->layoutDirection(), QRect(0, 0, 150, 150), QRect(110, 110, 36, 36)));
    m_camera->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; border: 2px solid white; border-radius: 18px; }"));
    connect(m_camera, &QPushButton::clicked, this, [this] { _pickShopImage(); });
    lp->addWidget(logoBox, 0, Qt::AlignHCenter);
    m_nameLabel = styledLabel(QString(), 22, true, kShopRed, left);
    m_nameLabel->setObjectName(QStringLiteral("shopNameHeading"));
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setWordWrap(true);
    lp->addWidget(m_nameLabel);
    m_emailLabel = styledLabel(QString(), 13, false, kShopGrey, left);
    m_emailLabel->setObjectName(QStringLiteral("shopEmailHeading"));
    m_emailLabel->setAlignment(Qt::AlignCenter);
    m_emailLabel->setWordWrap(true);
    lp->addWidget(m_emailLabel);
    lp->addStretch(1);
    m_resetPassword = new QPushButton(mnemonicSafe(trKey("reset_password")), left);
    m_resetPassword->setObjectName(QStringLiteral("resetPasswordButton"));
    m_resetPassword->setIcon(FaIcon::toIcon(kUnlock, 16, kShopRed));
    m_resetPassword->setCursor(Qt::PointingHandCursor);
    m_resetPassword->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; background: transparent; border: none; "
                                                  "font-weight: bold; padding: 6px; }"));
    connect(m_resetPassword, &QPushButton::clicked, this, &MyShopScreen::_showForgotPasswordDialog);
    lp->addWidget(m_resetPassword, 0, Qt::AlignHCenter);
    cardRow->addWidget(left);

    // The form, in two columns, with its buttons under it.
    auto* formSide = new QWidget(card);
    auto* fcol = new QVBoxLayout(formSide);
    fcol->setContentsMargins(0, 0, 0, 0);
    fcol->setSpacing(12);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    auto* leftCol = new QVBoxLayout;
    leftCol->setSpacing(10);
    auto* rightCol = new QVBoxLayout;
    rightCol->setSpacing(10);

    m_fields[ShopName] = new ProfileField(QStringLiteral("shop_name"), fa::shop, 1, formSide);
    m_fields[ContactNumber] = new ProfileField(QStringLiteral("contact_number"), fa::phone, 1, formSide);
    m_fields[Email] = new ProfileField(QStringLiteral("email_address"), fa::envelope, 1, formSide);
    m_fields[Address] = new ProfileField(QStringLiteral("complete_shop_address"), kMapMarker, 2, formSide);
    m_fields[Currency] = new ProfileField(QStringLiteral("currency_label"), kExchange, 1, formSide);
    m_fields[CountryCode] = new ProfileField(QStringLiteral("country_code_label"), kFlag, 1, formSide);
    m_fields[Template] = new ProfileField(QStringLiteral("message_template"), kComment, 7, formSide);
    const char* names[] = {"shopNameField", "contactNumberField", "emailField", "addressField",
                           "currencyField", "countryCodeField", "templateField"};
    // Names and fields are matched by index, so this list has to follow the values of the field
    // constants, and both the list and the loop bound must grow with a new field.
    for (int i = 0; i < 7; ++i) m_fields[i]->setObjectName(QLatin1String(names[i]));
    if (auto* e = qobject_cast<QLineEdit*>(m_fields[ContactNumber]->input())) e->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    if (auto* e = qobject_cast<QLineEdit*>(m_fields[Email]->input())) e->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // The address, often Latin, stands beside its label as the one-line values do; the message
    // template is a letter of several paragraphs, each laid out by its own first letter.
    if (auto* e = qobject_cast<QPlainTextEdit*>(m_fields[Address]->input())) readingdir::keepAtReadingStart(e);

    leftCol->addWidget(_buildSectionTitle(QStringLiteral("business_information"), fa::info));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_fields[ShopName], 1);
    nameRow->addWidget(m_fields[ContactNumber], 1);
    leftCol->addLayout(nameRow);
    leftCol->addWidget(m_fields[Email]);
    leftCol->addWidget(m_fields[Address]);
    leftCol->addWidget(_buildSectionTitle(QStringLiteral("regional_settings"), fa::globe));
    auto* regionRow = new QHBoxLayout;
    regionRow->addWidget(m_fields[Currency], 1);
    regionRow->addWidget(m_fields[CountryCode], 1);
    leftCol->addLayout(regionRow);
    leftCol->addStretch(1);

    rightCol->addWidget(_buildSectionTitle(QStringLiteral("whatsapp_message"), kComments));
    QLabel* hint = styledLabel(trKey("whatsapp_template_hint"), 12, false, kShopGrey, formSide);
    hint->setWordWrap(true);
    rightCol->addWidget(hint);
    auto* tags = new QWidget(formSide);
    auto* tagGrid = new QGridLayout(tags);
    tagGrid->setContentsMargins(0, 0, 0, 0);
    tagGrid->setSpacing(6);
    const char* placeholders[] = {"{customer_name}", "{shop_name}",      "{serial_no}",      "{delivery_date}",
                                  "{total_amount}",  "{advance_amount}", "{balance_amount}", "{currency}"};
    int i = 0;
    for (const char* tag : placeholders) {
        QLabel* t = styledLabel(QString::fromLatin1(tag), 11, false, QColor(0x55, 0x55, 0x55), tags);
        t->setStyleSheet(QStringLiteral("background: #EEEEEE; color: #555555; border-radius: 6px; padding: 3px 6px; "
                                        "font-family: monospace;"));
        readingdir::keepAtReadingStart(t);
        // Fills the grid row by row, two tags to a row: the fifth tag has i = 4 and goes to row 2,
        // column 0.
        tagGrid->addWidget(t, i / 2, i % 2);
        ++i;
    }
    rightCol->addWidget(tags);
    rightCol->addWidget(m_fields[Template]);
    rightCol->addStretch(1);

    columns->addLayout(leftCol, 1);
    columns->addLayout(rightCol, 1);
    fcol->addLayout(columns);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_editProfile = redButton(trKey("edit_profile"), fa::pencil, formSide);
    m_editProfile->setObjectName(QStringLiteral("editProfileButton"));
    connect(m_editProfile, &QPushButton::clicked, this, [this] { setEditing(true); });
    m_discard = shopOutlinedButton(trKey("discard"), fa::times, formSide);
    m_discard->setObjectName(QStringLiteral("discardButton"));
    connect(m_discard, &QPushButton::clicked, this, [this] {
        // The load overwrites the edited fields with the stored values, and its first step hides
        // the page, so the old values are not seen changing. It may still be waiting when
        // setEditing runs; the setLoading(false) at its end then brings the edit buttons back. A
        // logo picked meanwhile stays, because _pickShopImage replaces the file at once.
        _loadShopData();
        setEditing(false);
    });
    m_save = redButton(trKey("save_changes"), fa::check, formSide);
    m_save->setObjectName(QStringLiteral("saveProfileButton"));
    connect(m_save, &QPushButton::clicked, this, [this] { _saveProfile(); });
    buttons->addWidget(m_editProfile);
    buttons->addWidget(m_discard);
    buttons->addWidget(m_save);
    fcol->addLayout(buttons);
    cardRow->addWidget(formSide, 1);

    // These two fields feed the headings beside the form, so the headings follow each keystroke,
    // even before anything is saved.
    connect(m_fields[ShopName], &ProfileField::textChanged, this, &MyShopScreen::refreshLeftPanel);
    connect(m_fields[Email], &ProfileField::textChanged, this, &MyShopScreen::refreshLeftPanel);

    m_messagingSlot = new QVBoxLayout;
    m_messagingSlot->setContentsMargins(0, 0, 0, 0);
    auto* messaging = new WhatsAppSettingsCard(column);
    // When the settings card reports changed templates, the form's copy is reloaded, unless the
    // user has an edit in it.
    connect(messaging, &WhatsAppSettingsCard::templatesChanged, this, &MyShopScreen::refreshTemplate);
    m_messagingSlot->addWidget(messaging);
    ccol->addLayout(m_messagingSlot);
    ccol->addStretch(1);

    // These calls stay at the end: setLoading calls setEditing, which touches the buttons and all
    // fields built above.
    setLoading(true);
    setEditing(false);
    refreshLeftPanel();
}

void MyShopScreen::setLoading(bool loading) {
    m_loading = loading;
    // The page is switched before setEditing runs, because setEditing reads the current page to
    // decide whether the top edit button may show. Passing false leads to the profile page, also
    // from the problem page.
    m_pages->setCurrentIndex(loading ? 0 : 2);
    setEditing(m_editing);
}

void MyShopScreen::showProblem(const QString& text) {
    m_loading = false;
    m_problem->setText(text);
    m_pages->setCurrentIndex(1);
    // Hidden directly, as setEditing is not called here. A later setEditing(false), such as the
    // one in Discard, keeps it hidden because the current page is then 1 and not 2.
    m_topEdit->hide();
}

void MyShopScreen::refreshTemplate() {
    // Text that differs from what was last put in the field is the user's own edit and must not be
    // overwritten. If "A" was shown and "B" is stored now, a field still reading "A" becomes "B",
    // while one reading "A!" is left alone and still counts as changed when saving.
    if (m_fields[Template]->text() != m_templateShown) return;
    m_templateShown = WhatsappTemplate::load();
    m_fields[Template]->setText(m_templateShown);
}

void MyShopScreen::setEditing(bool editing) {
    // Runs just on the step from viewing to editing, so that editing starts from the stored
    // template. setLoading calls this method with the mode unchanged, which must not reload
    // anything.
    if (editing && !m_editing) refreshTemplate();
    m_editing = editing;
    // While a load runs neither edit button is offered, so editing cannot be started on fields
    // that are about to be filled.
    const bool viewing = !m_loading && !editing;
    m_topEdit->setVisible(viewing && m_pages->currentIndex() == 2);
    m_editProfile->setVisible(viewing);
    m_resetPassword->setVisible(!editing);
    m_discard->setVisible(editing);
    m_save->setVisible(editing);
    m_camera->setVisible(editing);
    for (ProfileField* f : m_fields) f->setEditable(editing);
}

void MyShopScreen::refreshLeftPanel() {
    const QString name = m_fields[ShopName]->text();
    // An empty name would leave a hole under the logo, so the translated field label stands in for
    // it.
    m_nameLabel->setText(name.isEmpty() ? trKey("shop_name") : name);
    m_emailLabel->setText(m_fields[Email]->text());
    m_logo->setPixmap(roundLogo(m_logoFile, 150));
}

shopprofile::Editor MyShopScreen::editor() const {
    // An admin edits the profile of the stored owner id, and other users edit the one under their
    // own Firebase uid. The flag travels with the id because it says which kind of id this is.
    // Without a signed-in user the id can be empty, so callers test valid() first.
    if (shopprofile::signedInAsAdmin()) return {true, shopprofile::storedOwnerId()};
    return {false, FirebaseAuth::instance().currentUser().uid};
}

QCoro::Task<void> MyShopScreen::_loadShopData() {
    // A QCoro task keeps running when its caller drops it, and the screen can be deleted during
    // the wait. This pointer lives in the coroutine's own frame and turns null in that case, so it
    // must be checked after the wait before any member is used.
    QPointer<MyShopScreen> self(this);
    setLoading(true);
    FirebaseAuth& auth = FirebaseAuth::instance();
    // An admin's id comes from storage and needs no Firebase state, so just the other case has to
    // wait. Asking too early would take a user who is still being restored for one who is signed
    // out.
    if (!shopprofile::signedInAsAdmin() && !auth.initialStateSent()) {
        // The hosted user is restored after start-up: load once its first state is known.
        if (!m_authWait) {
            // A single subscription serves all calls made during the wait. It is dropped before
            // the load is started again, so later sign-in changes do not reload the form over the
            // user's edits.
            m_authWait = auth.subscribe(this, [this](const FirebaseUser&) {
                QObject::disconnect(m_authWait);
                _loadShopData();
            });
        }
        // The loading page stays up; the callback above starts the load afresh.
        co_return;
    }
    const shopprofile::Editor who = editor();
    if (!who.valid()) {
        showProblem(trKey("shop_profile_signed_out"));
        co_return;
    }
    auto load = shopprofile::load(who);
    const shopprofile::LoadResult result = co_await std::move(load);
    if (!self) co_return;
    if (!result.ok) {
        showProblem(trKey("failed_load_profile", {{QStringLiteral("error"), result.error}}));
        co_return;
    }
    const ShopProfileFields& f = result.fields;
    m_fields[ShopName]->setText(f.shopName);
    m_fields[Email]->setText(f.email);
    m_fields[ContactNumber]->setText(f.contactNumber);
    m_fields[Address]->setText(f.address);
    m_fields[Currency]->setText(f.currency);
    m_fields[CountryCode]->setText(f.countryCode);
    // The field and m_templateShown are set together, here and in refreshTemplate; if they drifted
    // apart, untouched text would look like an edit and be saved.
    m_templateShown = WhatsappTemplate::load();
    m_fields[Template]->setText(m_templateShown);
    // Discard also comes through here, so messages from a failed validation have to be cleared
    // along with the values they were about.
    for (ProfileField* field : m_fields) field->setError(QString());
    // The logo is read before the page is switched, so the card appears with its picture in place.
    _loadShopImage();
    setLoading(false);
}

QString MyShopScreen::logoOwnerId() {
    Preferences& prefs = Preferences::instance();
    // The stored id wins. If there is none, the uid of the signed-in user is used and also written
    // to the preferences, so later calls find it there. The result is empty when neither exists,
    // and callers then leave the logo alone.
    QString id = prefs.stringOr(QLatin1String(prefkeys::userId));
    if (id.isEmpty()) {
        const FirebaseUser user = FirebaseAuth::instance().currentUser();
        if (!user.isNull()) {
            id = user.uid;
            prefs.setString(QLatin1String(prefkeys::userId), id);
        }
    }
    return id;
}

void MyShopScreen::_loadShopImage() {
    const QString id = logoOwnerId();
    // Cleared first, so that a missing id or file falls back to the shop icon and not to the logo
    // shown before.
    m_logoFile.clear();
    if (!id.isEmpty()) {
        const QString path = ShopService::logoPath(id);
        if (QFileInfo(path).isFile()) m_logoFile = path;
    }
    refreshLeftPanel();
}

QCoro::Task<void> MyShopScreen::_pickShopImage() {
    QPointer<MyShopScreen> self(this);
    auto pick = seams::dialogs().openFiles(trKey("choose_shop_logo"),
                                           QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"), false);
    const QStringList chosen = co_await std::move(pick);
    // Cancelling the file dialog gives no usable path and ends here without a message. The test of
    // self has to come first, since the code after it uses the screen.
    if (!self || chosen.isEmpty() || chosen.first().isEmpty()) co_return;
    const QString id = logoOwnerId();
    if (id.isEmpty()) co_return;
    QString error;
    // Takes effect at once and is not tied to Save. On either failure below m_logoFile is left as
    // it was, so the panel keeps showing the previous picture.
    const auto change = ShopService::replaceLogo(chosen.first(), id, &error);
    auto context = WidgetScreenContext::of(this);
    if (change == ShopService::LogoChange::NotAnImage) {
        context->showSnackBar(trKey("logo_not_an_image"), 4000, ScreenContext::Tone::Error);
        co_return;
    }
    if (change == ShopService::LogoChange::NotWritten) {
        logLine(lcShop, QStringLiteral("Shop logo not written: ") + error);
        context->showSnackBar(trKey("logo_not_saved", {{QStringLiteral("error"), error}}), 4000,
                              ScreenContext::Tone::Error);
        co_return;
    }
    // The path may be the same as before, so comparing paths would not reveal a new logo; the
    // refresh is what makes roundLogo read the file again.
    m_logoFile = ShopService::logoPath(id);
    refreshLeftPanel();
    context->showSnackBar(trKey("logo_updated_success"), 3000, ScreenContext::Tone::Success);
}

bool MyShopScreen::validate() {
    // Each checked field gets its result before any of them is looked at, so all mistakes are
    // marked in one go and not one per attempt. A passing field gets an empty key, which removes
    // its old message.
    m_fields[ShopName]->setError(shopprofile::requiredError(m_fields[ShopName]->text()));
    m_fields[ContactNumber]->setError(shopprofile::requiredError(m_fields[ContactNumber]->text()));
    m_fields[Email]->setError(shopprofile::emailError(m_fields[Email]->text()));
    m_fields[Address]->setError(shopprofile::requiredError(m_fields[Address]->text()));
    // The limit is the same for both fields, but each passes its own message key for a value that
    // is too long.
    m_fields[Currency]->setError(shopprofile::maxFiveError(m_fields[Currency]->text(), "max_5_chars"));
    m_fields[CountryCode]->setError(shopprofile::maxFiveError(m_fields[CountryCode]->text(), "too_long"));
    for (ProfileField* f : m_fields)
        if (!f->error().isEmpty()) return false;
    return true;
}

QCoro::Task<void> MyShopScreen::_saveProfile() {
    QPointer<MyShopScreen> self(this);
    if (!validate()) co_return;
    // Worked out again at the time of saving, not remembered from the load, so the save goes to
    // whoever is signed in now.
    const shopprofile::Editor who = editor();
    if (!who.valid()) co_return;
    ShopProfileFields fields;
    fields.shopName = m_fields[ShopName]->text();
    fields.email = m_fields[Email]->text();
    fields.contactNumber = m_fields[ContactNumber]->text();
    fields.address = m_fields[Address]->text();
    fields.currency = m_fields[Currency]->text();
    fields.countryCode = m_fields[CountryCode]->text();
    // The template is written only when the user changed it: the field's text may be older than
    // the stored template (saved from the messaging settings, or read from the gateway since).
    const QString templateText = m_fields[Template]->text();
    // Decided before the wait, together with the text itself, so both describe the same moment
    // even if the field changes while the save is running.
    const bool templateChanged = templateText != m_templateShown;
    // nullopt means that the template is to be left alone, which differs from an empty string:
    // that is a template the user has cleared.
    auto save = shopprofile::save(who, fields, templateChanged ? std::optional<QString>(templateText) : std::nullopt);
    const shopprofile::SaveResult result = co_await std::move(save);
    if (!self) co_return;
    // A save that failed half way may still have stored the new name.
    emit profileSaved();
    // The slots connected to profileSaved run inside the emit and may delete this screen, so it
    // has to be checked a second time.
    if (!self) co_return;
    auto context = WidgetScreenContext::of(this);
    // The screen stays in editing mode after a failure, so the typed values are kept and Save can
    // be pressed again.
    if (!result.ok) {
        context->showSnackBar(trKey("failed_save_profile", {{QStringLiteral("error"), result.error}}), 4000,
                              ScreenContext::Tone::Error);
        co_return;
    }
    // Updated just after a successful save, so a failed one still counts as changed and sends the
    // template again. Without this line refreshTemplate would take the saved text for an unsaved
    // edit and stop following later changes.
    if (templateChanged) m_templateShown = templateText;
    setEditing(false);
    // In all three outcomes below the save itself succeeded and editing has ended; they differ in
    // what became of the remaining part, which was refused, is queued, or is done.
    if (result.rest == shopprofile::SaveResult::Rest::Refused)
        context->showSnackBar(trKey("profile_saved_server_refused", {{QStringLiteral("error"), result.restMessage}}),
                              5000, ScreenContext::Tone::Warning);
    else if (result.rest == shopprofile::SaveResult::Rest::Queued)
        context->showSnackBar(trKey("profile_saved_will_sync"), 4000, ScreenContext::Tone::Warning);
    else
        context->showSnackBar(trKey("profile_saved_success"), 3000, ScreenContext::Tone::Success);
}

void MyShopScreen::_showForgotPasswordDialog() {
    QPointer<MyShopScreen> self(this);
    auto* dialog = new profileui::ForgotPasswordDialog(this, [self](const QString& email) {
        if (self) self->sendResetEmail(email.trimmed());
    });
    CardDialog::run(dialog);
}

// The address is taken by value so that it lives in the coroutine's frame; a reference to the
// caller's trimmed temporary would dangle after the first wait.
QCoro::Task<void> MyShopScreen::sendResetEmail(QString email) {
    QPointer<MyShopScreen> self(this);
    auto send = FirebaseAuth::instance().sendPasswordResetEmail(email);
    const AuthResult result = co_await std::move(send);
    // An unknown address counts as sent: the answer must not tell which addresses have accounts.
    if (result.ok() || result.code == QLatin1String("user-not-found")) {
        // The dialog has already confirmed, so success needs no further message. Both log lines
        // leave out the address.
        logLine(lcAuth, QStringLiteral("Password reset e-mail sent"));
        co_return;
    }
    // Logged before the screen is checked, so a failure is recorded even if the user has moved on;
    // the snack bar needs a screen that still exists.
    logLine(lcAuth, QStringLiteral("Password reset e-mail not sent: ") + result.code);
    if (!self) co_return;
    WidgetScreenContext::of(self)->showSnackBar(
        trKey("reset_email_failed", {{QStringLiteral("error"), result.message}}), 5000, ScreenContext::Tone::Error);
}
