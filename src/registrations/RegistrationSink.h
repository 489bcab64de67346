#pragma once

#include "registrations/RawRegistration.h"

#include <QString>

#include <cstddef>

#include <span>

class Progress;

// Where an import puts the registrations it reads: the report table, the archive. The import
// opens every sink before its first document and ends every one after its last; each
// document's registrations are kept or dropped whole, and the import as a whole is committed
// or abandoned, so that no sink ever holds half a document or part of a stopped import.
class RegistrationSink {
public:
    virtual ~RegistrationSink() = default;

    // Before the first document; false with error() when the sink cannot take the import.
    // Long preparations move `progress` to keep the window answering.
    virtual bool open(Progress& progress) = 0;
    virtual bool beginDocument() = 0;
    // Registrations of the open document, in its order; their texts are valid during the call.
    virtual bool rows(std::span<const RawRegistration> registrations) = 0;
    virtual bool keepDocument() = 0;
    virtual bool dropDocument() = 0;
    // After the last document. A sink that writes on a thread of its own may go on committing
    // after it has returned: finish() waits for that.
    virtual bool commit() = 0;
    // After a fault or a stop: nothing of the import stays.
    virtual void abandon() = 0;
    // Once the import has ended: false when the sink has not kept it.
    virtual bool finish() { return error().isEmpty(); }

    // The longest text the sink can store, once open: a registration with a longer one is
    // refused by the import as damaged, never stored cut or empty.
    virtual std::size_t maxTextBytes() const { return RawRegistration::kMaxTextBytes; }

    // The first fault, in the user's words; empty without one.
    virtual QString error() const = 0;
};
