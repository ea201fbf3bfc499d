#pragma once

#include "services/shop_profile.h"
#include "ui/shell/auth_widgets.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>

class FieldErrorLine;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// One field of the profile form: the label above, the icon before the text, the check's message
// under it. Enabled only while the profile is edited.
class ProfileField : public QWidget {
    Q_OBJECT
public:
    ProfileField(const QString& labelKey, const FaIconData& icon, int lines, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    void setEditable(bool editable);
    void setError(const QString& key); // "" hides it
    QString error() const;
    QWidget* input() const;

signals:
    void textChanged();

private:
    FaIcon* m_icon = nullptr;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_text = nullptr;
    FieldErrorLine* m_error = nullptr;
    QString m_errorKey;
};

// Home-frame entry 6 ("My Shop Profiles", owners and admins): the shop's name, contact number,
// e-mail, address, currency, dialling code, order-receipt template and logo, the password reset,
// and below them the messaging settings. An owner edits its own profile; the shop's admin edits
// the owner's REST record (it has no document of the shop).
class MyShopScreen : public authui::Background {
    Q_OBJECT
public:
    enum Field { ShopName, ContactNumber, Email, Address, Currency, CountryCode, Template };

    explicit MyShopScreen(QWidget* parent = nullptr);
    ~MyShopScreen() override;

    bool isLoading() const { return m_loading; }
    bool isEditing() const { return m_editing; }
    ProfileField* field(Field f) const { return m_fields[f]; }
    // The messaging settings card's place, under the profile card.
    QVBoxLayout* messagingSlot() const { return m_messagingSlot; }
    QString logoFile() const { return m_logoFile; }

    QCoro::Task<void> _loadShopData();

signals:
    // A save of the profile ended: the stored shop name and address may have changed (also when
    // a later step of a save failed).
    void profileSaved();

private:
    void buildContent();
    void setLoading(bool loading);
    void showProblem(const QString& text);
    void setEditing(bool editing);
    void refreshLeftPanel();
    // The template field follows the stored order-receipt template while the user has not
    // changed what it shows.
    void refreshTemplate();
    bool validate();
    shopprofile::Editor editor() const;
    QString logoOwnerId();
    void _loadShopImage();
    QCoro::Task<void> _pickShopImage();
    QCoro::Task<void> _saveProfile();
    void _showForgotPasswordDialog();
    QCoro::Task<void> sendResetEmail(QString email);
    QWidget* _buildSectionTitle(const QString& titleKey, const FaIconData& icon);

    bool m_loading = true;
    bool m_editing = false;
    QMetaObject::Connection m_authWait;
    QString m_logoFile;
    // The template text the field was last given; a save writes the field only when it differs.
    QString m_templateShown;

    QStackedWidget* m_pages = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_topEdit = nullptr;
    QPushButton* m_editProfile = nullptr;
    QPushButton* m_discard = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_resetPassword = nullptr;
    QPushButton* m_camera = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_emailLabel = nullptr;
    ProfileField* m_fields[7] = {};
    QVBoxLayout* m_messagingSlot = nullptr;
};
