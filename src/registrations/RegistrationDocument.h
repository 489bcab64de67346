#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QFile;

// A registration document mapped into memory, walked in one pass over its bytes without
// parsing any value: the walk finds the arrays that are values of the top-level object's
// members and splits each at its commas into pieces of about `pieceBytes`, which a parser
// then takes one at a time. So a document of any size is parsed with a few megabytes
// besides its mapping, and the mapped pages already read can be given back as it goes.
//
// The walk checks the document's frame: one object at the top and nothing after it, names
// that are JSON strings, scalars that are JSON numbers or literals, brackets that match and
// nest no deeper than kMaxDepth, strings that end, no control characters in strings, valid
// UTF-8 outside the pieces, and every value that is no array wholly. What lies inside the
// pieces is the parser's to check. A UTF-8 byte-order mark before the object is passed over;
// offsets are still the file's.
class RegistrationDocument {
public:
    enum class Fault { None, Unreadable, Empty, NotObject, Truncated, Invalid, TooDeep, TooLong };

    // Consecutive elements of one array: the bytes between two of its commas or brackets.
    struct Piece {
        std::size_t offset = 0;
        std::size_t size = 0;
        std::size_t elements = 0;
    };
    struct Array {
        std::size_t elements = 0;
        std::vector<Piece> pieces;
    };

    static constexpr std::size_t kDefaultPieceBytes = 256 * 1024;
    // How often the walk says how far it is: the walk of a large document takes seconds when
    // its pages come from the disk, and the window must keep answering meanwhile.
    static constexpr std::size_t kWalkReportBytes = 1 << 20;
    // Brackets nested deeper than this make a document no JSON for the import, as they do
    // for the parsers it uses.
    static constexpr std::size_t kMaxDepth = 1024;
    // Read pages are given back in steps of this size: each step makes the system flush the
    // address translations of every processor the program runs on.
    static constexpr std::size_t kReleaseBytes = 8 << 20;

    explicit RegistrationDocument(std::size_t pieceBytes = kDefaultPieceBytes);
    ~RegistrationDocument();
    RegistrationDocument(const RegistrationDocument&) = delete;
    RegistrationDocument& operator=(const RegistrationDocument&) = delete;

    // Maps the file; false with the fault Unreadable or Empty.
    bool open(const QString& path);
    // Takes a document that is in memory already; the bytes must outlive the document's use.
    // False with the fault Empty.
    bool openBytes(std::string_view bytes);
    void close();

    // Calls `onArray` for every array value of a top-level member, in document order, as
    // soon as its end is found; stops when it returns false. False after a fault or a stop.
    // `onWalked`, when given, is called with the bytes walked so far about every
    // kWalkReportBytes, and with the same count now and then during a long check of a value.
    bool walk(const std::function<bool(const Array&)>& onArray,
              const std::function<void(std::size_t walked)>& onWalked = {});

    std::string_view bytes() const { return {m_data, m_size}; }

    Fault fault() const { return m_fault; }
    // Why the document cannot be imported, in the user's words; empty without a fault.
    QString faultText() const;
    // A fault the parser found inside a piece, at a byte offset of the document.
    void setInvalid(std::size_t offset);
    // A registration whose text, at a byte offset of the document, is longer than a database
    // stores.
    void setTooLong(std::size_t offset, std::size_t maxTextBytes);

    // Lets the system drop the mapped pages of the bytes [from, to) that are read already,
    // the page holding `from` included; anything that touches them again reads the file.
    // Nothing for a document taken from memory.
    void release(std::size_t from, std::size_t to);

private:
    class Walker;

    bool fail(Fault fault, std::size_t offset);

    std::size_t m_pieceBytes;
    std::unique_ptr<QFile> m_file;
    // The start of the mapping when m_mapped, as the system pages it: a byte-order mark is
    // passed over by the walk, never by moving this.
    const char* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
    Fault m_fault = Fault::None;
    std::size_t m_faultOffset = 0;
    std::size_t m_maxTextBytes = 0; // for TooLong
    QString m_systemError;
};
