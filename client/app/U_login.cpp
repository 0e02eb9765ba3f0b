/*
 * Runs the modal login: a fixed-size dialog over a painted background, with a card for shop name,
 * user number and password, and a corner button for the server settings. The boxes start from the
 * shop and number remembered last time, and the destructor saves whatever they hold then. Login
 * posts the three fields. Only a successful reply with a user object fills the shared
 * LoginContext, gives the service its token and accepts the dialog. The post and the reply
 * handling run inside guarded.
 */
#include "app/U_login.h"

#include "app/LoginBackground.h"
#include "app/U_serverSetting.h"
#include "service/u_Public.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace {

// Restores the normal cursor however the login ends.
struct BusyCursor
{
    // The cursor is set on construction and restored on destruction, so both a return and an
    // exception out of the login end the wait cursor.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// Shows the password as "*" whatever the platform's own mask character is.
class PasswordStarStyle : public QProxyStyle
{
public:
    // Proxies a Fusion style and alters only the password mask hint.
    PasswordStarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

bool TFlogin::bShowForm(ServiceClient &service, LoginContext &login, QWidget *parent,
                        const SettingsFolders &folders)
{
    // The dialog lives on the stack: exec blocks until it closes, and leaving this function runs
    // the destructor that saves the shop and number.
    TFlogin window(service, login, folders, parent);
    return window.exec() == QDialog::Accepted;
}

TFlogin::TFlogin(ServiceClient &service, LoginContext &login, const SettingsFolders &folders, QWidget *parent)
    : QDialog(parent), m_service(service), m_login(login), m_folders(folders)
{
    setObjectName(QStringLiteral("TFlogin"));
    setWindowTitle(QApplication::applicationName() + QStringLiteral(" | 用户登录"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(1030, 580);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(400);

    Edit_Ename = new QLineEdit(card);
    Edit_Ename->setObjectName(QStringLiteral("Edit_Ename"));
    Edit_Num = new QLineEdit(card);
    Edit_Num->setObjectName(QStringLiteral("Edit_Num"));
    Edit_Pwd = new QLineEdit(card);
    Edit_Pwd->setObjectName(QStringLiteral("Edit_Pwd"));
    Edit_Pwd->setEchoMode(QLineEdit::Password);
    auto *stars = new PasswordStarStyle;
    // setStyle does not take ownership, so the style is parented to the password box and deleted
    // with it.
    stars->setParent(Edit_Pwd);
    Edit_Pwd->setStyle(stars);

    Label1 = templateparts::label(card, QStringLiteral("店铺名称"), Edit_Ename);
    Label2 = templateparts::label(card, QStringLiteral("用户名"), Edit_Num);
    Label3 = templateparts::label(card, QStringLiteral("密码"), Edit_Pwd);
    Bit_Into = templateparts::button(card, QStringLiteral("Bit_Into"), QStringLiteral("登录"));
    Bit_Close = templateparts::button(card, QStringLiteral("Bit_Close"), QStringLiteral("退出"));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(Bit_Into, 1);
    buttons->addWidget(Bit_Close, 1);
    auto *form = new QGridLayout(card);
    form->setContentsMargins(28, 26, 36, 26);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(14);
    form->addWidget(Label1, 0, 0);
    form->addWidget(Edit_Ename, 0, 1);
    form->addWidget(Label2, 1, 0);
    form->addWidget(Edit_Num, 1, 1);
    form->addWidget(Label3, 2, 0);
    form->addWidget(Edit_Pwd, 2, 1);
    form->addLayout(buttons, 3, 1);
    form->setColumnStretch(1, 1);

    // Kept in the corner, apart from the login column.
    Bit_Server = templateparts::button(this, QStringLiteral("Bit_Server"), QStringLiteral("服务器设置"));
    Bit_Server->setFlat(true);
    Bit_Server->setCursor(Qt::PointingHandCursor);
    // The tooltip shows the server address in use; it is refreshed below only when the settings
    // dialog returns true.
    Bit_Server->setToolTip(m_service.baseUrl().toString());

    auto *corner = new QHBoxLayout;
    corner->addStretch(1);
    corner->addWidget(Bit_Server);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 10);
    layout->addStretch(4);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(5);
    layout->addLayout(corner);

    setTabOrder(Edit_Ename, Edit_Num);
    setTabOrder(Edit_Num, Edit_Pwd);
    setTabOrder(Edit_Pwd, Bit_Into);
    setTabOrder(Bit_Into, Bit_Close);
    setTabOrder(Bit_Close, Bit_Server);

    connect(Edit_Ename, &QLineEdit::returnPressed, Edit_Num, [this] { Edit_Num->setFocus(); });
    connect(Edit_Num, &QLineEdit::returnPressed, Edit_Pwd, [this] { Edit_Pwd->setFocus(); });
    // Enter in the password box goes through loginWithBusyCursor and so shows the wait cursor; a
    // click on the button calls login without it.
    connect(Edit_Pwd, &QLineEdit::returnPressed, this, &TFlogin::loginWithBusyCursor);
    connect(Bit_Into, &QPushButton::clicked, this, &TFlogin::login);
    connect(Bit_Close, &QPushButton::clicked, this, &QDialog::reject);
    connect(Bit_Server, &QPushButton::clicked, this, [this] {
        if (TFserverSetting::bShowForm(this, m_service, m_folders))
            Bit_Server->setToolTip(m_service.baseUrl().toString());
    });

    const LoginMemory memory = LoginMemory::load(m_folders);
    Edit_Ename->setText(memory.ename);
    Edit_Num->setText(memory.num);
    // A returning operator finds shop and number filled in and starts in the password box.
    if (memory.ename.isEmpty())
        Edit_Ename->setFocus();
    else if (memory.num.isEmpty())
        Edit_Num->setFocus();
    else
        Edit_Pwd->setFocus();
}

TFlogin::~TFlogin()
{
    // Remembered after success and after cancel alike; a failed write changes nothing else.
    LoginMemory{Edit_Ename->text(), Edit_Num->text()}.save(m_folders);
}

void TFlogin::loginWithBusyCursor()
{
    BusyCursor busy;
    // click emits clicked at once, so login runs and ends while busy is alive.
    Bit_Into->click();
}

void TFlogin::login()
{
    // Only the shop name is required here; an empty number or password goes to the server as
    // typed.
    if (Edit_Ename->text().isEmpty()) {
        Messages::info(this, QStringLiteral("请输入店铺名称"));
        Edit_Ename->setFocus();
        return;
    }
    guarded(this, [this] {
        // The three boxes go as typed: shop names and numbers may carry meaningful blanks.
        const QString replyText = m_service.PostForm(QStringLiteral("loginByUserNum.do?"),
                                                     {QStringLiteral("enterpriseName=") + Edit_Ename->text(),
                                                      QStringLiteral("userNum=") + Edit_Num->text(),
                                                      QStringLiteral("passWord=") + Edit_Pwd->text()});
        // A reply that is not ok shows its message and moves focus to the number box, keeping the
        // shop name; m_login is left as it was.
        const ServiceReply reply = ServiceReply::parse(replyText);
        if (!reply.ok()) {
            Messages::info(this, reply.message(MessageForm::DataAlone));
            Edit_Num->setFocus();
            return;
        }
        const QJsonValue payload = reply.payload();
        // A success without a user object is thrown as a ServiceError for guarded to handle, and
        // the dialog is not accepted.
        if (!payload.isObject())
            throw ServiceError(QStringLiteral("登录回复中没有用户信息"));
        const LoginContext context = LoginContext::fromJson(payload.toObject());
        // The context is taken only from a complete reply, and the token reaches the service
        // before accept ends exec.
        m_login = context;
        m_service.setToken(context.token);
        accept();
    });
}

void TFlogin::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole background is repainted on each paint event from the window's rectangle.
    paintLoginBackground(painter, rect());
}
