/*
 * Lets the user type a unit's name and address, ask the unit for its status, and add it to the
 * scales registry as a found unit is added. typedConnection normalises the typed address and shows
 * why it was refused. checkConnection runs the status request inside a local event loop and keeps
 * the answer in m_answer, and the address it belongs to in m_checkedConnection. accept reuses that
 * answer while the address is unchanged and checks again otherwise, then hands the name, address,
 * reachability and code to ScalesMerge::AddUnit. reject aborts the client's requests during a
 * check, so the check's loop returns and nothing is added.
 */
#include "app/AddScalesDialog.h"

#include "app/MessageBox.h"
#include "device/DeviceClient.h"
#include "scales/ScalesList.h"
#include "scales/ScalesMerge.h"
#include "scales/UnitAddress.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddScalesDialog::AddScalesDialog(ScalesList& scales, QWidget* parent)
    : QDialog(parent), m_scales(scales), m_client(std::make_unique<DeviceClient>()),
      m_nameEdit(new QLineEdit(this)), m_addressEdit(new QLineEdit(this)),
      m_checkButton(new QPushButton(QStringLiteral("Проверить связь"), this)),
      m_resultLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("AddScalesDialog"));
    setWindowTitle(QStringLiteral("Добавление весов вручную"));
    m_nameEdit->setObjectName(QStringLiteral("AddScalesNameEdit"));
    // The field starts with the default new-unit name, all of it selected, so the first keystroke
    // replaces it.
    m_nameEdit->setText(ScalesMerge::kNewScalesName);
    m_nameEdit->selectAll();
    m_addressEdit->setObjectName(QStringLiteral("AddScalesAddressEdit"));
    m_addressEdit->setPlaceholderText(QStringLiteral("192.168.1.20:5001"));
    m_addressEdit->setToolTip(
        QStringLiteral("Адрес IPv4 весов и, через двоеточие, их порт (без порта — %1)")
            .arg(UnitAddress::kDefaultPort));
    m_checkButton->setObjectName(QStringLiteral("AddScalesCheckButton"));
    // Not auto-default: Enter in a field goes to the dialog's default button instead of starting a
    // check.
    m_checkButton->setAutoDefault(false);
    m_resultLabel->setObjectName(QStringLiteral("AddScalesResultLabel"));
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setMinimumWidth(360);
    // Selectable so an address or an error text in the result can be copied.
    m_resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Добавить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отменить"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Наименование:"), m_nameEdit);
    form->addRow(QStringLiteral("Адрес и порт:"), m_addressEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_checkButton, 0, Qt::AlignLeft);
    layout->addWidget(m_resultLabel);
    layout->addWidget(buttons);

    connect(m_checkButton, &QPushButton::clicked, this, &AddScalesDialog::checkConnection);
    // accepted goes to the overridden accept, so every check there runs before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &AddScalesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AddScalesDialog::reject);
}

// Defaulted here, where DeviceClient's header is included: unique_ptr needs the complete type to
// delete it, and the header only declares the class.
AddScalesDialog::~AddScalesDialog() = default;

void AddScalesDialog::say(const QString& text)
{
    m_resultLabel->setText(text);
}

QString AddScalesDialog::typedConnection()
{
    QString why;
    // Normalise returns an empty string for any address it refuses and puts the reason in why; the
    // caller treats empty as "already explained".
    const QString connection = UnitAddress::Normalise(m_addressEdit->text(), &why);
    if (connection.isEmpty()) {
        say(QStringLiteral("Адрес не принят. ") + why);
        m_addressEdit->setFocus();
    }
    return connection;
}

bool AddScalesDialog::checkConnection()
{
    const QString connection = typedConnection();
    // m_checking refuses a second check started while the first one's nested loop is still
    // running, for example through accept.
    if (connection.isEmpty() || m_checking) {
        return false;
    }
    m_checking = true;
    m_checkButton->setEnabled(false);
    say(QStringLiteral("Проверка связи с весами %1...").arg(connection));
    bool answered = false;
    QEventLoop loop;
    // The callback may run before RequestDeviceStatus returns, which is why answered is tested
    // before exec: quitting a loop that has not started yet does not stop a later exec.
    RequestDeviceStatus(*m_client, connection, [&](const StatusCheck::Answer& answer) {
        m_answer = answer;
        answered = true;
        loop.quit();
    });
    // The dialog keeps answering (Esc stops the check) while the unit is asked; the request
    // ends by itself within the status check's deadline.
    if (!answered) {
        loop.exec();
    }
    m_checking = false;
    m_checkButton->setEnabled(true);
    // A cancelled check leaves no checked address, so the next accept asks the unit again instead
    // of trusting a cancelled answer.
    m_checkedConnection = m_answer.cancelled ? QString() : connection;
    if (m_answer.cancelled) {
        say(QStringLiteral("Проверка связи остановлена."));
    } else if (!m_answer.ok()) {
        say(QStringLiteral("Весы %1 не ответили. Проверьте адрес и порт, что весы включены и "
                           "что сеть пропускает связь с ними. %2")
                .arg(connection, m_answer.error));
    } else if (m_answer.code.isEmpty() || m_answer.code == QStringLiteral("0")) {
        say(QStringLiteral("Весы %1 на связи. Своего кода у них нет (в списке: «-»).")
                .arg(connection));
    } else {
        say(QStringLiteral("Весы %1 на связи. Код весов: %2.").arg(connection, m_answer.code));
    }
    return !m_answer.cancelled && m_answer.ok();
}

void AddScalesDialog::accept()
{
    // Enter pressed while a check's loop runs is ignored; the check's own result decides what
    // happens next.
    if (m_checking) {
        return;
    }
    const QString name = m_nameEdit->text().trimmed();
    if (name.isEmpty()) {
        say(QStringLiteral("Введите наименование весов, по которому их узнают в цехе."));
        m_nameEdit->setFocus();
        return;
    }
    const QString connection = typedConnection();
    if (connection.isEmpty()) {
        return;
    }
    // A negative row means the address is not yet in the registry; a duplicate is refused and the
    // existing row's name is shown.
    const int existing = m_scales.rowOfConnection(connection);
    if (existing >= 0) {
        say(QStringLiteral("Весы с адресом %1 уже есть в списке: «%2».")
                .arg(connection, m_scales.text(existing, QStringLiteral("name"))));
        return;
    }
    // The row gets the code the check reported, as a found unit does: check first when the
    // address was not checked as it stands now.
    if (connection != m_checkedConnection) {
        // The dialog stays open without adding when this check is cancelled.
        checkConnection();
        if (m_answer.cancelled) {
            return;
        }
    }
    // A unit that did not answer is added only after the user confirms; it then goes in as not
    // reachable, with whatever code m_answer holds.
    if (!m_answer.ok() &&
        MessageBox::question(
            this, QStringLiteral("Добавление весов"),
            QStringLiteral("Весы %1 не ответили.\r\n\r\nДобавить их в список всё равно? Они будут "
                           "отмечены «Не в сети», пока не ответят при обновлении.")
                .arg(connection)) != QMessageBox::Yes) {
        return;
    }
    QString error;
    // AddUnit reports failure with a negative row and fills error; m_addedRow then stays negative,
    // so addedRow still says nothing was added.
    m_addedRow =
        ScalesMerge::AddUnit(m_scales, name, connection, m_answer.ok(), m_answer.code, &error);
    if (m_addedRow < 0) {
        say(error);
        return;
    }
    QDialog::accept();
}

void AddScalesDialog::reject()
{
    // A check under way ends at once; its loop then returns and nothing is added.
    if (m_checking) {
        // Ends the running request at once; its callback quits the check's loop, and
        // checkConnection unwinds after the dialog has been rejected.
        m_client->abortAll();
    }
    QDialog::reject();
}
