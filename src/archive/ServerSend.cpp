#include "archive/ServerSend.h"

#include "archive/ArchiveFile.h"
#include "archive/ArchiveTime.h"
#include "archive/ServerSession.h"
#include "storage/Aside.h"
#include "storage/DatabaseErrors.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"

#include <QFile>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

namespace {

const QString kSupport = QStringLiteral("\r\n\r\nСведения для службы поддержки: ");

// A cancel that reaches the server between two statements is lost: asked again this often
// while the work still runs.
constexpr int kCancelEveryTicks = 20;

constexpr const char* kTimedOut = "57014";  // statement time-out, or a cancel
constexpr const char* kDuplicate = "23505"; // the direct copy met a row already there

void drain(PGconn* pg)
{
    while (PGresult* rest = PQgetResult(pg)) {
        PQclear(rest);
    }
}

} // namespace

// A waiting row as read for one batch: where it is in the file, its key, its COPY line.
struct ServerSend::Row {
    long long rowid = 0;
    using Value = std::unique_ptr<sqlite3_value, decltype(&sqlite3_value_free)>;
    Value ms{nullptr, &sqlite3_value_free};
    Value unit{nullptr, &sqlite3_value_free};
    Value regId{nullptr, &sqlite3_value_free};
    QString rawDate; // empty: the time gives it back
    std::string line;
};

// The server's answer to a failed call, read before anything else is sent on the connection.
struct ServerSend::Failure {
    QByteArray state; // SQLSTATE, empty when the connection itself failed
    QString text;
    bool connected = true;
};

ServerSend::ServerSend(pg_conn* pg, const QString& archivePath, const QString& serverName,
                       const Limits& limits)
    : m_pg(pg), m_cancel(PQgetCancel(pg)), m_archivePath(archivePath), m_serverName(serverName),
      m_limits(limits), m_batchRows(std::max(1, limits.batchRows))
{
}

ServerSend::~ServerSend()
{
    PQfreeCancel(m_cancel);
    sqlite3_close(m_local);
}

template <typename Work> bool ServerSend::aside(Progress& progress, Work work)
{
    Aside<bool> task(std::move(work));
    int ticks = 0;
    task.wait([&] {
        if (!progress.Cancelled() || m_cancel == nullptr) {
            return;
        }
        if (!m_cancelAsked.exchange(true) || ++ticks % kCancelEveryTicks == 0) {
            char reason[256];
            PQcancel(m_cancel, reason, sizeof reason);
        }
    });
    return task.result();
}

bool ServerSend::exec(const char* sql, Failure* failure, qint64* count)
{
    if (m_cancelAsked) {
        failure->state = kTimedOut;
        return false;
    }
    const PgResult result(PQexec(m_pg, sql), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (count != nullptr) {
            *count = status == PGRES_TUPLES_OK
                         ? QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong()
                         : QByteArray(PQcmdTuples(result.get())).toLongLong();
        }
        return true;
    }
    failure->state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    failure->text =
        QString::fromUtf8(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(m_pg))
            .trimmed();
    failure->connected = PQstatus(m_pg) == CONNECTION_OK;
    return false;
}

// The next waiting rows, up to the batch's count and bytes (at least one row). The statement is
// done before the server is asked anything: no read lock is held on the file meanwhile.
bool ServerSend::readBatch(Rows& rows, QString* error)
{
    rows.clear();
    SqliteStatement select(m_local,
                           "SELECT rowid, ms, scalesCode, regId, number, rawDate, operatorCode, "
                           "operatorName, packCode, packName, weightGr, minGr, maxGr, tareGr "
                           "FROM outbox WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
    if (!select) {
        *error = DatabaseErrors::describe(m_local, m_archivePath);
        return false;
    }
    sqlite3_stmt* statement = select.get();
    sqlite3_bind_int64(statement, 1, m_after);
    sqlite3_bind_int(statement, 2, m_batchRows);
    qint64 bytes = 0;
    int step = SQLITE_ROW;
    while (bytes < m_limits.batchBytes && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        row.rowid = sqlite3_column_int64(statement, 0);
        row.ms.reset(sqlite3_value_dup(sqlite3_column_value(statement, 1)));
        row.unit.reset(sqlite3_value_dup(sqlite3_column_value(statement, 2)));
        row.regId.reset(sqlite3_value_dup(sqlite3_column_value(statement, 3)));
        if (sqlite3_column_type(statement, 5) != SQLITE_NULL) {
            row.rawDate = QString::fromUtf8(ColumnText(statement, 5));
        }
        for (int column = 1; column <= 13; ++column) {
            if (column > 1) {
                row.line += '\t';
            }
            if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                row.line += "\\N";
            } else {
                AppendCopyText(row.line, sqlite3_column_text(statement, column),
                               sqlite3_column_bytes(statement, column));
            }
        }
        row.line += '\n';
        bytes += static_cast<qint64>(row.line.size());
        m_after = row.rowid;
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        *error = DatabaseErrors::describe(m_local, m_archivePath);
        return false;
    }
    return true;
}

// COPY of rows [begin, end), handed over in pieces; true once the server confirmed every row.
bool ServerSend::copy(const char* sql, const Rows& rows, std::size_t begin, std::size_t end,
                      Failure* failure)
{
    if (m_cancelAsked) {
        failure->state = kTimedOut;
        return false;
    }
    const PgResult started(PQexec(m_pg, sql), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        failure->state = PQresultErrorField(started.get(), PG_DIAG_SQLSTATE);
        failure->text =
            QString::fromUtf8(started ? PQresultErrorMessage(started.get()) : PQerrorMessage(m_pg))
                .trimmed();
        failure->connected = PQstatus(m_pg) == CONNECTION_OK;
        drain(m_pg);
        return false;
    }
    const auto pieceBytes = static_cast<std::size_t>(std::max(1, m_limits.pieceBytes));
    const auto put = [&](const char* data, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const std::size_t piece = std::min(pieceBytes, size - done);
            if (PQputCopyData(m_pg, data + done, static_cast<int>(piece)) != 1) {
                return false;
            }
            done += piece;
        }
        return true;
    };
    // Short lines gathered into pieces; a long one goes in pieces of its own.
    std::string pending;
    bool handedOver = true;
    for (std::size_t index = begin; index < end && handedOver; ++index) {
        const std::string& line = rows[index].line;
        if (pending.size() + line.size() > pieceBytes) {
            handedOver = put(pending.data(), pending.size());
            pending.clear();
        }
        if (line.size() >= pieceBytes) {
            handedOver = handedOver && put(line.data(), line.size());
        } else {
            pending += line;
        }
    }
    handedOver = handedOver && put(pending.data(), pending.size());
    const bool ended = PQputCopyEnd(m_pg, handedOver ? nullptr : "not sent whole") == 1;
    const PgResult done(PQgetResult(m_pg), &PQclear);
    bool copied = false;
    if (handedOver && ended && PQresultStatus(done.get()) == PGRES_COMMAND_OK) {
        const qint64 confirmed = QByteArray(PQcmdTuples(done.get())).toLongLong();
        copied = confirmed == static_cast<qint64>(end - begin);
        if (!copied) {
            failure->text = QStringLiteral("COPY: %1 of %2 rows").arg(confirmed).arg(end - begin);
        }
    } else {
        failure->state = done ? PQresultErrorField(done.get(), PG_DIAG_SQLSTATE) : nullptr;
        failure->text = QString::fromUtf8(done && PQresultErrorMessage(done.get())[0] != '\0'
                                              ? PQresultErrorMessage(done.get())
                                              : PQerrorMessage(m_pg))
                            .trimmed();
        failure->connected = PQstatus(m_pg) == CONNECTION_OK;
    }
    drain(m_pg);
    return copied;
}

// Most batches hold only weighings new to the server: those are copied straight into the
// table, which takes a third less time than the merge. Should one of the rows be there
// already, that copy is undone and the batch merged, and so are the batches after it.
bool ServerSend::attempt(const Rows& rows, std::size_t begin, std::size_t end, Failure* failure)
{
    const auto count = static_cast<qint64>(end - begin);
    bool sent = exec("BEGIN", failure);
    bool copied = false;
    if (sent && m_direct) {
        sent = exec("SAVEPOINT direct", failure);
        copied = sent && copy("COPY registrations FROM STDIN", rows, begin, end, failure);
        if (sent && !copied) {
            sent = failure->state == kDuplicate && exec("ROLLBACK TO SAVEPOINT direct", failure);
            m_direct = !sent;
            if (sent) {
                *failure = Failure();
            }
        }
    }
    qint64 confirmed = -1;
    qint64 inserted = count; // a direct copy adds every row
    sent = sent &&
           (copied ||
            (exec("CREATE TEMP TABLE IF NOT EXISTS incoming (LIKE registrations) ON COMMIT "
                  "DELETE ROWS",
                  failure) &&
             copy("COPY incoming FROM STDIN", rows, begin, end, failure) &&
             exec("INSERT INTO registrations SELECT * FROM incoming ON CONFLICT DO NOTHING",
                  failure, &inserted) &&
             // Rows a rule or trigger passed over are not there: the keys are checked.
             exec("SELECT count(*) FROM incoming i WHERE EXISTS (SELECT 1 FROM registrations r "
                  "WHERE r.ms = i.ms AND r.scalesCode = i.scalesCode AND r.regId = i.regId)",
                  failure, &confirmed) &&
             (confirmed == count ||
              (failure->text = QStringLiteral("%1 of %2 rows found").arg(confirmed).arg(count),
               false))));
    sent = sent && exec("COMMIT", failure);
    if (sent) {
        m_added += inserted;
    }
    if (!sent) {
        // The failure is read already: the rollback's own answer may replace it.
        PQclear(PQexec(m_pg, "ROLLBACK"));
    }
    return sent;
}

// The server has them: off the list, each by its place and key, so that a row put in that
// place since (the list emptied by another console and filled again) stays. Should this
// fail, they are sent again and the server passes them over.
bool ServerSend::removeSent(const Rows& rows, const Ranges& ranges, QString* error)
{
    if (ranges.empty()) {
        return true;
    }
    SqliteStatement remove(m_local, "DELETE FROM outbox WHERE rowid = ?1 AND ms IS ?2 AND "
                                    "scalesCode IS ?3 AND regId IS ?4");
    bool removed =
        remove && sqlite3_exec(m_local, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    qint64 count = 0;
    for (const auto& [begin, end] : ranges) {
        for (std::size_t index = begin; removed && index < end; ++index) {
            const Row& row = rows[index];
            sqlite3_bind_int64(remove.get(), 1, row.rowid);
            sqlite3_bind_value(remove.get(), 2, row.ms.get());
            sqlite3_bind_value(remove.get(), 3, row.unit.get());
            sqlite3_bind_value(remove.get(), 4, row.regId.get());
            removed = sqlite3_step(remove.get()) == SQLITE_DONE;
            count += sqlite3_changes(m_local);
            sqlite3_reset(remove.get());
        }
    }
    removed = removed && sqlite3_exec(m_local, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!removed) {
        *error = DatabaseErrors::describe(m_local, m_archivePath);
        sqlite3_exec(m_local, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    m_removed += count;
    return true;
}

void ServerSend::holdBack(const Row& row, const Failure& failure)
{
    ++m_held;
    if (m_heldRows.size() < 5) {
        const auto ms = sqlite3_value_int64(row.ms.get());
        ArchiveTime time;
        const QString when = !row.rawDate.isEmpty()       ? row.rawDate
                             : ms == ArchiveTime::kNoTime ? QStringLiteral("без времени")
                                                          : QString::fromUtf8(time.text(ms));
        m_heldRows << QStringLiteral("весы %1, № %2, %3")
                          .arg(QString::fromUtf8(reinterpret_cast<const char*>(
                                   sqlite3_value_text(row.unit.get()))),
                               QString::number(sqlite3_value_int64(row.regId.get())), when);
    }
    if (m_heldReason.isEmpty()) {
        m_heldReason = failure.text;
    }
}

// Sends rows [begin, end), noting in m_confirmed what the server confirmed; false when the
// send stops here (m_error, or a stop by the user).
bool ServerSend::sendRange(Rows& rows, std::size_t begin, std::size_t end)
{
    Failure failure;
    if (attempt(rows, begin, end, &failure)) {
        m_confirmed.emplace_back(begin, end);
        return true;
    }
    if (m_cancelAsked) {
        return false;
    }
    const std::size_t count = end - begin;
    const bool timedOut = failure.state == kTimedOut;
    // A value one row holds that the server cannot store (class 22: a character its encoding
    // lacks, a number out of range; class 23: a value the table refuses).
    const bool rowFault = failure.state.startsWith("22") || failure.state.startsWith("23");
    if ((timedOut || rowFault) && count > 1) {
        if (timedOut) {
            m_batchRows = static_cast<int>(std::max<std::size_t>(1, count / 2));
        }
        const std::size_t middle = begin + count / 2;
        return sendRange(rows, begin, middle) && sendRange(rows, middle, end);
    }
    if (rowFault) {
        holdBack(rows[begin], failure);
        return true;
    }
    m_error = refusal(failure);
    m_explained = failure.connected;
    return false;
}

QString ServerSend::refusal(const Failure& failure) const
{
    QString sentence;
    if (failure.state == kTimedOut) {
        sentence = QStringLiteral("Сервер архива %1 не успевает сохранить даже одну регистрацию "
                                  "за время, которое он дает одной команде (statement_timeout). "
                                  "Регистрации ждут отправки на этом компьютере; попросите "
                                  "администратора сервера увеличить это время.")
                       .arg(m_serverName);
    } else if (failure.state == "55P03") {
        sentence = QStringLiteral("Таблица registrations на сервере архива %1 занята другой "
                                  "программой. Регистрации ждут отправки на этом компьютере и "
                                  "будут отправлены позже.")
                       .arg(m_serverName);
    } else if (failure.connected && failure.state.isEmpty()) {
        sentence = QStringLiteral("Сервер архива %1 подтвердил не все отправленные регистрации "
                                  "(возможно, их отбрасывает правило или триггер таблицы "
                                  "registrations). Ни одна из них не снята с отправки: они ждут "
                                  "на этом компьютере. Обратитесь к администратору сервера.")
                       .arg(m_serverName);
    } else if (!failure.connected) {
        sentence = QStringLiteral("Связь с сервером архива %1 прервалась во время отправки. "
                                  "Неотправленные регистрации ждут на этом компьютере и будут "
                                  "отправлены при следующей загрузке.")
                       .arg(m_serverName);
    } else {
        sentence = QStringLiteral("Сервер архива %1 не принял регистрации: они ждут отправки на "
                                  "этом компьютере. Проверьте права пользователя на таблицу "
                                  "registrations или обратитесь к администратору сервера.")
                       .arg(m_serverName);
    }
    return failure.text.isEmpty() ? sentence : sentence + kSupport + failure.text;
}

QString ServerSend::heldBackText() const
{
    QString rows = m_heldRows.join(QStringLiteral("; "));
    if (m_held > m_heldRows.size()) {
        rows += QStringLiteral(" и еще %1").arg(m_held - m_heldRows.size());
    }
    return QStringLiteral("Сервер архива %1 не может сохранить регистрации (%2): в них есть знаки, "
                          "которых нет в кодировке его базы данных, или значения, которые его "
                          "таблица не принимает. Они ждут отправки на этом компьютере, остальные "
                          "отправлены. Обратитесь к администратору сервера.")
               .arg(m_serverName, rows) +
           kSupport + m_heldReason;
}

ServerSend::Result ServerSend::run(Progress& progress)
{
    Result result;
    const QByteArray path = QFile::encodeName(m_archivePath);
    if (sqlite3_open_v2(path.constData(), &m_local, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result.error = DatabaseErrors::describe(m_local, m_archivePath);
        result.explained = true;
        return result;
    }
    sqlite3_busy_timeout(m_local, ArchiveFile::kBusyTimeoutMs);
    const auto waiting = [&] { return SingleInteger(m_local, "SELECT count(*) FROM outbox"); };
    result.waiting = waiting();
    if (result.waiting < 0) {
        result.error = DatabaseErrors::describe(m_local, m_archivePath);
        result.explained = true;
        return result;
    }
    if (result.waiting == 0) {
        return result;
    }
    progress.BeginProgress(static_cast<int>(std::min<qint64>(result.waiting, INT_MAX)),
                           QStringLiteral("Отправка регистраций в архив на сервере..."));
    // Batches away from the window. While the server takes one, this computer reads the next
    // and takes the one before off the list: two processes at work instead of one at a time.
    Rows rows;
    Rows sent;
    Ranges confirmed;
    QString localError;
    bool going = aside(progress, [&] { return readBatch(rows, &localError); });
    while (going && !rows.empty() && !progress.Cancelled()) {
        going = aside(progress, [&] {
            Rows next;
            bool local = true;
            std::thread here([&] {
                local = removeSent(sent, confirmed, &localError) && readBatch(next, &localError);
            });
            m_confirmed.clear();
            const bool server = sendRange(rows, 0, rows.size());
            here.join();
            sent = std::move(rows);
            confirmed = std::move(m_confirmed);
            rows = std::move(next);
            return server && local;
        });
        progress.AdvanceProgress(static_cast<int>(std::min<qint64>(m_removed + m_held, INT_MAX)));
    }
    // What the server confirmed last comes off the list whatever ended the loop.
    aside(progress, [&] { return removeSent(sent, confirmed, &localError); });
    if (!localError.isEmpty() && m_error.isEmpty()) {
        m_error = localError;
        m_explained = true;
    }
    result.sent = m_removed;
    result.added = m_added;
    const qint64 left = waiting();
    result.waiting = left >= 0 ? left : result.waiting - m_removed;
    result.error = m_error;
    result.explained = m_explained;
    if (m_held > 0) {
        result.error = result.error.isEmpty()
                           ? heldBackText()
                           : result.error + QStringLiteral("\r\n\r\n") + heldBackText();
        result.explained = true;
    }
    result.cancelled =
        m_error.isEmpty() && result.waiting > 0 && (m_cancelAsked || progress.Cancelled());
    progress.EndProgress();
    return result;
}

void AppendCopyText(std::string& line, const unsigned char* text, int size)
{
    for (int index = 0; index < size; ++index) {
        const char c = static_cast<char>(text[index]);
        switch (c) {
        case '\\': line += "\\\\"; break;
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\0': break;
        default: line += c;
        }
    }
}
