/*
 * Serves reportTable, or a RegistrationPages source when one is set, to a Qt view without loading
 * it whole. refresh() counts the rows and maps each row number to a key: first key plus row when
 * the keys have no gaps, otherwise a stored key list. data() takes cells from pages of kPageRows
 * rows read on demand, keeping up to kCachedPages pages and replacing the least recently used one.
 * A page stores its cells row by row, kColumnCount to a row, in kColumns order.
 */
#include "reports/RegistrationsModel.h"

#include "registrations/RawRegistration.h"
#include "storage/Connection.h"
#include "storage/SqliteStatement.h"
#include "text/GridText.h"
#include "text/KilogramText.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <climits>

namespace {

// One grid column: `field` names the reportTable column read for it.
struct ColumnInfo {
    const char* field;
    const char* title;   // UTF-8
    bool figure = false; // right-aligned, as figures are read
};

// This order is the grid's column order, the SELECT's column order after id, and the cell order
// within a page row.
constexpr ColumnInfo kColumns[RegistrationsModel::kColumnCount] = {
    {"regId", ""},
    {"number", "№", true},
    {"datetime", "Дата/время"},
    {"scalesCode", "Код весов"},
    {"operatorCode", "Код оператора"},
    {"operatorName", "ФИО оператора"},
    {"packCode", "Код товара"},
    {"packName", "Наименование товара"},
    {"weightKg", "Вес, кг", true},
    {"minKg", "Мин. вес, кг", true},
    {"maxKg", "Макс. вес, кг", true},
    {"tareKg", "Вес тары, кг", true},
};

const QString& noConnectionText()
{
    static const QString text = QStringLiteral("Нет соединения с базой данных.");
    return text;
}

// The key first, then the shown fields; a key range always matches a run of rows in key order.
// Only the beginning of a field is read: a cell shows no more (GridText).
const QByteArray& pageSql()
{
    static const QByteArray sql = [] {
        // Each field is read up to kShownCharacters + 1 characters, one past the shown length.
        const QByteArray length = QByteArray::number(GridText::kShownCharacters + 1);
        QByteArray text("SELECT id");
        for (const ColumnInfo& column : kColumns) {
            text += ",substr(";
            text += column.field;
            text += ",1," + length + ')';
        }
        return text + " FROM reportTable WHERE id BETWEEN ?1 AND ?2 ORDER BY id";
    }();
    return sql;
}

void setError(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
}

} // namespace

RegistrationsModel::RegistrationsModel(Connection& connection, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection),
      m_separator(QLocale().decimalPoint().toStdString())
{
    // Reserved so that filling the cache never moves pages already handed out by page().
    m_pages.reserve(kCachedPages);
}

bool RegistrationsModel::refresh(QString* error)
{
    beginResetModel();
    m_rows = 0;
    m_contiguous = true;
    m_firstKey = 0;
    std::vector<qint64>().swap(m_keys); // give the memory back, not just the size
    m_pages.clear();
    bool ok = false;
    if (m_source) {
        // Qt counts rows in int, so a larger source is cut to INT_MAX rows.
        m_rows = static_cast<int>(std::min<qint64>(m_source->rows(), INT_MAX));
        ok = true;
    } else if (const Connection::Lease db = m_connection.lease()) {
        ok = readKeys(db, error);
        // On failure the state is put back to empty, so no partly read keys are used.
        if (!ok) {
            m_rows = 0;
            m_contiguous = true;
            std::vector<qint64>().swap(m_keys);
        }
    } else {
        setError(error, noConnectionText());
    }
    endResetModel();
    return ok;
}

bool RegistrationsModel::readKeys(const Connection::Lease& db, QString* error)
{
    qint64 count = 0;
    qint64 lowest = 0;
    qint64 highest = 0;
    {
        // One statement gives the count and both ends of the key range.
        SqliteStatement statement(db.get(), "SELECT COUNT(*), MIN(id), MAX(id) FROM reportTable");
        if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
            setError(error, db.describeError());
            return false;
        }
        count = sqlite3_column_int64(statement.get(), 0);
        lowest = sqlite3_column_int64(statement.get(), 1);
        highest = sqlite3_column_int64(statement.get(), 2);
    }
    // An empty table: m_rows stays 0, and MIN and MAX, NULL here, are not used.
    if (count <= 0) {
        return true;
    }
    // Keys are distinct, so as many keys as the span between the extremes means no gaps.
    // Unsigned arithmetic: the span of two 64-bit keys may not fit a signed number.
    const quint64 span = static_cast<quint64>(highest) - static_cast<quint64>(lowest);
    m_rows = static_cast<int>(std::min<qint64>(count, INT_MAX));
    // Ids 5 to 9 with a count of 5 give span 4 = count - 1, so row r is key 5 + r; ids 5, 6, 9
    // give span 4 against 2 and need the key list.
    if (span == static_cast<quint64>(count - 1)) {
        m_firstKey = lowest;
        return true;
    }

    m_contiguous = false;
    SqliteStatement statement(db.get(), "SELECT id FROM reportTable ORDER BY id LIMIT ?1");
    if (!statement) {
        setError(error, db.describeError());
        return false;
    }
    // At most m_rows keys are read, so a table past INT_MAX rows still fits an int row number.
    sqlite3_bind_int64(statement.get(), 1, m_rows);
    m_keys.reserve(static_cast<std::size_t>(m_rows));
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
        m_keys.push_back(sqlite3_column_int64(statement.get(), 0));
    }
    if (result != SQLITE_DONE) {
        setError(error, db.describeError());
        return false;
    }
    // Rows deleted between the count and this read shrink the model to the keys actually found.
    m_rows = static_cast<int>(m_keys.size());
    return true;
}

qint64 RegistrationsModel::id(int row) const
{
    if (row < 0 || row >= m_rows) {
        return 0;
    }
    return m_contiguous ? m_firstKey + row : m_keys[static_cast<std::size_t>(row)];
}

QString RegistrationsModel::field(int column)
{
    if (column < 0 || column >= kColumnCount) {
        return QString();
    }
    return QString::fromLatin1(kColumns[column].field);
}

const RegistrationsModel::Page* RegistrationsModel::page(int index) const
{
    // A hit marks the page as just used; page() is const, so the cache and the use clock must be
    // mutable members.
    for (Page& cached : m_pages) {
        if (cached.index == index) {
            cached.lastUse = ++m_useClock;
            return &cached;
        }
    }
    Page fresh;
    // A failed read is not kept: the next look tries again.
    if (!readPage(index, fresh)) {
        return nullptr;
    }
    fresh.lastUse = ++m_useClock;
    if (m_pages.size() < static_cast<std::size_t>(kCachedPages)) {
        m_pages.push_back(std::move(fresh));
        return &m_pages.back();
    }
    // With the cache full, the page with the smallest lastUse, the least recently used, is
    // replaced.
    auto oldest =
        std::min_element(m_pages.begin(), m_pages.end(),
                         [](const Page& a, const Page& b) { return a.lastUse < b.lastUse; });
    *oldest = std::move(fresh);
    return &*oldest;
}

bool RegistrationsModel::readSourcePage(int index, Page& page) const
{
    // Page index i covers rows from i * kPageRows; the last page holds only the rows left, m_rows
    // - first.
    const int first = index * kPageRows;
    const int count = std::min(kPageRows, m_rows - first);
    page.index = index;
    page.cells.assign(static_cast<std::size_t>(count) * kColumnCount, QString());
    std::size_t cell = 0;
    char kilograms[KilogramTexts::kBufferSize];
    QString error;
    // A failed read (a server gone, say) is kept as empty rows until the next refresh(),
    // rather than tried again for every cell the grid asks for.
    m_source->read(
        first, count,
        [&](const RawRegistration& registration) {
            // Rows beyond the requested count are ignored, so the cells vector is never overrun.
            if (cell >= page.cells.size()) {
                return;
            }
            // The texts an import writes into reportTable's columns.
            for (const RawRegistration::Field number :
                 {RawRegistration::RegId, RawRegistration::Number}) {
                page.cells[cell++] = QString::number(registration.number(number));
            }
            for (const RawRegistration::Field text :
                 {RawRegistration::Date, RawRegistration::ScalesCode, RawRegistration::OperatorCode,
                  RawRegistration::OperatorName, RawRegistration::PackCode,
                  RawRegistration::PackName}) {
                const std::string_view value = registration.text(text);
                // Cut to the shown length, as the table path does.
                page.cells[cell++] = GridText::shown(
                    QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
            }
            for (const RawRegistration::Field weight :
                 {RawRegistration::WeightGr, RawRegistration::MinGr, RawRegistration::MaxGr,
                  RawRegistration::TareGr}) {
                // One buffer serves all four weights: each text is copied into a QString before
                // the next is formatted.
                const std::size_t length =
                    KilogramTexts::Format(registration.number(weight), m_separator, kilograms);
                page.cells[cell++] = QString::fromUtf8(kilograms, static_cast<qsizetype>(length));
            }
        },
        &error);
    return true;
}

bool RegistrationsModel::readPage(int index, Page& page) const
{
    if (m_source) {
        return readSourcePage(index, page);
    }
    const Connection::Lease db = m_connection.lease();
    if (!db) {
        // Without a connection the page fails and is not cached.
        return false;
    }
    const int first = index * kPageRows;
    const int count = std::min(kPageRows, m_rows - first);
    SqliteStatement statement(db.get(), pageSql().constData());
    if (!statement) {
        return false;
    }
    sqlite3_stmt* query = statement.get();
    // The range runs from the key of the page's first row to the key of its last row.
    sqlite3_bind_int64(query, 1, id(first));
    sqlite3_bind_int64(query, 2, id(first + count - 1));

    page.index = index;
    page.cells.assign(static_cast<std::size_t>(count) * kColumnCount, QString());
    // Both runs are in key order: each key read goes to the row expecting it, so a key that
    // appeared since the last refresh takes no row's place.
    int row = 0;
    int result = SQLITE_ROW;
    while (row < count && (result = sqlite3_step(query)) == SQLITE_ROW) {
        const qint64 key = sqlite3_column_int64(query, 0);
        // Merge by key: with expected keys 10, 11, 13 and read keys 10, 11, 12, 13, key 12 meets
        // the row expecting 13 and is skipped, then 13 fills it. A row whose key is gone stays
        // empty.
        while (row < count && id(first + row) < key) {
            ++row;
        }
        if (row == count || id(first + row) != key) {
            continue;
        }
        QString* cells = page.cells.data() + static_cast<std::size_t>(row) * kColumnCount;
        for (int column = 0; column < kColumnCount; ++column) {
            // Integers come back as their decimal text, texts as stored; NULL stays empty.
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(query, column + 1));
            if (text) {
                cells[column] = GridText::shown(
                    QString::fromUtf8(text, sqlite3_column_bytes(query, column + 1)));
            }
        }
        ++row;
    }
    // The loop can stop on a full page while a row is still pending, which also counts as success.
    return result == SQLITE_ROW || result == SQLITE_DONE;
}

int RegistrationsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RegistrationsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RegistrationsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= kColumnCount) {
        return QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        // Figures are right-aligned; the other columns keep the view's default alignment.
        return kColumns[index.column()].figure ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                               : QVariant();
    }
    if (role != Qt::DisplayRole) {
        return QVariant();
    }
    const Page* cached = page(index.row() / kPageRows);
    // With no page (no connection, or a failed read), the cell is empty and the next request tries
    // again.
    if (!cached) {
        return QString();
    }
    // Row within the page; the cells are kColumnCount to a row.
    const int row = index.row() % kPageRows;
    return cached->cells[static_cast<std::size_t>(row) * kColumnCount +
                         static_cast<std::size_t>(index.column())];
}

QVariant RegistrationsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kColumnCount) {
        // Titles are stored as UTF-8.
        return QString::fromUtf8(kColumns[section].title);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}
