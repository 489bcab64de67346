#include "registrations/RegistrationImport.h"

#include "registrations/DocumentReading.h"
#include "registrations/RegistrationSink.h"
#include "registrations/RegistrationTableWriter.h"
#include "storage/Progress.h"

#include <QCollator>
#include <QDir>

#include <algorithm>
#include <memory>

namespace {

// The sinks of one import: the main one, whose fault ends the import, and the companions
// still taking part.
class Sinks {
public:
    Sinks(RegistrationSink& main, const std::vector<RegistrationSink*>& companions)
        : m_main(main), m_companions(companions)
    {
    }

    // Companions first: they may work on threads of their own, beside the main sink. A
    // companion that fails is abandoned and left out; false when the main sink failed.
    template <typename Call> bool each(Call call)
    {
        for (auto companion = m_companions.begin(); companion != m_companions.end();) {
            if (call(**companion)) {
                ++companion;
            } else {
                (*companion)->abandon();
                companion = m_companions.erase(companion);
            }
        }
        return call(m_main);
    }

    RegistrationSink& main() { return m_main; }
    const std::vector<RegistrationSink*>& companions() const { return m_companions; }

private:
    RegistrationSink& m_main;
    std::vector<RegistrationSink*> m_companions;
};

} // namespace

QStringList RegistrationDocuments(const QString& dataFolder)
{
    QStringList names;
    const QStringList files = QDir(dataFolder).entryList(QDir::Files);
    for (const QString& name : files) {
        if (name.startsWith(QLatin1String("reg"), Qt::CaseInsensitive)) {
            names << name;
        }
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&collator](const QString& left, const QString& right) {
        const int order = collator.compare(left, right);
        return order != 0 ? order < 0 : left < right;
    });
    return names;
}

RegistrationImportResult ImportRegistrations(const QString& dataFolder, Progress& progress,
                                             RegistrationSink& main,
                                             const std::vector<RegistrationSink*>& companions,
                                             std::size_t pieceBytes)
{
    RegistrationImportResult result;
    const QStringList names = RegistrationDocuments(dataFolder);
    // The first document's stage begins before the rows of an earlier import are deleted, so
    // that the window answers from the start; without a document nothing is shown.
    const QString walkCaption = QStringLiteral("Подготовка данных...");
    NoProgress unseen;
    Progress& preparing = names.isEmpty() ? static_cast<Progress&>(unseen) : progress;
    if (!names.isEmpty()) {
        progress.BeginProgress(100, walkCaption);
    }
    Sinks sinks(main, companions);
    bool failed =
        !sinks.each([&preparing](RegistrationSink& sink) { return sink.open(preparing); });

    const QDir folder(dataFolder);
    RegistrationDocument document(pieceBytes);
    DocumentReading reading(progress);
    // A text no sink can store is refused here, with its place in the document.
    std::size_t maxTextBytes = main.maxTextBytes();
    for (const RegistrationSink* companion : sinks.companions()) {
        maxTextBytes = std::min(maxTextBytes, companion->maxTextBytes());
    }
    reading.setMaxTextBytes(maxTextBytes);
    // Stopped by the user: checked before every batch of registrations is stored.
    bool cancelled = false;
    const auto store = [&](std::span<const RawRegistration> registrations) {
        if (progress.Cancelled()) {
            cancelled = true;
            return false;
        }
        failed = !sinks.each(
            [registrations](RegistrationSink& sink) { return sink.rows(registrations); });
        return !failed;
    };
    for (const QString& name : names) {
        if (failed) {
            break;
        }
        if (result.documents++ > 0) {
            progress.BeginProgress(100, walkCaption);
        }
        if (!document.open(folder.filePath(name))) {
            result.skipped.append({name, document.faultText()});
            continue;
        }
        if (!sinks.each([](RegistrationSink& sink) { return sink.beginDocument(); })) {
            failed = true;
            break;
        }
        qint64 stored = 0;
        const bool walked = reading.read(document, store, &stored);
        if (failed || cancelled || progress.Cancelled()) {
            cancelled = !failed;
            break;
        }
        if (!walked) {
            result.skipped.append({name, document.faultText()});
            failed = !sinks.each([](RegistrationSink& sink) { return sink.dropDocument(); });
            continue;
        }
        failed = !sinks.each([](RegistrationSink& sink) { return sink.keepDocument(); });
        result.stored += failed ? 0 : stored;
    }
    reading.drain();
    document.close();

    // The companions end first: one that commits on a thread of its own does so beside the
    // main sink's commit. Should that one fail, a companion still keeps real weighings.
    const bool keep = !cancelled && !failed;
    for (RegistrationSink* companion : sinks.companions()) {
        if (!keep || !companion->commit()) {
            companion->abandon();
        }
    }
    if (cancelled) {
        main.abandon();
        result = RegistrationImportResult();
        result.documents = static_cast<int>(names.size());
        result.cancelled = true;
    } else if (failed || !main.commit()) {
        main.abandon();
        result.error = main.error();
        result.stored = 0;
    }
    for (RegistrationSink* companion : sinks.companions()) {
        companion->finish();
    }
    if (!names.isEmpty()) {
        progress.EndProgress();
    }
    return result;
}

RegistrationImportResult ImportRegistrations(Connection& connection, const QString& dataFolder,
                                             Progress& progress, std::size_t pieceBytes)
{
    RegistrationTableWriter table(connection);
    return ImportRegistrations(dataFolder, progress, table, {}, pieceBytes);
}
