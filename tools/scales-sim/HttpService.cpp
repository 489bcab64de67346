#include "HttpService.h"

#include "Connections.h"
#include "DeviceStatus.h"
#include "Endpoints.h"
#include "Faults.h"
#include "LiveRegistrations.h"
#include "Options.h"
#include "ParkedConnections.h"
#include "ReportContent.h"
#include "RequestLog.h"
#include "StopSignal.h"
#include "UploadStore.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/socket.h>

namespace {

// Starting to serve takes a moment on the service's thread: up to five seconds.
constexpr int kServingAttempts = 5000;

bool isUploadPath(const std::string& path)
{
    return path == kSetGoodsPath || path == kSetOperatorsPath;
}

// The part the log reports: the upload part, else the first part of any name.
const httplib::MultipartFormData* loggedPart(const httplib::Request& request)
{
    const auto upload = request.files.find(std::string(kUploadPart));
    if (upload != request.files.end()) {
        return &upload->second;
    }
    return request.files.empty() ? nullptr : &request.files.begin()->second;
}

} // namespace

HttpService::HttpService(const Options& options, RequestLog& log, const UploadStore& uploads,
                         StopSignal& stop, ParkedConnections& parking)
    : m_options(options), m_log(log), m_uploads(uploads), m_stop(stop), m_parking(parking)
{
    if (options.livePerMinute > 0) {
        // A live unit starts making registrations now, a moment before it serves.
        LiveSettings live;
        live.perMinute = options.livePerMinute;
        live.memory = options.liveMemory;
        live.clockOffsetSeconds = options.clockOffsetSeconds;
        live.seed = options.reportSeed;
        live.goods = options.reportGoods;
        live.operators = options.reportOperators;
        live.scalesCode = options.code;
        m_live = std::make_unique<LiveRegistrations>(std::move(live));
    }
    const auto workers = static_cast<std::size_t>(std::max(options.workers, 1));
    m_server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    m_server.set_address_family(AF_INET);
    // The library's default, SO_REUSEPORT, would let a second simulator share a port that is
    // taken and split the requests between the two; only lingering old connections are let be.
    m_server.set_socket_options([](socket_t socket) {
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // One handler for every path, so that unknown paths are logged like the others.
    const std::string anyPath = ".*";
    m_server.Get(anyPath, handler);
    m_server.Post(anyPath, handler);
    m_server.Put(anyPath, handler);
    m_server.Patch(anyPath, handler);
    m_server.Delete(anyPath, handler);
    m_server.Options(anyPath, handler);
}

HttpService::~HttpService() = default;

int HttpService::bind(int port, std::string* error)
{
    const bool bound = port == 0 ? (m_port = m_server.bind_to_any_port(m_options.address)) > 0
                                 : m_server.bind_to_port(m_options.address, port);
    if (!bound) {
        *error = "cannot listen on " + m_options.address + ":" + std::to_string(port);
        m_port = -1;
        return -1;
    }
    if (port != 0) {
        m_port = port;
    }
    return m_port;
}

void HttpService::run()
{
    m_server.listen_after_bind();
}

bool HttpService::waitUntilServing() const
{
    for (int attempt = 0; attempt < kServingAttempts; ++attempt) {
        if (m_server.is_running()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void HttpService::stopAccepting()
{
    m_server.stop();
}

void HttpService::handle(const httplib::Request& request, httplib::Response& response)
{
    record(request);
    const Fault* fault = faultFor(m_options.faults, request.path);
    // A request that hangs waits for nothing before it hangs.
    const bool hangs = fault && fault->kind == FaultKind::Hang;
    // Connections are cut before the stop signal is raised: nothing reaches the client.
    if (!hangs && m_options.latencyMs > 0 &&
        m_stop.waitFor(std::chrono::milliseconds(m_options.latencyMs))) {
        breakOff(response, {});
        return;
    }
    if (fault && applyFault(*fault, request, response)) {
        return;
    }
    answer(request, response, fault);
}

void HttpService::record(const httplib::Request& request)
{
    RequestRecord record;
    record.port = m_port;
    record.method = request.method;
    record.path = request.path;
    if (const std::size_t mark = request.target.find('?'); mark != std::string::npos) {
        record.query = request.target.substr(mark + 1);
    }
    record.accept = request.get_header_value("Accept");
    const bool post = request.method == "POST";
    const httplib::MultipartFormData* part = post ? loggedPart(request) : nullptr;
    if (post) {
        record.hasPart = true;
        if (part) {
            record.part = part->name;
            record.filename = part->filename;
            record.contentType = part->content_type;
            record.size = part->content.size();
        }
    }
    const bool keep = part && part->name == kUploadPart && isUploadPath(request.path);
    m_log.add(std::move(record), [&](RequestRecord& numbered) {
        if (keep) {
            numbered.saved = m_uploads.keep(numbered.seq, part->filename, part->content);
        }
    });
}

bool HttpService::applyFault(const Fault& fault, const httplib::Request& request,
                             httplib::Response& response)
{
    switch (fault.kind) {
    case FaultKind::NotFound: response.status = 404; return true;
    case FaultKind::ServerError: response.status = 500; return true;
    case FaultKind::Hang: {
        // Parked, the connection stays open without holding this worker; the answer the
        // library then writes goes to the stand-in and is lost.
        const int connection = Connections::find(m_port, request.remote_addr, request.remote_port);
        if (connection < 0 || !m_parking.park(connection)) {
            // Held here instead. The connection is shut down before the stop signal wakes us,
            // so nothing reaches the client.
            m_stop.wait();
        }
        breakOff(response, {});
        return true;
    }
    case FaultKind::Close:
        breakOff(response, request.path == kDeviceStatusPath
                               ? deviceStatusBody(m_options, std::nullopt)
                               : std::string());
        return true;
    case FaultKind::Redirect:
    case FaultKind::Redirect307:
        // The same resource on another host, as a unit taken over by someone else would say.
        response.set_redirect(m_options.redirectTo + request.target,
                              fault.kind == FaultKind::Redirect ? 302 : 307);
        return true;
    default: return false;
    }
}

void HttpService::answer(const httplib::Request& request, httplib::Response& response,
                         const Fault* fault)
{
    const std::string& path = request.path;
    const std::string& method = request.method;
    // The library hands HEAD requests to the GET handlers.
    const bool get = method == "GET" || method == "HEAD";
    if (get && path == kDeviceStatusPath) {
        const auto bodyFault = fault ? std::optional(fault->kind) : std::nullopt;
        if (bodyFault == FaultKind::Trickle) {
            trickle(response, deviceStatusBody(m_options, std::nullopt));
        } else if (bodyFault == FaultKind::Endless) {
            endless(response, deviceStatusOpening(m_options));
        } else {
            response.set_content(deviceStatusBody(m_options, bodyFault), kJsonContentType);
        }
    } else if (method == "DELETE" && (path == kClearGoodsPath || path == kClearOperatorsPath)) {
        response.status = 200;
    } else if (method == "POST" && isUploadPath(path)) {
        response.status = request.has_file(std::string(kUploadPart)) ? 200 : 400;
    } else if (get && path == kReportPath) {
        if (fault && fault->kind == FaultKind::Endless) {
            endless(response, "{\"reportTable\":[");
        } else if (fault && fault->kind == FaultKind::Trickle) {
            trickle(response, "{\"reportTable\":[]}");
        } else {
            provideReport(m_options, m_live.get(), request, response, m_stop);
        }
    } else if (get && path == kSimMadePath && m_live) {
        provideMade(*m_live, response, m_stop);
    } else {
        response.status = 404;
    }
}

void HttpService::breakOff(httplib::Response& response, const std::string& body)
{
    // Headers that promise more than comes: the first half of the body, then the connection
    // closes. Clients see a failed transfer; since an answer has begun, they do not send the
    // request again as they may after a connection that closed silently.
    const std::size_t promised = body.size() + 64;
    auto half = std::make_shared<std::string>(body.substr(0, body.size() / 2));
    response.set_content_provider(promised, kJsonContentType,
                                  [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      return offset == 0 && !half->empty() &&
                                             sink.write(half->data(), half->size());
                                  });
}

void HttpService::trickle(httplib::Response& response, const std::string& body)
{
    // The headers go out at once; each byte after the first waits for the pause, or gives up
    // when the simulator stops.
    auto text = std::make_shared<std::string>(body);
    const std::chrono::milliseconds pause(m_options.trickleMs);
    StopSignal& stop = m_stop;
    response.set_content_provider(
        text->size(), kJsonContentType,
        [text, pause, &stop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0 && stop.waitFor(pause)) {
                return false;
            }
            return !stop.raised() && sink.write(text->data() + offset, 1);
        });
}

void HttpService::endless(httplib::Response& response, const std::string& opening)
{
    // As fast as the client takes it, until the client goes away or the simulator stops.
    constexpr std::size_t kFillerPiece = 16 * 1024;
    auto head = std::make_shared<std::string>(opening);
    auto filler = std::make_shared<std::string>(kFillerPiece, 'x');
    const StopSignal& stop = m_stop;
    response.set_chunked_content_provider(
        kJsonContentType, [head, filler, &stop](std::size_t offset, httplib::DataSink& sink) {
            const std::string& piece = offset == 0 ? *head : *filler;
            return !stop.raised() && sink.write(piece.data(), piece.size());
        });
}
