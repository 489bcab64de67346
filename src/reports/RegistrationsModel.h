#pragma once

#include "reports/RegistrationPages.h"
#include "storage/Connection.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// The registrations of `reportTable` in the order of their key `id`, one column per shown field.
// The table may hold a million rows, so the list keeps none of them for good: it reads pages of
// consecutive rows by key when a cell is asked for and keeps only the last few pages it read.
// Between two refresh() calls the table is taken as unchanged.
class RegistrationsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 12;
    // Rows read at once, and how many such pages stay cached (a few screens either way).
    static constexpr int kPageRows = 256;
    static constexpr int kCachedPages = 16;

    explicit RegistrationsModel(Connection& connection, QObject* parent = nullptr);

    // Re-reads the number of rows and their keys and forgets every page read before; an empty
    // list and the database's text when the table cannot be read.
    bool refresh(QString* error = nullptr);

    // Shows `pages` in place of reportTable (none: reportTable again), with the texts an import
    // of the same registrations would write there; takes effect at the next refresh().
    void setPages(std::shared_ptr<RegistrationPages> pages) { m_source = std::move(pages); }
    bool paged() const { return m_source != nullptr; }
    const std::shared_ptr<RegistrationPages>& pages() const { return m_source; }

    // The row key `id` of a row; 0 outside the list.
    qint64 id(int row) const;
    // The table field a column shows ("regId", "number", ...); empty outside the columns.
    static QString field(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Page {
        int index = -1;
        std::uint64_t lastUse = 0;
        std::vector<QString> cells; // row by row, kColumnCount texts each
    };

    bool readKeys(const Connection::Lease& db, QString* error);
    const Page* page(int index) const;
    bool readPage(int index, Page& page) const;
    bool readSourcePage(int index, Page& page) const;

    Connection& m_connection;
    std::shared_ptr<RegistrationPages> m_source;
    std::string m_separator; // the locale's decimal separator, as the import writes kilograms
    int m_rows = 0;
    // Keys 1..N after an import are contiguous: then row r has key m_firstKey + r and no list
    // of keys is needed. Otherwise m_keys holds every key in order (8 bytes a row).
    bool m_contiguous = true;
    qint64 m_firstKey = 0;
    std::vector<qint64> m_keys;

    mutable std::vector<Page> m_pages; // at most kCachedPages, least recently used replaced
    mutable std::uint64_t m_useClock = 0;
};
