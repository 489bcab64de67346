/*
 * Tries the data folder's lock and asks the user only when another process holds it. Any other
 * outcome of acquire lets this process go on as the owner. When the folder is held, the message
 * names the folder and the holder, and the answer picks read-only or quit.
 */
#include "app/FolderClaim.h"

#include "app/MessageBox.h"
#include "storage/FolderLock.h"

#include <QDir>

namespace FolderClaim {

namespace {

QString holderText(const FolderLock::Holder& holder)
{
    // A holder without a program name shows as "?"; the host part is added only when a host is
    // known.
    QString text = QStringLiteral("программа «%1», процесс %2")
                       .arg(holder.program.isEmpty() ? QStringLiteral("?") : holder.program)
                       .arg(holder.pid);
    if (!holder.host.isEmpty()) {
        text += QStringLiteral(" на компьютере «%1»").arg(holder.host);
    }
    return text;
}

} // namespace

Mode claim(QWidget* parent, FolderLock& lock, const QString& folder)
{
    // Every outcome but HeldByOther, including one where no lock could be made, continues as the
    // owner.
    if (lock.acquire() != FolderLock::Outcome::HeldByOther) {
        return Mode::Own;
    }
    const QString text =
        QStringLiteral("Папка данных \"%1\" уже открыта другим окном Кварнеля (%2).\r\n\r\n"
                       "Второе окно может открыть её только для чтения: списки и отчеты видны, но "
                       "отчеты и журнал не очищаются и ничего не сохраняется. Чтобы работать с "
                       "данными, закройте другое окно и запустите программу снова.")
            .arg(QDir::toNativeSeparators(folder), holderText(lock.holder()));
    const QMessageBox::StandardButton answer =
        MessageBox::choose(parent, QStringLiteral("Папка данных занята"), text,
                           QStringLiteral("Открыть только для чтения"), QStringLiteral("Выйти"));
    // Only Yes leads to read-only; any other answer quits.
    return answer == QMessageBox::Yes ? Mode::ReadOnly : Mode::Quit;
}

} // namespace FolderClaim
