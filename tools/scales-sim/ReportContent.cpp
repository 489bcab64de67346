/*
 * Builds the HTTP answer to a registrations request. A live unit answers at once from its held
 * registrations. A configured report file is streamed in blocks read at the offsets the library
 * asks for. Otherwise a RegistrationGenerator built from the options produces the document in
 * chunks. The streaming callbacks check the caller's StopSignal, held by reference, and their file
 * or generator is held in a shared_ptr so it lives as long as the callback.
 */
#include "ReportContent.h"

#include "Endpoints.h"
#include "LiveRegistrations.h"
#include "Options.h"
#include "RegistrationGenerator.h"
#include "StopSignal.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace {

// Caps each read at 64 KB, so one callback allocates no more than this even when the library asks
// for the whole remainder.
constexpr std::size_t kFileBlock = 64 * 1024;
// About 128 KB of text per piece of a generated document.
constexpr std::size_t kRegistrationsPerPiece = 512;

void provideFile(const std::string& path, httplib::Response& response, const StopSignal& stop)
{
    std::error_code failure;
    // The size is read up front because the content provider must be given the total length of the
    // answer.
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (failure || !*file) {
        std::fprintf(stderr, "scales-sim: cannot read the report file \"%s\"\n", path.c_str());
        response.status = 500;
        return;
    }
    response.set_content_provider(
        static_cast<std::size_t>(size), kJsonContentType,
        [file, &stop](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> block(std::min(length, kFileBlock));
            // clear() resets the end-of-file and fail flags left by an earlier block, so that
            // seekg works again.
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(block.data(), static_cast<std::streamsize>(block.size()));
            // gcount() can be below the block size near the end of the file; a zero returns false
            // and aborts the answer.
            const auto got = static_cast<std::size_t>(file->gcount());
            // A file that shrank meanwhile cannot fill the promised length: drop the answer.
            return !stop.raised() && got > 0 && sink.write(block.data(), got);
        });
}

void provideGenerated(const Options& options, const httplib::Request& request,
                      httplib::Response& response, const StopSignal& stop)
{
    RegistrationSettings settings;
    settings.count = options.reportCount;
    settings.seed = options.reportSeed;
    settings.goods = options.reportGoods;
    settings.operators = options.reportOperators;
    settings.scalesCode = options.code;
    // When the parameter is absent, get_param_value returns an empty string, which startFor turns
    // into its default date.
    settings.start = RegistrationGenerator::startFor(request.get_param_value("fromDateTime"));
    // The callback runs after this function returns, so the generator is shared with it rather
    // than kept on the stack.
    auto generator = std::make_shared<RegistrationGenerator>(std::move(settings));
    response.set_chunked_content_provider(
        kJsonContentType, [generator, &stop](std::size_t, httplib::DataSink& sink) {
            std::string piece;
            // Once next() returns false the document is complete, and done() ends the chunked
            // body.
            if (!generator->next(piece, kRegistrationsPerPiece)) {
                sink.done();
                return true;
            }
            // Returning false, on a raised stop or a failed write, makes the library drop the
            // answer part-way.
            return !stop.raised() && sink.write(piece.data(), piece.size());
        });
}

void provideLive(LiveRegistrations& live, const httplib::Request& request,
                 httplib::Response& response)
{
    // A bound that is sent must be read right: a unit never guesses at a period.
    std::optional<std::chrono::sys_seconds> bounds[2];
    const char* names[2] = {"fromDateTime", "toDateTime"};
    // Each bound is optional; an absent one stays empty and reaches heldWithin as nullopt.
    for (int index = 0; index < 2; ++index) {
        if (!request.has_param(names[index])) {
            continue;
        }
        bounds[index] =
            LiveRegistrations::parseWallClock(request.get_param_value(names[index]), index == 1);
        if (!bounds[index]) {
            // One unreadable bound rejects the whole request before any registrations are read.
            response.status = 400;
            return;
        }
    }
    response.set_content(live.heldWithin(bounds[0], bounds[1]), kJsonContentType);
}

} // namespace

void provideReport(const Options& options, LiveRegistrations* live, const httplib::Request& request,
                   httplib::Response& response, const StopSignal& stop)
{
    // A live unit takes priority over a report file, and a report file over generation.
    if (live) {
        provideLive(*live, request, response);
    } else if (!options.reportFile.empty()) {
        provideFile(options.reportFile, response, stop);
    } else {
        provideGenerated(options, request, response, stop);
    }
}

void provideMade(LiveRegistrations& live, httplib::Response& response, const StopSignal& stop)
{
    // The document is built before the provider is set, and is shared with the callback so that it
    // outlives this call.
    auto document = std::make_shared<LiveDocument>(live.everyMade());
    response.set_chunked_content_provider(
        kJsonContentType, [document, &stop](std::size_t, httplib::DataSink& sink) {
            std::string piece;
            if (!document->next(piece, kRegistrationsPerPiece)) {
                sink.done();
                return true;
            }
            return !stop.raised() && sink.write(piece.data(), piece.size());
        });
}
